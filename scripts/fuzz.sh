#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a bounded
# time (FUZZ_SECONDS, 30 by default) from the corpus kept in fuzz/corpus.
# Fails when a target finds a crash, a hang or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
out=build-fuzz
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
formats=(formats/NumberText.cpp formats/PieceName.cpp formats/SetFormat.cpp formats/OwnExecutable.cpp)
platform=(platform/File.cpp platform/TransferBlock.cpp)

build() {  # name sources...
  local name=$1; shift
  clang++ "${flags[@]}" "$@" -o "$out/$name"
}
build set_header fuzz/set_header_fuzz.cpp "${formats[@]}"
build parse_number fuzz/parse_number_fuzz.cpp formats/NumberText.cpp
build trailer fuzz/trailer_fuzz.cpp vimbrel/Extractor.cpp "${formats[@]}" "${platform[@]}"

for name in set_header parse_number trailer; do
  work="$out/corpus-$name"
  rm -rf "$work" && mkdir -p "$work" && cp fuzz/corpus/$name/* "$work/"
  echo "fuzzing $name for ${seconds}s"
  "$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/$name-" "$work" fuzz/corpus/$name 2>"$out/$name.log" ||
    { tail -40 "$out/$name.log"; echo "fuzz target $name failed"; exit 1; }
  tail -1 "$out/$name.log"
done
