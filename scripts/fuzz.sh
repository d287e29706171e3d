#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (CMake option CARVEX_FUZZ)
# and runs each for a bounded time (FUZZ_SECONDS, 30 by default) from the
# corpus kept in fuzz/corpus. Fails when a target finds a crash, a hang or a
# sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
out=build-fuzz
targets=(set_header parse_number trailer par2_packets checksum_file)
CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCARVEX_FUZZ=ON >/dev/null
cmake --build "$out" --target "${targets[@]/#/fuzz_}"

for name in "${targets[@]}"; do
  work="$out/corpus-$name"
  rm -rf "$work" && mkdir -p "$work" && cp fuzz/corpus/$name/* "$work/"
  echo "fuzzing $name for ${seconds}s"
  "$out/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/$name-" "$work" fuzz/corpus/$name 2>"$out/$name.log" ||
    { tail -40 "$out/$name.log"; echo "fuzz target $name failed"; exit 1; }
  tail -1 "$out/$name.log"
done
