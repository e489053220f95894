// What a failure of the file system means and says: each errno read once into its meaning, the
// failures the file system names itself, and the real file system's calls giving them.
#include "platform/file_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_system.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

// Several errnos may share one fault, yet the words must stay those of the errno itself: EMFILE
// and ENFILE both give TooManyOpen, but each is compared with its own strerror text. An error that
// kept only its fault would fail here.
TEST(FileError, EachErrnoMeansOneFaultAndKeepsItsWords) {
  struct Row {
    int error;
    FileFault fault;
  };
  const Row rows[] = {
      {ENOENT, FileFault::Missing},      {ENOTDIR, FileFault::NotADirectory},
      {ELOOP, FileFault::NotADirectory}, {EISDIR, FileFault::IsADirectory},
      {EEXIST, FileFault::Exists},       {EMFILE, FileFault::TooManyOpen},
      {ENFILE, FileFault::TooManyOpen},  {ENOSPC, FileFault::NoRoom},
      {EDQUOT, FileFault::NoRoom},       {EFBIG, FileFault::TooLarge},
      {EROFS, FileFault::ReadOnly},      {ETXTBSY, FileFault::Busy},
      {EIO, FileFault::DeviceError},     {ENAMETOOLONG, FileFault::NameTooLong},
      {ENOLCK, FileFault::NoLocks},      {ENOTSUP, FileFault::Unsupported},
      {EACCES, FileFault::Denied},       {EPERM, FileFault::NotPermitted},
      {ESTALE, FileFault::Stale},        {EBADFD, FileFault::Stale},
      {ENOMEM, FileFault::Exhausted},    {EAGAIN, FileFault::Exhausted},
      {EINVAL, FileFault::Other},        {EBADF, FileFault::Other},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::strerror(row.error));
    const FileError error = FileError::from_errno(row.error);
    EXPECT_TRUE(error.failed());
    EXPECT_EQ(error.fault(), row.fault);
    EXPECT_EQ(error.text(), std::strerror(row.error));
  }
  // A FIFO without a reader, or a socket, that an open which does not wait meets.
  EXPECT_EQ(FileError::from_errno(ENXIO), FileError::not_regular_file());
  // These words are not strerror(ENXIO), so ENXIO cannot stand in the table above, where every
  // row's text must equal its errno's.
  EXPECT_EQ(FileError::not_regular_file().text(), "not a regular file");
  // A default FileError means success.
  EXPECT_FALSE(FileError().failed());
}

