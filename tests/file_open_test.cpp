// Opening files in a directory that other local users write to: a FIFO in a file's place never
// makes an open wait, and a symbolic link is followed for writing only when its owner is the
// run's user, root or the directory's owner. The link table runs as other users, in children.
#include "platform/file_open.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

using Opener = std::function<FileResult<int>(FileSystem&, const std::string&)>;

struct NamedOpener {
  const char* name;
  Opener open;
};

const std::vector<NamedOpener>& writing_openers() {
  static const std::vector<NamedOpener> openers = {
      {"appending", [](FileSystem& fs, const std::string& p) { return fs.open_for_appending(p); }},
      {"writing", [](FileSystem& fs, const std::string& p) { return fs.open_for_writing(p); }},
      {"lock file", [](FileSystem& fs, const std::string& p) { return fs.open_lock_file(p); }},
  };
  return openers;
}

TEST(FileOpen, AFifoInAFilesPlaceIsRefusedAtOnceByEveryOpen) {
  test::TempDir dir;
  const std::string fifo = dir.file("NEWUSER.DAT");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::vector<NamedOpener> openers = writing_openers();
  openers.push_back(
      {"reading", [](FileSystem& fs, const std::string& p) { return fs.open_for_reading(p); }});
  PosixFileSystem fs;
  for (const NamedOpener& opener : openers) {
    // Without the rule each of these would wait for the FIFO's other end for ever.
    const FileResult<int> fd = opener.open(fs, fifo);
    EXPECT_EQ(fd.error.fault(), FileFault::NotRegularFile) << opener.name;
    if (fd.ok()) fs.close(fd.value);
  }
  EXPECT_EQ(fs.open_replacement(fifo).error.fault(), FileFault::NotRegularFile);
  EXPECT_EQ(fs.open_for_reading(fifo).error.text(), "not a regular file");
}

TEST(FileOpen, ADirectoryOrADeviceIsNoRegularFile) {
  test::TempDir dir;
  PosixFileSystem fs;
  for (const std::string& path : {dir.path(), std::string("/dev/null")}) {
    const FileResult<int> fd = fs.open_for_reading(path);
    EXPECT_EQ(fd.error.fault(), FileFault::NotRegularFile) << path;
    if (fd.ok()) fs.close(fd.value);
  }
}

TEST(FileOpen, ARegularFileIsOpenedAndBlocksAsAFileDoes) {
  test::TempDir dir;
  dir.write("QUESTION.DAT", "Q1\r\n");
  PosixFileSystem fs;
  const FileResult<int> fd = fs.open_for_appending(dir.file("QUESTION.DAT"));
  ASSERT_TRUE(fd.ok()) << fd.error.text();
  EXPECT_EQ(fcntl(fd.value, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd.value, F_GETFD) & FD_CLOEXEC, 0);
  fs.close(fd.value);
}

// A name may lead through as many links as the kernel follows, 40, each judged on its way; one
// more, or a link to itself, is an error, never a descriptor.
TEST(FileOpen, AChainOfLinksIsFollowedUpToFortyAndNoFurther) {
  test::TempDir dir;
  dir.write("TARGET.DAT", "x");
  for (int n = 1; n <= 41; ++n) {
    const std::string to = n == 1 ? "TARGET.DAT" : "L" + std::to_string(n - 1);
    ASSERT_EQ(symlink(to.c_str(), dir.file("L" + std::to_string(n)).c_str()), 0);
  }
  ASSERT_EQ(symlink("SELF", dir.file("SELF").c_str()), 0);
  std::vector<NamedOpener> openers = writing_openers();
  openers.push_back(
      {"reading", [](FileSystem& fs, const std::string& p) { return fs.open_for_reading(p); }});
  PosixFileSystem fs;
  for (const NamedOpener& opener : openers) {
    for (const char* name : {"L1", "L40", "L41", "SELF"}) {
      SCOPED_TRACE(std::string(opener.name) + " " + name);
      const FileResult<int> fd = opener.open(fs, dir.file(name));
      if (std::string(name) == "L1" || std::string(name) == "L40") {
        ASSERT_TRUE(fd.ok()) << fd.error.text();
        EXPECT_EQ(fs.size(fd.value).value, 1);  // TARGET.DAT's
        fs.close(fd.value);
      } else {
        EXPECT_EQ(fd.error, FileError::from_errno(ELOOP));
        EXPECT_EQ(fd.value, -1);
      }
    }
  }
  EXPECT_EQ(dir.read("TARGET.DAT"), "x");
}

// The users of the link table: the run, the board directory's owner and someone else.
constexpr uid_t kRunUser = 61001;
constexpr uid_t kDirectoryOwner = 61002;
constexpr uid_t kOtherUser = 61003;

