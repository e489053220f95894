#!/bin/sh
# The system is reached only through the platform: no file of the door, the services, the
# editors, the configuration, the tools or main includes a POSIX header, reads the environment,
# asks what a descriptor is or names a standard descriptor by number. (errno.h is the C
# library's.)
#   layers_test.sh SOURCE_DIR
set -eu
source=$1
. "$(dirname "$0")/script_support.sh"

cd "$source"
files=$(find door services editors config tools -name '*.cpp' -o -name '*.h' | sort)
files="$files main.cpp"
for expected in door/run.cpp tools/slmail/delivery.cpp; do
  printf '%s\n' $files | grep -qx "$expected" || fail "the product files were not found"
done

headers='unistd|fcntl|poll|signal|termios|pty|pwd|grp|dirent|spawn|dlfcn|pthread|sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+|net/[a-z_]+'
found=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($headers)\.h>" $files || true)
[ -z "$found" ] || fail "POSIX headers outside platform/:
$found"

calls='\b(getenv|setenv|isatty|ioctl|STDIN_FILENO|STDOUT_FILENO|STDERR_FILENO)\b'
found=$(grep -nE "$calls" $files || true)
[ -z "$found" ] || fail "the system reached outside platform/:
$found"
echo "no POSIX header or system call outside platform/"
