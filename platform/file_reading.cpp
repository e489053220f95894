/*
 * Reads files in bounded pieces: read_file hands each piece to a callback until the file ends, the
 * limit is reached, a read fails or the callback returns false, and read_whole_file gathers the
 * pieces into one string. A failure midway leaves `error` set beside the bytes already delivered,
 * so `opened` alone does not mean success.
 */
#include "platform/file_reading.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace vornak {

FileRead read_file(FileSystem& fs, const std::string& path, std::size_t limit,
                   const std::function<bool(std::string_view)>& take) {
  FileRead result;
  const FileResult<int> fd = fs.open_for_reading(path);
  if (!fd.ok()) {
    result.error = fd.error;
    return result;
  }
  result.opened = true;
  // Closed on every way out, also when `take` throws.
  struct Closer {
    FileSystem& fs;
    int fd;
    ~Closer() { fs.close(fd); }
  } closer{fs, fd.value};
  std::string buffer(std::min<std::size_t>(limit, 1 << 16), '\0');
  while (result.bytes < limit) {
    // With a limit of 100000 the first read asks for 65536 bytes and, if that came full, the next
    // for 34464.
    const std::size_t want = std::min(buffer.size(), limit - result.bytes);
    const FileResult<long> n = fs.read(fd.value, buffer.data(), static_cast<long>(want));
    if (!n.ok()) {
      result.error = n.error;
      break;
    }
    if (n.value == 0) break;
    result.bytes += static_cast<std::size_t>(n.value);
    if (!take(std::string_view(buffer.data(), static_cast<std::size_t>(n.value)))) break;
  }
  return result;
}

WholeFile read_whole_file(FileSystem& fs, const std::string& path, std::size_t limit) {
  WholeFile whole;
  // One byte past the bound tells a file of exactly that size from a larger one.
  const std::size_t reach = limit == static_cast<std::size_t>(-1) ? limit : limit + 1;
  whole.read = read_file(fs, path, reach, [&](std::string_view piece) {
    whole.bytes.append(piece);
    return true;
  });
  // With a limit of 10, a file of 25 bytes delivers 11; one is cut off again, though read.bytes
  // still says 11.
  if (whole.bytes.size() > limit) {
    whole.bytes.resize(limit);
    whole.larger = true;
  }
  return whole;
}

std::string existing_file(FileSystem& fs, const std::string& name) {
  if (fs.stat(name).ok()) return name;
  // When nothing matches ignoring case either, `name` comes back unchanged, so a returned path
  // does not prove that the file exists.
  const DosName dos = resolve_dos_name(fs, name);
  return dos.status == DosName::Status::Ok && dos.exists ? dos.path : name;
}

}  // namespace vornak
