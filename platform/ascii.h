// ASCII letters, whatever the locale: names, switches and commands compare only a-z and A-Z
// without regard to case, and every other byte (CP437's accented letters too) as it is.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornak {

constexpr bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

// How many bytes at the start of the text are 32 or more (no control code among them), many at
// a time. In a word of eight, a byte below 32 is one whose subtraction of 32 borrows while its
// top bit is clear, and the first such byte is found exactly (a borrow only reaches the bytes
// after it).
inline std::size_t leading_printable(std::string_view text) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL, kTops = 0x8080808080808080ULL;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time: a byte is below 32 where its larger with 31 is 31.
  const __m128i below = _mm_set1_epi8(31);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(sixteen, below), below);
    if (const int mask = _mm_movemask_epi8(control); mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (const std::uint64_t low = (word - kSpaces) & ~word & kTops; low != 0)
        return i + static_cast<std::size_t>(std::countr_zero(low)) / 8;
    }
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 32) ++i;
  return i;
}

}  // namespace vornak
