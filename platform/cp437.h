// Code page 437, the IBM PC's character set: the glyph each byte of the screen shows.
#pragma once

#include <optional>
#include <string>

namespace vornak {

// The Unicode code point of the glyph that `ch` shows (byte 0 shows as a blank, U+0020).
char32_t cp437_code_point(unsigned char ch);

// The byte whose glyph is `cp`, if the code page has it (the blank is byte 32, not 0).
std::optional<unsigned char> cp437_byte(char32_t cp);

// Appends a Unicode code point in UTF-8 (one to four bytes).
void append_utf8(std::string& out, char32_t cp);

// Appends the glyph of `ch` in UTF-8 (one to three bytes).
void append_cp437_utf8(std::string& out, unsigned char ch);

// The byte to send for `ch` to a terminal that draws CP437 itself: `ch`, except for the bytes
// terminals act on (0-31, 127), which become a printable byte of similar look.
unsigned char cp437_raw_byte(unsigned char ch);

}  // namespace vornak
