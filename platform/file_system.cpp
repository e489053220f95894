#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/descriptor.h"
#include "platform/file_open.h"
#include "platform/file_owner.h"
#include "platform/interrupted.h"
#include "platform/path_parts.h"

namespace vornak {

namespace {

// What the call that just failed says.
FileError last_error() {
  return FileError::from_errno(errno);
}

template <class T, class R>
FileResult<T> result_of(R value) {
  if (value < 0) return {T{}, last_error()};
  return {static_cast<T>(value), {}};
}

// Writes until all `size` bytes are out; `write_from(done)` writes the rest from `done` on.
template <class Write>
FileResult<long> written(long size, Write write_from) {
  long done = 0;
  while (done < size) {
    const ssize_t n = write_from(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, last_error()};
    }
    // A disk that takes nothing more is full, whatever the call says.
    if (n == 0) return {done, FileError::short_write()};
    done += n;
  }
  return {done, {}};
}

}  // namespace

FileResult<int> PosixFileSystem::opened(const std::string& path, int flags, unsigned mode) {
  OpenedFile file = open_regular_file(path, flags, mode);
  if (!file.refusal.empty()) return refused(file.refusal);
  return {file.fd, file.error};
}

FileResult<int> PosixFileSystem::refused(const std::string& line) {
  if (report_refusal_) report_refusal_(line);
  return {-1, FileError::refused()};
}

FileResult<int> PosixFileSystem::open_for_reading(const std::string& path) {
  return opened(path, O_RDONLY);
}

FileResult<int> PosixFileSystem::open_for_appending(const std::string& path) {
  // Append mode, not a write at the end seen here: on NFS and GlusterFS the size this machine
  // knows may be a second old, while an append lands where the file ends at its server.
  return opened(path, O_RDWR | O_CREAT | O_APPEND);
}

FileResult<int> PosixFileSystem::open_for_writing(const std::string& path) {
  return opened(path, O_WRONLY | O_CREAT);
}

FileResult<int> PosixFileSystem::open_lock_file(const std::string& path) {
  // Written or not, it must be open for writing: a network file system grants an exclusive
  // lock only then. A file of root's that this user may only read, or one on a read-only file
  // system, still locks here; another user's is refused as a file to write would be, since they
  // could hold its lock for ever.
  auto fd = opened(path, O_RDWR | O_CREAT);
  if (fd.error.fault() != FileFault::Denied && fd.error.fault() != FileFault::ReadOnly) return fd;
  fd = opened(path, O_RDONLY);
  if (!fd.ok()) return fd;
  struct stat st {};
  if (::fstat(fd.value, &st) == 0)
    if (std::string why = owner_distrust(st); !why.empty()) {
      ::close(fd.value);
      return refused(path + ": not opened: " + why);
    }
  return fd;
}

FileResult<int> PosixFileSystem::open_new(const std::string& path) {
  auto fd = opened(path, O_RDWR | O_CREAT | O_EXCL | O_APPEND);
  // Whose the name is, where that is why no new file can have it: another user's file in a
  // sticky directory stays there whatever this run does.
  struct stat st {};
  if (fd.error.fault() == FileFault::Exists && ::lstat(path.c_str(), &st) == 0)
    if (std::string why = owner_distrust(st); !why.empty())
      return refused(path + ": not created: the name is taken, " + why);
  return fd;
}

namespace {

// How many random tags a new name is tried with after the process's number.
constexpr int kMostRandomTags = 16;

// A number nobody can tell ahead: from the kernel's random source, or, where that cannot be
// had, from the clock.
std::string random_tag() {
  unsigned value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    value = static_cast<unsigned>(now.tv_nsec) ^ static_cast<unsigned>(now.tv_sec * 2654435761U);
  }
  return std::to_string(value);
}

// The names that open_unique(), name_unnamed() and open_replacement() try in turn: the
// process's number makes the name new on this machine. Where something has that name already
// (a run on another machine sharing the directory, a run of the same number before, or
// someone who made the name to take it from us), random tags follow the number.
template <class Make>
auto with_new_name(const std::string& prefix, const std::string& suffix, Make make) {
  const std::string pid = std::to_string(::getpid());
  for (int attempt = 0;; ++attempt) {
    const std::string path = prefix + pid + (attempt == 0 ? "" : "-" + random_tag()) + suffix;
    auto made = make(path);
    if (made.error.fault() != FileFault::Exists || attempt == kMostRandomTags) return made;
  }
}

