#include "platform/terminal_display.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>

#include "platform/byte_io.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "services/console.h"
#include "testing/string_streams.h"
#include "tests/support/emulator.h"

namespace vornak {
namespace {

using test::Emulator;
using test::shows;
using test::shows_frame;

// A console drawn on an emulated terminal, as the program runs it.
struct Screen {
  explicit Screen(TerminalOptions options = {}, int rows = 25, int columns = 80)
      : emu(rows, columns), display(out, options), console(display) {
    emu.feed(terminal_start_sequence());
  }
  // Presents and hands the new bytes to the emulator; returns how many there were.
  std::size_t present() {
    out.text.clear();
    console.present();
    emu.feed(out.text);
    return out.text.size();
  }
  Emulator emu;
  StringSink out;
  TerminalDisplay display;
  Console console;
};

void set(Frame& frame, int row, int column, Cell cell) {
  frame.at(row, column) = cell;
  frame.touched.set(frame.index(row, column));
}

Frame all_bytes_frame() {
  Frame frame;
  for (int b = 0; b < 256; ++b)
    set(frame, 1 + b / 64, 1 + b % 64,
        Cell{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>((b * 37) & 0xFF)});
  return frame;
}

TEST(TerminalDisplay, ColouredConsoleScreenShowsAsTheModel) {
  Screen s;
  Console& con = s.console;
  con.SETCOLOR(14, 1);
  con.CLEARSCREEN();
  con.PUTTEXT("Welcome", true);
  con.SETCOLOR(20, 8);  // blinking red on (8 shows as) black
  con.PUTTEXT("blinking\tafter a tab", true);
  con.SETCOLOR(15, 6);
  con.PUTTEXT(std::string(100, '#'), true);
  con.SETCOLOR(7, 0);
  con.PUTTEXT("\xb0\xb1\xb2\xdb box \xc9\xcd\xbb", true);
  s.present();
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
  EXPECT_EQ(s.emu.cell(2, 1).attrs.blink, 1);

  // Scrolling, colour changes and the cursor, frame after frame.
  for (int n = 0; n < 40; ++n) {
    con.SETCOLOR(n % 32, n % 16);
    con.PUTTEXT("line " + std::to_string(n) + std::string(static_cast<std::size_t>(n), '.'),
                n % 3 != 0);
    if (n % 4 == 0) {
      s.present();
      ASSERT_TRUE(shows_frame(s.emu, con.frame())) << "after line " << n;
    }
  }
  s.present();
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
}

// The bytes that bring a terminal not yet drawn on to the frame.
std::string first_frame(const Frame& frame, const TerminalOptions& options) {
  TerminalModes modes;
  return render_frame(std::nullopt, frame, options, modes);
}

TEST(TerminalDisplay, EveryByteShowsAsItsCp437Glyph) {
  const Frame frame = all_bytes_frame();
  Emulator emu;
  emu.feed(first_frame(frame, TerminalOptions{}));
  for (int b = 0; b < 256; ++b) {
    EXPECT_TRUE(shows(emu, frame, 1 + b / 64, 1 + b % 64));
  }

  // The table itself, at a few places that are easy to get wrong.
  const std::pair<int, char32_t> known[] = {
      {0, U' '},        {1, U'\u263A'},   {7, U'\u2022'},   {13, U'\u266A'},
      {27, U'\u2190'},  {32, U' '},       {65, U'A'},       {127, U'\u2302'},
      {128, U'\u00C7'}, {158, U'\u20A7'}, {176, U'\u2591'}, {205, U'\u2550'},
      {224, U'\u03B1'}, {230, U'\u00B5'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (auto [byte, code_point] : known) {
    EXPECT_EQ(cp437_code_point(static_cast<unsigned char>(byte)), code_point) << byte;
  }
}

// The bytes outside escape sequences, each with the byte that stood for it; fails on a control
// byte other than the moves CR, LF and BS.
::testing::AssertionResult no_control_bytes(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[')
        return ::testing::AssertionFailure() << "ESC without [ at " << i;
      i += 2;
      while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
             static_cast<unsigned char>(bytes[i]) < 0x40)
        ++i;
      if (i >= bytes.size() || bytes[i] < 0x40 || bytes[i] > 0x7e)
        return ::testing::AssertionFailure() << "unfinished sequence at " << i;
      continue;
    }
    if ((b < 32 && b != '\r' && b != '\n' && b != '\b') || b == 127)
      return ::testing::AssertionFailure() << "control byte " << int{b} << " at " << i;
  }
  return ::testing::AssertionSuccess();
}

TEST(TerminalDisplay, RawCp437SendsEveryByteButControlsAsStandIns) {
  const Frame frame = all_bytes_frame();
  TerminalOptions raw;
  raw.utf8 = false;
  const std::string bytes = first_frame(frame, raw);
  ASSERT_TRUE(no_control_bytes(bytes));

  // A CP437 terminal, emulated: the bytes from 128 up are its glyphs.
  std::string as_utf8;
  for (char ch : bytes) {
    if (static_cast<unsigned char>(ch) < 0x80)
      as_utf8 += ch;
    else
      append_cp437_utf8(as_utf8, static_cast<unsigned char>(ch));
  }
  Emulator emu;
  emu.feed(as_utf8);
  for (int b = 0; b < 256; ++b) {
    const int row = 1 + b / 64, column = 1 + b % 64;
    const char32_t glyph = emu.glyph(row, column);
    if (b < 32 || b == 127) {
      EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7f) << b;
      EXPECT_EQ(glyph, cp437_code_point(cp437_raw_byte(static_cast<unsigned char>(b)))) << b;
    } else {
      EXPECT_TRUE(shows(emu, frame, row, column));
    }
  }
  EXPECT_EQ(emu.glyph(1, 1), U' ');  // byte 0 is a blank cell
}

TEST(TerminalDisplay, ASecondFrameRedrawsOnlyWhatChanged) {
  Screen s;
  Console& con = s.console;
  con.SETCOLOR(15, 1);
  con.CLEARSCREEN();
  for (int n = 0; n < 23; ++n) {
    con.SETCOLOR(n % 16, n % 8);
    con.PUTTEXT("row " + std::to_string(n) + " with some text to make it long enough", true);
  }
  s.present();
  ASSERT_TRUE(shows_frame(s.emu, con.frame()));
  EXPECT_EQ(s.present(), 0u);  // nothing changed: nothing sent

  // A mark on the emulated screen that the model does not know of: it stays unless the
  // renderer draws that cell again. (Cursor and colours are saved around it.)
  s.emu.feed(
      "\x1b"
      "7\x1b[20;70HZ\x1b"
      "8");
  con.PLACECURSOR(2, 5);
  con.write("X");
  con.PLACECURSOR(10, 30);
  con.SETCOLOR(12, 3);
  con.write("Y");
  con.PLACECURSOR(15, 1);
  const std::size_t sent = s.present();
  EXPECT_LT(sent, 45u) << s.out.text;
  EXPECT_TRUE(shows_frame(s.emu, con.frame(), {20, 70}));
  EXPECT_EQ(s.emu.glyph(20, 70), U'Z');
}

TEST(TerminalDisplay, TheCursorIsShownHiddenAndShapedAsWanted) {
  Screen s;
  Console& con = s.console;
  con.CLEARSCREEN();
  con.PUTTEXT("prompt? ", false);
  s.present();
  EXPECT_FALSE(s.emu.cursor_visible());

  con.set_cursor_shape(CursorShape::Underline);
  s.present();
  EXPECT_TRUE(s.emu.cursor_visible());
  EXPECT_EQ(s.emu.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_EQ(s.emu.cursor(), std::make_pair(1, 9));

  con.set_cursor_shape(CursorShape::HalfBlock);
  con.set_cursor(5, 81);  // past the last column: shown on column 80
  s.present();
  EXPECT_TRUE(s.emu.cursor_visible());
  EXPECT_EQ(s.emu.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_EQ(s.emu.cursor(), std::make_pair(5, 80));

  con.set_cursor_shape(CursorShape::Hidden);
  s.present();
  EXPECT_FALSE(s.emu.cursor_visible());

  s.out.text.clear();
  s.display.hand_back();
  s.emu.feed(s.out.text);
  EXPECT_TRUE(s.emu.cursor_visible());
}

// A host that stops reading when the door's process ends throws away the last bytes of the
// end: the cursor comes back before the closing screen's cells, which stay what they are.
TEST(TerminalDisplay, TheClosingScreenGivesTheCursorBackBeforeItsCells) {
  const auto draw = [](Screen& s) {
    s.console.SETCOLOR(11, 0);
    s.console.CLEARSCREEN();
    s.console.PUTTEXT("Your name?", true);
    s.console.set_cursor_shape(CursorShape::Underline);
    s.present();
    s.console.set_cursor_shape(CursorShape::Hidden);
    s.console.PUTTEXT("Thank you for using Vornak!!", true);
  };
  Screen plain;
  draw(plain);
  plain.present();
  Screen closing;
  draw(closing);
  closing.out.text.clear();
  closing.console.set_cursor_shape(CursorShape::Own);
  closing.console.present();
  const std::string end = closing.out.text;
  closing.emu.feed(end);
  EXPECT_TRUE(closing.emu.cursor_visible());
  EXPECT_EQ(closing.emu.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(shows_frame(closing.emu, closing.console.frame()));
  EXPECT_EQ(closing.emu.cursor(), plain.emu.cursor());

  const std::size_t words = end.find("Thank");
  ASSERT_NE(words, std::string::npos) << end;
  EXPECT_EQ(end.find(cursor_handback_sequence()), 0u) << end;
  EXPECT_EQ(end.find("\x1b[?25l"), std::string::npos) << end;
  // Given back once: the end adds only wrap and colours.
  closing.out.text.clear();
  closing.display.hand_back();
  EXPECT_EQ(closing.out.text, terminal_end_sequence());
}

TEST(TerminalDisplay, Row25IsNotDrawnOnA24RowTerminal) {
  TerminalOptions options;
  options.rows = 24;
  Screen s(options, 24);
  Console& con = s.console;
  con.CLEARSCREEN();
  for (int n = 0; n < 24; ++n) con.PUTTEXT("window row " + std::to_string(n), n < 23);
  con.set_cursor(25, 1);
  con.write_screen(std::string(80, '#'));  // row 25 of the model only
  s.present();
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
  EXPECT_EQ(s.emu.glyph(24, 1), U'w');
  EXPECT_EQ(s.emu.cursor(), std::make_pair(24, 80));

  con.set_cursor(24, 1);
  for (int n = 0; n < 5; ++n) con.PUTTEXT("scrolled " + std::to_string(n), true);
  s.present();
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
}

void expect_scrolling_given_back(Screen& s) {
  s.out.text.clear();
  s.console.hand_over_display();
  s.emu.feed(s.out.text);
  EXPECT_EQ(s.out.text.rfind("\x1b[r", 0), 0u) << s.out.text;
  EXPECT_EQ(s.emu.cursor(), std::make_pair(s.console.frame().cursor_row,
                                           std::min(s.console.frame().cursor_column, 80)));
  s.out.text.clear();
  s.console.hand_over_display();
  EXPECT_EQ(s.out.text, "") << "given back once";
  s.emu.feed("\x1b[24H\nX");
  EXPECT_EQ(s.emu.glyph(25, 1), U'X');
}

TEST(TerminalDisplay, CellsTheProgramNeverWroteKeepWhatTheTerminalShowed) {
  Screen s;
  for (int r = 1; r <= 25; ++r)
    s.emu.feed("\x1b[" + std::to_string(r) + "Hold text of row " + std::to_string(r));
  Console& con = s.console;
  con.PLACECURSOR(3, 1);
  con.SETCOLOR(10);
  con.PUTTEXT("hello", false);
  s.present();
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
  EXPECT_EQ(s.out.text.find("\x1b[1;24r"), std::string::npos) << "a region, and nothing scrolled";
  EXPECT_EQ(s.emu.glyph(2, 1), U'o');
  EXPECT_EQ(s.emu.glyph(3, 6), U'e');  // "old text of row 3" goes on after "hello"
  EXPECT_EQ(s.emu.glyph(25, 1), U'o');

  // Scrolling moves the old text up with the window, as on the PC; row 25 stays.
  con.PLACECURSOR(24, 1);
  con.PUTTEXT("bottom", true);
  con.PUTTEXT("again", true);
  s.present();
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
  EXPECT_EQ(s.emu.glyph(4, 17), U'6');  // "old text of row 6", two rows up
  EXPECT_EQ(s.emu.glyph(25, 17), U'2');
  EXPECT_EQ(s.emu.glyph(25, 18), U'5');

  // Handed over (to another program, or at the end), the terminal scrolls as a whole again,
  // its cursor where it was: a line feed on row 24 goes down to row 25.
  expect_scrolling_given_back(s);
}

// Where the window scrolls and its rows' own text would cost less drawn again in place (the
// same letter down the first column), the terminal still scrolls, so that what the program
// never wrote moves up with the rest.
TEST(TerminalDisplay, CellsTheProgramNeverWroteScrollWhereRedrawingWouldCostLess) {
  Screen s;
  for (int r = 1; r <= 24; ++r)
    s.emu.feed("\x1b[" + std::to_string(r) + ";3Hold text of row " + std::to_string(r));
  Console& con = s.console;
  for (int r = 1; r <= 24; ++r) {
    con.PLACECURSOR(r, 1);
    con.PUTTEXT("x", false);
  }
  s.present();
  con.PUTTEXT("", true);  // the cursor on row 24: the window scrolls by one
  s.present();
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
  EXPECT_EQ(s.emu.glyph(1, 19), U'2');   // "old text of row 2", one row up
  EXPECT_EQ(s.emu.glyph(23, 20), U'4');  // "... row 24"
  EXPECT_EQ(s.emu.glyph(24, 3), U' ');
}

// The same where the program wrote every cell but those of the last column.
TEST(TerminalDisplay, TheLastColumnTheProgramNeverWroteScrollsToo) {
  Screen s;
  for (int r = 1; r <= 24; ++r)
    s.emu.feed("\x1b[" + std::to_string(r) + ";80H" + std::string(1, static_cast<char>('@' + r)));
  Console& con = s.console;
  for (int r = 1; r <= 24; ++r) {
    con.PLACECURSOR(r, 1);
    con.PUTTEXT(std::string(79, 'x'), false);
  }
  s.present();
  con.PUTTEXT("", true);
  s.present();
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
  EXPECT_EQ(s.emu.glyph(1, 80), U'B');  // row 2's, one row up
  EXPECT_EQ(s.emu.glyph(23, 80), U'X');
}

// The region the first scroll sets stays for the next ones; row 25, below it, is still reached
// (by a position: a line feed there would scroll the window, a move down stop at its margin).
TEST(TerminalDisplay, TheScrollingRegionStaysAndRow25IsStillReached) {
  Screen s;
  s.emu.feed("\x1b[25Hthe host's row 25");
  Console& con = s.console;
  con.CLEARSCREEN();
  for (int n = 0; n < 20; ++n) con.PUTTEXT("line " + std::to_string(n), true);
  s.present();
  for (int n = 20; n < 28; ++n) con.PUTTEXT("line " + std::to_string(n), true);
  s.present();
  EXPECT_NE(s.out.text.find("\x1b[1;24r"), std::string::npos) << s.out.text;
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
  for (int frame = 0; frame < 3; ++frame) {
    con.PUTTEXT("more " + std::to_string(frame), true);
    s.present();
    EXPECT_EQ(s.out.text.find("\x1b[1;24r"), std::string::npos) << s.out.text;
    EXPECT_EQ(s.out.text.find("\x1b[r"), std::string::npos) << s.out.text;
    EXPECT_TRUE(shows_frame(s.emu, con.frame())) << "frame " << frame;
    // Row 25 written from the window's last row, and the cursor back into the window.
    const int row = con.frame().cursor_row, column = con.frame().cursor_column;
    con.set_cursor(25, 1 + frame);
    con.write_screen("#");
    con.set_cursor(row, column);
    s.present();
    EXPECT_TRUE(shows_frame(s.emu, con.frame())) << "frame " << frame;
    EXPECT_EQ(s.emu.glyph(24, 1), U' ') << "the window did not scroll";
  }
  EXPECT_EQ(s.emu.glyph(25, 5), U'h');  // "the host's row 25" is still there, after the #s
  expect_scrolling_given_back(s);
}

TEST(TerminalDisplay, ErasingStaysInsideTheProgramsColumnsOnAWiderTerminal) {
  TerminalOptions options;
  options.columns = 100;
  Screen s(options, 25, 100);
  for (int r = 1; r <= 25; ++r) s.emu.feed("\x1b[" + std::to_string(r) + ";85Houtside");
  s.console.SETCOLOR(7, 1);
  s.console.CLEARSCREEN();
  s.console.PUTTEXT("inside", true);
  s.present();
  EXPECT_TRUE(shows_frame(s.emu, s.console.frame()));
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(s.emu.glyph(r, 85), U'o') << r;
  }
}

TEST(TerminalDisplay, ClearingAndScrollingCostFewBytes) {
  Screen s;
  Console& con = s.console;
  con.SETCOLOR(14, 1);
  con.CLEARSCREEN();
  con.PUTTEXT("title", true);
  const std::size_t cleared = s.present();
  EXPECT_LT(cleared, 60u) << s.out.text;
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));

  con.PLACECURSOR(24, 1);
  con.PUTTEXT("a new line at the bottom", true);
  const std::size_t scrolled = s.present();
  EXPECT_LT(scrolled, 24u + 40u) << s.out.text;
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));

  // Every row full, then the lower half blanked: one erase to the end of the screen.
  con.SETCOLOR(7, 0);
  for (int row = 1; row <= 25; ++row) {
    con.PLACECURSOR(row, 1);
    con.write(std::string(80, static_cast<char>('a' + row)));
  }
  s.present();
  for (int row = 13; row <= 25; ++row) {
    con.PLACECURSOR(row, 1);
    con.write(std::string(80, ' '));
  }
  const std::size_t blanked = s.present();
  EXPECT_LT(blanked, 30u) << s.out.text;
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));

  // Every row full again, then the upper half blanked, and the row below it but for its first
  // letter: an erase to the start of the screen, and that row's own.
  for (int row = 1; row <= 25; ++row) {
    con.PLACECURSOR(row, 1);
    con.write(std::string(80, static_cast<char>('A' + row)));
  }
  s.present();
  for (int row = 1; row <= 14; ++row) {
    con.PLACECURSOR(row, row == 14 ? 2 : 1);
    con.write(std::string(row == 14 ? 79 : 80, ' '));
  }
  const std::size_t top_blanked = s.present();
  EXPECT_LT(top_blanked, 40u) << s.out.text;
  EXPECT_TRUE(shows_frame(s.emu, con.frame()));
}

