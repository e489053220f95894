// What the command interpreter asks before it starts a program: where programs are looked for,
// and whether a file may be executed.
#pragma once

#include <string>

namespace vornak {

class ProgramSearch {
 public:
  virtual ~ProgramSearch() = default;
  // The directories searched after the current one, separated by colons as in PATH.
  virtual std::string search_path() = 0;
  // Whether path names a regular file that this process may execute.
  virtual bool is_executable(const std::string& path) = 0;
};

// The process's PATH, and the file's type and access(2).
class PosixProgramSearch : public ProgramSearch {
 public:
  std::string search_path() override;
  bool is_executable(const std::string& path) override;
};

}  // namespace vornak
