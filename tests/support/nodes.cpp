/*
 * Drives several runs of the door at once and checks what they leave on a shared board. A caller
 * is a child process whose keys arrive by pipe, terminal or socket, and the helpers that take a
 * Caller work on any of these kinds. How far a run has come is read from /proc or from its
 * captured output, so the tests wait on what a run does and not on fixed delays. The log and
 * notice checks then compare whole records byte for byte, with clock readings masked or matched by
 * pattern.
 */
#include "tests/support/nodes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>

#include "testing/board_config.h"
#include "tests/support/printable.h"
#include "tests/support/record_text.h"

namespace vornak::test {

using Clock = std::chrono::steady_clock;

// The sleep leaves time for another run to change VNKNEWU.TXT before it is copied, so a notice
// shared by mistake shows in the copy. The shell's process number in the name keeps tools running
// together from overwriting each other's copy.
const std::string kRecordingMailTool = "#!/bin/sh\nsleep 0.05\ncp VNKNEWU.TXT read.$$\n";

std::string beside_door(const std::string& name) {
  return std::filesystem::path(executable_path()).parent_path() / name;
}

// For n = 2 this gives "Question 1?\r\nQuestion 2?\r\n"; for 0 or less, an empty string.
std::string questions(int n) {
  std::string q;
  for (int i = 1; i <= n; ++i) q += "Question " + std::to_string(i) + "?\r\n";
  return q;
}

std::string config(const std::string& mail, const std::string& mail_dir,
                   const std::string& door_dir) {
  return BoardConfig{.mail = mail,
                     .recipient = "Sam SysOp",
                     .mail_directory = mail_dir,
                     .door_directory = door_dir}
      .text();
}

namespace {

// Whether the process has ended, leaving it to be waited for.
bool has_ended(pid_t pid) {
  // With WNOHANG waitid also returns 0 while the child still runs. The zeroed si_pid then stays 0,
  // so comparing it with pid is what tells the two cases apart. WNOWAIT keeps the exit status for
  // wait_exit().
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

}  // namespace

// Looks through the links in /proc/<pid>/fd and compares only the last part of each target, so a
// file of that name in any directory counts. A descriptor closed between the listing and the
// reading of its link is passed over.
bool Caller::holds_open(const std::string& name) const {
  std::error_code error;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid()) + "/fd", error)) {
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.filename() == name) return true;
  }
  return false;
}

