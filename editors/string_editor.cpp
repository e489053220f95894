/*
 * Shows the strings file, replaces it line by line if the SysOp answers y, then returns for a door
 * run or ends the program. The old text is read on channel 10, the new written on channel 1.
 */
#include "editors/string_editor.h"

namespace vornak {

void STMAKE(Runtime& rt, const std::string& /*VERSION*/) {
  Runtime::LineNumber line(rt, 1);
  std::string STRIN, YN, LINE, RERUN;
  Int16 LENT;

  rt.CLEARSCREEN();
  rt.OPENFILE("STRINGS.VNK", 10, FileMode::Input);
  rt.CLEARSCREEN();
  rt.PUTTEXT("Unpacking string file.....");
  rt.SETCOLOR(9);
  rt.PUTTEXT("");
  while (rt.going_on() && !rt.ATEND(10)) {
    STRIN = rt.READFIELD(10);
    rt.PUTTEXT(STRIN);
  }
  rt.SETCOLOR(7);
  rt.PUTTEXT(" String [1/1]  Total strings: 1");
  YN = rt.PROMPTINPUT("Do you want to change this string? [y/N]");

  if (YN == "Y" || YN == "y") {  // CHANGE
    // Channel 10 still holds the file here, and the append open below needs it free.
    rt.CLOSEALL();
    rt.RUNSHELL("DEL STRINGS.VNK");
    rt.set_trap(Label::REOPEN1);
    rt.CLEARSCREEN();
    rt.OPENFILE("Strings.vnk", 1, FileMode::Append);
    rt.PUTTEXT("                       VNK STRING EDITOR");
    rt.PUTTEXT("Input new string. Press . on a blank line to end.");
    rt.PUTTEXT("");
    rt.SETCOLOR(5);
    while (rt.going_on()) {  // X
      LINE = rt.PROMPTINPUT(" ");
      rt.statement([&] { LENT = static_cast<long long>(LINE.size()); });
      // 77 characters pass and 78 are refused; only that line is typed again, and those already
      // written stay.
      if (LENT > 77) {
        rt.PUTTEXT("Line too long. 77 chrs MAX per line. Press ENTER for a new line.");
        continue;
      }
      // Only a lone "." ends the input, unwritten; ".." is stored as text.
      if (LINE != ".") rt.WRITETEXT(1, LINE);
      if (LINE == ".") break;
    }
  }

  // NEDIT1
  rt.CLOSEALL();
  rt.CLEARSCREEN();
  rt.SETCOLOR(7);
  rt.PUTTEXT(" Packing strings file.......");
  rt.PUTTEXT("");
  RERUN = rt.PROMPTINPUT(" Re-Run VNK with new strings? [Y/N] ");
  if (RERUN == "y" || RERUN == "Y") return;  // YESRERUN
  rt.CLEARSCREEN();
  rt.PUTTEXT("");
  rt.PUTTEXT("Then you for using VNK!");
  rt.ENDPROGRAM();
}

// Closing again frees channel 1 for the open that is retried.
void REOPEN1(Runtime& rt) {
  rt.OPENFILE("strings.vnk", 1, FileMode::Append);
  rt.CLOSEALL();
  rt.retry();
}

}  // namespace vornak