// Random console work, drawn after every few steps: whatever path the renderer takes, the
// emulated terminal must show the model.
TEST(TerminalDisplay, RandomWorkAlwaysShowsTheModel) {
  struct Variant {
    int rows;
    bool wraps;  // a terminal that ignores the switch that turns automatic wrap off
  };
  for (const Variant variant : {Variant{25, false}, Variant{24, false}, Variant{25, true}}) {
    SCOPED_TRACE(std::to_string(variant.rows) + (variant.wraps ? " rows, wrapping" : " rows"));
    TerminalOptions options;
    options.rows = variant.rows;
    Screen s(options, variant.rows);
    if (variant.wraps) s.emu.feed("\x1b[?7h");
    for (int r = 1; r <= variant.rows; ++r) s.emu.feed("\x1b[" + std::to_string(r) + "Hbefore");
    Console& con = s.console;
    std::mt19937 random(1234);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 3000; ++step) {
      switch (pick(12)) {
        case 0: con.SETCOLOR(pick(32), pick(16)); break;
        case 1: con.PLACECURSOR(1 + pick(24), 1 + pick(80)); break;
        case 2:
          if (pick(20) == 0) con.CLEARSCREEN();
          break;
        case 3: con.PUTNUMBER(pick(65536) - 32768); break;
        case 4: con.write("\x1c\x1d\x1e\x1f"[pick(4)] + std::string()); break;
        case 5: con.set_cursor_shape(static_cast<CursorShape>(pick(3))); break;
        case 6: con.write(std::string(1 + pick(8), ' ')); break;
        case 7: con.PUTTEXT("", true); break;
        default: {
          std::string text;
          for (int n = pick(90); n > 0; --n) text += static_cast<char>(pick(256));
          con.PUTTEXT(text, pick(2) == 0);
        }
      }
      if (pick(3) == 0) {
        s.present();
        ASSERT_TRUE(shows_frame(s.emu, con.frame())) << "step " << step;
      }
    }
  }
}

