// The editors on a pseudo-terminal, read back through a terminal emulator.
#include <gtest/gtest.h>

#include "testing/board_config.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

// Runs the question, configuration and string editors (-MQ, -MC, -MS) on a pseudo-terminal in a
// fresh board directory and checks rows, colours, cursor and written files. Each test waits for a
// prompt to reach its row before typing, so that keys meet the question they are meant for, and
// waits for the exit before any file is read. kAnsi swaps the red and blue bits of a PC colour
// number: PC 1 becomes ANSI 4, PC 3 becomes 6.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Declared ahead of the PtyRun in each test, so the directory object outlives the run that uses
// it.
struct Board {
  Board() {
    dir.write("CONFIG.VNK", BoardConfig{.colour = "7"}.text());
    dir.write("QUESTION.DAT", "Q?\r\n");
    dir.write("STRINGS.VNK", "Hello, world\r\n");
  }
  RunOptions options(const char* the_switch) {
    return {.directory = dir.path(), .arguments = {the_switch}, .env = {{"LC_ALL", "C.UTF-8"}}};
  }
  TempDir dir;
};

TEST(TerminalEditors, TheQuestionEditorsScreens) {
  Board board;
  PtyRun run(board.options("-MQ"));
  ASSERT_TRUE(run.wait_for_row(18, "This will DELETE all questions you have now! Contiue?"))
      << run.screen_text();
  EXPECT_EQ(run.row_text(1), "                      Q U E S T I O N   E D I T O R \\");
  EXPECT_EQ(run.row_text(2), "                              For VNK version1.13");
  // The prompt is 53 characters long, so column 55 leaves one blank before the cursor.
  EXPECT_EQ(run.cursor(), std::make_pair(18, 55));
  run.type("y\r");
  ASSERT_TRUE(run.wait_for_row(3, "------Question  1")) << run.screen_text();
  EXPECT_EQ(run.row_text(1),
            "  Input questions. Name is not needed as it is obtained via the command line.");
  run.type("Age?");
  ASSERT_TRUE(run.wait_for_row(4, " Age?"));
  EXPECT_EQ(run.colours(3, 1).foreground, kAnsi[5]);
  EXPECT_EQ(run.colours(4, 2).foreground, kAnsi[5]);
  EXPECT_EQ(run.colours(1, 3).foreground, kAnsi[7]);
  // Enter ends the question and a lone dot ends the list; the dot is not stored, as the file check
  // below shows.
  run.type("\r.\rn");  // "n" is the pause key of the door run that follows
  ASSERT_TRUE(run.wait_for_row(7, "Age?")) << run.screen_text();
  run.type("40\r");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(board.dir.read("QUESTION.DAT"), "Age?\r\n");
}

TEST(TerminalEditors, TheConfigurationEditorAsksForHelpOnRow24) {
  Board board;
  PtyRun run(board.options("-MC"));
  const std::string prompt = "              Press H for help, any other key to continue.";
  ASSERT_TRUE(run.wait_for_row(24, prompt)) << run.screen_text();
  EXPECT_EQ(run.row_text(1), "              V N K   S Y S O P   C O N F I G    P R O G R A M");
  EXPECT_EQ(run.row_text(2), "                           For VNK Version 1.92");
  EXPECT_EQ(run.row_text(3), "");
  EXPECT_EQ(run.cursor(), std::make_pair(24, static_cast<int>(prompt.size()) + 1));
  run.type("\r");
  ASSERT_TRUE(run.wait_for_row(3, "SysOp's Name:")) << run.screen_text();
  run.type("Ann\rNode BBS\rN\r/a\r/b\r7\r14\rn\r");
  EXPECT_EQ(run.wait_exit(), 0);
  // The fourth line is empty though nothing typed above stands for it, and the closing "n" is not
  // stored.
  EXPECT_EQ(board.dir.read("CONFIG.VNK"), "Ann\r\nNode BBS\r\nN\r\n\r\n/a\r\n/b\r\n7\r\n14\r\n");
}

TEST(TerminalEditors, TheStringEditorShowsTheTextInColour9) {
  Board board;
  PtyRun run(board.options("-MS"));
  ASSERT_TRUE(run.wait_for_row(6, "Do you want to change this string? [y/N]")) << run.screen_text();
  EXPECT_EQ(run.row_text(1), "Unpacking string file.....");
  // One string fills two rows: "Hello, world" is split at its comma, yet the total below stays at
  // 1.
  EXPECT_EQ(run.row_text(3), "Hello");
  EXPECT_EQ(run.row_text(4), "world");
  EXPECT_EQ(run.row_text(5), " String [1/1]  Total strings: 1");
  EXPECT_EQ(run.colours(1, 1).foreground, kAnsi[7]);
  PtyRun::Colours text = run.colours(3, 1);
  // Colour 9 is 8 + 1: the low three bits pick kAnsi[1], which is 4, and the 8 shows as bold.
  EXPECT_EQ(text.foreground, kAnsi[9 & 7]);
  EXPECT_TRUE(text.bold);
  EXPECT_EQ(run.colours(5, 2).foreground, kAnsi[7]);
  EXPECT_FALSE(run.colours(5, 2).bold);
  run.type("\r");
  ASSERT_TRUE(run.wait_for_row(3, " Re-Run VNK with new strings? [Y/N]")) << run.screen_text();
  EXPECT_EQ(run.row_text(1), " Packing strings file.......");
  run.type("n\r");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(run.row_text(2), "Then you for using VNK!");
}

}  // namespace
}  // namespace vornak::test
