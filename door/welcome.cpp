// The welcome screen and the introductory text of STRINGS.VNK.
#include "door/door.h"

namespace vornak {

void Door::welcome_screen() {
  rt_.CLEARSCREEN();
  rt_.SETCOLOR(MCOL2, 0);
  rt_.PUTTEXT("");
  rt_.PUTTEXT("                         V O R N A K  ");
  rt_.PUTTEXT("                      Version " + VERSION);
  rt_.PUTTEXT("");
  rt_.SETCOLOR(MCOL, 0);
  rt_.PLACECURSOR(24);
  rt_.PUTTEXT("[Paused]");  // ending the line on row 24 scrolls: the prompt waits on row 23
  rt_.WAITKEY();
  rt_.CLEARSCREEN();
  rt_.PLACECURSOR(4);
  STRINGS();
  rt_.PUTTEXT("");
}

void Door::STRINGS() {
  Runtime::LineNumber line(rt_, 1);
  std::string RA;
  rt_.OPENFILE("strings.vnk", 5, FileMode::Input);
  while (rt_.going_on() && !rt_.ATEND(5)) {
    RA = rt_.READFIELD(5);
    rt_.PUTTEXT(RA);
  }
  rt_.CLOSEFILE(5);
}

}  // namespace vornak
