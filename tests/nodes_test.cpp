// A multi-node BBS starts the door for several callers at once in one directory, on pipes and
// on pseudo-terminals, each typing at their own pace. Every record reaches NEWUSER.DAT whole
// and in one place, whatever its length; a run killed outright leaves nothing of its record;
// every mail tool run reads its own caller's notice; and a hangup ends a wait for another
// node's notice as it ends any wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 8;  // half of them on pipes, half on pseudo-terminals
constexpr int kQuestions = 20;
const std::string kFooter =
    "        <> End Of User Info <>\r\n"
    "----------------------------------------\r\n";
// What was in the log before, with a DOS end mark that the first record writes over.
const std::string kEarlier = "Username EARLIER\r\nDate/Time 01-02-1995/10:00:00\r\n" + kFooter;

int rounds(int plain, int sanitized) {
  const char* text = std::getenv("VORNAK_NODES_ROUNDS");
  if (text) return std::max(1, std::atoi(text));
#if defined(__SANITIZE_ADDRESS__)
  (void)plain;
  return sanitized;  // each sanitized run starts slowly
#else
  (void)sanitized;
  return plain;
#endif
}

// The companion programs, built beside the door.
std::string beside_door(const std::string& name) {
  return std::filesystem::path(executable_path()).parent_path() / name;
}

std::string questions(int n) {
  std::string q;
  for (int i = 1; i <= n; ++i) q += "Question " + std::to_string(i) + "?\r\n";
  return q;
}

std::string config(const std::string& mail, const std::string& mail_dir,
                   const std::string& door_dir = "") {
  return "Sam\r\nBBS\r\n" + mail + "\r\nSam SysOp\r\n" + mail_dir + "\r\n" + door_dir +
         "\r\n11\r\n14\r\n";
}

// A caller on one node: the door run, and the keys still to come.
class Caller {
 public:
  virtual ~Caller() = default;
  virtual void type(const std::string& keys) = 0;
  virtual void read_output() {}  // a terminal must be read, or the run stops writing to it
  virtual int wait_exit() = 0;
  virtual pid_t pid() const = 0;

  // Whether the run has this file of the board open right now.
  bool holds_open(const std::string& name) const {
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid()) + "/fd", error)) {
      const auto target = std::filesystem::read_symlink(fd.path(), error);
      if (!error && target.filename() == name) return true;
    }
    return false;
  }
};

