# Sourced by the test scripts: a work folder of their own, removed on every way out, and the
# way they fail.
#   . "$(dirname "$0")/script_support.sh"; make_work NAME

# Sets $work to a new folder /tmp/vornak-NAME-XXXXXX.
make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vornak-$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT INT TERM
}

fail() {
  echo "FAIL: $*"
  exit 1
}
