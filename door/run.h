// One run of the program on the real terminal, files and processes.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vornak {

// Runs the program with these arguments on this process's standard input and output; returns
// the exit code. An option (--help, --version) is answered before anything else is touched.
int run_program(const std::vector<std::string>& arguments);
// The door's run on this file system (a test's, that fails where it wants) and the rest of the
// real process. Whatever happens, the terminal is given back as it was found; a fault of the
// program itself is reported on standard error as "vornak: internal error: ..." with exit code
// 255.
int run_program(const std::vector<std::string>& arguments, FileSystem& fs);

}  // namespace vornak
