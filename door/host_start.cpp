/*
 * Reads the settings first, since they hold the drop file's path, and without a path returns at
 * once. The drop file's name and socket are then judged separately, so a name on the command line
 * does not hide a socket. Whatever cannot be used becomes a complaint, and the start goes on.
 */
#include "door/host_start.h"

#include "door/drop_file.h"
#include "platform/caller_connection.h"
#include "services/system.h"

namespace vornak {

HostStart read_host_start(const std::vector<std::string>& arguments, const Environment& environment,
                          FileSystem& fs) {
  HostStart host;
  host.settings = read_settings(environment, host.complaints);
  const std::string& path = host.settings.drop_file;
  if (path.empty()) return host;
  auto complain = [&](const std::string& problem, const std::string& instead) {
    host.complaints.push_back(setting_complaint("VORNAK_DROPFILE", path, problem, instead));
  };

  const DropFile found = read_drop_file(fs, path);
  if (command_text_from(arguments).empty()) {
    host.caller = found.name;
    if (!found.problem.empty()) complain(found.problem, "the caller's name is empty");
  } else if (found.unread) {
    // The name is the command line's; the file was wanted for the connection it may name.
    complain(found.problem, "the door runs without it");
  }

  // A local or serial connection names no socket either, so it leaves the standard streams without
  // a complaint.
  if (!found.socket) return host;
  const std::string instead = "the caller's connection is standard input and output";
  if (*found.socket < 0) {
    complain(found.shown_as + "names no socket handle on line 2", instead);
  } else if (const std::string problem = connection_problem(*found.socket); !problem.empty()) {
    complain(found.shown_as + "names socket handle " + std::to_string(*found.socket) + ", which " +
                 problem,
             instead);
  } else {
    host.connection = *found.socket;
  }
  return host;
}

}  // namespace vornak
