/*
 * Escapes bytes one by one, each read as unsigned so that 0xff gives 255, not -1.
 */
#include "tests/support/printable.h"

namespace vornak::test {

std::string printable_bytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 32 || c > 126)
      out += "\\" + std::to_string(c) + " ";
    else
      out += static_cast<char>(c);
  }
  return out;
}

}  // namespace vornak::test
