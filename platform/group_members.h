// Who belongs to a group, as the machine's own account files say.
#pragma once

#include <string>

namespace vornak {

// Whether the user is a member of the group: its primary group in `passwd`, or one that
// `group` lists the user's name in. The files are read directly: the door is linked whole, and
// the C library's name service would load shared libraries of its own version into it.
bool user_in_group(unsigned uid, unsigned gid, const std::string& passwd = "/etc/passwd",
                   const std::string& group = "/etc/group");

}  // namespace vornak
