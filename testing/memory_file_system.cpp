/*
 * Files are a map from full path to bytes, directories a set of paths, and a descriptor an entry
 * with a path, an access and an offset. The calls that open a file by name go through open(),
 * which alone hands out descriptors. Calls that read or change bytes through a descriptor then
 * reach them by file_of(), which looks the path up afresh each time. Locks hang on the path too.
 * Paths are looked up exactly as given: the current directory is only stored and told back, never
 * joined to a name.
 */
#include "testing/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vornak::test {

namespace {

// "/board/A.DAT" gives "/board"; "/board", "/" and a name without a slash give "/". The root is
// its own parent, so a loop going up must stop there itself.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// The root has to be in the set: a file directly below it has "/" as parent, and open() and
// replace() refuse a path whose parent is not listed.
MemoryFileSystem::MemoryFileSystem(std::string cwd) : cwd_(std::move(cwd)) {
  directories_.insert("/");
  directories_.insert(cwd_);
}

// With a file "/board/A" and the path "/board/A/x/y", the walk passes "/board/A/x", which is
// nothing, then meets the file and gives ENOTDIR. Had it met a directory first, or reached the
// root, the answer would be ENOENT.
FileError MemoryFileSystem::not_there(const std::string& path) const {
  // The nearest directory on the way that is missing, or a file in a directory's place.
  for (std::string up = parent_of(path); up != "/"; up = parent_of(up)) {
    if (files_.count(up)) return FileError::from_errno(ENOTDIR);
    if (directories_.count(up)) break;
  }
  return FileError::from_errno(ENOENT);
}

FileResult<int> MemoryFileSystem::open(const std::string& path, Access access, Create create) {
  if (directories_.count(path)) {
    if (create == Create::Only) return {-1, FileError::exists()};
    // A directory opens for reading, and is then no regular file; an open to write refuses it.
    return {-1,
            access == Access::Read ? FileError::not_regular_file() : FileError::is_a_directory()};
  }
  if (files_.count(path)) {
    if (create == Create::Only) return {-1, FileError::exists()};
  } else {
    // A file is made only in a directory that exists; parents are not created on the way.
    if (create == Create::No || !directories_.count(parent_of(path))) return {-1, not_there(path)};
    files_[path];
  }
  // Numbers only go up, so a closed descriptor's number never comes to mean another file and its
  // later use gets EBADF.
  const int fd = next_fd_++;
  open_[fd] = Open{path, access};
  return {fd, {}};
}

// Null for a descriptor that is not open, one opened for the other use, or one whose path no
// longer has a file; the callers turn each into EBADF. The pointer goes into the map and is good
// only until that entry is erased.
std::string* MemoryFileSystem::file_of(int fd, Access use) {
  auto o = open_.find(fd);
  if (o == open_.end()) return nullptr;
  if (o->second.access != Access::Both && o->second.access != use) return nullptr;
  const auto file = files_.find(o->second.path);
  return file == files_.end() ? nullptr : &file->second;
}

FileResult<int> MemoryFileSystem::open_for_reading(const std::string& path) {
  return open(path, Access::Read, Create::No);
}

// The offset starts at 0 here as well: append() finds the end for itself, while write() would go
// over the file's first bytes.
FileResult<int> MemoryFileSystem::open_for_appending(const std::string& path) {
  return open(path, Access::Both, Create::IfMissing);
}

// What an existing file holds is kept; emptying it takes a truncate().
FileResult<int> MemoryFileSystem::open_for_writing(const std::string& path) {
  return open(path, Access::Write, Create::IfMissing);
}

FileResult<Replacement> MemoryFileSystem::open_replacement(const std::string& original) {
  if (!files_.count(original)) {
    // This open is made for its error: a directory is told apart from a name that is missing.
    const auto found = open(original, Access::Read, Create::No);
    return {{}, found.ok() ? FileError::not_regular_file() : found.error};
  }
  // With "X.$1" there already, "X.$2" is made, empty. Only files are skipped: any failure of
  // open(), such as a directory of that name, ends the search and is returned.
  for (int tag = 1;; ++tag) {
    const std::string path = original + ".$" + std::to_string(tag);
    if (files_.count(path)) continue;
    auto fd = open(path, Access::Write, Create::Only);
    return {Replacement{fd.value, path, original}, fd.error};
  }
}

FileResult<int> MemoryFileSystem::open_lock_file(const std::string& path) {
  return open(path, Access::Both, Create::IfMissing);
}

FileResult<int> MemoryFileSystem::open_new(const std::string& path) {
  return open(path, Access::Both, Create::Only);
}

FileResult<NewFile> MemoryFileSystem::open_unique(const std::string& prefix,
                                                  const std::string& suffix) {
  for (int tag = 1;; ++tag) {
    const std::string path = prefix + std::to_string(tag) + suffix;
    if (files_.count(path)) continue;
    auto fd = open(path, Access::Both, Create::Only);
    return {NewFile{fd.value, path}, fd.error};
  }
}

FileResult<int> MemoryFileSystem::open_for_update(const std::string& path) {
  return open(path, Access::Both, Create::No);
}

FileResult<LeftFile> MemoryFileSystem::open_left_file(const std::string& path, int) {
  const auto fd = open(path, Access::Both, Create::No);
  return {{fd.value, {}}, fd.error};
}

FileResult<long> MemoryFileSystem::read(int fd, char* buffer, long size) {
  // The count comes first because open_[fd] would add an entry for an unknown descriptor, which
  // would then pass for an open one.
  auto got = read_at(fd, open_.count(fd) ? open_[fd].offset : 0, buffer, size);
  if (got.ok()) open_[fd].offset += got.value;
  return got;
}

FileResult<long> MemoryFileSystem::read_at(int fd, long long offset, char* buffer, long size) {
  const std::string* bytes = file_of(fd, Access::Read);
  if (!bytes) return {-1, FileError::from_errno(EBADF)};
  const long long left = static_cast<long long>(bytes->size()) - offset;
  // Of 10 bytes, a read of 5 at offset 8 gets 2; at offset 12 the -2 left becomes 0, a successful
  // read of nothing, as at the end of a file.
  const long n = static_cast<long>(std::max(0LL, std::min<long long>(left, size)));
  if (n > 0) std::memcpy(buffer, bytes->data() + offset, static_cast<std::size_t>(n));
  return {n, {}};
}

FileResult<long> MemoryFileSystem::write(int fd, const char* data, long size) {
  auto put = write_at(fd, open_.count(fd) ? open_[fd].offset : 0, data, size);
  if (put.ok()) open_[fd].offset += put.value;
  return put;
}

FileResult<long> MemoryFileSystem::append(int fd, const char* data, long size) {
  const std::string* bytes = file_of(fd, Access::Write);
  if (!bytes) return {-1, FileError::from_errno(EBADF)};
  // The end is taken at each call, so text another descriptor added is kept; this descriptor's own
  // offset does not move.
  return write_at(fd, static_cast<long long>(bytes->size()), data, size);
}

FileResult<long> MemoryFileSystem::write_at(int fd, long long offset, const char* data, long size) {
  std::string* bytes = file_of(fd, Access::Write);
  if (!bytes) return {-1, FileError::from_errno(EBADF)};
  const auto at = static_cast<std::size_t>(offset);
  // Writing 3 bytes at offset 6 of a 4-byte file makes it 9 long, with zero bytes at 4 and 5. A
  // write inside the file leaves the tail as it was.
  if (bytes->size() < at + static_cast<std::size_t>(size))
    bytes->resize(at + static_cast<std::size_t>(size));
  std::memcpy(bytes->data() + at, data, static_cast<std::size_t>(size));
  return {size, {}};
}

// Looks the file up without file_of(), since the size may be asked whatever the access.
FileResult<long long> MemoryFileSystem::size(int fd) {
  const auto o = open_.find(fd);
  const auto file = o == open_.end() ? files_.end() : files_.find(o->second.path);
  if (file == files_.end()) return {0, FileError::from_errno(EBADF)};
  return {static_cast<long long>(file->second.size()), {}};
}

FileResult<int> MemoryFileSystem::truncate(int fd, long long length) {
  std::string* bytes = file_of(fd, Access::Write);
  if (!bytes) return {-1, FileError::from_errno(EBADF)};
  bytes->resize(static_cast<std::size_t>(length));
  return {0, {}};
}

FileResult<int> MemoryFileSystem::known(int fd) const {
  return open_.count(fd) ? FileResult<int>{0, {}}
                         : FileResult<int>{-1, FileError::from_errno(EBADF)};
}

// Nothing to sync in memory.
FileResult<int> MemoryFileSystem::sync(int fd) {
  return known(fd);
}

// With one process, a lock another descriptor holds would never be let go while lock() waited:
// it fails as try_lock() does.
FileResult<int> MemoryFileSystem::lock(int fd) {
  return try_lock(fd);
}

FileResult<int> MemoryFileSystem::try_lock(int fd) {
  if (!open_.count(fd)) return known(fd);
  // try_emplace leaves an existing holder in place. Two descriptors on one path therefore contend
  // even within this process, while the holder may lock again without error.
  const auto [holder, taken] = locks_.try_emplace(open_[fd].path, fd);
  if (!taken && holder->second != fd) return {-1, FileError::held()};
  return {0, {}};
}

FileResult<int> MemoryFileSystem::unlock(int fd) {
  if (!open_.count(fd)) return known(fd);
  const auto holder = locks_.find(open_[fd].path);
  // Only the holder's entry goes; unlocking a lock held by another descriptor succeeds and changes
  // nothing.
  if (holder != locks_.end() && holder->second == fd) locks_.erase(holder);
  return {0, {}};
}

FileResult<int> MemoryFileSystem::close(int fd) {
  if (!open_.count(fd)) return known(fd);
  // Must come before the erase, because unlock() finds the path through the open entry. Otherwise
  // the lock would stay with a number that is never used again, and nobody could take it.
  unlock(fd);
  open_.erase(fd);
  return {0, {}};
}

FileResult<FileInfo> MemoryFileSystem::stat(const std::string& path) {
  if (directories_.count(path)) return {FileInfo{true, false}, {}};
  if (files_.count(path)) return {FileInfo{false, false}, {}};
  return {FileInfo{}, not_there(path)};
}

FileResult<std::vector<std::string>> MemoryFileSystem::list(const std::string& directory) {
  if (files_.count(directory)) return {{}, FileError::from_errno(ENOTDIR)};
  if (!directories_.count(directory)) return {{}, not_there(directory)};
  std::vector<std::string> names;
  const std::string prefix = directory == "/" ? "/" : directory + "/";
  auto add = [&](const std::string& path) {
    // For "/board", the prefix "/board/" keeps out "/boards/A", and the search for a further slash
    // keeps out "/board/sub/A". The size test drops the root itself from its own listing.
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find('/', prefix.size()) == std::string::npos)
      names.push_back(path.substr(prefix.size()));
  };
  for (const auto& [path, bytes] : files_) add(path);
  for (const auto& path : directories_) add(path);
  // Files and directories were added one group after the other, so the names need sorting
  // together.
  std::sort(names.begin(), names.end());
  return {names, {}};
}

