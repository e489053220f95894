#include "services/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/byte_io.h"
#include "platform/terminal_display.h"
#include "services/errors.h"
#include "testing/string_streams.h"
#include "tests/support/emulator.h"

namespace vornak {
namespace {

// A console on a terminal; the tests read its model.
struct OnTerminal {
  StringSink out;
  TerminalDisplay display{out, TerminalOptions{}};
  Console console{display};
};

// A console whose standard output is redirected.
struct Redirected {
  StringSink out;
  Console console{out};
  std::string sent() {
    console.present();
    return out.text;
  }
};

std::string row_text(const Frame& frame, int row) {
  std::string text;
  for (int c = 1; c <= Frame::kColumns; ++c) text += static_cast<char>(frame.at(row, c).ch);
  return text;
}

bool row_touched(const Frame& frame, int row) {
  for (int c = 1; c <= Frame::kColumns; ++c)
    if (!frame.written(row, c)) return false;
  return true;
}

bool row_untouched(const Frame& frame, int row) {
  for (int c = 1; c <= Frame::kColumns; ++c)
    if (frame.written(row, c)) return false;
  return true;
}

std::pair<int, int> cursor(const Console& console) {
  return {console.frame().cursor_row, console.frame().cursor_column};
}

std::optional<ErrorCode> raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const RuntimeError& error) {
    return error.code();
  }
  return std::nullopt;
}

std::string letters(int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(ConsoleFitCheck, BreaksBeforeATextThatDoesNotFitUnlessAtColumnOne) {
  struct Case {
    int start_column;
    int length;
    bool line_end;
    int first_row, first_column;  // where the text's first character lands
    int end_row, end_column;      // the cursor afterwards
  };
  const Case cases[] = {
      {1, 80, true, 1, 1, 2, 1},      // exactly one row, then the line end
      {1, 80, false, 1, 1, 1, 81},    // the full row waits in column 81
      {75, 10, false, 2, 1, 2, 11},   // room 6: the text goes to the next row
      {71, 10, false, 1, 71, 1, 81},  // room 10: it stays
      {71, 11, false, 2, 1, 2, 12},
      {1, 120, false, 1, 1, 2, 41},  // longer than a row from column 1: wraps
      {5, 120, false, 2, 1, 3, 41},  // from another column: a line break first, then wraps
      {80, 1, false, 1, 80, 1, 81},
      {80, 0, true, 1, 80, 2, 1},  // an empty text always fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("start column " + std::to_string(c.start_column) + ", length " +
                 std::to_string(c.length));
    OnTerminal t;
    t.console.CLEARSCREEN();
    t.console.PLACECURSOR(1, c.start_column);
    const std::string text = letters(c.length);
    t.console.PUTTEXT(text, c.line_end);
    int row = c.first_row, column = c.first_column;
    for (char ch : text) {
      if (column > 80) {
        ++row;
        column = 1;
      }
      ASSERT_EQ(t.console.frame().at(row, column).ch, ch) << "row " << row << " col " << column;
      ++column;
    }
    EXPECT_EQ(cursor(t.console), std::make_pair(c.end_row, c.end_column));
  }
}

TEST(ConsoleFitCheck, WriteAndTheNextCharacterAfterAFullRow) {
  OnTerminal t;
  t.console.CLEARSCREEN();
  t.console.write(std::string(80, 'x'));  // no fit check: a full row, cursor in column 81
  EXPECT_EQ(cursor(t.console), std::make_pair(1, 81));
  t.console.write("y");  // the next character starts the next row
  EXPECT_EQ(t.console.frame().at(2, 1).ch, 'y');
  EXPECT_EQ(cursor(t.console), std::make_pair(2, 2));
  t.console.write(std::string(200, 'z'));  // write() never breaks first
  EXPECT_EQ(t.console.frame().at(2, 2).ch, 'z');
}

