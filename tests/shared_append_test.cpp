// The pieces of a record's way to the shared log, on real files: where a delivery that a kill
// cut short resumes, the delivery of a spool, and the close that has either the log's lock or
// leaves the record in its spool.
#include "services/shared_append.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/lock_wait.h"
#include "services/errors.h"
#include "services/textfile.h"
#include "tests/support/file_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

const std::string kOld = "Username OLD\r\n";
const std::string kText = "Username LEFT\r\n" + std::string(3000, 'x') + "\r\n";

class SharedAppendTest : public ::testing::Test {
 protected:
  SharedAppendTest() { dir_.write("LOG.DAT", kOld); }

  bool spool_there(const std::string& name) const {
    return std::filesystem::exists(dir_.file(name));
  }
  // A spool that a killed run left: its first line says where its delivery began ("-" before
  // any) and how long a line end went before the text.
  void leave_spool(const std::string& name, const std::string& start, char lead = '0') {
    const std::string field = std::string(20 - start.size(), ' ') + start;
    dir_.write(name, "VNKSPOOL " + field + " " + lead + "\r\n" + kText);
    ::chmod(dir_.file(name).c_str(), 0600);
  }
  // A run's turn at the log with its lock: the cut delivery first, its own record, the rest.
  void turn(const std::string& own) {
    const auto fd = fs_.open_for_appending(dir_.file("LOG.DAT"));
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(fs_.try_lock(fd.value).ok());
    SharedAppend append(fs_, fd.value, dir_.file("LOG.DAT"), true, true);
    std::vector<std::string> left = append.left_spools(nullptr);
    append.finish_cut_delivery(left);
    EXPECT_EQ(append.add_text(own), FileError());
    append.add_left_spools(left);
    fs_.close(fd.value);
  }

  test::TempDir dir_;
  PosixFileSystem posix_;
  test::InDirectory fs_{posix_, dir_.path()};
};

