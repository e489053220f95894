// The spool of an APPEND channel on real files: what a run leaves on the board when another
// run holds the file's lock or when it is killed, and how the next run adds it whole and once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/shared_append.h"
#include "services/textfile.h"
#include "tests/support/file_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

using test::error_number;

const std::string kOld = "Username OLD\r\n";
// Longer than a channel holds in memory, so that it is delivered from its spool.
const std::string kLong = "Username LONG\r\n" + std::string(70000, 'x') + "\r\n";

// Ends the process in the middle of the run's work, as SIGKILL would: once `die_after` bytes
// have been appended, or at the first sync.
class DyingFileSystem : public test::InDirectory {
 public:
  using InDirectory::InDirectory;
  FileResult<long> append(int fd, const char* b, long n) override {
    if (die_after >= 0 && n >= die_after) {
      InDirectory::append(fd, b, die_after);
      _exit(9);
    }
    if (die_after >= 0) die_after -= n;
    return InDirectory::append(fd, b, n);
  }
  FileResult<int> sync(int fd) override {
    if (die_at_sync) _exit(9);
    return InDirectory::sync(fd);
  }
  long die_after = -1;
  bool die_at_sync = false;
};

class SpoolTest : public ::testing::Test {
 protected:
  SpoolTest() { dir_.write("LOG.DAT", kOld); }

