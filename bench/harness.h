// Running whole programs for the benchmark: in a directory of its own, with redirected
// streams (wall time and peak memory of the process), or on a pseudo-terminal read back by
// libvterm (every byte written, and the screen).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/wire_bound.h"

struct VTerm;
struct VTermScreen;

namespace vornak::bench {

// A directory of the benchmark's own, removed with everything in it at the end.
class WorkDir {
 public:
  explicit WorkDir(const std::string& name);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  void remove(const std::string& name) const;

 private:
  std::string path_;
};

struct Command {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string directory;
  std::vector<std::string> env;  // NAME=value, added to the environment
};

struct Measured {
  double seconds = 0;   // wall time from the start of the process to its end
  long max_rss_kb = 0;  // the peak resident set size of the process
  int exit_code = -1;   // -1: killed by a signal
};

// Runs the command with standard input from `input_path` and standard output to
// `output_path` (files), through the small launcher `measure` (bench/measure.c), and waits for
// it.
Measured run_measured(const std::string& measure, const Command& command,
                      const std::string& input_path, const std::string& output_path);

// The program on a pseudo-terminal, its output fed to a terminal emulator.
class PtySession {
 public:
  PtySession(const Command& command, int rows = 25, int columns = 80);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void type(const std::string& bytes);
  // Reads the output until `done` holds and then no byte has come for `quiet`; false when
  // `done` did not hold within `timeout`.
  bool settle(const std::function<bool(const PtySession&)>& done,
              std::chrono::milliseconds quiet = std::chrono::milliseconds(30),
              std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
  // Waits for the end of the program, reading what it still writes; its exit code.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

  std::size_t bytes() const { return output_.size(); }
  const std::string& output() const { return output_; }  // every byte the program wrote
  std::string row_text(int row) const;  // trailing blanks cut; ASCII, others as '?'
  bool screen_has(const std::string& text) const;
  std::pair<int, int> cursor() const;
  Snapshot snapshot() const;

 private:
  void pump(int wait_ms);
  static int on_property(int prop, void* value, void* user);

  int master_ = -1;
  int pid_ = -1;
  int exit_code_ = -2;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  bool cursor_visible_ = true;
  int cursor_shape_ = 0;
};

}  // namespace vornak::bench