// Where a cut delivery resumes: only the rest of the text goes, before the run's own record,
// where the log ends with its first part from where the spool says it began; a delivery that
// is there whole goes nowhere again; anything else is a delivery still to make, after it.
TEST_F(SharedAppendTest, ACutDeliveryResumesWhereTheLogEndsInsideIt) {
  const std::string at = std::to_string(kOld.size());
  struct Row {
    const char* what;
    std::string log;  // before the turn
    std::string start;
    std::string after;
  };
  const Row rows[] = {
      {"cut after a few bytes", kOld + kText.substr(0, 7), at, kOld + kText + "Username NEXT\r\n"},
      {"cut one byte short", kOld + kText.substr(0, kText.size() - 1), at,
       kOld + kText + "Username NEXT\r\n"},
      {"all of it there", kOld + kText, at, kOld + kText + "Username NEXT\r\n"},
      {"all of it there, another record behind it", kOld + kText + "Username OTHER\r\n", at,
       kOld + kText + "Username OTHER\r\n" + "Username NEXT\r\n"},
      {"no delivery begun", kOld, "-", kOld + "Username NEXT\r\n" + kText},
      {"begun, but nothing got there", kOld, at, kOld + "Username NEXT\r\n" + kText},
      {"another text where it began", kOld + "Username OTHER\r\n", at,
       kOld + "Username OTHER\r\n" + "Username NEXT\r\n" + kText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dir_.write("LOG.DAT", row.log);
    leave_spool("LOG.DAT.7.SPL", row.start);
    turn("Username NEXT\r\n");
    EXPECT_EQ(dir_.read("LOG.DAT"), row.after);
    EXPECT_FALSE(spool_there("LOG.DAT.7.SPL"));
  }
}

// Fails appends once `room` bytes have gone, as a full disk does.
class FullDisk : public test::InDirectory {
 public:
  using InDirectory::InDirectory;
  FileResult<long> append(int fd, const char* b, long n) override {
    if (room < 0 || n <= room) {
      if (room >= 0) room -= n;
      return InDirectory::append(fd, b, n);
    }
    const auto put = InDirectory::append(fd, b, room);
    room = 0;
    return {put.value, FileError::from_errno(ENOSPC)};
  }
  long room = -1;
};

// The delivery of a spool: its text goes whole after the log's end (on a line of its own, over
// an end mark), in pieces through the lent buffer; a delivery the disk cannot finish is taken
// back, and the spool stays whole for a later run.
TEST_F(SharedAppendTest, ASpoolIsDeliveredWholeOrTakenBack) {
  const std::string longer = std::string(200000, 'y') + "\r\n";
  struct Row {
    const char* what;
    std::string log;
    std::string text;
    long room;
    std::string after;
  };
  const Row rows[] = {
      {"after a whole line", kOld, longer, -1, kOld + longer},
      {"after a line cut short", "Username OLD", longer, -1, "Username OLD\r\n" + longer},
      {"over an end mark", kOld + "\x1a\x1a\x1a", kText, -1, kOld + kText},
      {"a disk full in the second piece", kOld, longer, 70000, kOld},
      {"a disk full at the line end", "Username OLD", kText, 1, "Username OLD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dir_.write("LOG.DAT", row.log);
    FullDisk disk(posix_, dir_.path());
    const auto fd = disk.open_for_appending(dir_.file("LOG.DAT"));
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(disk.try_lock(fd.value).ok());
    Spool spool(disk, dir_.file("LOG.DAT"));
    ASSERT_EQ(spool.add(row.text, fd.value), FileError());
    disk.room = row.room;
    SharedAppend append(disk, fd.value, dir_.file("LOG.DAT"), true, true);
    std::string lent = "held text";
    const FileError error = append.add_spool(spool.fd(), &lent);
    EXPECT_EQ(error.failed(), row.room >= 0);
    EXPECT_TRUE(dir_.read("LOG.DAT") == row.after);
    if (error.failed())
      spool.keep();
    else
      spool.discard();
    disk.close(fd.value);
    if (row.room < 0) continue;
    // Taken back, the spool goes whole with the next run's turn.
    turn("Username NEXT\r\n");
    const std::string lead = row.after.ends_with("\r\n") ? "" : "\r\n";
    EXPECT_TRUE(dir_.read("LOG.DAT") == row.after + lead + "Username NEXT\r\n" + row.text);
  }
}

// Its try_lock() finds the descriptor's file gone (a stale handle) the first `stale` times.
class StaleHandles : public test::InDirectory {
 public:
  using InDirectory::InDirectory;
  FileResult<int> try_lock(int fd) override {
    if (stale > 0) {
      --stale;
      return {-1, FileError::from_errno(ESTALE)};
    }
    return InDirectory::try_lock(fd);
  }
  int stale = 0;
};

// A close has a descriptor that holds the lock, or leaves the record in its spool: a lost
// descriptor is opened again; a lock that another run holds is waited for with the record made
// safe first, and where the wait ends without the lock the record stays there, told; where
// the file cannot be locked at all, the record goes without it.
TEST_F(SharedAppendTest, ACloseHasTheLockOrLeavesTheRecordInItsSpool) {
  struct Row {
    const char* what;
    int stale;
    bool held_by_another;
    LockWait ends;
    int waits;
    bool in_log;
  };
  const Row rows[] = {
      {"a lock free", 0, false, LockWait::Busy, 0, true},
      {"a descriptor lost once", 1, false, LockWait::Busy, 0, true},
      {"a descriptor lost once, the lock held", 1, true, LockWait::Busy, 1, false},
      // Opened again only so often: then it goes without the lock.
      {"a descriptor lost at every open, the lock held", 100, true, LockWait::Busy, 0, true},
      {"a wait that ends with the lock", 0, true, LockWait::Held, 1, true},
      {"a wait whose time is up", 0, true, LockWait::Busy, 1, false},
      {"no locks on the file", 0, true, LockWait::NoLocks, 1, true},
      {"a descriptor lost in the wait", 0, true, LockWait::Lost, 1, true},
  };
  const std::string record = "Username NEW\r\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dir_.write("LOG.DAT", kOld);
    const int other = ::open(dir_.file("LOG.DAT").c_str(), O_RDWR | O_CLOEXEC);
    if (row.held_by_another) {
      ASSERT_EQ(flock(other, LOCK_EX), 0);
    }
    StaleHandles fs(posix_, dir_.path());
    fs.stale = row.stale;
    int waits = 0;
    std::string told;
    {
      TextFiles files(fs, {.answer_log = "LOG.DAT",
                           .wait_for_lock =
                               [&](int) {
                                 ++waits;
                                 if (row.ends == LockWait::Held) ::close(other);
                                 return row.ends;
                               },
                           .tell_sysop = [&](const std::string& line) { told += line; }});
      files.OPENFILE("LOG.DAT", 2, FileMode::Append);
      files.WRITETEXT(2, record, false);
      files.CLOSEFILE(2);
    }
    EXPECT_EQ(waits, row.waits);
    EXPECT_EQ(dir_.read("LOG.DAT"), row.in_log ? kOld + record : kOld);
    EXPECT_EQ(told.find("the record waits in") != std::string::npos, !row.in_log);
    if (row.ends != LockWait::Held) ::close(other);
    if (row.in_log) continue;
    // Once the other run lets go, the next run adds it after its own.
    turn("Username NEXT\r\n");
    EXPECT_EQ(dir_.read("LOG.DAT"), kOld + "Username NEXT\r\n" + record);
  }
}

}  // namespace
}  // namespace vornak
