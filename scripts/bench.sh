#!/bin/sh
# Builds the program and the benchmark as scripts/door.sh does (optimised, in build-bench/), then runs the whole
# benchmark: door runs against a minimal C program, at growing sizes and on a
# pseudo-terminal (bench/door_bench.cpp), and the field reader and the renderer in process
# (bench/micro_bench.cpp, Google Benchmark); then the same door runs on a board shared between
# machines, on a GlusterFS volume and on a CephFS brought up for them (bench/shared_bench.sh:
# root and /dev/fuse, else it says why not). Prints the table of ratios; takes a few minutes.
# BENCH_BEFORE=path/to/an/older/vornak adds its column, measured in the same rounds;
# BENCH_ROUNDS sets the rounds of the timed parts (at least 5).
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench --target door_bench micro_bench
echo
build-bench/bench/door_bench
echo "## Micro: the field reader and the renderer, in process"
echo
build-bench/bench/micro_bench --benchmark_counters_tabular=true
echo
for engine in glusterfs cephfs; do
  sh bench/shared_bench.sh $engine build-bench/bench/door_bench shared
done
