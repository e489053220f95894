// A caller whose terminal speaks UTF-8 (the door runs in a UTF-8 locale) on a pseudo-terminal:
// each typed character is one key, the code page 437 byte of its glyph, shown as that glyph
// and logged as that byte; a character the code page lacks, or a broken one, is refused with
// a beep.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

long beeps(const PtyRun& run) {
  return std::count(run.raw_output().begin(), run.raw_output().end(), '\a');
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

}  // namespace
}  // namespace vornak::test
