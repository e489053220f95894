// Opening files in a directory that other local users write to: a FIFO in a file's place never
// makes an open wait.
#include "platform/file_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

using Opener = std::function<SysResult<int>(FileSystem&, const std::string&)>;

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
    const SysResult<int> fd = opener.open(fs, fifo);
    EXPECT_EQ(fd.error, kNotRegularFile) << opener.name;
    if (fd.ok()) fs.close(fd.value);
  }
  EXPECT_EQ(fs.open_replacement(fifo).error, kNotRegularFile);
  EXPECT_EQ(file_error_text(kNotRegularFile), "not a regular file");
}

TEST(FileOpen, ADirectoryOrADeviceIsNoRegularFile) {
  test::TempDir dir;
  PosixFileSystem fs;
  for (const std::string& path : {dir.path(), std::string("/dev/null")}) {
    const SysResult<int> fd = fs.open_for_reading(path);
    EXPECT_EQ(fd.error, kNotRegularFile) << path;
    if (fd.ok()) fs.close(fd.value);
  }
}

TEST(FileOpen, ARegularFileIsOpenedAndBlocksAsAFileDoes) {
  test::TempDir dir;
  dir.write("QUESTION.DAT", "Q1\r\n");
  PosixFileSystem fs;
  const SysResult<int> fd = fs.open_for_appending(dir.file("QUESTION.DAT"));
  ASSERT_TRUE(fd.ok()) << fd.error;
  EXPECT_EQ(fcntl(fd.value, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd.value, F_GETFD) & FD_CLOEXEC, 0);
  fs.close(fd.value);
}

}  // namespace
}  // namespace vornak
