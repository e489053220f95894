// vornak-answers: the SysOp's view of the answer log. Lists the records, shows one, or exports
// them all as CSV or JSON Lines, with the questions of QUESTION.DAT as labels.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vornak::answers {

// Exit statuses.
constexpr int kDone = 0;
constexpr int kFailed = 1;    // the log cannot be read, is no answer log, or lacks the record
constexpr int kBadUsage = 2;  // the command line cannot be followed

// Runs the program on its arguments (after its name) on the file system: results to `out`,
// warnings about damaged records and errors to `err`, each line beginning "vornak-answers: ".
int run_answers(const std::vector<std::string>& args, FileSystem& fs, std::ostream& out,
                std::ostream& err);

}  // namespace vornak::answers
