// The program's outermost guard: whatever escapes the run, the terminal is given back and a
// fault of the program itself is named on standard error; memory that runs out inside a
// statement is a run-time error like any other.
#include <gtest/gtest.h>
#include <termios.h>

#include "platform/terminal_display.h"
#include "testing/board_config.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

struct Board {
  Board() {
    dir.write("CONFIG.VNK", BoardConfig{}.text());
    dir.write("STRINGS.VNK", "Hello.\r\n");
    dir.write("QUESTION.DAT", "Your real name?\r\n");
  }
  RunOptions options(const std::string& fault, std::vector<std::string> arguments = {"john"}) {
    return {.directory = dir.path(),
            .arguments = std::move(arguments),
            .env = {{"LC_ALL", "C.UTF-8"}, {"VORNAK_TEST_FAULT", fault}},
            .program = faulty_executable_path()};
  }
  TempDir dir;
};

TEST(Guard, AFaultInsideAStatementGivesTheTerminalBackAndSaysWhatWentWrong) {
  struct Case {
    const char* kind;
    std::string words;
  };
  const Case cases[] = {
      {"exception", "vornak: internal error: the disk caught fire"},
      {"unknown", "vornak: internal error: an exception of unknown type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Board board;
    PtyRun run(board.options(std::string("QUESTION.DAT:") + c.kind));
    ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << run.screen_text();
    EXPECT_FALSE(run.cursor_visible());
    run.type("#");
    EXPECT_EQ(run.wait_exit(), 255);
    ASSERT_TRUE(run.wait_for_text(c.words)) << run.screen_text();

    // Colours, wrap and cursor are back before the words, and the line discipline too.
    const std::string& raw = run.raw_output();
    const std::size_t handback = raw.rfind(terminal_end_sequence());
    ASSERT_NE(handback, std::string::npos);
    EXPECT_LT(handback, raw.find("vornak: internal error"));
    EXPECT_TRUE(run.cursor_visible());
    EXPECT_TRUE(run.pen().default_foreground && run.pen().default_background);
    termios mode{};
    ASSERT_EQ(tcgetattr(run.master_fd(), &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ICANON);
    EXPECT_TRUE(mode.c_lflag & ECHO);
    EXPECT_TRUE(mode.c_oflag & OPOST);
    // The record was never begun, and no file was left half written.
    EXPECT_FALSE(board.dir.exists("NEWUSER.DAT"));
  }
}

TEST(Guard, AFaultWithRedirectedStreamsIsNamedOnStandardErrorOnly) {
  Board board;
  const RunResult r = run_redirected(board.options("QUESTION.DAT:exception"), "k\r");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.errors, "vornak: internal error: the disk caught fire\n");
  EXPECT_EQ(r.output.find("internal error"), std::string::npos);
  EXPECT_NE(r.output.find("Hello."), std::string::npos) << "what came before was sent";
}

TEST(Guard, MemoryThatRunsOutInsideAStatementGoesToTheTrap) {
  // The configuration is read under the trap that shows the no-configuration screen.
  Board board;
  const RunResult trapped = run_redirected(board.options("CONFIG.VNK:no-memory"), "");
  EXPECT_EQ(trapped.exit_code, 0);
  EXPECT_NE(trapped.output.find("NO CONFIG FILE FOUND!!"), std::string::npos) << trapped.output;
  EXPECT_EQ(trapped.errors, "");

  // The question editor opens its file before it sets a trap: the fatal stop names error 7.
  const RunResult untrapped = run_redirected(board.options("QUESTION.DAT:no-memory", {"-MQ"}), "");
  EXPECT_EQ(untrapped.exit_code, 255);
  EXPECT_NE(untrapped.output.find("Out of memory in line "), std::string::npos) << untrapped.output;
  EXPECT_EQ(untrapped.errors, "");
}

}  // namespace
}  // namespace vornak::test
