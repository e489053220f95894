// The SysOp's settings for a door run. They come from the environment only: the command line
// is the caller's name, chosen by the caller, so nothing there may switch anything on.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/telnet_stream.h"

namespace vornak {

struct Settings {
  // How long the door waits for a key before it ends the run; zero: for ever.
  std::chrono::seconds idle_limit{0};
  // How long before that limit the caller is warned; zero: no warning.
  std::chrono::milliseconds idle_warning{0};
  // A drop file, or a directory to search for one; empty: none.
  std::string drop_file;
  // What a socket on standard input and output carries.
  SocketProtocol socket = SocketProtocol::Telnet;
};

// Reads VORNAK_IDLE, VORNAK_IDLE_WARN, VORNAK_DROPFILE and VORNAK_SOCKET (telnet or raw). An
// empty value is the same as none.
// A value that cannot be used adds one line to `complaints` (naming the variable and its value,
// without a line end) and leaves its setting as if the variable were not set.
Settings read_settings(const Environment& environment, std::vector<std::string>& complaints);

// The line that tells the SysOp about a bad value: the variable, the value, what is wrong and
// what the door does instead. Control bytes in the value are shown as \xNN, so it stays one line.
std::string setting_complaint(const char* variable, const std::string& value,
                              const std::string& problem, const std::string& instead);

}  // namespace vornak
