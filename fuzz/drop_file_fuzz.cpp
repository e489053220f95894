// The drop-file reader over any bytes, in each format: the name it gives obeys the command
// text's rules, a socket handle is named only by a DOOR32.SYS, and reading the file from a
// directory gives the same name and handle as the bytes alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/drop_file.h"
#include "fuzz/fuzz_support.h"
#include "testing/memory_file_system.h"

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"door32.sys", "DOOR.SYS", "DorInfo1.Def", "CHAIN.TXT"};
  const char* file_name = kNames[data[0] % 4];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::optional<DropFileFormat> format = drop_file_format(file_name);
  fuzz::require(format.has_value(), "each host's file name names a format");
  const std::string name = drop_file_name(*format, bytes);
  const std::optional<int> socket = drop_file_socket(*format, bytes);
  fuzz::require(!socket || *format == DropFileFormat::Door32Sys, "only DOOR32.SYS names a socket");
  fuzz::require(!socket || *socket >= -1, "a socket handle is a descriptor or none");

  fuzz::require(name.size() <= 126, "a name is at most 126 characters");
  fuzz::require(name.find_first_of("\r\n") == std::string::npos, "a name is one line");
  fuzz::require(name.empty() || name[0] != ' ', "a name never begins with a blank");
  for (char c : name) fuzz::require(c < 'a' || c > 'z', "a name is in capitals");
  fuzz::require(name.size() <= bytes.size(), "a name comes from the file's bytes");

  test::MemoryFileSystem fs;
  fs.make_directory("/board/node");
  fs.put(std::string("/board/node/") + file_name, bytes);
  const DropFile found = read_drop_file(fs, "/board/node");
  fuzz::require(found.problem.empty() == !found.name.empty(), "no name always says why");
  // The reader looks at the first 64 KiB only.
  if (bytes.size() <= 64 * 1024) {
    fuzz::require(found.name == name, "the directory's file gives the same name");
    fuzz::require(found.socket == socket, "the directory's file gives the same socket handle");
  }
  return 0;
}