// The fault cannot be derived from the words here. cannot_sync() speaks as EINVAL, which
// from_errno reads as Other, and refused() speaks as EPERM, which it reads as NotPermitted.
// EWOULDBLOCK is EAGAIN on Linux, so a held lock passed through from_errno would come out as
// Exhausted.
TEST(FileError, TheFileSystemsOwnFailuresHaveTheirMeaningAndTheWordsOfTheirErrno) {
  struct Row {
    const char* what;
    FileError error;
    FileFault fault;
    int words_of;
  };
  const Row rows[] = {
      {"a short write", FileError::short_write(), FileFault::NoRoom, ENOSPC},
      {"a file that cannot be synced", FileError::cannot_sync(), FileFault::NotSyncable, EINVAL},
      {"a lock held by another", FileError::held(), FileFault::Held, EWOULDBLOCK},
      {"no unnamed file", FileError::unnamed_unsupported(), FileFault::Unsupported, ENOTSUP},
      {"a name taken", FileError::exists(), FileFault::Exists, EEXIST},
      {"a file shorter than it said", FileError::device_error(), FileFault::DeviceError, EIO},
      {"a directory", FileError::is_a_directory(), FileFault::IsADirectory, EISDIR},
      {"another user's link", FileError::refused(), FileFault::Refused, EPERM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(row.error.failed());
    EXPECT_EQ(row.error.fault(), row.fault);
    EXPECT_EQ(row.error.text(), std::strerror(row.words_of));
  }
}

TEST(FileError, TheRealFileSystemTellsWhatItsCallsMeet) {
  test::TempDir dir;
  PosixFileSystem fs;
  const FileResult<int> missing = fs.open_for_reading(dir.file("NONE.DAT"));
  EXPECT_EQ(missing.error.fault(), FileFault::Missing);
  // The directory NONE does not exist, so this is ENOENT as well; ENOTDIR would need a file of
  // that name in the middle of the path.
  EXPECT_EQ(fs.stat(dir.file("NONE/X.DAT")).error.fault(), FileFault::Missing);

  // This descriptor stays open for the lock steps below, which need it beside a second one of the
  // same file.
  const FileResult<int> made = fs.open_new(dir.file("NEW.DAT"));
  ASSERT_TRUE(made.ok()) << made.error.text();
  EXPECT_EQ(made.error, FileError());
  EXPECT_EQ(fs.open_new(dir.file("NEW.DAT")).error.fault(), FileFault::Exists);

  // Another run's descriptor of the same file holds its lock.
  const int other = ::open(dir.file("NEW.DAT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // flock belongs to the open file description, not to the process. The separate open above
  // therefore conflicts with made.value even within one process, where a dup of it would share the
  // lock.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_EQ(fs.try_lock(made.value).error, FileError::held());
  ::flock(other, LOCK_UN);
  EXPECT_TRUE(fs.try_lock(made.value).ok());
  ::close(other);
  fs.close(made.value);

  // A pipe cannot be synced (fsync says EINVAL); a file can.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(fs.sync(pipe_fds[1]).error, FileError::cannot_sync());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  const FileResult<int> file = fs.open_for_appending(dir.file("NEW.DAT"));
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(fs.sync(file.value).ok());
  fs.close(file.value);
}

// A directory whose reading fails (a device error) is not listed, and its descriptor is not
// left open.
TEST(FileError, AListingThatFailsSaysSoAndLeavesNoDescriptorOpen) {
  if (!test::can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to make getdents64 fail on this architecture";
  test::TempDir dir;
  dir.write("A.DAT", "");
  // A seccomp filter cannot be taken off again, so it is installed in a child and the tests that
  // follow keep their system calls.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the reading of entries fails; the directory can still be opened, so list() already
    // holds a descriptor when the error comes.
    test::refuse_system_calls({{SYS_getdents64, EIO}});
    PosixFileSystem fs;
    const auto open_now = [] {
      int n = 0;
      // F_GETFD gives -1 for a number that is not open, so the sum counts the open descriptors
      // below 1024.
      for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
      return n;
    };
    const int before = open_now();
    const auto names = fs.list(dir.path());
    // _exit skips destructors and exit handlers, so the child's copy of dir is not destroyed while
    // the parent still uses the directory.
    if (names.ok() || names.error.fault() != FileFault::DeviceError) _exit(3);
    _exit(open_now() == before ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False when a signal ended the child, in which case the exit status would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: listed or another error, 4: a descriptor left open";
}

// The size is asked of the file's server; only a system without statx is answered from fstat,
// whose cached attributes would hide a network volume that has gone away.
TEST(FileError, TheSizeComesFromFstatOnlyWhereStatxIsMissing) {
  if (!test::can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to refuse statx on this architecture";
  test::TempDir dir;
  PosixFileSystem fs;
  const FileResult<int> made = fs.open_new(dir.file("LOG.DAT"));
  ASSERT_TRUE(made.ok()) << made.error.text();
  ASSERT_TRUE(fs.write(made.value, "12345", 5).ok());
  // The child's exit statuses. Zero is left out, so a row passes only on an outcome that the child
  // reported itself.
  enum Expect { kSizeFive = 1, kFailure = 2 };
  struct Row {
    int error;
    Expect expect;
  } const rows[] = {
      {ENOSYS, kSizeFive},  {EPERM, kSizeFive}, {EINVAL, kSizeFive},
      {ENOTCONN, kFailure}, {EIO, kFailure},    {ESTALE, kFailure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::strerror(row.error));
    // Each row needs a fresh child, since filters add up within a process and an earlier row's
    // errno would remain in force.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      test::refuse_system_calls({{SYS_statx, row.error}});
      const FileResult<long long> size = fs.size(made.value);
      // Only statx is refused, so fstat could still answer 5 in each row. For EIO a fallback would
      // exit with 1 where 2 is expected, and the row fails.
      if (size.ok()) _exit(size.value == 5 ? kSizeFive : 3);
      _exit(size.error.text() == std::strerror(row.error) ? kFailure : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.expect) << "3: a wrong size, 4: other words";
  }
  // The children inherit this descriptor through fork, so it is closed only after the last row.
  fs.close(made.value);
}

}  // namespace
}  // namespace vornak
