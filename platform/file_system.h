// The file system calls the text files and the command interpreter make, behind one interface
// so that a test can make a single call fail (a write that meets a full disk, a refused open).
#pragma once

#include <string>
#include <vector>

#include "platform/sys_result.h"

namespace vornak {

struct FileInfo {
  bool is_directory = false;
  bool read_only = false;  // no write bit at all: DOS's read-only attribute
  bool is_link = false;    // the name itself is a symbolic link
  unsigned permissions = 0666;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(2): flags and mode as there. Returns the descriptor.
  virtual SysResult<int> open(const std::string& path, int flags, unsigned mode) = 0;
  virtual SysResult<long> read(int fd, char* buffer, long size) = 0;
  // Writes all of the bytes or fails; a short write is reported as ENOSPC.
  virtual SysResult<long> write(int fd, const char* bytes, long size) = 0;
  virtual SysResult<long long> seek(int fd, long long offset, int whence) = 0;
  virtual SysResult<int> truncate(int fd, long long length) = 0;
  virtual SysResult<int> close(int fd) = 0;
  // flock(2): LOCK_EX to wait for the file alone, LOCK_UN to let it go.
  virtual SysResult<int> flock(int fd, int operation) = 0;
  virtual SysResult<FileInfo> stat(const std::string& path) = 0;
  // The names in a directory, "." and ".." left out, in byte order.
  virtual SysResult<std::vector<std::string>> list(const std::string& directory) = 0;
  virtual SysResult<int> unlink(const std::string& path) = 0;
  virtual SysResult<int> rename(const std::string& from, const std::string& to) = 0;
  virtual SysResult<int> chdir(const std::string& path) = 0;
  virtual SysResult<std::string> getcwd() = 0;
};

// The real one.
class PosixFileSystem : public FileSystem {
 public:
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
};

// Forwards every call to another file system; a test overrides just the call it wants to fail.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}
  SysResult<int> open(const std::string& p, int f, unsigned m) override {
    return target_.open(p, f, m);
  }
  SysResult<long> read(int fd, char* b, long n) override { return target_.read(fd, b, n); }
  SysResult<long> write(int fd, const char* b, long n) override { return target_.write(fd, b, n); }
  SysResult<long long> seek(int fd, long long o, int w) override { return target_.seek(fd, o, w); }
  SysResult<int> truncate(int fd, long long n) override { return target_.truncate(fd, n); }
  SysResult<int> close(int fd) override { return target_.close(fd); }
  SysResult<int> flock(int fd, int op) override { return target_.flock(fd, op); }
  SysResult<FileInfo> stat(const std::string& p) override { return target_.stat(p); }
  SysResult<std::vector<std::string>> list(const std::string& d) override {
    return target_.list(d);
  }
  SysResult<int> unlink(const std::string& p) override { return target_.unlink(p); }
  SysResult<int> rename(const std::string& f, const std::string& t) override {
    return target_.rename(f, t);
  }
  SysResult<int> chdir(const std::string& p) override { return target_.chdir(p); }
  SysResult<std::string> getcwd() override { return target_.getcwd(); }

 private:
  FileSystem& target_;
};

}  // namespace vornak
