// Text files on channels, on real files in a temporary directory; a forwarding file system
// stands in for the failures a test cannot cause for real.
#include "services/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

// The real file system with the temporary directory as the current one; each call can be made
// to fail with a chosen errno, and it keeps count of what it was asked.
class TestFileSystem : public test::InDirectory {
 public:
  using InDirectory::InDirectory;

  FileResult<int> open_for_reading(const std::string& p) override {
    if (fail_open) return {-1, FileError::from_errno(fail_open)};
    return noted(InDirectory::open_for_reading(p));
  }
  FileResult<int> open_for_appending(const std::string& p) override {
    if (fail_open) return {-1, FileError::from_errno(fail_open)};
    return noted(InDirectory::open_for_appending(p));
  }
  FileResult<int> open_for_writing(const std::string& p) override {
    if (fail_open) return {-1, FileError::from_errno(fail_open)};
    return noted(InDirectory::open_for_writing(p));
  }
  FileResult<Replacement> open_replacement(const std::string& original) override {
    if (fail_open) return {{}, FileError::from_errno(fail_open)};
    auto r = InDirectory::open_replacement(original);
    if (r.ok()) open_fds.insert(r.value.fd);
    return r;
  }
  FileResult<int> close(int fd) override {
    calls.push_back("close");
    open_fds.erase(fd);
    auto closed = InDirectory::close(fd);
    // As Linux does, the descriptor is gone all the same.
    if (fail_close) return {-1, FileError::from_errno(fail_close)};
    return closed;
  }
  FileResult<int> replace(const std::string& replacement, const std::string& original) override {
    calls.push_back("replace");
    if (fail_replace) return {-1, FileError::from_errno(fail_replace)};
    return InDirectory::replace(replacement, original);
  }
  FileResult<long> read(int fd, char* b, long n) override {
    if (fail_read) return {-1, FileError::from_errno(fail_read)};
    read_sizes.push_back(n);
    return InDirectory::read(fd, b, n);
  }
  FileResult<LeftFile> open_left_file(const std::string& p, int beside) override {
    // Another run delivers it and removes it between the listing and this open.
    if (left_vanish) InDirectory::unlink(p);
    return InDirectory::open_left_file(p, beside);
  }
  FileResult<long> read_at(int fd, long long at, char* b, long n) override {
    calls.push_back("read_at");
    if (fail_read_at) return {-1, FileError::from_errno(fail_read_at)};
    return InDirectory::read_at(fd, at, b, read_at_most > 0 ? std::min(n, read_at_most) : n);
  }
  FileResult<long> write(int fd, const char* b, long n) override {
    if (fail_write) return {0, FileError::from_errno(fail_write)};
    return InDirectory::write(fd, b, n);
  }
  FileResult<long> write_at(int fd, long long at, const char* b, long n) override {
    if (fail_write) return {0, FileError::from_errno(fail_write)};
    return InDirectory::write_at(fd, at, b, n);
  }
  FileResult<long> append(int fd, const char* b, long n) override {
    calls.push_back("append " + std::to_string(n));
    if (fail_write) return {0, FileError::from_errno(fail_write)};
    if (!lands_first.empty()) {
      InDirectory::append(fd, lands_first.data(), static_cast<long>(lands_first.size()));
      lands_first.clear();
    }
    if (write_room >= 0 && n > write_room) {
      InDirectory::append(fd, b, write_room);
      return {write_room, FileError::from_errno(ENOSPC)};
    }
    return InDirectory::append(fd, b, n);
  }
  FileResult<long long> size(int fd) override {
    calls.push_back("size");
    if (fail_size) return {0, FileError::from_errno(fail_size)};
    return InDirectory::size(fd);
  }
  bool length_is_exact(int fd) override { return exact && InDirectory::length_is_exact(fd); }
  FileResult<int> truncate(int fd, long long n) override {
    calls.push_back("truncate");
    return InDirectory::truncate(fd, n);
  }
  FileResult<int> sync(int fd) override {
    calls.push_back("sync");
    if (fail_sync) return {-1, FileError::from_errno(fail_sync)};
    return InDirectory::sync(fd);
  }
  FileResult<int> lock(int fd) override {
    calls.push_back("lock");
    return InDirectory::lock(fd);
  }
  FileResult<int> try_lock(int fd) override {
    calls.push_back("try_lock");
    if (fail_try_lock) return {-1, FileError::from_errno(fail_try_lock)};
    return InDirectory::try_lock(fd);
  }
  FileResult<std::vector<std::string>> list(const std::string& d) override {
    calls.push_back("list");
    return InDirectory::list(d);
  }
  FileResult<int> unlock(int fd) override {
    calls.push_back("unlock");
    return InDirectory::unlock(fd);
  }

  int fail_open = 0;
  int fail_read = 0;
  int fail_write = 0;
  int fail_sync = 0;
  int fail_size = 0;
  int fail_close = 0;
  int fail_replace = 0;
  int fail_try_lock = 0;
  int fail_read_at = 0;
  bool left_vanish = false;  // a spool left by another run is gone when it is opened
  long read_at_most = 0;     // a read at an offset returns no more than this, as may over a network
  long write_room = -1;      // a write of more bytes writes this many, then meets a full disk
  // Bytes another writer appends just before the next append, as where a lock does not hold.
  std::string lands_first;
  bool exact = true;  // false: a file system that may be shared with other machines
  // The calls of a disk write and a close, in order.
  std::vector<std::string> calls;
  std::set<int> open_fds;
  std::vector<long> read_sizes;

 private:
  FileResult<int> noted(FileResult<int> r) {
    if (r.ok()) open_fds.insert(r.value);
    return r;
  }
};

// A directory that several machines share, as a network file system's client with its caches
// shares it (GlusterFS's as Debian ships it): the length a descriptor is told is the one it saw
// at the open, moved on only by its own writes, lock or no lock; reads stop at that length, as
// the kernel stops them at the length it holds; an append lands where the file really ends, as
// the server appends.
class SharedOverNetwork : public test::InDirectory {
 public:
  using InDirectory::InDirectory;

