// What every file system promises (platform/file_system.h), asked of the real one in a
// directory of the test's own and of the one in memory that fuzz targets run on: the same cases
// against both, so that a run on files in memory meets what it would meet on a disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/file_system.h"
#include "testing/in_directory.h"
#include "testing/memory_file_system.h"
#include "tests/support/temp_dir.h"

namespace vornak {

// How a failing check shows a failure: the words it says, its fault by number.
void PrintTo(FileFault fault, std::ostream* out) {
  *out << "FileFault " << static_cast<int>(fault);
}
// Stays outside the unnamed namespace below, since GoogleTest finds a PrintTo() by
// argument-dependent lookup, in the namespace of the type it prints.
void PrintTo(const FileError& error, std::ostream* out) {
  *out << (error.failed() ? error.text() : "no failure");
}

namespace {

// The real file system, its current directory a temporary one.
class RealFiles {
 public:
  FileSystem& fs() { return fs_; }
  const std::string& root() const { return dir_.path(); }
  bool make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

 private:
  // The order of these members matters: fs_ is built from posix_ and the path of dir_, so both
  // must come before it. Destruction runs the other way, so the directory outlives what works in
  // it.
  test::TempDir dir_;
  PosixFileSystem posix_;
  test::InDirectory fs_{posix_, dir_.path()};
};

// Has the same fs(), root() and make_directory() as RealFiles. The fixture is a template that
// calls them by name, so a change to one class's signatures must be made in the other too.
class MemoryFiles {
 public:
  FileSystem& fs() { return fs_; }
  const std::string& root() const { return root_; }
  // Returns true to match RealFiles, where mkdir() can fail and the fixture checks for it.
  bool make_directory(const std::string& path) {
    fs_.make_directory(path);
    return true;
  }

 private:
  // Declared before fs_, which is constructed from it.
  std::string root_ = "/board";
  test::MemoryFileSystem fs_{root_};
};

// GoogleTest makes a new fixture for each test, and with it new Files, so no test sees names,
// locks or a current directory left by another. Tests that compare the whole listing rely on this.
template <class Files>
class FileSystemContract : public ::testing::Test {
 protected:
  FileSystem& fs() { return files_.fs(); }
  // The path is absolute, so it holds whatever the current directory is. An empty name gives the
  // root with a slash after it, "/board/" in memory, which the tests use as a prefix.
  std::string path(const std::string& name) const { return files_.root() + "/" + name; }
  void make_directory(const std::string& name) {
    ASSERT_TRUE(files_.make_directory(path(name))) << name;
  }

  // Opening for writing does not cut the file, so this is for names not yet in use: putting "new"
  // over "older" would leave "newer". A failed ASSERT here returns from put() only, and the test
  // goes on.
  void put(const std::string& name, const std::string& bytes) {
    const FileResult<int> fd = fs().open_for_writing(path(name));
    ASSERT_TRUE(fd.ok()) << name << ": " << fd.error.text();
    ASSERT_TRUE(fs().write(fd.value, bytes.data(), static_cast<long>(bytes.size())).ok());
    ASSERT_TRUE(fs().close(fd.value).ok());
  }

  // The whole file, read from its start; "(failed: words)" when it cannot be.
  std::string contents(const std::string& name) {
    const FileResult<int> fd = fs().open_for_reading(path(name));
    if (!fd.ok()) return "(failed: " + fd.error.text() + ")";
    std::string bytes;
    char buffer[7];  // small, so that a read moves on from where the last one ended
    for (;;) {
      // "HELLo worLD", 11 bytes, comes in reads of 7, 4 and then 0, which ends the loop.
      const FileResult<long> got = fs().read(fd.value, buffer, sizeof buffer);
      if (!got.ok() || got.value == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got.value));
    }
    fs().close(fd.value);
    return bytes;
  }

  std::string read_at(int fd, long long at, long size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const FileResult<long> got = fs().read_at(fd, at, bytes.data(), size);
    if (!got.ok()) return "(failed: " + got.error.text() + ")";
    // Cut to what was really read, so asking for 9 bytes of a file holding "one" compares equal to
    // "one", and a read past the end to "".
    bytes.resize(static_cast<std::size_t>(got.value));
    return bytes;
  }

  std::vector<std::string> names() { return fs().list(files_.root()).value; }

