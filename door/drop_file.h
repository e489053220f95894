// The drop files that BBS hosts write for a door: the caller's name in them, and the caller's
// connection that a DOOR32.SYS names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vornak {

enum class DropFileFormat {
  Door32Sys,  // DOOR32.SYS: the alias on line 7
  DoorSys,    // DOOR.SYS: the alias on line 36, else the full name on line 10
  DorInfo,    // DORINFOx.DEF: first name on line 7, last name on line 8
  ChainTxt,   // CHAIN.TXT: the alias on line 2
};

// The format a file's name says (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF with x one or more letters
// or digits, CHAIN.TXT), without regard to case; nullopt for any other name.
std::optional<DropFileFormat> drop_file_format(std::string_view file_name);

// The caller's name in a drop file's bytes, by the command text's rules (leading blanks dropped,
// capitals, at most 126 characters); empty when the file holds none. Lines may end in CR LF, LF
// or CR, the last one in nothing; a missing line holds nothing.
std::string drop_file_name(DropFileFormat format, std::string_view bytes);

// The caller's socket that a DOOR32.SYS names: its line 1 is the kind of connection (0 local, 1
// serial, 2 telnet), and for telnet its line 2 is the descriptor of the caller's socket (its
// "socket handle"), -1 when that line holds no descriptor number. nullopt for a local or serial
// connection, and for the other formats, which name none.
std::optional<int> drop_file_socket(DropFileFormat format, std::string_view bytes);

struct DropFile {
  std::string name;
  std::string problem;        // why there is no name, for the SysOp; empty when there is one
  bool unread = false;        // the problem is that there was no drop file to read, not the name
  std::optional<int> socket;  // as drop_file_socket()
  // How a line to the SysOp names it: empty for the file named, "its DOOR32.SYS " for the one
  // found in a directory.
  std::string shown_as;
};

// The drop file at `path`, or the first drop file in the directory at `path`: DOOR32.SYS,
// DOOR.SYS, DORINFO1.DEF, another DORINFOx.DEF, CHAIN.TXT, their names matched without regard
// to case.
DropFile read_drop_file(FileSystem& fs, const std::string& path);

}  // namespace vornak
