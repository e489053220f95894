/*
 * Starts a BBS host as a child process, plays a telnet caller against it and looks in /proc for
 * doors still running. What the host sends passes through pump, where take strips and answers the
 * telnet commands, and the remaining bytes reach the emulated screen that the wait functions
 * examine. Nothing is read from the connection in the background, so the screen changes only while
 * one of the waits runs. The functions at the end write a board and script the interviews,
 * comparing the caller's screen with that of a door on its own terminal.
 */
#include "tests/support/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/cp437.h"
#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/socket_run.h"

namespace vornak::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory must be given as the kernel reports it, absolute and with symbolic links resolved,
// because the paths are compared as text. Without /proc the count is 0.
int doors_running_in(const std::string& directory) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // readlink adds no terminating zero, so the arrays start zeroed and the last byte is held
    // back.
    char exe[4096] = {}, cwd[4096] = {};
    const std::string base = "/proc/" + pid;
    // The link cannot be read for a process that has just ended, a zombie or one of another
    // user's, and such a process is not counted.
    if (readlink((base + "/exe").c_str(), exe, sizeof exe - 1) <= 0) continue;
    if (readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1) <= 0) continue;
    if (std::string(exe) == executable_path() && std::string(cwd) == directory) ++count;
  }
  closedir(proc);
  return count;
}

// The time is returned whether the doors went or the wait ran out, so a caller has to count again
// to tell which, as expect_door_gone does.
double wait_for_no_door_in(const std::string& directory, std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  while (doors_running_in(directory) > 0 && Clock::now() < start + timeout) usleep(20000);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void expect_door_gone(const std::string& directory, const std::string& what) {
  const double gone = wait_for_no_door_in(directory, 10s);
  EXPECT_EQ(doors_running_in(directory), 0) << "the door outlived its caller: " << what;
  std::cout << "[figures] " << what << ": no door left running " << gone
            << " s after the caller hung up\n";
}

HostProcess::HostProcess(const RunOptions& options, const std::string& log) : log_(log) {
  pid_ = fork();
  if (pid_ == 0) {
    // O_CLOEXEC closes this descriptor when the host starts, while the copies dup2 makes on
    // standard output and error stay open. Both streams append to the one log.
    const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    exec_program(options);
  }
}

// The host gets about 2 s (200 waits of 10 ms) to end on SIGTERM before SIGKILL. The waitpid calls
// also reap it, so that no zombie is left.
HostProcess::~HostProcess() {
  kill(pid_, SIGTERM);
  for (int n = 0; n < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++n) usleep(10000);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool HostProcess::ready(int port, std::chrono::seconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (!listening_on_loopback(port)) {
    // A nonzero waitpid means the host is no longer running, so there is no point in waiting out
    // the time.
    if (Clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) != 0) return false;
    usleep(50000);
  }
  return true;
}

namespace {
// take relies on the order of these codes: those below WILL, except SB, are complete in two bytes,
// while WILL to DONT are followed by an option.
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
std::string bytes(std::initializer_list<unsigned char> list) {
  return {list.begin(), list.end()};
}
}  // namespace

TelnetCaller::TelnetCaller(int port, Terminal terminal)
    : fd_(connect_to_loopback(port)), terminal_(terminal) {}

// Setting fd_ to -1 lets the destructor call this again after a test has hung up, and turns later
// sends and reads into no-ops.
void TelnetCaller::hang_up() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TelnetCaller::type(const std::string& keys) {
  send(keys);
}

// pump returns true when nothing came within its 20 ms, so the loop goes on through silence and
// stops only at the deadline or a closed connection. The condition is then tried one last time.
bool TelnetCaller::wait_for(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline || !pump(20ms)) return condition();
  }
  return true;
}

// Rows are joined with line ends, so a text that wraps onto the next row is not found.
bool TelnetCaller::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
  return wait_for([&] { return screen_text().find(text) != std::string::npos; }, timeout);
}

void TelnetCaller::wait_quiet(std::chrono::milliseconds quiet) {
  // Starting one above the real size makes the first round run. The loop ends once a pump adds
  // nothing to data_.
  for (std::size_t before = data_.size() + 1; before != data_.size();) {
    before = data_.size();
    if (!pump(quiet)) return;
  }
}

std::string TelnetCaller::screen_text() const {
  std::string text;
  for (int r = 1; r <= screen_.rows(); ++r) text += row_text(r) + '\n';
  return text;
}

std::string TelnetCaller::row_text(int row) const {
  std::string text;
  for (int c = 1; c <= screen_.columns(); ++c) append_utf8(text, screen_.glyph(row, c));
  return text;
}

void TelnetCaller::send(const std::string& data) {
  // MSG_NOSIGNAL keeps a send to a closed connection from killing the test process with SIGPIPE.
  // The result is dropped, as the closing is noticed when pump reads.
  if (fd_ >= 0) (void)!::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
}

bool TelnetCaller::pump(std::chrono::milliseconds wait) {
  if (fd_ < 0 || closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[65536];
  const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  std::string shown;
  for (ssize_t i = 0; i < n; ++i) take(static_cast<unsigned char>(buffer[i]), shown);
  data_ += shown;
  // Only bytes from 128 up are translated, so escape sequences pass unchanged. Byte 196, for
  // instance, becomes the horizontal line U+2500. data_ has already taken the untranslated bytes.
  if (terminal_ == Terminal::Cp437) {
    std::string glyphs;
    for (char c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 128)
        glyphs += c;
      else
        append_utf8(glyphs, cp437_code_point(byte));
    }
    shown = glyphs;
  }
  screen_.feed(shown);
  // A reply exists only after the screen has read the request, so this follows feed. Without it, a
  // host that asks for the cursor position would get no answer.
  send(screen_.take_replies());
  return true;
}