  FileResult<int> open_for_appending(const std::string& p) override {
    auto fd = InDirectory::open_for_appending(p);
    if (fd.ok()) seen_end_[fd.value] = InDirectory::size(fd.value).value;
    return fd;
  }
  FileResult<long long> size(int fd) override { return {seen_end_[fd], {}}; }
  bool length_is_exact(int) override { return false; }
  FileResult<long> read_at(int fd, long long at, char* b, long n) override {
    return InDirectory::read_at(fd, at, b,
                                std::max(0LL, std::min<long long>(n, seen_end_[fd] - at)));
  }
  FileResult<long> append(int fd, const char* b, long n) override {
    seen_end_[fd] += n;
    return InDirectory::append(fd, b, n);
  }
  FileResult<int> truncate(int fd, long long n) override {
    seen_end_[fd] = n;
    return InDirectory::truncate(fd, n);
  }
  FileResult<int> lock(int fd) override {
    if (!locks_work) return {-1, FileError::from_errno(ENOLCK)};
    return InDirectory::lock(fd);
  }
  FileResult<int> close(int fd) override {
    seen_end_.erase(fd);
    return InDirectory::close(fd);
  }

  bool locks_work = true;

 private:
  std::map<int, long long> seen_end_;
};

using test::error_number;

const char* mode_name(FileMode mode) {
  switch (mode) {
    case FileMode::Input: return "INPUT";
    case FileMode::Output: return "OUTPUT";
    case FileMode::Append: return "APPEND";
    case FileMode::New: return "NEW";
  }
  return "?";
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TextFileTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  PosixFileSystem posix_;
  TestFileSystem fs_{posix_, dir_.path()};
  TextFiles files_{fs_, {.answer_log = "LOG.DAT"}};
};

TEST_F(TextFileTest, OpenFileRefusals) {
  dir_.write("QUESTION.DAT", "q\r\n");
  dir_.write("IN_USE.DAT", "");
  dir_.write("RO.DAT", "keep");
  ::chmod(dir_.file("RO.DAT").c_str(), 0444);  // refused to root as well
  ::mkdir(dir_.file("SUB").c_str(), 0755);
  files_.OPENFILE("IN_USE.DAT", 3, FileMode::Input);

  struct Row {
    std::string name;
    int channel;
    FileMode mode;
    int error;
  };
  std::vector<Row> rows = {
      {"QUESTION.DAT", 0, FileMode::Input, 52},
      {"QUESTION.DAT", 256, FileMode::Input, 52},
      {"QUESTION.DAT", -1, FileMode::Output, 52},
      {"", 1, FileMode::Output, 52},
      {"C:A:B", 1, FileMode::Output, 64},
      {"1:AB", 1, FileMode::Output, 64},
      {"D:QUESTION.DAT", 1, FileMode::Input, 68},
      {"z:X", 1, FileMode::Output, 68},
      {"IN_USE.DAT", 3, FileMode::Input, 55},
      {"QUESTION.DAT", 3, FileMode::Input, 55},
      {"MISSING.DAT", 1, FileMode::Input, 53},
      {"NODIR\\X.DAT", 1, FileMode::Input, 76},
      {"NODIR\\X.DAT", 1, FileMode::Output, 76},
      {"nodir/X.DAT", 1, FileMode::Append, 76},
      {"QUESTION.DAT\\X", 1, FileMode::Output, 76},
      {"RO.DAT", 1, FileMode::Output, 75},
      {"ro.dat", 1, FileMode::Append, 75},
      {"SUB", 1, FileMode::Input, 75},
      {"sub", 1, FileMode::Output, 75},
      {"sub\\", 1, FileMode::Append, 75},
      {"C:", 1, FileMode::Input, 75},
  };
  for (char c : std::string("*?\"+,:;<=>[]|\x01\x1F"))
    rows.push_back({"AB" + std::string(1, c) + "C", 2, FileMode::Output, 64});
  for (const Row& row : rows) {
    SCOPED_TRACE("OPENFILE \"" + row.name + "\" on " + std::to_string(row.channel) + " for " +
                 mode_name(row.mode));
    EXPECT_EQ(error_number([&] { files_.OPENFILE(row.name, row.channel, row.mode); }), row.error);
    // A failed open leaves the channel as it was.
    if (row.channel >= 1 && row.channel <= 255 && row.channel != 3) {
      EXPECT_EQ(error_number([&] { files_.WRITETEXT(row.channel, "x", true); }), 52);
    }
  }
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"IN_USE.DAT", "QUESTION.DAT", "RO.DAT", "SUB"}));
  EXPECT_EQ(dir_.read("RO.DAT"), "keep");

  files_.OPENFILE("ro.dat", 1, FileMode::Input);
  EXPECT_EQ(files_.READFIELD(1), "keep");
}

TEST_F(TextFileTest, ANewFileIsMadeOnlyWhereNothingIsYet) {
  dir_.write("OLD.TXT", "kept");
  ASSERT_EQ(symlink(dir_.file("elsewhere").c_str(), dir_.file("LINK.TXT").c_str()), 0);
  for (const char* name : {"old.txt", "LINK.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_number([&] { files_.OPENFILE(name, 1, FileMode::New); }), 75);
    EXPECT_EQ(error_number([&] { files_.WRITETEXT(1, "x", true); }), 52);
    // Without the error, for a step that goes on without its file.
    EXPECT_FALSE(files_.open_new_file(name, 1));
    EXPECT_EQ(error_number([&] { files_.WRITETEXT(1, "x", true); }), 52);
  }
  EXPECT_EQ(dir_.read("OLD.TXT"), "kept");
  EXPECT_FALSE(dir_.exists("elsewhere"));

  files_.OPENFILE("vnknewu.txt", 1, FileMode::New);
  files_.WRITETEXT(1, "notice", true);
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("VNKNEWU.TXT"), "notice\r\n");
  ASSERT_TRUE(files_.open_new_file("notice2.txt", 2));
  files_.WRITETEXT(2, "second", true);
  files_.CLOSEFILE(2);
  EXPECT_EQ(dir_.read("NOTICE2.TXT"), "second\r\n");
}