  std::vector<std::string> spools() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".SPL") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A run adds its text to the log through a channel and closes it.
  void append(const std::string& text, TextFiles& files) {
    files.OPENFILE("LOG.DAT", 2, FileMode::Append);
    files.WRITETEXT(2, text, false);
    files.CLOSEFILE(2);
  }
  void append(const std::string& text) {
    TextFiles files(fs_, {.answer_log = "LOG.DAT"});
    append(text, files);
  }
  // A descriptor of the log, for the spools made beside it.
  int log_fd() {
    if (log_fd_ < 0) log_fd_ = ::open(dir_.file("LOG.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    return log_fd_;
  }
  ~SpoolTest() override {
    if (log_fd_ >= 0) ::close(log_fd_);
  }
  // Another run's descriptor of the log, holding its lock.
  int hold_lock() {
    const int fd = ::open(dir_.file("LOG.DAT").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
    return fd;
  }

  test::TempDir dir_;
  PosixFileSystem posix_;
  test::InDirectory fs_{posix_, dir_.path()};
  int log_fd_ = -1;
};

// The next run's own record goes first: nothing of another's can cost it its own.
TEST_F(SpoolTest, ASpoolLeftOnTheBoardIsAddedAfterTheNextRecordThenRemoved) {
  struct Row {
    const char* what;
    std::string left;  // what the run that left its spool had written
    bool run_goes_on;  // it still holds the spool's lock
    std::string after;
  };
  const Row rows[] = {
      {"a whole record", "Username LEFT\r\n---\r\n", false,
       kOld + "Username NEW\r\n" + "Username LEFT\r\n---\r\n"},
      // A run killed between two pieces leaves its text cut anywhere; the next record after it
      // starts on a line of its own.
      {"a record cut short", "Username LEFT\r\nhalf an ans", false,
       kOld + "Username NEW\r\n" + "Username LEFT\r\nhalf an ans"},
      {"the spool of a run still going", "Username BUSY\r\n", true, kOld + "Username NEW\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dir_.write("LOG.DAT", kOld);
    {
      Spool left(fs_, dir_.file("LOG.DAT"));
      ASSERT_EQ(left.add(row.left, log_fd()), FileError());
      if (!row.run_goes_on) left.keep();
      append("Username NEW\r\n");
      EXPECT_EQ(dir_.read("LOG.DAT"), row.after);
      EXPECT_EQ(spools().size(), row.run_goes_on ? 1u : 0u);
      left.discard();
    }
    // Added once: the next run finds nothing more to add.
    if (!row.run_goes_on) {
      append("Username THIRD\r\n");
      const std::string lead = row.after.ends_with("\r\n") ? "" : "\r\n";
      EXPECT_EQ(dir_.read("LOG.DAT"), row.after + lead + "Username THIRD\r\n");
    }
  }
}

// A file system that cannot make a file without a name (NFS, FUSE), or cannot give it one (no
// /proc to link from): the spool is made under its name instead.
class NamedFilesOnly : public test::InDirectory {
 public:
  NamedFilesOnly(FileSystem& target, std::string cwd, int refusal, bool at_naming)
      : InDirectory(target, std::move(cwd)), refusal_(refusal), at_naming_(at_naming) {}
  FileResult<int> open_unnamed(const std::string& directory) override {
    if (!at_naming_) return {-1, FileError::from_errno(refusal_)};
    return InDirectory::open_unnamed(directory);
  }
  FileResult<std::string> name_unnamed(int, const std::string&, const std::string&) override {
    return {{}, FileError::from_errno(refusal_)};
  }

 private:
  int refusal_;
  bool at_naming_;
};

// No one but those who may write the log can read a caller's answers in a spool or hold its
// lock: it is its owner's alone, made so (whatever the umask), and, where the log's group may
// write the log, that group's too, as every run that may add to the log must deliver it.
TEST_F(SpoolTest, ASpoolIsReadableByNoOneWhoCouldNotWriteTheLog) {
  // Root may give the log any group; another user gives it its own.
  const gid_t group = geteuid() == 0 ? 4322 : getegid();
  ASSERT_EQ(chown(dir_.file("LOG.DAT").c_str(), static_cast<uid_t>(-1), group), 0);
  struct Row {
    mode_t log;
    mode_t spool;
  };
  for (const Row row : {Row{0644, 0600}, Row{0664, 0660}, Row{0666, 0660}}) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE("the log's mode " + std::to_string(row.log) +
                   (named ? ", the spool made by its name" : ""));
      ASSERT_EQ(chmod(dir_.file("LOG.DAT").c_str(), row.log), 0);
      NamedFilesOnly by_name(posix_, dir_.path(), ENOTSUP, false);
      FileSystem& fs = named ? static_cast<FileSystem&>(by_name) : fs_;
      const mode_t saved = umask(0);
      Spool spool(fs, dir_.file("LOG.DAT"));
      ASSERT_EQ(spool.add("Username SECRET\r\n", log_fd()), FileError());
      umask(saved);
      struct stat st {};
      ASSERT_EQ(stat(spool.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, row.spool);
      if (row.spool & 0060) {
        EXPECT_EQ(st.st_gid, group);
      }
      spool.discard();
    }
  }
}

TEST_F(SpoolTest, TheSpoolOfAnotherFileIsLeftAlone) {
  // LOG.DAT.OLD's spools begin with LOG.DAT's name too.
  Spool other(fs_, dir_.file("LOG.DAT.OLD"));
  ASSERT_EQ(other.add("Username OTHER\r\n", log_fd()), FileError());
  other.keep();
  append("Username NEW\r\n");
  EXPECT_EQ(dir_.read("LOG.DAT"), kOld + "Username NEW\r\n");
  ASSERT_EQ(spools().size(), 1u);
  EXPECT_EQ(spools()[0].rfind("LOG.DAT.OLD.", 0), 0u);
}

TEST_F(SpoolTest, ASpoolWithoutItsFirstLineIsLeftAlone) {
  // What a run killed in the instant it made its spool leaves: the file, empty or nearly so.
  for (const std::string& bytes : {std::string(), std::string("VNKSPO")}) {
    dir_.write("LOG.DAT.424242.SPL", bytes);
    append("Username NEW\r\n");
    EXPECT_EQ(dir_.read("LOG.DAT.424242.SPL"), bytes);
    dir_.remove("LOG.DAT.424242.SPL");
  }
  EXPECT_EQ(dir_.read("LOG.DAT"), kOld + "Username NEW\r\n" + "Username NEW\r\n");
}

TEST_F(SpoolTest, WhileAnotherRunHoldsTheLockTheTextWaitsInItsSpool) {
  struct Row {
    const char* what;
    LockWait ends;
    bool stopped;  // the run is ending and waits for nothing
  };
  const Row rows[] = {
      {"a hangup ends the wait", LockWait::Hangup, false},
      {"the break key ends the wait", LockWait::Break, false},
      {"the run is ending", LockWait::Held, true},
  };
  for (const std::string& text : {std::string("Username WAITS\r\n"), kLong}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(text.size()) + " bytes");
      dir_.write("LOG.DAT", kOld);
      const int other = hold_lock();
      int waits = 0;
      std::string spooled;
      TextFiles files(fs_, {.answer_log = "LOG.DAT", .wait_for_lock = [&](int) {
                              ++waits;
                              for (const std::string& name : spools()) spooled += dir_.read(name);
                              return row.ends;
                            }});
      if (row.stopped) files.stop_waiting();
      files.OPENFILE("LOG.DAT", 2, FileMode::Append);
      files.WRITETEXT(2, text, false);
      bool hung_up = false, broke = false;
      try {
        files.CLOSEFILE(2);
      } catch (const Hangup&) {
        hung_up = true;
      } catch (const BreakKey&) {
        broke = true;
      }
      EXPECT_EQ(hung_up, row.ends == LockWait::Hangup && !row.stopped);
      EXPECT_EQ(broke, row.ends == LockWait::Break && !row.stopped);
      EXPECT_EQ(waits, row.stopped ? 0 : 1);
      if (!row.stopped) {
        ASSERT_GE(spooled.size(), text.size());
        EXPECT_EQ(spooled.substr(spooled.size() - text.size()), text);
      }
      EXPECT_EQ(error_number([&] { files.WRITETEXT(2, "x", false); }), 52) << "still open";
      EXPECT_EQ(dir_.read("LOG.DAT"), kOld);
      EXPECT_EQ(spools().size(), 1u);
      // When the other run lets go, the next run adds the text after its own.
      ::close(other);
      append("Username NEXT\r\n");
      EXPECT_EQ(dir_.read("LOG.DAT"), kOld + "Username NEXT\r\n" + text);
      EXPECT_TRUE(spools().empty());
    }
  }
}

