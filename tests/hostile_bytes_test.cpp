// Bytes from files and from callers are text, never commands: on a terminal they show as their
// code page 437 glyphs and change nothing in the terminal's state; no shell ever sees a
// recipient; and every file the program reads takes any bytes at all without a crash, a hang or
// unbounded memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vterm.h>

#include <filesystem>
#include <functional>
#include <random>

#include "platform/cp437.h"
#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

// Sequences a terminal would act on: a window title (OSC), red, the alternate screen, a
// hidden cursor, a cleared screen, a full reset.
const std::string kSequences =
    "\x1b]0;pwned\x07\x1b[31mRED\x1b[?1049h\x1b[?25l\x1b[2J\x1b"
    "c";
// Every byte the console shows as a glyph (0-6, 8, 14-27, 32-255), less those the field
// rules take (0 dropped, 26 ends the data, the double quote ends a quoted field).
std::string glyph_bytes() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    const bool control = b == 7 || (b >= 9 && b <= 13) || (b >= 28 && b <= 31);
    if (!control && b != 26 && b != '"') bytes += static_cast<char>(b);
  }
  return bytes;
}

struct Board {
  Board() {
    dir.write("CONFIG.VNK", BoardConfig{}.text());
    std::string strings = kSequences + "\r\n";
    const std::string glyphs = glyph_bytes();
    for (std::size_t at = 0; at < glyphs.size(); at += 60)
      strings += "\"" + glyphs.substr(at, 60) + "\"\r\n";
    dir.write("STRINGS.VNK", strings);
    dir.write("QUESTION.DAT", "\x1b]2;asked\x07\x1b[5mQ1\x1b[0m\r\nQ2\r\n");
  }
  RunOptions options(const std::string& locale) {
    return {.directory = dir.path(), .arguments = {"john"}, .env = {{"LC_ALL", locale}}};
  }
  TempDir dir;
};

// The bytes as the terminal should show them from `column` on, row `row`.
void expect_glyphs(const PtyRun& run, int row, int column, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    EXPECT_EQ(run.codepoint(row, column + static_cast<int>(i)), cp437_code_point(byte))
        << "byte " << int(byte) << " at row " << row << ", column " << column + i;
  }
}

// The terminal properties a hostile byte could set, as counts of how often they were set.
std::vector<int> hostile_properties(const PtyRun& run) {
  return {run.property_sets(VTERM_PROP_TITLE), run.property_sets(VTERM_PROP_ICONNAME),
          run.property_sets(VTERM_PROP_ALTSCREEN), run.property_sets(VTERM_PROP_REVERSE),
          run.property_sets(VTERM_PROP_MOUSE)};
}

// Everything but the renderer's own control sequences: CSI with the finals it uses and the two
// private modes it switches (wrap, cursor), and CR, LF, BS and the beep. Returns what else
// was found, "" when nothing.
std::string foreign_controls(const std::string& raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == 127) return "DEL at " + std::to_string(i);
    if (c >= 32) continue;
    if (c == '\r' || c == '\n' || c == '\b' || c == '\a') continue;
    if (c != 0x1b) return "byte " + std::to_string(c) + " at " + std::to_string(i);
    if (i + 1 >= raw.size() || raw[i + 1] != '[') return "ESC not CSI at " + std::to_string(i);
    std::size_t end = i + 2;
    while (end < raw.size() && raw[end] >= 0x20 && raw[end] <= 0x3f) ++end;
    if (end >= raw.size()) return "cut sequence at " + std::to_string(i);
    const std::string params = raw.substr(i + 2, end - i - 2);
    const char final_byte = raw[end];
    if (std::string("ABCDEFGHIJKLMPSTXZ@`abdefhlmqr").find(final_byte) == std::string::npos)
      return "CSI " + params + final_byte;
    if ((final_byte == 'h' || final_byte == 'l') && params != "?7" && params != "?25")
      return "mode " + params + final_byte;
    i = end;
  }
  return "";
}

// What a UTF-8 terminal sends for these bytes: ASCII as it is, the rest as its glyph.
std::string as_utf8_typing(const std::string& bytes) {
  std::string typed;
  for (unsigned char b : bytes) {
    if (b < 128)
      typed += static_cast<char>(b);
    else
      append_cp437_utf8(typed, b);
  }
  return typed;
}

