// Opening a file in a directory that other local users may write to. A board's directories are
// often shared by several accounts, and any of them may plant a symbolic link or a FIFO under a
// name the program uses.
#pragma once

#include <string>

#include "platform/file_error.h"

namespace vornak {

struct OpenedFile {
  int fd = -1;
  FileError error;      // none when the file is open
  std::string refusal;  // why the program's own rule refused it, in words; empty otherwise
};

// Opens `path` with open(2)'s `flags` (O_CLOEXEC and O_NOCTTY added), creating it with `mode`
// when O_CREAT asks. The open never waits (a FIFO or a device is opened without blocking and then
// refused) and gives a descriptor only for a regular file; otherwise FileError::not_regular_file().
//
// An open that may write or create (any flag but O_RDONLY alone) follows a symbolic link as the
// last component only when the link is owned by this process's user, by root, or by the owner of
// the directory the link is in; each link on the way is judged in its own directory, and the link
// judged is the one followed. Another link is refused (FileFault::Refused, `refusal` set). With
// O_EXCL no link is followed at all. An open for reading follows links as open(2) does.
// Such an open also uses only a file owned by this process's user or by root, and one with more
// than one link only where no one else could have made its name (platform/file_owner.h); any
// other is refused so too, also where the system itself would refuse it, so that the line names
// whose file it is.
// An open that creates when missing, but not exclusively, gets the file also when another
// machine sharing the directory creates it at the same moment.
OpenedFile open_regular_file(const std::string& path, int flags, unsigned mode = 0666);

// Where `path` leads through symbolic links as its last component, each link judged as
// open_regular_file() judges one it follows: the path of the first entry that is no link
// (which need not exist), built from the links' texts; or the failure (FileFault::Refused,
// with `refusal` set, for another user's link).
struct LinkEnd {
  std::string path;
  FileError error;
  std::string refusal;
};
LinkEnd follow_trusted_links(const std::string& path);

}  // namespace vornak
