// Who the process runs as, for the mail tool's sender. Apart from the environment so that a
// program that never asks links no part of the user database.
#pragma once

#include <string>

#include "platform/environment.h"

namespace vornak {

// The name of the user this process runs as: from the user database, else LOGNAME, else the
// user's number.
std::string login_name(const Environment& environment);

}  // namespace vornak