// Handles one byte at a time and keeps an unfinished command in command_, so a command split
// between two reads is still recognised. An empty command_ means plain data.
void TelnetCaller::take(unsigned char b, std::string& shown) {
  if (command_.empty()) {
    if (b == IAC)
      command_ += static_cast<char>(b);
    else
      shown += static_cast<char>(b);
    return;
  }
  command_ += static_cast<char>(b);
  const auto verb = static_cast<unsigned char>(command_[1]);
  if (command_.size() == 2) {
    // A doubled IAC stands for one data byte 255.
    if (b == IAC) shown += static_cast<char>(b);
    if (b != SB && (b < WILL || b == IAC)) command_.clear();
    return;
  }
  if (verb == SB) {
    // A subnegotiation is collected until IAC SE, and its option is the third byte, after IAC and
    // SB.
    if (b == SE && static_cast<unsigned char>(command_[command_.size() - 2]) == IAC) {
      // SB TTYPE SEND: the terminal's type, which tells a host its character set.
      if (static_cast<unsigned char>(command_[2]) == kTtype)
        send(bytes({IAC, SB, kTtype, 0}) + (terminal_ == Terminal::Utf8 ? "xterm" : "ansi-bbs") +
             bytes({IAC, SE}));
      command_.clear();
    }
    return;
  }
  // IAC verb option: agree to what a terminal session needs, refuse the rest, once each.
  const unsigned char option = b;
  // verb and option are copies, so the command can be cleared before they are used.
  command_.clear();
  if (verb == DO || verb == DONT) {
    // Answering each option once keeps the two sides from replying to each other endlessly. A DONT
    // gets no reply but marks the option too, so a later DO for it is passed over.
    if (answered_do_[option]) return;
    answered_do_[option] = true;
    if (verb == DONT) return;
    const bool agree = option == kTtype || option == kNaws || option == kSga || option == kBinary;
    send(bytes({IAC, agree ? WILL : WONT, option}));
    // Width and then height, two bytes each with the high one first: 0, 80 and 0, 25. They must
    // match the default size of the Emulator that screen_ is made with.
    if (option == kNaws) send(bytes({IAC, SB, kNaws, 0, 80, 0, 25, IAC, SE}));
  } else {
    // The host's own options have a separate table, since binary and no go-ahead are agreed in
    // both directions and each needs its own answer.
    if (answered_will_[option]) return;
    answered_will_[option] = true;
    if (verb == WONT) return;
    const bool agree = option == kEcho || option == kSga || option == kBinary;
    send(bytes({IAC, agree ? DO : DONT, option}));
  }
}

void write_door_board(const TempDir& root, const std::string& folder,
                      const std::string& mail_directory) {
  root.write(folder + "/CONFIG.VNK", BoardConfig{.sysop = "Sam SysOp",
                                                 .bbs = "The Test BBS",
                                                 .mail = "Y",
                                                 .recipient = "sam",
                                                 .mail_directory = mail_directory,
                                                 .door_directory = root.file(folder)}
                                         .text());
  // The space after \xff also ends the escape, which would otherwise take in any hex digits that
  // followed.
  root.write(folder + "/STRINGS.VNK", "Welcome to the board.\r\nA few \xff questions first.\r\n");
  root.write(folder + "/QUESTION.DAT", "Your real name?\r\nWhere are you calling from?\r\n");
}

// The two deletes remove "ht" from "Smiht", and "th" completes "Smith". That step sends no Return,
// so the keys of second_answer must begin by ending the first answer, and must leave their own
// unended for the last step's Return.
std::vector<InterviewStep> interview_steps(const InterviewStep& second_answer) {
  return {
      {"the welcome screen", "", "[Paused]"},
      {"the first question, an answer typed", " Ann Smiht\x7f\x7fth", " Ann Smith"},
      second_answer,
      {"the notice prompt", "\r", "Please type a one line message"},
  };
}

// The door's own terminal is the reference. If it does not reach the expected text, there is
// nothing to compare with and the remaining steps are dropped, whereas a caller's screen that
// differs is recorded and the steps go on.
int compare_with_own_terminal(TelnetCaller& caller, PtyRun& own,
                              const std::vector<InterviewStep>& steps,
                              const std::function<std::string(const std::string&)>& seen) {
  int compared = 0;
  for (const InterviewStep& step : steps) {
    own.type(step.keys);
    caller.type(step.keys);
    if (!own.wait_for_text(step.shows)) {
      ADD_FAILURE() << step.what << ":\n" << own.screen_text();
      return compared;
    }
    // The reference has to settle first. The caller then has 10 s to match it, since its bytes
    // take the longer way through the host.
    own.wait_quiet(300ms);
    ++compared;
    EXPECT_TRUE(caller.wait_for([&] { return seen(caller.dump()) == seen(own.dump()); }, 10s))
        << "after " << step.what << ", the caller sees\n"
        << caller.dump() << "\nwhere the door's own terminal shows\n"
        << own.dump();
  }
  return compared;
}

// A failed ASSERT returns from this function alone: the test that called it carries on, with the
// caller still connected.
void answer_once_and_hang_up(TelnetCaller& caller) {
  caller.type(" Bob Jones\r");
  ASSERT_TRUE(caller.wait_for_text("Where are you calling from?")) << caller.screen_text();
  caller.type("Ber");
  ASSERT_TRUE(caller.wait_for_text(" Ber")) << caller.screen_text();
  caller.hang_up();
}

}  // namespace vornak::test