// In a child that runs as kRunUser: opens `path` and writes "X" through it. 0 when it was
// opened, 1 when it was refused as another user's link (with the line said), 2 otherwise.
int open_as_run_user(const Opener& open, const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kRunUser) != 0 || setuid(kRunUser) != 0) _exit(3);
    std::string said;
    PosixFileSystem fs([&](const std::string& line) { said = line; });
    const FileResult<int> fd = open(fs, path);
    if (fd.ok()) _exit(fs.write(fd.value, "X", 1).ok() ? 0 : 2);
    const bool told = said.find(path) != std::string::npos &&
                      said.find(std::to_string(kOtherUser)) != std::string::npos;
    _exit(fd.error.fault() == FileFault::Refused && told ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileOpenAsUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of other users and run as one";
    // dir_ (searchable by all) holds the victim's file and the board directory.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    board_ = dir_.file("board");
    ASSERT_EQ(mkdir(board_.c_str(), 0777), 0);
    ASSERT_EQ(chown(board_.c_str(), kDirectoryOwner, kDirectoryOwner), 0);
    ASSERT_EQ(chmod(board_.c_str(), 0777), 0);  // others may write: a shared board
  }
  // A file of the run user's own (its authorized_keys, say), which a link followed into it would
  // have the run write.
  std::string victim(const std::string& name, uid_t owner = kRunUser) {
    const std::string path = dir_.file(name);
    dir_.write(name, "victim's own\n");
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    EXPECT_EQ(chmod(path.c_str(), 0666), 0);
    return path;
  }
  std::string link(const std::string& name, const std::string& target, uid_t owner) {
    const std::string path = board_ + "/" + name;
    unlink(path.c_str());
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(lchown(path.c_str(), owner, owner), 0);
    return path;
  }
  test::TempDir dir_;
  std::string board_;
};

TEST_F(FileOpenAsUsers, ALinkIsFollowedForWritingOnlyWhenItsOwnerMayBeTrusted) {
  struct Case {
    const char* owner_name;
    uid_t owner;
    bool followed;
  };
  const Case cases[] = {
      {"the run's user", kRunUser, true},
      {"root", 0, true},
      {"the directory's owner", kDirectoryOwner, true},
      {"another user", kOtherUser, false},
  };
  for (const NamedOpener& opener : writing_openers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(opener.name) + ", a link of " + c.owner_name);
      const std::string target = victim("authorized_keys");
      const std::string path = link("NEWUSER.DAT", target, c.owner);
      EXPECT_EQ(open_as_run_user(opener.open, path), c.followed ? 0 : 1);
      // Followed, the "X" is in it (where depends on append mode); refused, nothing changed.
      const std::string now = dir_.read("authorized_keys");
      if (c.followed)
        EXPECT_NE(now.find('X'), std::string::npos) << now;
      else
        EXPECT_EQ(now, "victim's own\n");
      // Refused or not, the link stays as it was.
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
}

TEST_F(FileOpenAsUsers, ALinkToAMissingFileOfAnotherUserCreatesNothing) {
  for (const NamedOpener& opener : writing_openers()) {
    SCOPED_TRACE(opener.name);
    const std::string path = link("VNKNEWU.LCK", dir_.file("planted"), kOtherUser);
    EXPECT_EQ(open_as_run_user(opener.open, path), 1);
    EXPECT_FALSE(dir_.exists("planted"));
  }
}

TEST_F(FileOpenAsUsers, EachLinkOfAChainIsJudgedInItsOwnDirectory) {
  // The SysOp's own link (in the board) leads to another user's link in a directory of theirs.
  const std::string theirs = dir_.file("theirs");
  ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0777), 0);
  const std::string target = victim("authorized_keys");
  const std::string middle = theirs + "/middle";
  ASSERT_EQ(symlink(target.c_str(), middle.c_str()), 0);
  ASSERT_EQ(lchown(middle.c_str(), kOtherUser, kOtherUser), 0);
  // A relative link: read from the link's own directory, not the current one.
  const std::string path = link("CONFIG.VNK", "../theirs/middle", kRunUser);
  const Opener writing = [](FileSystem& fs, const std::string& p) {
    return fs.open_for_writing(p);
  };
  EXPECT_EQ(open_as_run_user(writing, path), 1);
  EXPECT_EQ(dir_.read("authorized_keys"), "victim's own\n");

  // The same chain with the middle link the directory owner's own is followed to the end.
  ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(open_as_run_user(writing, path), 0);
  EXPECT_EQ(dir_.read("authorized_keys"), "Xictim's own\n");
}

