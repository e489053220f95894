#include "platform/utf8_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/printable.h"

namespace vornak {
namespace {

using Typed = Utf8KeyDecoder::Typed;

// Bytes as CP437 keys, and '!' for a refused character.
std::string decode(Utf8KeyDecoder& decoder, const std::string& bytes) {
  std::string keys;
  for (char c : bytes) {
    Utf8KeyDecoder::Output out = decoder.feed(static_cast<unsigned char>(c));
    for (int i = 0; i < out.count; ++i)
      keys +=
          out.items[i].kind == Typed::Kind::Refused ? '!' : static_cast<char>(out.items[i].byte);
  }
  return keys;
}

TEST(Utf8KeyDecoder, EachCharacterIsItsCodePageByteOrRefused) {
  struct Row {
    std::string typed;
    std::string keys;
  };
  const std::vector<Row> rows = {
      {"plain \x1b[A\r\x7f\x03", "plain \x1b[A\r\x7f\x03"},
      {"Zo\xc3\xab caf\xc3\xa9", "Zo\x89 caf\x82"},
      {"\xc3\x87\xc3\xbc", "\x80\x81"},            // Ç ü
      {"\xe2\x96\x91\xe2\x94\x80", "\xb0\xc4"},    // ░ ─
      {"\xce\xb1\xc3\x9f", "\xe0\xe1"},            // α ß
      {"\xc2\xa0", "\xff"},                        // the no-break space
      {"\xe2\x82\xac", "!"},                       // € is not in the code page
      {"\xf0\x9f\x98\x80", "!"},                   // nor is an emoji
      {"\xf4\x80\x80\x80\xf4\x8f\xbf\xbf", "!!"},  // nor U+100000 and U+10FFFF, the last
      // The glyphs of control codes and of DEL: a smiley must not be Ctrl-A, a heart not
      // Ctrl-C, the note not Enter, the house not Backspace.
      {"\xe2\x98\xba\xe2\x99\xa5\xe2\x99\xaa\xe2\x8c\x82", "!!!!"},
      // Invalid: a lone continuation, C0/C1 and F5-FF leads, overlong forms, surrogates,
      // code points past U+10FFFF.
      {"\x80", "!"},
      {"\xbf"
       "a",
       "!a"},
      {"\xc0\x80", "!!"},
      {"\xc1\xbf", "!!"},
      {"\xf5\xff", "!!"},
      {"\xe0\x80\x80", "!!!"},
      {"\xed\xa0\x80", "!!!"},
      {"\xf0\x8f\xbf\xbf", "!!!!"},
      {"\xf4\x90\x80\x80", "!!!!"},
      // Cut short: the character is refused, the byte that cut it counts on its own.
      {"\xc3"
       "a",
       "!a"},
      {"\xe2\x96"
       "b",
       "!b"},
      {"\xc3\x1b[A", "!\x1b[A"},
      {"\xc3\xc3\xa9", "!\x82"},
      {"\xe2\xc3\xa9", "!\x82"},
      // Past the first continuation byte, too.
      {"\xe2\x96\x7f", "!\x7f"},
      {"\xe2\x96\xc0", "!!"},
  };
  for (const Row& row : rows) {
    Utf8KeyDecoder decoder;
    EXPECT_EQ(test::printable_bytes(decode(decoder, row.typed)), test::printable_bytes(row.keys))
        << test::printable_bytes(row.typed);
    EXPECT_FALSE(decoder.pending()) << test::printable_bytes(row.typed);
  }
}

TEST(Utf8KeyDecoder, ACharacterSplitAcrossReadsIsOneKey) {
  Utf8KeyDecoder decoder;
  EXPECT_EQ(decode(decoder, "\xe2"), "");
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decode(decoder, "\x96"), "");
  EXPECT_EQ(decode(decoder, "\x92"), "\xb1");  // ▒
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decode(decoder, "\xc3"), "");
  decoder.reset();
  EXPECT_EQ(decode(decoder, "\xa9"), "!");
}

TEST(Utf8KeyDecoder, EveryUpperGlyphOfTheCodePageTypesItsByte) {
  for (int ch = 128; ch < 256; ++ch) {
    std::string utf8;
    append_cp437_utf8(utf8, static_cast<unsigned char>(ch));
    Utf8KeyDecoder decoder;
    EXPECT_EQ(test::printable_bytes(decode(decoder, utf8)),
              test::printable_bytes(std::string(1, static_cast<char>(ch))))
        << "byte " << ch;
  }
}

// Each code point in the fewest bytes its range allows, at both ends of each range.
TEST(Cp437, Utf8IsWrittenInTheShortestForm) {
  const std::pair<char32_t, std::string> rows[] = {
      {U'\x7f', "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7ff, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xffff, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10ffff, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& [code_point, bytes] : rows) {
    std::string out = "<";
    append_utf8(out, code_point);
    EXPECT_EQ(test::printable_bytes(out), test::printable_bytes("<" + bytes))
        << static_cast<unsigned long>(code_point);
  }
}

TEST(Cp437, EachGlyphBelongsToOneByte) {
  for (int ch = 1; ch < 256; ++ch) {
    EXPECT_EQ(cp437_byte(cp437_code_point(static_cast<unsigned char>(ch))), ch) << "byte " << ch;
  }
  EXPECT_EQ(cp437_byte(U' '), 32);
  EXPECT_EQ(cp437_byte(U'€'), std::nullopt);
  EXPECT_EQ(cp437_byte(U'\U0001F600'), std::nullopt);
}

}  // namespace
}  // namespace vornak
