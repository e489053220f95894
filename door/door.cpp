#include "door/door.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "config/config.h"
#include "editors/question_editor.h"
#include "editors/string_editor.h"

namespace vornak {

namespace {

// The caller's name without the bytes a terminal acts on (0-31 and 127), before it is logged,
// shown or mailed: whoever reads the log or the notice with cat would otherwise have their
// screen retitled or cleared, and a Ctrl-Z would end the notice for the mail tool. The glyphs
// of CP437 (128-255) stay.
std::string caller_name(std::string name) {
  std::erase_if(name, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
  });
  return name;
}

}  // namespace

Door::Door(Runtime& rt, std::string host_name) : rt_(rt), host_name_(std::move(host_name)) {
  rt_.set_handlers(*this);
}

int Door::run() {
  VERSION = VORNAK_VERSION;
  Label at = Label::NONUM;
  for (;;) {
    continue_at(at);
    const std::optional<Leave> leave = rt_.take_leave();
    if (!leave) throw std::logic_error("the flow ended without ENDPROGRAM");
    if (!leave->at) return leave->exit_code;
    at = *leave->at;
  }
}

void Door::continue_at(Label label) {
  switch (label) {
    case Label::NONUM:
      if (rt_.COMMANDTEXT() == "-MC") COMAKE(rt_, VERSION);
      if (rt_.COMMANDTEXT() == "-MS") STMAKE(rt_, VERSION);
      if (rt_.COMMANDTEXT() == "-MQ") QUMAKE(rt_, VERSION);
      CONFIG(rt_, BBS, YESMAIL, TOMAIL, WHESLMAL, VNKPATH, MCOL, MCOL2);
      USERNAME = caller_name(rt_.COMMANDTEXT());
      if (USERNAME.empty()) USERNAME = caller_name(host_name_);
      welcome_screen();
      questionnaire();  // its handler sends the flow on at NEXTPART
      return;
    case Label::NEXTPART:
      if (YESMAIL == "Y") MAILS();
      rt_.PUTTEXT("Thank you for using Vornak!!");
      rt_.ENDPROGRAM();
      return;
    default: throw std::logic_error("the flow does not continue at a handler's label");
  }
}

void Door::run_handler(Label target) {
  switch (target) {
    case Label::NOCONFIG: no_config_screen(); return;
    case Label::NONUM: rt_.go_to(Label::NONUM); return;  // a restart, the handler still running
    case Label::ENDOFFILE: ENDOFFILE(); return;
    case Label::REOPEN1: REOPEN1(rt_); return;
    case Label::REOPEN2: REOPEN2(rt_); return;
    case Label::NEXTPART: rt_.go_to(target); return;
  }
}

void Door::no_config_screen() {
  rt_.CLEARSCREEN();
  rt_.SETCOLOR(4);
  rt_.PUTTEXT("FATAL ERROR #1 ");
  rt_.PUTTEXT("NO CONFIG FILE FOUND!!");
  rt_.ENDPROGRAM();
}

}  // namespace vornak
