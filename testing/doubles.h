// Doubles for the parts a run's services stand on besides its output, keys and files: what a
// test or fuzz target builds a run in its own process from (tests/support/service_parts.h puts
// them together as the services' parts).
#pragma once

#include "platform/program_search.h"
#include "testing/fixed_clock.h"
#include "testing/recording_processes.h"
#include "testing/scripted_signals.h"
#include "testing/scripted_waiter.h"

namespace vornak::test {

struct Doubles {
  ScriptedSignals signals;
  ScriptedWaiter waiter;
  FixedClock clock;
  RecordingProcesses processes;
  PosixProgramSearch programs;
};

}  // namespace vornak::test
