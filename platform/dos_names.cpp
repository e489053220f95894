#include "platform/dos_names.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/ascii.h"

namespace vornak {

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    if (is_separator(path[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    parts.emplace_back(path.substr(i, end - i));
    i = end;
  }
  return parts;
}

std::string linux_path(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

struct Entry {
  std::string name;
  FileInfo info;
};

// The entry of `names` (in byte order) that `wanted` names: itself if it is there, else the
// first that equals it ignoring case.
const std::string* choose(const std::vector<std::string>& names, const std::string& wanted) {
  if (std::binary_search(names.begin(), names.end(), wanted)) return &wanted;
  for (const std::string& name : names)
    if (equal_ignoring_ascii_case(name, wanted)) return &name;
  return nullptr;
}

// The entry of `directory` that `wanted` names: itself if it is there, else the first name in
// byte order that equals it ignoring case. That is the name in capitals where it exists (an
// upper-case letter comes before its lower case, so it sorts before every other spelling), and
// then no scan of the directory is needed.
std::optional<Entry> find_entry(FileSystem& fs, const std::string& directory,
                                const std::string& wanted) {
  std::string prefix = directory == "/" ? "/" : directory + "/";
  if (auto st = fs.stat(prefix + wanted); st.ok()) return Entry{wanted, st.value};
  if (const std::string capitals = ascii_upper(wanted); capitals != wanted) {
    if (auto st = fs.stat(prefix + capitals); st.ok()) return Entry{capitals, st.value};
  }
  auto names = fs.list(directory);
  if (!names.ok()) return std::nullopt;
  if (const std::string* name = choose(names.value, wanted)) {
    if (auto st = fs.stat(prefix + *name); st.ok()) return Entry{*name, st.value};
  }
  return std::nullopt;
}

// The same entry, chosen by the directory's names as last read (read now where none are kept
// for it, or where they do not lead to an entry that is still there). A directory that cannot
// be read but can be searched is asked name by name.
std::optional<Entry> find_kept_entry(FileSystem& fs, const std::string& directory,
                                     const std::string& wanted, KeptNames& kept, bool creating) {
  const std::string prefix = directory == "/" ? "/" : directory + "/";
  if (kept.directory == directory) {
    const std::string* name = choose(kept.names, wanted);
    if (name) {
      if (auto st = fs.stat(prefix + *name); st.ok()) return Entry{*name, st.value};
    } else if (creating) {
      return std::nullopt;
    }
  }
  auto names = fs.list(directory);
  if (!names.ok()) return find_entry(fs, directory, wanted);
  kept.directory = directory;
  kept.names = std::move(names.value);
  if (const std::string* name = choose(kept.names, wanted)) {
    if (auto st = fs.stat(prefix + *name); st.ok()) return Entry{*name, st.value};
  }
  return std::nullopt;
}

}  // namespace

DosName resolve_dos_name(FileSystem& fs, std::string_view name, KeptNames* kept, bool creating) {
  DosName result;
  if (name.size() >= 2 && name[1] == ':' && is_ascii_letter(name[0])) {
    if (ascii_upper(name[0]) != 'C') {
      result.status = DosName::Status::BadDrive;
      return result;
    }
    name.remove_prefix(2);
  }

  std::vector<std::string> resolved;
  if (name.empty() || !is_separator(name[0])) {
    auto cwd = fs.getcwd();
    if (!cwd.ok()) {
      result.status = DosName::Status::PathNotFound;
      return result;
    }
    resolved = split(cwd.value);
  }

  const std::vector<std::string> parts = split(name);
  bool last_missing = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    const std::string directory = linux_path(resolved);
    auto entry = kept ? find_kept_entry(fs, directory, part, *kept, creating && last)
                      : find_entry(fs, directory, part);
    if (entry && (last || entry->info.is_directory)) {
      resolved.push_back(entry->name);
      result.info = entry->info;
    } else if (!entry && last) {
      // DOS stored names in upper case, so a file we create is named that way too.
      resolved.push_back(ascii_upper(part));
      last_missing = true;
    } else {
      result.status = DosName::Status::PathNotFound;
      return result;
    }
  }

  result.path = linux_path(resolved);
  result.full_name = dos_full_name(result.path);
  if (last_missing) return result;
  // The name ends in a directory reached by ".", ".." or nothing at all after the drive.
  if (parts.empty() || parts.back() == "." || parts.back() == "..") {
    auto st = fs.stat(result.path);
    if (!st.ok()) {
      result.status = DosName::Status::PathNotFound;
      return result;
    }
    result.info = st.value;
  }
  result.exists = true;
  return result;
}

std::string dos_full_name(std::string_view linux_path) {
  std::string name = "C:";
  for (char c : linux_path) name += c == '/' ? '\\' : ascii_upper(c);
  return name;
}

}  // namespace vornak
