// The configuration editor ("-MC"): one question for each line of CONFIG.VNK.
#include "config/config.h"

namespace vornak {

namespace {

// Shows one page and waits for a key, so the text stays up until it is read; COMAKE clears the
// screen afterwards.
void SYSCHELP(Runtime& rt) {
  rt.CLEARSCREEN();
  rt.PLACECURSOR(3);
  rt.PUTTEXT("              V N K   C O N F I G   H E L P");
  rt.PUTTEXT("");
  rt.PUTTEXT("     This subroutine was added in version 1.92 to make configuration");
  rt.PUTTEXT("  faster for the SysOp. Please read VNK.DOC for more help. ");
  rt.PUTTEXT("");
  rt.PUTTEXT("  VORNAK CONFIG HELP:");
  rt.PUTTEXT("");
  rt.PUTTEXT("     This program takes the place of having to edit CONFIG.VNK yourself.");
  rt.PUTTEXT("  answer the questions asked of you. That is about it! More advanced");
  rt.PUTTEXT("  features will soon be added.");
  std::string PAUSE = rt.WAITKEY();
}

}  // namespace

// Takes the eight answers as text and saves them as typed. A normal return lets Door go on to
// CONFIG, so the same run loads what was just saved.
void COMAKE(Runtime& rt, const std::string& VERSION) {
  std::string CSNAME, CBBSNAME, CTOSYS, CTOMAIL, CSLWHERE, CVNKWHERE, CMCOLOR, CSECCOLOR;
  std::string HELP, RUNGAIN;

  rt.CLEARSCREEN();
  rt.PUTTEXT("              V N K   S Y S O P   C O N F I G    P R O G R A M ");
  rt.statement([&] {
    rt.PUTTEXT("                           For VNK Version ", false);
    rt.PUTTEXT(VERSION);
  });
  rt.PUTTEXT("");
  rt.PUTTEXT("");
  rt.PLACECURSOR(24);
  HELP = rt.PROMPTINPUT("              Press H for help, any other key to continue.");
  if (HELP == "H" || HELP == "h") SYSCHELP(rt);

  rt.CLEARSCREEN();
  rt.PUTTEXT("");
  rt.PUTTEXT("");
  CSNAME = rt.PROMPTINPUT("SysOp's Name: ");
  CBBSNAME = rt.PROMPTINPUT("BBS Name: ");
  CTOSYS = rt.PROMPTINPUT("Send Mail to SysOp? [Y/N]: ");
  // Only n or N skips this question; an empty answer still leads to it. When skipped, CTOMAIL
  // stays empty.
  if (!(CTOSYS == "n" || CTOSYS == "N")) CTOMAIL = rt.PROMPTINPUT("Send E-Mail to: ");
  rt.PUTTEXT("");
  rt.PUTTEXT("// All PATHS must be FULL.. i.e: c:\\SLBBS \\\\");
  CSLWHERE = rt.PROMPTINPUT("Path to SLMAIL.EXE: ");
  CVNKWHERE = rt.PROMPTINPUT("Path to VNK.EXE: ");
  rt.PUTTEXT("");
  rt.PUTTEXT("Please refer to the color table in COLOR.DOC for color numbers.");
  CMCOLOR = rt.PROMPTINPUT("Main color number: ");
  CSECCOLOR = rt.PROMPTINPUT("Secondary color number: ");
  rt.PUTTEXT("");
  rt.PUTTEXT("Saving Information To CONFIG.VNK........");

  // Opened only after the last question, so a run that ends earlier has not touched the file.
  rt.OPENFILE("config.vnk", 10, FileMode::Output);
  // CONFIG tells the fields apart by position alone, so this order must match its reads. An empty
  // CTOMAIL is written too, or the path after it would be read as the mail address.
  for (const std::string* line :
       {&CSNAME, &CBBSNAME, &CTOSYS, &CTOMAIL, &CSLWHERE, &CVNKWHERE, &CMCOLOR, &CSECCOLOR})
    rt.WRITETEXT(10, *line);
  rt.CLOSEFILE(10);

  rt.CLEARSCREEN();
  rt.PUTTEXT("");
  rt.PUTTEXT("");
  RUNGAIN = rt.PROMPTINPUT("   Do you want to run VNK again with the new config?");
  // Any answer but N or n, an empty one included, returns to the door run.
  if (RUNGAIN == "N" || RUNGAIN == "n") rt.ENDPROGRAM();
}

}  // namespace vornak
