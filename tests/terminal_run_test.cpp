// Door runs on a pseudo-terminal, read back through a terminal emulator: what a caller sees.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

// PC colour numbers as the terminal shows them: ANSI index and bold.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Splits a PC colour as the terminal shows it: 14 is 8 + 6, so bold with kAnsi[6] = 3; 11 is 8 +
// 3, so bold with kAnsi[3] = 6. The background uses three bits only. The text in what names the
// check when it fails.
void expect_pc_colour(const PtyRun& run, int row, int column, int foreground, int background,
                      const char* what) {
  PtyRun::Colours c = run.colours(row, column);
  EXPECT_EQ(c.foreground, kAnsi[foreground & 7]) << what;
  EXPECT_EQ(c.bold, (foreground & 8) != 0) << what;
  EXPECT_EQ(c.background, kAnsi[background & 7]) << what;
}

// Files for one door run. The default two questions put the first on row 7 with its answer on row
// 8, and the second on row 9; tests that need a single answer pass their own text.
struct Board {
  Board(const std::string& questions = "Your real name?\r\nWhere from?\r\n") {
    dir.write("CONFIG.VNK", BoardConfig{}.text());
    dir.write("STRINGS.VNK", "First line of the text.\r\nSecond line.\r\n");
    dir.write("QUESTION.DAT", questions);
  }
  RunOptions options(std::vector<std::string> arguments = {"john"}) {
    return {
        .directory = dir.path(), .arguments = std::move(arguments), .env = {{"LC_ALL", "C.UTF-8"}}};
  }
  // The date and time differ from run to run; without_time leaves D/T in their place, so a test
  // can compare the whole record.
  std::string log() { return without_time(dir.read("NEWUSER.DAT")); }
  TempDir dir;
};

TEST(TerminalRun, TheWelcomeScreenWaitsWithPausedOnRow23InTheConfiguredColours) {
  Board board;
  PtyRun run(board.options());
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << run.screen_text();
  EXPECT_EQ(run.row_text(1), "                         V O R N A K");
  EXPECT_EQ(run.row_text(2), "                      Version 1.92");
  expect_pc_colour(run, 1, 26, 14, 0, "banner in the secondary colour");
  expect_pc_colour(run, 2, 23, 14, 0, "version in the secondary colour");
  expect_pc_colour(run, 23, 1, 11, 0, "pause prompt in the main colour");
  EXPECT_FALSE(run.cursor_visible());

  run.type("#");
  ASSERT_TRUE(run.wait_for_row(7, "Your real name?")) << run.screen_text();
  EXPECT_EQ(run.row_text(4), "First line of the text.");
  EXPECT_EQ(run.row_text(5), "Second line.");
  EXPECT_EQ(run.row_text(6), "");
  EXPECT_EQ(run.row_text(1), "");
  expect_pc_colour(run, 7, 1, 11, 0, "question in the main colour");
  EXPECT_TRUE(run.cursor_visible());
  EXPECT_EQ(run.cursor(), std::make_pair(8, 2));

  run.type("Alice");
  ASSERT_TRUE(run.wait_for_row(8, " Alice"));
  expect_pc_colour(run, 8, 2, 14, 1, "answer in yellow on blue");
  EXPECT_EQ(run.colours(8, 1).background, kAnsi[1]) << "the prompt on blue";
  run.type("\r");
  ASSERT_TRUE(run.wait_for_row(9, "Where from?")) << run.screen_text();
  expect_pc_colour(run, 9, 1, 11, 0, "the next question in the main colour, on black again");
  run.type("\"Paris, France\"\r");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_TRUE(run.wait_for_text("Thank you for using Vornak!!"));
  EXPECT_EQ(board.log(), "Username JOHN\r\nDate/Time D/T\r\nAlice\r\nParis, France\r\n" + kFooter);
  EXPECT_EQ(run.screen_text().find("#"), std::string::npos) << "the pause key was echoed";
}

