// The system's interfaces that a run's services stand on, in one bundle: each service is handed
// the whole of it and uses what it needs. The real process's come from PosixProcess, a test's
// from its doubles.
#pragma once

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/signals.h"
#include "platform/terminal_mode.h"
#include "platform/waiter.h"

namespace vornak {

struct Platform {
  FileSystem& fs;
  Clock& clock;
  SignalWatcher& signals;
  Waiter& waiter;  // the one wait
  ProcessRunner& processes;
  ProgramSearch& programs;
  // The input's terminal, as found until resume() makes it raw, and lent to a program started
  // on it; nullptr when input is not a terminal.
  TerminalMode* keyboard_mode = nullptr;
};

}  // namespace vornak
