// What the tests that run the door under a real BBS host share: the host's process, a caller
// who comes in over telnet with a terminal of their own, and a look at the doors still running.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/emulator.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {

// A file's whole contents; "" when it cannot be read.
std::string file_text(const std::string& path);
bool is_directory(const std::string& path);

// How many processes of the built door run with the directory as their current one.
int doors_running_in(const std::string& directory);
// Waits up to the time for no door to run there; the seconds it took.
double wait_for_no_door_in(const std::string& directory, std::chrono::milliseconds timeout);
// Checks that no door runs there within 10 s of a caller's hangup, and tells how long it took
// as a figure of `what`.
void expect_door_gone(const std::string& directory, const std::string& what);

// The host's process, its standard output and error in a log file; ended with the test.
class HostProcess {
 public:
  HostProcess(const RunOptions& options, const std::string& log);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Waits until the host listens for callers on the loopback port; false if it ended first or
  // the time ran out.
  bool ready(int port, std::chrono::seconds timeout) const;
  // What it has written, for a test that fails to show.
  std::string log() const { return file_text(log_); }

 private:
  int pid_ = -1;
  std::string log_;
};

// The caller's terminal: one of today's terminal emulators, which the host sends UTF-8, or a
// BBS terminal, which it sends CP437 (shown here through the CP437 glyph table, since libvterm
// reads UTF-8 alone).
enum class Terminal { Utf8, Cp437 };

// A caller with a telnet client and an 80x25 terminal, scripted. The client agrees to what a
// terminal session needs (binary, the host's echo, no go-ahead, its window size and terminal
// type), refuses every other option, and answers the host's cursor position requests as the
// terminal would.
class TelnetCaller {
 public:
  TelnetCaller(int port, Terminal terminal);
  ~TelnetCaller() { hang_up(); }
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  void hang_up();
  void type(const std::string& keys);

  // Reads what comes until the condition holds; false when the time runs out, or the host
  // closes the connection, first.
  bool wait_for(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool wait_for_text(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Reads until nothing has come for `quiet`.
  void wait_quiet(std::chrono::milliseconds quiet);
  // Whether the host has closed the connection.
  bool closed() const { return closed_; }

  std::string screen_text() const;      // each row's glyphs, in UTF-8
  std::string row_text(int row) const;  // the glyphs of one row (from 1), in UTF-8
  int cursor_row() const { return screen_.cursor().first; }
  std::string dump() const { return screen_.dump(); }
  // Every byte shown so far, telnet taken out (before the CP437 glyph table).
  const std::string& data() const { return data_; }

 private:
  void send(const std::string& bytes);
  bool pump(std::chrono::milliseconds wait);  // false once the host has closed the connection
  void take(unsigned char byte, std::string& shown);

  int fd_ = -1;
  Terminal terminal_;
  Emulator screen_;
  std::string command_;
  std::string data_;
  bool closed_ = false;
  bool answered_do_[256] = {};
  bool answered_will_[256] = {};
};

// The door's board the host tests run: CONFIG.VNK (mail on, to "sam"), the introductory text
// (with byte 255, a no-break space, which reaches the caller as one glyph on any connection but
// WWIV's pseudo-terminal, whose relay does not escape it for telnet) and two questions, written
// into the folder of `root`.
void write_door_board(const TempDir& root, const std::string& folder,
                      const std::string& mail_directory);
// The mail tool the host tests give the door: it keeps its arguments and the notice.
inline const std::string kArgumentsAndNoticeMailTool =
    "#!/bin/sh\necho \"$@\" >> args.txt\ncat VNKNEWU.TXT >> notices.txt\n";

// One step of the first caller's interview: keys typed, and what the door's own terminal shows
// once they have taken effect.
struct InterviewStep {
  const char* what;
  std::string keys;
  std::string shows;
};
// The welcome screen, the two answers (the second as given) and the notice prompt.
std::vector<InterviewStep> interview_steps(const InterviewStep& second_answer);

// The second caller of the host tests: at the first question, they answer "Bob Jones", begin the
// second answer with "Ber" and hang up once it shows.
void answer_once_and_hang_up(TelnetCaller& caller);

// Types each step on the caller's terminal and on the door's own (a pseudo-terminal of the
// test's), and checks after each that the caller sees what the door's own terminal shows, as
// `seen` gives it (every cell and the cursor, unless it leaves something out). The number of
// screens compared.
int compare_with_own_terminal(
    TelnetCaller& caller, PtyRun& own, const std::vector<InterviewStep>& steps,
    const std::function<std::string(const std::string&)>& seen = [](const std::string& dump) {
      return dump;
    });

}  // namespace vornak::test
