/*
 * Turns a label into its enumerator's spelling for fault messages; a value outside the enumeration
 * gives "?", not null.
 */
#include "services/labels.h"

namespace vornak {

const char* label_name(Label label) {
  switch (label) {
    case Label::NONUM: return "NONUM";
    case Label::NEXTPART: return "NEXTPART";
    case Label::NOCONFIG: return "NOCONFIG";
    case Label::ENDOFFILE: return "ENDOFFILE";
    case Label::REOPEN1: return "REOPEN1";
    case Label::REOPEN2: return "REOPEN2";
  }
  return "?";
}

}  // namespace vornak
