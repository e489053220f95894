// What the host hands the door besides its command line: the settings in the environment, and
// from its drop file the caller's name and the caller's connection.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "door/settings.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace vornak {

struct HostStart {
  Settings settings;
  // The caller's name from the drop file; empty when the command line has one, or the file
  // none.
  std::string caller;
  // The descriptor of the caller's connection that a DOOR32.SYS names, an open stream socket;
  // nullopt: the standard streams are the caller's.
  std::optional<int> connection;
  // For the SysOp, one line each (without a line end): the settings that cannot be used.
  std::vector<std::string> complaints;
};

// Reads the settings and the drop file that VORNAK_DROPFILE names. The drop file's name counts
// only when the command line (`arguments`) gives none; its connection counts either way. A
// socket handle that is not an open stream socket is a complaint, and leaves the standard
// streams the caller's.
HostStart read_host_start(const std::vector<std::string>& arguments, const Environment& environment,
                          FileSystem& fs);

}  // namespace vornak