TEST(TerminalRun, EditingKeysAsATerminalSendsThem) {
  struct Case {
    const char* name;
    std::string keys;
    std::string answer;
  };
  // The sequences a terminal sends for these keys, each starting with the Esc byte, which is why a
  // lone Esc needs its own handling below.
  const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1b[F";
  const std::string ins = "\x1b[2~", del = "\x1b[3~";
  // Typing overwrites unless Ins was pressed: "cat", two lefts and "u" give "cut". In "insert ends
  // with an arrow", "ab", left, Ins and "X" give "aXb"; the next left stands on X and ends insert
  // mode, so "Y" replaces it: "aYb". Ctrl-left goes to the start of "two", where "X" takes the
  // place of the "t".
  const Case cases[] = {
      {"backspace as 127", "helloo\x7f", "hello"},
      {"overwrite after left", "cat" + left + left + "u", "cut"},
      {"insert mode", "ct" + left + ins + "a", "cat"},
      {"insert ends with an arrow", "ab" + left + ins + "X" + left + "Y", "aYb"},
      {"home and del", "xcat" + home + del, "cat"},
      {"end after home", "ca" + home + end + "t", "cat"},
      {"ctrl arrows", std::string("one two") + "\x1b[1;5D" + "X" + "\x1b[1;5C", "one Xwo"},
      {"ss3 arrows and home", std::string("ab") + "\x1bOD" + "\x1bOH" + "Z", "Zb"},
      {"esc clears the line", "wrong", "right"},
      {"unknown sequence beeps only", std::string("ok") + "\x1b[99~", "ok"},
  };
  for (const Case& c : cases) {
    // Every case gets a fresh directory and a new process, so no log or insert mode carries over
    // from the case before.
    Board board("Q?\r\n");
    PtyRun run(board.options());
    ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << c.name;
    run.type(" ");
    ASSERT_TRUE(run.wait_for_row(7, "Q?")) << c.name;
    run.type(c.keys);
    // The keys of this case are only its first half; the Esc and the second word are sent here,
    // one step at a time.
    if (std::string(c.name) == "esc clears the line") {
      // A lone Esc is told from a sequence by the pause after it: wait until it took effect.
      ASSERT_TRUE(run.wait_for_row(8, " wrong")) << c.name;
      run.type("\x1b");
      ASSERT_TRUE(run.wait_for_row(8, "")) << c.name;
      run.type("right");
    }
    run.type("\r");
    EXPECT_EQ(run.wait_exit(), 0) << c.name;
    EXPECT_EQ(board.log(), "Username JOHN\r\nDate/Time D/T\r\n" + c.answer + "\r\n" + kFooter)
        << c.name;
  }
}

// The screen is the size the terminal tells, and 80x25 where it tells none (0 rows or columns).
// A terminal of 24 rows never gets the model's row 25, the function-key line here, and one of
// 60 columns never gets a column past 60: were they sent, a terminal would put them on its
// last row or column, over what it shows there.
TEST(TerminalRun, TheScreenIsTheTerminalsSizeOrEightyByTwentyFive) {
  // The function-key line in the first `columns`, trailing blanks cut.
  auto labels = [](int columns) {
    std::string line;
    for (int n = 1; n <= 10; ++n) line += std::to_string(n) + std::string(n < 10 ? 7 : 6, ' ');
    line.resize(static_cast<std::size_t>(columns));
    while (line.back() == ' ') line.pop_back();
    return line;
  };
  const std::string question =
      "Your real name as the post office and your friends know it (in full)?";
  struct Case {
    const char* name;
    int rows, columns;  // the emulator's
    int reported_rows, reported_columns;
  };
  const Case cases[] = {
      {"24 rows", 24, 80, -1, -1}, {"60 columns", 25, 60, -1, -1}, {"no size", 25, 80, 0, 0},
      {"no rows", 25, 80, 0, 80},  {"no columns", 25, 80, 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(question + "\r\nWhere from?\r\n");
    RunOptions options = board.options();
    options.reported_rows = c.reported_rows;
    options.reported_columns = c.reported_columns;
    PtyRun run(options, c.rows, c.columns);
    ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << run.screen_text();
    run.type(" ");
    ASSERT_TRUE(run.wait_for_row(7, question.substr(0, c.columns))) << run.screen_text();
    run.type("Al\x14");
    ASSERT_TRUE(run.wait_for_row(8, " Al")) << run.screen_text();
    run.wait_quiet(std::chrono::milliseconds(300));
    if (c.rows == 25) {
      EXPECT_EQ(run.row_text(25), labels(c.columns)) << run.screen_text();
    } else {
      EXPECT_EQ(run.row_text(24), "") << run.screen_text();
      EXPECT_EQ(run.screen_text().find("1       2"), std::string::npos) << run.screen_text();
    }
    EXPECT_EQ(run.row_text(1), "");
    run.type("\x14ice\rParis\r");
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(board.log(), "Username JOHN\r\nDate/Time D/T\r\nAlice\r\nParis\r\n" + kFooter);
  }
}

TEST(TerminalRun, KeysTypedAheadOfTheQuestionsReachTheAnswers) {
  // The pause takes one key; the rest is the caller typing ahead.
  Board board("Q?\r\n");
  PtyRun run(board.options());
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]"));
  run.type("\rA\r");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(board.log(), "Username JOHN\r\nDate/Time D/T\r\nA\r\n" + kFooter);
}

TEST(TerminalRun, CtrlCAtAnAnswerIsTheBreakKey) {
  Board board;
  PtyRun run(board.options());
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]"));
  run.type(" ");
  ASSERT_TRUE(run.wait_for_row(7, "Your real name?"));
  run.type("Alice\r");
  ASSERT_TRUE(run.wait_for_row(9, "Where from?"));
  run.type("Par");
  // Moves the cursor back onto the "a", to show that *Break* is written behind the whole answer
  // and not over its tail.
  run.type("\x1b[D\x1b[D");
  run.type("\x03");
  ASSERT_TRUE(run.wait_for_text("Hit any key to return to system"));
  EXPECT_EQ(run.row_text(10), " Par*Break*");
  // A break ends with status 0, where the fatal stop in the next test ends with 255.
  EXPECT_EQ(run.press_until_exit("q"), 0);
  EXPECT_TRUE(run.cursor_visible());
  // The break closes the files: the record keeps what was answered, without its footer.
  EXPECT_EQ(board.log(), "Username JOHN\r\nDate/Time D/T\r\nAlice\r\n");
}

