// What a user who may only read a board's files can do to its callers: take the lock of the
// answer log or of the notice's lock file (any reader of a file may), and make the spool names
// the next runs would use. None of it keeps a caller waiting longer than a run waits for a
// lock (kLongestLockWait), or costs a record.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/lock_wait.h"
#include "tests/support/mail_board.h"
#include "tests/support/masks.h"
#include "tests/support/record_text.h"
#include "tests/support/users_board.h"

namespace vornak::test {
namespace {

using Clock = std::chrono::steady_clock;

// A user's process that holds a shared lock of the file (flock -s), as a reader may, until the
// object ends.
class ReadLock {
 public:
  ReadLock(const std::vector<std::string>& as_user, const std::string& path) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);  // flock's child holds the lock too: the group goes as one
      std::vector<std::string> argv = as_user;
      argv.insert(argv.end(), {"flock", "-s", path, "sleep", "600"});
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    // Held once the test's own exclusive lock of the file is refused.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (const auto deadline = Clock::now() + std::chrono::seconds(10);
         fd >= 0 && Clock::now() < deadline;) {
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        held_ = true;
        break;
      }
      flock(fd, LOCK_UN);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd >= 0) close(fd);
  }
  ~ReadLock() { release(); }
  bool held() const { return held_; }
  void release() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// The names of the board's spools (*.SPL).
std::vector<std::string> spools_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".SPL") == 0) names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

std::string record_of(const std::string& user, const std::vector<std::string>& answers) {
  std::string record = "Username " + user + "\r\nDate/Time D/T\r\n";
  for (const std::string& answer : answers) record += answer + "\r\n";
  return record + kFooter;
}

