// Files and directories in memory, with a current directory, for tests and fuzz targets.
#pragma once

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vornak::test {

// Files and directories in memory, with a current directory. Paths are absolute and joined
// with single slashes, as the DOS name resolution builds them.
class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(std::string cwd = "/board");
  void put(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }
  void make_directory(const std::string& path) { directories_.insert(path); }

  SysResult<int> open_for_reading(const std::string& path) override;
  SysResult<int> open_for_appending(const std::string& path) override;
  SysResult<int> open_for_writing(const std::string& path) override;
  SysResult<Replacement> open_replacement(const std::string& original) override;
  SysResult<int> open_lock_file(const std::string& path) override;
  SysResult<int> open_new(const std::string& path) override;
  SysResult<NewFile> open_unique(const std::string& prefix, const std::string& suffix) override;
  // Files in memory are always named: spools take the named way.
  SysResult<int> open_unnamed(const std::string&) override { return {-1, ENOTSUP}; }
  SysResult<std::string> name_unnamed(int, const std::string&, const std::string&) override {
    return {{}, ENOTSUP};
  }
  SysResult<int> open_for_update(const std::string& path) override;
  SysResult<long> read(int fd, char* buffer, long size) override;
  SysResult<long> read_at(int fd, long long offset, char* buffer, long size) override;
  SysResult<long> write(int fd, const char* bytes, long size) override;
  SysResult<long> write_at(int fd, long long offset, const char* bytes, long size) override;
  SysResult<long> append(int fd, const char* bytes, long size) override;
  SysResult<long long> size(int fd) override;
  bool length_is_exact(int) override { return true; }  // one process, one memory
  SysResult<int> truncate(int fd, long long length) override;
  SysResult<int> sync(int fd) override;
  SysResult<int> lock(int fd) override;
  SysResult<int> try_lock(int fd) override;
  SysResult<int> unlock(int fd) override;
  SysResult<int> close(int fd) override;
  SysResult<FileInfo> stat(const std::string& path) override;
  SysResult<std::vector<std::string>> list(const std::string& directory) override;
  SysResult<int> unlink(const std::string& path) override;
  SysResult<int> replace(const std::string& replacement, const std::string& original) override;
  SysResult<int> chdir(const std::string& path) override;
  SysResult<std::string> getcwd() override;

 private:
  struct Open {
    std::string path;
    long long offset = 0;
  };
  SysResult<int> open(const std::string& path, bool create);
  std::string* file_of(int fd);        // nullptr for a descriptor that is not open
  SysResult<int> known(int fd) const;  // EBADF for a descriptor that is not open
  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::map<int, Open> open_;
  int next_fd_ = 3;
  std::string cwd_;
};

}  // namespace vornak::test