TEST(TerminalRun, TheFatalStopWaitsForAKeyOnATerminal) {
  Board board;
  std::remove(board.dir.file("QUESTION.DAT").c_str());
  PtyRun run(board.options());
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]"));
  run.type(" ");
  ASSERT_TRUE(run.wait_for_text("Hit any key to return to system")) << run.screen_text();
  EXPECT_TRUE(run.wait_for_text("Bad file name or number in line 0 of module ZUVAREDI"));
  EXPECT_EQ(run.press_until_exit("q"), 255);
  EXPECT_TRUE(run.cursor_visible());
  // Whatever comes after the door starts on the line below the words.
  int row = 1;
  while (row < 25 && run.row_text(row) != "Hit any key to return to system") ++row;
  EXPECT_EQ(run.cursor(), std::make_pair(row + 1, 1)) << run.screen_text();
}

TEST(TerminalRun, ABreakSignalAtThePauseActsOnceAKeyIsPressed) {
  Board board;
  PtyRun run(board.options());
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]"));
  // A real signal to the process, where the test of Ctrl-C types the byte 3 at the keyboard.
  kill(run.pid(), SIGINT);
  // The pause goes on waiting: the signal is taken and the program waits for the key again.
  ASSERT_TRUE(run.wait_for([](PtyRun& p) { return p.waits_with_no_signal_pending(); }));
  // A wait of zero only asks whether the program has ended by now.
  EXPECT_FALSE(run.has_exited(std::chrono::milliseconds(0)));
  run.type(" ");
  ASSERT_TRUE(run.wait_for_text("*Break*")) << run.screen_text();
  EXPECT_EQ(run.press_until_exit("q"), 0);
  // The break came before the log was opened, so not even an empty one is left.
  EXPECT_FALSE(board.dir.exists("NEWUSER.DAT"));
}

