// Runs the built vornak executable the way a BBS does: with redirected standard streams, or
// on a pseudo-terminal read back through a terminal emulator (libvterm).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/events.h"

struct VTerm;
struct VTermScreen;

namespace vornak::test {

// How soon a door must be gone after its caller or a hangup. A sanitized build runs slower and
// checks for leaks at its exit, so it is given more time; the plain build holds the second.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::seconds kGoneLimit{3};
#else
inline constexpr std::chrono::seconds kGoneLimit{1};
#endif

// How many rounds of a repeated test this build runs: fewer in a sanitized build, where each
// run starts slowly.
constexpr int by_build([[maybe_unused]] int plain, [[maybe_unused]] int sanitized) {
#if defined(__SANITIZE_ADDRESS__)
  return sanitized;
#else
  return plain;
#endif
}

struct RunResult {
  std::string output;  // every byte written to standard output
  std::string errors;  // every byte written to standard error
  int exit_code = -1;  // -1: killed by a signal (or timed out)
};

// A system call that fails with `error`: every call of it, or only those whose argument number
// `argument` (from 0) is `value`, such as fcntl's command or open's flags.
struct Refusal {
  long call;
  int error;
  int argument = -1;
  unsigned value = 0;
};

struct RunOptions {
  std::string directory;                     // working directory
  std::vector<std::string> arguments;        // after the program's name
  std::map<std::string, std::string> env;    // added to (or replacing in) the environment
  std::chrono::milliseconds timeout{20000};  // killed after this
  long long rlimit_fsize = -1;               // RLIMIT_FSIZE for the program, in bytes; -1: as is
  long long rlimit_as = -1;                  // RLIMIT_AS for the program, in bytes; -1: as is
  long long rlimit_nofile = -1;              // RLIMIT_NOFILE for the program; -1: as is
  // A program that runs vornak (valgrind and its options): found on PATH, given vornak's path
  // and arguments after its own.
  std::vector<std::string> wrapper;
  std::string program;      // a program to run in vornak's place (its path); empty: vornak
  std::string error_file;   // where standard error goes (created anew); empty: the test's own
  std::vector<int> closed;  // descriptors the program starts with closed (0, 1, 2)
  // Descriptors the program starts with, as a host leaves them open in a door: each number in
  // the program, the test's descriptor put there (not with rlimit_nofile, which closes them).
  std::map<int, int> inherited;
  // PtyRun: whether the pseudo-terminal is the program's controlling terminal (then its
  // closing sends SIGHUP); if not, the program runs in a session of its own without one.
  bool controlling_terminal = true;
  // PtyRun: the emulated terminal shows the bytes 128-255 as their CP437 glyphs, as a caller's
  // UTF-8 terminal does behind a host that converts a CP437 door's output for it.
  bool cp437_terminal = false;
  // The program (and whatever it starts) finds pidfd_open(2) missing, as on a kernel before
  // 5.3 or in a sandbox that does not know the call.
  bool without_pidfd = false;
  // The program (and whatever it starts) cannot make an event descriptor (eventfd(2) says
  // EMFILE), as when no descriptor is left.
  bool without_eventfd = false;
  // The program (and whatever it starts) finds close_range(2) missing, as on a kernel before
  // 5.9.
  bool without_close_range = false;
  // The program starts with SIGCHLD ignored, as a host may leave it: the system reaps its
  // children itself, and waitpid(2) finds none.
  bool children_reaped_by_the_system = false;
  // Other system calls the program (and whatever it starts) finds failing.
  std::vector<Refusal> refused;
  // PtyRun: the window size the pseudo-terminal reports, where it is not the emulator's (a
  // terminal that tells 0 rows or columns); negative: the emulator's own.
  int reported_rows = -1;
  int reported_columns = -1;
};

// In a child process: installs a seccomp filter that makes each of the calls fail, for this
// process and whatever it starts; ends the process with status 125 where it cannot.
void refuse_system_calls(const std::vector<Refusal>& refusals);

// Whether RunOptions' without_pidfd, without_eventfd, without_close_range and refused, and
// refuse_system_calls(), can be had here (a seccomp filter for this machine's system calls).
bool can_refuse_system_calls();

// In a child process: sets up what the options ask for and executes the program with its
// arguments (or its wrapper); never returns.
[[noreturn]] void exec_program(const RunOptions& options);

// Waits for the child to end; kills it when the deadline passes. Its exit code, -1 if it was
// killed.
int reap(int pid, std::chrono::steady_clock::time_point deadline);

// Redirected streams: standard input is `input` (then end of file), output collected.
RunResult run_redirected(const RunOptions& options, const std::string& input);

// The program on a pseudo-terminal of 80x25, its output fed to libvterm.
class PtyRun {
 public:
  explicit PtyRun(const RunOptions& options, int rows = 25, int columns = 80);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  void type(const std::string& bytes);
  // Bytes for the emulated terminal itself, as if another program wrote them after this one.
  void feed_terminal(const std::string& bytes);
  // Reads output until the predicate holds on the screen or the timeout passes; false then.
  bool wait_for(const std::function<bool(PtyRun&)>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Waits until the row shows the text (trailing blanks ignored).
  bool wait_for_row(int row, const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  bool wait_for_text(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Reads what the program has written so far, without waiting for more.
  void read_output();
  // Reads output until none has come for `quiet`.
  void wait_quiet(std::chrono::milliseconds quiet);
  // Waits for the program's end, reading what it still writes; its exit code, -1 if killed.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Whether the program ended within the time (it is left running otherwise).
  bool has_exited(std::chrono::milliseconds timeout);
  // Reads as a host's relay that stops at the program's end: each turn it waits a little for
  // output, looks whether the program has ended (and stops then, whatever is still unread),
  // reads at most `read_size` bytes and passes them on, which takes it `pace`. The exit code,
  // -1 if it did not end in the time.
  int relay_until_exit(std::size_t read_size, std::chrono::milliseconds pace,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Whether the program sleeps in a wait with no signal pending: every signal sent to it has
  // been taken, and it waits again.
  bool waits_with_no_signal_pending() const;
  // Presses the key again and again until the program ends: for a wait that throws away the
  // keys typed before it, which a test cannot see begin. The exit code, -1 if it never ends.
  int press_until_exit(const std::string& key);

  // The screen as the emulator shows it; rows and columns from 1.
  std::string row_text(int row) const;  // UTF-8, trailing blanks cut
  std::string screen_text() const;      // every row, joined with '\n'
  std::string dump() const;             // every cell and the cursor (see screen_dump)
  unsigned codepoint(int row, int column) const;
  struct Colours {
    int foreground;  // palette index 0-15 as the terminal's ANSI palette numbers it
    int background;
    bool bold;
    bool blink;
    bool default_foreground;  // the terminal's own colours, shown as 7 and 0 above
    bool default_background;
  };
  Colours colours(int row, int column) const;
  Colours pen() const;  // what the next character written gets
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE value
  // How often the program set a terminal property (a VTERM_PROP_* number), and the last title.
  int property_sets(int prop) const;
  const std::string& title() const { return title_; }
  std::pair<int, int> cursor() const;  // row, column from 1
  const std::string& raw_output() const { return raw_; }
  int master_fd() const { return master_; }
  int pid() const { return pid_; }
  void close_master();

 private:
  void pump(std::chrono::milliseconds wait);
  static int on_settermprop(int prop, void* value, void* user);

  int master_ = -1;
  int pid_ = -1;
  int exit_code_ = -2;  // -2: still running
  std::unique_ptr<ChildEnd> end_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string raw_;
  bool cursor_visible_ = true;
  int cursor_shape_ = 0;
  bool cp437_terminal_ = false;
  std::map<int, int> property_sets_;
  std::string title_;
};

// The built program; the program on a file system that throws on opening one file (see
// tests/programs); the program linked against the shared C library; a path in the source tree.
std::string executable_path();
std::string faulty_executable_path();
std::string shared_libc_executable_path();
std::string source_path(const std::string& relative);

}  // namespace vornak::test