  Files files_;
};

using Both = ::testing::Types<RealFiles, MemoryFiles>;

// Puts "Real" or "Memory" in the test names in place of the type's index, so a failure tells which
// file system broke the contract.
class Names {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, RealFiles> ? "Real" : "Memory";
  }
};
TYPED_TEST_SUITE(FileSystemContract, Both, Names);

TYPED_TEST(FileSystemContract, EachOpenFindsOrMakesTheFileItSays) {
  // The base class depends on the type parameter, so its members are found only through this->.
  this->put("OLD.DAT", "old");
  this->make_directory("SUB");
  using Open = FileResult<int> (FileSystem::*)(const std::string&);
  struct Row {
    const char* open_name;
    Open open;
    const char* name;
    bool opens;
    FileFault fault;  // when it does not
  };
  // Fills the fault column of rows that open; it is not compared, as the fault is looked at only
  // after a failure.
  constexpr auto kNone = FileFault::Other;
  // Rows run in order in one directory. Those that should make a file use a name nothing has yet,
  // so their success shows that the open created it. SUB gives different faults by kind of open:
  // reading wants a regular file, update, appending, writing and locking report a directory, and a
  // new file finds the name taken, whatever holds it.
  const Row rows[] = {
      {"reading", &FileSystem::open_for_reading, "OLD.DAT", true, kNone},
      {"reading", &FileSystem::open_for_reading, "NONE.DAT", false, FileFault::Missing},
      {"reading", &FileSystem::open_for_reading, "SUB", false, FileFault::NotRegularFile},
      {"reading", &FileSystem::open_for_reading, "OLD.DAT/X", false, FileFault::NotADirectory},
      {"update", &FileSystem::open_for_update, "OLD.DAT", true, kNone},
      {"update", &FileSystem::open_for_update, "NONE.DAT", false, FileFault::Missing},
      {"update", &FileSystem::open_for_update, "SUB", false, FileFault::IsADirectory},
      {"appending", &FileSystem::open_for_appending, "APPEND.DAT", true, kNone},
      {"appending", &FileSystem::open_for_appending, "NONE/X.DAT", false, FileFault::Missing},
      {"appending", &FileSystem::open_for_appending, "SUB", false, FileFault::IsADirectory},
      {"writing", &FileSystem::open_for_writing, "WRITE.DAT", true, kNone},
      {"writing", &FileSystem::open_for_writing, "OLD.DAT/X", false, FileFault::NotADirectory},
      {"writing", &FileSystem::open_for_writing, "SUB", false, FileFault::IsADirectory},
      {"lock file", &FileSystem::open_lock_file, "LOCK.DAT", true, kNone},
      {"lock file", &FileSystem::open_lock_file, "SUB", false, FileFault::IsADirectory},
      {"new", &FileSystem::open_new, "NEW.DAT", true, kNone},
      {"new", &FileSystem::open_new, "OLD.DAT", false, FileFault::Exists},
      {"new", &FileSystem::open_new, "SUB", false, FileFault::Exists},
      {"new", &FileSystem::open_new, "NONE/X.DAT", false, FileFault::Missing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.open_name) + " " + row.name);
    const FileResult<int> fd = (this->fs().*row.open)(this->path(row.name));
    EXPECT_EQ(fd.ok(), row.opens) << fd.error.text();
    if (!fd.ok()) {
      EXPECT_EQ(fd.error.fault(), row.fault) << fd.error.text();
      EXPECT_EQ(fd.value, -1);
      continue;
    }
    // Asks by name, not by descriptor, so an open that succeeded without leaving a file in the
    // directory is caught.
    const FileResult<FileInfo> info = this->fs().stat(this->path(row.name));
    EXPECT_TRUE(info.ok() && !info.value.is_directory);
    EXPECT_TRUE(this->fs().close(fd.value).ok());
  }
  EXPECT_EQ(this->contents("OLD.DAT"), "old");  // no open cut it
  EXPECT_EQ(this->contents("NEW.DAT"), "");
}

