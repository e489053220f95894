/*
 * Feeds telnet byte streams to a TelnetSession one byte at a time and checks what comes out: typed
 * bytes, negotiation replies, the window size and the break key. Two drivers carry the session
 * tests. One keeps the bytes that feed returns; the other drops those and drains replies, size and
 * break after every byte. The negotiation and window size tables call opening() first, since a
 * client's request is judged against what the session has already offered. The remaining tests
 * check that escaped output decodes back to itself and which descriptors count as a caller's
 * connection.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/telnet_stream.h"
#include "tests/support/printable.h"

namespace vornak {
namespace {

// Codes are ints, so 255 and the character literals can share one list, and zeros survive:
// bytes({IAC, SB, 31, 0, 80}) is five bytes long, where a plain string literal would end at the 0.
std::string bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

// What the caller typed, from what the connection carried, fed in the pieces given.
std::string decode(TelnetSession& decoder, const std::vector<std::string>& reads) {
  std::string typed;
  // All pieces go into the same decoder, so a command left open at the end of one read has to be
  // finished from state kept in the session.
  for (const std::string& read : reads) {
    for (char c : read) {
      // The test is whether a byte came back, not its value: a lone zero byte is typed input and
      // must be kept. The cast to unsigned char keeps 255 from arriving as a negative number.
      if (auto b = decoder.feed(static_cast<unsigned char>(c))) typed += static_cast<char>(*b);
    }
  }
  return typed;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240,
              NOP = 241, AYT = 246;

TEST(TelnetSession, CommandsAreTakenOutAndLineEndsBecomeOneCr) {
  struct Row {
    std::vector<std::string> reads;
    std::string typed;
  };
  // In the "Alice" row the doubled IAC is one parameter byte and does not end the subnegotiation;
  // only IAC SE does. For line ends, a single LF or NUL right after a CR vanishes, and any other
  // LF becomes a CR. So "\r\r\n\n" gives three CRs: the first LF belongs to the second CR, the
  // last one stands alone. A command between CR and LF leaves the pair intact, but a typed 255
  // breaks it.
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
    // A new session for each row, so that a pending CR or an open command cannot leak into the
    // next one.
    TelnetSession decoder;
    std::string joined;
    for (const std::string& r : row.reads) joined += r;
    EXPECT_EQ(test::printable_bytes(decode(decoder, row.reads)), test::printable_bytes(row.typed))
        << test::printable_bytes(joined);
    // Each row ends with its last command complete, including those where a new command cut a
    // subnegotiation short.
    EXPECT_FALSE(decoder.in_command()) << test::printable_bytes(joined);
  }
}

TEST(TelnetSession, ACommandStaysOpenUntilItsLastByte) {
  TelnetSession decoder;
  EXPECT_EQ(decode(decoder, {bytes({IAC, SB, 31, 0, 80})}), "");
  EXPECT_TRUE(decoder.in_command());
  // Letters inside the subnegotiation are its parameters, not keys.
  EXPECT_EQ(decode(decoder, {"abc"}), "");
  EXPECT_EQ(decode(decoder, {bytes({IAC, SE}), "abc"}), "abc");
}

// What the session answers, fed the client's bytes after its opening.
struct Answered {
  std::string replies;
  std::optional<WindowSize> size;
  bool broke = false;
};
Answered answer(TelnetSession& session, const std::string& from_client) {
  Answered got;
  for (char c : from_client) {
    session.feed(static_cast<unsigned char>(c));
    got.replies += session.take_replies();
    // Overwritten only when a report has completed, so after two reports the later one remains.
    if (auto size = session.take_window_size()) got.size = size;
    // take_break() stands on the left so that it runs for every byte; the other way round, a break
    // already seen would short-circuit the call and leave a later one pending in the session.
    got.broke = session.take_break() || got.broke;
  }
  return got;
}

constexpr int kEcho = 1, kSga = 3, kStatus = 5, kTtype = 24, kNaws = 31, kLinemode = 34, IP = 244;

TEST(TelnetSession, OpensWithEchoGoAheadAndWindowSize) {
  TelnetSession session;
  EXPECT_EQ(test::printable_bytes(session.opening()),
            test::printable_bytes(bytes({IAC, WILL, kEcho, IAC, WILL, kSga, IAC, DO, kNaws})));
  EXPECT_TRUE(session.awaiting_window_size());
}

TEST(TelnetSession, EveryRequestIsAnsweredAtMostOnceAndOnlyWhenItChangesAState) {
  struct Row {
    const char* name;
    std::string from_client;
    std::string replies;
    // The state after the whole input. Agreeing to send the size leaves it true; a refusal or an
    // actual report makes it false.
    bool awaiting_window_size;
  };
  // The replies follow from the opening's offers. In "echo refused, then asked for again" the
  // first DONT answers the offer and the second changes nothing, so both are silent; the first DO
  // turns echo on and draws WILL, and the repeated DO is silent again.
  const std::vector<Row> rows = {
      {"a client that agrees to everything",
       bytes({IAC, DO, kEcho, IAC, DO, kSga, IAC, WILL, kNaws}), "", true},
      {"the agreement repeated",
       bytes({IAC, DO, kEcho, IAC, DO, kEcho, IAC, WILL, kNaws, IAC, WILL, kNaws}), "", true},
      {"other options asked for and offered, each refused once",
       bytes({IAC, DO, kStatus, IAC, WILL, kTtype, IAC, DO, kStatus, IAC, WILL, kTtype, IAC, DO,
              kLinemode}),
       bytes({IAC, WONT, kStatus, IAC, DONT, kTtype, IAC, WONT, kLinemode}), true},
      {"the client's own echo and go-ahead refused",
       bytes({IAC, WILL, kEcho, IAC, WILL, kSga, IAC, WILL, kEcho}),
       bytes({IAC, DONT, kEcho, IAC, DONT, kSga}), true},
      {"the window size refused: no answer, nothing awaited",
       bytes({IAC, WONT, kNaws, IAC, WONT, kNaws}), "", false},
      {"a refusal of what was never on", bytes({IAC, DONT, kStatus, IAC, WONT, kTtype}), "", true},
      {"echo refused, then asked for again",
       bytes({IAC, DONT, kEcho, IAC, DONT, kEcho, IAC, DO, kEcho, IAC, DO, kEcho}),
       bytes({IAC, WILL, kEcho}), true},
      {"echo switched off once it was on",
       bytes({IAC, DO, kEcho, IAC, DONT, kEcho, IAC, DONT, kEcho}), bytes({IAC, WONT, kEcho}),
       true},
      {"the window size switched off once it was on",
       bytes({IAC, WILL, kNaws, IAC, WONT, kNaws, IAC, WILL, kNaws}),
       bytes({IAC, DONT, kNaws, IAC, DO, kNaws}), true},
      {"the size reported", bytes({IAC, WILL, kNaws, IAC, SB, kNaws, 0, 80, 0, 24, IAC, SE}), "",
       false},
  };
  for (const Row& row : rows) {
    TelnetSession session;
    // Without the opening, DO kEcho would be a new request instead of the answer to an offer, and
    // the rows expecting silence would not hold.
    session.opening();
    const Answered got = answer(session, row.from_client);
    EXPECT_EQ(test::printable_bytes(got.replies), test::printable_bytes(row.replies)) << row.name;
    EXPECT_EQ(session.awaiting_window_size(), row.awaiting_window_size) << row.name;
    EXPECT_FALSE(got.broke) << row.name;
  }
}

TEST(TelnetSession, FollowsTheWindowSizeTheClientReports) {
  struct Row {
    std::string from_client;
    std::optional<WindowSize> size;  // the last one reported
  };
  // The client sends width, then height, each as two bytes with the high one first, while
  // WindowSize holds rows before columns. Parameters 1, 255, 0, 50 are 1 * 256 + 255 = 511 columns
  // and 50 rows, hence WindowSize{50, 511}.
  const std::vector<Row> rows = {
      {bytes({IAC, SB, kNaws, 0, 80, 0, 24, IAC, SE}), WindowSize{24, 80}},
      {bytes({IAC, SB, kNaws, 0, 132, 0, 43, IAC, SE}), WindowSize{43, 132}},
      // 255 doubled inside the parameters; a width above 255.
      {bytes({IAC, SB, kNaws, 1, IAC, IAC, 0, 50, IAC, SE}), WindowSize{50, 511}},
      {bytes({IAC, SB, kNaws, 0, 80, 0, 24, IAC, SE, IAC, SB, kNaws, 0, 40, 0, 20, IAC, SE}),
       WindowSize{20, 40}},
      // A size of zero is a client that does not know; too short or too long is no size.
      {bytes({IAC, SB, kNaws, 0, 0, 0, 24, IAC, SE}), std::nullopt},
      {bytes({IAC, SB, kNaws, 0, 80, 0, IAC, SE}), std::nullopt},
      {bytes({IAC, SB, kNaws, 0, 80, 0, 24, 0, IAC, SE}), std::nullopt},
      // Another option's subnegotiation, and one cut off by the next command.
      {bytes({IAC, SB, kTtype, 0, 80, 0, 24, IAC, SE}), std::nullopt},
      {bytes({IAC, SB, kNaws, 0, 80, 0, 24, IAC, NOP}), std::nullopt},
  };
  for (const Row& row : rows) {
    TelnetSession session;
    session.opening();
    const Answered got = answer(session, row.from_client);
    EXPECT_EQ(got.size, row.size) << test::printable_bytes(row.from_client);
    EXPECT_EQ(got.replies, "") << test::printable_bytes(row.from_client);
  }
}

TEST(TelnetSession, InterruptProcessIsTheBreakKeyAndNoTypedByte) {
  TelnetSession session;
  EXPECT_EQ(decode(session, {bytes({'a', IAC, IP, 'b'})}), "ab");
  // The break waits in the session until taken: decode never asked for it, and the 'b' typed
  // afterwards did not clear it.
  EXPECT_TRUE(session.take_break());
  EXPECT_FALSE(session.take_break()) << "taken once";
  EXPECT_TRUE(answer(session, bytes({IAC, IP})).broke);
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
  // The loop ended on 255, so three of them now stand in a row. They escape to six, which the
  // decoder has to pair off correctly.
  all += bytes({255, 255, 'a', 255});
  TelnetSession decoder;
  EXPECT_EQ(test::printable_bytes(decode(decoder, {telnet_escape(all)})),
            test::printable_bytes(all));
}

// Only a stream socket is a caller's connection: a datagram socket, a pipe or a file on standard
// input is redirected input.
TEST(TelnetConnection, OnlyAStreamSocketIsACallersConnection) {
  struct Row {
    const char* what;
    int type;  // a socket's; 0: a pipe
    bool connection;
  };
  const Row rows[] = {{"a stream socket", SOCK_STREAM, true},
                      {"a datagram socket", SOCK_DGRAM, false},
                      {"a socket of packets in sequence", SOCK_SEQPACKET, false},
                      {"a pipe", 0, false}};
  for (const Row& row : rows) {
    int fds[2];
    // Either call fills fds and returns 0 on success. A failure must stop the test here, because
    // the descriptors used below would be unset.
    ASSERT_EQ(row.type ? socketpair(AF_UNIX, row.type, 0, fds) : pipe(fds), 0) << row.what;
    EXPECT_EQ(is_stream_socket(fds[0]), row.connection) << row.what;
    close(fds[0]);
    close(fds[1]);
  }
  // A descriptor that is not open gets a plain false.
  EXPECT_FALSE(is_stream_socket(-1));
}

}  // namespace
}  // namespace vornak
