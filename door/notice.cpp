// The note to the SysOp and the new-user notice through the host's mail tool.
#include <string_view>

#include "door/door.h"

namespace vornak {

namespace {

// The lock file in the mail directory that keeps the notice steps to one run at a time. Every
// node's notice has the same name, so without it one node's notice could replace another's
// before that one's mail tool has read it.
constexpr std::string_view kNoticeLockName = "VNKNEWU.LCK";

// Writes the notice in the mail tool's directory and runs the mail tool there.
void SENDMAIL(Runtime& rt, const std::string& TOMAIL, const std::string& USERNAME,
              const std::string& WHERESLMAIL, const std::string& NOTE, const std::string& VNKPATH) {
  Runtime::LineNumber line(rt, 1);
  rt.RUNSHELL("CD " + WHERESLMAIL);
  // Other nodes write their notices here too, under the same name: one at a time from here
  // to the end of the mail tool.
  HeldLock notices = rt.lock_file(kNoticeLockName);
  // Made anew: a name that appeared since the DEL (another user's link) is never written
  // through. Another user's lock file, or a notice DEL could not remove (theirs, in a sticky
  // directory), leaves this caller without a notice: standard error has said why, and the run
  // goes on to its end.
  if (!notices.refused()) rt.RUNSHELL("DEL VNKNEWU.TXT");
  if (notices.refused() || !rt.open_new_file("vnknewu.txt", 1)) {
    notices.release();
    rt.RUNSHELL("CD " + VNKPATH);
    return;
  }
  rt.WRITETEXT(1, "");
  rt.WRITETEXT(1, "\\rd" + std::string(19, ' ') + "N E W   U S E R   N O T I C E");
  rt.WRITETEXT(1, std::string(26, ' ') + "\\no Vornak");
  rt.WRITETEXT(1, "");
  rt.WRITETEXT(1, " \\yeUsername: \\no" + USERNAME);
  rt.statement([&] {
    rt.WRITETEXT(1, " \\yeLogged on at: \\no", false);
    rt.WRITETEXT(1, rt.TIMETEXT());
  });
  rt.statement([&] {
    rt.WRITETEXT(1, " \\yeLogged on: \\no", false);
    rt.WRITETEXT(1, rt.DATETEXT());
  });
  rt.WRITETEXT(1, "");
  rt.WRITETEXT(1, " \\yeNote to SysOp: \\no" + NOTE);
  rt.CLOSEFILE(1);
  rt.RUNSHELL("SLMAIL S MAIL -t " + TOMAIL + " -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c");
  notices.release();
  rt.RUNSHELL("CD " + VNKPATH);
}

}  // namespace

void Door::MAILS() {
  rt_.CLEARSCREEN();
  rt_.PLACECURSOR(5);
  NOTE = rt_.PROMPTINPUT("Please type a one line message to the SysOp now:");
  SENDMAIL(rt_, TOMAIL, USERNAME, WHESLMAL, NOTE, VNKPATH);
}

}  // namespace vornak
