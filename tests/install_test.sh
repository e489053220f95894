#!/bin/sh
# The installation as a SysOp meets it: `cmake --install` into a prefix, then the Debian package
# that CPack builds, installed with dpkg into a root of its own (the machine's own package
# database is never touched), the installed programs run on the installed sample board, and
# the package removed again.
#   install_test.sh BUILD_DIR CMAKE CPACK
set -eu
build=$1 cmake=$2 cpack=$3
. "$(dirname "$0")/script_support.sh"
make_work install

# A door run on the board in $1 with the programs in $2: one caller, then the answers as CSV,
# then the notice through the mail tool into an mbox file.
run_board() {
  board=$1 bin=$2
  (cd "$board" && printf 'kAlice Smith\r"Paris, France"\r\r\r\r' | LC_ALL=C "$bin/vornak" john smith >/dev/null) ||
    fail "the installed vornak did not end with 0"
  grep -q "^Username JOHN SMITH" "$board/NEWUSER.DAT" || fail "no record in NEWUSER.DAT"
  csv=$(cd "$board" && "$bin/vornak-answers" --csv) || fail "vornak-answers --csv failed"
  printf '%s\n' "$csv" | grep -q '^1,JOHN SMITH,.*,yes,Alice Smith,"Paris, France"' ||
    fail "unexpected CSV: $csv"
  printf '\r\n \\yeUsername: \\noJOHN SMITH\r\n' >"$board/VNKNEWU.TXT"
  (cd "$board" && SLMAIL_SENDMAIL=none "$bin/slmail" S MAIL -t Sam SysOp -f Vornak \
    -s NEW USER NOTICE -x VNKNEWU.TXT -c) || fail "the installed slmail failed"
  grep -q "^ Username: JOHN SMITH$" "$board/SLMAIL.MBOX" || fail "no notice in SLMAIL.MBOX"
}

# 1. cmake --install puts everything in the usual places under the prefix.
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/vornak bin/vornak-answers bin/slmail \
  share/man/man1/vornak.1.gz share/man/man1/slmail.1.gz share/man/man1/vornak-answers.1.gz \
  share/vornak/samples/CONFIG.VNK share/vornak/samples/QUESTION.DAT \
  share/vornak/samples/STRINGS.VNK share/doc/vornak/README.md \
  share/doc/vornak/running-as-a-door.md; do
  [ -e "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done
said=$(gzip -dc "$work/prefix/share/man/man1/vornak.1.gz" | groff -ww -z -b -man 2>&1)
[ -z "$said" ] || fail "the installed manual page warns: $said"
mkdir "$work/board"
cp "$work/prefix/share/vornak/samples/"* "$work/board/"
run_board "$work/board" "$work/prefix/bin"
# The test doubles live in a library only tests link: the programs installed carry none. The
# symbols of the program's own entry point show that nm can see inside the binary at all.
nm -C "$work/prefix/bin/vornak" | grep -q "vornak::run_program" ||
  fail "nm lists no symbols of the installed vornak"
for p in vornak vornak-answers slmail; do
  doubles=$(nm -C "$work/prefix/bin/$p" |
    grep -E "Scripted|StringSink|StringSource|MemoryFileSystem|FixedClock|RecordingProcesses" || true)
  [ -z "$doubles" ] || fail "the installed $p holds test doubles: $doubles"
done
echo "cmake --install: ok"

# 2. The Debian package.
command -v dpkg-deb >/dev/null || { echo "no dpkg here: the package is not tested"; exit 77; }
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work/package/"*.deb)
info=$(dpkg-deb --info "$deb")
printf '%s\n' "$info" | grep -q "^ Package: vornak$" || fail "not the vornak package: $info"
printf '%s\n' "$info" | grep -q "^ Depends: .*libc6" || fail "no dependencies found: $info"
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/vornak ./usr/bin/slmail ./usr/bin/vornak-answers \
  ./usr/share/man/man1/vornak.1.gz ./usr/share/vornak/samples/QUESTION.DAT; do
  printf '%s\n' "$contents" | grep -q " $f\$" || fail "$f is not in the package"
done

# 3. dpkg installs it into a root of its own, the programs run there, and it goes again.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg_here() {
  # The dependencies are the machine's, not this root's; maintainer scripts there are none.
  dpkg --root="$root" --force-depends --force-not-root --force-bad-path --log=/dev/null "$@"
}
dpkg_here --install "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --install failed"; }
[ "$(dpkg-query --root="$root" -W -f='${Status}' vornak)" = "install ok installed" ] ||
  fail "dpkg does not list vornak as installed"
mkdir "$work/board2"
cp "$root/usr/share/vornak/samples/"* "$work/board2/"
run_board "$work/board2" "$root/usr/bin"
dpkg_here --purge vornak >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left behind after the purge: $left"
echo "Debian package: built, installed, run and removed"
