#!/bin/sh
# The system is reached only through the platform: no file of the door, the services, the
# editors, the configuration, the tools or main includes a POSIX header, reads the environment,
# asks what a descriptor is or names a standard descriptor by number; nor does any read errno,
# name one of its values or put one into words: a failure of the system reaches them by its
# meaning, with its words. The doubles in testing/ stand on the platform only: none includes a
# header of the services, the configuration, the editors or the door.
#   layers_test.sh SOURCE_DIR CXX_COMPILER
set -eu
source=$1
compiler=$2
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

calls='\b(getenv|setenv|isatty|ioctl|strerror|STDIN_FILENO|STDOUT_FILENO|STDERR_FILENO)\b'
found=$(grep -nE "$calls" $files || true)
[ -z "$found" ] || fail "the system reached outside platform/:
$found"

# The errno values as the system's own header defines them.
values=$(printf '#include <cerrno>\n' | "$compiler" -x c++ -dM -E - |
  sed -n 's/^#define \(E[A-Z0-9]*\) .*/\1/p' | sort -u | paste -sd '|' -)
for expected in ENOENT ENOSPC EWOULDBLOCK ENOLCK; do
  printf '%s\n' "$values" | tr '|' '\n' | grep -qx "$expected" ||
    fail "the compiler did not tell the errno values"
done
found=$(grep -nE "\b(errno|$values)\b|#[[:space:]]*include[[:space:]]*<(cerrno|errno\.h)>" $files ||
  true)
[ -z "$found" ] || fail "errno outside platform/:
$found"

doubles=$(find testing -name '*.cpp' -o -name '*.h' | sort)
printf '%s\n' $doubles | grep -qx testing/doubles.h || fail "the doubles were not found"
found=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(door|services|config|editors)/' \
  $doubles || true)
[ -z "$found" ] || fail "testing/ above the platform:
$found"
echo "no POSIX header, system call or errno outside platform/; testing/ on the platform only"