TYPED_TEST(FileSystemContract, ReadsAndWritesMoveTheirOwnPositionAndNoOther) {
  this->put("A.DAT", "hello world");
  FileSystem& fs = this->fs();
  const FileResult<int> in = fs.open_for_reading(this->path("A.DAT"));
  ASSERT_TRUE(in.ok());
  char five[5];
  ASSERT_EQ(fs.read(in.value, five, 5).value, 5);
  EXPECT_EQ(std::string(five, 5), "hello");
  // The position is 5 after "hello". Had read_at() moved it to 11, the read below would get 0
  // bytes instead of the 6 of " world".
  EXPECT_EQ(this->read_at(in.value, 6, 5), "world");
  EXPECT_EQ(this->read_at(in.value, 20, 5), "");  // past the end
  char rest[20];
  EXPECT_EQ(fs.read(in.value, rest, sizeof rest).value, 6);  // from where the read ended
  EXPECT_EQ(fs.read(in.value, rest, sizeof rest).value, 0);
  EXPECT_EQ(fs.size(in.value).value, 11);
  EXPECT_FALSE(fs.write(in.value, "x", 1).ok());  // opened to be read only
  fs.close(in.value);

  // Written from its start, keeping what it does not overwrite; at an offset past the end, with
  // NULs before.
  const FileResult<int> out = fs.open_for_writing(this->path("A.DAT"));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(fs.write(out.value, "HE", 2).value, 2);
  EXPECT_EQ(fs.write(out.value, "L", 1).value, 1);
  EXPECT_EQ(fs.write_at(out.value, 9, "LD", 2).value, 2);
  EXPECT_EQ(fs.write(out.value, "L", 1).value, 1);  // the position stayed after HEL
  // HE went to 0 and 1, L to 2, LD to 9 and 10, and the last L to 3, right after HEL. The file is
  // read through a second descriptor while the first is still open, so writes must be visible
  // before the close.
  EXPECT_EQ(this->contents("A.DAT"), "HELLo worLD");
  EXPECT_EQ(fs.write_at(out.value, 13, "!", 1).value, 1);
  // The file had 11 bytes, so writing at 13 leaves NULs at 11 and 12 and makes 14. The length is
  // given because a string built from the bare literal would stop at the first NUL.
  EXPECT_EQ(this->contents("A.DAT"), std::string("HELLo worLD\0\0!", 14));
  ASSERT_TRUE(fs.truncate(out.value, 5).ok());
  EXPECT_EQ(fs.size(out.value).value, 5);
  EXPECT_TRUE(fs.sync(out.value).ok());
  fs.close(out.value);
  EXPECT_EQ(this->contents("A.DAT"), "HELLo");

  // Appended at the end, whatever was read or written at positions before.
  const FileResult<int> log = fs.open_for_appending(this->path("A.DAT"));
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(this->read_at(log.value, 1, 3), "ELL");
  EXPECT_EQ(fs.append(log.value, " you", 4).value, 4);
  EXPECT_EQ(fs.append(log.value, "!", 1).value, 1);
  // 5 bytes were left by the truncation, then 4 and 1 were appended.
  EXPECT_EQ(fs.size(log.value).value, 10);
  fs.close(log.value);
  EXPECT_EQ(this->contents("A.DAT"), "HELLo you!");

  // Must come before another open: a real system hands out the lowest free descriptor number, so
  // the closed one could soon name a different file. contents() above has already given its own
  // back.
  EXPECT_FALSE(fs.close(log.value).ok());  // given back already
  EXPECT_FALSE(fs.read(log.value, rest, 1).ok());
}

TYPED_TEST(FileSystemContract, AReplacementTakesTheOriginalsPlaceWhole) {
  this->put("ORIG.DAT", "old");
  FileSystem& fs = this->fs();
  const FileResult<Replacement> made = fs.open_replacement(this->path("ORIG.DAT"));
  ASSERT_TRUE(made.ok()) << made.error.text();
  EXPECT_EQ(made.value.target, this->path("ORIG.DAT"));
  EXPECT_NE(made.value.path, made.value.target);
  // rfind() from position 0 can match only at the start, so this asks whether the path begins with
  // the directory. A rename cannot cross file systems, which is why the replacement has to be made
  // here.
  EXPECT_EQ(made.value.path.rfind(this->path(""), 0), 0u) << made.value.path;  // beside it
  ASSERT_TRUE(fs.write(made.value.fd, "new", 3).ok());
  EXPECT_EQ(this->contents("ORIG.DAT"), "old");  // until it takes its place
  fs.close(made.value.fd);
  ASSERT_TRUE(fs.replace(made.value.path, made.value.target).ok());
  EXPECT_EQ(this->contents("ORIG.DAT"), "new");
  // The temporary name is gone as well: it was moved, not copied.
  EXPECT_EQ(this->names(), std::vector<std::string>{"ORIG.DAT"});

  EXPECT_EQ(fs.open_replacement(this->path("NONE.DAT")).error.fault(), FileFault::Missing);
  // A failed replacement must leave the target as it was, which the last check confirms.
  EXPECT_EQ(fs.replace(this->path("NONE.DAT"), this->path("ORIG.DAT")).error.fault(),
            FileFault::Missing);
  EXPECT_EQ(this->contents("ORIG.DAT"), "new");
}

