#include "platform/dos_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/file_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

// Expects an absolute path without a trailing slash: "/tmp/abc" gives "/tmp".
std::string parent_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

class DosNamesTest : public ::testing::Test {
 protected:
  DosNamesTest() {
    dir_.write("QUESTION.DAT", "");
    dir_.write("lower.txt", "");
    // Three spellings of one name; "MIXED.dat" < "Mixed.DAT" < "mixed.dat" in byte order.
    dir_.write("mixed.dat", "");
    dir_.write("Mixed.DAT", "");
    dir_.write("MIXED.dat", "");
    // And two where one is in capitals, which comes first in byte order.
    dir_.write("Notes.txt", "");
    dir_.write("NOTES.TXT", "");
    ::mkdir(dir_.file("Data").c_str(), 0755);
    dir_.write("Data/file.txt", "");
  }

  // The order of these members matters: the wrapper is built from the two above it, and the
  // directory must exist before the constructor body fills it.
  test::TempDir dir_;
  PosixFileSystem posix_;
  test::InDirectory fs_{posix_, dir_.path()};
};

TEST_F(DosNamesTest, ResolvesLikeDos) {
  using Status = DosName::Status;
  const std::string d = dir_.path();
  struct Row {
    std::string name;
    Status status;
    bool exists;
    std::string path;  // only checked when the status is Ok
  };
  const Row rows[] = {
      {"QUESTION.DAT", Status::Ok, true, d + "/QUESTION.DAT"},
      {"question.dat", Status::Ok, true, d + "/QUESTION.DAT"},
      {"LOWER.TXT", Status::Ok, true, d + "/lower.txt"},
      {"mIxEd.DaT", Status::Ok, true, d + "/MIXED.dat"},
      {"mixed.dat", Status::Ok, true, d + "/mixed.dat"},
      {"Mixed.DAT", Status::Ok, true, d + "/Mixed.DAT"},
      {"notes.txt", Status::Ok, true, d + "/NOTES.TXT"},
      {"Notes.txt", Status::Ok, true, d + "/Notes.txt"},
      {"new.txt", Status::Ok, false, d + "/NEW.TXT"},
      {"Strings.vnk", Status::Ok, false, d + "/STRINGS.VNK"},
      {"C:question.dat", Status::Ok, true, d + "/QUESTION.DAT"},
      {"c:question.dat", Status::Ok, true, d + "/QUESTION.DAT"},
      {"D:question.dat", Status::BadDrive, false, ""},
      {"z:", Status::BadDrive, false, ""},
      {"data\\FILE.TXT", Status::Ok, true, d + "/Data/file.txt"},
      {"DATA/file.txt", Status::Ok, true, d + "/Data/file.txt"},
      {"data\\\\file.txt", Status::Ok, true, d + "/Data/file.txt"},
      {"data\\new", Status::Ok, false, d + "/Data/NEW"},
      {"data\\..\\question.dat", Status::Ok, true, d + "/QUESTION.DAT"},
      {".\\question.dat", Status::Ok, true, d + "/QUESTION.DAT"},
      {"..", Status::Ok, true, parent_of(d)},
      {"", Status::Ok, true, d},
      {"C:", Status::Ok, true, d},
      {"\\", Status::Ok, true, "/"},
      {"\\..\\..\\", Status::Ok, true, "/"},
      {test::dos_name_of(d) + "\\Question.dat", Status::Ok, true, d + "/QUESTION.DAT"},
      {test::dos_name_of(d).substr(2) + "/data/new", Status::Ok, false, d + "/Data/NEW"},
      {"nodir\\x.txt", Status::PathNotFound, false, ""},
      {"data\\nodir\\x.txt", Status::PathNotFound, false, ""},
      {"nodir\\..\\question.dat", Status::PathNotFound, false, ""},
      {"question.dat\\x", Status::PathNotFound, false, ""},
      {"question.dat\\.", Status::PathNotFound, false, ""},
  };
  // Asked name by name, and by the names read of each directory, kept from row to row: the
  // same entries.
  for (const bool keeping : {false, true}) {
    KeptNames kept;
    for (const Row& row : rows) {
      SCOPED_TRACE("name: \"" + row.name + "\"" + (keeping ? ", names kept" : ""));
      DosName got = resolve_dos_name(fs_, row.name, keeping ? &kept : nullptr);
      EXPECT_EQ(got.status, row.status);
      if (row.status != Status::Ok) continue;
      EXPECT_EQ(got.exists, row.exists);
      EXPECT_EQ(got.path, row.path);
      EXPECT_EQ(got.full_name, test::dos_name_of(row.path));
    }
  }
}