TEST_F(TextFileTest, OpenSystemFailuresBecomeRunTimeErrors) {
  dir_.write("X.DAT", "");
  struct Row {
    int errno_value;
    FileMode mode;
    std::string name;
    int error;
  };
  const Row rows[] = {
      {EMFILE, FileMode::Input, "X.DAT", 67},
      {ENFILE, FileMode::Output, "X.DAT", 67},
      {ENOSPC, FileMode::Append, "NEW.DAT", 67},
      {EROFS, FileMode::Output, "X.DAT", 70},
      {EACCES, FileMode::Input, "X.DAT", 75},
      {EPERM, FileMode::Append, "X.DAT", 75},
      {EIO, FileMode::Input, "X.DAT", 57},
      // The file was found, and is gone by the open: missing for INPUT, a path that breaks off
      // for a file that would be created.
      {ENOENT, FileMode::Input, "X.DAT", 53},
      {ENOENT, FileMode::Append, "X.DAT", 76},
      {ENOENT, FileMode::Output, "X.DAT", 76},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("open fails with ") + std::strerror(row.errno_value) + " for " +
                 mode_name(row.mode));
    fs_.fail_open = row.errno_value;
    EXPECT_EQ(error_number([&] { files_.OPENFILE(row.name, 1, row.mode); }), row.error);
    fs_.fail_open = 0;
    files_.OPENFILE(row.name, 1, row.mode);  // the channel is still free
    files_.CLOSEFILE(1);
  }
}

TEST_F(TextFileTest, OpenFilesConflictByFullName) {
  dir_.write("QUESTION.DAT", "q\r\n");
  files_.OPENFILE("QUESTION.DAT", 10, FileMode::Input);
  EXPECT_EQ(error_number([&] { files_.OPENFILE("question.dat", 1, FileMode::Append); }), 55);
  EXPECT_EQ(error_number([&] { files_.OPENFILE(".\\QUESTIOn.DAT", 2, FileMode::Output); }), 55);
  files_.OPENFILE("question.dat", 1, FileMode::Input);
  EXPECT_EQ(files_.READFIELD(1), "q");
  EXPECT_EQ(files_.READFIELD(10), "q");

  files_.CLOSEFILE(1);
  files_.CLOSEFILE(10);
  files_.OPENFILE("question.dat", 1, FileMode::Append);
  EXPECT_EQ(error_number([&] { files_.OPENFILE("QUESTION.DAT", 2, FileMode::Input); }), 55);
}

TEST_F(TextFileTest, FullNameIsFixedWhenOpened) {
  ::mkdir(dir_.file("A").c_str(), 0755);
  ::mkdir(dir_.file("B").c_str(), 0755);
  dir_.write("A/X.DAT", "from a\r\n");
  const std::string top = fs_.cwd();
  fs_.set_cwd(top + "/A");
  files_.OPENFILE("X.DAT", 1, FileMode::Input);
  fs_.set_cwd(top + "/B");
  files_.OPENFILE("X.DAT", 2, FileMode::Output);  // another file, though spelt the same
  files_.WRITETEXT(2, "from b", true);
  files_.CLOSEFILE(2);
  EXPECT_EQ(files_.READFIELD(1), "from a");
  EXPECT_EQ(dir_.read("B/X.DAT"), "from b\r\n");
}

TEST_F(TextFileTest, OperationsCheckChannelAndMode) {
  dir_.write("IN.DAT", "1\r\n");
  files_.OPENFILE("IN.DAT", 1, FileMode::Input);
  files_.OPENFILE("OUT.DAT", 2, FileMode::Output);
  files_.OPENFILE("APP.DAT", 3, FileMode::Append);
  struct Row {
    const char* what;
    std::function<void()> call;
    int error;
  };
  const Row rows[] = {
      {"WRITETEXT on INPUT", [&] { files_.WRITETEXT(1, "x", true); }, 54},
      {"READFIELD on OUTPUT", [&] { files_.READFIELD(2); }, 62},
      {"READNUMBER on APPEND", [&] { files_.READNUMBER(3); }, 62},
      {"ATEND on OUTPUT", [&] { files_.ATEND(2); }, 54},
      {"ATEND on APPEND", [&] { files_.ATEND(3); }, 54},
      {"WRITETEXT on a closed channel", [&] { files_.WRITETEXT(4, "x", false); }, 52},
      {"READFIELD on a closed channel", [&] { files_.READFIELD(4); }, 52},
      {"READNUMBER on a closed channel", [&] { files_.READNUMBER(255); }, 52},
      {"ATEND on a closed channel", [&] { files_.ATEND(4); }, 52},
      {"WRITETEXT on channel 0", [&] { files_.WRITETEXT(0, "x", false); }, 52},
      {"READFIELD on channel 256", [&] { files_.READFIELD(256); }, 52},
      {"ATEND on channel -1", [&] { files_.ATEND(-1); }, 52},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(error_number(row.call), row.error);
  }
  // Closing a channel that is not open, or that cannot be, is no error.
  EXPECT_EQ(error_number([&] {
              files_.CLOSEFILE(7);
              files_.CLOSEFILE(0);
              files_.CLOSEFILE(256);
            }),
            0);
  EXPECT_EQ(files_.READNUMBER(1), 1);
}

TEST_F(TextFileTest, OutputEmptiesTheFileAtItsFirstDiskWrite) {
  dir_.write("A.DAT", "old contents");
  files_.OPENFILE("A.DAT", 1, FileMode::Output);
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("A.DAT"), "");

  dir_.write("B.DAT", "old contents");
  files_.OPENFILE("B.DAT", 1, FileMode::Output);
  EXPECT_EQ(dir_.read("B.DAT"), "old contents");
  files_.WRITETEXT(1, "new", true);
  EXPECT_EQ(dir_.read("B.DAT"), "old contents");
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("B.DAT"), "new\r\n");
}

