// The whole program's services in one test process: the console on a redirected output that
// the test reads, scripted keyboard bytes, real files in a temporary directory, a fixed clock,
// and a process runner that records what it was asked to start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "door/wiring.h"
#include "platform/byte_io.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "services/console.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "services/system.h"
#include "services/textfile.h"
#include "testing/doubles.h"
#include "testing/fixed_clock.h"
#include "testing/in_directory.h"
#include "testing/recording_processes.h"
#include "testing/scripted_signals.h"
#include "testing/scripted_waiter.h"
#include "testing/string_streams.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {

struct Machine {
  explicit Machine(const std::string& keys, std::vector<std::string> arguments = {});

  TempDir dir;
  StringSink out;
  StringSource in;
  PosixFileSystem real_fs;
  InDirectory fs{real_fs, dir.path()};
  Doubles doubles;
  ScriptedSignals& signals = doubles.signals;
  ScriptedWaiter& waiter = doubles.waiter;
  FixedClock& clock = doubles.clock;
  RecordingProcesses& processes = doubles.processes;
  Services services;
  Console& console = services.console;
  TextFiles& files = services.files;
  Keyboard& keyboard = services.keyboard;
  System& system = services.system;
  Runtime& rt = services.rt;

  // What the redirected output received so far.
  std::string output() {
    console.present();
    return out.text;
  }
};

}  // namespace vornak::test
