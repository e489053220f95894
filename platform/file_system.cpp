#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vornak {

namespace {

// Runs a call again for as long as a signal interrupts it.
template <class Call>
auto retrying(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

template <class T, class R>
SysResult<T> result_of(R value) {
  if (value < 0) return {T{}, errno};
  return {static_cast<T>(value), 0};
}

}  // namespace

SysResult<int> PosixFileSystem::open(const std::string& path, int flags, unsigned mode) {
  return result_of<int>(retrying([&] { return ::open(path.c_str(), flags, mode); }));
}

SysResult<long> PosixFileSystem::read(int fd, char* buffer, long size) {
  return result_of<long>(
      retrying([&] { return ::read(fd, buffer, static_cast<std::size_t>(size)); }));
}

SysResult<long> PosixFileSystem::write(int fd, const char* bytes, long size) {
  long done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, errno};
    }
    // A disk that takes nothing more is full, whatever the call says.
    if (n == 0) return {done, ENOSPC};
    done += n;
  }
  return {done, 0};
}

SysResult<long long> PosixFileSystem::seek(int fd, long long offset, int whence) {
  return result_of<long long>(::lseek(fd, static_cast<off_t>(offset), whence));
}

SysResult<int> PosixFileSystem::truncate(int fd, long long length) {
  return result_of<int>(retrying([&] { return ::ftruncate(fd, static_cast<off_t>(length)); }));
}

SysResult<int> PosixFileSystem::close(int fd) {
  // Linux has released the descriptor even when close is interrupted; calling it again could
  // close a descriptor that was opened in the meantime.
  if (::close(fd) < 0 && errno != EINTR) return {-1, errno};
  return {0, 0};
}

SysResult<int> PosixFileSystem::flock(int fd, int operation) {
  return result_of<int>(retrying([&] { return ::flock(fd, operation); }));
}

SysResult<FileInfo> PosixFileSystem::stat(const std::string& path) {
  struct stat st {};
  if (retrying([&] { return ::stat(path.c_str(), &st); }) < 0) return {FileInfo{}, errno};
  FileInfo info;
  info.is_directory = S_ISDIR(st.st_mode);
  info.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.permissions = st.st_mode & 07777;
  struct stat link {};
  info.is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  return {info, 0};
}

SysResult<std::vector<std::string>> PosixFileSystem::list(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return {{}, errno};
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) return {{}, error};
  std::sort(names.begin(), names.end());
  return {std::move(names), 0};
}

SysResult<int> PosixFileSystem::unlink(const std::string& path) {
  return result_of<int>(retrying([&] { return ::unlink(path.c_str()); }));
}

SysResult<int> PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return result_of<int>(retrying([&] { return ::rename(from.c_str(), to.c_str()); }));
}

SysResult<int> PosixFileSystem::chdir(const std::string& path) {
  return result_of<int>(retrying([&] { return ::chdir(path.c_str()); }));
}

SysResult<std::string> PosixFileSystem::getcwd() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      buffer.resize(buffer.find('\0'));
      return {buffer, 0};
    }
    if (errno != ERANGE) return {{}, errno};
    buffer.assign(buffer.size() * 2, '\0');
  }
}

}  // namespace vornak