FileResult<int> MemoryFileSystem::unlink(const std::string& path) {
  if (directories_.count(path)) return {-1, FileError::is_a_directory()};
  return files_.erase(path) ? FileResult<int>{0, {}} : FileResult<int>{-1, not_there(path)};
}

FileResult<int> MemoryFileSystem::rename_new(const std::string& from, const std::string& to) {
  // A taken name counts only when the source exists; a missing source gets its own error from
  // replace().
  if (files_.count(from) && (files_.count(to) || directories_.count(to)))
    return {-1, FileError::exists()};
  return replace(from, to);
}

FileResult<int> MemoryFileSystem::replace(const std::string& from, const std::string& to) {
  auto found = files_.find(from);
  // Every check comes before the first change, so a failed call leaves both names as they were.
  if (found == files_.end()) return {-1, not_there(from)};
  if (directories_.count(to)) return {-1, FileError::is_a_directory()};
  if (!directories_.count(parent_of(to))) return {-1, not_there(to)};
  // The bytes are moved out before the erase, which makes `found` invalid. Erasing before storing
  // also keeps the file when both names are the same.
  auto bytes = std::move(found->second);
  files_.erase(found);
  files_[to] = std::move(bytes);
  // A descriptor open on the file goes with it to its new name.
  for (auto& [fd, open] : open_)
    if (open.path == from) open.path = to;
  return {0, {}};
}

FileResult<int> MemoryFileSystem::chdir(const std::string& path) {
  if (files_.count(path)) return {-1, FileError::from_errno(ENOTDIR)};
  if (!directories_.count(path)) return {-1, not_there(path)};
  cwd_ = path;
  return {0, {}};
}

FileResult<std::string> MemoryFileSystem::getcwd() {
  return {cwd_, {}};
}

}  // namespace vornak::test
