#include "fuzz/fuzz_support.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vornak::fuzz {

namespace {

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

MemoryFileSystem::MemoryFileSystem(std::string cwd) : cwd_(std::move(cwd)) {
  directories_.insert("/");
  directories_.insert(cwd_);
}

SysResult<int> MemoryFileSystem::open(const std::string& path, int flags, unsigned) {
  if (directories_.count(path)) return {-1, EISDIR};
  auto file = files_.find(path);
  if (file == files_.end()) {
    if (!(flags & O_CREAT)) return {-1, ENOENT};
    if (!directories_.count(parent_of(path))) return {-1, ENOENT};
    file = files_.emplace(path, std::string()).first;
  }
  if (flags & O_TRUNC) file->second.clear();
  const int fd = next_fd_++;
  open_[fd] = Open{path, 0, (flags & O_APPEND) != 0};
  return {fd, 0};
}

SysResult<long> MemoryFileSystem::read(int fd, char* buffer, long size) {
  auto o = open_.find(fd);
  if (o == open_.end()) return {-1, EBADF};
  const std::string& bytes = files_[o->second.path];
  const long long left = static_cast<long long>(bytes.size()) - o->second.offset;
  const long n = static_cast<long>(std::max(0LL, std::min<long long>(left, size)));
  if (n > 0) std::memcpy(buffer, bytes.data() + o->second.offset, static_cast<std::size_t>(n));
  o->second.offset += n;
  return {n, 0};
}

SysResult<long> MemoryFileSystem::write(int fd, const char* data, long size) {
  auto o = open_.find(fd);
  if (o == open_.end()) return {-1, EBADF};
  std::string& bytes = files_[o->second.path];
  if (o->second.append) o->second.offset = static_cast<long long>(bytes.size());
  const auto at = static_cast<std::size_t>(o->second.offset);
  if (bytes.size() < at + static_cast<std::size_t>(size))
    bytes.resize(at + static_cast<std::size_t>(size));
  std::memcpy(bytes.data() + at, data, static_cast<std::size_t>(size));
  o->second.offset += size;
  return {size, 0};
}

SysResult<long long> MemoryFileSystem::seek(int fd, long long offset, int whence) {
  auto o = open_.find(fd);
  if (o == open_.end()) return {-1, EBADF};
  long long base = 0;
  if (whence == SEEK_CUR) base = o->second.offset;
  if (whence == SEEK_END) base = static_cast<long long>(files_[o->second.path].size());
  if (base + offset < 0) return {-1, EINVAL};
  o->second.offset = base + offset;
  return {o->second.offset, 0};
}

SysResult<int> MemoryFileSystem::truncate(int fd, long long length) {
  auto o = open_.find(fd);
  if (o == open_.end()) return {-1, EBADF};
  files_[o->second.path].resize(static_cast<std::size_t>(length));
  return {0, 0};
}

SysResult<int> MemoryFileSystem::close(int fd) {
  return open_.erase(fd) ? SysResult<int>{0, 0} : SysResult<int>{-1, EBADF};
}

SysResult<int> MemoryFileSystem::flock(int fd, int) {
  return open_.count(fd) ? SysResult<int>{0, 0} : SysResult<int>{-1, EBADF};
}

SysResult<FileInfo> MemoryFileSystem::stat(const std::string& path) {
  if (directories_.count(path)) return {FileInfo{true, false}, 0};
  if (files_.count(path)) return {FileInfo{false, false}, 0};
  return {FileInfo{}, ENOENT};
}

SysResult<std::vector<std::string>> MemoryFileSystem::list(const std::string& directory) {
  if (!directories_.count(directory)) return {{}, ENOENT};
  std::vector<std::string> names;
  const std::string prefix = directory == "/" ? "/" : directory + "/";
  auto add = [&](const std::string& path) {
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find('/', prefix.size()) == std::string::npos)
      names.push_back(path.substr(prefix.size()));
  };
  for (const auto& [path, bytes] : files_) add(path);
  for (const auto& path : directories_) add(path);
  std::sort(names.begin(), names.end());
  return {names, 0};
}

SysResult<int> MemoryFileSystem::unlink(const std::string& path) {
  return files_.erase(path) ? SysResult<int>{0, 0} : SysResult<int>{-1, ENOENT};
}

SysResult<int> MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  auto found = files_.find(from);
  if (found == files_.end()) return {-1, ENOENT};
  auto bytes = std::move(found->second);
  files_.erase(found);
  files_[to] = std::move(bytes);
  return {0, 0};
}

SysResult<int> MemoryFileSystem::chdir(const std::string& path) {
  if (!directories_.count(path)) return {-1, ENOENT};
  cwd_ = path;
  return {0, 0};
}

SysResult<std::string> MemoryFileSystem::getcwd() {
  return {cwd_, 0};
}

std::string foreign_controls(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == 127) return "DEL";
    if (c >= 32 || c == '\r' || c == '\n' || c == '\b' || c == '\a') continue;
    if (c != 0x1b) return "control byte " + std::to_string(c);
    if (i + 1 >= raw.size() || raw[i + 1] != '[') return "ESC without [";
    std::size_t end = i + 2;
    while (end < raw.size() && raw[end] >= 0x20 && raw[end] <= 0x3f) ++end;
    if (end >= raw.size()) return "unfinished CSI";
    const std::string params(raw.substr(i + 2, end - i - 2));
    const char final_byte = raw[end];
    if (std::string_view("ABCDEFGHIJKLMPSTXZ@`abdefhlmqr").find(final_byte) ==
        std::string_view::npos)
      return "CSI " + params + final_byte;
    if ((final_byte == 'h' || final_byte == 'l') && params != "?7" && params != "?25")
      return "mode " + params + final_byte;
    i = end;
  }
  return "";
}

}  // namespace vornak::fuzz
