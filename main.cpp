// vornak: a new-user door. The BBS starts it with the caller's name as its command line;
// "-MC", "-MQ" and "-MS" start the SysOp's editors.
#include <string>
#include <vector>

#include "door/run.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  // Before anything else: a hangup in the first microseconds must reach the handlers.
  vornak::hold_run_signals();
  return vornak::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