// The file system as the lookups ask it: each stat and each read of a directory, by name.
class CountingFileSystem : public test::InDirectory {
 public:
  using InDirectory::InDirectory;
  FileResult<FileInfo> stat(const std::string& path) override {
    asked.push_back("stat " + path.substr(path.find_last_of('/') + 1));
    return InDirectory::stat(path);
  }
  FileResult<std::vector<std::string>> list(const std::string& directory) override {
    asked.push_back("list");
    return InDirectory::list(directory);
  }
  std::vector<std::string> asked;
};

// With the names kept, a lookup asks only about the entry it chose, and reads the directory
// again where that entry has gone or the name is not among them (it may have been made since),
// but for a file to be made: that one is made under its capitals.
TEST_F(DosNamesTest, KeptNamesAnswerLaterLookupsAndAreReadAgainWhereTheyFail) {
  CountingFileSystem fs{posix_, dir_.path()};
  KeptNames kept;
  auto lookup = [&](const std::string& name, bool creating = false) {
    fs.asked.clear();
    return resolve_dos_name(fs, name, &kept, creating).path.substr(dir_.path().size() + 1);
  };
  using Asked = std::vector<std::string>;
  EXPECT_EQ(lookup("QUESTIOn.DAT"), "QUESTION.DAT");
  EXPECT_EQ(fs.asked, (Asked{"list", "stat QUESTION.DAT"}));
  EXPECT_EQ(lookup("notes.txt"), "NOTES.TXT");
  EXPECT_EQ(fs.asked, Asked{"stat NOTES.TXT"});
  EXPECT_EQ(lookup("Notes.txt"), "Notes.txt");
  EXPECT_EQ(fs.asked, Asked{"stat Notes.txt"});

  ::unlink(dir_.file("NOTES.TXT").c_str());
  EXPECT_EQ(lookup("notes.txt"), "Notes.txt");
  EXPECT_EQ(fs.asked, (Asked{"stat NOTES.TXT", "list", "stat Notes.txt"}));

  dir_.write("Made.Txt", "");
  EXPECT_EQ(lookup("MADE.TXT"), "Made.Txt");
  EXPECT_EQ(fs.asked, (Asked{"list", "stat Made.Txt"}));
  dir_.write("Later.txt", "");
  EXPECT_EQ(lookup("later.txt", true), "LATER.TXT");
  EXPECT_TRUE(fs.asked.empty());
  EXPECT_EQ(lookup("later.txt"), "Later.txt");
}

TEST_F(DosNamesTest, FullNameIsUpperCaseWithBackslashes) {
  // The root alone keeps its trailing backslash; other names end without one.
  EXPECT_EQ(resolve_dos_name(fs_, "\\").full_name, "C:\\");
  EXPECT_EQ(resolve_dos_name(fs_, "\\tmp").full_name, "C:\\TMP");
}

TEST_F(DosNamesTest, TellsDirectoriesFromFiles) {
  EXPECT_TRUE(resolve_dos_name(fs_, "data").info.is_directory);
  EXPECT_TRUE(resolve_dos_name(fs_, "data\\.").info.is_directory);
  EXPECT_FALSE(resolve_dos_name(fs_, "question.dat").info.is_directory);

  ::chmod(dir_.file("lower.txt").c_str(), 0444);
  EXPECT_TRUE(resolve_dos_name(fs_, "lower.txt").info.read_only);
  // This must run before the next mode change, while the file still has its owner's write bit.
  EXPECT_FALSE(resolve_dos_name(fs_, "question.dat").info.read_only);
  ::chmod(dir_.file("QUESTION.DAT").c_str(), 0400 | 0020);  // a group write bit is enough
  EXPECT_FALSE(resolve_dos_name(fs_, "question.dat").info.read_only);
}

}  // namespace
}  // namespace vornak