// Standard input a pipe the test writes, standard output a file.
class PipeCaller : public Caller {
 public:
  PipeCaller(const std::string& directory, const std::string& output, const std::string& user,
             const std::map<std::string, std::string>& env = {})
      : output_(output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    const std::string program = executable_path();
    std::string name = user;
    char* argv[] = {const_cast<char*>(program.c_str()), name.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || chdir(directory.c_str()) != 0) _exit(126);
      for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
      dup2(fds[0], STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      close(out);  // the door and its mail tool get standard output alone
      execv(program.c_str(), argv);
      _exit(127);
    }
    close(fds[0]);
    in_ = fds[1];
  }
  ~PipeCaller() override {
    if (in_ >= 0) close(in_);
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void type(const std::string& keys) override {
    ASSERT_EQ(write(in_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int wait_exit() override {
    if (in_ >= 0) close(in_);
    in_ = -1;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid() const override { return pid_; }
  std::string output() const {
    std::ifstream in(output_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string output_;
  pid_t pid_ = -1;
  int in_ = -1;
  bool reaped_ = false;
};

// On a pseudo-terminal; typing begins once the welcome screen waits for its key, when the
// terminal is in the run's own mode.
class TerminalCaller : public Caller {
 public:
  TerminalCaller(const std::string& directory, const std::string& user)
      : pty_({.directory = directory, .arguments = {user}}) {}

  bool ready() { return pty_.wait_for_text("[Paused]", std::chrono::seconds(60)); }
  bool shows(const std::string& text) { return pty_.wait_for_text(text, std::chrono::seconds(60)); }
  void type(const std::string& keys) override { pty_.type(keys); }
  void read_output() override { pty_.read_output(); }
  int wait_exit() override { return pty_.wait_exit(std::chrono::seconds(60)); }
  pid_t pid() const override { return pty_.pid(); }

 private:
  PtyRun pty_;
};

// Answers of 95-140 letters and digits: with 20 questions, records of 2-3 KB.
std::vector<std::string> random_answers(std::mt19937& random, int count) {
  static const std::string letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-!?";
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

// The pause key, then each answer and Enter.
std::string keys_for(const std::vector<std::string>& answers) {
  std::string keys = "k";
  for (const std::string& answer : answers) keys += answer + "\r";
  return keys;
}

// Hands each caller its keys in pieces of 1-64 bytes, the callers in a new random order on
// every pass, so that no two type in step.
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
      const std::string part = keys[i].substr(typed[i], piece(random));
      callers[i]->type(part);
      typed[i] += part.size();
      more = more || typed[i] < keys[i].size();
    }
    for (Caller* caller : callers) caller->read_output();
  }
}

// The records of a log after its first `skip` bytes, each checked whole against the answers
// its caller gave: the user names of the records in the order found; a failure where the log
// holds anything else.
std::vector<std::string> whole_records(
    const std::string& log, std::size_t skip,
    const std::map<std::string, std::vector<std::string>>& answers) {
  static const std::regex header(
      "Username ([A-Z0-9]+)\r\nDate/Time \\d\\d-\\d\\d-\\d{4}/\\d\\d:\\d\\d:\\d\\d\r\n");
  std::vector<std::string> users;
  std::size_t at = skip;
  std::smatch m;
  while (at < log.size()) {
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

class Board {
 public:
  Board() {
    dir.write("CONFIG.VNK", config("N", ""));
    dir.write("STRINGS.VNK", "Welcome.\r\n");
    dir.write("QUESTION.DAT", questions(kQuestions));
    dir.write("NEWUSER.DAT", kEarlier + "\x1A\x1A\x1A");
  }
  TempDir dir, outputs;
};

// Eight callers at once, four on pipes and four on terminals, with records of 2-3 KB, over
// several rounds on one log; checked through the log's bytes after each round and through
// vornak-answers at the end.
TEST(Nodes, EveryLongRecordReachesTheLogWholeWhateverTheTyping) {
  Board board;
  std::map<std::string, std::vector<std::string>> answers;
  std::size_t checked = kEarlier.size();
  const int round_count = rounds(6, 2);
  for (int round = 0; round < round_count; ++round) {
    const unsigned seed = 2000u + static_cast<unsigned>(round);
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<Caller>> callers;
    std::vector<std::string> keys, users;
    for (int n = 0; n < kNodes; ++n) {
      const std::string user = "R" + std::to_string(round) + "NODE" + std::to_string(n);
      users.push_back(user);
      answers[user] = random_answers(random, kQuestions);
      keys.push_back(keys_for(answers[user]));
      if (n % 2 == 0) {
        callers.push_back(
            std::make_unique<PipeCaller>(board.dir.path(), board.outputs.file(user), user));
      } else {
        auto terminal = std::make_unique<TerminalCaller>(board.dir.path(), user);
        ASSERT_TRUE(terminal->ready()) << user << " never showed its welcome screen";
        callers.push_back(std::move(terminal));
      }
    }
    std::vector<Caller*> all;
    for (auto& caller : callers) all.push_back(caller.get());
    type_out_of_step(all, keys, random);
    for (int n = 0; n < kNodes; ++n) ASSERT_EQ(callers[n]->wait_exit(), 0) << users[n];

    const std::string log = board.dir.read("NEWUSER.DAT");
    ASSERT_EQ(log.compare(0, kEarlier.size(), kEarlier), 0) << "the earlier record changed";
    const std::vector<std::string> found = whole_records(log, checked, answers);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              std::set<std::string>(users.begin(), users.end()));
    EXPECT_EQ(found.size(), users.size());
    if (testing::Test::HasFailure()) return;
    checked = log.size();
  }

  // The SysOp's view: every record complete, every answer under its question, in order.
  RunResult listed = run_redirected({.directory = board.dir.path(),
                                     .arguments = {"--json"},
                                     .program = beside_door("vornak-answers")},
                                    "");
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  std::istringstream lines(listed.output);
  std::string line;
  std::set<std::string> complete;
  while (std::getline(lines, line)) {
    const std::size_t name_at = line.find("\"username\":\"") + 12;
    const std::string user = line.substr(name_at, line.find('"', name_at) - name_at);
    if (user == "EARLIER") continue;
    ASSERT_TRUE(answers.count(user)) << line.substr(0, 200);
    std::string expected = "\"complete\":true,\"answers\":[";
    for (int q = 0; q < kQuestions; ++q) {
      if (q > 0) expected += ",";
      expected += "{\"question\":\"Question " + std::to_string(q + 1) + "?\",\"answer\":\"" +
                  answers[user][q] + "\"}";
    }
    EXPECT_NE(line.find(expected), std::string::npos) << user << ": " << line.substr(0, 300);
    complete.insert(user);
  }
  EXPECT_EQ(complete.size(), answers.size());
}

// Two callers' runs are killed outright (SIGKILL) in the middle of their interviews, with more
// than 2 KB typed, while the other nodes go on and append.
TEST(Nodes, ARunKilledMidInterviewLeavesNothingOfItsRecord) {
  Board board;
  std::mt19937 random(77);
  std::map<std::string, std::vector<std::string>> answers;
  std::vector<std::unique_ptr<Caller>> callers;
  std::vector<std::string> keys, users;
  for (int n = 0; n < kNodes; ++n) {
    const std::string user = "NODE" + std::to_string(n);
    users.push_back(user);
    answers[user] = random_answers(random, kQuestions);
    keys.push_back(keys_for(answers[user]));
    callers.push_back(
        std::make_unique<PipeCaller>(board.dir.path(), board.outputs.file(user), user));
  }
  // The others have typed half their answers when the first is killed, and all of them when
  // the second is, as they close their records.
  std::vector<std::unique_ptr<TerminalCaller>> killed;
  for (int k = 0; k < 2; ++k) {
    killed.push_back(
        std::make_unique<TerminalCaller>(board.dir.path(), "KILLED" + std::to_string(k)));
    ASSERT_TRUE(killed.back()->ready());
    killed.back()->type(keys_for(random_answers(random, 17)));
  }
  std::vector<Caller*> all;
  for (auto& caller : callers) all.push_back(caller.get());
  std::vector<std::string> first_halves, second_halves;
  for (const std::string& k : keys) {
    first_halves.push_back(k.substr(0, k.size() / 2));
    second_halves.push_back(k.substr(k.size() / 2));
  }
  type_out_of_step(all, first_halves, random);
  ASSERT_TRUE(killed[0]->shows("Question 18?")) << "the run did not take its answers";
  kill(killed[0]->pid(), SIGKILL);
  type_out_of_step(all, second_halves, random);
  ASSERT_TRUE(killed[1]->shows("Question 18?")) << "the run did not take its answers";
  kill(killed[1]->pid(), SIGKILL);
  for (int n = 0; n < kNodes; ++n) ASSERT_EQ(callers[n]->wait_exit(), 0) << users[n];
  for (auto& k : killed) EXPECT_EQ(k->wait_exit(), -1) << "not killed";

  const std::string log = board.dir.read("NEWUSER.DAT");
  ASSERT_EQ(log.compare(0, kEarlier.size(), kEarlier), 0) << "the earlier record changed";
  const std::vector<std::string> found = whole_records(log, kEarlier.size(), answers);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            std::set<std::string>(users.begin(), users.end()));
  EXPECT_EQ(log.find("KILLED"), std::string::npos);
}

// A board with mail on: the mail directory `mail` holds the mail tool, either a script that
// waits a moment (long enough for another node to replace the notice) and keeps a copy of the
// notice it then reads, or a link to the real slmail.
class MailBoard {
 public:
  enum class Tool { Recording, Slmail };
  explicit MailBoard(Tool tool) {
    std::filesystem::create_directory(dir.file("mail"));
    dir.write("CONFIG.VNK", config("Y", dir.file("mail"), dir.path()));
    dir.write("STRINGS.VNK", "Welcome.\r\n");
    dir.write("QUESTION.DAT", questions(2));
    if (tool == Tool::Recording) {
      dir.write("mail/SLMAIL", "#!/bin/sh\nsleep 0.05\ncp VNKNEWU.TXT read.$$\n");
      std::filesystem::permissions(dir.file("mail/SLMAIL"), std::filesystem::perms(0755));
    } else {
      std::filesystem::create_symlink(beside_door("slmail"), dir.file("mail/SLMAIL"));
    }
  }
  // What each run of the recording mail tool read.
  std::vector<std::string> notices_read() const {
    std::vector<std::string> read;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("mail"))) {
      if (entry.path().filename().string().rfind("read.", 0) == 0)
        read.push_back(dir.read("mail/" + entry.path().filename().string()));
    }
    return read;
  }
  TempDir dir, outputs;
};

std::string note_of(const std::string& user) {
  return "a note from " + user;
}

// The notice with its time and date masked.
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

// Eight callers on pipes type everything but the last Enter of their notes, then all press it
// within a few milliseconds; returns their user names.
std::vector<std::string> finish_together(const MailBoard& board, const std::string& prefix,
                                         const std::map<std::string, std::string>& env = {}) {
  std::vector<std::unique_ptr<PipeCaller>> callers;
  std::vector<std::string> users;
  for (int n = 0; n < kNodes; ++n) {
    const std::string user = prefix + std::to_string(n);
    users.push_back(user);
    callers.push_back(
        std::make_unique<PipeCaller>(board.dir.path(), board.outputs.file(user), user, env));
    callers.back()->type("ka" + std::to_string(n) + "\rb\r" + note_of(user));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (auto& caller : callers) {
    while (caller->output().find("to the SysOp now:") == std::string::npos) {
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "a run never asked for its note";
        return users;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  for (auto& caller : callers) caller->type("\r");
  for (int n = 0; n < kNodes; ++n) EXPECT_EQ(callers[n]->wait_exit(), 0) << users[n];
  return users;
}

TEST(Nodes, EveryMailToolRunReadsItsOwnCallersNoticeAlone) {
  const int round_count = rounds(4, 2);
  for (int round = 0; round < round_count; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    MailBoard board(MailBoard::Tool::Recording);
    const std::vector<std::string> users = finish_together(board, "MAIL");
    std::multiset<std::string> expected, read;
    for (const std::string& user : users) expected.insert(expected_notice(user));
    for (const std::string& notice : board.notices_read()) read.insert(masked(notice));
    EXPECT_EQ(read, expected);
    if (testing::Test::HasFailure()) return;
  }
}

TEST(Nodes, SlmailMailsEveryCallerExactlyOnce) {
  MailBoard board(MailBoard::Tool::Slmail);
  std::vector<std::string> users;
  const int round_count = rounds(3, 1);
  for (int round = 0; round < round_count; ++round) {
    for (const std::string& user : finish_together(board, "R" + std::to_string(round) + "MAIL",
                                                   {{"SLMAIL_SENDMAIL", "none"}}))
      users.push_back(user);
  }
  const std::string mbox = board.dir.read("mail/SLMAIL.MBOX");
  std::size_t messages = mbox.rfind("From ", 0) == 0 ? 1 : 0;
  for (std::size_t at = 0; (at = mbox.find("\nFrom ", at)) != std::string::npos; ++at) ++messages;
  EXPECT_EQ(messages, users.size());
  for (const std::string& user : users) {
    const std::string line = "Username: " + user + "\n";
    const std::size_t first = mbox.find(line);
    EXPECT_NE(first, std::string::npos) << user << " was never mailed";
    if (first != std::string::npos) {
      EXPECT_EQ(mbox.find(line, first + 1), std::string::npos) << user << " was mailed twice";
    }
  }
}

// A caller who hangs up while another node's notice is under way: the run ends at once, as on
// any hangup, keeping the record; the other caller's notice follows once the lock is free.
TEST(Nodes, AHangupEndsAWaitForAnotherNodesNotice) {
  MailBoard board(MailBoard::Tool::Recording);
  // The test stands in for a node whose mail tool is still running.
  const int held =
      open(board.dir.file("mail/VNKNEWU.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  PipeCaller gone(board.dir.path(), board.outputs.file("GONE"), "GONE");
  PipeCaller stays(board.dir.path(), board.outputs.file("STAYS"), "STAYS");
  gone.type("ka\rb\r" + note_of("GONE") + "\r");
  stays.type("ka\rb\r" + note_of("STAYS") + "\r");
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // The prompt says the run is the door's own, no longer the test's copy with its descriptors.
  auto waits_for_lock = [](PipeCaller& caller) {
    return caller.output().find("to the SysOp now:") != std::string::npos &&
           caller.holds_open("VNKNEWU.LCK");
  };
  while (!waits_for_lock(gone) || !waits_for_lock(stays)) {
    ASSERT_LT(Clock::now(), deadline) << "the runs never came to the lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(gone.pid(), SIGHUP);
  EXPECT_EQ(gone.wait_exit(), 0);
  EXPECT_TRUE(board.notices_read().empty());
  EXPECT_FALSE(board.dir.exists("mail/VNKNEWU.TXT"));
  close(held);
  EXPECT_EQ(stays.wait_exit(), 0);

  std::vector<std::string> read = board.notices_read();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(masked(read[0]), expected_notice("STAYS"));
  const std::string log = board.dir.read("NEWUSER.DAT");
  EXPECT_NE(log.find("Username GONE\r\n"), std::string::npos);
  EXPECT_NE(log.find("Username STAYS\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vornak::test
