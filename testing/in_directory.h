// Another file system (the real one, as a rule) with a current directory of its own, so that
// a test's run changes directories, and starts programs, in its temporary directory without
// changing the test process's directory.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace vornak::test {

class InDirectory : public ForwardingFileSystem {
 public:
  InDirectory(FileSystem& target, std::string cwd)
      : ForwardingFileSystem(target), cwd_(std::move(cwd)) {}
  SysResult<std::string> getcwd() override { return {cwd_, 0}; }
  // Into a directory that exists, by the path the name resolution made (absolute).
  SysResult<int> chdir(const std::string& path) override {
    const SysResult<FileInfo> info = stat(path);
    if (!info.ok()) return {-1, info.error};
    if (!info.value.is_directory) return {-1, ENOTDIR};
    cwd_ = path;
    return {0, 0};
  }

  const std::string& cwd() const { return cwd_; }
  void set_cwd(std::string cwd) { cwd_ = std::move(cwd); }

 private:
  std::string cwd_;
};

}  // namespace vornak::test
