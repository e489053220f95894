#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/printable.h"

namespace vornak {
namespace {

std::string bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

// What the caller typed, from what the connection carried, fed in the pieces given.
std::string decode(TelnetDecoder& decoder, const std::vector<std::string>& reads) {
  std::string typed;
  for (const std::string& read : reads) {
    for (char c : read) {
      if (auto b = decoder.feed(static_cast<unsigned char>(c))) typed += static_cast<char>(*b);
    }
  }
  return typed;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240,
              NOP = 241, AYT = 246;

TEST(TelnetDecoder, CommandsAreTakenOutAndLineEndsBecomeOneCr) {
  struct Row {
    std::vector<std::string> reads;
    std::string typed;
  };
  const std::vector<Row> rows = {
      {{"abc"}, "abc"},
      // What a client sends on connecting, then the first key.
      {{bytes({IAC, DO, 3, IAC, WILL, 24, IAC, WILL, 31, IAC, WONT, 1, IAC, DONT, 5}) + "k"}, "k"},
      {{bytes({'a', IAC, IAC, 'b'})}, bytes({'a', 255, 'b'})},
      {{bytes({IAC, IAC, IAC, IAC})}, bytes({255, 255})},
      // The window size, with a 255 in it doubled, inside an answer.
      {{"Al" + bytes({IAC, SB, 31, 0, 80, IAC, IAC, 24, IAC, SE}) + "ice\r\n"}, "Alice\r"},
      {{bytes({IAC, SB, 24, 0}) + "xterm" + bytes({IAC, SE}) + "z"}, "z"},
      {{bytes({'a', IAC, NOP, 'b', IAC, AYT, IAC, SE, 'c'})}, "abc"},
      // Each command split over two reads, at every place.
      {{bytes({'a', IAC}), bytes({DO, 3, 'b'})}, "ab"},
      {{bytes({IAC, DO}), bytes({3, 'b'})}, "b"},
      {{bytes({IAC, SB, 31}), bytes({0, 80, 0}), bytes({24, IAC}), bytes({SE, 'q'})}, "q"},
      {{bytes({IAC}), bytes({IAC})}, bytes({255})},
      {{bytes({IAC, SB, 1, IAC}), bytes({IAC, 2, IAC, SE, 'x'})}, "x"},
      // Line ends.
      {{"a\r\nb"}, "a\rb"},
      {{std::string("a\r\0b", 4)}, "a\rb"},
      {{"a\nb"}, "a\rb"},
      {{"a\r", "\n", "b"}, "a\rb"},
      {{"\r\r\n\n"}, "\r\r\r"},
      {{"\n\n"}, "\r\r"},
      {{"\ra"}, "\ra"},
      {{std::string("\0", 1)}, std::string("\0", 1)},
      {{std::string("\r\0\0", 3)}, std::string("\r\0", 2)},
      // A command between CR and LF belongs to neither.
      {{bytes({'\r', IAC, NOP, '\n', 'x'})}, "\rx"},
      {{bytes({'\r', IAC, IAC, '\n'})}, bytes({'\r', 255, '\r'})},
      // A subnegotiation whose IAC SE never came ends at the next command.
      {{bytes({IAC, SB, 31, 0, IAC, WILL, 1, 'y'})}, "y"},
      {{bytes({IAC, SB, 31, 0, IAC, NOP, 'y'})}, "y"},
  };
  for (const Row& row : rows) {
    TelnetDecoder decoder;
    std::string joined;
    for (const std::string& r : row.reads) joined += r;
    EXPECT_EQ(test::printable_bytes(decode(decoder, row.reads)), test::printable_bytes(row.typed))
        << test::printable_bytes(joined);
    EXPECT_FALSE(decoder.in_command()) << test::printable_bytes(joined);
  }
}

TEST(TelnetDecoder, ACommandStaysOpenUntilItsLastByte) {
  TelnetDecoder decoder;
  EXPECT_EQ(decode(decoder, {bytes({IAC, SB, 31, 0, 80})}), "");
  EXPECT_TRUE(decoder.in_command());
  // Letters inside the subnegotiation are its parameters, not keys.
  EXPECT_EQ(decode(decoder, {"abc"}), "");
  EXPECT_EQ(decode(decoder, {bytes({IAC, SE}), "abc"}), "abc");
}

TEST(TelnetEscape, Byte255IsDoubled) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},
      {"plain\r\n", "plain\r\n"},
      {bytes({255}), bytes({255, 255})},
      {bytes({'a', 255, 255, 'b', 254}), bytes({'a', 255, 255, 255, 255, 'b', 254})},
  };
  for (const auto& [in, out] : rows)
    EXPECT_EQ(test::printable_bytes(telnet_escape(in)), test::printable_bytes(out));
}

TEST(TelnetEscape, WhatIsEscapedDecodesBackToItself) {
  // Every byte but the line-end bytes, which the decoder turns into CR.
  std::string all;
  for (int i = 0; i < 256; ++i) {
    if (i != '\r' && i != '\n' && i != 0) all += static_cast<char>(i);
  }
  all += bytes({255, 255, 'a', 255});
  TelnetDecoder decoder;
  EXPECT_EQ(test::printable_bytes(decode(decoder, {telnet_escape(all)})),
            test::printable_bytes(all));
}

}  // namespace
}  // namespace vornak