TEST_F(TextFileTest, AFileWrittenAnewKeepsItsPermissionBitsAndOwner) {
  // Root may give a file any owner: then the owner is kept too.
  const bool can_give_owner = geteuid() == 0;
  for (unsigned mode : {0600u, 0640u, 0664u}) {
    for (mode_t mask : {022, 077}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " (octal " + std::to_string(mode >> 6) +
                   std::to_string((mode >> 3) & 7) + std::to_string(mode & 7) + "), umask 0" +
                   std::to_string(mask >> 3) + std::to_string(mask & 7));
      dir_.write("CONFIG.VNK", "old\r\n");
      ASSERT_EQ(chmod(dir_.file("CONFIG.VNK").c_str(), mode), 0);
      if (can_give_owner) {
        ASSERT_EQ(chown(dir_.file("CONFIG.VNK").c_str(), 4321, 4322), 0);
      }
      const mode_t saved = umask(mask);
      files_.OPENFILE("config.vnk", 10, FileMode::Output);
      files_.WRITETEXT(10, "new", true);
      files_.CLOSEFILE(10);
      umask(saved);
      struct stat st {};
      ASSERT_EQ(stat(dir_.file("CONFIG.VNK").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      if (can_give_owner) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
      }
      EXPECT_EQ(dir_.read("CONFIG.VNK"), "new\r\n");
      EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"CONFIG.VNK"});
    }
  }
}

TEST_F(TextFileTest, AFileWrittenAnewIsSyncedBeforeItTakesTheOldOnesPlace) {
  dir_.write("C.DAT", "old");
  files_.OPENFILE("C.DAT", 1, FileMode::Output);
  files_.WRITETEXT(1, "new", true);
  files_.CLOSEFILE(1);
  // The open's lookup reads the directory's names; then the new text to the disk, in its place.
  EXPECT_EQ(fs_.calls, (std::vector<std::string>{"list", "sync", "close", "replace"}));
  EXPECT_EQ(dir_.read("C.DAT"), "new\r\n");
}

// Writing a file anew opens its directory to sync it after the replacement; that descriptor
// is closed again, however many files are written.
TEST_F(TextFileTest, AFileWrittenAnewLeavesNoDescriptorOpen) {
  auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  dir_.write("CONFIG.VNK", "old\r\n");
  const auto before = descriptors();
  for (int n = 0; n < 3; ++n) {
    files_.OPENFILE("CONFIG.VNK", 1, FileMode::Output);
    files_.WRITETEXT(1, "new", true);
    files_.CLOSEFILE(1);
  }
  EXPECT_EQ(descriptors(), before);
  EXPECT_EQ(dir_.read("CONFIG.VNK"), "new\r\n");
}

TEST_F(TextFileTest, AFailedRewriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  struct Row {
    const char* what;
    int TestFileSystem::*failure;
    int errno_value;
    int error;
  };
  const Row rows[] = {
      {"a write meets a full disk", &TestFileSystem::fail_write, ENOSPC, 61},
      {"a write fails", &TestFileSystem::fail_write, EIO, 57},
      {"the sync fails", &TestFileSystem::fail_sync, EIO, 57},
      {"the close fails", &TestFileSystem::fail_close, EIO, 57},
      {"the rename fails", &TestFileSystem::fail_replace, EACCES, 75},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dir_.write("C.DAT", "old contents");
    files_.OPENFILE("c.dat", 1, FileMode::Output);
    files_.WRITETEXT(1, "new", true);
    fs_.*row.failure = row.errno_value;
    EXPECT_EQ(error_number([&] { files_.CLOSEFILE(1); }), row.error);
    fs_.*row.failure = 0;
    EXPECT_EQ(dir_.read("C.DAT"), "old contents");
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"C.DAT"})
        << "a replacement file was left behind";
    EXPECT_TRUE(fs_.open_fds.empty());
    EXPECT_EQ(error_number([&] { files_.WRITETEXT(1, "x", true); }), 52) << "still open";
  }
}

TEST_F(TextFileTest, TextIsWrittenByteForByte) {
  files_.OPENFILE("A.DAT", 1, FileMode::Output);
  files_.WRITETEXT(1, "a", false);
  files_.WRITETEXT(1, std::string("\0\x1A\xFF,\"", 5), false);
  files_.WRITETEXT(1, "", true);
  files_.WRITETEXT(1, std::string(300, 'w'), true);
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("A.DAT"),
            std::string("a\0\x1A\xFF,\"\r\n", 8) + std::string(300, 'w') + "\r\n");
}

TEST_F(TextFileTest, CreatesFilesUnderUpperCaseNames) {
  files_.OPENFILE("Strings.vnk", 1, FileMode::Append);
  files_.WRITETEXT(1, "line", true);
  files_.CLOSEFILE(1);
  files_.OPENFILE("new.txt", 2, FileMode::Output);
  files_.CLOSEFILE(2);
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"NEW.TXT", "STRINGS.VNK"}));
  EXPECT_EQ(dir_.read("STRINGS.VNK"), "line\r\n");

  // The second open finds the file the first made, however it is spelt.
  files_.OPENFILE("strings.VNK", 1, FileMode::Append);
  files_.WRITETEXT(1, "more", true);
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("STRINGS.VNK"), "line\r\nmore\r\n");
}

TEST_F(TextFileTest, FindsExistingFilesWhateverTheirCase) {
  dir_.write("config.vnk", "BBS\r\n");
  files_.OPENFILE("CONFIG.VNK", 1, FileMode::Input);
  EXPECT_EQ(files_.READFIELD(1), "BBS");
  files_.CLOSEFILE(1);
  files_.OPENFILE("Config.VNK", 1, FileMode::Output);
  files_.WRITETEXT(1, "NEW", true);
  files_.CLOSEFILE(1);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"config.vnk"});
  EXPECT_EQ(dir_.read("config.vnk"), "NEW\r\n");
}

