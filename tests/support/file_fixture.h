// For tests of names and text files on real files in a test's own directory.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace vornak::test {

// Another file system (the real one, as a rule) whose current directory is `cwd`, so that
// relative names land in a test's temporary directory without changing the process's own.
class InDirectory : public ForwardingFileSystem {
 public:
  InDirectory(FileSystem& target, std::string cwd);
  SysResult<std::string> getcwd() override;

  const std::string& cwd() const { return cwd_; }
  void set_cwd(std::string cwd) { cwd_ = std::move(cwd); }

 private:
  std::string cwd_;
};

// A Linux path as DOS names it: C:\TMP\VORNAK-TEST-...
std::string dos_name_of(const std::string& linux_path);

// The number of the run-time error `call` raises; 0 when it raises none.
int error_number(const std::function<void()>& call);

}  // namespace vornak::test
