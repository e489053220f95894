// Reading a file through the file system seam: piece by piece with a bound, or whole; and
// finding the file a name means, as given or by DOS's rules.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vornak {

struct FileRead {
  std::size_t bytes = 0;  // read before the end, the bound, a stop or a failure
  FileError error;        // none, or the failure of the open or of a read
  bool opened = false;    // the open succeeded (a failure with it true is the read's)
};

// Reads the file at path from its start, at most `limit` bytes, handing each piece to `take`,
// which returns false to stop there. What `take` throws leaves the file closed.
FileRead read_file(FileSystem& fs, const std::string& path, std::size_t limit,
                   const std::function<bool(std::string_view)>& take);

struct WholeFile {
  std::string bytes;    // at most the bound
  bool larger = false;  // the file holds more than the bound
  FileRead read;
};

// The file's bytes, up to `limit`.
WholeFile read_whole_file(FileSystem& fs, const std::string& path, std::size_t limit);

// The file a name means: the name itself when it names an entry, else the entry it names
// matched without regard to case as DOS would find it, else the name as given.
std::string existing_file(FileSystem& fs, const std::string& name);

}  // namespace vornak
