#include "tests/support/machine.h"

#include <unistd.h>

#include <climits>
#include <stdexcept>

namespace vornak::test {

WorkingDirectory::WorkingDirectory(const std::string& path) {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) throw std::runtime_error("getcwd failed");
  saved_ = buffer;
  if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed");
}

WorkingDirectory::~WorkingDirectory() {
  (void)!chdir(saved_.c_str());
}

Machine::Machine(const std::string& keys, std::vector<std::string> arguments)
    : in(keys), services(doubles.parts(out, in, fs), std::move(arguments)) {}

}  // namespace vornak::test
