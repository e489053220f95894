// The note to the SysOp and the new-user notice through the host's mail tool.
#include "door/door.h"

namespace vornak {

void Door::MAILS() {
  rt_.CLEARSCREEN();
  rt_.PLACECURSOR(5);
  NOTE = rt_.PROMPTINPUT("Please type a one line message to the SysOp now:");
  SENDMAIL(TOMAIL, USERNAME, WHESLMAL, NOTE, VNKPATH);
}

void Door::SENDMAIL(const std::string& TOMAIL, const std::string& USERNAME,
                    const std::string& WHERESLMAIL, const std::string& NOTE,
                    const std::string& VNKPATH) {
  Runtime::LineNumber line(rt_, 1);
  rt_.RUNSHELL("CD " + WHERESLMAIL);
  rt_.RUNSHELL("DEL VNKNEWU.TXT");
  rt_.OPENFILE("vnknewu.txt", 1, FileMode::Append);
  rt_.WRITETEXT(1, "");
  rt_.WRITETEXT(1, "\\rd" + std::string(19, ' ') + "N E W   U S E R   N O T I C E");
  rt_.WRITETEXT(1, std::string(26, ' ') + "\\no Vornak");
  rt_.WRITETEXT(1, "");
  rt_.WRITETEXT(1, " \\yeUsername: \\no" + USERNAME);
  rt_.statement([&] {
    rt_.WRITETEXT(1, " \\yeLogged on at: \\no", false);
    rt_.WRITETEXT(1, rt_.TIMETEXT());
  });
  rt_.statement([&] {
    rt_.WRITETEXT(1, " \\yeLogged on: \\no", false);
    rt_.WRITETEXT(1, rt_.DATETEXT());
  });
  rt_.WRITETEXT(1, "");
  rt_.WRITETEXT(1, " \\yeNote to SysOp: \\no" + NOTE);
  rt_.CLOSEFILE(1);
  rt_.RUNSHELL("SLMAIL S MAIL -t " + TOMAIL + " -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c");
  rt_.RUNSHELL("CD " + VNKPATH);
}

}  // namespace vornak
