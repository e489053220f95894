// A caller's run killed (SIGKILL) at each step of its record's way into the answer log in turn,
// placed exactly by the program on a file system that kills it at a chosen call
// (tests/programs/faulty_vornak.cpp), and what the next run then makes of the board.
#pragma once

#include <functional>
#include <string>

namespace vornak::test {

struct KillSweep {
  std::string killed_dir;  // the board, as the killed run reaches it
  std::string next_dir;    // the board, as the next run reaches it (another machine's mount)
  std::string outputs;     // a directory for the runs' output
  std::function<std::string()> log;  // the answer log as the volume stores it
  std::string op;                    // append, write, sync, name or unlink (faulty_vornak)
  bool half = false;                 // the kill comes once half of the call's bytes are written
  bool left_spool = false;           // another run's spool lies on the board, to be delivered
};

// What a sweep met.
struct KillSweepFigures {
  int points = 0;         // calls of the step, each killed at once
  int at_close = 0;       // of those, after the caller's last Enter
  int whole = 0;          // records of a killed caller found whole afterwards
  int cut_or_absent = 0;  // the others: the answers kept at the last wait (or a start of them)
};

// For N = 1, 2, ... the caller KILLED, who answers three questions with a wait before the
// second and before the last Enter (so that the answers are kept on the board at each wait),
// is killed at the N-th call of the step; then the caller NEXT runs through next_dir with all
// its keys at once. Until the step has no N-th call. After each, the board must hold each
// record at most once: the killed caller's whole, or, where the kill came before the last
// answer reached the board, the answers kept at the last wait (a kill while they were being
// kept: a start of them, or none); NEXT's and the left spool's whole; no spool left that holds
// anything; no record inside a line. Failures are the test's.
KillSweepFigures sweep_kill_points(const KillSweep& sweep);

}  // namespace vornak::test
