/*
 * Splits paths at the last '/' by text alone, without asking the file system, so "a/" has
 * directory "a" and an empty name.
 */
#include "platform/path_parts.h"

namespace vornak {

std::string directory_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // A slash at index 0 is kept, since cutting before it would leave "/etc" an empty directory.
  return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

std::string_view name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

PathParts split_path(std::string_view path) {
  return {directory_of(path), std::string(name_of(path))};
}

std::string path_beside(std::string_view path, std::string_view name) {
  // Only the name's length is cut, so the '/' stays: "/a/b" with "c" keeps "/a/" and gives "/a/c".
  std::string to(path.substr(0, path.size() - name_of(path).size()));
  to += name;
  return to;
}

}  // namespace vornak
