// A caller who leaves while the door waits on someone else: for another node's notice, whose
// mail tool never ends, or for the node's own mail tool that never ends. Whether the caller is
// on a telnet socket or on a pseudo-terminal, controlling or not, and however the line goes
// (closed, reset), the door ends within a second with exit code 0, the record kept, and the
// mail tool left running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/events.h"
#include "tests/support/mail_board.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string record_of(const std::string& user) {
  return "Username " + user + "\r\nDate/Time D/T\r\nAlice\r\n" + kFooter;
}

// A board whose mail tool tells its pid once it runs and then never ends. It ignores the
// terminal's hangup and lets go of the caller's line and the door's pipe, as a mail tool that
// must deliver whatever happens would.
struct Board {
  Board() {
    make_mail_board(dir, "Your real name?",
                    "trap '' HUP\n"
                    "exec </dev/null >/dev/null 2>&1\n"
                    "echo $$ > tool.new && mv tool.new tool.pid\n"
                    "exec sleep 600\n");
  }
  RunOptions options(const std::string& user) const {
    return {.directory = dir.path(), .arguments = {user}, .timeout = 30s};
  }
  pid_t tool_pid() const {
    std::istringstream in(dir.read("mail/tool.pid"));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  TempDir dir;
};

enum class Line { SocketClosed, SocketReset, TerminalClosed, OtherTerminalClosed };

const char* line_name(Line line) {
  switch (line) {
    case Line::SocketClosed: return "telnet socket closed";
    case Line::SocketReset: return "telnet socket reset";
    case Line::TerminalClosed: return "controlling terminal closed";
    case Line::OtherTerminalClosed: return "terminal that is not the controlling one closed";
  }
  return "?";
}

// One caller, on the line given, from the welcome screen to the end of the note.
class Caller {
 public:
  Caller(Line line, RunOptions options) : line_(line) {
    if (line == Line::SocketClosed || line == Line::SocketReset) {
      socket_ = std::make_unique<SocketRun>(options, SocketRun::Host::Test);
    } else {
      options.controlling_terminal = line == Line::TerminalClosed;
      terminal_ = std::make_unique<PtyRun>(options);
    }
  }
  // Past the pause, the answer and the note given.
  bool answer_everything() {
    const bool paused =
        socket_ ? socket_->wait_for("[Paused]") : terminal_->wait_for_text("[Paused]");
    if (!paused) return false;
    const std::string keys = "kAlice\rHello\r";
    socket_ ? socket_->send(keys) : terminal_->type(keys);
    return true;
  }
  void leave() {
    switch (line_) {
      case Line::SocketClosed: socket_->close_sending(); break;
      case Line::SocketReset: socket_->reset(); break;
      case Line::TerminalClosed:
      case Line::OtherTerminalClosed: terminal_->close_master(); break;
    }
  }
  int pid() const { return socket_ ? socket_->pid() : terminal_->pid(); }
  int wait_exit() { return socket_ ? socket_->wait_exit(5s) : terminal_->wait_exit(5s); }

 private:
  Line line_;
  std::unique_ptr<SocketRun> socket_;
  std::unique_ptr<PtyRun> terminal_;
};

// The caller leaves; the door must end within the limit with exit code 0.
void leave_and_expect_end(Caller& caller, Line line, const char* who) {
  SCOPED_TRACE(who);
  ASSERT_TRUE(running(caller.pid())) << "the door did not wait";
  const auto left = Clock::now();
  caller.leave();
  const std::optional<std::chrono::microseconds> took = time_to_end(caller.pid(), left, 10s);
  ASSERT_TRUE(took.has_value()) << "the door was still running 10 s after its caller left";
  EXPECT_LE(*took, kGoneLimit);
  std::cout << "[ figure ] " << line_name(line) << ": " << who << " ended " << took->count()
            << " us after the caller left\n";
  EXPECT_EQ(caller.wait_exit(), 0);
}

bool alive(pid_t pid) {
  return pid > 0 && kill(pid, 0) == 0;
}

// The first caller's mail tool never ends, so that node holds the notice lock for ever; the
// second caller comes to the lock and waits. The second leaves, then the first.
void both_callers_leave(Line line, bool without_pidfd) {
  SCOPED_TRACE(line_name(line));
  Board board;
  RunOptions first_options = board.options("first");
  first_options.without_pidfd = without_pidfd;
  pid_t tool = 0;
  {
    DirectoryEvents tool_started(board.dir.file("mail"), IN_MOVED_TO);
    Caller first(line, first_options);
    ASSERT_TRUE(first.answer_everything());
    ASSERT_TRUE(tool_started.wait_for("tool.pid", 10s)) << "the mail tool never ran";
    tool = board.tool_pid();

    DirectoryEvents lock_opened(board.dir.file("mail"), IN_OPEN);
    Caller second(line, board.options("second"));
    ASSERT_TRUE(second.answer_everything());
    ASSERT_TRUE(lock_opened.wait_for("VNKNEWU.LCK", 10s)) << "the second never came to the lock";

    leave_and_expect_end(second, line, "the node waiting for the notice lock");
    leave_and_expect_end(first, line,
                         without_pidfd ? "the node waiting for its own mail tool, without pidfd"
                                       : "the node waiting for its own mail tool");
  }
  EXPECT_TRUE(alive(tool)) << "the mail tool was ended";
  if (tool > 0) kill(tool, SIGKILL);
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")), record_of("FIRST") + record_of("SECOND"));
}

constexpr Line kEveryLine[] = {Line::SocketClosed, Line::SocketReset, Line::TerminalClosed,
                               Line::OtherTerminalClosed};

TEST(CallerGone, WhileAMailToolNeverEndsEitherNodeEndsWithinASecond) {
  for (Line line : kEveryLine) both_callers_leave(line, false);
}

// Where the system has no pidfd (before Linux 5.3, or in a sandbox that refuses the call), the
// door looks for its mail tool's end now and then; its caller leaving still ends the wait.
TEST(CallerGone, WithoutPidfdsTheWaitForTheMailToolStillEnds) {
  if (!can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to refuse pidfd_open on this architecture";
  for (Line line : kEveryLine) both_callers_leave(line, true);
}

}  // namespace
}  // namespace vornak::test
