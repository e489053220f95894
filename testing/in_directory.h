// Another file system (the real one, as a rule) with a current directory of its own, while the
// test process's own directory stays where it is: chdir() changes it, getcwd() tells it (and a
// run starts its programs there), and the calls that name one file or directory (the opens by
// name, stat, list, unlink, rename_new, open_left_file, replace) take a relative name from it.
// The calls that choose a name themselves (open_unique, open_unnamed, name_unnamed) and
// open_for_update take their names as they are.
#pragma once

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace vornak::test {

class InDirectory : public ForwardingFileSystem {
 public:
  InDirectory(FileSystem& target, std::string cwd)
      : ForwardingFileSystem(target), cwd_(std::move(cwd)) {}

  FileResult<std::string> getcwd() override { return {cwd_, {}}; }
  FileResult<int> chdir(const std::string& path) override {
    const std::string there = in_here(path);
    const FileResult<FileInfo> info = ForwardingFileSystem::stat(there);
    if (!info.ok()) return {-1, info.error};
    if (!info.value.is_directory) return {-1, FileError::from_errno(ENOTDIR)};
    cwd_ = there;
    return {0, {}};
  }

  FileResult<int> open_for_reading(const std::string& p) override {
    return ForwardingFileSystem::open_for_reading(in_here(p));
  }
  FileResult<int> open_for_appending(const std::string& p) override {
    return ForwardingFileSystem::open_for_appending(in_here(p));
  }
  FileResult<int> open_for_writing(const std::string& p) override {
    return ForwardingFileSystem::open_for_writing(in_here(p));
  }
  FileResult<Replacement> open_replacement(const std::string& original) override {
    return ForwardingFileSystem::open_replacement(in_here(original));
  }
  FileResult<int> open_lock_file(const std::string& p) override {
    return ForwardingFileSystem::open_lock_file(in_here(p));
  }
  FileResult<int> open_new(const std::string& p) override {
    return ForwardingFileSystem::open_new(in_here(p));
  }
  FileResult<FileInfo> stat(const std::string& p) override {
    return ForwardingFileSystem::stat(in_here(p));
  }
  FileResult<std::vector<std::string>> list(const std::string& d) override {
    return ForwardingFileSystem::list(in_here(d));
  }
  FileResult<int> unlink(const std::string& p) override {
    return ForwardingFileSystem::unlink(in_here(p));
  }
  FileResult<int> rename_new(const std::string& from, const std::string& to) override {
    return ForwardingFileSystem::rename_new(in_here(from), in_here(to));
  }
  FileResult<LeftFile> open_left_file(const std::string& p, int beside) override {
    return ForwardingFileSystem::open_left_file(in_here(p), beside);
  }
  FileResult<int> replace(const std::string& r, const std::string& o) override {
    return ForwardingFileSystem::replace(in_here(r), in_here(o));
  }

  const std::string& cwd() const { return cwd_; }
  void set_cwd(std::string cwd) { cwd_ = std::move(cwd); }

 private:
  // A relative name is taken from this file system's current directory.
  std::string in_here(const std::string& path) const {
    if (path.empty() || path[0] == '/') return path;
    return cwd_ + (cwd_.size() > 1 ? "/" : "") + path;
  }

  std::string cwd_;
};

}  // namespace vornak::test