// In a child that runs as kRunUser: opens `path` as `open` does. 0 when it was opened, 1 when it
// was refused by the rules of trust with one line that names the file and `who` (a user's
// number), 2 otherwise.
int judged_as_run_user(const Opener& open, const std::string& path, uid_t who) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kRunUser) != 0 || setuid(kRunUser) != 0) _exit(3);
    std::vector<std::string> said;
    PosixFileSystem fs([&](const std::string& line) { said.push_back(line); });
    const FileResult<int> fd = open(fs, path);
    if (fd.ok()) _exit(said.empty() ? 0 : 2);
    const bool told = said.size() == 1 && said[0].starts_with(path + ": not ") &&
                      said[0].find("user " + std::to_string(who)) != std::string::npos;
    _exit(fd.error.fault() == FileFault::Refused && told ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileOpenAsUsers, AnOpenThatMayWriteUsesOnlyTheRunUsersOrRootsFileWhoseNameNoOneElseMade) {
  const std::string own = dir_.file("own");  // a directory that only the run user writes
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(chown(own.c_str(), kRunUser, kRunUser), 0);
  struct Case {
    const char* name;
    std::function<std::string()> arrange;  // makes the file, gives its path
    uid_t named;                           // whose number the refusal names
    bool refused;
  };
  const Case cases[] = {
      {"the run user's file", [&] { return victim("board/NEWUSER.DAT"); }, kRunUser, false},
      {"root's file", [&] { return victim("board/NEWUSER.DAT", 0); }, 0, false},
      {"another user's file, which everyone may write",
       [&] { return victim("board/NEWUSER.DAT", kOtherUser); }, kOtherUser, true},
      {"the directory owner's file", [&] { return victim("board/NEWUSER.DAT", kDirectoryOwner); },
       kDirectoryOwner, true},
      {"root's link to another user's file",
       [&] { return link("NEWUSER.DAT", victim("theirs", kOtherUser), 0); }, kOtherUser, true},
      // Another user made the board's name a second link to the run user's own script.
      {"a second link, in a directory others may write",
       [&] {
         const std::string script = victim("nightly.sh");
         const std::string path = board_ + "/NEWUSER.DAT";
         unlink(path.c_str());
         EXPECT_EQ(::link(script.c_str(), path.c_str()), 0);
         return path;
       },
       kRunUser, true},
      {"a second link, in the run user's own directory",
       [&] {
         const std::string script = victim("nightly.sh");
         const std::string path = own + "/NEWUSER.DAT";
         unlink(path.c_str());
         EXPECT_EQ(::link(script.c_str(), path.c_str()), 0);
         return path;
       },
       kRunUser, false},
  };
  std::vector<NamedOpener> openers = writing_openers();
  for (const NamedOpener& opener : openers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(opener.name) + ", " + c.name);
      const std::string path = c.arrange();
      EXPECT_EQ(judged_as_run_user(opener.open, path, c.named), c.refused ? 1 : 0);
      unlink(path.c_str());
    }
  }
}

// Where the run user may only read another user's file, the system's refusal says nothing of
// whose it is: the line does. A lock file so is not locked read-only either, and a name of theirs
// that a new file was to have is told too.
TEST_F(FileOpenAsUsers, AnotherUsersFileTheRunMayOnlyReadIsRefusedWithItsLine) {
  const std::string theirs = victim("board/VNKNEWU.LCK", kOtherUser);
  ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);
  ASSERT_EQ(chmod(board_.c_str(), 01777), 0);  // sticky: the run cannot remove it either
  for (const NamedOpener& opener : writing_openers()) {
    SCOPED_TRACE(opener.name);
    EXPECT_EQ(judged_as_run_user(opener.open, theirs, kOtherUser), 1);
  }
  const Opener make_new = [](FileSystem& fs, const std::string& p) { return fs.open_new(p); };
  EXPECT_EQ(judged_as_run_user(make_new, theirs, kOtherUser), 1);
  // Root's file that the run may only read is still a lock file; a name of root's is only taken.
  ASSERT_EQ(chown(theirs.c_str(), 0, 0), 0);
  EXPECT_EQ(judged_as_run_user(writing_openers()[2].open, theirs, 0), 0);
  EXPECT_EQ(judged_as_run_user(make_new, theirs, 0), 2);
  EXPECT_EQ(dir_.read("board/VNKNEWU.LCK"), "victim's own\n");
}

