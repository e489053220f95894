#!/bin/sh
# A SysOp's build on a machine without the test packages: the source tree configured with
# GoogleTest out of reach, built and installed into a prefix of its own. Configuring must say
# that the tests are skipped, and the three programs must be installed and run.
#   sysop_build_test.sh SOURCE_DIR CMAKE
set -eu
source=$1 cmake=$2
. "$(dirname "$0")/script_support.sh"
make_work sysop

"$cmake" -S "$source" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configuring without GoogleTest failed"; }
grep -q "Tests skipped" "$work/configure.log" || fail "configuring did not say the tests are skipped"
"$cmake" --build "$work/build" -j 4 >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log"; fail "building without GoogleTest failed"; }
"$cmake" --install "$work/build" --prefix "$work/prefix" >/dev/null || fail "installing failed"
for program in vornak slmail vornak-answers; do
  [ -x "$work/prefix/bin/$program" ] || fail "$program was not installed"
done
[ -z "$(find "$work/build" -name '*_test' -type f)" ] || fail "test programs were built"
echo "ok: configured, built and installed without the test packages"