TEST_F(TextFileTest, AppendWritesOverAnEndMarkOnly) {
  const std::string padding_beyond_window(200, '\x1A');
  struct Row {
    std::string before;
    std::string written;
    std::string after;
  };
  const Row rows[] = {
      {"", "new\r\n", "new\r\n"},
      {"data\r\n", "new\r\n", "data\r\nnew\r\n"},
      {"data\r\n\x1A", "new\r\n", "data\r\nnew\r\n"},
      {"data\r\n\x1A\x1A\x1A\x1A", "n", "data\r\nn"},
      {"\x1A", "new", "new"},
      // A Ctrl-Z a caller typed into a record is data, not the end of the file.
      {"ab\x1A"
       "cd\r\n",
       "new\r\n",
       "ab\x1A"
       "cd\r\nnew\r\n"},
      // What is left in front of a mark that does not end its line was cut by a kill: the new
      // text starts on a line of its own.
      {"ab\x1A"
       "cd\x1A",
       "new",
       "ab\x1A"
       "cd\r\nnew"},
      {"Username CUT\r\nzzz", "Username NEXT\r\n", "Username CUT\r\nzzz\r\nUsername NEXT\r\n"},
      {"cut between CR and LF\r", "new", "cut between CR and LF\r\nnew"},
      {"zz", "new", "zz\r\nnew"},
      // Only the last 128 bytes are searched for the mark.
      {"data" + padding_beyond_window, "new", "data" + std::string(72, '\x1A') + "new"},
      // Nothing written, nothing cut.
      {"data\x1A", "", "data\x1A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("file holds " + std::to_string(row.before.size()) +
                 " bytes: " + row.before.substr(0, 20));
    dir_.write("LOG.DAT", row.before);
    files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
    files_.WRITETEXT(1, row.written, false);
    files_.CLOSEFILE(1);
    EXPECT_EQ(dir_.read("LOG.DAT"), row.after);
  }
}

TEST_F(TextFileTest, AnOutputChannelWritesEach512BytesAsTheyFill) {
  files_.OPENFILE("BUF.DAT", 1, FileMode::Output);
  files_.WRITETEXT(1, std::string(510, 'a'), false);
  files_.WRITETEXT(1, "a", false);
  EXPECT_EQ(dir_.read("BUF.DAT"), "");
  files_.WRITETEXT(1, "a", false);  // the 512th byte
  EXPECT_EQ(dir_.read("BUF.DAT"), std::string(512, 'a'));
  files_.WRITETEXT(1, std::string(1100, 'b'), true);
  EXPECT_EQ(dir_.read("BUF.DAT"), std::string(512, 'a') + std::string(1024, 'b'));
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("BUF.DAT"), std::string(512, 'a') + std::string(1100, 'b') + "\r\n");
}

TEST_F(TextFileTest, AnAppendChannelWritesItsTextWholeAtTheClose) {
  dir_.write("LOG.DAT", "old\r\n");
  files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
  // 250 answers of the greatest length a line takes.
  std::string record;
  for (int i = 0; i < 250; ++i) {
    const std::string answer(255, static_cast<char>('a' + i % 26));
    files_.WRITETEXT(1, answer, true);
    record += answer + "\r\n";
  }
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\n");
  EXPECT_EQ(fs_.calls, std::vector<std::string>{"list"});  // the open's lookup, and no write
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\n" + record);
  // One step under the lock: look for spools left by other runs, find the end, look there for
  // an end mark, write, sync, let go.
  EXPECT_EQ(fs_.calls, (std::vector<std::string>{"list", "try_lock", "list", "size", "read_at",
                                                 "append 64250", "sync", "unlock", "close"}));
}

// A file system that takes no locks: the text goes to the file all the same, straight, with no
// spool made for it and no wait for a lock that cannot be had.
TEST_F(TextFileTest, WithoutLocksAnAppendChannelWritesItsTextStraightAtTheClose) {
  dir_.write("LOG.DAT", "old\r\n");
  files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
  files_.WRITETEXT(1, "new", true);
  fs_.fail_try_lock = ENOLCK;
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\nnew\r\n");
  EXPECT_EQ(fs_.calls, (std::vector<std::string>{"list", "try_lock", "size", "read_at", "append 5",
                                                 "sync", "close"}));
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"LOG.DAT"});
}

// A shared volume that this machine loses while the caller answers (its client gone): the
// look made while the door waits for the caller finds it, and the line after is refused. No
// line asks the volume itself, and a disk of the machine's own (known as one at the open) is
// asked nothing.
TEST_F(TextFileTest, AnAppendChannelOnASharedFileSystemIsRefusedAfterALookFindsItOutOfReach) {
  struct Row {
    bool shared;
    bool reachable;
    int error;  // of the line after the look
  };
  const Row rows[] = {{false, false, 0}, {true, true, 0}, {true, false, 75}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.shared ? "shared" : "local") +
                 (row.reachable ? ", reachable" : ", out of reach"));
    dir_.write("LOG.DAT", "old\r\n");
    fs_.exact = !row.shared;
    fs_.fail_size = row.reachable ? 0 : ENOTCONN;
    files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
    fs_.calls.clear();
    files_.WRITETEXT(1, "first", true);
    EXPECT_TRUE(fs_.calls.empty()) << "a line asked the file system";
    EXPECT_EQ(files_.has_volumes_to_watch(), row.shared);
    files_.look_at_volumes();
    files_.look_at_volumes();
    EXPECT_EQ(std::count(fs_.calls.begin(), fs_.calls.end(), "size"), row.shared ? 2 : 0);
    fs_.fail_size = 0;
    fs_.calls.clear();
    EXPECT_EQ(error_number([&] { files_.WRITETEXT(1, "second", true); }), row.error);
    EXPECT_TRUE(fs_.calls.empty());
    // Told once: the refused statement, done again, writes its text once.
    if (row.error != 0) files_.WRITETEXT(1, "second", true);
    files_.CLOSEFILE(1);
    EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\nfirst\r\nsecond\r\n");
    EXPECT_FALSE(files_.has_volumes_to_watch());
  }
  fs_.exact = true;
}

