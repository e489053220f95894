#!/bin/sh
# The manual pages read without a single warning: mandoc's lint, and groff with every warning
# on, which is what `man -l` runs.
set -u
status=0
for tool in mandoc groff; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
for page in "$1"/*.1; do
  for check in "mandoc -T lint -W warning" "groff -ww -z -b -man"; do
    # shellcheck disable=SC2086
    said=$($check "$page" 2>&1)
    if [ -n "$said" ]; then
      echo "$check $page:"
      echo "$said"
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "manual pages: no warnings"
exit "$status"
