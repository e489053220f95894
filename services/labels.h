// The labels of the program's flow that an error trap, a resume or a jump can name. They are
// the module's: the door's flow, the configuration loader and the editors set traps at them and
// the door's handlers run there. The runtime keeps a label and hands it back, and names it only
// in the words of a fault.
#pragma once

#include <cstdint>

namespace vornak {

enum class Label : std::uint8_t {
  NONUM,      // the restart point, just before the editor switches are tested
  NEXTPART,   // just after the questionnaire
  NOCONFIG,   // the no-configuration screen
  ENDOFFILE,  // the questionnaire's handler: the record's footer
  REOPEN1,    // the string editor's handler
  REOPEN2,    // the question editor's handler
};

const char* label_name(Label label);

}  // namespace vornak
