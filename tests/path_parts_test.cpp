#include "platform/path_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace vornak {
namespace {

// The split the system makes: the parts name the same file as the path, a bare name's
// directory the current one, and a name in the root the root itself.
TEST(PathParts, SplitAtTheLastSlash) {
  struct Row {
    std::string path, directory, name, beside;  // beside: path_beside(path, "X.DAT")
  };
  const Row rows[] = {
      {"/home/bbs/NEWUSER.DAT", "/home/bbs", "NEWUSER.DAT", "/home/bbs/X.DAT"},
      {"data/NEWUSER.DAT", "data", "NEWUSER.DAT", "data/X.DAT"},
      {"NEWUSER.DAT", ".", "NEWUSER.DAT", "X.DAT"},
      {"/NEWUSER.DAT", "/", "NEWUSER.DAT", "/X.DAT"},
      {"/home/bbs/", "/home/bbs", "", "/home/bbs/X.DAT"},
      {"", ".", "", "X.DAT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(directory_of(row.path), row.directory);
    EXPECT_EQ(name_of(row.path), row.name);
    const PathParts parts = split_path(row.path);
    EXPECT_EQ(parts.directory, row.directory);
    EXPECT_EQ(parts.name, row.name);
    EXPECT_EQ(path_beside(row.path, "X.DAT"), row.beside);
  }
}

}  // namespace
}  // namespace vornak
