// Opening a file in a directory that other local users may write to. A board's directories are
// often shared by several accounts, and any of them may plant a symbolic link or a FIFO under a
// name the program uses.
#pragma once

#include <cerrno>
#include <string>

namespace vornak {

struct OpenedFile {
  int fd = -1;
  int error = 0;  // errno; 0 when the file is open
};

// The errno of an open that found something other than a regular file.
inline constexpr int kNotRegularFile = ENXIO;

// Opens `path` with open(2)'s `flags` (O_CLOEXEC and O_NOCTTY added), creating it with `mode`
// when O_CREAT asks. The open never waits (a FIFO or a device is opened without blocking and then
// refused) and gives a descriptor only for a regular file; otherwise kNotRegularFile.
OpenedFile open_regular_file(const std::string& path, int flags, unsigned mode = 0666);

// Words for an errno of the calls above, the program's own included.
std::string file_error_text(int error);

}  // namespace vornak
