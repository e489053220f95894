// The executable's start and its ends, with redirected streams and on a terminal: the
// no-configuration screen, the fatal stop, the command text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <regex>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

const std::string kNoConfig = "FATAL ERROR #1 \r\nNO CONFIG FILE FOUND!!\r\n";

TEST(Startup, AConfigurationThatCannotBeReadGivesTheNoConfigurationScreen) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no file at all
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"seven lines", "Sam\r\nBBS\r\nN\r\n\r\n/a\r\n/b\r\n7\r\n"},
      {"colour out of range", "Sam\r\nBBS\r\nN\r\n\r\n/a\r\n/b\r\n40000\r\n14\r\n"},
      {"open quote", "\"Sam\r\nBBS\r\nN\r\n\r\n/a\r\n/b\r\n7\r\n14\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.config) dir.write("CONFIG.VNK", c.config);
    dir.write("QUESTION.DAT", "Q\r\n");
    dir.write("STRINGS.VNK", "S\r\n");
    RunResult r = run_redirected({.directory = dir.path(), .arguments = {"john"}}, "xy\r");
    EXPECT_EQ(r.output, kNoConfig) << c.name;
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_FALSE(dir.exists("NEWUSER.DAT")) << c.name;
  }
}

TEST(Startup, AnUntrappedErrorIsTheFatalStopWithExitCode255) {
  TempDir dir;  // no QUESTION.DAT: the question editor fails before it shows anything
  RunResult r = run_redirected({.directory = dir.path(), .arguments = {"-mq"}}, "y\r");
  EXPECT_EQ(without_address(r.output),
            "\r\nFile not found in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n");
  EXPECT_EQ(r.exit_code, 255);
}

TEST(Startup, TheCommandTextIsTheArgumentsJoinedInCapitals) {
  struct Case {
    std::vector<std::string> arguments;
    std::string username_line;
  };
  const Case cases[] = {
      {{"john", "smith"}, "Username JOHN SMITH\r\n"},
      {{"john smith"}, "Username JOHN SMITH\r\n"},
      {{"  Mary", "o'Neil "}, "Username MARY O'NEIL \r\n"},
      {{}, "Username \r\n"},
      {{"-MC", "x"}, "Username -MC X\r\n"},  // a switch with more behind it is a name
      // A line end in the name ends it: the record gets no line of the caller's making.
      {{"ANN", "\r\nUSERNAME FORGED"}, "Username ANN \r\nDate/Time "},
      {{"ann\nUsername forged"}, "Username ANN\r\nDate/Time "},
      {{"ann\rUsername forged"}, "Username ANN\r\nDate/Time "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("CONFIG.VNK", BoardConfig{.colour = "7"}.text());
    dir.write("QUESTION.DAT", "");
    dir.write("STRINGS.VNK", "");
    RunResult r = run_redirected({.directory = dir.path(), .arguments = c.arguments}, " ");
    EXPECT_EQ(r.exit_code, 0);
    const std::string log = dir.read("NEWUSER.DAT");
    EXPECT_EQ(log.substr(0, c.username_line.size()), c.username_line);
    EXPECT_EQ(log.find("orged"), std::string::npos) << log;
  }
}

TEST(Startup, ClosedStandardStreamsEndTheRunAsNullDevicesWould) {
  const std::string answers = "kAlice\rParis\r";
  struct Case {
    std::vector<int> closed;
    std::string input;  // what the same run gets in a pipe instead: no input for a closed one
    bool output_seen;   // whether a pipe in place of the closed descriptors shows the output
  };
  const Case cases[] = {
      {{0}, "", true},    {{1}, answers, false},    {{2}, answers, true},   {{0, 1}, "", false},
      {{0, 2}, "", true}, {{1, 2}, answers, false}, {{0, 1, 2}, "", false},
  };
  auto board = [](TempDir& dir) {
    dir.write("CONFIG.VNK", BoardConfig{.colour = "7"}.text());
    dir.write("QUESTION.DAT", "Your name?\r\nWhere from?\r\n");
    dir.write("STRINGS.VNK", "Hello.\r\n");
  };
  for (const Case& c : cases) {
    const std::string name = testing::PrintToString(c.closed);
    TempDir closed_dir, piped_dir;
    board(closed_dir);
    board(piped_dir);
    RunResult closed = run_redirected(
        {.directory = closed_dir.path(), .arguments = {"ann"}, .closed = c.closed}, answers);
    RunResult piped =
        run_redirected({.directory = piped_dir.path(), .arguments = {"ann"}}, c.input);
    EXPECT_NE(closed.exit_code, -1) << name << ": it never ended";
    EXPECT_EQ(closed.exit_code, piped.exit_code) << name;
    if (c.output_seen) {
      EXPECT_EQ(without_address(closed.output), without_address(piped.output)) << name;
    }
    EXPECT_EQ(without_time(closed_dir.read("NEWUSER.DAT")),
              without_time(piped_dir.read("NEWUSER.DAT")))
        << name;
  }
}

// Where /dev/null cannot be opened in a closed one's place (no descriptor is left), the run
// does not begin: it ends at once with the fatal stop's exit code, having opened nothing.
TEST(Startup, AClosedStandardStreamThatCannotBeFilledEndsTheRunAt255) {
  if (!can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to refuse the open on this architecture";
  for (const std::vector<int>& closed : {std::vector<int>{1}, std::vector<int>{2}}) {
    const std::string name = testing::PrintToString(closed);
    TempDir dir;
    dir.write("CONFIG.VNK", BoardConfig{.colour = "7"}.text());
    dir.write("QUESTION.DAT", "Your name?\r\n");
    dir.write("STRINGS.VNK", "Hello.\r\n");
    const RunResult r = run_redirected({.directory = dir.path(),
                                        .arguments = {"ann"},
                                        .closed = closed,
                                        // As /dev/null is opened for output or error.
                                        .refused = {{SYS_openat, EMFILE, 2, O_WRONLY}}},
                                       "kAlice\r");
    EXPECT_EQ(r.exit_code, 255) << name;
    EXPECT_EQ(r.output, "") << name;
    EXPECT_FALSE(dir.exists("NEWUSER.DAT")) << name;
  }
}

TEST(Startup, OnATerminalTheNoConfigurationScreenIsRedFromRowOneAndTheTerminalIsGivenBack) {
  TempDir dir;
  PtyRun run({.directory = dir.path(), .arguments = {"john"}, .env = {{"LC_ALL", "C.UTF-8"}}});
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(run.row_text(1), "FATAL ERROR #1");
  EXPECT_EQ(run.row_text(2), "NO CONFIG FILE FOUND!!");
  PtyRun::Colours red = run.colours(1, 1);
  EXPECT_EQ(red.foreground, 1);  // PC colour 4 is ANSI red
  EXPECT_FALSE(red.bold);
  EXPECT_EQ(run.colours(2, 5).foreground, 1);
  EXPECT_TRUE(run.cursor_visible());
  // Whatever the shell writes next comes out in the terminal's own colours, and wraps.
  run.feed_terminal("\r\n" + std::string(81, 'Z'));
  auto [row, column] = run.cursor();
  PtyRun::Colours after = run.colours(row - 1, 1);
  EXPECT_EQ(after.foreground, 7);
  EXPECT_EQ(after.background, 0);
  EXPECT_FALSE(after.bold);
  EXPECT_EQ(column, 2);  // the 81st Z wrapped onto the next row
}

}  // namespace
}  // namespace vornak::test
