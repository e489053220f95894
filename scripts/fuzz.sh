#!/bin/sh
# Builds the libFuzzer targets with clang (instrumented, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each one for SECONDS (default 60), from
# the committed seeds in fuzz/corpus/. New inputs go to build-fuzz/corpus/, crashes to
# build-fuzz/artifacts/. Fails when a target finds a crash, a hang, a leak or a broken promise.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ "$#" -gt 0 ] && shift
targets=${*:-"field_reader_fuzz scanfield_fuzz line_editor_fuzz key_decoder_fuzz console_fuzz config_fuzz drop_file_fuzz telnet_fuzz utf8_keys_fuzz"}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNAK_TESTS=OFF -DVORNAK_SANITIZE=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  >/dev/null
# shellcheck disable=SC2086
cmake --build build-fuzz --target $targets

# What an earlier run found is its own result; this run reports only its own findings.
rm -rf build-fuzz/artifacts
mkdir -p build-fuzz/artifacts
for target in $targets; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "== $target: ${seconds} s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
    "build-fuzz/corpus/$target" "fuzz/corpus/$target" 2>&1 |
    grep -E "^(#[0-9]+.*DONE|Done|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|broken promise|.*deadly signal|artifact_prefix|Test unit written)" || true
  # libFuzzer writes a file for every crash, hang or leak it finds.
  if ls "build-fuzz/artifacts/$target-"* >/dev/null 2>&1; then
    echo "$target found a problem: build-fuzz/artifacts/$target-*" >&2
    exit 1
  fi
done
