// The whole program's services in one test process: the console on a redirected output that
// the test reads, scripted keyboard bytes, real files in a temporary directory, a fixed clock,
// and a process runner that records what it was asked to start.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
#include "tests/support/temp_dir.h"

namespace vornak::test {

class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalTime t) : time(t) {}
  LocalTime now() override { return time; }
  LocalTime time;
};

class RecordingProcesses : public ProcessRunner {
 public:
  Outcome run(const std::string& path, const std::vector<std::string>& argv,
              const OutputHandler*) override {
    started.push_back({path, argv});
    return Outcome::Ran;
  }
  struct Start {
    std::string path;
    std::vector<std::string> argv;
  };
  std::vector<Start> started;
};

// Changes into a directory for the lifetime of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path);
  ~WorkingDirectory();

 private:
  std::string saved_;
};

struct Machine {
  explicit Machine(const std::string& keys, std::vector<std::string> arguments = {});

  TempDir dir;
  WorkingDirectory cwd{dir.path()};
  StringSink out;
  StringSource in;
  ScriptedSignals signals;
  ScriptedWaiter waiter;
  PosixFileSystem real_fs;
  ForwardingFileSystem fs{real_fs};
  FixedClock clock{LocalTime{1995, 6, 14, 21, 3, 44, 0}};
  RecordingProcesses processes;
  PosixProgramSearch programs;
  Console console{out};
  TextFiles files{fs};
  Keyboard keyboard{in, false, console, signals};
  System system;
  Runtime rt;

  // What the redirected output received so far.
  std::string output() {
    console.present();
    return out.text;
  }
};

}  // namespace vornak::test
