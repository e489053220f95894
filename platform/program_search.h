// What the command interpreter asks before it starts a program: where programs are looked for,
// whether a file may be executed, and whether it may be trusted to.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/environment.h"

namespace vornak {

class ProgramSearch {
 public:
  virtual ~ProgramSearch() = default;
  // The directories searched after the current one, separated by colons as in PATH.
  // Without PATH, the system's default path, as execvp searches then. Only full paths of it are
  // searched.
  virtual std::string search_path() = 0;
  // Whether path names a regular file that this process may execute.
  virtual bool is_executable(const std::string& path) = 0;
  // Whether the program found at path may be started. It may when this run's user or root owns
  // it and every link on the way to it, and no one else could have changed it or its name: not
  // the file writable by its group or by everyone, no directory it is in (where its name lies,
  // and where each link leads) writable by everyone and not sticky, and a file with more than one
  // link only where no one else may make names (platform/file_owner.h). A group-writable
  // directory is the owner's choice. A program that may not is told, with why.
  virtual bool may_start(const std::string& path) = 0;
};

// Why the program at path may not be started, in words ("" when it may), by the rules above.
std::string program_distrust(const std::string& path);

// The environment's PATH (or the system's default path), and the file's type, permissions and
// access(2).
class PosixProgramSearch : public ProgramSearch {
 public:
  // Told in one line (the program and why) of each program that may not be started.
  using RefusalReport = std::function<void(const std::string& line)>;
  explicit PosixProgramSearch(RefusalReport report_refusal = {},
                              Environment environment = process_environment())
      : report_refusal_(std::move(report_refusal)), environment_(std::move(environment)) {}
  std::string search_path() override;
  bool is_executable(const std::string& path) override;
  bool may_start(const std::string& path) override;

 private:
  RefusalReport report_refusal_;
  Environment environment_;
};

}  // namespace vornak
