#include "config/config.h"

namespace vornak {

void CONFIG(Runtime& rt, std::string& BBS, std::string& YESMAIL, std::string& TOMAIL,
            std::string& WHESLMAL, std::string& VNKPATH, Int16& MCOL, Int16& MCOL2) {
  std::string NAME;
  rt.set_trap(Label::NOCONFIG);
  rt.OPENFILE("Config.VNK", 3, FileMode::Input);
  // One input statement for all eight fields: a field that fails leaves the ones before it read.
  rt.statement([&] {
    NAME = rt.READFIELD(3);
    BBS = rt.READFIELD(3);
    YESMAIL = rt.READFIELD(3);
    TOMAIL = rt.READFIELD(3);
    WHESLMAL = rt.READFIELD(3);
    VNKPATH = rt.READFIELD(3);
    MCOL = rt.READNUMBER(3);
    MCOL2 = rt.READNUMBER(3);
  });
  rt.set_trap(Label::NONUM);
  rt.CLOSEFILE(3);
}

}  // namespace vornak