TEST_F(TextFileTest, PastItsBoundAnAppendChannelKeepsItsTextInItsSpoolUntilTheClose) {
  const std::size_t bound = 64 * 1024;
  const std::string spool = "LOG.DAT." + std::to_string(getpid()) + ".SPL";
  dir_.write("LOG.DAT", "old\r\n");
  files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
  files_.WRITETEXT(1, std::string(bound - 1, 'a'), false);
  EXPECT_FALSE(dir_.exists(spool));
  files_.WRITETEXT(1, "ab", false);
  // The spool's own first line, then the 64 KiB that filled.
  const std::string spooled = dir_.read(spool);
  EXPECT_EQ(spooled.substr(0, 9), "VNKSPOOL ");
  ASSERT_GT(spooled.size(), bound);
  EXPECT_EQ(spooled.substr(spooled.size() - bound), std::string(bound, 'a'));
  files_.WRITETEXT(1, std::string(bound, 'c'), true);
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\n");
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("LOG.DAT"),
            "old\r\n" + std::string(bound, 'a') + "b" + std::string(bound, 'c') + "\r\n");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"LOG.DAT"});
  EXPECT_TRUE(fs_.open_fds.empty());

  // After a last line that a kill cut short, the spooled text too starts on a line of its own.
  dir_.write("LOG.DAT", "cut");
  files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
  files_.WRITETEXT(1, std::string(bound + 1, 'd'), true);
  files_.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("LOG.DAT"), "cut\r\n" + std::string(bound + 1, 'd') + "\r\n");
}

// On a file system that other machines may share, a run looks for the spools that others left
// only where the names it read of the log's directory held one: a spool left after that look
// waits for the next run, which delivers it.
TEST_F(TextFileTest, ASharedLogsLeftSpoolIsLookedForWhereTheRunSawOneAndElseByTheNextRun) {
  fs_.exact = false;
  const std::string left = "LOG.DAT.99999.SPL";
  const std::string spooled = "VNKSPOOL " + std::string(19, ' ') + "- 0\r\nleft\r\n";
  auto close_a_run = [&](TextFiles& files, const std::string& answer, bool left_meanwhile) {
    files.OPENFILE("log.dat", 1, FileMode::Append);
    if (left_meanwhile) dir_.write(left, spooled);
    files.WRITETEXT(1, answer, true);
    fs_.calls.clear();
    files.CLOSEFILE(1);
  };
  dir_.write("LOG.DAT", "old\r\n");
  dir_.write(left, spooled);
  close_a_run(files_, "first", false);
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\nfirst\r\nleft\r\n");
  EXPECT_EQ(std::count(fs_.calls.begin(), fs_.calls.end(), "list"), 1);

  TextFiles second{fs_, {.answer_log = "LOG.DAT"}};
  close_a_run(second, "second", true);
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\nfirst\r\nleft\r\nsecond\r\n");
  EXPECT_EQ(std::count(fs_.calls.begin(), fs_.calls.end(), "list"), 0);
  EXPECT_TRUE(dir_.exists(left));

  TextFiles third{fs_, {.answer_log = "LOG.DAT"}};
  close_a_run(third, "third", false);
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\nfirst\r\nleft\r\nsecond\r\nthird\r\nleft\r\n");
  EXPECT_FALSE(dir_.exists(left));
}

// A file system whose reads return less than asked (as a network volume's may) still gets the
// spooled text into the log whole: each piece is read until it is all there.
TEST_F(TextFileTest, ASpoolReadInShortPiecesReachesTheLogWhole) {
  std::string text;
  for (int i = 0; i < 100 * 1024; ++i) text += static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  dir_.write("LOG.DAT", "old\r\n");
  fs_.read_at_most = 1000;
  files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
  files_.WRITETEXT(1, text, true);
  files_.CLOSEFILE(1);
  fs_.read_at_most = 0;
  EXPECT_TRUE(dir_.read("LOG.DAT") == "old\r\n" + text + "\r\n") << "the log differs";
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"LOG.DAT"});
}

// Another run's spool that is gone by the time it is opened was delivered by that run or
// another: nothing to tell the SysOp, and the run's own record goes in.
TEST_F(TextFileTest, ASpoolGoneBeforeItsOpenIsNotToldAbout) {
  std::vector<std::string> told;
  TextFiles files{fs_, {.answer_log = "LOG.DAT", .tell_sysop = [&](const std::string& line) {
                          told.push_back(line);
                        }}};
  dir_.write("LOG.DAT", "old\r\n");
  dir_.write("LOG.DAT.99999.SPL", "VNKSPOOL\r\n");
  fs_.left_vanish = true;
  files.OPENFILE("LOG.DAT", 1, FileMode::Append);
  files.WRITETEXT(1, "new", true);
  files.CLOSEFILE(1);
  fs_.left_vanish = false;
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\nnew\r\n");
  EXPECT_EQ(told, std::vector<std::string>{});
}

