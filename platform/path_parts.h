// A path's parts as the system takes them: the directory that holds its last name, and that
// name, split at the last '/'.
#pragma once

#include <string>
#include <string_view>

namespace vornak {

// The directory that holds the path's last name: "." for a bare name, "/" for a name in the
// root.
std::string directory_of(std::string_view path);

// The path's last name: all of it after the last '/', or all of it without one.
std::string_view name_of(std::string_view path);

struct PathParts {
  std::string directory;  // directory_of()
  std::string name;       // name_of()
};
PathParts split_path(std::string_view path);

// The path of `name` in the directory that holds `path`: `path` up to its last '/', then
// `name` (just `name` for a bare one).
std::string path_beside(std::string_view path, std::string_view name);

}  // namespace vornak