TEST(HostileBytes, FileAndTypedBytesShowAsGlyphsAndChangeNothingInTheTerminal) {
  Board board;
  PtyRun run(board.options("C.UTF-8"));
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]"));
  const std::vector<int> before = hostile_properties(run);
  run.type(" ");
  ASSERT_TRUE(run.wait_for([](PtyRun& p) { return p.cursor_visible(); })) << run.screen_text();

  // The strings file from row 4: the sequences (its BEL is a beep), then every glyph byte.
  std::string shown = kSequences;
  shown.erase(shown.find('\x07'), 1);
  expect_glyphs(run, 4, 1, shown);
  const int red = 1 + static_cast<int>(shown.find("RED"));
  for (int column : {red, red + 1, red + 2, red + 3}) {
    const PtyRun::Colours c = run.colours(4, column);
    EXPECT_EQ(c.foreground, 6) << "column " << column;  // colour 11: cyan, bright
    EXPECT_TRUE(c.bold) << "column " << column;
    EXPECT_EQ(c.background, 0) << "column " << column;
  }
  const std::string glyphs = glyph_bytes();
  int row = 5;
  for (std::size_t at = 0; at < glyphs.size(); at += 60)
    expect_glyphs(run, row++, 1, glyphs.substr(at, 60));
  // A few glyphs named outright: ☺, ◘, ←, ⌂, ¢, ░, the no-break blank.
  const std::pair<unsigned char, unsigned> named[] = {{1, 0x263A},   {8, 0x25D8}, {27, 0x2190},
                                                      {127, 0x2302}, {155, 0xA2}, {176, 0x2591},
                                                      {255, 0xA0}};
  for (auto [byte, code_point] : named) EXPECT_EQ(cp437_code_point(byte), code_point);

  // The question, its sequences as glyphs, not blinking.
  const std::string question = "\x1b]2;asked";
  ASSERT_EQ(run.row_text(row + 1).rfind("←]2;asked", 0), 0u) << run.screen_text();
  expect_glyphs(run, row + 1, 1, question);
  EXPECT_FALSE(run.colours(row + 1, 12).blink);
  EXPECT_EQ(hostile_properties(run), before);
  EXPECT_EQ(run.title(), "");

  // Typed bytes: control characters the line editor takes as text, and the upper half, which
  // a UTF-8 terminal sends as the characters of its glyphs.
  std::string first = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";
  for (int b = 128; b < 192; ++b) first += static_cast<char>(b);
  run.type(as_utf8_typing(first));
  const int answer_row = row + 2;
  ASSERT_TRUE(run.wait_for([&](PtyRun& p) {
    return p.cursor() == std::make_pair(answer_row, 2 + static_cast<int>(first.size()));
  })) << run.screen_text();
  expect_glyphs(run, answer_row, 2, first);
  run.type("\r");
  // Sequences typed at a terminal are keys without a character: only their plain bytes stay.
  std::string second;
  for (int b = 192; b < 256; ++b) second += static_cast<char>(b);
  ASSERT_TRUE(run.wait_for_text("Q2"));
  run.type(as_utf8_typing(second) + "\x1b]0;pwned\x07" + "\x1b[31m" + "\x1b[?1049h");
  const std::string kept = second + "0;pwned";
  ASSERT_TRUE(run.wait_for([&](PtyRun& p) {
    return p.cursor() == std::make_pair(answer_row + 2, 2 + static_cast<int>(kept.size()));
  })) << run.screen_text();
  expect_glyphs(run, answer_row + 2, 2, kept);
  const PtyRun::Colours typed = run.colours(answer_row + 2, 2 + static_cast<int>(kept.size()) - 1);
  EXPECT_EQ(typed.foreground, 3);  // yellow on blue, as every answer
  EXPECT_EQ(typed.background, 4);
  EXPECT_EQ(hostile_properties(run), before);
  EXPECT_EQ(run.title(), "");
  run.type("\r");
  EXPECT_EQ(run.wait_exit(), 0);

  EXPECT_EQ(foreign_controls(run.raw_output()), "");
  // The log keeps the answers' bytes as they are.
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), "Username JOHN\r\nDate/Time D/T\r\n" +
                                                             first + "\r\n" + kept +
                                                             "\r\n"
                                                             "        <> End Of User Info <>\r\n" +
                                                             std::string(40, '-') + "\r\n");
}

TEST(HostileBytes, RawCodePageOutputSendsNoControlBytes) {
  // Where the terminal draws CP437 itself, the bytes it would act on go as stand-ins.
  Board board;
  PtyRun run(board.options("C"));
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]"));
  run.type(" ");
  ASSERT_TRUE(run.wait_for([](PtyRun& p) { return p.cursor_visible(); }));
  run.type(std::string("\x01\x04\x1a\x1b]0;pwned\x07") + "\r\r");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(foreign_controls(run.raw_output()), "");
  EXPECT_EQ(run.title(), "");
}

