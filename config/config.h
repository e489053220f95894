// CONFIG.VNK and its loader.
#pragma once

#include <string>

#include "services/int16.h"
#include "services/runtime.h"

namespace vornak {

// Loads the eight fields of CONFIG.VNK. Reading it fails into the no-configuration screen
// (the trap NOCONFIG); once all is read, the trap becomes NONUM and stays so after the return.
void CONFIG(Runtime& rt, std::string& BBS, std::string& YESMAIL, std::string& TOMAIL,
            std::string& WHESLMAL, std::string& VNKPATH, Int16& MCOL, Int16& MCOL2);

// The configuration editor ("-MC"). Returns unless the SysOp declines the door run after it.
void COMAKE(Runtime& rt, const std::string& VERSION);

}  // namespace vornak
