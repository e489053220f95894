// Doubles for the parts a run's services stand on besides its output, keys and files, and the
// services' parts made of them: what a test or fuzz target builds a run in its own process from.
#pragma once

#include "door/wiring.h"
#include "platform/program_search.h"
#include "services/console.h"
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

  // The services' parts on these doubles and this file system, as a run on redirected streams
  // has them; a test changes the fields it needs otherwise.
  ServiceParts parts(ConsoleOutput output, ByteSource& keys, FileSystem& fs) {
    return {.platform = {fs, clock, signals, waiter, processes, programs},
            .output = output,
            .keys = keys,
            .caller_at_keyboard = false,
            .stops_wait_for_a_key = false};
  }
};

}  // namespace vornak::test
