// Whole runs of the executable under valgrind's memcheck: no invalid access, no use of
// uninitialised memory, no leak. Skipped where valgrind is missing, and in the sanitizer build,
// whose instrumented executable valgrind cannot run. The program is the one linked against the
// shared C library: in the program linked whole, valgrind cannot tell the allocator's own
// bookkeeping from a fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/mail_board.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

bool valgrind_installed() {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');)
    if (!directory.empty() && access((directory + "/valgrind").c_str(), X_OK) == 0) return true;
  return false;
}

class Memcheck : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build runs under AddressSanitizer instead";
#endif
    if (!valgrind_installed()) GTEST_SKIP() << "valgrind is not installed";
    make_mail_board(board_, "Name?\r\nFrom?", "echo mail sent\n");
    board_.write("STRINGS.VNK", "Welcome.\r\n\"Quoted, with a comma\"\r\n");
  }

  RunOptions options(std::vector<std::string> arguments) {
    return {.directory = board_.path(),
            .arguments = std::move(arguments),
            .env = {{"LC_ALL", "C.UTF-8"}},
            .timeout = 120s,
            .wrapper = {"valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
                        "--show-leak-kinds=definite,indirect",
                        "--errors-for-leak-kinds=definite,indirect",
                        "--log-file=" + log_.file("memcheck.log")},
            .program = shared_libc_executable_path()};
  }
  std::string report() {
    return log_.read("memcheck.log");
  }

  TempDir board_, log_;
};

TEST_F(Memcheck, ADoorRunWithMailOnRedirectedStreams) {
  RunResult r = run_redirected(options({"john", "doe"}), "kAlice\r\"Paris, France\"\rHi\r");
  EXPECT_EQ(r.exit_code, 0) << "99: memcheck found errors\n" << report();
  EXPECT_NE(r.output.find("Thank you for using Vornak!!"), std::string::npos) << r.output;
  EXPECT_NE(board_.read("mail/VNKNEWU.TXT").find("Note to SysOp: \\noHi"), std::string::npos);
}

TEST_F(Memcheck, TheEditorsTheRestartAndTheFatalStop) {
  // The question editor, then a door run whose strings file is gone: the restart at NONUM
  // calls the editor again, whose open now fails with the handler still running.
  std::remove(board_.file("STRINGS.VNK").c_str());
  RunResult r = run_redirected(options({"-mq"}), "y\rFirst?\r.\rky\r");
  EXPECT_EQ(r.exit_code, 255) << "99: memcheck found errors\n" << report();
  EXPECT_NE(r.output.find("File already open in line 1"), std::string::npos) << r.output;
}

TEST_F(Memcheck, ADoorRunOnATerminal) {
  PtyRun run(options({"john"}));
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]", 60s)) << run.screen_text();
  run.type(" ");
  ASSERT_TRUE(run.wait_for_text("Name?", 60s));
  run.type("Al\x1b[Dice\x1b[3~\r");  // an arrow and Del through the key decoder
  ASSERT_TRUE(run.wait_for_text("From?", 60s));
  run.type("Paris\r");
  ASSERT_TRUE(run.wait_for_text("SysOp now:", 60s));
  run.type("Hi\r");
  EXPECT_EQ(run.wait_exit(60s), 0) << "99: memcheck found errors\n" << report();
}

}  // namespace
}  // namespace vornak::test