// Forty questions: the window fills and scrolls many times over. Typed in one burst, the
// answers are read ahead and drawn once they run out; typed one by one, each is drawn as it
// comes. The screens must be the same, cell for cell.
TEST(TerminalRun, AnswersTypedInOneBurstLeaveTheScreenTheyLeaveTypedOneByOne) {
  constexpr int kQuestions = 40;
  std::string questions;
  for (int k = 1; k <= kQuestions; ++k) questions += "Question " + std::to_string(k) + "?\r\n";
  // The dots vary the length from 0 to 54: k = 35 adds none, k = 34 adds 6 * 9 = 54. The longest
  // answer is then 63 characters, which with the prompt's blank still fits a row of 80.
  auto answer = [](int k) { return "answer " + std::to_string(k) + std::string(k % 7 * 9, '.'); };

  // Plays one whole run and returns its cells and its text; the log comes back through the
  // reference. The checks inside are EXPECT, since a failed ASSERT returns without a value, which
  // a lambda with a result cannot do.
  auto screen_after = [&](bool burst, std::string& log) {
    Board board(questions);
    PtyRun run(board.options());
    EXPECT_TRUE(run.wait_for_row(23, "[Paused]"));
    run.type(" ");
    if (burst) {
      std::string typed;
      for (int k = 1; k <= kQuestions; ++k) typed += answer(k) + "\r";
      run.type(typed);
    } else {
      for (int k = 1; k <= kQuestions; ++k) {
        // The question mark is part of the search: without it "Question 1" would also be found in
        // "Question 10".
        const std::string asked = "Question " + std::to_string(k) + "?";
        if (!run.wait_for(
                [&](PtyRun& r) { return r.screen_text().find(asked) != std::string::npos; })) {
          // Stops typing at the first question that fails to appear, and prints the screen as it
          // stood.
          ADD_FAILURE() << asked << " never shown:\n" << run.screen_text();
          break;
        }
        run.type(answer(k) + "\r");
      }
    }
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_TRUE(run.wait_for_text("Thank you for using Vornak!!"));
    log = board.log();
    // One string a cell, such as "8,2: 97 3/4 bold", so that a mismatch names the place, the
    // character and the colours.
    std::vector<std::string> cells;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) {
        const PtyRun::Colours k = run.colours(r, c);
        cells.push_back(std::to_string(r) + "," + std::to_string(c) + ": " +
                        std::to_string(run.codepoint(r, c)) + " " + std::to_string(k.foreground) +
                        "/" + std::to_string(k.background) + (k.bold ? " bold" : ""));
      }
    return std::make_pair(cells, run.screen_text());
  };

  std::string burst_log, typed_log;
  const auto burst = screen_after(true, burst_log);
  const auto typed = screen_after(false, typed_log);
  // The cells decide; the two screens as text are there only to make a failure readable.
  EXPECT_EQ(burst.first, typed.first) << burst.second << "\n----\n" << typed.second;
  EXPECT_EQ(burst_log, typed_log);
  // The window holds the last eleven questions with their answers, and the farewell.
  std::string expected;
  // Questions 30 to 40 are eleven pairs, so 22 rows, and the farewell is on row 23.
  for (int k = 30; k <= kQuestions; ++k)
    expected += "Question " + std::to_string(k) + "?\n " + answer(k) + "\n";
  expected += "Thank you for using Vornak!!\n\n";
  EXPECT_EQ(burst.second, expected);
}

}  // namespace
}  // namespace vornak::test
