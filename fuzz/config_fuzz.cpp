// The configuration loader fed any CONFIG.VNK, through a whole door run in memory: whatever
// the file holds, the run ends in one of the program's own ways.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_io.h"
#include "platform/signals.h"
#include "services/console.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "services/system.h"
#include "services/textfile.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"
#include "testing/recording_processes.h"
#include "testing/scripted_signals.h"
#include "testing/scripted_waiter.h"
#include "testing/string_streams.h"

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test::MemoryFileSystem fs;
  fs.put("/board/CONFIG.VNK", std::string(reinterpret_cast<const char*>(data), size));
  fs.put("/board/STRINGS.VNK", "Welcome.\r\n");
  fs.put("/board/QUESTION.DAT", "Name?\r\nFrom?\r\n");
  fs.make_directory("/mail");

  StringSink out;
  StringSource keys("k" + std::string(8, '\r'));
  ScriptedSignals signals;
  ScriptedWaiter waiter;
  test::FixedClock clock;
  test::RecordingProcesses processes;
  PosixProgramSearch programs;
  Console console(out);
  TextFiles files(fs);
  Keyboard keyboard(keys, false, console, signals);
  System system({"john"}, {console, fs, clock, processes, programs, signals, nullptr, waiter});
  Runtime rt({console, keyboard, files, system, signals, false});
  Door door(rt);
  int exit_code = -1;
  try {
    door.run();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  fuzz::require(exit_code == 0 || exit_code == 255, "a run ends with exit code 0 or 255");
  return 0;
}
