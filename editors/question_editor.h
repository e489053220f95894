// The question editor ("-MQ"): replaces every question of QUESTION.DAT.
#pragma once

#include <string>

#include "services/runtime.h"

namespace vornak {

// Returns once the questions are entered; ends the program when the SysOp does not confirm.
void QUMAKE(Runtime& rt, const std::string& VERSION);

// The editor's error handler: makes the append open possible, then retries.
void REOPEN2(Runtime& rt);

}  // namespace vornak
