#!/usr/bin/env bash
# Configures and builds a build folder that is already complete, as a second
# tools/build.sh would, and fails unless that build has nothing to do: an
# unchanged tree must neither configure again nor translate or compile
# anything. On failure it prints why ninja thought each step was due.
#
#   tools/check_noop_build.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
if [[ ! -f "$dir/build.ninja" ]]; then
  echo "check_noop_build: $dir holds no Ninja build; build it first (tools/build.sh)" >&2
  exit 2
fi
cmake -S . -B "$dir" -G Ninja >/dev/null
out=$(cmake --build "$dir" -- -d explain 2>&1) || {
  printf '%s\n' "$out" | tail -n 40 >&2
  echo "check_noop_build: the second build failed" >&2
  exit 1
}
if ! grep -qx 'ninja: no work to do.' <<<"$out"; then
  printf '%s\n' "$out" | grep -v '^ninja: Entering directory' | head -n 60 >&2
  echo "check_noop_build: the second build of an unchanged tree did work (above: what and why)" >&2
  exit 1
fi
echo "check_noop_build: ninja: no work to do."