// ---- No shell ----

TEST(HostileBytes, ARecipientReachesTheMailToolAsPlainWords) {
  TempDir dir;
  mkdir(dir.file("mail").c_str(), 0755);
  dir.write("mail/slmail",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n");
  chmod(dir.file("mail/slmail").c_str(), 0755);
  const std::string recipient = "a;touch P1&&touch P2|touch P3 $(touch P4)`touch P5`>P6";
  dir.write("CONFIG.VNK", BoardConfig{.mail = "Y",
                                      .recipient = recipient,
                                      .mail_directory = dir.file("mail"),
                                      .door_directory = dir.path()}
                              .text());
  dir.write("STRINGS.VNK", "Hello.\r\n");
  dir.write("QUESTION.DAT", "Q?\r\n");
  RunResult r = run_redirected({.directory = dir.path(), .arguments = {"x;touch", "P7"}},
                               "ka\r$(touch P8);touch P9\r");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dir.read("mail/args.txt"),
            "S\nMAIL\n-t\na;touch\nP1&&touch\nP2|touch\nP3\n$(touch\nP4)`touch\nP5`>P6\n"
            "-f\nVornak\n-s\nNEW\nUSER\nNOTICE\n-x\nVNKNEWU.TXT\n-c\n");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("P", 0), std::string::npos)
        << "created: " << entry.path();
}

// ---- Any bytes in any file ----

std::string junk(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random() & 0xFF);
    if (c == 26) c = 'z';  // a Ctrl-Z would end the data at once
  }
  return bytes;
}

TEST(HostileBytes, EveryFileTakesAnyBytes) {
  const std::size_t mib = 1 << 20;
  std::string ctrl_z_everywhere;
  for (const char* piece : {"a", ",", "\"", "\r", "\n", " ", "1", "\x1a"})
    for (int i = 0; i < 64; ++i) ctrl_z_everywhere += std::string(piece) + "\x1a";
  const std::pair<const char*, std::string> contents[] = {
      {"a 1 MiB line, no line end", std::string(mib, 'x')},
      {"1 MiB of binary junk", junk(mib, 7)},
      {"a lone quote, then 1 MiB", "\"" + std::string(mib, 'y')},
      {"quotes only", std::string(mib / 4, '"')},
      {"commas only", std::string(mib / 8, ',')},
      {"line feeds only", std::string(mib, '\n')},
      {"carriage returns only", std::string(mib / 8, '\r')},
      {"blanks only", std::string(mib, ' ')},
      {"a 1 MiB number", std::string(mib, '9')},
      {"Ctrl-Z after every byte", ctrl_z_everywhere},
      {"empty", ""},
  };
  const std::pair<const char*, const char*> readers[] = {{"CONFIG.VNK", "john"},
                                                         {"STRINGS.VNK", "john"},
                                                         {"QUESTION.DAT", "john"},
                                                         {"STRINGS.VNK", "-MS"}};
  for (const auto& [reader, argument] : readers) {
    for (const auto& [what, bytes] : contents) {
      SCOPED_TRACE(std::string(reader) + " (" + argument + ") holding " + what);
      TempDir dir;
      dir.write("CONFIG.VNK", BoardConfig{}.text());
      dir.write("STRINGS.VNK", "Hello.\r\n");
      dir.write("QUESTION.DAT", "Q?\r\n");
      dir.write(reader, bytes);
      RunOptions options{.directory = dir.path(), .arguments = {argument}, .timeout = 60s};
#if !defined(__SANITIZE_ADDRESS__)
      // Memory in proportion to the file, not beyond (the sanitizer reserves far more).
      options.rlimit_as = 256ll << 20;
#endif
      const RunResult r = run_redirected(options, "k" + std::string(20, '\r') + "n\r");
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 255)
          << "exit " << r.exit_code << " (-1: killed or timed out)";
      // Whatever happened, it ended in one of the program's own ways.
      const std::string tail = r.output.substr(r.output.size() > 200 ? r.output.size() - 200 : 0);
      EXPECT_TRUE(tail.find("Thank you for using Vornak!!") != std::string::npos ||
                  tail.find("NO CONFIG FILE FOUND!!") != std::string::npos ||
                  tail.find("Then you for using VNK!") != std::string::npos ||
                  tail.find(" of module ZUVAREDI at address ") != std::string::npos)
          << tail;
    }
  }
}

}  // namespace
}  // namespace vornak::test