TEST_F(SpoolTest, AWaitThatEndsWithTheLockAddsTheTextAndRemovesTheSpool) {
  const int other = hold_lock();
  TextFiles files(fs_, {.answer_log = "LOG.DAT", .wait_for_lock = [&](int fd) {
                          EXPECT_EQ(spools().size(), 1u);
                          ::close(other);
                          return flock(fd, LOCK_EX) == 0 ? LockWait::Held : LockWait::NoLocks;
                        }});
  append(kLong, files);
  EXPECT_EQ(dir_.read("LOG.DAT"), kOld + kLong);
  EXPECT_TRUE(spools().empty());
}

TEST_F(SpoolTest, WhereNoFileWithoutANameCanBeMadeTheSpoolIsMadeByItsName) {
  for (const bool at_naming : {false, true}) {
    SCOPED_TRACE(at_naming ? "no name can be given" : "no file without a name");
    dir_.write("LOG.DAT", kOld);
    NamedFilesOnly named(posix_, dir_.path(), at_naming ? ENOENT : ENOTSUP, at_naming);
    const int other = hold_lock();
    TextFiles files(
        named, {.answer_log = "LOG.DAT", .wait_for_lock = [](int) { return LockWait::Hangup; }});
    files.OPENFILE("LOG.DAT", 2, FileMode::Append);
    files.WRITETEXT(2, "Username NAMED\r\n", false);
    EXPECT_THROW(files.CLOSEFILE(2), Hangup);
    ASSERT_EQ(spools().size(), 1u);
    EXPECT_NE(dir_.read(spools()[0]).find("Username NAMED\r\n"), std::string::npos);
    ::close(other);
    append("Username NEXT\r\n");
    EXPECT_EQ(dir_.read("LOG.DAT"), kOld + "Username NEXT\r\n" + "Username NAMED\r\n");
    EXPECT_TRUE(spools().empty());
  }
}

// A run killed while it adds its spool to the log (SIGKILL stands in for the host): the next
// run finishes that delivery, whatever part of it got there, and never repeats it. A delivery
// cut short at the log's end is finished before the next run's own record, so that nothing
// lands inside it; one that had not begun goes after it, as any left spool does.
TEST_F(SpoolTest, ADeliveryCutShortByAKillIsFinishedAndNeverRepeated) {
  struct Row {
    const char* what;
    long die_after;
    bool die_at_sync;
    // A run took the log's lock in the moment between the killed run's two locks going, found
    // the spool's still held, and added its own record.
    bool another_first = false;
    bool next_first = false;  // the next run's record comes before the spool's
  };
  const Row rows[] = {
      {"killed before any byte got there", 0, false, false, true},
      {"killed after a page", 4096, false},
      {"killed after one piece", 64 * 1024 + 3, false},
      {"killed when all of it got there", -1, true},
      {"killed when all of it got there, another record behind it", -1, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dir_.write("LOG.DAT", kOld);
    const pid_t child = fork();
    if (child == 0) {
      DyingFileSystem dying(posix_, dir_.path());
      dying.die_after = row.die_after;
      dying.die_at_sync = row.die_at_sync;
      TextFiles files(dying, {.answer_log = "LOG.DAT"});
      append(kLong, files);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the run was not cut short";
    ASSERT_EQ(spools().size(), 1u);
    const std::string other = row.another_first ? "Username OTHER\r\n" : "";
    if (row.another_first) {
      const int fd = ::open(dir_.file("LOG.DAT").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
      ::close(fd);
    }
    append("Username NEXT\r\n");
    EXPECT_EQ(dir_.read("LOG.DAT"), row.next_first ? kOld + "Username NEXT\r\n" + kLong
                                                   : kOld + kLong + other + "Username NEXT\r\n");
    EXPECT_TRUE(spools().empty());
  }
}

}  // namespace
}  // namespace vornak
