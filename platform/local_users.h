// The local users and groups, read from /etc/passwd and /etc/group themselves: the door is linked
// whole and so links no user database, and these are asked only when a file is refused.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vornak {

// The name of the user with this number, if /etc/passwd has one.
std::optional<std::string> local_user_name(uid_t uid);
}  // namespace vornak
