// The questions of QUESTION.DAT, read as the door reads them.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vornak::answers {

// Every field of the question file, in order, by the door's own field rules (READFIELD until
// the end of the data): the questions a door run would ask now. The name is matched without
// regard to case, as the door matches it. Raises RuntimeError (its message says why) when the
// file cannot be opened or read.
std::vector<std::string> read_questions(FileSystem& fs, const std::string& path);

}  // namespace vornak::answers