TEST(TerminalDisplay, StartAndEndSequences) {
  EXPECT_EQ(terminal_start_sequence(), "\x1b[?7l");
  EXPECT_EQ(cursor_handback_sequence(), "\x1b[0 q\x1b[?25h");
  EXPECT_EQ(terminal_end_sequence(), "\x1b[?7h\x1b[0m");

  // What a terminal makes of them. After the start a full row does not wrap: the 81st
  // character takes the last column of the same row.
  test::Emulator emu;
  emu.feed(terminal_start_sequence());
  emu.feed(std::string(80, 'a') + "b");
  EXPECT_EQ(emu.glyph(1, 80), U'b');
  EXPECT_EQ(emu.glyph(2, 1), U' ');
  EXPECT_EQ(emu.cursor().first, 1);
  // A run leaves a colour, a hidden cursor of another shape; the end gives all of it back.
  emu.feed("\x1b[3;1H\x1b[31;44m\x1b[4 q\x1b[?25l");
  emu.feed(cursor_handback_sequence() + terminal_end_sequence());
  EXPECT_TRUE(emu.cursor_visible());
  EXPECT_EQ(emu.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  emu.feed(std::string(80, 'c') + "d");
  EXPECT_EQ(emu.glyph(3, 80), U'c');
  EXPECT_EQ(emu.glyph(4, 1), U'd');  // wraps again
  const VTermScreenCell after = emu.cell(4, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&after.fg));
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&after.bg));
}

