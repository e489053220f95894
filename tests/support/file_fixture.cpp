/*
 * Builds DOS names, /tmp/a becoming C:\TMP\A, and turns a thrown RuntimeError into its number,
 * while exceptions of other types pass through to the test.
 */
#include "tests/support/file_fixture.h"

#include "platform/ascii.h"
#include "services/errors.h"

namespace vornak::test {

std::string dos_name_of(const std::string& linux_path) {
  std::string name = "C:" + ascii_upper(linux_path);
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

int error_number(const std::function<void()>& call) {
  try {
    call();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace vornak::test
