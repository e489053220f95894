#!/bin/sh
# Builds the program and starts a door run on the sample data, in a fresh copy of samples/door
# made in run/ (the repository's own files are never written). The caller's name is the
# arguments, "NEW CALLER" when none are given. The answers are then in run/NEWUSER.DAT.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vornak
rm -rf run
cp -r samples/door run
cd run
[ "$#" -gt 0 ] || set -- NEW CALLER
status=0
../build/vornak "$@" || status=$?
echo
echo "Exit code $status. The answer log is run/NEWUSER.DAT."
exit "$status"
