/*
 * Gives the fuzz targets a check that turns a false condition into a message and an abort, and a
 * scan that describes the first disallowed byte or sequence in terminal output, which a target
 * passes on as a condition that the description is empty.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace vornak::fuzz {

void require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

std::string foreign_controls(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == 127) return "DEL";
    if (c >= 32 || c == '\r' || c == '\n' || c == '\b' || c == '\a') continue;
    if (c != 0x1b) return "control byte " + std::to_string(c);
    if (i + 1 >= raw.size() || raw[i + 1] != '[') return "ESC without [";
    // Skips the parameters up to the final byte: in ESC [ ? 2 5 l, params is "?25" and the final
    // byte is l.
    std::size_t end = i + 2;
    while (end < raw.size() && raw[end] >= 0x20 && raw[end] <= 0x3f) ++end;
    if (end >= raw.size()) return "unfinished CSI";
    const std::string params(raw.substr(i + 2, end - i - 2));
    const char final_byte = raw[end];
    if (std::string_view("ABCDEFGHIJKLMPSTXZ@`abdefhlmqr").find(final_byte) ==
        std::string_view::npos)
      return "CSI " + params + final_byte;
    if ((final_byte == 'h' || final_byte == 'l') && params != "?7" && params != "?25")
      return "mode " + params + final_byte;
    i = end;
  }
  return "";
}

}  // namespace vornak::fuzz
