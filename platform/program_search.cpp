#include "platform/program_search.h"

#include <cstdlib>

#include "platform/process.h"

namespace vornak {

std::string PosixProgramSearch::search_path() {
  const char* path = std::getenv("PATH");
  return path ? path : "";
}

bool PosixProgramSearch::is_executable(const std::string& path) {
  return is_executable_file(path);
}

}  // namespace vornak