PipeCaller::PipeCaller(const std::string& directory, const std::string& output,
                       const std::string& user, const std::map<std::string, std::string>& env,
                       const std::string& program_path)
    : output_(output) {
  signal(SIGPIPE, SIG_IGN);  // typing to a run that has ended is an error to see, not a kill
  int fds[2];
  // Close-on-exec matters with several callers: a later child would otherwise inherit the write
  // end of this pipe, and closing in_ would no longer give this run its end of input. The copies
  // made by dup2 do not carry the flag, so the door keeps its standard input.
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  const std::string program = program_path.empty() ? executable_path() : program_path;
  std::string name = user;
  char* argv[] = {const_cast<char*>(program.c_str()), name.data(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    // The output is opened before chdir, so a relative output path is taken from the test's
    // directory, while a relative program path would be taken from the board's. Failures leave
    // through _exit, which runs none of the test process's exit handlers: 126 for the set-up, 127
    // for a failed execv.
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || chdir(directory.c_str()) != 0) _exit(126);
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    dup2(fds[0], STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    close(out);  // the door and its mail tool get standard output alone
    execv(program.c_str(), argv);
    _exit(127);
  }
  // While the parent held a read end, writing to an ended run would fill the pipe and not fail
  // with EPIPE, which type() relies on.
  close(fds[0]);
  in_ = fds[1];
}

PipeCaller::~PipeCaller() {
  if (in_ >= 0) close(in_);
  // A test that returns early still leaves no running door or zombie behind. After wait_exit() has
  // reaped the child its number may belong to another process, so it must not be signalled.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void PipeCaller::type(const std::string& keys) {
  const ssize_t put = write(in_, keys.data(), keys.size());
  if (put < 0 && errno == EPIPE) return;  // the run has ended: its exit code says how
  ASSERT_EQ(put, static_cast<ssize_t>(keys.size()));
}

int PipeCaller::wait_exit() {
  // Closing the input first lets a door that is still reading see the end of its keys; otherwise
  // the wait below might never finish.
  if (in_ >= 0) close(in_);
  in_ = -1;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  reaped_ = true;
  // A run ended by a signal gives -1, which sweep_kill_points takes as killed. A second call also
  // gives -1, since the child is already reaped.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PipeCaller::shown() const {
  const std::string all = output();
  // Keeps the last 300 bytes for a failure message: of 1000 bytes, those from 700 on.
  return all.substr(all.size() > 300 ? all.size() - 300 : 0);
}

std::string PipeCaller::output() const {
  std::ifstream in(output_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TerminalCaller::TerminalCaller(const std::string& directory, const std::string& user)
    : pty_({.directory = directory, .arguments = {user}}) {}

bool TerminalCaller::ready() {
  return pty_.wait_for_text("[Paused]", std::chrono::seconds(60));
}

bool TerminalCaller::shows(const std::string& text, std::chrono::milliseconds timeout) {
  return pty_.wait_for_text(text, timeout);
}

SocketCaller::SocketCaller(const std::string& directory, const std::string& user)
    : run_({.directory = directory, .arguments = {user}}, SocketRun::Host::Test) {}

// Polls /proc without reaping, so a zombie counts as ended and its exit code can still be
// collected. The state is checked before the time limit, and *took is set at each poll, on a
// timeout too.
bool ended_within(pid_t pid, std::chrono::milliseconds timeout, std::chrono::milliseconds* took) {
  const auto start = Clock::now();
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    // The state follows the command's closing parenthesis.
    const std::size_t close = fields.rfind(')');
    const bool ended = !stat || close == std::string::npos || close + 2 >= fields.size() ||
                       fields[close + 2] == 'Z' || fields[close + 2] == 'X';
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (took) *took = elapsed;
    if (ended) return true;
    if (elapsed > timeout) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<std::string> spool_files(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // Takes "NEWUSER.DAT.1.SPL" but not a file named just ".SPL". The sort below is needed because
    // a directory lists its entries in no fixed order.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".SPL") == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int TerminalCaller::wait_exit() {
  return pty_.wait_exit(std::chrono::seconds(60));
}

std::vector<std::string> random_answers(std::mt19937& random, int count) {
  static const std::string letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-!?";
  // Both bounds are included, so an answer with its line end takes 97 to 142 bytes of a record.
  // The length check in whole_records depends on this and on the number of questions.
  std::uniform_int_distribution<int> length(95, 140);
  std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
  std::vector<std::string> answers;
  for (int q = 0; q < count; ++q) {
    std::string answer;
    for (int n = length(random); n > 0; --n) answer += letters[letter(random)];
    answers.push_back(answer);
  }
  return answers;
}

std::string keys_for(const std::vector<std::string>& answers) {
  // The k answers the key wait before the first question; {"n1", "n2"} becomes "kn1\rn2\r".
  std::string keys = "k";
  for (const std::string& answer : answers) keys += answer + "\r";
  return keys;
}

// Types keys[i] to callers[i] in random pieces, in a new order each round. Each unfinished caller
// gets at least one byte a round, so the loop ends; the same generator state repeats the same
// sequence.
void type_out_of_step(const std::vector<Caller*>& callers, const std::vector<std::string>& keys,
                      std::mt19937& random) {
  std::vector<std::size_t> typed(callers.size(), 0);
  std::vector<std::size_t> order(callers.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::uniform_int_distribution<std::size_t> piece(1, 64);
  for (bool more = true; more;) {
    more = false;
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i : order) {
      if (typed[i] >= keys[i].size()) continue;
      // substr stops at the end of the keys, so the last piece may be shorter than the drawn
      // length.
      const std::string part = keys[i].substr(typed[i], piece(random));
      callers[i]->type(part);
      typed[i] += part.size();
      more = more || typed[i] < keys[i].size();
    }
    // Output is drained between rounds so that a run does not stall on a full terminal or socket
    // while others are typed to.
    for (Caller* caller : callers) caller->read_output();
  }
}

// Walks the log from skip, with each record beginning exactly where the last one ended, and
// returns the users in log order. A stray byte, an unknown user or a mixed record adds a failure
// and ends the walk, because no later boundary could be relied on.
std::vector<std::string> whole_records(
    const std::string& log, std::size_t skip,
    const std::map<std::string, std::vector<std::string>>& answers) {
  static const std::regex header(
      "Username ([A-Z0-9]+)\r\nDate/Time \\d\\d-\\d\\d-\\d{4}/\\d\\d:\\d\\d:\\d\\d\r\n");
  std::vector<std::string> users;
  std::size_t at = skip;
  std::smatch m;
  while (at < log.size()) {
    // Must be a named string that outlives the uses of m, which holds iterators into it.
    // match_continuous ties the header to the first byte, so a header further on does not hide
    // garbage before it.
    const std::string rest = log.substr(at, 200);
    if (!std::regex_search(rest, m, header, std::regex_constants::match_continuous)) {
      ADD_FAILURE() << "no record begins at byte " << at << ": " << rest;
      return users;
    }
    const std::string user = m[1];
    const auto given = answers.find(user);
    if (given == answers.end()) {
      ADD_FAILURE() << "a record of " << user << " at byte " << at;
      return users;
    }
    std::string body;
    for (const std::string& answer : given->second) body += answer + "\r\n";
    body += kFooter;
    const std::size_t start = at + static_cast<std::size_t>(m.length(0));
    if (log.compare(start, body.size(), body) != 0) {
      ADD_FAILURE() << "the record of " << user << " at byte " << at
                    << " is not whole: " << log.substr(start, 300);
      return users;
    }
    const std::size_t length = m.length(0) + body.size();
    EXPECT_TRUE(length >= 2000 && length <= 3000) << user << "'s record holds " << length;
    users.push_back(user);
    at = start + body.size();
  }
  return users;
}

// Collects the copies made by kRecordingMailTool, in directory order, so callers must not expect
// the order of the runs.
std::vector<std::string> notices_read(const std::string& mail_dir) {
  std::vector<std::string> read;
  for (const auto& entry : std::filesystem::directory_iterator(mail_dir)) {
    if (entry.path().filename().string().rfind("read.", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    read.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return read;
}

// Used both for the typed note and for the expected notice, so the two stay equal.
std::string note_of(const std::string& user) {
  return "a note from " + user;
}

// "Logged on at: \no09:15:00" becomes "Logged on at: \noT", and the date becomes D, as
// expected_notice writes them. The \no is a literal backslash code in the notice.
std::string masked(const std::string& notice) {
  static const std::regex time("(Logged on at: \\\\no)\\d\\d:\\d\\d:\\d\\d");
  static const std::regex date("(Logged on: \\\\no)\\d\\d-\\d\\d-\\d{4}");
  return std::regex_replace(std::regex_replace(notice, time, "$1T"), date, "$1D");
}

std::string expected_notice(const std::string& user) {
  return "\r\n\\rd" + std::string(19, ' ') + "N E W   U S E R   N O T I C E\r\n" +
         std::string(26, ' ') + "\\no Vornak\r\n\r\n \\yeUsername: \\no" + user +
         "\r\n \\yeLogged on at: \\noT\r\n \\yeLogged on: \\noD\r\n\r\n \\yeNote to SysOp: \\no" +
         note_of(user) + "\r\n";
}

std::vector<std::string> finish_together(const std::vector<std::string>& board_dirs,
                                         const TempDir& outputs, const std::string& prefix,
                                         const std::map<std::string, std::string>& env, int nodes) {
  std::vector<std::unique_ptr<PipeCaller>> callers;
  std::vector<std::string> users;
  for (int n = 0; n < nodes; ++n) {
    const std::string user = prefix + std::to_string(n);
    users.push_back(user);
    // Callers are dealt to the boards in turn: with two directories, nodes 0, 2 and 4 use the
    // first, 1 and 3 the second.
    callers.push_back(std::make_unique<PipeCaller>(board_dirs[n % board_dirs.size()],
                                                   outputs.file(user), user, env));
    // The note's Enter is held back, so each run stops at its last question until all have reached
    // it.
    callers.back()->type("ka" + std::to_string(n) + "\rb\r" + note_of(user));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (int n = 0; n < nodes; ++n) {
    PipeCaller& caller = *callers[n];
    while (caller.output().find("to the SysOp now:") == std::string::npos) {
      // A run that ended before it asked never will: say what it showed, and do not wait on.
      const bool ended = has_ended(caller.pid());
      if (ended || Clock::now() > deadline) {
        ADD_FAILURE() << users[n] << (ended ? " ended before it asked" : " never asked")
                      << " for its note, showing\n"
                      << printable_bytes(caller.shown());
        // Returning destroys the callers, which kills and reaps the runs still waiting.
        return users;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Nothing is waited for between these, so the runs finish as close together as possible.
  for (auto& caller : callers) caller->type("\r");
  for (int n = 0; n < nodes; ++n)
    EXPECT_EQ(callers[n]->wait_exit(), 0) << users[n] << " showing\n"
                                          << printable_bytes(callers[n]->shown());
  return users;
}

}  // namespace vornak::test

namespace vornak::test {

// True once the process sleeps inside ppoll. An ended process or a timeout gives false.
bool waits_for_a_key(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (;;) {
    std::ifstream stat(proc + "/stat"), call(proc + "/syscall");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z')
      return false;
    long number = -1;
    // The syscall file holds the word "running" for a process on a processor, so reading a number
    // fails and the poll goes on.
    if (line[close + 2] == 'S' && (call >> number) && number == SYS_ppoll) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The bytes the process has read so far, of every file.
long long bytes_read(pid_t pid) {
  // The file holds pairs such as "rchar: 1234"; rchar counts what read calls returned, from pipes
  // and terminals too. -1 means the count could not be had.
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string word; io >> word;) {
    long long value = 0;
    if (!(io >> value)) break;
    if (word == "rchar:") return value;
  }
  return -1;
}

// The caller must already be asleep in a key wait. Without the byte count, waits_for_a_key could
// see that old wait, before the keys had woken the run, and report it as the next one.
bool type_and_await_the_next_wait(Caller& caller, const std::string& keys) {
  // A run asleep in its wait reads nothing else before the keys that wake it.
  const long long before = bytes_read(caller.pid());
  if (before < 0) return false;
  caller.type(keys);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    caller.read_output();
    const long long now = bytes_read(caller.pid());
    if (now < 0) return false;
    // With 1000 bytes read before and 5 keys typed, this waits for 1005 or more, since the woken
    // run may read other files as well.
    if (now >= before + static_cast<long long>(keys.size())) break;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return waits_for_a_key(caller.pid());
}

}  // namespace vornak::test
