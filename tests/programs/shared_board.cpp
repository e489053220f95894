// One board shared by two machines: its directory on a network file system reached through two
// client mounts of the same volume, each with its own caches, nodes on both at once.
// tests/glusterfs_test.sh, tests/cephfs_test.sh and tests/moosefs_test.sh bring a volume up and
// run this program with
//   VORNAK_SHARED_MOUNTS  the two mount points, "A:B"
//   VORNAK_SHARED_BRICK   where the volume is read as it keeps the files, past both mounts'
//                         caches (a brick on the server, a third client's mount)
//   VORNAK_SHARED_LABEL   the client settings, for the figures printed
//   VORNAK_SHARED_CLIENT  the process id of mount B's client, for the tests that kill it
//   VORNAK_SHARED_EVICT   where the engine keeps a dead client's session until the SysOp ends
//                         it: the command that does, given the client's process id
// and VORNAK_SHARED_ROUNDS to change the number of rounds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/kill_points.h"
#include "tests/support/nodes.h"
#include "tests/support/printable.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 8;  // four through each mount, half of them on pipes
constexpr int kQuestions = 20;

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// VORNAK_SHARED_ROUNDS, or as many as the build runs in a few seconds.
int rounds(int plain, int sanitized) {
  const std::string text = setting("VORNAK_SHARED_ROUNDS");
  if (!text.empty()) return std::max(1, std::atoi(text.c_str()));
  return by_build(plain, sanitized);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Where in the kernel the process waits right now, for a failure's message.
std::string where_it_waits(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  return read_file(proc + "/wchan") + "\n" + read_file(proc + "/stack");
}

// The last `count` lines of a screen or an output that hold more than blanks, joined by " | ".
std::string last_lines(const std::string& text, int count) {
  std::vector<std::string> lines;
  std::size_t end = text.size();
  while (end > 0 && static_cast<int>(lines.size()) < count) {
    const std::size_t start = text.find_last_of('\n', end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string line = text.substr(from, end - from);
    if (line.find_first_not_of(" \r") != std::string::npos)
      lines.insert(lines.begin(), line.substr(0, line.find_last_not_of(" \r") + 1));
    end = start == std::string::npos ? 0 : start;
  }
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : " | ") + line;
  return joined;
}

// A board directory of this run's own on the volume, seen through each mount and on the brick.
class SharedBoard : public testing::Test {
 protected:
  void SetUp() override {
    const std::string mounts = setting("VORNAK_SHARED_MOUNTS");
    brick_ = setting("VORNAK_SHARED_BRICK");
    const std::size_t colon = mounts.find(':');
    if (colon == std::string::npos || brick_.empty())
      GTEST_SKIP() << "no shared volume: tests/glusterfs_test.sh runs this program";
    name_ = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid());
    via_a_ = mounts.substr(0, colon) + "/" + name_;
    via_b_ = mounts.substr(colon + 1) + "/" + name_;
    std::filesystem::create_directory(via_a_);
    label_ = setting("VORNAK_SHARED_LABEL");
  }
  // The file as the volume stores it.
  std::string stored(const std::string& name) const {
    return read_file(brick_ + "/" + name_ + "/" + name);
  }
  // Node n's view of the board: even nodes through mount A, odd through B.
  const std::string& through(int n) const { return n % 2 == 0 ? via_a_ : via_b_; }

  void write_board(int question_count) {
    write_file(via_a_ + "/CONFIG.VNK", config("N", ""));
    write_file(via_a_ + "/STRINGS.VNK", "Welcome.\r\n");
    write_file(via_a_ + "/QUESTION.DAT", questions(question_count));
  }

  // Mount B's client, for the tests that kill it.
  static pid_t client() {
    return static_cast<pid_t>(std::atoi(setting("VORNAK_SHARED_CLIENT").c_str()));
  }
  // Kills mount B's client, as when its machine dies, and waits until the mount no longer
  // answers; then ends the client's session where the engine keeps it until the SysOp does.
  // The time of the loss.
  Clock::time_point lose_mount_b() {
    const Clock::time_point lost = Clock::now();
    if (client() <= 0) {
      ADD_FAILURE() << "no client process to kill";
      return lost;
    }
    EXPECT_EQ(kill(client(), SIGKILL), 0);
    for (std::error_code error; std::filesystem::exists(via_b_, error) && !error;) {
      if (Clock::now() > lost + std::chrono::seconds(10)) {
        ADD_FAILURE() << "mount B still answers";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string evict = setting("VORNAK_SHARED_EVICT");
    if (!evict.empty()) {
      EXPECT_EQ(std::system((evict + " " + std::to_string(client())).c_str()), 0) << evict;
    }
    return lost;
  }

  // Callers through mount A, every other one on a terminal, each with answers of its own.
  struct CallersThroughA {
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::unique_ptr<Caller>> callers;
    std::vector<Caller*> all;
    std::vector<std::string> keys;  // each caller's, in turn
  };
  // Starts callers named `prefix`0, `prefix`1, ... at their welcome screens.
  testing::AssertionResult start_callers_through_a(const std::string& prefix, int count,
                                                   std::mt19937& random, CallersThroughA& group) {
    for (int n = 0; n < count; ++n) {
      const std::string user = prefix + std::to_string(n);
      group.answers[user] = random_answers(random, kQuestions);
      group.keys.push_back(keys_for(group.answers[user]));
      if (n % 2 == 0) {
        group.callers.push_back(std::make_unique<PipeCaller>(via_a_, outputs_.file(user), user));
      } else {
        auto terminal = std::make_unique<TerminalCaller>(via_a_, user);
        if (!terminal->ready())
          return testing::AssertionFailure() << user << " never showed its welcome screen";
        group.callers.push_back(std::move(terminal));
      }
      group.all.push_back(group.callers.back().get());
    }
    return testing::AssertionSuccess();
  }

  std::string brick_, name_, via_a_, via_b_, label_;
  TempDir outputs_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A process holding a file's lock, as a script's flock would, until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char held;
    held_ = pid_ > 0 && read(ready[0], &held, 1) == 1;
    close(ready[0]);
  }
  ~LockHolder() { end(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Whether every caller's run has ended within the time, their terminals read meanwhile.
bool all_ended(const std::vector<Caller*>& callers, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    bool ended = true;
    for (Caller* caller : callers) {
      caller->read_output();
      ended = ended_within(caller->pid(), std::chrono::milliseconds(0)) && ended;
    }
    if (ended) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Whether the file comes to hold the text within the time.
bool comes_to_hold(const std::string& path, const std::string& text,
                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (read_file(path).find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// How the records the callers gave fared in the log.
struct Tally {
  int whole = 0;    // exactly as given, once
  int damaged = 0;  // begun, but not as given (torn or overwritten in part)
  int missing = 0;  // not begun at all
};

Tally tally(const std::string& log,
            const std::map<std::string, std::vector<std::string>>& answers) {
  Tally t;
  for (const auto& [user, given] : answers) {
    const std::string start = "Username " + user + "\r\nDate/Time ";
    const std::size_t at = log.find(start);
    if (at == std::string::npos) {
      ++t.missing;
      continue;
    }
    std::string body = "\r\n";
    for (const std::string& answer : given) body += answer + "\r\n";
    body += kFooter;
    const std::size_t date_length = 19;  // dd-dd-dddd/dd:dd:dd
    const bool whole = log.compare(at + start.size() + date_length, body.size(), body) == 0 &&
                       log.find(start, at + 1) == std::string::npos;
    ++(whole ? t.whole : t.damaged);
  }
  return t;
}

// Eight callers a round, four through each mount (two on pipes, two on terminals), with
// records of 2-3 KB typed out of step, several rounds on one log.
TEST_F(SharedBoard, EveryLongRecordReachesTheLogWholeThroughBothMounts) {
  write_file(via_a_ + "/CONFIG.VNK", config("N", ""));
  write_file(via_a_ + "/STRINGS.VNK", "Welcome.\r\n");
  write_file(via_a_ + "/QUESTION.DAT", questions(kQuestions));
  std::map<std::string, std::vector<std::string>> answers;
  std::size_t written = 0;
  const auto record_bytes = [&answers](const std::string& user) {
    std::size_t bytes =
        std::string("Username " + user + "\r\nDate/Time 01-02-1995/10:00:00\r\n").size();
    for (const std::string& answer : answers[user]) bytes += answer.size() + 2;
    return bytes + kFooter.size();
  };
  const int round_count = rounds(25, 8);
  const auto started = Clock::now();
  for (int round = 0; round < round_count; ++round) {
    const unsigned seed = 3000u + static_cast<unsigned>(round);
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<Caller>> callers;
    std::vector<std::string> keys, users;
    for (int n = 0; n < kNodes; ++n) {
      const std::string user = "R" + std::to_string(round) + "NODE" + std::to_string(n);
      users.push_back(user);
      answers[user] = random_answers(random, kQuestions);
      keys.push_back(keys_for(answers[user]));
      if ((n / 2) % 2 == 0) {
        callers.push_back(std::make_unique<PipeCaller>(through(n), outputs_.file(user), user));
      } else {
        auto terminal = std::make_unique<TerminalCaller>(through(n), user);
        ASSERT_TRUE(terminal->ready()) << user << " never showed its welcome screen";
        callers.push_back(std::move(terminal));
      }
    }
    std::vector<Caller*> all;
    for (auto& caller : callers) all.push_back(caller.get());
    type_out_of_step(all, keys, random);
    for (int n = 0; n < kNodes; ++n) {
      const std::string where = where_it_waits(callers[n]->pid());
      ASSERT_EQ(callers[n]->wait_exit(), 0) << users[n] << " waiting in " << where << ", showing\n"
                                            << printable_bytes(callers[n]->shown());
    }
    for (const std::string& user : users) written += record_bytes(user);
  }
  // A run that waited out its turn at the lock (a loaded machine) leaves its record in its
  // spool for the next run; one more caller is that run.
  const std::size_t waiting = spool_files(via_a_).size();
  if (waiting > 0) {
    const std::string user = "LASTNODE";
    std::mt19937 random(2999u);
    answers[user] = random_answers(random, kQuestions);
    PipeCaller last(via_a_, outputs_.file(user), user);
    last.type(keys_for(answers[user]));
    ASSERT_EQ(last.wait_exit(), 0) << printable_bytes(last.shown());
    written += record_bytes(user);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  const std::string log = stored("NEWUSER.DAT");
  const Tally t = tally(log, answers);
  std::cout << "[figures] " << label_ << " client settings: " << kNodes
            << " nodes a round (4 through each mount, half on pipes, half on terminals), "
            << round_count << " rounds of " << kQuestions << " questions: " << t.whole << " of "
            << answers.size() << " records whole, " << t.damaged << " torn or overwritten in part, "
            << t.missing << " missing; the log holds " << log.size() << " of the " << written
            << " bytes written; " << waiting << " waited in spools for a later run; " << seconds
            << " s\n";
  EXPECT_TRUE(spool_files(via_a_).empty());
  EXPECT_EQ(t.whole, static_cast<int>(answers.size()));
  EXPECT_EQ(log.size(), written);
  // Nothing but those records, one after another.
  const std::vector<std::string> found = whole_records(log, 0, answers);
  EXPECT_EQ(found.size(), answers.size());
}

// Mail on, the recording mail tool in the board's mail directory: callers on both mounts
// finish together, round after round; every mail tool run reads its own caller's notice.
TEST_F(SharedBoard, EveryNoticeIsItsOwnThroughBothMounts) {
  std::filesystem::create_directory(via_a_ + "/mail");
  // Relative directories, so that one CONFIG.VNK serves both mounts.
  write_file(via_a_ + "/CONFIG.VNK", config("Y", "mail", ".."));
  write_file(via_a_ + "/STRINGS.VNK", "Welcome.\r\n");
  write_file(via_a_ + "/QUESTION.DAT", questions(2));
  write_file(via_a_ + "/mail/SLMAIL", kRecordingMailTool);
  std::filesystem::permissions(via_a_ + "/mail/SLMAIL", std::filesystem::perms(0755));
  std::multiset<std::string> expected;
  const int round_count = rounds(5, 2);
  const auto started = Clock::now();
  for (int round = 0; round < round_count; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const std::string& user :
         finish_together({via_a_, via_b_}, outputs_, "R" + std::to_string(round) + "MAIL"))
      expected.insert(expected_notice(user));
    if (testing::Test::HasFailure()) return;
  }
  std::multiset<std::string> read;
  for (const std::string& notice : notices_read(brick_ + "/" + name_ + "/mail"))
    read.insert(masked(notice));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  int right = 0;
  for (const std::string& notice : read) right += expected.count(notice) > 0 ? 1 : 0;
  std::cout << "[figures] " << label_ << " client settings: " << kNodes
            << " nodes a round finishing together (4 through each mount), " << round_count
            << " rounds: " << right << " of " << expected.size() << " notices right, "
            << read.size() << " mail tool runs; " << seconds << " s\n";
  EXPECT_EQ(read, expected);
}

// Nodes on both machines creating the answer log at the same moment, as on a board's first
// callers: every open that may create the file gets it, however the creates meet at the server.
TEST_F(SharedBoard, EveryNodeCreatingTheLogAtOnceOpensIt) {
  constexpr int kFiles = 200;
  std::map<std::string, int> failures;  // the failure's words: how many
  // Each node that fails says why in one line, taken in after each file's round.
  int told[2];
  ASSERT_EQ(pipe2(told, O_CLOEXEC | O_NONBLOCK), 0);
  for (int f = 0; f < kFiles; ++f) {
    const std::string name = "/F" + std::to_string(f) + ".DAT";
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> nodes;
    for (int n = 0; n < kNodes; ++n) {
      const pid_t pid = fork();
      if (pid == 0) {
        char go;
        close(start[1]);
        if (read(start[0], &go, 1) < 0) _exit(126);  // all at once, when the pipe closes
        PosixFileSystem fs;
        const FileResult<int> fd = fs.open_for_appending(through(n) + name);
        if (fd.ok()) _exit(0);
        const std::string line = fd.error.text() + "\n";
        _exit(write(told[1], line.data(), line.size()) < 0 ? 2 : 1);
      }
      nodes.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t pid : nodes) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      // 1: told in its line; 2: its line could not be told; 126: the start never came.
      if (WEXITSTATUS(status) > 1) ++failures["exit " + std::to_string(WEXITSTATUS(status))];
    }
    std::string lines;
    char buffer[4096];
    for (ssize_t n; (n = read(told[0], buffer, sizeof buffer)) > 0;)
      lines.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
      ++failures[lines.substr(at, end - at)];
  }
  close(told[0]);
  close(told[1]);
  int failed = 0;
  std::string why;
  for (const auto& [error, count] : failures) {
    failed += count;
    why += std::string(why.empty() ? " (" : ", ") + error + " " + std::to_string(count);
  }
  if (!why.empty()) why += ")";
  std::cout << "[figures] " << label_ << " client settings: " << kFiles << " files each created by "
            << kNodes << " nodes at once, 4 through each mount: " << failed << " of "
            << kFiles * kNodes << " opens failed" << why << "\n";
  EXPECT_EQ(failed, 0);
}

// A caller through mount A killed (SIGKILL) at each step of its record's way in turn, placed
// exactly, the next run through mount B: where the length is only the client's claim, a
// delivery cut short is found by its text from where its spool says it began at the earliest,
// and finished or not repeated; every record is there once, whole (but for what was not yet on
// the board), also of another run's spool delivered after the killed run's own.
TEST_F(SharedBoard, EveryKillAtAStepOfARecordsWayLeavesEachRecordOnceAndWhole) {
  write_board(3);
  struct Row {
    const char* op;
    bool half;
  };
  const Row rows[] = {
      {"append", false}, {"append", true}, {"write", false}, {"sync", false}, {"unlink", false}};
  for (const bool left : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.op) + (row.half ? " (half)" : "") +
                   (left ? ", another run's spool to deliver" : ""));
      const KillSweepFigures f = sweep_kill_points({.killed_dir = via_a_,
                                                    .next_dir = via_b_,
                                                    .outputs = outputs_.path(),
                                                    .log = [&] { return stored("NEWUSER.DAT"); },
                                                    .op = row.op,
                                                    .half = row.half,
                                                    .left_spool = left});
      std::cout << "[figures] " << label_ << ": killed through A at " << row.op
                << (row.half ? " (half written)" : "") << (left ? ", delivering a left spool" : "")
                << ": " << f.points << " kill points (" << f.at_close << " after the last Enter), "
                << f.whole << " killed records whole after the next run through B, "
                << f.cut_or_absent << " with the answers kept at the last wait\n";
      EXPECT_GT(f.points, 0) << "no such step";
      if (HasFailure()) return;
    }
  }
}

// Mount B's client is killed while every caller is half-way through the questions: the
// callers through mount A go on and keep their records whole; each caller through B is told at
// the next answer that the board is out of reach, instead of answering the rest for nothing.
// One more caller through A is hung up by the host (SIGHUP) just after the loss: the run ends,
// keeping the answers given, once the engine lets it reach the log.
TEST_F(SharedBoard, LosingOneMountLeavesTheOtherWhole) {
  if (client() <= 0) GTEST_SKIP() << "no client process to kill";
  write_board(kQuestions);
  constexpr int kBefore = 10;  // answers typed before the loss
  std::mt19937 random(4000);
  std::map<std::string, std::vector<std::string>> answers, through_a;
  std::vector<std::unique_ptr<Caller>> callers;
  std::vector<PipeCaller*> pipes(kNodes, nullptr);
  std::vector<TerminalCaller*> terminals(kNodes, nullptr);
  std::vector<std::string> users;
  for (int n = 0; n < kNodes; ++n) {
    const std::string user = "NODE" + std::to_string(n);
    users.push_back(user);
    answers[user] = random_answers(random, kQuestions);
    if (n % 2 == 0) through_a[user] = answers[user];
    if ((n / 2) % 2 == 0) {
      auto pipe = std::make_unique<PipeCaller>(through(n), outputs_.file(user), user);
      pipes[n] = pipe.get();
      callers.push_back(std::move(pipe));
    } else {
      auto terminal = std::make_unique<TerminalCaller>(through(n), user);
      ASSERT_TRUE(terminal->ready()) << user << " never showed its welcome screen";
      terminals[n] = terminal.get();
      callers.push_back(std::move(terminal));
    }
  }
  // Whether the caller is shown the text within the time.
  auto shows = [&](int n, const std::string& text, std::chrono::milliseconds timeout) {
    if (terminals[n]) return terminals[n]->shows(text, timeout);
    const auto deadline = Clock::now() + timeout;
    while (pipes[n]->output().find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  // Answers [from, to) of each caller, typed out of step.
  std::vector<Caller*> all;
  for (auto& caller : callers) all.push_back(caller.get());
  auto type_answers = [&](int from, int to) {
    std::vector<std::string> keys;
    for (const std::string& user : users) {
      std::string k = from == 0 ? "k" : "";
      for (int q = from; q < to; ++q) k += answers[user][q] + "\r";
      keys.push_back(k);
    }
    type_out_of_step(all, keys, random);
  };
  const std::string next = "Question " + std::to_string(kBefore + 1) + "?";
  const std::vector<std::string> leaving_answers = random_answers(random, kQuestions);
  PipeCaller leaving(via_a_, outputs_.file("LEAVING"), "LEAVING");
  std::string leaving_keys = "k";
  for (int q = 0; q < kBefore; ++q) leaving_keys += leaving_answers[q] + "\r";
  leaving.type(leaving_keys);
  type_answers(0, kBefore);
  for (int n = 0; n < kNodes; ++n)
    ASSERT_TRUE(shows(n, next, std::chrono::seconds(60))) << users[n] << " was not asked";
  ASSERT_TRUE(comes_to_hold(outputs_.file("LEAVING"), next, std::chrono::seconds(60)));

  const auto lost = lose_mount_b();
  ASSERT_FALSE(HasFailure());
  // The callers take a while over the next answer, as callers do: the door looks at the volume
  // while it waits for them, once a second. One answer more: who is asked the next question?
  // Those through A are, once the engine lets them go on; by the time they are, one through B
  // that is going to be has been too.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto typed = Clock::now();
  type_answers(kBefore, kBefore + 1);
  leaving.type(leaving_answers[kBefore] + "\r");
  ASSERT_EQ(kill(leaving.pid(), SIGHUP), 0);
  std::chrono::milliseconds hangup_took{};
  const bool left = ended_within(leaving.pid(), std::chrono::seconds(90), &hangup_took);
  const std::string after = "Question " + std::to_string(kBefore + 2) + "?";
  std::vector<bool> asked(kNodes);
  for (int n = 0; n < kNodes; n += 2) asked[n] = shows(n, after, std::chrono::seconds(90));
  const double waited = seconds_since(typed);
  for (int n = 1; n < kNodes; n += 2) asked[n] = shows(n, after, std::chrono::seconds(1));
  type_answers(kBefore + 1, kQuestions);
  const auto finished = Clock::now();
  std::vector<int> exits(kNodes);
  for (int n = 0; n < kNodes; ++n) {
    // A fatal stop on a terminal waits for a key typed after it.
    exits[n] =
        terminals[n] && n % 2 == 1 ? terminals[n]->press_until_exit("x") : callers[n]->wait_exit();
  }
  const double ended = seconds_since(finished);

  std::cout << "[figures] " << label_ << ": mount B's client killed with " << kBefore << " of "
            << kQuestions << " answers typed; the callers through A were asked the next question "
            << waited << " s after their answer, and the last run ended " << ended
            << " s after the last answers (" << seconds_since(lost) << " s after the loss)\n";
  const int leaving_exit = left ? leaving.wait_exit() : -1;
  std::cout << "[figures]   a caller through A hung up (SIGHUP) just after: its run "
            << (left ? "ended " : "had not ended ")
            << std::chrono::duration<double>(hangup_took).count() << " s later, exit "
            << leaving_exit << "\n";
  for (int n = 0; n < kNodes; ++n) {
    // The run-time error where the screen still shows it, else what the caller saw last.
    const std::string screen = callers[n]->shown();
    const std::size_t error = screen.rfind(" error in line ");
    const std::string last = error == std::string::npos
                                 ? last_lines(screen, 2)
                                 : last_lines(screen.substr(0, screen.find('\n', error)), 1);
    std::cout << "[figures]   " << users[n] << " through mount " << (n % 2 == 0 ? "A" : "B")
              << (pipes[n] ? " on a pipe" : " on a terminal") << ": "
              << (asked[n] ? "asked the next question" : "not asked the next question") << ", exit "
              << exits[n] << ", last line \"" << printable_bytes(last) << "\"\n";
  }
  const std::string log = stored("NEWUSER.DAT");
  const Tally a = tally(log, through_a);
  std::cout << "[figures]   records in the log: " << a.whole << " of " << through_a.size()
            << " through A whole; " << tally(log, answers).whole - a.whole << " of "
            << answers.size() - through_a.size() << " through B\n";
  for (int n = 0; n < kNodes; n += 2) EXPECT_EQ(exits[n], 0) << users[n];
  EXPECT_EQ(a.whole, static_cast<int>(through_a.size()));
  // The hung-up caller's answers so far, without the footer of a finished record.
  EXPECT_EQ(leaving_exit, 0);
  const std::string head = "Username LEAVING\r\nDate/Time ";
  const std::size_t at = log.find(head);
  ASSERT_NE(at, std::string::npos) << "the hung-up caller's answers were lost";
  const std::string record = log.substr(at, log.find("Username ", at + 1) - at);
  std::string kept = "\r\n";
  for (int q = 0; q < kBefore; ++q) kept += leaving_answers[q] + "\r\n";
  EXPECT_EQ(record.compare(head.size() + 19, kept.size(), kept), 0) << printable_bytes(record);
  EXPECT_EQ(record.find(kFooter), std::string::npos) << printable_bytes(record);
  // Each caller through B is told at the first answer after the loss, with the run-time error.
  for (int n = 1; n < kNodes; n += 2) {
    EXPECT_FALSE(asked[n]) << users[n] << " was asked on for a record nothing can keep";
    EXPECT_EQ(exits[n], 255) << users[n];
  }
}

// A process on machine B holds the log's lock while four callers through A finish: their
// records wait in their spools. Then B's client dies: the lock goes with it, and the callers
// through A add their records and end as soon as the engine frees it.
TEST_F(SharedBoard, ADeadClientsLockGoesWithIt) {
  if (client() <= 0) GTEST_SKIP() << "no client process to kill";
  write_board(kQuestions);
  LockHolder holder(via_b_ + "/NEWUSER.DAT");
  ASSERT_TRUE(holder.held()) << "no lock through mount B";
  constexpr int kCallers = 4;
  std::mt19937 random(5000);
  CallersThroughA group;
  ASSERT_TRUE(start_callers_through_a("WAITING", kCallers, random, group));
  auto& answers = group.answers;
  auto& callers = group.callers;
  auto& all = group.all;
  type_out_of_step(all, group.keys, random);
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       spool_files(via_a_).size() < kCallers;) {
    ASSERT_LT(Clock::now(), deadline) << "the callers' records never waited in their spools";
    for (Caller* caller : all) caller->read_output();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(all_ended(all, std::chrono::milliseconds(500))) << "a run did not wait";

  const auto lost = lose_mount_b();
  holder.end();  // gone with its machine
  const bool ended = all_ended(all, std::chrono::seconds(90));
  const double waited = seconds_since(lost);
  std::vector<int> exits;
  for (auto& caller : callers) exits.push_back(ended ? caller->wait_exit() : -1);
  const std::string log = stored("NEWUSER.DAT");
  const Tally t = tally(log, answers);
  std::cout << "[figures] " << label_ << ": mount B's client killed holding the log's lock, "
            << kCallers << " callers through A waiting for it: " << (ended ? "all" : "not all")
            << " ended " << waited << " s after the loss, " << t.whole << " of " << kCallers
            << " records whole in the log\n";
  ASSERT_TRUE(ended) << "the lock never came back";
  for (int exit : exits) EXPECT_EQ(exit, 0);
  EXPECT_EQ(t.whole, kCallers);
  EXPECT_EQ(whole_records(log, 0, answers).size(), std::size_t{kCallers});
  EXPECT_TRUE(spool_files(via_a_).empty());
}

// Where the engine keeps a dead client's locks until it drops the client's session: machine B
// dies holding the log's lock, and four callers through A finish meanwhile. Each waits its
// while for the lock, keeps its record in its spool and ends; the first run through A once the
// engine has freed the lock adds all four records and its own.
TEST_F(SharedBoard, ADeadClientsKeptLockLeavesTheRecordsInSpools) {
  if (client() <= 0) GTEST_SKIP() << "no client process to kill";
  write_board(kQuestions);
  LockHolder holder(via_b_ + "/NEWUSER.DAT");
  ASSERT_TRUE(holder.held()) << "no lock through mount B";
  const auto lost = lose_mount_b();
  holder.end();  // gone with its machine
  constexpr int kCallers = 4;
  std::mt19937 random(7000);
  CallersThroughA group;
  ASSERT_TRUE(start_callers_through_a("KEPT", kCallers, random, group));
  auto& answers = group.answers;
  auto& callers = group.callers;
  auto& all = group.all;
  type_out_of_step(all, group.keys, random);
  const auto typed = Clock::now();
  const bool ended = all_ended(all, std::chrono::seconds(60));
  const double took = seconds_since(typed);
  std::vector<int> exits;
  for (auto& caller : callers) exits.push_back(ended ? caller->wait_exit() : -1);
  const std::size_t spooled = spool_files(via_a_).size();
  ASSERT_TRUE(ended) << "the callers through A were held";

  // The engine frees the dead client's lock in its own time.
  const int fd = open((via_a_ + "/NEWUSER.DAT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  bool freed = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(400); Clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
    if ((freed = flock(fd, LOCK_EX | LOCK_NB) == 0)) break;
  }
  const double freed_after = seconds_since(lost);
  if (freed) flock(fd, LOCK_UN);
  close(fd);
  answers["NEXT"] = random_answers(random, kQuestions);
  PipeCaller next(via_a_, outputs_.file("NEXT"), "NEXT");
  next.type(keys_for(answers["NEXT"]));
  const bool next_ended = ended_within(next.pid(), std::chrono::seconds(60));
  const int next_exit = next_ended ? next.wait_exit() : -1;
  const std::string log = stored("NEWUSER.DAT");
  const Tally t = tally(log, answers);
  std::cout << "[figures] " << label_ << ": mount B's client killed holding the log's lock, "
            << kCallers << " callers through A finishing after: they ended " << took
            << " s after their last answers, " << spooled << " records in spools; the lock "
            << (freed ? "was freed " : "was still held ") << freed_after
            << " s after the loss; then the next run through A left " << t.whole << " of "
            << answers.size() << " records whole in the log\n";
  for (int exit : exits) EXPECT_EQ(exit, 0);
  EXPECT_EQ(spooled, std::size_t{kCallers});
  ASSERT_TRUE(freed) << "the dead client's lock was never freed";
  EXPECT_EQ(next_exit, 0);
  EXPECT_EQ(t.whole, kCallers + 1);
  EXPECT_EQ(whole_records(log, 0, answers).size(), std::size_t{kCallers + 1});
  EXPECT_TRUE(spool_files(via_a_).empty());
}

// A caller through B finishes while a process on A holds the log's lock: the record waits in
// its spool. Then machine B dies, its client and the run. The spool is delivered, whole, by
// the next run through A once the lock is free, after that run's own record.
TEST_F(SharedBoard, ADeadClientsSpoolIsDeliveredOnTheOther) {
  if (client() <= 0) GTEST_SKIP() << "no client process to kill";
  write_board(kQuestions);
  LockHolder holder(via_a_ + "/NEWUSER.DAT");
  ASSERT_TRUE(holder.held()) << "no lock through mount A";
  std::mt19937 random(6000);
  std::map<std::string, std::vector<std::string>> answers;
  answers["SPOOLED"] = random_answers(random, kQuestions);
  answers["NEXT"] = random_answers(random, kQuestions);
  PipeCaller spooled(via_b_, outputs_.file("SPOOLED"), "SPOOLED");
  spooled.type(keys_for(answers["SPOOLED"]));
  std::vector<std::string> spools;
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); spools.empty();) {
    ASSERT_LT(Clock::now(), deadline) << "the record never waited in a spool";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    spools = spool_files(via_a_);
  }
  // Through A, the whole record once its run has synced it.
  ASSERT_TRUE(comes_to_hold(via_a_ + "/" + spools[0], answers["SPOOLED"].back() + "\r\n" + kFooter,
                            std::chrono::seconds(30)))
      << "the spool never held the whole record: \""
      << printable_bytes(read_file(via_a_ + "/" + spools[0])) << "\"";

  const auto lost = lose_mount_b();
  kill(spooled.pid(), SIGKILL);
  spooled.wait_exit();
  holder.end();
  PipeCaller next(via_a_, outputs_.file("NEXT"), "NEXT");
  next.type(keys_for(answers["NEXT"]));
  const auto typed = Clock::now();
  const bool ended = ended_within(next.pid(), std::chrono::seconds(90));
  const double took = seconds_since(typed);
  const int exit = ended ? next.wait_exit() : -1;
  const std::string log = stored("NEWUSER.DAT");
  const std::vector<std::string> found = whole_records(log, 0, answers);
  std::cout << "[figures] " << label_ << ": mount B's client and its run killed, its record in "
            << "a spool: the next run through A ended " << took << " s after its last answer ("
            << seconds_since(lost) << " s after the loss), " << found.size()
            << " of 2 records whole in the log\n";
  ASSERT_TRUE(ended) << "the next run through A never ended";
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(found, (std::vector<std::string>{"NEXT", "SPOOLED"}));
  EXPECT_TRUE(spool_files(via_a_).empty());
}

}  // namespace
}  // namespace vornak::test
