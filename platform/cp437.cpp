/*
 * Translates between code page bytes and Unicode with one table indexed by byte: the forward
 * lookup indexes it and the reverse searches it, so the two cannot disagree. append_cp437_utf8
 * joins that table to the UTF-8 encoder, while cp437_raw_byte stays within the code page and uses
 * a second table for the control bytes.
 */
#include "platform/cp437.h"

#include <array>

namespace vornak {
namespace {

// Every glyph of the code page lies in the Basic Multilingual Plane.
// clang-format off
constexpr std::array<char16_t, 256> kGlyphs = {
    // 0x00: the PC shows byte 0 as an empty cell.
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};
// clang-format on

// Look-alikes for the glyphs of the control bytes, from the printable part of the page.
constexpr std::array<unsigned char, 32> kControlStandIns = {
    ' ',  'o', 'o',  'v', '*',  '*', '*',  0xF9,  // blank ☺ ☻ ♥ ♦ ♣ ♠ •
    0xDB, 'o', 0xDB, 'm', 'f',  'd', 'd',  '*',   // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    '>',  '<', 0xB3, '!', 'P',  'S', 0xDC, 0xB3,  // ► ◄ ↕ ‼ ¶ § ▬ ↨
    '^',  'v', '>',  '<', 0xC0, '-', '^',  'v',   // ↑ ↓ → ← ∟ ↔ ▲ ▼
};

}  // namespace

char32_t cp437_code_point(unsigned char ch) {
  return kGlyphs[ch];
}

// A linear search, so U+2588 (█) gives 0xDB, and U+00A0 gives 255 rather than the blank at 32.
std::optional<unsigned char> cp437_byte(char32_t cp) {
  // Byte 0 shows the blank of byte 32; every other glyph belongs to one byte.
  for (int ch = 1; ch < 256; ++ch) {
    // The 16-bit glyph is widened for the comparison, so a code point above 0xFFFF matches nothing
    // instead of being cut down to some other glyph.
    if (kGlyphs[ch] == cp) return static_cast<unsigned char>(ch);
  }
  return std::nullopt;
}

// The lead byte's high bits tell the length, and each later byte carries six bits. Surrogates and
// values above 0x10FFFF are not turned away, so `cp` has to be a valid code point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 (é) becomes C3 A9: 0xC0 | 0x03, then 0x80 | 0x29.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2588 (█) becomes E2 96 88: 0xE0 | 0x02, 0x80 | 0x16, 0x80 | 0x08.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_cp437_utf8(std::string& out, unsigned char ch) {
  append_utf8(out, kGlyphs[ch]);
}

unsigned char cp437_raw_byte(unsigned char ch) {
  if (ch < 32) return kControlStandIns[ch];
  if (ch == 127) return '^';  // the house, ⌂
  return ch;
}

}  // namespace vornak
