// For tests of names and text files on real files in a test's own directory.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "testing/in_directory.h"

namespace vornak::test {

// A Linux path as DOS names it: C:\TMP\VORNAK-TEST-...
std::string dos_name_of(const std::string& linux_path);

// The number of the run-time error `call` raises; 0 when it raises none.
int error_number(const std::function<void()>& call);

}  // namespace vornak::test