// Removes the new files that runs killed before their rename left beside `target`: named as
// open_replacement() names them, regular files, and no longer locked by the run making one.
void remove_left_replacements(PosixFileSystem& fs, const std::string& target) {
  const PathParts place = split_path(target);
  const std::string prefix = place.name + ".$";
  const auto names = fs.list(place.directory);
  if (!names.ok()) return;
  for (const std::string& name : names.value) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.find_first_not_of("0123456789-", prefix.size()) != std::string::npos)
      continue;
    const std::string path = place.directory + "/" + name;
    Descriptor fd(retrying([&] {
      return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (retrying([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) ::unlink(path.c_str());
  }
}

}  // namespace

FileResult<Replacement> PosixFileSystem::open_replacement(const std::string& original) {
  // A link that an open for writing follows (the SysOp's own) stays a link: the file it leads
  // to is the one replaced, so that a run killed while it writes leaves that file whole.
  const LinkEnd end = follow_trusted_links(original);
  if (end.error.failed()) return {{}, end.error};
  struct stat old {};
  if (retrying([&] { return ::lstat(end.path.c_str(), &old); }) < 0) return {{}, last_error()};
  if (!S_ISREG(old.st_mode)) return {{}, FileError::not_regular_file()};
  remove_left_replacements(*this, end.path);
  Replacement made{-1, {}, end.path};
  // Nobody else may read it before it has the original's bits. Its lock, held until it is
  // closed, tells the next run that it is not one left behind.
  const auto created =
      with_new_name(end.path + ".$", "", [&](const std::string& path) -> FileResult<int> {
        const int fd = retrying(
            [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
        if (fd < 0) return {-1, last_error()};
        made.path = path;
        return {fd, {}};
      });
  if (!created.ok()) return {{}, created.error};
  made.fd = created.value;
  retrying([&] { return ::flock(made.fd, LOCK_EX | LOCK_NB); });
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits. Where the
  // owner cannot be given, the group may still be.
  if (::fchown(made.fd, old.st_uid, old.st_gid) != 0) ::fchown(made.fd, -1, old.st_gid);
  if (::fchmod(made.fd, old.st_mode & 07777) != 0) {
    const FileError error = last_error();
    ::close(made.fd);
    ::unlink(made.path.c_str());
    return {{}, error};
  }
  return {std::move(made), {}};
}

FileResult<NewFile> PosixFileSystem::open_unique(const std::string& prefix,
                                                 const std::string& suffix) {
  return with_new_name(prefix, suffix, [&](const std::string& path) -> FileResult<NewFile> {
    auto fd = opened(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (!fd.ok()) return {{}, fd.error};
    return {NewFile{fd.value, path}, {}};
  });
}

FileResult<int> PosixFileSystem::open_unnamed(const std::string& directory) {
  const int fd =
      retrying([&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd >= 0) return {fd, {}};
  // What the systems without such files say.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
    return {-1, FileError::unnamed_unsupported()};
  return {-1, last_error()};
}

FileResult<std::string> PosixFileSystem::name_unnamed(int fd, const std::string& prefix,
                                                      const std::string& suffix) {
  // linkat() with AT_EMPTY_PATH needs a privilege; the descriptor's entry in /proc does not.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return with_new_name(prefix, suffix, [&](const std::string& path) -> FileResult<std::string> {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return {{}, last_error()};
    return {path, {}};
  });
}

FileResult<int> PosixFileSystem::open_for_update(const std::string& path) {
  return opened(path, O_RDWR);
}

namespace {

// Why a file that another run left beside `log` is not to be taken into it; empty when it may.
std::string left_file_refusal(const struct stat& left, const struct stat& log) {
  if (!S_ISREG(left.st_mode)) return "not a regular file";
  // A second name may be another user's file, linked here to be read into the log.
  if (left.st_nlink != 1) return "a file of " + std::to_string(left.st_nlink) + " names";
  return spool_owner_distrust(left, log);
}

}  // namespace

FileResult<LeftFile> PosixFileSystem::open_left_file(const std::string& path, int beside) {
  struct stat log {};
  if (::fstat(beside, &log) != 0) return {{}, last_error()};
  struct stat named {};
  if (retrying([&] { return ::lstat(path.c_str(), &named); }) < 0) return {{}, last_error()};
  if (std::string why = left_file_refusal(named, log); !why.empty()) return {{-1, why}, {}};
  // Not through a link, and without waiting: a FIFO put in its place meanwhile is refused below.
  Descriptor fd(retrying([&] {
    return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }));
  if (fd.get() < 0) return {{}, last_error()};
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return {{}, last_error()};
  std::string why = left_file_refusal(opened, log);
  if (why.empty() && (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino))
    why = "replaced while it was looked at";
  if (!why.empty()) return {{-1, why}, {}};
  ::fcntl(fd.get(), F_SETFL, O_RDWR);
  return {{fd.release(), {}}, {}};
}

FileResult<std::string> PosixFileSystem::copy_refusal(int fd, int beside) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {{}, last_error()};
  // A system that cannot tell holes says the data runs to the end.
  const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
  ::lseek(fd, 0, SEEK_SET);
  if (hole >= 0 && hole < st.st_size)
    return {"sparse (a hole at byte " + std::to_string(hole) + " of its " +
                std::to_string(st.st_size) + ")",
            {}};
  struct statfs there {};
  if (retrying([&] { return ::fstatfs(beside, &there); }) == 0) {
    // The free blocks are counted in fragments, where the system has them.
    const auto block = there.f_frsize > 0 ? there.f_frsize : there.f_bsize;
    const auto room =
        static_cast<unsigned long long>(there.f_bavail) * static_cast<unsigned long long>(block);
    if (static_cast<unsigned long long>(st.st_size) > room)
      return {"longer (" + std::to_string(st.st_size) + " bytes) than the room left for the log (" +
                  std::to_string(room) + " bytes)",
              {}};
  }
  return {{}, {}};
}

FileResult<int> PosixFileSystem::share_with_writers_of(int fd, int beside) {
  struct stat other {};
  struct stat own {};
  if (::fstat(beside, &other) != 0 || ::fstat(fd, &own) != 0) return {-1, last_error()};
  if ((other.st_mode & S_IWGRP) == 0) return {0, {}};
  // Only a member of the group (or root) may give a file that group: otherwise the file stays
  // its owner's alone.
  if (own.st_gid != other.st_gid && ::fchown(fd, static_cast<uid_t>(-1), other.st_gid) != 0)
    return {0, {}};
  return result_of<int>(::fchmod(fd, 0660));
}

FileResult<long> PosixFileSystem::read(int fd, char* buffer, long size) {
  return result_of<long>(
      retrying([&] { return ::read(fd, buffer, static_cast<std::size_t>(size)); }));
}

FileResult<long> PosixFileSystem::read_at(int fd, long long offset, char* buffer, long size) {
  return result_of<long>(retrying([&] {
    return ::pread(fd, buffer, static_cast<std::size_t>(size), static_cast<off_t>(offset));
  }));
}

FileResult<long> PosixFileSystem::write(int fd, const char* bytes, long size) {
  return written(size, [&](long done) {
    return ::write(fd, bytes + done, static_cast<std::size_t>(size - done));
  });
}

FileResult<long> PosixFileSystem::write_at(int fd, long long offset, const char* bytes, long size) {
  return written(size, [&](long done) {
    return ::pwrite(fd, bytes + done, static_cast<std::size_t>(size - done),
                    static_cast<off_t>(offset + done));
  });
}

FileResult<long> PosixFileSystem::append(int fd, const char* bytes, long size) {
  return write(fd, bytes, size);  // the descriptor is in append mode
}

FileResult<long long> PosixFileSystem::size(int fd) {
  // A forced sync makes an NFS or FUSE client ask its server rather than answer from the
  // attributes it keeps. Only a system without statx (or one whose filter refuses it) answers
  // through fstat: a client that lost its server fails statx, and its cached fstat would go on
  // answering as if the volume were there.
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) == 0) {
    if ((sx.stx_mask & STATX_SIZE) != 0) return {static_cast<long long>(sx.stx_size), {}};
  } else if (errno != ENOSYS && errno != EPERM && errno != EINVAL) {
    return {0, last_error()};
  }
  struct stat st {};
  if (::fstat(fd, &st) < 0) return {0, last_error()};
  return {static_cast<long long>(st.st_size), {}};
}

bool PosixFileSystem::length_is_exact(int fd) {
  // The disk file systems of one machine, by their magic numbers (linux/magic.h and the
  // systems' own sources); anything else may be shared with other machines.
  static constexpr unsigned long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // XFS
      0x9123683E,  // Btrfs
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0xF2F52010,  // F2FS
      0x2FC12FC1,  // ZFS
      0xCA451A4E,  // bcachefs
      0x3153464A,  // JFS
      0x52654973,  // ReiserFS
      0x4D44,      // FAT
      0x2011BAB0,  // exFAT
      0x7366746E,  // NTFS (ntfs3)
      0x794C7630,  // overlayfs, over disks of its own machine as containers use it
  };
  struct statfs fs {};
  if (retrying([&] { return ::fstatfs(fd, &fs); }) < 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
  return std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
}

FileResult<int> PosixFileSystem::truncate(int fd, long long length) {
  return result_of<int>(retrying([&] { return ::ftruncate(fd, static_cast<off_t>(length)); }));
}

FileResult<int> PosixFileSystem::sync(int fd) {
  if (retrying([&] { return ::fsync(fd); }) == 0) return {0, {}};
  // What the systems say of a file that cannot be synced: EINVAL, or EROFS from some devices.
  if (errno == EINVAL || errno == EROFS) return {-1, FileError::cannot_sync()};
  return {-1, last_error()};
}

FileResult<int> PosixFileSystem::lock(int fd) {
  return result_of<int>(retrying([&] { return ::flock(fd, LOCK_EX); }));
}

FileResult<int> PosixFileSystem::try_lock(int fd) {
  if (retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return {0, {}};
  if (errno == EWOULDBLOCK) return {-1, FileError::held()};
  return {-1, last_error()};
}

FileResult<int> PosixFileSystem::unlock(int fd) {
  return result_of<int>(retrying([&] { return ::flock(fd, LOCK_UN); }));
}

FileResult<int> PosixFileSystem::close(int fd) {
  // Linux has released the descriptor even when close is interrupted; calling it again could
  // close a descriptor that was opened in the meantime.
  if (::close(fd) < 0 && errno != EINTR) return {-1, last_error()};
  return {0, {}};
}

FileResult<FileInfo> PosixFileSystem::stat(const std::string& path) {
  // The entry itself first: only a symbolic link needs a second look, at what it names.
  struct stat st {};
  if (retrying([&] { return ::lstat(path.c_str(), &st); }) < 0) return {FileInfo{}, last_error()};
  FileInfo info;
  info.is_link = S_ISLNK(st.st_mode);
  if (info.is_link && retrying([&] { return ::stat(path.c_str(), &st); }) < 0)
    return {FileInfo{}, last_error()};
  info.is_directory = S_ISDIR(st.st_mode);
  info.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.changed_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return {info, {}};
}

FileResult<std::vector<std::string>> PosixFileSystem::list(const std::string& directory) {
  // A scan that moved the directory's access time would cost a journal update on every run,
  // since each caller's record changes the directory; only its owner may ask for that not to
  // happen, anyone else reads it the ordinary way.
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = retrying([&] { return ::open(directory.c_str(), kFlags | O_NOATIME); });
  if (fd < 0 && errno == EPERM) fd = retrying([&] { return ::open(directory.c_str(), kFlags); });
  if (fd < 0) return {{}, last_error()};
  std::vector<std::string> names;
  alignas(dirent64) char entries[2048];
  for (;;) {
    const ssize_t got = retrying([&] { return ::getdents64(fd, entries, sizeof entries); });
    if (got < 0) {
      const FileError error = last_error();
      ::close(fd);
      return {{}, error};
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
  ::close(fd);
  std::sort(names.begin(), names.end());
  return {std::move(names), {}};
}

FileResult<int> PosixFileSystem::unlink(const std::string& path) {
  return result_of<int>(retrying([&] { return ::unlink(path.c_str()); }));
}

FileResult<int> PosixFileSystem::rename_new(const std::string& from, const std::string& to) {
  if (retrying([&] {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
      }) == 0)
    return {0, {}};
  if (errno != EINVAL && errno != ENOSYS) return {-1, last_error()};
  // A file system that cannot rename without replacing: a second name, then the first goes.
  if (::link(from.c_str(), to.c_str()) != 0) return {-1, last_error()};
  return result_of<int>(retrying([&] { return ::unlink(from.c_str()); }));
}

FileResult<int> PosixFileSystem::replace(const std::string& replacement,
                                         const std::string& original) {
  if (retrying([&] { return ::rename(replacement.c_str(), original.c_str()); }) < 0)
    return {-1, last_error()};
  const std::string directory = directory_of(original);
  const int fd =
      retrying([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd >= 0) {
    retrying([&] { return ::fsync(fd); });
    ::close(fd);
  }
  return {0, {}};
}

FileResult<int> PosixFileSystem::chdir(const std::string& path) {
  cwd_.clear();
  return result_of<int>(retrying([&] { return ::chdir(path.c_str()); }));
}

FileResult<std::string> PosixFileSystem::getcwd() {
  if (!cwd_.empty()) return {cwd_, {}};
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      buffer.resize(buffer.find('\0'));
      cwd_ = buffer;
      return {buffer, {}};
    }
    if (errno != ERANGE) return {{}, last_error()};
    buffer.assign(buffer.size() * 2, '\0');
  }
}

}  // namespace vornak
