// What reaches a caller's terminal, counted in bytes: a caller on a slow line waits for every
// one of them. Each case also feeds the bytes to a terminal emulator, so that the fewer bytes
// are shown to draw exactly the screen the model holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/signals.h"
#include "platform/terminal_display.h"
#include "services/console.h"
#include "services/keyboard.h"
#include "testing/scripted_signals.h"
#include "testing/string_streams.h"
#include "tests/support/emulator.h"

namespace vornak {
namespace {

using test::Emulator;
using test::shows_frame;

// The console on an emulated terminal of 80 columns, as the program draws it.
struct Wire {
  explicit Wire(int rows = 25) : emu(rows, 80), display(out, options(rows)), console(display) {
    emu.feed(terminal_start_sequence());
  }
  static TerminalOptions options(int rows) {
    TerminalOptions o;
    o.rows = rows;
    return o;
  }
  // Draws what changed and hands the emulator every byte not yet fed to it (the keyboard
  // draws on its own as well); the number of bytes this drawing took.
  std::size_t present() {
    const std::size_t before = out.text.size();
    console.present();
    emu.feed(std::string_view(out.text).substr(fed));
    fed = out.text.size();
    return out.text.size() - before;
  }
  Emulator emu;
  StringSink out;
  std::size_t fed = 0;
  TerminalDisplay display;
  Console console;
};

// Keys for the line editor, one at a time; notes how many bytes the terminal had received
// when the editor asked for each key, so that each key's drawing can be counted.
class CountingKeys : public ByteSource {
 public:
  CountingKeys(const StringSink& out, std::vector<std::string> keys)
      : out_(out), keys_(std::move(keys)) {}
  Time now() override { return Time(); }
  Result read(std::optional<Time>) override {
    if (pending_.empty()) {
      marks_.push_back(out_.text.size());
      if (next_ == keys_.size()) return {Result::Kind::End, 0};
      pending_ = keys_[next_++];
    }
    const auto byte = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return {Result::Kind::Byte, byte};
  }
  void discard_pending() override {}
  // The bytes drawn for key n (the drawing that follows it, before the next key is read).
  std::size_t cost_of(std::size_t n) const { return marks_.at(n + 1) - marks_.at(n); }

