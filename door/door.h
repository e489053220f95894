// The module-level flow of every run: the editor switches, the configuration, the welcome
// screen, the questionnaire, the note and notice, the closing line; and the handlers at its
// labels.
#pragma once

#include <string>
#include <string_view>

#include "services/int16.h"
#include "services/runtime.h"

namespace vornak {

class Door : public TrapHandlers {
 public:
  // The module the flow is, as the fatal stop names it.
  static constexpr std::string_view kModuleName = "ZUVAREDI";
  // The answer log: the one file whose records wait in spools beside it (see TextFiles).
  static constexpr std::string_view kAnswerLog = "NEWUSER.DAT";

  // host_name: the caller's name as the host gave it besides the command line (a drop file),
  // already by the command text's rules; the caller's name when the command text is empty.
  explicit Door(Runtime& rt, std::string host_name = {});

  // Runs the flow from its first step, on at each label a statement sends it to, to the end
  // of the program; returns the exit code.
  int run();

  void run_handler(Label target) override;

 private:
  void continue_at(Label label);

  // The door's steps, in the order of a run.
  void welcome_screen();
  void STRINGS();
  void questionnaire();
  void ENDOFFILE();
  void MAILS();
  void no_config_screen();

  Runtime& rt_;
  std::string host_name_;

  std::string VERSION;
  std::string USERNAME;
  std::string BBS, YESMAIL, TOMAIL, WHESLMAL, VNKPATH;
  Int16 MCOL, MCOL2;
  std::string QU, ANSWER, NOTE;
};

}  // namespace vornak
