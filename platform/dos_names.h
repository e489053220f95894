// DOS file names on Linux: one drive C: at the root, \ or / between directories, names
// matched without regard to case, and files that have to be created named in upper case.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vornak {

struct DosName {
  enum class Status {
    Ok,            // path names the entry (existing or not)
    BadDrive,      // a drive other than C:
    PathNotFound,  // a directory on the way does not exist
  };
  Status status = Status::Ok;
  bool exists = false;  // the last component was found
  // The Linux path to use: the entry found, or where to create it (upper case).
  std::string path;
  std::string full_name;  // C:\DIR\FILE.EXT, upper case: how open channels are compared
  FileInfo info;          // what the entry is, when it exists
};

// How DOS names the entry at an absolute Linux path: C:\HOME\BBS, C:\ for the root.
std::string dos_full_name(std::string_view linux_path);

// Resolves a name against the current directory. Checks no characters; that is the caller's rule.
DosName resolve_dos_name(FileSystem& fs, std::string_view name);

}  // namespace vornak
