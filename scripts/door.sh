#!/bin/sh
# Builds the program and starts a door run on the sample data, in a fresh copy of samples/door
# made in run/ (the repository's own files are never written). The caller's name is the
# arguments, "NEW CALLER" when none are given. The answers are then in run/NEWUSER.DAT.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh door
cmake -S . -B build-door -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_TESTS=OFF >/dev/null
cmake --build build-door --target vornak
rm -rf run
cp -r samples/door run
cd run
[ "$#" -gt 0 ] || set -- NEW CALLER
status=0
../build-door/vornak "$@" || status=$?
echo
echo "Exit code $status. The answer log is run/NEWUSER.DAT."
exit "$status"
