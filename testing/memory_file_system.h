// Files and directories in memory, with a current directory, for tests and fuzz targets.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vornak::test {

// Files and directories in memory, with a current directory. Paths are absolute and joined
// with single slashes, as the DOS name resolution builds them. It keeps the contract of
// FileSystem as the real one does (the same cases test both), but for what only a machine's
// disk has: links, owners and permissions, unnamed files, holes, and other processes. A
// descriptor is open on a name: one whose file was removed, or replaced, fails (EBADF) or finds
// the file now there.
class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(std::string cwd = "/board");
  void put(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }
  void make_directory(const std::string& path) { directories_.insert(path); }

  FileResult<int> open_for_reading(const std::string& path) override;
  FileResult<int> open_for_appending(const std::string& path) override;
  FileResult<int> open_for_writing(const std::string& path) override;
  FileResult<Replacement> open_replacement(const std::string& original) override;
  FileResult<int> open_lock_file(const std::string& path) override;
  FileResult<int> open_new(const std::string& path) override;
  FileResult<NewFile> open_unique(const std::string& prefix, const std::string& suffix) override;
  // Files in memory are always named: spools take the named way.
  FileResult<int> open_unnamed(const std::string&) override {
    return {-1, FileError::unnamed_unsupported()};
  }
  FileResult<std::string> name_unnamed(int, const std::string&, const std::string&) override {
    return {{}, FileError::unnamed_unsupported()};
  }
  FileResult<int> open_for_update(const std::string& path) override;
  // Every file in memory is one a run may take in, whole.
  FileResult<LeftFile> open_left_file(const std::string& path, int) override;
  FileResult<std::string> copy_refusal(int, int) override { return {{}, {}}; }
  FileResult<int> share_with_writers_of(int, int) override { return {0, {}}; }
  FileResult<long> read(int fd, char* buffer, long size) override;
  FileResult<long> read_at(int fd, long long offset, char* buffer, long size) override;
  FileResult<long> write(int fd, const char* bytes, long size) override;
  FileResult<long> write_at(int fd, long long offset, const char* bytes, long size) override;
  FileResult<long> append(int fd, const char* bytes, long size) override;
  FileResult<long long> size(int fd) override;
  bool length_is_exact(int) override { return true; }  // one process, one memory
  FileResult<int> truncate(int fd, long long length) override;
  FileResult<int> sync(int fd) override;
  FileResult<int> lock(int fd) override;
  FileResult<int> try_lock(int fd) override;
  FileResult<int> unlock(int fd) override;
  FileResult<int> close(int fd) override;
  FileResult<FileInfo> stat(const std::string& path) override;
  FileResult<std::vector<std::string>> list(const std::string& directory) override;
  FileResult<int> unlink(const std::string& path) override;
  FileResult<int> rename_new(const std::string& from, const std::string& to) override;
  FileResult<int> replace(const std::string& replacement, const std::string& original) override;
  FileResult<int> chdir(const std::string& path) override;
  FileResult<std::string> getcwd() override;

 private:
  enum class Access { Read, Write, Both };
  struct Open {
    std::string path;
    Access access;
    long long offset = 0;
  };
  enum class Create { No, IfMissing, Only };
  FileResult<int> open(const std::string& path, Access access, Create create);
  // Why no file could be made or found at `path`: a directory on its way missing or a file.
  FileError not_there(const std::string& path) const;
  // The file of an open descriptor that may be used so; nullptr for any other.
  std::string* file_of(int fd, Access use);
  FileResult<int> known(int fd) const;  // EBADF for a descriptor that is not open
  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::map<int, Open> open_;
  std::map<std::string, int> locks_;  // a file's path: the descriptor holding its lock
  int next_fd_ = 3;
  std::string cwd_;
};

}  // namespace vornak::test
