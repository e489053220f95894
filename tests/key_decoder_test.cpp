/*
 * Checks how a KeyDecoder turns terminal input bytes into keys. Bytes go in one at a time through
 * feed(), which gives a key or nothing. timeout() stands for the wait running out and ends
 * whatever is held. The decode() helper collects the keys of a whole byte string, and a table of
 * rows compares them with the expected ones. The tests after the table follow the state kept
 * between bytes through pending(), timeout() and reset().
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vornak {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Key
// and outside the unnamed one below. There it would not be found, and failures would not show key
// names.
void PrintTo(const Key& key, std::ostream* os) {
  // Indexed by the numeric value of key.name, so the strings must keep the order of the Key::Name
  // enumerators, with one entry for each.
  static const char* const names[] = {
      "Character", "Enter",        "Backspace", "Delete",   "Insert",   "Home",      "End",
      "Left",      "Right",        "Up",        "Down",     "CtrlLeft", "CtrlRight", "CtrlHome",
      "CtrlEnd",   "CtrlPageDown", "PageUp",    "PageDown", "Function", "Escape",    "Unknown"};
  *os << names[static_cast<int>(key.name)] << "(" << key.code << ")";
}

namespace {

using Name = Key::Name;

// The code is the byte value, 0 to 255: the row with \xff expects ch(255).
Key ch(int code) {
  return {Name::Character, code};
}
Key k(Name name) {
  return {name, 0};
}
// The code holds the function key's number, so ESC [15~ is expected as fn(5).
Key fn(int n) {
  return {Name::Function, n};
}
// Enter and Escape carry their byte as the code, so k(), which sets 0, cannot stand in for them.
const Key kEnter{Name::Enter, 13};
const Key kEscape{Name::Escape, 27};

// Feeds the bytes in order; a timeout is given after the bytes when asked for.
std::vector<Key> decode(KeyDecoder& decoder, const std::string& bytes, bool timeout = false) {
  std::vector<Key> keys;
  for (char b : bytes) {
    // The cast keeps bytes above 127 positive where char is signed: \xff arrives as 255, not -1.
    // An empty result means that the byte gave no key yet, or was swallowed.
    if (auto key = decoder.feed(static_cast<unsigned char>(b))) keys.push_back(*key);
  }
  if (timeout) {
    if (auto key = decoder.timeout()) keys.push_back(*key);
  }
  return keys;
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b == 27) {
      out += "ESC ";
    } else if (b < 32 || b >= 127) {
      // The number is decimal, so a CR prints as \13 and a byte of 0xff as \255.
      out += "\\" + std::to_string(b) + " ";
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

struct Row {
  std::string bytes;
  std::vector<Key> keys;
  bool timeout = false;
};

TEST(KeyDecoder, BytesBecomeTheKeysOfTheTable) {
  const std::string esc = "\x1b";
  // Rows with a NUL give std::string a length, because a plain literal would end at the NUL. The x
  // or y behind many sequences shows where the sequence ended: it must come out as a character of
  // its own.
  const std::vector<Row> rows = {
      // Enter, with the LF or NUL that terminals send behind the CR.
      {"\r", {kEnter}},
      {"\r\n", {kEnter}},
      {std::string("\r\0", 2), {kEnter}},
      {"\r\r\n", {kEnter, kEnter}},
      {"\r\n\n", {kEnter, ch(10)}},
      {"\ra", {kEnter, ch('a')}},
      {"\n", {ch(10)}},
      {std::string("\0", 1), {ch(0)}},
      {"\x08\x7f", {{Name::Backspace, 8}, {Name::Backspace, 127}}},
      {"a\x03\x1a\xff", {ch('a'), ch(3), ch(26), ch(255)}},
      // Editing keys.
      {esc + "[3~", {k(Name::Delete)}},
      {esc + "[2~" + esc + "[@", {k(Name::Insert), k(Name::Insert)}},
      {esc + "[H" + esc + "[1~" + esc + "[7~" + esc + "OH",
       {k(Name::Home), k(Name::Home), k(Name::Home), k(Name::Home)}},
      {esc + "[F" + esc + "[4~" + esc + "[8~" + esc + "OF" + esc + "[K",
       {k(Name::End), k(Name::End), k(Name::End), k(Name::End), k(Name::End)}},
      {esc + "[A" + esc + "[B" + esc + "[C" + esc + "[D",
       {k(Name::Up), k(Name::Down), k(Name::Right), k(Name::Left)}},
      {esc + "OA" + esc + "OB" + esc + "OC" + esc + "OD",
       {k(Name::Up), k(Name::Down), k(Name::Right), k(Name::Left)}},
      {esc + "[1;5D" + esc + "[1;5C" + esc + "[1;5F" + esc + "[1;5H",
       {k(Name::CtrlLeft), k(Name::CtrlRight), k(Name::CtrlEnd), k(Name::CtrlHome)}},
      {esc + "[1;3D" + esc + "[1;6C" + esc + "[1;3F" + esc + "[1;6H",
       {k(Name::CtrlLeft), k(Name::CtrlRight), k(Name::CtrlEnd), k(Name::CtrlHome)}},
      {esc + "[6;5~" + esc + "[5~" + esc + "[6~",
       {k(Name::CtrlPageDown), k(Name::PageUp), k(Name::PageDown)}},
      // Function keys, in the ways terminals send them.
      {esc + "OP" + esc + "OQ" + esc + "OR" + esc + "OS", {fn(1), fn(2), fn(3), fn(4)}},
      {esc + "[11~" + esc + "[12~" + esc + "[13~" + esc + "[14~", {fn(1), fn(2), fn(3), fn(4)}},
      {esc + "[15~" + esc + "[17~" + esc + "[18~" + esc + "[19~", {fn(5), fn(6), fn(7), fn(8)}},
      {esc + "[20~" + esc + "[21~" + esc + "[23~" + esc + "[24~", {fn(9), fn(10), fn(11), fn(12)}},
      {esc + "[[A" + esc + "[[E", {fn(1), fn(5)}},
      {esc + "[1;2P" + esc + "[15;5~", {fn(1), fn(5)}},
      // Anything else is one key without a character; nothing of it leaks out as text.
      {esc + "[99~x", {k(Name::Unknown), ch('x')}},
      {esc + "[1;5Ax", {k(Name::Unknown), ch('x')}},
      {esc + "[?1;2cx", {k(Name::Unknown), ch('x')}},
      {esc + "[1;2;3~x", {k(Name::Unknown), ch('x')}},
      {esc + "[2;5Cx", {k(Name::Unknown), ch('x')}},
      {esc + "[1Px", {k(Name::Unknown), ch('x')}},
      {esc + "[16~x", {k(Name::Unknown), ch('x')}},
      {esc + "[Zx", {k(Name::Unknown), ch('x')}},
      {esc + "[ qx", {k(Name::Unknown), ch('x')}},
      {esc + "Oxy", {k(Name::Unknown), ch('y')}},
      {esc + "xy", {k(Name::Unknown), ch('y')}},
      {esc + "[[Zx", {k(Name::Unknown), ch('x')}},
      {esc + "[3\rx", {k(Name::Unknown), ch('x')}},
      // A second ESC: the first was the Esc key, or cuts its sequence short.
      {esc + esc + "[A", {kEscape, k(Name::Up)}},
      {esc + "[1" + esc + "[B", {k(Name::Unknown), k(Name::Down)}},
      // The wait running out.
      {esc, {kEscape}, true},
      {esc + "[", {k(Name::Unknown)}, true},
      {esc + "[1;", {k(Name::Unknown)}, true},
      {esc + "O", {k(Name::Unknown)}, true},
      {"a", {ch('a')}, true},
  };
  for (const Row& row : rows) {
    // A new decoder for each row, as a CR that ends one row would otherwise swallow an LF that
    // starts the next.
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, row.bytes, row.timeout), row.keys)
        << "bytes: " << printable(row.bytes) << (row.timeout ? " + timeout" : "");
    // Holds after a lone CR too: a possible LF behind it does not count as pending.
    EXPECT_FALSE(decoder.pending()) << "bytes: " << printable(row.bytes);
  }
}

TEST(KeyDecoder, HoldsASequenceUntilItsLastByte) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.feed(0x1b), std::nullopt);
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.feed('['), std::nullopt);
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.feed('A'), k(Name::Up));
  EXPECT_FALSE(decoder.pending());
  // With nothing held, the wait running out gives no key.
  EXPECT_EQ(decoder.timeout(), std::nullopt);
}

TEST(KeyDecoder, CrLfSplitByAnotherWaitStillOneEnter) {
  // The LF of a CR LF may arrive after the reader has handed out the Enter key.
  KeyDecoder decoder;
  EXPECT_EQ(decoder.feed('\r'), kEnter);
  EXPECT_FALSE(decoder.pending());
  // Only the first LF behind the CR is swallowed; the second is a key with code 10.
  EXPECT_EQ(decoder.feed('\n'), std::nullopt);
  EXPECT_EQ(decoder.feed('\n'), ch(10));
}

TEST(KeyDecoder, AnEndlessSequenceIsOneKeyAndHoldsLittle) {
  // A thousand parameter digits, far more than a real key sends, must neither leak out as text nor
  // give more than one key.
  const std::string body(1000, '1');
  {
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, "\x1b[" + body + "~a"),
              (std::vector<Key>{k(Name::Unknown), ch('a')}));
  }
  {
    // Cut off without its final byte: the wait running out ends it.
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, "\x1b[" + body, true), std::vector<Key>{k(Name::Unknown)});
    EXPECT_FALSE(decoder.pending());
    // The same decoder goes on after the timeout, and the next byte is plain text again.
    EXPECT_EQ(decode(decoder, "a"), std::vector<Key>{ch('a')});
  }
  {
    // A new ESC in the middle starts the next key.
    KeyDecoder decoder;
    // The second ESC ends the long sequence as Unknown and also opens the next one, so ESC [D
    // still gives Left.
    EXPECT_EQ(decode(decoder, "\x1b[" + body + "\x1b[D"),
              (std::vector<Key>{k(Name::Unknown), k(Name::Left)}));
  }
}

TEST(KeyDecoder, ResetForgetsAnUnfinishedSequence) {
  KeyDecoder decoder;
  // The returned keys are not needed; the call just leaves the decoder inside a sequence.
  decode(decoder, "\x1b[1");
  decoder.reset();
  EXPECT_FALSE(decoder.pending());
  // Without the reset, the A would be taken as the final byte of ESC [1 and not as a typed letter.
  EXPECT_EQ(decode(decoder, "A"), std::vector<Key>{ch('A')});
}

}  // namespace
}  // namespace vornak
