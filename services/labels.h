// The labels of the program's flow that an error trap, a resume or a jump can name.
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
