#include "platform/utf8_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/printable.h"

namespace vornak {
namespace {

using Typed = Utf8KeyDecoder::Typed;

// Bytes as CP437 keys, and '!' for a refused character; with `wait`, the wait for the next
// byte runs out after them.
std::string decode(Utf8KeyDecoder& decoder, const std::string& bytes, bool wait = false) {
  std::string keys;
  auto take = [&keys](const Utf8KeyDecoder::Output& out) {
    for (int i = 0; i < out.count; ++i)
      keys +=
          out.items[i].kind == Typed::Kind::Refused ? '!' : static_cast<char>(out.items[i].byte);
  };
  for (char c : bytes) take(decoder.feed(static_cast<unsigned char>(c)));
  if (wait) take(decoder.timeout());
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
      {"\xe0\xa0\x80", "!"},                       // nor U+0800, the first of three bytes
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
  // A UTF-8 terminal's character is waited for, however long its last byte takes.
  EXPECT_EQ(decode(decoder, "\xc3", true), "");
  EXPECT_TRUE(decoder.pending());
  EXPECT_FALSE(decoder.ends_with_wait());
  EXPECT_EQ(decode(decoder, "\xa9"), "\x82");
  EXPECT_EQ(decode(decoder, "\xc3"), "");
  decoder.reset();
  EXPECT_EQ(decode(decoder, "\xa9"), "!");
}

// A CP437 session, whose caller may have a CP437 terminal or a UTF-8 one behind a host that
// converts only the door's output: a valid UTF-8 character is the key of its glyph's byte
// (refused as above without one), every other byte the key of its own value.
TEST(Utf8KeyDecoder, InCp437TypingOnlyValidUtf8IsReadAsACharacter) {
  struct Row {
    std::string typed;
    std::string keys;
    bool wait = false;  // the wait for the next byte runs out after the bytes
  };
  const std::vector<Row> rows = {
      {"plain \x1b[A\r\x7f\x03", "plain \x1b[A\r\x7f\x03"},
      // é ü ½ ░ from a UTF-8 terminal, and from a CP437 one.
      {"caf\xc3\xa9 \xc3\xbc\xc2\xbd\xe2\x96\x91", "caf\x82 \x81\xab\xb0"},
      {"caf\x82 \x81\xab\xb0", "caf\x82 \x81\xab\xb0"},
      {"\xc2\xa0\xff", "\xff\xff"},  // the no-break space, both ways
      // Valid UTF-8 without a glyph to type: €, an emoji, the heart of Ctrl-C, a C1 control
      // (what a CP437 caller's ┬Ç would be).
      {"\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x99\xa5\xc2\x80", "!!!!"},
      // A CP437 caller's ├⌐ is valid UTF-8, the bytes of é: read as é.
      {"\xc3\xa9", "\x82"},
      // Lead bytes (box-drawing glyphs) that no continuation follows are their own keys.
      {"\xc3"
       "a",
       "\xc3"
       "a"},
      {"\xe2\x96"
       "b",
       "\xe2\x96"
       "b"},
      {"\xc3\x1b[A", "\xc3\x1b[A"},
      {"\xc3\xc3\xa9", "\xc3\x82"},
      {"\xe2\xc3\xa9", "\xe2\x82"},
      {"\xf0\x9f\x98\xc3\xa9", "\xf0\x9f\x98\x82"},
      {"\xc3", "\xc3", true},
      {"\xe2\x96", "\xe2\x96", true},
      {"\xf0\x9f\x98", "\xf0\x9f\x98", true},
      // Never UTF-8: lone continuations, C0/C1 and F5-FF leads, overlong forms, surrogates,
      // code points past U+10FFFF.
      {"\x80\xbf", "\x80\xbf"},
      {"\xc0\x80\xc1\xbf", "\xc0\x80\xc1\xbf"},
      {"\xf5\xff", "\xf5\xff"},
      {"\xe0\x80\x80", "\xe0\x80\x80"},
      {"\xed\xa0\x80", "\xed\xa0\x80"},
      {"\xf0\x8f\xbf\xbf", "\xf0\x8f\xbf\xbf"},
      {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},
  };
  for (const Row& row : rows) {
    Utf8KeyDecoder decoder(Utf8KeyDecoder::Typing::Cp437);
    EXPECT_EQ(test::printable_bytes(decode(decoder, row.typed, row.wait)),
              test::printable_bytes(row.keys))
        << test::printable_bytes(row.typed) << (row.wait ? " + wait" : "");
    EXPECT_FALSE(decoder.pending()) << test::printable_bytes(row.typed);
  }
}

TEST(Utf8KeyDecoder, InCp437TypingACharacterUnderWayEndsWithTheWait) {
  Utf8KeyDecoder decoder(Utf8KeyDecoder::Typing::Cp437);
  EXPECT_EQ(decode(decoder, "\xe2"), "");
  EXPECT_TRUE(decoder.ends_with_wait());
  EXPECT_EQ(decode(decoder, "\x96"), "");
  EXPECT_EQ(decode(decoder, "\x91"), "\xb0");
  EXPECT_FALSE(decoder.ends_with_wait());
  EXPECT_EQ(decode(decoder, "", true), "");
  EXPECT_EQ(decode(decoder, "\xc3"), "");
  decoder.reset();
  EXPECT_EQ(decode(decoder, "\xa9", true), "\xa9");
}

TEST(Utf8KeyDecoder, EveryUpperGlyphOfTheCodePageTypesItsByte) {
  for (const auto typing : {Utf8KeyDecoder::Typing::Utf8, Utf8KeyDecoder::Typing::Cp437}) {
    for (int ch = 128; ch < 256; ++ch) {
      std::string utf8;
      append_cp437_utf8(utf8, static_cast<unsigned char>(ch));
      Utf8KeyDecoder decoder(typing);
      EXPECT_EQ(test::printable_bytes(decode(decoder, utf8)),
                test::printable_bytes(std::string(1, static_cast<char>(ch))))
          << "byte " << ch << (typing == Utf8KeyDecoder::Typing::Cp437 ? ", CP437 typing" : "");
    }
  }
}

// A CP437 terminal's byte is its own key, at once or, for a UTF-8 lead byte, when the next
// byte or the end of the wait shows that no character follows.
TEST(Utf8KeyDecoder, InCp437TypingEveryUpperByteAloneIsItsOwnKey) {
  for (int ch = 128; ch < 256; ++ch) {
    const std::string byte(1, static_cast<char>(ch));
    Utf8KeyDecoder decoder(Utf8KeyDecoder::Typing::Cp437);
    EXPECT_EQ(test::printable_bytes(decode(decoder, byte + " ")), test::printable_bytes(byte + " "))
        << "byte " << ch;
    EXPECT_EQ(test::printable_bytes(decode(decoder, byte, true)), test::printable_bytes(byte))
        << "byte " << ch << " + wait";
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
