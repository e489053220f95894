// Callers on many nodes of one board at once: door runs on pipes and on pseudo-terminals, fed
// their keys out of step, and the checks of what they leave in the board's files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {

// A companion program (slmail, vornak-answers), built beside the door.
std::string beside_door(const std::string& name);

// QUESTION.DAT of n questions, "Question 1?" to "Question n?".
std::string questions(int n);

// CONFIG.VNK with the mail switch ("Y" or "N"), the mail tool's directory and the door's.
std::string config(const std::string& mail, const std::string& mail_dir,
                   const std::string& door_dir = "");

// A caller on one node: the door run, and the keys still to come.
class Caller {
 public:
  virtual ~Caller() = default;
  virtual void type(const std::string& keys) = 0;
  virtual void read_output() {}  // a terminal must be read, or the run stops writing to it
  virtual int wait_exit() = 0;   // the exit code, -1 if killed
  virtual pid_t pid() const = 0;
  virtual std::string shown() const = 0;  // what the caller sees last, for a failure's message

  // Whether the run has this file of the board open right now.
  bool holds_open(const std::string& name) const;
};

// Standard input a pipe the test writes, standard output a file.
class PipeCaller : public Caller {
 public:
  PipeCaller(const std::string& directory, const std::string& output, const std::string& user,
             const std::map<std::string, std::string>& env = {},
             const std::string& program = "");  // empty: the built door
  ~PipeCaller() override;
  PipeCaller(const PipeCaller&) = delete;
  PipeCaller& operator=(const PipeCaller&) = delete;

  void type(const std::string& keys) override;
  int wait_exit() override;  // closes standard input first
  pid_t pid() const override { return pid_; }
  std::string shown() const override;
  std::string output() const;

 private:
  std::string output_;
  pid_t pid_ = -1;
  int in_ = -1;
  bool reaped_ = false;
};

// On a pseudo-terminal; typing begins once the welcome screen waits for its key, when the
// terminal is in the run's own mode.
class TerminalCaller : public Caller {
 public:
  TerminalCaller(const std::string& directory, const std::string& user);

  bool ready();  // the welcome screen waits for its key
  bool shows(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void type(const std::string& keys) override { pty_.type(keys); }
  void read_output() override { pty_.read_output(); }
  int wait_exit() override;
  // Presses the key until the run ends (a wait that throws away keys typed before it).
  int press_until_exit(const std::string& key) { return pty_.press_until_exit(key); }
  pid_t pid() const override { return pty_.pid(); }
  std::string shown() const override { return pty_.screen_text(); }
  const std::string& received() const { return pty_.raw_output(); }  // every byte, as sent
  void hang_up() { pty_.close_master(); }                            // the caller's line drops

 private:
  PtyRun pty_;
};

// On a TCP connection that the test, as the host, hands over as standard input and output.
class SocketCaller : public Caller {
 public:
  SocketCaller(const std::string& directory, const std::string& user);

  void type(const std::string& keys) override { run_.send(keys); }
  int wait_exit() override { return run_.wait_exit(); }
  pid_t pid() const override { return run_.pid(); }
  std::string shown() const override { return run_.received(); }
  void hang_up() { run_.close_sending(); }  // the caller's client ends the connection

 private:
  SocketRun run_;
};

// Whether the process has ended (and waits to be reaped) within the time; how long it took.
bool ended_within(pid_t pid, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds* took = nullptr);

// Whether the process comes to sleep in its wait for a key (ppoll) within the time: whatever
// it does before that wait is done. False once it has ended.
bool waits_for_a_key(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Types the keys, and waits until the run has read them and sleeps in its wait for the next.
bool type_and_await_the_next_wait(Caller& caller, const std::string& keys);

// The spool files (*.SPL) in a board's directory, by name.
std::vector<std::string> spool_files(const std::string& directory);

// Answers of 95-140 letters and digits: with 20 questions, records of 2-3 KB.
std::vector<std::string> random_answers(std::mt19937& random, int count);

// The pause key, then each answer and Enter.
std::string keys_for(const std::vector<std::string>& answers);

// Hands each caller its keys in pieces of 1-64 bytes, the callers in a new random order on
// every pass, so that no two type in step.
void type_out_of_step(const std::vector<Caller*>& callers, const std::vector<std::string>& keys,
                      std::mt19937& random);

// The records of a log after its first `skip` bytes, each checked whole against the answers
// its caller gave: the user names of the records in the order found; a failure where the log
// holds anything else.
std::vector<std::string> whole_records(
    const std::string& log, std::size_t skip,
    const std::map<std::string, std::vector<std::string>>& answers);

// A recording mail tool: it waits a moment (long enough for another node to replace the
// notice), then keeps a copy of the notice it reads as read.PID in its directory.
extern const std::string kRecordingMailTool;
// What each run of the recording mail tool in that directory read.
std::vector<std::string> notices_read(const std::string& mail_dir);

// The note each caller types for the SysOp.
std::string note_of(const std::string& user);
// The notice with its time and date masked.
std::string masked(const std::string& notice);
// The masked notice of a caller who typed note_of(user).
std::string expected_notice(const std::string& user);

// `nodes` callers on pipes, node n in board_dirs[n % size], type everything but the last Enter
// of their notes, then all press it within a few milliseconds; returns their user names.
std::vector<std::string> finish_together(const std::vector<std::string>& board_dirs,
                                         const TempDir& outputs, const std::string& prefix,
                                         const std::map<std::string, std::string>& env = {},
                                         int nodes = 8);

}  // namespace vornak::test
