// The command line's own options, answered before any door run: "--help" and "--version" as
// the whole command line, in either case. A BBS never starts a caller's name with two hyphens,
// so any other command line that does is a mistake, not a caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vornak {

struct OptionReply {
  int exit_code = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// The reply to an option; nullopt when the command line is a caller's name or a switch.
std::optional<OptionReply> option_reply(const std::vector<std::string>& arguments);

}  // namespace vornak
