/*
 * Gets a caller's name, and for one format a socket number, out of the file a host leaves for a
 * door program. A path to a file is recognised by its file name alone; for a path to a directory
 * the entries are ranked and the best one is read. Either way the bytes are loaded whole and the
 * name is taken from line numbers fixed for each format. Failures come back as text in the
 * result's problem field.
 */
#include "door/drop_file.h"

#include <vector>

#include "platform/ascii.h"
#include "platform/file_reading.h"
#include "platform/path_parts.h"
#include "services/system.h"

namespace vornak {

namespace {

// More than any drop file holds; a name past it is not looked for.
constexpr std::size_t kMostBytes = 64 * 1024;

// Line `number` (from 1) without its line end; empty past the last line.
std::string_view line(std::string_view bytes, int number) {
  std::size_t start = 0;
  for (int n = 1; start < bytes.size(); ++n) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    if (n == number) return bytes.substr(start, end - start);
    start = end + 1;
    if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return {};
}

std::string name_on(std::string_view bytes, int number) {
  return command_text_from({std::string(line(bytes, number))});
}

// A number in plain decimal digits, blanks around it allowed; -1 for anything else.
int number_on(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return -1;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  // Far beyond any descriptor a process may have, and no overflow on the way.
  constexpr long kMost = 1L << 30;
  long n = 0;
  for (char c : text) {
    // Signs and inner blanks are refused too: " 12 " gives 12, but "1 2" and "-5" give -1.
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
    if (n > kMost) return -1;
  }
  return static_cast<int>(n);
}

DropFile unread(std::string problem) {
  DropFile none;
  none.problem = std::move(problem);
  none.unread = true;
  return none;
}

// The shown name goes straight in front of the message, so it is either empty or ends with a
// blank, as in "its DOOR.SYS holds no caller's name".
DropFile from_file(FileSystem& fs, const std::string& path, DropFileFormat format,
                   const std::string& shown_name) {
  const WholeFile file = read_whole_file(fs, path, kMostBytes);
  if (file.read.error.failed())
    return unread(shown_name + "cannot be read (" + file.read.error.text() + ")");
  DropFile found;
  found.name = drop_file_name(format, file.bytes);
  found.socket = drop_file_socket(format, file.bytes);
  found.shown_as = shown_name;
  // A file that was read but names nobody does not go through unread(), so its socket and shown
  // name are kept beside the problem.
  if (found.name.empty()) found.problem = shown_name + "holds no caller's name";
  return found;
}

}  // namespace

std::optional<DropFileFormat> drop_file_format(std::string_view file_name) {
  const std::string name = ascii_upper(file_name);
  if (name == "DOOR32.SYS") return DropFileFormat::Door32Sys;
  if (name == "DOOR.SYS") return DropFileFormat::DoorSys;
  if (name == "CHAIN.TXT") return DropFileFormat::ChainTxt;
  const std::string_view prefix = "DORINFO", suffix = ".DEF";
  // The strict comparison demands at least one character between prefix and suffix: DORINFO.DEF
  // has 11, which is 7 + 4, and is refused, while DORINFO1.DEF has 12.
  if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
      name.ends_with(suffix)) {
    const std::string_view node =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    for (char c : node)
      if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z')) return std::nullopt;
    return DropFileFormat::DorInfo;
  }
  return std::nullopt;
}

std::string drop_file_name(DropFileFormat format, std::string_view bytes) {
  switch (format) {
    case DropFileFormat::Door32Sys: return name_on(bytes, 7);
    case DropFileFormat::ChainTxt: return name_on(bytes, 2);
    case DropFileFormat::DoorSys: {
      std::string alias = name_on(bytes, 36);
      return alias.empty() ? name_on(bytes, 10) : alias;
    }
    case DropFileFormat::DorInfo: {
      const std::string_view first = line(bytes, 7), last = line(bytes, 8);
      // A host that writes the whole name on the first-name line leaves the other empty.
      if (last.empty()) return command_text_from({std::string(first)});
      return command_text_from({std::string(first), std::string(last)});
    }
  }
  return {};
}

std::optional<int> drop_file_socket(DropFileFormat format, std::string_view bytes) {
  // No value means another format or a first line other than 2. Once both match, a second line
  // that is not a plain number still gives a value, -1, which callers must tell apart from a
  // descriptor.
  if (format != DropFileFormat::Door32Sys || number_on(line(bytes, 1)) != 2) return std::nullopt;
  return number_on(line(bytes, 2));
}

DropFile read_drop_file(FileSystem& fs, const std::string& path) {
  FileResult<FileInfo> info = fs.stat(path);
  if (!info.ok()) return unread("cannot be read (" + info.error.text() + ")");

  if (!info.value.is_directory) {
    std::optional<DropFileFormat> format = drop_file_format(name_of(path));
    if (!format)
      return unread("not the name of a drop file (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF, CHAIN.TXT)");
    return from_file(fs, path, *format, "");
  }

  FileResult<std::vector<std::string>> entries = fs.list(path);
  if (!entries.ok()) return unread("cannot be read (" + entries.error.text() + ")");
  // The order in which a host's files are taken; DORINFO1.DEF before the other nodes' files.
  auto rank = [](const std::string& entry) -> int {
    std::optional<DropFileFormat> format = drop_file_format(entry);
    if (!format) return -1;
    switch (*format) {
      case DropFileFormat::Door32Sys: return 0;
      case DropFileFormat::DoorSys: return 1;
      case DropFileFormat::DorInfo: return ascii_upper(entry) == "DORINFO1.DEF" ? 2 : 3;
      case DropFileFormat::ChainTxt: return 4;
    }
    return -1;
  };
  // Points into the listing, which must therefore stay alive and unchanged until the return.
  const std::string* best = nullptr;
  int best_rank = -1;
  for (const std::string& entry : entries.value) {
    const int r = rank(entry);
    // The lowest rank wins, and on a tie the entry listed first: DORINFO2.DEF (3) gives way to
    // DOOR.SYS (1), but not to DORINFO3.DEF (3).
    if (r >= 0 && (!best || r < best_rank)) {
      best = &entry;
      best_rank = r;
    }
  }
  if (!best) return unread("no DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or CHAIN.TXT there");
  const std::string file = path.ends_with('/') ? path + *best : path + "/" + *best;
  // The format is present here because rank() gives -1 to unrecognised names. If this file fails,
  // no lower-ranked one is tried.
  return from_file(fs, file, *drop_file_format(*best), "its " + *best + " ");
}

}  // namespace vornak
