// The string editor ("-MS"): shows STRINGS.VNK and replaces it.
#pragma once

#include <string>

#include "services/runtime.h"

namespace vornak {

// Returns when the SysOp wants a door run with the strings; ends the program otherwise.
void STMAKE(Runtime& rt, const std::string& VERSION);

// The editor's error handler: creates the strings file if need be, then retries.
void REOPEN1(Runtime& rt);

}  // namespace vornak