TEST(ConsoleScrolling, LineBreaksOnRow24ScrollTheWindowAndLeaveRow25) {
  OnTerminal t;
  t.console.CLEARSCREEN();
  t.console.set_cursor(25, 1);
  t.console.write_screen("status");
  t.console.set_cursor(1, 1);
  for (int n = 1; n <= 30; ++n) {
    if (n == 30) t.console.SETCOLOR(14, 1);
    t.console.PUTTEXT("line " + std::to_string(n), true);
  }
  // 24 lines fill the window; each further line end scrolls once.
  EXPECT_EQ(t.console.scroll_count(), 7);
  EXPECT_EQ(row_text(t.console.frame(), 1).substr(0, 7), "line 8 ");
  EXPECT_EQ(row_text(t.console.frame(), 23).substr(0, 7), "line 30");
  EXPECT_EQ(row_text(t.console.frame(), 24), std::string(80, ' '));
  EXPECT_EQ(t.console.frame().at(24, 1).attr, 0x1E);  // the blank row takes the current colour
  EXPECT_TRUE(row_touched(t.console.frame(), 24));
  EXPECT_EQ(row_text(t.console.frame(), 25).substr(0, 6), "status");
  EXPECT_EQ(cursor(t.console), std::make_pair(24, 1));

  // A line break on row 25 scrolls the window as well and lands on row 24.
  t.console.set_cursor(25, 9);
  t.console.line_break();
  EXPECT_EQ(t.console.scroll_count(), 8);
  EXPECT_EQ(cursor(t.console), std::make_pair(24, 1));
  EXPECT_EQ(row_text(t.console.frame(), 25).substr(0, 6), "status");
}

TEST(ConsoleScrolling, CellsNeverWrittenMoveUpStillUntouched) {
  OnTerminal t;
  t.console.PLACECURSOR(24, 1);
  t.console.PUTTEXT("x", true);
  const Frame& f = t.console.frame();
  EXPECT_EQ(f.at(23, 1).ch, 'x');
  EXPECT_TRUE(f.written(23, 1));
  EXPECT_FALSE(f.written(23, 2));  // row 24's untouched cells moved up untouched
  EXPECT_TRUE(row_untouched(f, 22));
  EXPECT_TRUE(row_touched(f, 24));
  EXPECT_TRUE(row_untouched(f, 25));
}

// A hundred lines, each in a colour of its own, scroll the window 77 times: rows 1-23 hold the
// last 23 in order, with their colours, whether the output is a terminal or redirected (where
// only the model keeps them), and both models are the same.
TEST(ConsoleScrolling, AfterManyScrollsTheWindowHoldsTheLastLinesInOrder) {
  OnTerminal t;
  Redirected r;
  for (Console* console : {&t.console, &r.console}) {
    for (int k = 1; k <= 100; ++k) {
      console->SETCOLOR(k % 15 + 1, k % 8);
      console->PUTTEXT("line " + std::to_string(k), true);
    }
  }
  for (const Frame* f : {&t.console.frame(), &r.console.frame()}) {
    for (int row = 1; row <= 23; ++row) {
      const int k = 77 + row;
      const std::string text = "line " + std::to_string(k);
      EXPECT_EQ(row_text(*f, row), text + std::string(Frame::kColumns - text.size(), ' '));
      EXPECT_EQ(f->at(row, 1).attr, (k % 8) * 16 + k % 15 + 1) << "row " << row;
    }
    EXPECT_TRUE(row_touched(*f, 24));
    EXPECT_EQ(row_text(*f, 24), std::string(Frame::kColumns, ' '));
    EXPECT_EQ(f->scrolls, 77);
  }
  const Frame terminal = t.console.frame().in_order();
  const Frame redirected = r.console.frame().in_order();
  EXPECT_TRUE(terminal.cells == redirected.cells);
  EXPECT_TRUE(terminal.touched == redirected.touched);
  EXPECT_EQ(cursor(t.console), cursor(r.console));
}

// Runs of every length from every column, in blocks of sixteen and four and one by one: each
// character in its own cell with the colour, and nothing beside the run.
TEST(ConsoleText, EveryCharacterOfARunLandsInItsCellWithTheColour) {
  for (int column = 1; column <= 17; ++column) {
    for (int length = 1; length <= Frame::kColumns - column + 1; ++length) {
      OnTerminal t;
      t.console.CLEARSCREEN();
      t.console.SETCOLOR(13, 2);
      t.console.PLACECURSOR(2, column);
      std::string text;
      for (int i = 0; i < length; ++i) text += static_cast<char>(32 + (i * 37 + column) % 224);
      t.console.PUTTEXT(text, false);
      const Frame& f = t.console.frame();
      for (int c = 1; c <= Frame::kColumns; ++c) {
        const bool inside = c >= column && c < column + length;
        const Cell want = inside ? Cell{static_cast<std::uint8_t>(text[c - column]), 2 * 16 + 13}
                                 : Cell{' ', 0x07};
        ASSERT_EQ(f.at(2, c), want)
            << "column " << c << " of a run of " << length << " from " << column;
      }
    }
  }
}

