#include "platform/file_open.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/descriptor.h"
#include "platform/file_owner.h"
#include "platform/interrupted.h"

namespace vornak {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;
// Opens tried again after a create lost to another machine's.
constexpr int kMostCreatesLost = 8;

struct Split {
  std::string directory;
  std::string name;
};

Split split_path(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A directory to open names in: `directory` taken from `base` (absolute or relative to it).
Descriptor directory_at(int base, const std::string& directory) {
  return Descriptor(retrying(
      [&] { return ::openat(base, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

OpenedFile failed(int error, std::string refusal = {}) {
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
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed(kNotRegularFile);
  }
  if (judge.judged) {
    if (std::string why = write_distrust(st, path, judge); !why.empty()) {
      ::close(fd);
      return failed(kUntrustedFile,
                    path + ": not opened: " +
                        (judge.through_link ? "the file its link leads to is " : "") + why);
    }
  }
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, 0, {}};
}

std::string foreign_link_text(uid_t owner) {
  return "a symbolic link owned by " + user_text(owner) +
         ", who is neither this run's user, root nor the owner of its directory";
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
    return fd < 0 ? failed(errno) : regular_only(fd, flags, path, {});
  }

  // Most files are no link: the path opens as it is, and only a link (or a create another
  // machine won) needs its directory held for the look at who owns what.
  if (const int fd = open_at(AT_FDCWD, path, O_NOFOLLOW); fd >= 0)
    return regular_only(fd, flags, path, {true, -1, false});
  if (errno != ELOOP && errno != EACCES && errno != EEXIST && errno != EBADFD) return failed(errno);

  Split place = split_path(path);
  Descriptor directory = directory_at(AT_FDCWD, place.directory);
  if (directory.get() < 0) return failed(errno);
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
    if (error != ELOOP && error != EACCES) return failed(error);

    // The link itself, held open, so that the one judged is the one whose text is read.
    Descriptor link(retrying([&] {
      return ::openat(directory.get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (link.get() < 0) return failed(error);
    struct stat link_st {};
    struct stat directory_st {};
    if (::fstat(link.get(), &link_st) != 0 || ::fstat(directory.get(), &directory_st) != 0)
      return failed(errno);
    if (!S_ISLNK(link_st.st_mode)) {
      // Not ours to open: where that is because another user owns it, the line says so.
      if (error == EACCES) {
        std::string why = S_ISREG(link_st.st_mode) ? owner_distrust(link_st) : "";
        if (why.empty()) return failed(error);
        return failed(kUntrustedFile, path + ": not opened: " + why);
      }
      continue;  // replaced meanwhile: open it again
    }
    if (link_st.st_uid != ::geteuid() && link_st.st_uid != 0 &&
        link_st.st_uid != directory_st.st_uid)
      return failed(kForeignLink, path + ": not opened: " + foreign_link_text(link_st.st_uid));

    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(link.get(), "", target.data(), target.size());
    if (length < 0) return failed(errno);
    if (static_cast<std::size_t>(length) >= target.size()) return failed(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(length));

    place = split_path(target);
    Descriptor next = directory_at(directory.get(), place.directory);
    if (next.get() < 0) return failed(errno);
    directory = std::move(next);
  }
  return failed(ELOOP);
}

std::string file_error_text(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  return std::strerror(error);
}

}  // namespace vornak