// The lock belongs to the open descriptor, not to the process: one and two are the same file
// opened twice by one program, and still shut each other out. Classic fcntl() record locks would
// grant both.
TYPED_TEST(FileSystemContract, ALockIsHeldByItsDescriptorUntilItIsLetGoOrClosed) {
  FileSystem& fs = this->fs();
  const FileResult<int> one = fs.open_lock_file(this->path("NOTICE.LCK"));
  const FileResult<int> two = fs.open_lock_file(this->path("NOTICE.LCK"));
  const FileResult<int> other = fs.open_lock_file(this->path("OTHER.LCK"));
  ASSERT_TRUE(one.ok() && two.ok() && other.ok());
  EXPECT_TRUE(fs.try_lock(one.value).ok());
  EXPECT_TRUE(fs.try_lock(one.value).ok());  // its own
  EXPECT_EQ(fs.try_lock(two.value).error, FileError::held());
  EXPECT_TRUE(fs.try_lock(other.value).ok());  // another file's
  EXPECT_TRUE(fs.unlock(one.value).ok());
  EXPECT_TRUE(fs.try_lock(two.value).ok());
  EXPECT_EQ(fs.try_lock(one.value).error, FileError::held());
  fs.close(two.value);
  // Nothing unlocked two; closing it was enough to let one have the lock.
  EXPECT_TRUE(fs.lock(one.value).ok());
  fs.close(one.value);
  fs.close(other.value);
}

TYPED_TEST(FileSystemContract, NamesAreListedMovedAndRemovedAsTheySay) {
  FileSystem& fs = this->fs();
  this->put("B.DAT", "b");
  this->put("A.DAT", "a");
  this->make_directory("SUB");
  // B.DAT was made first, so the listing is sorted by name, not by age. It includes directories
  // but not "." or "..".
  EXPECT_EQ(this->names(), (std::vector<std::string>{"A.DAT", "B.DAT", "SUB"}));
  EXPECT_TRUE(fs.stat(this->path("SUB")).value.is_directory);
  EXPECT_FALSE(fs.stat(this->path("A.DAT")).value.is_directory);
  EXPECT_EQ(fs.stat(this->path("NONE.DAT")).error.fault(), FileFault::Missing);
  EXPECT_EQ(fs.stat(this->path("A.DAT/X")).error.fault(), FileFault::NotADirectory);
  EXPECT_EQ(fs.list(this->path("NONE")).error.fault(), FileFault::Missing);
  EXPECT_EQ(fs.list(this->path("A.DAT")).error.fault(), FileFault::NotADirectory);
  EXPECT_TRUE(fs.list(this->path("SUB")).value.empty());

  ASSERT_TRUE(fs.rename_new(this->path("A.DAT"), this->path("C.DAT")).ok());
  EXPECT_EQ(this->contents("C.DAT"), "a");
  // Unlike replace(), rename_new() refuses a name in use. The checks below see that both files are
  // still there and that C.DAT keeps its "a".
  EXPECT_EQ(fs.rename_new(this->path("B.DAT"), this->path("C.DAT")).error.fault(),
            FileFault::Exists);
  EXPECT_EQ(fs.rename_new(this->path("NONE.DAT"), this->path("D.DAT")).error.fault(),
            FileFault::Missing);
  EXPECT_EQ(this->names(), (std::vector<std::string>{"B.DAT", "C.DAT", "SUB"}));
  EXPECT_EQ(this->contents("C.DAT"), "a");

  EXPECT_TRUE(fs.unlink(this->path("B.DAT")).ok());
  EXPECT_EQ(fs.unlink(this->path("B.DAT")).error.fault(), FileFault::Missing);
  EXPECT_EQ(fs.unlink(this->path("SUB")).error.fault(), FileFault::IsADirectory);
  EXPECT_EQ(this->names(), (std::vector<std::string>{"C.DAT", "SUB"}));
}

