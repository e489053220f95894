// One run of the program on the real terminal, files and processes.
#pragma once

#include <string>
#include <vector>

#include "platform/process_parts.h"

namespace vornak {

// Runs the program with these arguments on this process's standard input and output; returns
// the exit code. An option (--help, --version) is answered before anything else is touched.
int run_program(const std::vector<std::string>& arguments);
// The door's run on these parts. Whatever happens, the terminal is given back as it was found;
// a fault of the program itself is reported on the error stream as "vornak: internal error:
// ..." with exit code 255.
int run_program(const std::vector<std::string>& arguments, ProcessParts& process);

}  // namespace vornak
