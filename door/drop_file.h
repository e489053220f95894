// The drop files that BBS hosts write for a door, and the caller's name in them.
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

struct DropFileName {
  std::string name;
  std::string problem;  // why there is no name, for the SysOp; empty when there is one
};

// The caller's name from the drop file at `path`, or from the first drop file in the directory
// at `path`: DOOR32.SYS, DOOR.SYS, DORINFO1.DEF, another DORINFOx.DEF, CHAIN.TXT, their names
// matched without regard to case.
DropFileName read_drop_file(FileSystem& fs, const std::string& path);

}  // namespace vornak
