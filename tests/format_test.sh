#!/bin/sh
# Every C and C++ file of the repository is laid out as its .clang-format says: the files git
# tracks, or where git cannot tell (a copy without its history), every such file outside the
# build folders.
#   format_test.sh SOURCE_DIR
set -eu
. "$(dirname "$0")/script_support.sh"
cd "$1"
command -v clang-format >/dev/null ||
  { echo "clang-format is missing: scripts/deps.sh installs it"; exit 77; }

if files=$(git ls-files -- '*.c' '*.h' '*.cpp' 2>/dev/null) && [ -n "$files" ]; then :; else
  files=$(find . \( -path './build*' -o -path ./run -o -path ./.git \) -prune -o \
    -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)
fi
for expected in main.cpp platform/waiter.cpp tests/support/temp_dir.h bench/measure.c; do
  printf '%s\n' "$files" | grep -qx "$expected" || fail "the source files were not found"
done

# shellcheck disable=SC2086
if ! clang-format --dry-run --Werror $files >/dev/null 2>&1; then
  unformatted=""
  for file in $files; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted="$unformatted $file"
  done
  # shellcheck disable=SC2086
  fail "not laid out as .clang-format says (clang-format -i fixes it):
$(printf '  %s\n' $unformatted)
$(clang-format --dry-run $unformatted 2>&1 | head -n 40)"
fi
echo "$(printf '%s\n' "$files" | wc -l) files laid out as .clang-format says"