TYPED_TEST(FileSystemContract, TheCurrentDirectoryIsTheFileSystemsOwn) {
  FileSystem& fs = this->fs();
  this->put("A.DAT", "a");
  this->make_directory("SUB");
  // getcwd() has no slash at its end, so one is added to match path("").
  EXPECT_EQ(fs.getcwd().value + "/", this->path(""));
  ASSERT_TRUE(fs.chdir(this->path("SUB")).ok());
  EXPECT_EQ(fs.getcwd().value, this->path("SUB"));
  EXPECT_EQ(fs.chdir(this->path("NONE")).error.fault(), FileFault::Missing);
  EXPECT_EQ(fs.chdir(this->path("A.DAT")).error.fault(), FileFault::NotADirectory);
  // The two failed calls changed nothing.
  EXPECT_EQ(fs.getcwd().value, this->path("SUB"));
}

TYPED_TEST(FileSystemContract, NewNamesAreNeverOnesAFileHas) {
  FileSystem& fs = this->fs();
  const std::string prefix = this->path("SPOOL.");
  // Both calls get the same prefix and ending, and the first file still exists at the second call,
  // so the part between must differ.
  const FileResult<NewFile> one = fs.open_unique(prefix, ".TMP");
  const FileResult<NewFile> two = fs.open_unique(prefix, ".TMP");
  ASSERT_TRUE(one.ok() && two.ok());
  EXPECT_NE(one.value.path, two.value.path);
  for (const NewFile& made : {one.value, two.value}) {
    EXPECT_EQ(made.path.rfind(prefix, 0), 0u) << made.path;
    EXPECT_EQ(made.path.substr(made.path.size() - 4), ".TMP") << made.path;
  }
  ASSERT_TRUE(fs.write(one.value.fd, "one", 3).ok());
  ASSERT_TRUE(fs.write(two.value.fd, "two", 3).ok());
  // The descriptor can be read as well as written, and locked, without opening the file again by
  // name.
  EXPECT_EQ(this->read_at(one.value.fd, 0, 9), "one");
  EXPECT_TRUE(fs.try_lock(one.value.fd).ok());
  fs.close(one.value.fd);
  fs.close(two.value.fd);
  EXPECT_EQ(this->names().size(), 2u);

  // A file without a name yet, where the file system can make one.
  const FileResult<int> unnamed = fs.open_unnamed(this->path(""));
  // A file system may lack unnamed files, but must say so with exactly this error; another failure
  // fails the test.
  if (!unnamed.ok()) {
    EXPECT_EQ(unnamed.error, FileError::unnamed_unsupported());
    return;
  }
  ASSERT_TRUE(fs.write(unnamed.value, "three", 5).ok());
  // Still the two files from above: the bytes are written but no name shows yet. Naming comes
  // after writing, so whoever finds the name finds the content whole.
  EXPECT_EQ(this->names().size(), 2u);
  const FileResult<std::string> named = fs.name_unnamed(unnamed.value, prefix, ".TMP");
  ASSERT_TRUE(named.ok()) << named.error.text();
  EXPECT_NE(named.value, one.value.path);
  EXPECT_NE(named.value, two.value.path);
  fs.close(unnamed.value);
  // contents() adds the directory itself, so it is cut from the full path that name_unnamed()
  // returned.
  EXPECT_EQ(this->contents(named.value.substr(this->path("").size())), "three");
}

TYPED_TEST(FileSystemContract, AFileLeftBesideAnotherIsOpenedToBeTakenIn) {
  FileSystem& fs = this->fs();
  this->put("LOG.DAT", "log");
  this->put("LEFT.TMP", "left");
  const FileResult<int> log = fs.open_for_appending(this->path("LOG.DAT"));
  ASSERT_TRUE(log.ok());
  const FileResult<LeftFile> left = fs.open_left_file(this->path("LEFT.TMP"), log.value);
  ASSERT_TRUE(left.ok()) << left.error.text();
  // There are two ways to be turned down: an error when the file cannot be opened, as for NONE.TMP
  // below, and a successful result with a negative descriptor and the reason in refusal. Checking
  // ok() alone would miss the second.
  ASSERT_GE(left.value.fd, 0) << left.value.refusal;
  EXPECT_EQ(left.value.refusal, "");
  EXPECT_EQ(this->read_at(left.value.fd, 0, 9), "left");
  // An empty text means there is no objection, as with refusal above.
  EXPECT_EQ(fs.copy_refusal(left.value.fd, log.value).value, "");
  EXPECT_TRUE(fs.share_with_writers_of(left.value.fd, log.value).ok());
  fs.close(left.value.fd);
  EXPECT_EQ(fs.open_left_file(this->path("NONE.TMP"), log.value).error.fault(), FileFault::Missing);
  fs.close(log.value);
}

}  // namespace
}  // namespace vornak