 private:
  const StringSink& out_;
  std::vector<std::string> keys_;
  std::size_t next_ = 0;
  std::string pending_;
  std::vector<std::size_t> marks_;
};

TEST(Wire, EachKeyOfTheLineEditorCostsOnlyWhatItChanges) {
  const std::string left = "\x1b[D", right = "\x1b[C", end = "\x1b[F", ins = "\x1b[2~";
  struct Key {
    std::string bytes;
    std::size_t cost;
    const char* why;
  };
  const std::vector<Key> keys = {
      {"H", 1, "the first letter: the prompt's blank left its colours in force"},
      {"e", 1, "a letter"},
      {"l", 1, "a letter"},
      {"l", 1, "a letter"},
      {"o", 1, "a letter"},
      {"x", 1, "a letter"},
      {"\x7f", 3, "Backspace at the end: back, a blank, back"},
      {right, 1, "Right at the end types a blank, over a blank"},
      {"w", 1, "a letter"},
      {"d", 1, "a letter"},
      {left, 1, "Left: one backspace"},
      {left, 1, "Left: one backspace"},
      {"W", 1, "a letter over the old one"},
      {end, 1, "End: the one letter drawn again, shorter than a move"},
      {left, 1, "Left: one backspace"},
      {ins, 5, "Ins: the cursor's shape only"},
      {"o", 3, "inserted: the letter, the one it pushes on, back"},
      {"r", 3, "inserted"},
      {"l", 3, "inserted"},
      {end, 6, "End: over the last letter, and the shape of overwrite mode"},
  };
  Wire wire;
  wire.console.SETCOLOR(11, 0);
  wire.console.CLEARSCREEN();
  wire.console.PUTTEXT("What is your name?", true);
  wire.console.SETCOLOR(14, 1);  // yellow on blue, as the questionnaire asks
  std::vector<std::string> bytes;
  for (const Key& key : keys) bytes.push_back(key.bytes);
  bytes.push_back("\r");
  CountingKeys input(wire.out, bytes);
  ScriptedSignals signals;
  Keyboard keyboard(input, true, wire.console, signals);

  EXPECT_EQ(keyboard.PROMPTINPUT(" "), "Hello World");
  for (std::size_t n = 0; n < keys.size(); ++n) {
    EXPECT_EQ(input.cost_of(n), keys[n].cost) << "key " << n << ": " << keys[n].why;
  }
  wire.present();
  EXPECT_TRUE(shows_frame(wire.emu, wire.console.frame()));
}

// A line of text of its own for each k: no two rows share cells that could be left alone.
std::string distinct_line(int k) {
  std::string line;
  unsigned x = 2654435761u * static_cast<unsigned>(k + 1000);
  for (unsigned n = 20 + static_cast<unsigned>(k + 1000) % 55; n > 0; --n) {
    x = x * 1103515245u + 12345u;
    line += static_cast<char>('a' + (x >> 16) % 26);
  }
  return line;
}

// Scrolling moves what the terminal shows with the window, so new lines cost their text and
// the scroll, never a repaint; row 25, which the window leaves alone, keeps what it had.
TEST(Wire, ScrolledLinesCostTheirTextAndTheScroll) {
  struct Case {
    int rows;
    int lines_per_frame;
    // Above the text's own bytes, for each frame: the move to the window's last row, the line
    // feeds and the colour. On a terminal with a row below the window the scrolling region is
    // set by the first scroll and stays, so it costs no more than on one without.
    std::size_t most_per_frame;
    // All the bytes against the text with CR LF, what a redirected output gets.
    double most_for_the_text;
  };
  const Case cases[] = {
      {25, 1, 18, 1.13},
      {24, 1, 14, 1.13},
      {25, 3, 51, 1.13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.lines_per_frame) +
                 " lines a frame");
    Wire wire(c.rows);
    wire.emu.feed("\x1b[25Hthe terminal's own row 25");
    Console& con = wire.console;
    con.SETCOLOR(11, 0);
    con.CLEARSCREEN();
    for (int k = 0; k < 24; ++k) con.PUTTEXT(distinct_line(-k), true);
    wire.present();

    std::size_t text = 0, sent = 0, all_text = 0;
    for (int k = 1; k <= 300; ++k) {
      con.SETCOLOR(k % 7 == 0 ? 14 : 11, k % 11 == 0 ? 1 : 0);  // now and then a colour change
      const std::string line = distinct_line(k);
      con.PUTTEXT(line, true);
      text += line.size();
      all_text += line.size() + 2;
      if (k % c.lines_per_frame != 0) continue;
      const std::size_t bytes = wire.present();
      ASSERT_LE(bytes, text + c.most_per_frame) << "frame after line " << k;
      ASSERT_TRUE(shows_frame(wire.emu, con.frame())) << "after line " << k;
      sent += bytes;
      text = 0;
    }
    EXPECT_LE(static_cast<double>(sent), c.most_for_the_text * static_cast<double>(all_text));
    if (c.rows == 25) {
      EXPECT_EQ(wire.emu.glyph(25, 5), U't');  // "the terminal's own row 25" is still there
    }
  }
}

// The door shows its introductory text without waiting between the lines: however long the
// text, the caller gets one frame, the last screenful, and no more.
TEST(Wire, ALongTextCostsOneScreenful) {
  Wire wire;
  Console& con = wire.console;
  con.SETCOLOR(14, 0);
  con.CLEARSCREEN();
  con.PUTTEXT("[Paused]", true);
  wire.present();

  con.CLEARSCREEN();
  con.SETCOLOR(11, 0);
  con.PLACECURSOR(4);
  std::vector<std::string> lines;
  for (int k = 1; k <= 1000; ++k) {
    lines.push_back(distinct_line(k));
    con.PUTTEXT(lines.back(), true);
  }
  con.PUTTEXT("", true);
  const std::size_t sent = wire.present();
  EXPECT_TRUE(shows_frame(wire.emu, con.frame()));

  std::size_t screenful = 0;  // the lines left on rows 1-22, with their CR LF
  for (std::size_t k = lines.size() - 22; k < lines.size(); ++k) screenful += lines[k].size() + 2;
  EXPECT_LE(static_cast<double>(sent), 1.25 * static_cast<double>(screenful));
}

// Nothing is sent for cells that already show what the model holds, and a colour goes out
// only when the next cell drawn needs it.
TEST(Wire, OnlyChangedCellsAndNeededColoursAreSent) {
  Wire wire;
  Console& con = wire.console;
  con.SETCOLOR(7, 0);
  con.CLEARSCREEN();
  con.PLACECURSOR(5, 1);
  con.PUTTEXT("unchanged text", false);
  wire.present();

  // The same text written again in the same colour: only the cursor moves back.
  con.PLACECURSOR(5, 1);
  con.PUTTEXT("unchanged text", false);
  EXPECT_EQ(wire.present(), 0u);
  con.PLACECURSOR(5, 1);
  con.PUTTEXT("unchanged", false);
  EXPECT_EQ(wire.present(), 4u);
  EXPECT_EQ(wire.out.text.substr(wire.out.text.size() - 4), "\x1b[5D");  // the cursor goes back

  // One word in another colour: one colour change to it and one back.
  con.PLACECURSOR(7, 1);
  con.PUTTEXT("one ", false);
  con.SETCOLOR(12, 0);
  con.PUTTEXT("red", false);
  con.SETCOLOR(7, 0);
  con.PUTTEXT(" word", false);
  const std::size_t before = wire.out.text.size();
  wire.present();
  const std::string bytes = wire.out.text.substr(before);
  std::size_t colour_changes = 0;
  for (std::size_t at = 0; (at = bytes.find("\x1b[", at)) != std::string::npos; ++at)
    if (bytes[bytes.find_first_not_of("0123456789;", at + 2)] == 'm') ++colour_changes;
  EXPECT_EQ(colour_changes, 2u) << bytes;
  // The move to row 7, the twelve letters and blanks, the two colours.
  EXPECT_LE(bytes.size(), 3 + 12 + std::string("\x1b[1;31m\x1b[0;37;40m").size()) << bytes;
  EXPECT_TRUE(shows_frame(wire.emu, con.frame()));
}

}  // namespace
}  // namespace vornak
