// A caller whose terminal speaks UTF-8 (the door runs in a UTF-8 locale) on a pseudo-terminal:
// each typed character is one key, the code page 437 byte of its glyph, shown as that glyph
// and logged as that byte; a character the code page lacks, or a broken one, is refused with
// a beep. In a CP437 session, on a pseudo-terminal or a socket, the caller's UTF-8 characters
// are read the same way among CP437 bytes, which are keys of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "testing/board_config.h"
#include "tests/support/emulator.h"
#include "tests/support/masks.h"
#include "tests/support/printable.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

long beeps_in(const std::string& bytes) {
  return std::count(bytes.begin(), bytes.end(), '\a');
}

long beeps(const PtyRun& run) {
  return beeps_in(run.raw_output());
}

// The cells a UTF-8 text takes: one for each character.
int cells(const std::string& utf8) {
  return static_cast<int>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The row below the one that shows `prompt`; 0 if none does.
int answer_row(const PtyRun& run, const std::string& prompt) {
  for (int row = 1; row <= 25; ++row) {
    if (run.row_text(row) == prompt) return row + 1;
  }
  return 0;
}

TEST(Utf8Typing, EachCharacterIsOneKeyOfItsCodePageByte) {
  TempDir dir;
  dir.write("CONFIG.VNK", BoardConfig{}.text());
  dir.write("QUESTION.DAT", "Your name?\r\nCity?\r\n");
  dir.write("STRINGS.VNK", "Hi\r\n");
  PtyRun run({.directory = dir.path(), .arguments = {"ann"}, .env = {{"LC_ALL", "C.UTF-8"}}});
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << run.screen_text();
  run.type(" ");
  ASSERT_TRUE(run.wait_for_text("Your name?")) << run.screen_text();
  const int row = answer_row(run, "Your name?");
  ASSERT_GT(row, 0) << run.screen_text();
  // The answer's row reads `text`, with the cursor after it: every key up to here is taken.
  auto shows = [&](const std::string& text) {
    return run.wait_for([&](PtyRun& p) {
      return p.row_text(row) == text && p.cursor() == std::make_pair(row, 1 + cells(text));
    });
  };

  run.type("Zo\xc3\xab caf\xc3\xa9");
  ASSERT_TRUE(shows(" Zo\xc3\xab caf\xc3\xa9")) << run.screen_text();
  const long before = beeps(run);
  // The euro sign is not in the code page; the heart is the glyph of Ctrl-C, which must not
  // act as the break key. Both are refused, and the x after them is typed.
  run.type("\xe2\x82\xac\xe2\x99\xa5x");
  ASSERT_TRUE(shows(" Zo\xc3\xab caf\xc3\xa9x")) << run.screen_text();
  EXPECT_EQ(beeps(run), before + 2);
  // An accent split across two writes: the first half is held until the second comes.
  run.type("y\xc3");
  ASSERT_TRUE(shows(" Zo\xc3\xab caf\xc3\xa9xy")) << run.screen_text();
  run.type("\xa9");
  ASSERT_TRUE(shows(" Zo\xc3\xab caf\xc3\xa9xy\xc3\xa9")) << run.screen_text();
  // Backspace takes the whole character, its one cell.
  run.type("\x7f");
  ASSERT_TRUE(shows(" Zo\xc3\xab caf\xc3\xa9xy")) << run.screen_text();
  // A sequence cut short by the next key: refused, and the key counts.
  run.type("\xc3!");
  ASSERT_TRUE(shows(" Zo\xc3\xab caf\xc3\xa9xy!")) << run.screen_text();
  EXPECT_EQ(beeps(run), before + 3);
  run.type("\r");

  ASSERT_TRUE(run.wait_for_text("City?")) << run.screen_text();
  run.type(
      "\xc3\x87"
      "a va \xe2\x96\x91\r");  // Ç and ░
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(run.row_text(answer_row(run, "City?")),
            " \xc3\x87"
            "a va \xe2\x96\x91");
  EXPECT_EQ(without_time(dir.read("NEWUSER.DAT")),
            "Username ANN\r\nDate/Time D/T\r\nZo\x89 caf\x82xy!\r\n\x80"
            "a va \xb0\r\n" +
                kFooter);
}

// The caller's side of a CP437 session, whose UTF-8 terminal shows the door's CP437 bytes as
// their glyphs, as a host that converts them shows them: on a pseudo-terminal, or at the other
// end of a connection.
class Caller {
 public:
  virtual ~Caller() = default;
  virtual void type(const std::string& keys) = 0;
  // Reads what comes until the condition holds; false if the time runs out first.
  virtual bool wait_until(const std::function<bool()>& condition) = 0;
  virtual std::string row_text(int row) = 0;  // UTF-8, trailing blanks cut
  virtual std::pair<int, int> cursor() = 0;
  virtual long beeps() = 0;
  virtual std::string dump() = 0;
  virtual int wait_exit() = 0;
};

class OnPty : public Caller {
 public:
  explicit OnPty(const RunOptions& options) : run_(on_cp437_terminal(options)) {}
  void type(const std::string& keys) override { run_.type(keys); }
  bool wait_until(const std::function<bool()>& condition) override {
    return run_.wait_for([&](PtyRun&) { return condition(); });
  }
  std::string row_text(int row) override { return run_.row_text(row); }
  std::pair<int, int> cursor() override { return run_.cursor(); }
  long beeps() override { return beeps_in(run_.raw_output()); }
  std::string dump() override { return run_.dump(); }
  int wait_exit() override { return run_.wait_exit(); }

 private:
  static RunOptions on_cp437_terminal(RunOptions options) {
    options.cp437_terminal = true;
    return options;
  }
  PtyRun run_;
};

// A connection handed to the door as its standard input and output, telnet or raw. The telnet
// commands the door sends (IAC and a command, or an option's negotiation) are taken out of what
// is shown.
class OnSocket : public Caller {
 public:
  OnSocket(const RunOptions& options, bool telnet)
      : run_(options, SocketRun::Host::Test), telnet_(telnet) {
    // IAC DO ECHO, IAC DO SGA, IAC WONT NAWS: the answers to the door's opening.
    if (telnet_) run_.send("\xff\xfd\x01\xff\xfd\x03\xff\xfc\x1f");
  }
  void type(const std::string& keys) override { run_.send(keys); }
  bool wait_until(const std::function<bool()>& condition) override {
    return run_.wait_until([&] {
      take();
      return condition();
    });
  }
  std::string row_text(int row) override {
    take();
    std::string text;
    for (int c = 1; c <= screen_.columns(); ++c) append_utf8(text, screen_.glyph(row, c));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::pair<int, int> cursor() override {
    take();
    return screen_.cursor();
  }
  long beeps() override {
    take();
    return beeps_in(data_);
  }
  std::string dump() override {
    take();
    return screen_.dump();
  }
  int wait_exit() override {
    const int code = run_.wait_exit();
    take();
    return code;
  }

 private:
  void take() {
    const std::string& all = run_.received();
    std::string glyphs;
    for (; seen_ < all.size(); ++seen_) {
      const auto b = static_cast<unsigned char>(all[seen_]);
      if (telnet_) {
        command_ += static_cast<char>(b);
        const auto verb = static_cast<unsigned char>(command_.size() > 1 ? command_[1] : 0);
        if (command_.size() == 1 && b == 0xff) continue;                     // IAC
        if (command_.size() == 2 && verb >= 0xfb && verb != 0xff) continue;  // its option next
        const bool data = command_.size() == 1 || verb == 0xff;              // IAC IAC is 255
        command_.clear();
        if (!data) continue;
      }
      data_ += static_cast<char>(b);
      if (b < 128)
        glyphs += static_cast<char>(b);
      else
        append_cp437_utf8(glyphs, b);
    }
    screen_.feed(glyphs);
  }

  SocketRun run_;
  bool telnet_;
  Emulator screen_;
  std::size_t seen_ = 0;
  std::string command_;  // a telnet command under way
  std::string data_;     // what the door sent, telnet taken out
};

// The keys typed in a CP437 session, whole or with the rest of a character sent once the door
// has read its first bytes, and the answer the row shows after them.
struct Typing {
  const char* what;
  std::string keys;
  std::string rest;   // sent as a read of its own, if not empty
  std::string shows;  // the answer so far, in UTF-8
  int beeps = 0;      // beeps the keys add
};

// é ü ½ ░ typed as UTF-8 and as CP437 bytes; € refused; characters split across reads; a lead
// byte that the wait ends, and the start of a character that an ASCII key ends. The lead bytes
// are the glyphs of box-drawing bytes (C3 ├, E2 Γ), the continuation 96 that of û.
const std::vector<Typing> kCp437Session = {
    {"UTF-8 characters", "\xc3\xa9\xc3\xbc\xc2\xbd\xe2\x96\x91", "", "éü½░"},
    {"CP437 bytes", "\x82\x81\xab\xb0", "", "éü½░éü½░"},
    {"the euro sign, refused", "\xe2\x82\xac", "", "éü½░éü½░", 1},
    {"é split after its first byte", "y\xc3", "\xa9", "éü½░éü½░yé"},
    {"░ split after its second byte", "z\xe2\x96", "\x91", "éü½░éü½░yéz░"},
    {"a lead byte the wait ends", "\xc3", "", "éü½░éü½░yéz░├"},
    {"the first two bytes of ░, then an ASCII key", "\xe2\x96x", "", "éü½░éü½░yéz░├Γûx"},
};
const std::string kCp437SessionAnswer = "\x82\x81\xab\xb0\x82\x81\xab\xb0y\x82z\xb0\xc3\xe2\x96x";

// Sends `typing`'s keys, then its rest as soon as the row shows the ASCII key before it (the
// door has then read the first bytes of the character). The door waits about 250 ms for the
// rest of a character in a CP437 session; when the machine was too slow to send the rest
// within 200 ms of the keys, the outcome tells nothing: what was typed is rubbed out again and
// the keys are sent once more.
::testing::AssertionResult type_on(Caller& caller, int row, const Typing& typing,
                                   const std::string& shown_before) {
  using Clock = std::chrono::steady_clock;
  auto shows = [&](const std::string& answer) {
    return caller.wait_until([&] {
      return caller.row_text(row) == " " + answer &&
             caller.cursor() == std::make_pair(row, 2 + cells(answer));
    });
  };
  for (int attempt = 0;; ++attempt) {
    if (attempt == 5)
      return ::testing::AssertionFailure() << "the rest never went within 200 ms in 5 attempts";
    const Clock::time_point start = Clock::now();
    caller.type(typing.keys);
    if (typing.rest.empty()) break;
    const std::string before = " " + shown_before + typing.keys.substr(0, 1);
    if (!caller.wait_until([&] { return caller.row_text(row).starts_with(before); }))
      return ::testing::AssertionFailure() << "never showed \"" << before << "\"";
    caller.type(typing.rest);
    if (Clock::now() - start < std::chrono::milliseconds(200)) break;
    // Every byte taken, whatever it became, before the keys are counted and rubbed out.
    const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(500);
    caller.wait_until([&] { return Clock::now() > settled; });
    const int typed = cells(caller.row_text(row)) - 1 - cells(shown_before);
    caller.type(std::string(static_cast<std::size_t>(std::max(typed, 0)), '\x7f'));
    if (!shows(shown_before))
      return ::testing::AssertionFailure() << "the slow attempt's keys were not rubbed out";
  }
  if (!shows(typing.shows)) return ::testing::AssertionFailure() << "never showed " << typing.shows;
  return ::testing::AssertionSuccess();
}

TEST(Utf8Typing, InACp437SessionUtf8CharactersAndCp437BytesAreBothKeys) {
  struct Side {
    const char* name;
    std::function<std::unique_ptr<Caller>(const RunOptions&)> start;
  };
  const Side sides[] = {
      {"a pseudo-terminal", [](const RunOptions& o) { return std::make_unique<OnPty>(o); }},
      {"a telnet connection",
       [](const RunOptions& o) { return std::make_unique<OnSocket>(o, true); }},
      {"a raw connection",
       [](RunOptions o) {
         o.env["VORNAK_SOCKET"] = "raw";
         return std::make_unique<OnSocket>(o, false);
       }},
  };
  for (const Side& side : sides) {
    SCOPED_TRACE(side.name);
    TempDir dir;
    dir.write("CONFIG.VNK", BoardConfig{}.text());
    dir.write("QUESTION.DAT", "Your name?\r\nCity?\r\n");
    dir.write("STRINGS.VNK", "Hi\r\n");
    std::unique_ptr<Caller> caller =
        side.start({.directory = dir.path(), .arguments = {"ann"}, .env = {{"LC_ALL", "C"}}});
    ASSERT_TRUE(caller->wait_until([&] { return caller->row_text(23) == "[Paused]"; }))
        << caller->dump();
    caller->type(" ");
    int row = 0;
    ASSERT_TRUE(caller->wait_until([&] {
      for (int r = 1; r <= 24 && row == 0; ++r) {
        if (caller->row_text(r) == "Your name?") row = r + 1;
      }
      return row > 0;
    })) << caller->dump();

    std::string shown;
    long beeps = 0;
    for (const Typing& typing : kCp437Session) {
      EXPECT_TRUE(type_on(*caller, row, typing, shown)) << typing.what << "\n" << caller->dump();
      beeps += typing.beeps;
      EXPECT_TRUE(caller->wait_until([&] { return caller->beeps() >= beeps; })) << typing.what;
      shown = typing.shows;
    }
    // A Backspace takes the whole of a UTF-8 character; Enter, then ü from a CP437 terminal.
    caller->type("\xc3\xa9\x7f\rZ\x81rich\r");
    EXPECT_EQ(caller->wait_exit(), 0);
    EXPECT_EQ(caller->beeps(), beeps) << "no beep but the euro sign's";
    EXPECT_EQ(caller->row_text(row + 2), " Zürich") << caller->dump();
    EXPECT_EQ(printable_bytes(without_time(dir.read("NEWUSER.DAT"))),
              printable_bytes("Username ANN\r\nDate/Time D/T\r\n" + kCp437SessionAnswer +
                              "\r\nZ\x81rich\r\n" + kFooter));
  }
}

}  // namespace
}  // namespace vornak::test
