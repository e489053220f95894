// Bytes as text a failing test can print: every byte outside printable ASCII as its number.
#pragma once

#include <string>

namespace vornak::test {

// "a\r\xff" gives "a\13 \255 ".
std::string printable_bytes(const std::string& bytes);

}  // namespace vornak::test
