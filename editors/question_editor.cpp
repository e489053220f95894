#include "editors/question_editor.h"

namespace vornak {

void QUMAKE(Runtime& rt, const std::string& /*VERSION*/) {
  Runtime::LineNumber line(rt, 0);
  std::string DOIT, LINE;
  Int16 LENT, LINEN;

  rt.CLEARSCREEN();
  rt.OPENFILE("question.dat", 10, FileMode::Input);
  line.set(1);

  for (;;) {  // label 1: the restart after a line that is too long
    rt.CLEARSCREEN();
    rt.PUTTEXT("                      Q U E S T I O N   E D I T O R \\");
    rt.statement([&] {
      rt.PUTTEXT("                              For VNK version", false);
      rt.PUTTEXT("1.13");
    });
    rt.PLACECURSOR(18);
    DOIT = rt.PROMPTINPUT("This will DELETE all questions you have now! Contiue? ");
    if (!(DOIT == "y" || DOIT == "Y")) {
      rt.CLOSEALL();
      rt.ENDPROGRAM();
    }

    rt.RUNSHELL("DEL question.dat");
    rt.set_trap(Label::REOPEN2);
    rt.CLEARSCREEN();
    // Fails with "File already open" on every pass (channel 10, or channel 1 after a long
    // line, still holds the file); REOPEN2 frees it and the retried open succeeds.
    rt.OPENFILE("question.dat", 1, FileMode::Append);
    rt.PUTTEXT("  Input questions. Name is not needed as it is obtained via the command line.");
    rt.PUTTEXT("");
    rt.SETCOLOR(5);
    rt.statement([&] { LINEN = 1; });

    bool too_long = false;
    while (rt.going_on()) {
      rt.statement([&] {
        rt.PUTTEXT("------Question ", false);
        rt.PUTNUMBER(LINEN);
      });
      LINE = rt.PROMPTINPUT(" ");
      rt.statement([&] { LENT = static_cast<long long>(LINE.size()); });
      if (LENT > 77) {
        too_long = true;
        break;
      }
      if (LINE != ".") rt.WRITETEXT(1, LINE);
      rt.statement([&] { LINEN += 1; });
      if (LINE == ".") break;
    }
    if (!too_long) break;
    rt.PUTTEXT("Line too long. 77 chrs MAX per line. Press ENTER for a new line.");
  }

  // NEDIT
  rt.CLOSEALL();
  rt.CLEARSCREEN();
  rt.SETCOLOR(7);
  rt.PUTTEXT("");
}

void REOPEN2(Runtime& rt) {
  rt.CLOSEALL();
  rt.OPENFILE("question.dat", 1, FileMode::Append);
  rt.CLOSEALL();
  rt.retry();
}

}  // namespace vornak
