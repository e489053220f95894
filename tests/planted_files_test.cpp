// Something other than a file planted in place of one the door opens, in a board directory that
// others may write to: the run goes on as it does for a file it cannot use there, never waiting
// in the open, and a hangup still ends it at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr auto kHangupLimit = 3s;
#else
constexpr auto kHangupLimit = 1s;
#endif

const std::string kFooter =
    "        <> End Of User Info <>\r\n"
    "----------------------------------------\r\n";

struct Board {
  Board() {
    mkdir(dir.file("mail").c_str(), 0755);
    dir.write("CONFIG.VNK", "Sam\r\nBBS\r\nY\r\nsam\r\n" + dir.file("mail") + "\r\n" + dir.path() +
                                "\r\n11\r\n14\r\n");
    dir.write("STRINGS.VNK", "Hello.\r\n");
    dir.write("QUESTION.DAT", "Q?\r\n");
    dir.write("mail/slmail", "#!/bin/sh\necho ran > ran.txt\n");
    chmod(dir.file("mail/slmail").c_str(), 0755);
  }
  void fifo(const std::string& name, unsigned mode = 0666) const {
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), mode), 0) << name;
    chmod(dir.file(name).c_str(), mode);
  }
  bool is_fifo(const std::string& name) const {
    struct stat st {};
    return lstat(dir.file(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }
  TempDir dir;
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string fatal_stop(const std::string& message, int line = 0) {
  return "\r\n" + message + " in line " + std::to_string(line) +
         " of module ZUVAREDI at address XXXX:XXXX\r\n";
}

TEST(PlantedFiles, AFifoInPlaceOfEachFileIsTheFailureOfAFileThatCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<void(Board&)> arrange;
    std::string arguments;
    const char* drop_file;   // VORNAK_DROPFILE, in the board; nullptr: none
    std::string last_words;  // how the output ends, the address masked
    int exit_code;
    std::string errors;  // standard error, exactly, "<board>" for the board's directory
    std::function<void(Board&)> check;
  };
  const std::string thanks = "Thank you for using Vornak!!\r\n";
  const std::string bad_channel = fatal_stop("Bad file name or number");
  const Case cases[] = {
      {"configuration", [](Board& b) { b.dir.remove("CONFIG.VNK"), b.fifo("CONFIG.VNK"); }, "john",
       nullptr, "FATAL ERROR #1 \r\nNO CONFIG FILE FOUND!!\r\n", 0, "",
       [](Board& b) { EXPECT_FALSE(b.dir.exists("NEWUSER.DAT")); }},
      {"introductory text", [](Board& b) { b.dir.remove("STRINGS.VNK"), b.fifo("STRINGS.VNK"); },
       "john", nullptr, fatal_stop("Path/File access error", 1), 255, "",
       [](Board& b) { EXPECT_FALSE(b.dir.exists("NEWUSER.DAT")); }},
      {"questions", [](Board& b) { b.dir.remove("QUESTION.DAT"), b.fifo("QUESTION.DAT"); }, "john",
       nullptr, bad_channel, 255, "", [](Board& b) { EXPECT_FALSE(b.dir.exists("NEWUSER.DAT")); }},
      {"answer log", [](Board& b) { b.fifo("NEWUSER.DAT"); }, "john", nullptr, bad_channel, 255, "",
       [](Board& b) { EXPECT_TRUE(b.is_fifo("NEWUSER.DAT")); }},
      // DEL leaves a file without write bits; the notice then cannot be opened.
      {"notice", [](Board& b) { b.fifo("mail/VNKNEWU.TXT", 0444); }, "john", nullptr, bad_channel,
       255, "",
       [](Board& b) {
         EXPECT_EQ(without_time(b.dir.read("NEWUSER.DAT")),
                   "Username JOHN\r\nDate/Time D/T\r\na\r\n" + kFooter);
         EXPECT_FALSE(b.dir.exists("mail/ran.txt"));
       }},
      // Without its lock the notice goes out all the same.
      {"notice lock", [](Board& b) { b.fifo("mail/VNKNEWU.LCK"); }, "john", nullptr, thanks, 0, "",
       [](Board& b) {
         EXPECT_TRUE(b.dir.exists("mail/ran.txt"));
         EXPECT_TRUE(b.is_fifo("mail/VNKNEWU.LCK"));
       }},
      {"drop file", [](Board& b) { b.fifo("DOOR32.SYS"); }, "", "DOOR32.SYS", thanks, 0,
       "vornak: VORNAK_DROPFILE=\"<board>/DOOR32.SYS\": cannot be read (not a regular file); "
       "the caller's name is empty\n",
       [](Board& b) {
         EXPECT_EQ(without_time(b.dir.read("NEWUSER.DAT")).substr(0, 10), "Username \r");
       }},
      // The configuration editor writes its file at the end: over a FIFO it cannot.
      {"configuration, written by its editor",
       [](Board& b) { b.dir.remove("CONFIG.VNK"), b.fifo("CONFIG.VNK"); }, "-MC", nullptr,
       fatal_stop("Path/File access error"), 255, "",
       [](Board& b) { EXPECT_TRUE(b.is_fifo("CONFIG.VNK")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    c.arrange(board);
    if (testing::Test::HasFatalFailure()) return;
    RunOptions options{.directory = board.dir.path(), .timeout = 10s};
    if (!c.arguments.empty()) options.arguments = {c.arguments};
    if (c.drop_file) options.env["VORNAK_DROPFILE"] = board.dir.file(c.drop_file);
    const std::string input =
        c.arguments == "-MC" ? "\rAnn\rNode BBS\rN\r/a\r/b\r7\r14\rn\r" : "ka\rnote\r";
    const RunResult r = run_redirected(options, input);
    EXPECT_EQ(r.exit_code, c.exit_code) << "-1: it hung in an open and was killed";
    EXPECT_TRUE(ends_with(without_address(r.output), c.last_words)) << r.output;
    std::string errors = c.errors;
    if (const auto at = errors.find("<board>"); at != std::string::npos)
      errors.replace(at, 7, board.dir.path());
    EXPECT_EQ(r.errors, errors);
    c.check(board);
  }
}

// A FIFO met on the way does not make the door deaf: at the pause after the introductory text
// (the drop file a FIFO), a SIGHUP still ends it at once.
TEST(PlantedFiles, AHangupAfterAFifoEndsTheRunAtOnce) {
  Board board;
  board.fifo("DOOR32.SYS");
  PtyRun run({.directory = board.dir.path(),
              .env = {{"VORNAK_DROPFILE", board.dir.file("DOOR32.SYS")}, {"LC_ALL", "C"}}});
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << run.screen_text();
  ASSERT_EQ(kill(run.pid(), SIGHUP), 0);
  EXPECT_TRUE(run.has_exited(kHangupLimit));
  EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
}  // namespace vornak::test