TEST(FileSystemList, AScanLeavesTheDirectorysAccessTimeAsItWas) {
  // Each record changes the board directory, so under relatime every scan after it would move
  // the access time again: a journal update per run.
  test::TempDir dir;
  dir.write("NEWUSER.DAT.1.SPL", "");
  const timespec times[2] = {{1000000000, 0}, {0, UTIME_OMIT}};  // access long before the change
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  PosixFileSystem fs;
  const auto names = fs.list(dir.path());
  ASSERT_TRUE(names.ok()) << names.error.text();
  EXPECT_EQ(names.value, std::vector<std::string>{"NEWUSER.DAT.1.SPL"});
  struct stat st {};
  ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

TEST(FileSystemList, ADirectoryLargerThanOneReadIsListedWholeInByteOrder) {
  test::TempDir dir;
  std::vector<std::string> made;
  for (int i = 0; i < 300; ++i) made.push_back("NEWUSER.DAT." + std::to_string(1000 + i) + ".SPL");
  for (const std::string& name : made) dir.write(name, "");
  const auto names = PosixFileSystem().list(dir.path());
  ASSERT_TRUE(names.ok()) << names.error.text();
  EXPECT_EQ(names.value, made);
}

TEST_F(FileOpenAsUsers, AnotherUsersDirectoryIsListedAsWell) {
  // Only a directory's owner may keep its access time; the others read it the ordinary way.
  for (const char* name : {"QUESTION.DAT", "CONFIG.VNK"}) {
    const std::string path = board_ + "/" + name;
    ASSERT_EQ(close(open(path.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kRunUser) != 0 || setuid(kRunUser) != 0) _exit(3);
    PosixFileSystem fs;
    const auto names = fs.list(board_);
    const std::vector<std::string> both = {"CONFIG.VNK", "QUESTION.DAT"};
    _exit(names.ok() && names.value == both ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A directory the run may not read is refused by the open, in the open's words.
TEST_F(FileOpenAsUsers, ADirectoryTheRunMayNotReadIsNotListed) {
  const std::string closed = board_ + "/CLOSED";
  ASSERT_EQ(mkdir(closed.c_str(), 0311), 0);
  ASSERT_EQ(chown(closed.c_str(), kDirectoryOwner, kDirectoryOwner), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kRunUser) != 0 || setuid(kRunUser) != 0) _exit(3);
    PosixFileSystem fs;
    const auto names = fs.list(closed);
    _exit(!names.ok() && names.error == FileError::from_errno(EACCES) && names.value.empty() ? 0
                                                                                             : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A file of root's that the run may not write is refused with the open's own EACCES, whatever
// the open (another user's is refused before the open, for its owner).
TEST_F(FileOpenAsUsers, AFileTheRunMayNotWriteIsRefusedAsTheSystemSays) {
  const std::string path = board_ + "/NEWUSER.DAT";
  ASSERT_EQ(close(open(path.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  for (const NamedOpener& opener : writing_openers()) {
    if (std::string(opener.name) == "lock file") continue;  // read-only is enough for a lock
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kRunUser) != 0 || setuid(kRunUser) != 0) _exit(3);
      PosixFileSystem fs;
      const FileResult<int> fd = opener.open(fs, path);
      _exit(!fd.ok() && fd.error == FileError::from_errno(EACCES) && fd.value == -1 ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << opener.name << ": " << status;
  }
}

// A file written anew by a user who may not give it the old one's owner still gets its group,
// where the user belongs to that group.
TEST_F(FileOpenAsUsers, AReplacementKeepsTheGroupWhereItCannotKeepTheOwner) {
  constexpr gid_t kBoardGroup = 61050;
  const std::string original = board_ + "/CONFIG.VNK";
  ASSERT_EQ(close(open(original.c_str(), O_CREAT | O_WRONLY, 0664)), 0);
  ASSERT_EQ(chown(original.c_str(), kDirectoryOwner, kBoardGroup), 0);
  ASSERT_EQ(chmod(original.c_str(), 0664), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const gid_t groups[] = {kBoardGroup};
    if (setgroups(1, groups) != 0 || setgid(kRunUser) != 0 || setuid(kRunUser) != 0) _exit(3);
    PosixFileSystem fs;
    const FileResult<Replacement> made = fs.open_replacement(original);
    if (!made.ok()) _exit(4);
    struct stat st {};
    fstat(made.value.fd, &st);
    unlink(made.value.path.c_str());
    _exit(st.st_uid == kRunUser && st.st_gid == kBoardGroup && (st.st_mode & 07777) == 0664 ? 0
                                                                                            : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(FileOpenAsUsers, AnotherUsersLinkIsStillFollowedForReading) {
  const std::string target = victim("notes");
  const std::string path = link("STRINGS.VNK", target, kOtherUser);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kRunUser) != 0 || setuid(kRunUser) != 0) _exit(3);
    PosixFileSystem fs;
    const FileResult<int> fd = fs.open_for_reading(path);
    char buffer[32];
    _exit(fd.ok() && fs.read(fd.value, buffer, sizeof buffer).value == 13 ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vornak
