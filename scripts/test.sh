#!/bin/sh
# Builds the program twice (warnings fatal; then with AddressSanitizer and
# UndefinedBehaviorSanitizer), runs each fuzz target for a few seconds (VORNAK_FUZZ_SECONDS,
# default 5; scripts/fuzz.sh alone runs them longer), then every test in both builds.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_WERROR=ON \
  -DVORNAK_REQUIRE_TESTS=ON
cmake --build build -j "$jobs"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNAK_WERROR=ON -DVORNAK_SANITIZE=ON \
  -DVORNAK_REQUIRE_TESTS=ON
cmake --build build-sanitize -j "$jobs"
scripts/fuzz.sh "${VORNAK_FUZZ_SECONDS:-5}"
ctest --test-dir build --output-on-failure -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
