#!/bin/sh
# Measures the suite by mutation: builds a scratch copy of the tree once for each job, then puts
# a seeded sample of small faults into the product code one at a time and runs the tests on each
# (scripts/mutate.py says how). Takes an hour or so for 200 faults; not part of scripts/test.sh.
#   scripts/mutate.sh [--seed N] [--count N] [--jobs N] [--help]
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
if [ ! -x /usr/bin/python3 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends python3
fi
exec /usr/bin/python3 scripts/mutate.py "$@"
