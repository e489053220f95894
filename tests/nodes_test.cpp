// A multi-node BBS starts the door for several callers at once in one directory, on pipes and
// on pseudo-terminals, each typing at their own pace. Every record reaches NEWUSER.DAT whole
// and in one place, whatever its length; a run killed outright mid-interview leaves nothing of
// a short record; a lock holder that never lets go holds no node up and loses no record; every
// mail tool run reads its own caller's notice; and a hangup ends a wait for another node's
// notice as it ends any wait.
#include "tests/support/nodes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/lock_wait.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 8;  // half of them on pipes, half on pseudo-terminals
constexpr int kQuestions = 20;
// What was in the log before, with a DOS end mark that the first record writes over.
const std::string kEarlier = "Username EARLIER\r\nDate/Time 01-02-1995/10:00:00\r\n" + kFooter;

int rounds(int plain, int sanitized) {
  const char* text = std::getenv("VORNAK_NODES_ROUNDS");
  if (text) return std::max(1, std::atoi(text));
  return by_build(plain, sanitized);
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
// than 2 KB typed, while the other nodes go on and append: the answers they gave reach the log
// once, as records cut short (delivered by the nodes that close after), and nothing else of
// theirs.
TEST(Nodes, ARunKilledMidInterviewLeavesTheAnswersGivenAsARecordCutShort) {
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
  std::vector<std::vector<std::string>> given;
  for (int k = 0; k < 2; ++k) {
    killed.push_back(
        std::make_unique<TerminalCaller>(board.dir.path(), "KILLED" + std::to_string(k)));
    ASSERT_TRUE(killed.back()->ready());
    given.push_back(random_answers(random, 17));
    killed.back()->type(keys_for(given.back()));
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
  ASSERT_TRUE(waits_for_a_key(killed[0]->pid()));
  kill(killed[0]->pid(), SIGKILL);
  type_out_of_step(all, second_halves, random);
  ASSERT_TRUE(killed[1]->shows("Question 18?")) << "the run did not take its answers";
  ASSERT_TRUE(waits_for_a_key(killed[1]->pid()));
  kill(killed[1]->pid(), SIGKILL);
  for (int n = 0; n < kNodes; ++n) ASSERT_EQ(callers[n]->wait_exit(), 0) << users[n];
  for (auto& k : killed) EXPECT_EQ(k->wait_exit(), -1) << "not killed";

  std::string log = board.dir.read("NEWUSER.DAT");
  ASSERT_EQ(log.compare(0, kEarlier.size(), kEarlier), 0) << "the earlier record changed";
  // Each killed caller's record: its header, the 17 answers, no footer; taken out of the log.
  for (int k = 0; k < 2; ++k) {
    const std::string head = "Username KILLED" + std::to_string(k) + "\r\nDate/Time ";
    const std::size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << "the answers of KILLED" << k << " were lost";
    const std::size_t from = log.find("\r\n", at + head.size()) + 2;
    std::string body;
    for (const std::string& answer : given[k]) body += answer + "\r\n";
    EXPECT_EQ(log.compare(from, body.size(), body), 0) << "KILLED" << k;
    const std::size_t end = from + body.size();
    EXPECT_TRUE(end == log.size() || log.compare(end, 9, "Username ") == 0) << "KILLED" << k;
    log.erase(at, end - at);
    EXPECT_EQ(log.find(head), std::string::npos) << "KILLED" << k << " is there twice";
  }
  const std::vector<std::string> found = whole_records(log, kEarlier.size(), answers);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            std::set<std::string>(users.begin(), users.end()));
  EXPECT_TRUE(spool_files(board.dir.path()).empty());
}

// Stands in for a process that holds the log's lock and is stopped for good: a backup or
// rotation script's flock, a node that a SysOp stopped with SIGSTOP.
class StoppedLockHolder {
 public:
  explicit StoppedLockHolder(const std::string& path) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      raise(SIGSTOP);
      for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    holds_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~StoppedLockHolder() { go_away(); }
  bool holds() const { return holds_; }
  void go_away() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

// How many spools in the directory hold a whole record: the runs that made them safe there.
int whole_spools(const std::string& directory) {
  int whole = 0;
  for (const std::string& name : spool_files(directory)) {
    std::ifstream in(directory + "/" + name, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() > kFooter.size() &&
        bytes.compare(bytes.size() - kFooter.size(), kFooter.size(), kFooter) == 0)
      ++whole;
  }
  return whole;
}

// Four callers, two on terminals and two on sockets, finish behind a lock holder that never
// lets go; each leaves as a host ends it, or ends by itself when its wait's time is up. None
// may hang, and none may lose its record: when the holder goes, the next run adds all four,
// whole and once.
TEST(Nodes, AStoppedLockHolderHoldsUpNoNodeAndLosesNoRecord) {
  enum class Ending { Hangup, Terminate, LineDrops, Kill, WaitEnds };
  struct Row {
    const char* what;
    Ending ending;
  };
  const Row rows[] = {
      {"SIGHUP", Ending::Hangup},
      {"SIGTERM", Ending::Terminate},
      {"the connection ends", Ending::LineDrops},
      {"SIGKILL", Ending::Kill},
      {"nothing: the wait's time is up", Ending::WaitEnds},
  };
  std::chrono::milliseconds slowest{0};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Board board;
    StoppedLockHolder holder(board.dir.file("NEWUSER.DAT"));
    ASSERT_TRUE(holder.holds());
    std::mt19937 random(31);
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::unique_ptr<TerminalCaller>> terminals;
    std::vector<std::unique_ptr<SocketCaller>> sockets;
    std::vector<Caller*> all;
    for (int n = 0; n < 4; ++n) {
      const std::string user = "WAITS" + std::to_string(n);
      answers[user] = random_answers(random, kQuestions);
      if (n % 2 == 0) {
        terminals.push_back(std::make_unique<TerminalCaller>(board.dir.path(), user));
        ASSERT_TRUE(terminals.back()->ready());
        all.push_back(terminals.back().get());
      } else {
        sockets.push_back(std::make_unique<SocketCaller>(board.dir.path(), user));
        all.push_back(sockets.back().get());
      }
      all.back()->type(keys_for(answers[user]));
    }
    // Each makes its record safe in its spool, then waits for the lock.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (whole_spools(board.dir.path()) < 4) {
      for (Caller* caller : all) caller->read_output();
      ASSERT_LT(Clock::now(), deadline) << whole_spools(board.dir.path()) << " of 4 in spools";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (Caller* caller : all) {
      ASSERT_FALSE(ended_within(caller->pid(), std::chrono::milliseconds(0)))
          << "a run ended before the lock was free";
    }

    for (std::size_t n = 0; n < all.size(); ++n) {
      Caller* caller = all[n];
      if (row.ending == Ending::WaitEnds) {
        EXPECT_TRUE(ended_within(caller->pid(), kLongestLockWait + std::chrono::seconds(5)))
            << "node " << n << " hung";
        EXPECT_EQ(caller->wait_exit(), 0) << "node " << n;
        // A terminal's screen may show the line for the SysOp (standard error) over it.
        const std::string sent = n % 2 == 0 ? terminals[n / 2]->received() : caller->shown();
        EXPECT_NE(sent.find("Thank you for using Vornak!!"), std::string::npos)
            << "node " << n << " ended without its closing line: " << caller->shown();
        continue;
      }
      switch (row.ending) {
        case Ending::Hangup: kill(caller->pid(), SIGHUP); break;
        case Ending::Terminate: kill(caller->pid(), SIGTERM); break;
        case Ending::Kill: kill(caller->pid(), SIGKILL); break;
        case Ending::WaitEnds: break;
        case Ending::LineDrops:
          if (n % 2 == 0)
            terminals[n / 2]->hang_up();
          else
            sockets[n / 2]->hang_up();
          break;
      }
      std::chrono::milliseconds took{0};
      EXPECT_TRUE(ended_within(caller->pid(), std::chrono::seconds(3), &took))
          << "node " << n << " hung";
      slowest = std::max(slowest, took);
      EXPECT_EQ(caller->wait_exit(), row.ending == Ending::Kill ? -1 : 0) << "node " << n;
    }
    EXPECT_EQ(whole_spools(board.dir.path()), 4);
    EXPECT_EQ(board.dir.read("NEWUSER.DAT"), kEarlier + "\x1A\x1A\x1A");

    holder.go_away();
    answers["NEXT"] = random_answers(random, kQuestions);
    PipeCaller next(board.dir.path(), board.outputs.file("NEXT"), "NEXT");
    next.type(keys_for(answers["NEXT"]));
    ASSERT_EQ(next.wait_exit(), 0);
    const std::string log = board.dir.read("NEWUSER.DAT");
    const std::vector<std::string> found = whole_records(log, kEarlier.size(), answers);
    EXPECT_EQ(std::multiset<std::string>(found.begin(), found.end()),
              (std::multiset<std::string>{"NEXT", "WAITS0", "WAITS1", "WAITS2", "WAITS3"}));
    EXPECT_EQ(found.front(), "NEXT") << "the next run's own record goes first";
    EXPECT_TRUE(spool_files(board.dir.path()).empty());
  }
  std::cout << "slowest end of a node waiting for the log's lock: " << slowest.count() << " ms\n";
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
      dir.write("mail/SLMAIL", kRecordingMailTool);
      std::filesystem::permissions(dir.file("mail/SLMAIL"), std::filesystem::perms(0755));
    } else {
      std::filesystem::create_symlink(beside_door("slmail"), dir.file("mail/SLMAIL"));
    }
  }
  std::vector<std::string> notices_read() const { return test::notices_read(dir.file("mail")); }
  TempDir dir, outputs;
};

TEST(Nodes, EveryMailToolRunReadsItsOwnCallersNoticeAlone) {
  const int round_count = rounds(4, 2);
  for (int round = 0; round < round_count; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    MailBoard board(MailBoard::Tool::Recording);
    const std::vector<std::string> users =
        finish_together({board.dir.path()}, board.outputs, "MAIL");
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
    for (const std::string& user :
         finish_together({board.dir.path()}, board.outputs, "R" + std::to_string(round) + "MAIL",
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
