// The door under a host whose relay copies the pseudo-terminal to the caller only while the
// door's process lives: it looks whether the door has ended before each read, and throws away
// what is still unread once it has. The closing screen must have been taken by then.
#include <gtest/gtest.h>

#include <string>

#include "testing/board_config.h"
#include "tests/support/emulator.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

struct Board {
  Board() {
    dir.write("CONFIG.VNK", BoardConfig{}.text());
    dir.write("STRINGS.VNK", "Welcome.\r\n");
    dir.write("QUESTION.DAT", "Your name?\r\n");
  }
  RunOptions options() const {
    return {.directory = dir.path(), .arguments = {"ann"}, .env = {{"LC_ALL", "C"}}};
  }
  TempDir dir;
};

// Up to the last answer, read as every host reads; the Enter that ends the run is typed then.
void answer(PtyRun& run) {
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << run.screen_text();
  run.type(" ");
  ASSERT_TRUE(run.wait_for_text("Your name?")) << run.screen_text();
  run.type("Ann");
  ASSERT_TRUE(run.wait_for_text(" Ann")) << run.screen_text();
  run.wait_quiet(std::chrono::milliseconds(20));
  run.type("\r");
}

// Whether the terminal wraps a line that runs past its last column, as it did before the run.
bool wraps(PtyRun& run) {
  run.feed_terminal("\x1b[10;1H" + std::string(81, 'x'));
  return run.codepoint(11, 1) == 'x';
}

TEST(HostRelay, TakesTheClosingLineAndTheTerminalsModesBeforeTheDoorEnds) {
  // A host that reads on until the end of the door's output: the screen to be had.
  Board reference_board;
  PtyRun reference(reference_board.options());
  answer(reference);
  ASSERT_EQ(reference.wait_exit(), 0);
  const std::string screen = reference.dump();
  ASSERT_NE(screen.find("Thank you for using Vornak!!"), std::string::npos) << screen;
  ASSERT_TRUE(reference.cursor_visible());
  ASSERT_TRUE(wraps(reference));

  struct Case {
    const char* relay;
    std::size_t read_size;
    std::chrono::milliseconds pace;
  };
  const Case cases[] = {
      {"a byte a turn (WWIV's STDIO)", 1, std::chrono::milliseconds(0)},
      {"1 KiB a turn (WWIV's STDIO,BINARY)", 1024, std::chrono::milliseconds(0)},
      // Longer in all than any pause after the end would be: the door follows the reads.
      {"a byte every 4 ms", 1, std::chrono::milliseconds(4)},
  };
  const int rounds = by_build(10, 3);
  for (const Case& c : cases) {
    int delivered = 0;
    for (int round = 0; round < rounds; ++round) {
      Board board;
      PtyRun run(board.options());
      answer(run);
      ASSERT_EQ(run.relay_until_exit(c.read_size, c.pace), 0) << c.relay;
      const std::string got = run.dump();
      const bool shown = run.cursor_visible();
      if (got == screen && shown && wraps(run)) {
        ++delivered;
      } else if (delivered == round) {  // the first round that failed, in full
        ADD_FAILURE() << c.relay << ", round " << round << ": the caller was left with\n"
                      << got << "\ncursor " << (shown ? "shown" : "hidden");
      }
    }
    EXPECT_EQ(delivered, rounds) << c.relay;
  }
}

// What a host that stops reading sooner still gets: the bytes up to the closing line give
// the caller's cursor back.
TEST(HostRelay, AnEndCutBeforeTheClosingLineStillShowsTheCursor) {
  Board board;
  PtyRun run(board.options());
  answer(run);
  ASSERT_EQ(run.wait_exit(), 0);
  const std::string& raw = run.raw_output();
  const std::size_t closing_line = raw.rfind("Thank you for using Vornak!!");
  ASSERT_NE(closing_line, std::string::npos) << run.screen_text();
  Emulator cut;
  cut.feed(raw.substr(0, closing_line));
  EXPECT_TRUE(cut.cursor_visible());
  EXPECT_EQ(cut.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
}

}  // namespace
}  // namespace vornak::test
