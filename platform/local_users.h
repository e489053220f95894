// The local users and groups, read from /etc/passwd and /etc/group themselves: the door is linked
// whole and so links no user database, and these are asked only when a file is refused.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vornak {

// The name of the user with this number, if /etc/passwd has one.
std::optional<std::string> local_user_name(uid_t uid);

// Whether the user belongs to the group: it is their primary group in /etc/passwd, or
// /etc/group lists them in it.
bool is_group_member(uid_t uid, gid_t gid);

}  // namespace vornak