TEST_F(TextFileTest, AFailedAppendLeavesNoPartOfItsText) {
  const std::string part(1000, 'r');
  struct Row {
    const char* what;
    std::string before;
    std::string after;
    std::string lands_first = "";
    bool exact = true;
  };
  const Row rows[] = {
      {"after a record", "old\r\n", "old\r\n"},
      // The end mark goes with it; the next text would have written over it anyway.
      {"over an end mark", "old\r\n\x1A\x1A", "old\r\n"},
      {"to an empty file", "", ""},
      // Bytes behind the end that are not all this write's own stay, as a kill leaves them;
      // the next record starts on a line of its own.
      {"behind another writer's", "old\r\n", "old\r\nother\r\n" + part, "other\r\n"},
      {"where the length may be old", "old\r\n", "old\r\n" + part, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dir_.write("LOG.DAT", row.before);
    fs_.exact = row.exact;
    files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
    files_.WRITETEXT(1, std::string(3000, 'r'), true);
    fs_.write_room = 1000;
    fs_.lands_first = row.lands_first;
    EXPECT_EQ(error_number([&] { files_.CLOSEFILE(1); }), 61);
    fs_.write_room = -1;
    fs_.exact = true;
    EXPECT_EQ(dir_.read("LOG.DAT"), row.after);
    EXPECT_TRUE(fs_.open_fds.empty());
  }
}

TEST_F(TextFileTest, AFailedSyncIsReportedAndTheTextStays) {
  dir_.write("LOG.DAT", "old\r\n");
  files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
  files_.WRITETEXT(1, "new", true);
  fs_.fail_sync = EIO;
  EXPECT_EQ(error_number([&] { files_.CLOSEFILE(1); }), 57);
  fs_.fail_sync = 0;
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\nnew\r\n");
  EXPECT_TRUE(fs_.open_fds.empty());
}

// Where several channels fail to close, every one is closed all the same, and the error told
// is the first one's.
TEST_F(TextFileTest, CloseAllClosesEveryChannelAndTellsTheFirstFailure) {
  dir_.write("A.DAT", "a\r\n");
  dir_.write("B.DAT", "b\r\n");
  files_.OPENFILE("A.DAT", 1, FileMode::Output);
  files_.OPENFILE("B.DAT", 5, FileMode::Append);
  files_.WRITETEXT(1, "1", true);
  files_.WRITETEXT(5, std::string(3000, 'r'), true);
  fs_.fail_replace = EACCES;  // channel 1: the new file cannot take the old one's place (75)
  fs_.write_room = 1000;      // channel 5: the disk fills (61)
  EXPECT_EQ(error_number([&] { files_.CLOSEALL(); }), 75);
  fs_.fail_replace = 0;
  fs_.write_room = -1;
  EXPECT_TRUE(fs_.open_fds.empty());
  EXPECT_EQ(dir_.read("A.DAT"), "a\r\n");
  EXPECT_EQ(dir_.read("B.DAT"), "b\r\n");
}

TEST_F(TextFileTest, CloseAllWritesOutAndFreesEveryChannel) {
  dir_.write("C.DAT", "c\r\n");
  dir_.write("B.DAT", "b\r\n");
  files_.OPENFILE("A.DAT", 1, FileMode::Output);
  files_.OPENFILE("B.DAT", 5, FileMode::Append);
  files_.OPENFILE("C.DAT", 10, FileMode::Input);
  files_.WRITETEXT(1, "one", true);
  files_.WRITETEXT(5, "five", true);
  files_.CLOSEALL();
  EXPECT_EQ(dir_.read("A.DAT"), "one\r\n");
  EXPECT_EQ(dir_.read("B.DAT"), "b\r\nfive\r\n");
  EXPECT_TRUE(fs_.open_fds.empty());
  EXPECT_EQ(error_number([&] { files_.WRITETEXT(1, "x", true); }), 52);
  EXPECT_EQ(error_number([&] { files_.ATEND(10); }), 52);
  files_.OPENFILE("A.DAT", 1, FileMode::Input);  // the channel and the name are free again
}

TEST_F(TextFileTest, ClosingTheObjectWritesOutWhatIsLeft) {
  {
    TextFiles run(fs_);
    run.OPENFILE("A.DAT", 1, FileMode::Append);
    run.WRITETEXT(1, "kept", true);
  }
  EXPECT_EQ(dir_.read("A.DAT"), "kept\r\n");
  EXPECT_TRUE(fs_.open_fds.empty());
}

TEST_F(TextFileTest, WriteFailures) {
  struct Row {
    int errno_value;
    int error;
    bool closes;
  };
  const Row rows[] = {
      {ENOSPC, 61, true}, {EFBIG, 61, true},   {EIO, 57, false},
      {EROFS, 70, false}, {EACCES, 75, false},
  };
  for (const Row& row : rows) {
    for (bool at_close : {false, true}) {
      SCOPED_TRACE(std::string("write fails with ") + std::strerror(row.errno_value) +
                   (at_close ? " at CLOSEFILE" : " at WRITETEXT"));
      dir_.write("LOG.DAT", "");
      files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
      files_.WRITETEXT(1, "abc", false);
      // 64 KiB fill the answer log's channel and make it write to its spool.
      const std::string text = std::string(at_close ? 10 : 70000, 'x');
      fs_.fail_write = row.errno_value;
      const int error = error_number([&] {
        files_.WRITETEXT(1, text, false);
        files_.CLOSEFILE(1);
      });
      fs_.fail_write = 0;
      EXPECT_EQ(error, row.error);
      if (row.closes || at_close) {
        EXPECT_EQ(error_number([&] { files_.WRITETEXT(1, "", false); }), 52);
        EXPECT_TRUE(fs_.open_fds.empty());
        EXPECT_EQ(dir_.read("LOG.DAT"), "");
      } else {
        // The statement failed whole: done again, it writes its text once.
        files_.WRITETEXT(1, text, false);
        files_.CLOSEFILE(1);
        EXPECT_EQ(dir_.read("LOG.DAT"), "abc" + text);
      }
    }
  }
}

// The end of the file is looked at before the text goes after it; where that look fails, the
// close fails and adds nothing.
TEST_F(TextFileTest, AnAppendWhoseLookAtTheFilesEndFailsAddsNothing) {
  dir_.write("LOG.DAT", "old\r\n");
  files_.OPENFILE("LOG.DAT", 1, FileMode::Append);
  files_.WRITETEXT(1, "new", true);
  fs_.fail_read_at = EIO;
  EXPECT_EQ(error_number([&] { files_.CLOSEFILE(1); }), 57);
  fs_.fail_read_at = 0;
  EXPECT_EQ(dir_.read("LOG.DAT"), "old\r\n");
  EXPECT_TRUE(fs_.open_fds.empty());
}

TEST_F(TextFileTest, ReadFailures) {
  dir_.write("IN.DAT", "a\r\n");
  files_.OPENFILE("IN.DAT", 1, FileMode::Input);
  fs_.fail_read = EIO;
  EXPECT_EQ(error_number([&] { files_.READFIELD(1); }), 57);
  EXPECT_EQ(error_number([&] { files_.ATEND(1); }), 57);
  fs_.fail_read = EACCES;
  EXPECT_EQ(error_number([&] { files_.READNUMBER(1); }), 75);
  fs_.fail_read = 0;
  EXPECT_EQ(files_.READFIELD(1), "a");
}

TEST_F(TextFileTest, ReadsInBlocksOfOneBuffer) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += std::to_string(i % 10) + ",";
  dir_.write("BIG.DAT", big);
  files_.OPENFILE("BIG.DAT", 1, FileMode::Input);
  for (int i = 0; i < 20000; ++i) {
    if (files_.READNUMBER(1) != i % 10) FAIL() << "field " << i;
  }
  EXPECT_TRUE(files_.ATEND(1));
  constexpr long kBlock = static_cast<long>(FieldReader::kBlockSize);
  static_assert(kBlock >= 4096, "a file is read in blocks of at least a page");
  ASSERT_GE(fs_.read_sizes.size(), big.size() / kBlock);
  for (long size : fs_.read_sizes) EXPECT_EQ(size, kBlock);
}

