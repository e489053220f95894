// DOS file names on Linux: one drive C: at the root, \ or / between directories, names
// matched without regard to case, and files that have to be created named in upper case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The names of one directory as a run last read them. A name given in any case but the one on
// the disk (the program asks for "Config.VNK"; the editors made CONFIG.VNK) is then found with
// no question to the file system about spellings that are not there: one read of the directory
// answers every lookup in it, where asking name by name costs a round trip to a network file
// system for each spelling that fails.
struct KeptNames {
  std::string directory;           // the Linux path read; empty before any
  std::vector<std::string> names;  // in byte order
};

// Resolves a name against the current directory. Checks no characters; that is the caller's rule.
// With `kept`, the entry is chosen by the names read last from its directory (read now when
// none are kept for it), and confirmed by its own stat; an entry gone since, or a name not among
// them, has the directory read again, unless `creating`: the caller makes a missing file under
// the upper-case name then, and its create finds a file made meanwhile under that name.
DosName resolve_dos_name(FileSystem& fs, std::string_view name, KeptNames* kept = nullptr,
                         bool creating = false);

}  // namespace vornak
