#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vornak {
namespace {

// PATH is the environment's the search was given, not the test process's own: set to a value
// no process here has, empty too (the current directory alone, as execvp takes it).
TEST(ProgramSearch, SearchesThePathOfTheEnvironmentItWasGiven) {
  for (const char* path : {"/opt/board/bin:/usr/local/bin", ""}) {
    SCOPED_TRACE(path);
    PosixProgramSearch search({}, [path](const char* name) -> const char* {
      return std::strcmp(name, "PATH") == 0 ? path : nullptr;
    });
    EXPECT_EQ(search.search_path(), path);
  }
}

}  // namespace
}  // namespace vornak
