#include "platform/file_open.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/descriptor.h"
#include "platform/file_owner.h"
#include "platform/interrupted.h"
#include "platform/path_parts.h"

namespace vornak {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;
// Opens tried again after a create lost to another machine's.
constexpr int kMostCreatesLost = 8;

// A directory to open names in: `directory` taken from `base` (absolute or relative to it).
Descriptor directory_at(int base, const std::string& directory) {
  return Descriptor(retrying(
      [&] { return ::openat(base, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

// What the call that just failed says.
OpenedFile failed() {
  return {-1, FileError::from_errno(errno), {}};
}

OpenedFile failed(FileError error, std::string refusal = {}) {
  return {-1, error, std::move(refusal)};
}

// Whose file an open that may write has reached: the directory its name is in (held, or else
// that of the path opened) for the look at its links.
struct WriteJudge {
  bool judged = false;  // an open for reading alone is not
  int directory = -1;
  bool through_link = false;  // the name was a link, followed to the file
};

// Why the program's rules refuse to write into the regular file with this status: its owner, or
// a name another user could have made; "" when they do not.
std::string write_distrust(const struct stat& st, const std::string& path,
                           const WriteJudge& judge) {
  if (std::string why = owner_distrust(st); !why.empty()) return why;
  if (st.st_nlink <= 1) return {};
  struct stat directory {};
  const int looked = judge.directory >= 0 ? ::fstat(judge.directory, &directory)
                                          : ::stat(split_path(path).directory.c_str(), &directory);
  if (looked != 0) return "one of " + std::to_string(st.st_nlink) + " links to a file";
  return hard_link_distrust(st, directory);
}

// The open descriptor if it is a regular file the rules let this open use, made to block again
// as a file ordinarily does. `flags` are those it was opened with: of them F_SETFL takes only the
// status flags, so the description's flags need not be asked for first.
OpenedFile regular_only(int fd, int flags, const std::string& path, const WriteJudge& judge) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const OpenedFile error = failed();
    ::close(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed(FileError::not_regular_file());
  }
  if (judge.judged) {
    if (std::string why = write_distrust(st, path, judge); !why.empty()) {
      ::close(fd);
      return failed(FileError::refused(),
                    path + ": not opened: " +
                        (judge.through_link ? "the file its link leads to is " : "") + why);
    }
  }
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, {}, {}};
}

std::string foreign_link_text(uid_t owner) {
  return "a symbolic link owned by " + user_text(owner) +
         ", who is neither this run's user, root nor the owner of its directory";
}

// Whether a link may be followed: its owner is this run's user, root or its directory's.
bool trusted_link(const struct stat& link, const struct stat& directory) {
  return link.st_uid == ::geteuid() || link.st_uid == 0 || link.st_uid == directory.st_uid;
}

// The text of the link held open as `link`; empty with errno set when it cannot be read.
std::string link_text(int link) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
  if (length < 0) return {};
  if (static_cast<std::size_t>(length) >= target.size()) {
    errno = ENAMETOOLONG;
    return {};
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

OpenedFile open_regular_file(const std::string& path, int flags, unsigned mode) {
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const auto open_at = [&](int directory, const std::string& name, int extra) {
    return retrying([&] {
      return ::openat(directory, name.c_str(), flags | extra, static_cast<mode_t>(mode));
    });
  };
  const bool may_write = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
  if (!may_write) {
    const int fd = open_at(AT_FDCWD, path, 0);
    return fd < 0 ? failed() : regular_only(fd, flags, path, {});
  }

  // Most files are no link: the path opens as it is, and only a link (or a create another
  // machine won) needs its directory held for the look at who owns what.
  if (const int fd = open_at(AT_FDCWD, path, O_NOFOLLOW); fd >= 0)
    return regular_only(fd, flags, path, {true, -1, false});
  if (errno != ELOOP && errno != EACCES && errno != EEXIST && errno != EBADFD) return failed();

  PathParts place = split_path(path);
  Descriptor directory = directory_at(AT_FDCWD, place.directory);
  if (directory.get() < 0) return failed();
  int creates_lost = 0;
  for (int links = 0; links <= kMostLinks; ++links) {
    const int fd = open_at(directory.get(), place.name, O_NOFOLLOW);
    if (fd >= 0) return regular_only(fd, flags, path, {true, directory.get(), links > 0});
    const int error = errno;
    // Machines sharing a directory over GlusterFS that create one file at the same moment: the
    // client whose create comes second may be told EEXIST (or EBADFD) though the open did not
    // ask to be the one that creates it. The file is there now, so the next open finds it.
    if ((flags & O_CREAT) && !(flags & O_EXCL) && (error == EEXIST || error == EBADFD) &&
        ++creates_lost <= kMostCreatesLost) {
      --links;
      continue;
    }
    // O_NOFOLLOW says ELOOP for a link as the last component, and the kernel EACCES for one it
    // would not follow in a sticky directory; O_EXCL never follows one.
    if (error != ELOOP && error != EACCES) return failed(FileError::from_errno(error));

    // The link itself, held open, so that the one judged is the one whose text is read.
    Descriptor link(retrying([&] {
      return ::openat(directory.get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (link.get() < 0) return failed(FileError::from_errno(error));
    struct stat link_st {};
    struct stat directory_st {};
    if (::fstat(link.get(), &link_st) != 0 || ::fstat(directory.get(), &directory_st) != 0)
      return failed();
    if (!S_ISLNK(link_st.st_mode)) {
      // Not ours to open: where that is because another user owns it, the line says so.
      if (error == EACCES) {
        std::string why = S_ISREG(link_st.st_mode) ? owner_distrust(link_st) : "";
        if (why.empty()) return failed(FileError::from_errno(error));
        return failed(FileError::refused(), path + ": not opened: " + why);
      }
      continue;  // replaced meanwhile: open it again
    }
    if (!trusted_link(link_st, directory_st))
      return failed(FileError::refused(),
                    path + ": not opened: " + foreign_link_text(link_st.st_uid));

    const std::string target = link_text(link.get());
    if (target.empty()) return failed();

    place = split_path(target);
    Descriptor next = directory_at(directory.get(), place.directory);
    if (next.get() < 0) return failed();
    directory = std::move(next);
  }
  return failed(FileError::from_errno(ELOOP));
}

LinkEnd follow_trusted_links(const std::string& path) {
  std::string at = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    const PathParts place = split_path(at);
    Descriptor directory = directory_at(AT_FDCWD, place.directory);
    if (directory.get() < 0) return {{}, FileError::from_errno(errno), {}};
    // The entry itself, held open, so that the one judged is the one whose text is read.
    Descriptor entry(retrying([&] {
      return ::openat(directory.get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (entry.get() < 0)
      return errno == ENOENT ? LinkEnd{at, {}, {}} : LinkEnd{{}, FileError::from_errno(errno), {}};
    struct stat entry_st {};
    struct stat directory_st {};
    if (::fstat(entry.get(), &entry_st) != 0 || ::fstat(directory.get(), &directory_st) != 0)
      return {{}, FileError::from_errno(errno), {}};
    if (!S_ISLNK(entry_st.st_mode)) return {at, {}, {}};
    if (!trusted_link(entry_st, directory_st))
      return {
          {}, FileError::refused(), path + ": not opened: " + foreign_link_text(entry_st.st_uid)};
    const std::string target = link_text(entry.get());
    if (target.empty()) return {{}, FileError::from_errno(errno), {}};
    at = target.front() == '/' ? target : place.directory + "/" + target;
  }
  return {{}, FileError::from_errno(ELOOP), {}};
}

}  // namespace vornak