TEST(LocaleIsUtf8, TheFirstSetVariableDecides) {
  using V = std::optional<std::string>;
  struct Case {
    V lc_all, lc_ctype, lang;
    bool utf8;
  };
  const Case cases[] = {
      {"en_US.UTF-8", {}, {}, true},
      {"C", {}, "en_US.UTF-8", false},  // LC_ALL=C, as a SysOp sets it for a BBS
      {"", "de_DE.utf8", "C", true},    // empty counts as not set
      {{}, {}, "en_US.ISO-8859-1", false},
      {{}, {}, "sr_RS.UTF-8@latin", true},
      {{}, {}, "C.Utf8", true},
      {{}, {}, "en_US", false},
      {{}, "POSIX", "en_US.UTF-8", false},
      {{}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lc_all.value_or("-") + " " + c.lc_ctype.value_or("-") + " " +
                 c.lang.value_or("-"));
    const std::map<std::string, V> variables = {
        {"LC_ALL", c.lc_all}, {"LC_CTYPE", c.lc_ctype}, {"LANG", c.lang}};
    const Environment environment = [&](const char* name) -> const char* {
      const auto found = variables.find(name);
      return found != variables.end() && found->second ? found->second->c_str() : nullptr;
    };
    EXPECT_EQ(locale_is_utf8(environment), c.utf8);
  }
}

}  // namespace
}  // namespace vornak