TEST_F(TextFileTest, TwoRunsAppendingToOneFileKeepBothRecords) {
  dir_.write("NEWUSER.DAT", "old\r\n\x1A");
  TextFiles first(fs_);
  TextFiles second(fs_);
  first.OPENFILE("NEWUSER.DAT", 1, FileMode::Append);
  second.OPENFILE("newuser.dat", 1, FileMode::Append);
  first.WRITETEXT(1, "Username FIRST", true);
  second.WRITETEXT(1, "Username SECOND", true);
  first.CLOSEFILE(1);
  second.WRITETEXT(1, "Answer", true);
  second.CLOSEFILE(1);
  EXPECT_EQ(dir_.read("NEWUSER.DAT"), "old\r\nUsername FIRST\r\nUsername SECOND\r\nAnswer\r\n");
}

// Eight nodes on as many machines write records of 2-3 KB to one log, their lines interleaved
// and their closes among them, each told the log's length as it was at its open. The end mark
// each one sees there is long gone when the later ones close: cut where they were told, it
// would take the records before them along.
TEST_F(TextFileTest, RecordsStayWholeWhereEachMachineIsToldAnOldLength) {
  SharedOverNetwork network(posix_, dir_.path());
  for (bool locks_work : {true, false}) {
    SCOPED_TRACE(locks_work ? "with locks" : "without locks");
    network.locks_work = locks_work;
    const std::string earlier = "Username EARLIER\r\n";
    dir_.write("NEWUSER.DAT", earlier + "\x1A");
    constexpr int kNodes = 8, kLines = 20;
    std::mt19937 random(42);
    std::vector<std::unique_ptr<TextFiles>> nodes;
    std::vector<std::string> records(kNodes);
    std::vector<int> lines_left(kNodes, kLines);
    for (int n = 0; n < kNodes; ++n) {
      nodes.push_back(std::make_unique<TextFiles>(network));
      nodes[n]->OPENFILE("NEWUSER.DAT", 2, FileMode::Append);
    }
    // Not cut where the length may be old: a reader skips a Ctrl-Z at the start of a line.
    std::string expected = earlier + "\x1A";
    for (int open = kNodes; open > 0;) {
      const int n = std::uniform_int_distribution<int>(0, kNodes - 1)(random);
      if (lines_left[n] == 0) continue;
      const std::size_t length = std::uniform_int_distribution<std::size_t>(40, 200)(random);
      const std::string line =
          "node " + std::to_string(n) + " " + std::string(length, static_cast<char>('a' + n));
      nodes[n]->WRITETEXT(2, line, true);
      records[n] += line + "\r\n";
      if (--lines_left[n] > 0) continue;
      nodes[n]->CLOSEFILE(2);
      expected += records[n];
      --open;
    }
    for (const std::string& record : records) {
      EXPECT_GE(record.size(), 2000u);
      EXPECT_LE(record.size(), 4500u);
    }
    // Each record is one append, at the file's real end, with or without the lock.
    EXPECT_EQ(dir_.read("NEWUSER.DAT"), expected);
  }
}

// Two machines sharing the board over GlusterFS create the answer log at the same moment: the
// descriptor whose create lost at the server takes no lock (ENOENT) and is not the file the
// others add to. At the close the log is opened again by its name and the record goes there,
// under the lock, whole; a file that had to be new is never opened again so.
TEST(TextFileLostLog, IsOpenedAgainAtTheCloseAndTheRecordAddedUnderTheLock) {
  struct LosingCreate : test::InDirectory {
    using InDirectory::InDirectory;
    FileResult<int> open_for_appending(const std::string& p) override {
      const FileResult<int> fd = InDirectory::open_for_appending(p);
      if (fd.ok() && ++opened == 1) lost = fd.value;
      return fd;
    }
    FileResult<int> open_new(const std::string& p) override {
      const FileResult<int> fd = InDirectory::open_new(p);
      if (fd.ok()) lost = fd.value;
      return fd;
    }
    FileResult<int> try_lock(int fd) override {
      if (fd == lost) return {-1, FileError::from_errno(ENOENT)};
      const FileResult<int> tried = InDirectory::try_lock(fd);
      if (tried.ok()) locked = fd;
      return tried;
    }
    FileResult<int> unlock(int fd) override {
      if (fd == locked) locked = -1;
      return InDirectory::unlock(fd);
    }
    FileResult<long> append(int fd, const char* b, long n) override {
      if (fd == lost) return {-1, FileError::from_errno(ENOENT)};
      if (fd != locked) ++unlocked_appends;
      return InDirectory::append(fd, b, n);
    }
    FileResult<int> close(int fd) override {
      if (fd == lost) lost = -1;
      return InDirectory::close(fd);
    }
    int opened = 0, lost = -1, locked = -1, unlocked_appends = 0;
  };
  test::TempDir dir;
  PosixFileSystem posix;
  LosingCreate fs{posix, dir.path()};
  TextFiles files{fs};
  files.OPENFILE("NEWUSER.DAT", 2, FileMode::Append);
  files.WRITETEXT(2, "Username ANN", true);
  files.CLOSEFILE(2);
  EXPECT_EQ(dir.read("NEWUSER.DAT"), "Username ANN\r\n");
  EXPECT_EQ(fs.opened, 2);
  EXPECT_EQ(fs.lost, -1) << "the lost descriptor was left open";
  EXPECT_EQ(fs.unlocked_appends, 0);

  // The notice, made new: its channel meets the same refusal, and opens nothing by its name.
  files.OPENFILE("VNKNEWU.TXT", 1, FileMode::New);
  files.WRITETEXT(1, "notice", true);
  try {
    files.CLOSEFILE(1);
  } catch (const RuntimeError&) {
  }
  EXPECT_EQ(fs.opened, 2) << "a file that had to be new was opened again by its name";
}

}  // namespace
}  // namespace vornak
