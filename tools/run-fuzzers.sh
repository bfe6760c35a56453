#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ with clang and runs each one for
# FUZZ_SECONDS (default 60) on a fresh copy of its seed corpus, several at a
# time. Fails when a target crashes, leaks, trips a sanitizer or exceeds its
# allocation limit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-8}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTW_FUZZ=ON >/dev/null
cmake --build build-fuzz --target tw_fuzzers
shopt -s nullglob
work=$(mktemp -d "${TMPDIR:-/tmp}/tw_fuzz_XXXXXX")
trap 'rm -rf "$work"' EXIT
pids=()
names=()
for seeds in build-fuzz/fuzz/*.seeds; do
  name=$(basename "$seeds" .seeds)
  limit=$(cat "build-fuzz/fuzz/$name.limit")
  corpus="$work/$name"
  mkdir -p "$corpus"
  # Seeds under 1 MiB, each under a name of its own (folders may hold files
  # of the same name).
  n=0
  while IFS= read -r s; do
    [ -z "$s" ] && continue
    while IFS= read -r -d '' f; do
      n=$((n + 1))
      cp "$f" "$corpus/seed$n-$(basename "$f")" 2>/dev/null || true
    done < <(find "$s" -type f -size -1024k -print0 2>/dev/null)
  done < "$seeds"
  # Inputs that crash are kept next to the build for reproduction.
  mkdir -p "$root/build-fuzz/artifacts"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  ( cd "$work" && "$root/build-fuzz/fuzz_$name" -max_total_time="$seconds" \
      -malloc_limit_mb="$limit" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$root/build-fuzz/artifacts/$name-" \
      "$corpus" > "$work/$name.log" 2>&1 ) &
  pids+=($!)
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/${names[$i]}.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz ${names[$i]}: FAILED"; tail -60 "$work/${names[$i]}.log"; failed=1
  fi
done
exit $failed
