// One run of the program on the real terminal, files and processes.
#pragma once

#include <string>
#include <vector>

namespace vornak {

// Runs the program with these arguments on standard input and output; returns the exit code.
int run_program(const std::vector<std::string>& arguments);

}  // namespace vornak
