// A hangup or a termination that comes in the first moments of a run, before the handlers are
// in place, is held and then acted on: no run ends by a signal's default action.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/board_config.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace vornak::test {
namespace {

struct Board {
  Board() {
    dir.write("CONFIG.VNK", BoardConfig{}.text());
    dir.write("STRINGS.VNK", "Hello.\r\n");
    dir.write("QUESTION.DAT", "Q?\r\n");
  }
  TempDir dir;
};

// Starts the door in `directory` with its input a pipe that stays open (so that it waits for a
// key), the three signals held off from before its exec, as the kernel holds them pending for
// a process that has not set up handlers yet; sends `signal_number` at once. The wait status.
int signalled_at_once(const std::string& directory, int signal_number) {
  int input[2];
  if (pipe(input) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t held;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&held, s);
  posix_spawnattr_setsigmask(&attr, &held);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  const std::string program = executable_path();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("john"), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(input[0]);
  if (spawned != 0) {
    close(input[1]);
    return -1;
  }
  kill(pid, signal_number);
  int status = 0;
  waitpid(pid, &status, 0);
  close(input[1]);
  return status;
}

TEST(EarlySignals, ASignalInTheFirstMomentsOfARunIsActedOnNeverItsDefault) {
  Board board;
  constexpr int kRuns = 300;
  int by_default = 0;
  for (int i = 0; i < kRuns; ++i) {
    const int signal_number = i % 2 == 0 ? SIGHUP : SIGTERM;
    const int status = signalled_at_once(board.dir.path(), signal_number);
    ASSERT_NE(status, -1) << "the door could not be started";
    if (WIFSIGNALED(status)) ++by_default;
    // Taken as the caller gone: exit code 0, not the end of input (255 after error 62).
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "run " << i << ": status " << status;
  }
  EXPECT_EQ(by_default, 0) << "of " << kRuns << " runs";
}

// The hold comes first: before the program installs its handlers and before it looks at
// anything of the system, a signal is already held off. Watched with strace.
TEST(EarlySignals, TheSignalsAreHeldOffBeforeAnythingElse) {
  if (system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  Board board;
  const std::string trace = board.dir.file("trace");
  RunResult r = run_redirected(
      {.directory = board.dir.path(),
       .arguments = {"-o", trace, "-e", "trace=rt_sigprocmask,rt_sigaction,fcntl,openat",
                     executable_path(), "john"},
       // LeakSanitizer cannot work under ptrace; what is looked at here is the order.
       .env = {{"ASAN_OPTIONS", "detect_leaks=0"}},
       .program = "/usr/bin/strace"},
      "");
  if (r.exit_code != 255 && r.exit_code != 0)
    GTEST_SKIP() << "strace cannot trace here (exit " << r.exit_code << "): " << r.errors;
  const std::string calls = board.dir.read("trace");
  // Past the dynamic loader: the first call the program itself makes.
  const std::size_t hold = calls.find("rt_sigprocmask(SIG_BLOCK, [HUP INT TERM]");
  ASSERT_NE(hold, std::string::npos) << calls;
  const std::size_t handler = calls.find("rt_sigaction(SIGHUP");
  ASSERT_NE(handler, std::string::npos) << calls;
  EXPECT_LT(hold, handler) << calls;
  // The board's files come later still; so does the check of the standard descriptors.
  const std::size_t first_fcntl = calls.find("fcntl(");
  if (first_fcntl != std::string::npos) {
    EXPECT_LT(hold, first_fcntl) << calls;
  }
  EXPECT_LT(hold, calls.find("CONFIG.VNK")) << calls;
}

}  // namespace
}  // namespace vornak::test