// A reader that holds the log's lock, or the notice lock file's: the caller is told goodbye
// once a run's wait for a lock is over, the record waits in a spool that only those who may
// write the log may read, and the next run delivers it. The notice, which another node could
// be writing, is not sent, and the SysOp is told so.
TEST_F(UsersBoard, AReaderOfTheLogOrOfTheNoticeLockKeepsNoCallerWaiting) {
  struct Row {
    const char* what;
    mode_t log_mode;
    bool mail;
    const char* locked;  // in the board
    mode_t spool_mode;   // of the spool the record waits in; 0: none
  };
  const Row rows[] = {
      {"the log", 0644, false, "NEWUSER.DAT", 0600},
      // The board's group may write the log: its members may read the spool, to deliver it.
      {"the log, writable by the board's group", 0664, false, "NEWUSER.DAT", 0660},
      {"the notice's lock file", 0644, true, "mail/VNKNEWU.LCK", 0},
  };
  const LocalUsers& u = users();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    make_board(0775, false, row.log_mode,
               BoardConfig{.mail = row.mail ? "Y" : "N",
                           .recipient = "sam",
                           .mail_directory = file("mail"),
                           .door_directory = board_}
                   .text());
    // A log that the group's members all write is root's: the door writes into no other
    // user's file.
    if (row.log_mode & 0020) {
      ASSERT_EQ(chown(file("NEWUSER.DAT").c_str(), 0, u.bbs.gid), 0);
    }
    mkdir(file("mail").c_str(), 0755);
    ASSERT_EQ(chown(file("mail").c_str(), u.bbs.uid, u.bbs.gid), 0);
    put(file("mail/slmail"), "#!/bin/sh\necho ran > ran.txt\n", u.bbs.uid, u.bbs.gid, 0755);
    put(file("mail/VNKNEWU.LCK"), "", u.bbs.uid, u.bbs.gid, 0644);
    ReadLock reader(u.as(u.other), file(row.locked));
    ASSERT_TRUE(reader.held());

    const auto start = Clock::now();
    const RunResult r = run_as(u.bbs, "john", row.mail ? "ka\rnote\r" : "ka\r");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(r.exit_code, 0) << "-1: it waited until it was killed";
    EXPECT_TRUE(r.output.ends_with("Thank you for using Vornak!!\r\n")) << r.output;
    std::printf("%s: the run ended after %lld ms\n", row.what,
                static_cast<long long>(took.count()));
    const std::string held_for = ": its lock was held by another process for " +
                                 std::to_string(kLongestLockWait.count()) + " seconds; ";
    if (row.spool_mode == 0) {
      EXPECT_EQ(r.errors, "vornak: " + file(row.locked) + held_for +
                              "the new-user notice for JOHN was not sent\n");
      EXPECT_EQ(without_time(read("NEWUSER.DAT")), record_of("JOHN", {"a"}));
      EXPECT_FALSE(exists("mail/ran.txt")) << "the mail tool ran without the lock";
      continue;
    }
    const std::vector<std::string> left = spools_in(board_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(r.errors, "vornak: " + file("NEWUSER.DAT") + held_for + "the record waits in " +
                            file(left[0]) + " for a later run\n");
    EXPECT_EQ(read("NEWUSER.DAT"), "");
    EXPECT_TRUE(without_time(read(left[0])).ends_with(record_of("JOHN", {"a"})));
    struct stat st {};
    ASSERT_EQ(stat(file(left[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, row.spool_mode);
    EXPECT_EQ(st.st_uid, u.bbs.uid);
    if (row.spool_mode & 0060) {
      EXPECT_EQ(st.st_gid, u.bbs.gid);
    }

    // Once the reader lets go, the next run delivers it after its own record: where the group
    // may write the log, a run of another member of that group.
    reader.release();
    const RunResult next = run_as(row.spool_mode & 0060 ? u.mal : u.bbs, "ann");
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(next.errors, "");
    EXPECT_EQ(without_time(read("NEWUSER.DAT")),
              record_of("ANN", {"a"}) + record_of("JOHN", {"a"}));
    EXPECT_TRUE(spools_in(board_).empty());
  }
}

// Someone who knows the process number the next run will have takes its spool names ahead of
// it (the number, and the number with -1 to -99 after it), in a board where the run cannot
// remove them: the run's spool gets a name nobody could guess, and its record is kept whole, in
// a run whose caller hangs up while it waits for the log's lock as in one whose record fills
// more than a run holds in memory.
TEST_F(UsersBoard, SpoolNamesTakenAheadCostNoRecord) {
  struct Row {
    const char* what;
    int questions;
    std::size_t answer_length;
    bool read_locked;  // the log's lock held by a reader; the caller then hangs up
  };
  const Row rows[] = {
      {"a record of 1 KB, the caller hanging up while it waits for the log", 4, 250, true},
      {"a record of 148 KB", 600, 250, false},
  };
  const LocalUsers& u = users();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::string& name : spools_in(board_)) unlink(file(name).c_str());
    std::string questions;
    for (int q = 1; q <= row.questions; ++q) questions += "Q" + std::to_string(q) + "?\r\n";
    make_board(01777, true, 0644, BoardConfig{}.text(), questions);
    std::vector<std::string> answers;
    std::string keys = "k";
    for (int q = 0; q < row.questions; ++q) {
      answers.push_back(std::string(row.answer_length, static_cast<char>('a' + q % 26)));
      keys += answers.back() + "\r";
    }
    // The names the run's own process number gives, made by `other` before the run starts.
    const std::string plant =
        "i=0; while [ $i -lt 100 ]; do t=$$; [ $i -gt 0 ] && t=$$-$i; "
        "f=NEWUSER.DAT.$t.SPL; : > $f; chown " +
        std::to_string(u.other.uid) + " $f; i=$((i+1)); done; exec \"$@\"";
    std::vector<std::string> wrapper = {"sh", "-c", plant, "planter"};
    for (const std::string& w : u.as(u.bbs)) wrapper.push_back(w);
    const RunOptions options{.directory = board_, .arguments = {"john"}, .wrapper = wrapper};

    if (!row.read_locked) {
      const RunResult r = run_redirected(options, keys);
      EXPECT_EQ(r.exit_code, 0) << r.output.substr(r.output.size() > 200 ? r.output.size() - 200
                                                                         : 0);
      EXPECT_EQ(without_time(read("NEWUSER.DAT")), record_of("JOHN", answers));
      EXPECT_EQ(spools_in(board_).size(), 100u) << "only the planted names stay";
      continue;
    }
    ReadLock reader(u.as(u.other), file("NEWUSER.DAT"));
    ASSERT_TRUE(reader.held());
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    const pid_t run = fork();
    if (run == 0) {
      dup2(in[0], STDIN_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      exec_program(options);
    }
    close(in[0]);
    ASSERT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // The run waits once its record is safe in a spool of its own, under a name not planted.
    const std::regex planted("NEWUSER\\.DAT\\." + std::to_string(run) + "(-[0-9]{1,2})?\\.SPL");
    std::string own;
    for (const auto deadline = Clock::now() + std::chrono::seconds(10);
         own.empty() && Clock::now() < deadline;) {
      for (const std::string& name : spools_in(board_)) {
        if (!std::regex_match(name, planted) && read(name).ends_with(kFooter)) own = name;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(own.empty()) << "the record was never made safe";
    kill(run, SIGHUP);
    EXPECT_EQ(reap(run, Clock::now() + std::chrono::seconds(5)), 0);
    close(in[1]);
    reader.release();
    const RunResult next = run_as(u.bbs, "ann", "k" + std::string(row.questions, '\r'));
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(
        without_time(read("NEWUSER.DAT")),
        record_of("ANN", std::vector<std::string>(row.questions, "")) + record_of("JOHN", answers));
  }
}

// Nodes that finish together each hold the notice's lock while their mail tool runs, and each
// remakes the notice: a run behind several of them waits past kLongestLockWait while the turns
// go on, and sends its own notice once its turn comes.
TEST(NoticeQueue, ARunWaitsWhileTheNodesAheadOfItTakeTheirTurns) {
  TempDir dir;
  make_mail_board(dir, "Q?", "cat VNKNEWU.TXT > sent.txt\n");
  ASSERT_EQ(close(open(dir.file("mail/VNKNEWU.LCK").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  constexpr int kTurns = 5;  // 0.8 s each: twice kLongestLockWait in all
  const pid_t ahead = fork();
  if (ahead == 0) {
    const int fd = open(dir.file("mail/VNKNEWU.LCK").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    for (int turn = 0; turn < kTurns; ++turn) {
      const std::string notice = dir.file("mail/VNKNEWU.TXT");
      unlink(notice.c_str());
      close(open(notice.c_str(), O_CREAT | O_WRONLY, 0644));
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    _exit(0);
  }
  ASSERT_GT(ahead, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  const RunResult r = run_redirected({.directory = dir.path(), .arguments = {"john"}}, "a\rnote\r");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  int status = 0;
  waitpid(ahead, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(dir.read("mail/sent.txt").find("Username: \\noJOHN"), std::string::npos);
  std::printf("[figures] behind %d turns of 0.8 s: the notice went after %lld ms\n", kTurns,
              static_cast<long long>(took.count()));
}

}  // namespace
}  // namespace vornak::test