TEST(ConsoleControlCodes, MoveTheCursorAsTheTableSays) {
  struct Case {
    int row, column;
    std::string text;
    int end_row, end_column;
  };
  const Case cases[] = {
      {3, 1, "ab\tc", 3, 10},  // the tab fills columns 3-8, c lands on 9
      {3, 8, "\t", 3, 9},      // at least one blank
      {3, 9, "\t", 3, 17},      {3, 80, "\t", 3, 81},
      {3, 81, "\t", 4, 9},  // past the row: the blanks start the next row
      {3, 10, "\n", 4, 1},      {3, 10, "\r", 4, 1},
      {5, 5, "\x0b", 1, 1},     {3, 5, "\x1c", 3, 6},
      {3, 80, "\x1c", 4, 1},    {3, 81, "\x1c", 4, 1},
      {24, 80, "\x1c", 24, 80},  // not below row 24
      {3, 5, "\x1d", 3, 4},     {3, 1, "\x1d", 2, 80},
      {1, 1, "\x1d", 1, 1},     {3, 81, "\x1d", 3, 80},
      {3, 5, "\x1e", 2, 5},     {1, 5, "\x1e", 1, 5},
      {3, 5, "\x1f", 4, 5},     {24, 5, "\x1f", 24, 5},
      {3, 5, "\a", 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.row) + "," + std::to_string(c.column) + " code " +
                 std::to_string(static_cast<unsigned char>(c.text.back())));
    OnTerminal t;
    t.console.CLEARSCREEN();
    t.console.set_cursor(c.row, c.column);
    t.console.write(c.text);
    EXPECT_EQ(cursor(t.console), std::make_pair(c.end_row, c.end_column));
    for (int r = 1; r <= 25; ++r)
      for (unsigned char ch : row_text(t.console.frame(), r))
        ASSERT_TRUE(ch == ' ' || ch == 'a' || ch == 'b' || ch == 'c') << "row " << r;
  }
}

