// Waiting for a lock another process holds: on the scripted clock, the wait lasts as long as
// the other holds it, and the break key or a hangup ends it at once.
#include "platform/lock_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "testing/scripted_signals.h"
#include "testing/scripted_waiter.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

using std::chrono::milliseconds;

class LockWaitTest : public ::testing::Test {
 protected:
  LockWaitTest() {
    fd_ = fs_.open_lock_file(dir_.file("VNKNEWU.LCK")).value;
    // Another run's descriptor of the same file.
    other_ = ::open(dir_.file("VNKNEWU.LCK").c_str(), O_RDWR | O_CLOEXEC);
  }
  ~LockWaitTest() override {
    ::close(fd_);
    if (other_ >= 0) ::close(other_);
  }
  LockWait wait() { return wait_for_lock(fs_, fd_, signals_, waiter_); }
  milliseconds waited() {
    return std::chrono::duration_cast<milliseconds>(waiter_.now() - waiter_.start());
  }
  bool other_may_lock() {
    if (flock(other_, LOCK_EX | LOCK_NB) != 0) return false;
    flock(other_, LOCK_UN);
    return true;
  }

  test::TempDir dir_;
  PosixFileSystem fs_;
  ScriptedSignals signals_;
  ScriptedWaiter waiter_;
  int fd_ = -1;
  int other_ = -1;
};

TEST_F(LockWaitTest, AFreeLockIsTakenAtOnce) {
  ASSERT_GE(fd_, 0);
  EXPECT_EQ(wait(), LockWait::Held);
  EXPECT_EQ(waiter_.waits(), 0);
  EXPECT_FALSE(other_may_lock());
}

TEST_F(LockWaitTest, TheWaitLastsAsLongAsAnotherHoldsTheLock) {
  ASSERT_EQ(flock(other_, LOCK_EX), 0);
  waiter_.at(milliseconds(1500), [&] { flock(other_, LOCK_UN); });
  EXPECT_EQ(wait(), LockWait::Held);
  EXPECT_GE(waited(), milliseconds(1500));
  EXPECT_LE(waited(), milliseconds(1600));
  EXPECT_FALSE(other_may_lock());
}

// Whoever may read the file may hold its lock: a wait with a time limit gives up at it.
TEST_F(LockWaitTest, AWaitWithATimeLimitGivesUpAtItWhileAnotherHoldsTheLock) {
  ASSERT_EQ(flock(other_, LOCK_SH), 0);
  EXPECT_EQ(wait_for_lock(fs_, fd_, signals_, waiter_, waiter_.now() + kLongestLockWait),
            LockWait::Busy);
  EXPECT_GE(waited(), kLongestLockWait);
  EXPECT_LE(waited(), kLongestLockWait + milliseconds(100));

  waiter_.at(milliseconds(2500), [&] { flock(other_, LOCK_UN); });
  EXPECT_EQ(wait_for_lock(fs_, fd_, signals_, waiter_, waiter_.now() + kLongestLockWait),
            LockWait::Held)
      << "a lock let go in time is taken";
}

TEST_F(LockWaitTest, TheBreakKeyOrAHangupEndsTheWait) {
  ASSERT_EQ(flock(other_, LOCK_EX), 0);
  waiter_.at(milliseconds(300), [&] { signals_.press_break(); });
  EXPECT_EQ(wait(), LockWait::Break);
  EXPECT_EQ(signals_.take(), Signal::None) << "the break was not taken";
  EXPECT_LE(waited(), milliseconds(400));

  waiter_.at(milliseconds(900), [&] {
    signals_.hang_up();
    waiter_.wake();
  });
  EXPECT_EQ(wait(), LockWait::Hangup);
  EXPECT_LE(waited(), milliseconds(1000));
  EXPECT_TRUE(signals_.hung_up()) << "a hangup stays";
}

TEST_F(LockWaitTest, AFileSystemWithoutLocksIsNoReasonToWait) {
  struct NoLocks : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    FileResult<int> try_lock(int) override { return {-1, FileError::from_errno(ENOLCK)}; }
  } no_locks{fs_};
  EXPECT_EQ(wait_for_lock(no_locks, fd_, signals_, waiter_), LockWait::NoLocks);
  EXPECT_EQ(waiter_.waits(), 0);
}

// GlusterFS refuses the lock of a descriptor whose file the server does not know (two clients
// created the file at once and this one's create lost) with ENOENT: that descriptor is lost, and
// says nothing of whether the file system has locks.
TEST_F(LockWaitTest, ALostFileIsToldApartFromAFileSystemWithoutLocks) {
  struct Row {
    int error;
    LockWait outcome;
  } rows[] = {
      {ENOLCK, LockWait::NoLocks}, {EOPNOTSUPP, LockWait::NoLocks}, {ENOENT, LockWait::Lost},
      {ESTALE, LockWait::Lost},    {EBADFD, LockWait::Lost},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(strerrorname_np(row.error));
    struct Refusing : ForwardingFileSystem {
      Refusing(FileSystem& target, int refusal) : ForwardingFileSystem(target), error(refusal) {}
      FileResult<int> try_lock(int) override { return {-1, FileError::from_errno(error)}; }
      int error;
    } refusing{fs_, row.error};
    EXPECT_EQ(wait_for_lock(refusing, fd_, signals_, waiter_), row.outcome);
    EXPECT_EQ(waiter_.waits(), 0);
  }
}

}  // namespace
}  // namespace vornak
