#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# it only calls apt-get when a package is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 pkg-config ccache
  libgtest-dev
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu genisoimage
  libtoml11-dev libfmt-dev
  zlib1g-dev liblzma-dev libflac-dev libzstd-dev
  mame-tools
  libsdl2-dev libx11-dev
  libstb-dev libwebp-dev libxxhash-dev
  xvfb xauth x11-apps
  xfonts-base xdotool x11-utils
  linux-perf
  libegl-dev libgl-dev libegl1 libegl-mesa0 libgl1-mesa-dri libglx-mesa0
  tcc
  xdelta3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup-deps: installing ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