TEST(ConsoleControlCodes, OtherControlCodesAreShown) {
  OnTerminal t;
  t.console.CLEARSCREEN();
  const std::string shown = {0,  1,  2,  3,  4,  5,  6,  8,  14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
  t.console.write(shown);
  EXPECT_EQ(row_text(t.console.frame(), 1).substr(0, shown.size()), shown);
  EXPECT_EQ(cursor(t.console), std::make_pair(1, static_cast<int>(shown.size()) + 1));
}

TEST(ConsoleControlCodes, FormFeedClearsTheWindowLikeClearscreen) {
  OnTerminal t;
  t.console.set_cursor(25, 1);
  t.console.write_screen("labels");
  t.console.set_cursor(10, 10);
  t.console.write("text");
  t.console.SETCOLOR(2, 4);
  t.console.write("\x0c");
  EXPECT_EQ(cursor(t.console), std::make_pair(1, 1));
  for (int r = 1; r <= 24; ++r) {
    EXPECT_EQ(row_text(t.console.frame(), r), std::string(80, ' '));
    EXPECT_EQ(t.console.frame().at(r, 40).attr, 0x42);
    EXPECT_TRUE(row_touched(t.console.frame(), r));
  }
  EXPECT_EQ(row_text(t.console.frame(), 25).substr(0, 6), "labels");
}

TEST(ConsoleClearscreen, FillsRows1To24InTheCurrentColourAndKeepsRow25) {
  OnTerminal t;
  t.console.set_cursor(25, 1);
  t.console.write_screen("row 25");
  t.console.SETCOLOR(14, 1);
  t.console.PLACECURSOR(12, 30);
  t.console.CLEARSCREEN();
  const Frame& f = t.console.frame();
  for (int r = 1; r <= 24; ++r) {
    EXPECT_TRUE(row_touched(f, r));
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(f.at(r, c), (Cell{' ', 0x1E})) << r << "," << c;
  }
  EXPECT_EQ(row_text(f, 25).substr(0, 6), "row 25");
  EXPECT_EQ(f.at(25, 1).attr, 0x07);
  EXPECT_EQ(cursor(t.console), std::make_pair(1, 1));
}

TEST(ConsoleColours, AttributeAndRangeErrors) {
  struct Case {
    int foreground;
    std::optional<int> background;
    bool accepted;
    int attribute;  // when accepted, from the colour 7 on 0 before
  };
  const Case cases[] = {
      {14, 1, true, 0x1E},
      {31, 15, true, 0xFF},  // blinking bright white on light grey: background 15 shows as 7
      {20, 9, true, 0x94},   // blinking red on blue
      {16, 2, true, 0xA0},   // the first blinking colour
      {15, 2, true, 0x2F},   // the last steady one
      {0, 7, true, 0x70},
      {12, std::nullopt, true, 0x0C},
      {32, std::nullopt, false, 0},
      {-1, std::nullopt, false, 0},
      {7, 16, false, 0},
      {7, -1, false, 0},
      {32, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SETCOLOR " + std::to_string(c.foreground) +
                 (c.background ? ", " + std::to_string(*c.background) : ""));
    OnTerminal t;
    auto call = [&] {
      if (c.background)
        t.console.SETCOLOR(c.foreground, *c.background);
      else
        t.console.SETCOLOR(c.foreground);
    };
    const auto error = raised(call);
    if (c.accepted) {
      EXPECT_FALSE(error);
      EXPECT_EQ(t.console.attribute(), c.attribute);
    } else {
      EXPECT_EQ(error, ErrorCode::IllegalFunctionCall);
      EXPECT_EQ(t.console.foreground(), 7);
      EXPECT_EQ(t.console.background(), 0);
    }
  }
}

TEST(ConsoleColours, ForegroundAloneKeepsTheBackground) {
  OnTerminal t;
  t.console.SETCOLOR(14, 1);
  t.console.SETCOLOR(4);
  EXPECT_EQ(t.console.background(), 1);
  t.console.write("x");
  EXPECT_EQ(t.console.frame().at(1, 1).attr, 0x14);
}

TEST(ConsolePlacecursor, RangeErrorsLeaveTheCursor) {
  struct Case {
    int row;
    std::optional<int> column;
    bool row25_reserved;
    std::optional<std::pair<int, int>> lands;  // nullopt: raises
  };
  const Case cases[] = {
      {0, std::nullopt, false, std::nullopt},
      {4, 81, false, std::nullopt},
      {4, 0, false, std::nullopt},
      {26, 1, false, std::nullopt},
      {-3, 1, false, std::nullopt},
      {24, std::nullopt, false, std::make_pair(24, 7)},  // keeps the column
      {1, 80, false, std::make_pair(1, 80)},
      {25, 1, false, std::make_pair(25, 1)},
      {25, 1, true, std::nullopt},  // the function-key label line holds row 25
      {25, std::nullopt, true, std::nullopt},
      {24, 3, true, std::make_pair(24, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PLACECURSOR " + std::to_string(c.row) +
                 (c.column ? ", " + std::to_string(*c.column) : ""));
    OnTerminal t;
    t.console.set_row25_reserved(c.row25_reserved);
    t.console.PLACECURSOR(6, 7);
    const auto error = raised([&] {
      if (c.column)
        t.console.PLACECURSOR(c.row, *c.column);
      else
        t.console.PLACECURSOR(c.row);
    });
    if (c.lands) {
      EXPECT_FALSE(error);
      EXPECT_EQ(cursor(t.console), *c.lands);
    } else {
      EXPECT_EQ(error, ErrorCode::IllegalFunctionCall);
      EXPECT_EQ(cursor(t.console), std::make_pair(6, 7));
    }
  }
}

TEST(ConsolePlacecursor, RowAloneKeepsColumn81OfAFullRow) {
  OnTerminal t;
  t.console.write(std::string(80, 'x'));
  t.console.PLACECURSOR(5);
  EXPECT_EQ(cursor(t.console), std::make_pair(5, 81));
}

TEST(ConsolePutnumber, SignDigitsTrailingBlankThenALineBreak) {
  struct Case {
    int value;
    std::string shown;
  };
  const Case cases[] = {
      {5, " 5 "}, {-12, "-12 "}, {0, " 0 "}, {-32768, "-32768 "}, {32767, " 32767 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    OnTerminal t;
    t.console.CLEARSCREEN();
    t.console.PUTNUMBER(c.value);
    EXPECT_EQ(row_text(t.console.frame(), 1).substr(0, c.shown.size() + 1), c.shown + " ");
    EXPECT_EQ(cursor(t.console), std::make_pair(2, 1));
  }
}

TEST(ConsolePutnumber, AfterAPromptAndTheFitCheckCoversTheTrailingBlank) {
  OnTerminal t;
  t.console.CLEARSCREEN();
  t.console.PUTTEXT("------Question ", false);
  t.console.PUTNUMBER(1);
  EXPECT_EQ(row_text(t.console.frame(), 1).substr(0, 19), "------Question  1  ");

  t.console.PLACECURSOR(5, 78);  // room for " 5 " exactly
  t.console.PUTNUMBER(5);
  EXPECT_EQ(row_text(t.console.frame(), 5).substr(77), " 5 ");
  t.console.PLACECURSOR(8, 79);  // room 2: the number moves to the next row
  t.console.PUTNUMBER(5);
  EXPECT_EQ(row_text(t.console.frame(), 9).substr(0, 3), " 5 ");
  EXPECT_EQ(cursor(t.console), std::make_pair(10, 1));
}

TEST(ConsoleRedirected, TextBecomesBytesWithCrLfLineEnds) {
  Redirected r;
  r.console.PUTTEXT("a\nb\rc", true);
  r.console.PUTNUMBER(-7);
  r.console.write("x\ty\az");
  r.console.beep();
  r.console.line_break();
  EXPECT_EQ(r.sent(), "a\r\nb\r\nc\r\n-7 \r\nx\ty\az\a\r\n");
  // The model follows the same character rules.
  EXPECT_EQ(row_text(r.console.frame(), 5).substr(0, 10), "x       yz");
}

TEST(ConsoleRedirected, NothingIsSentBeforePresentUnlessTheBufferGrowsLarge) {
  Redirected r;
  r.console.PUTTEXT("prompt", false);
  EXPECT_EQ(r.out.text, "");
  EXPECT_EQ(r.sent(), "prompt");
  r.console.write(std::string(10000, 'q'));
  EXPECT_GE(r.out.text.size(), 4096u);
  EXPECT_EQ(r.sent(), "prompt" + std::string(10000, 'q'));
  // Line ends and tabs, each on its own, fill the buffer as well.
  Redirected lines;
  for (int n = 0; n < 3000; ++n) lines.console.write("\n\t");
  EXPECT_GE(lines.out.text.size(), 4096u);
}

TEST(ConsoleRedirected, TheStreamDoesNotWrapButTheScreenDoes) {
  Redirected r;
  r.console.CLEARSCREEN();
  r.console.PUTTEXT(letters(120), true);
  EXPECT_EQ(r.sent(), letters(120) + "\r\n");
  EXPECT_EQ(row_text(r.console.frame(), 2).substr(0, 41), letters(120).substr(80) + " ");
}

TEST(ConsoleRedirected, TheFitCheckCountsTheStreamsColumn) {
  struct Case {
    std::string before;  // written first, without line end
    int length;          // of the text that is checked
    bool breaks;
  };
  const Case cases[] = {
      {letters(75), 5, false},  // column 76: room 5
      {letters(75), 6, true},
      {"ab\tc", 71, false},  // the tab counts to column 9: "c" leaves column 10
      {"ab\tc", 72, true},
      {"abcdefg\t", 72, false},  // from column 8 to 9, the next stop
      {"abcdefg\t", 73, true},
      {"abcdefgh\t", 64, false},  // from column 9, a stop itself, to 17
      {"abcdefgh\t", 65, true},
      {"\t\t", 64, false},
      {"\t\t", 65, true},
      {"x\a\a\a", 79, false},  // beeps take no column
      {"x\a\a\a", 80, true},
      {letters(100) + "\r", 120, false},  // back to column 1: never a break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.size());
    Redirected r;
    r.console.PUTTEXT(c.before, false);
    r.console.present();
    r.out.text.clear();
    r.console.PUTTEXT(std::string(c.length, 'T'), false);
    EXPECT_EQ(r.sent(), (c.breaks ? "\r\n" : "") + std::string(c.length, 'T'));
  }
}

TEST(ConsoleRedirected, FitCheckUsesTheStreamColumnNotTheScreens) {
  Redirected r;
  r.console.CLEARSCREEN();
  r.console.PLACECURSOR(1, 75);  // the screen is at column 75, the stream at column 1
  r.console.PUTTEXT(letters(10), false);
  EXPECT_EQ(r.sent(), letters(10));
  EXPECT_EQ(row_text(r.console.frame(), 1).substr(74), letters(6));  // wraps on the screen
  EXPECT_EQ(row_text(r.console.frame(), 2).substr(0, 4), letters(10).substr(6));
}

TEST(ConsoleRedirected, ScreenOperationsStayOffTheStream) {
  Redirected r;
  r.console.CLEARSCREEN();
  r.console.SETCOLOR(3, 1);
  r.console.PLACECURSOR(10, 10);
  r.console.write_screen("echo\n");
  EXPECT_EQ(r.sent(), "");
  EXPECT_EQ(row_text(r.console.frame(), 10).substr(9, 4), "echo");
  r.console.write_stream("typed\r");
  EXPECT_EQ(r.sent(), "typed\r\n");
  EXPECT_EQ(cursor(r.console), std::make_pair(11, 1));  // the model did not see "typed"
}

TEST(ConsoleRedirected, SilenceStopsEverything) {
  Redirected r;
  r.console.PUTTEXT("before", false);
  r.console.silence();
  r.console.PUTTEXT(std::string(5000, 'x'), true);
  r.console.present();
  EXPECT_EQ(r.out.text, "");
}

// Counts the writes that reach the terminal.
class CountingSink : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    ++writes;
    text += bytes;
    return true;
  }
  int writes = 0;
  std::string text;
};

TEST(ConsoleOnTerminal, PresentSendsOnlyWhenSomethingChanged) {
  CountingSink out;
  TerminalDisplay display(out, TerminalOptions{});
  Console console(display);
  console.write("hello");
  console.present();
  EXPECT_EQ(out.writes, 1);
  EXPECT_NE(out.text.find("hello"), std::string::npos);
  console.present();
  console.SETCOLOR(4);  // a colour alone shows nothing
  console.present();
  EXPECT_EQ(out.writes, 1);

  console.beep();
  console.present();
  EXPECT_EQ(out.writes, 2);
  EXPECT_EQ(out.text.back(), '\a');
  console.write("\a");
  console.present();
  EXPECT_EQ(out.text.substr(out.text.size() - 1), "\a");

  console.write_stream("not on a terminal");
  console.present();
  EXPECT_EQ(out.text.find("not on"), std::string::npos);

  console.silence();
  console.write("more");
  console.beep();
  console.present();
  EXPECT_EQ(out.text.find("more"), std::string::npos);
}

// A notice drawn over the terminal's last row leaves the model alone, and once it is cleared
// the terminal shows the model again, also where the model has nothing of its own.
TEST(ConsoleNotice, OnATerminalItCoversTheLastRowAndGoesWithoutATrace) {
  for (int rows : {25, 30, 24}) {
    StringSink out;
    TerminalDisplay display{out, TerminalOptions{.utf8 = true, .rows = rows}};
    Console console{display};
    test::Emulator emu(rows, 80);
    console.CLEARSCREEN();
    for (int row = 1; row <= 24; ++row) console.PUTTEXT("line " + std::to_string(row), true);
    console.write("Name? ");
    console.present();
    emu.feed(out.text);
    const Frame before = console.frame();

    console.show_notice("Still there?");
    console.present();
    emu.feed(out.text);
    const int last = std::min(rows, 25);
    EXPECT_EQ(emu.glyph(last, 1), U'S') << rows;
    EXPECT_EQ(emu.glyph(last, 12), U'?') << rows;
    EXPECT_EQ(emu.cursor(), std::make_pair(24, 7)) << rows;  // the cursor stays at the answer
    EXPECT_TRUE(console.frame().cells == before.cells && console.frame().touched == before.touched)
        << rows;
    for (int row = 1; row < last; ++row) EXPECT_TRUE(test::shows(emu, before, row, 1)) << row;

    console.clear_notice();
    console.present();
    emu.feed(out.text);
    EXPECT_TRUE(test::shows_frame(emu, console.frame())) << rows;
    // Row 25 was never the program's: it is blank now rather than left with the notice.
    EXPECT_EQ(emu.glyph(last, 1), last == 25 ? U' ' : U'N') << rows;
    out.text.clear();
  }
}

TEST(ConsoleNotice, ARedirectedOutputGetsALineOfItsOwn) {
  struct Row {
    std::string before;
    int column;  // where the program's text stands after it
    std::string sent;
  } rows[] = {
      {"Name? ", 7, "Name? \r\nStill there?\r\n"},
      {"", 1, "Still there?\r\n"},
      {"Done\t", 9, "Done\t\r\nStill there?\r\n"},
  };
  for (const Row& row : rows) {
    Redirected r;
    r.console.write(row.before);
    r.console.show_notice("Still there?");
    EXPECT_EQ(r.sent(), row.sent) << row.before;
    // The fit check still counts the program's own column: a text one longer than what is left
    // of its line goes to the next line.
    if (row.column == 1) continue;
    r.console.PUTTEXT(std::string(static_cast<std::size_t>(82 - row.column), 'x'), false);
    EXPECT_EQ(r.sent().substr(row.sent.size(), 3), "\r\nx") << row.before;
  }
}

}  // namespace
}  // namespace vornak
