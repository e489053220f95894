// What the fuzz targets share: an in-memory file system, a fixed clock, a process runner that
// starts nothing, the check that terminal output holds only the renderer's own sequences, and
// a check that stops the run on a broken promise.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace vornak::fuzz {

// Aborts, so that libFuzzer keeps the input, when a promise of the code under test is broken.
void require(bool holds, const char* promise);

// Files and directories in memory, with a current directory. Paths are absolute and joined
// with single slashes, as the DOS name resolution builds them.
class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(std::string cwd = "/board");
  void put(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }
  void make_directory(const std::string& path) { directories_.insert(path); }

  SysResult<int> open(const std::string& path, int flags, unsigned mode) override;
  SysResult<long> read(int fd, char* buffer, long size) override;
  SysResult<long> write(int fd, const char* bytes, long size) override;
  SysResult<long long> seek(int fd, long long offset, int whence) override;
  SysResult<int> truncate(int fd, long long length) override;
  SysResult<int> close(int fd) override;
  SysResult<int> flock(int fd, int operation) override;
  SysResult<FileInfo> stat(const std::string& path) override;
  SysResult<std::vector<std::string>> list(const std::string& directory) override;
  SysResult<int> unlink(const std::string& path) override;
  SysResult<int> rename(const std::string& from, const std::string& to) override;
  SysResult<int> chdir(const std::string& path) override;
  SysResult<std::string> getcwd() override;

 private:
  struct Open {
    std::string path;
    long long offset = 0;
    bool append = false;
  };
  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::map<int, Open> open_;
  int next_fd_ = 3;
  std::string cwd_;
};

class FixedClock : public Clock {
 public:
  LocalTime now() override { return LocalTime{1995, 6, 14, 21, 3, 44, 0}; }
};

class NoProcesses : public ProcessRunner {
 public:
  Outcome run(const std::string&, const std::vector<std::string>&, const OutputHandler*) override {
    return Outcome::Ran;
  }
};

// What a terminal would act on besides the renderer's own sequences (CSI with the finals it
// uses, the wrap and cursor modes) and CR, LF, BS and the beep: a description, "" if nothing.
std::string foreign_controls(std::string_view bytes);

}  // namespace vornak::fuzz
