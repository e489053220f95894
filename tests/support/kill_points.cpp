#include "tests/support/kill_points.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "tests/support/nodes.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"

namespace vornak::test {
namespace {

const std::vector<std::string> kKilledAnswers = {"first answer of the killed caller",
                                                 "second answer", "the last one"};
const std::vector<std::string> kNextAnswers = {"n1", "n2", "n3"};
const std::vector<std::string> kLeftAnswers = {"left 1", "left 2", "left 3"};

std::string body(const std::vector<std::string>& answers) {
  std::string text;
  for (const std::string& answer : answers) text += answer + "\r\n";
  return text + kFooter;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The records of `user` in the log: what follows each header's Date/Time line, to the next
// header or the end.
std::vector<std::string> records_of(const std::string& log, const std::string& user) {
  std::vector<std::string> found;
  const std::string head = "Username " + user + "\r\n";
  for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
    std::size_t from = log.find("\r\n", at + head.size());
    from = from == std::string::npos ? log.size() : from + 2;
    const std::size_t next = log.find("Username ", from);
    found.push_back(log.substr(from, next == std::string::npos ? std::string::npos : next - from));
  }
  return found;
}

}  // namespace

KillSweepFigures sweep_kill_points(const KillSweep& s) {
  KillSweepFigures figures;
  const std::string left_text =
      "Username LEFT\r\nDate/Time 01-02-2024/10:00:00\r\n" + body(kLeftAnswers);
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at " + s.op + " " + std::to_string(n) + (s.half ? ", half written" : ""));
    for (const std::string& name : spool_files(s.killed_dir))
      std::filesystem::remove(s.killed_dir + "/" + name);
    // The log as a board's grows: each round's records after the last round's.
    const std::size_t before = s.log().size();
    if (s.left_spool)
      write_file(s.killed_dir + "/NEWUSER.DAT.1.SPL",
                 "VNKSPOOL " + std::string(19, ' ') + "- 0\r\n" + left_text);
    const std::string fault =
        "NEWUSER.DAT:kill:" + s.op + ":" + std::to_string(n) + (s.half ? ":half" : "");
    PipeCaller killed(s.killed_dir, s.outputs + "/KILLED", "KILLED", {{"VORNAK_TEST_FAULT", fault}},
                      faulty_executable_path());
    // Each piece of typing after the door waits for it, so that it keeps the answers so far:
    // the first answer, then the first two.
    bool at_close = false;
    const std::string pieces[] = {"k", kKilledAnswers[0] + "\r",
                                  kKilledAnswers[1] + "\r" + kKilledAnswers[2]};
    if (waits_for_a_key(killed.pid())) {
      bool waited = true;
      for (const std::string& piece : pieces)
        if (waited) waited = type_and_await_the_next_wait(killed, piece);
      if (waited) {
        killed.type("\r");
        at_close = true;
      }
    }
    const int exit = killed.wait_exit();
    const bool was_killed = exit == -1;
    if (!was_killed) {
      EXPECT_EQ(exit, 0);
    } else {
      ++figures.points;
      figures.at_close += at_close ? 1 : 0;
    }
    const RunResult next =
        run_redirected({.directory = s.next_dir, .arguments = {"NEXT"}}, keys_for(kNextAnswers));
    EXPECT_EQ(next.exit_code, 0) << next.errors;

    const std::string log = s.log().substr(before);
    const std::vector<std::string> mine = records_of(log, "KILLED");
    EXPECT_LE(mine.size(), 1u) << "the killed caller's record is there twice:\n" << log;
    const std::string kept = kKilledAnswers[0] + "\r\n" + kKilledAnswers[1] + "\r\n";
    const bool whole = mine.size() == 1 && mine[0] == body(kKilledAnswers);
    if (!was_killed) {
      EXPECT_TRUE(whole) << log;
    } else if (at_close) {
      // The last answer was given with the last Enter, and reaches the board at the close: a
      // kill before that loses it, never more.
      EXPECT_TRUE(whole || (mine.size() == 1 && mine[0] == kept)) << log;
    } else if (!mine.empty()) {
      // Killed while it kept what was given at a wait: that, a part of it, or nothing.
      EXPECT_EQ(kept.rfind(mine[0], 0), 0u) << log;
    }
    figures.whole += was_killed && whole ? 1 : 0;
    figures.cut_or_absent += was_killed && !whole ? 1 : 0;
    EXPECT_EQ(records_of(log, "NEXT"), std::vector<std::string>{body(kNextAnswers)}) << log;
    if (s.left_spool) {
      EXPECT_EQ(records_of(log, "LEFT"), std::vector<std::string>{body(kLeftAnswers)}) << log;
    }
    for (std::size_t at = log.find("Username "); at != std::string::npos;
         at = log.find("Username ", at + 1)) {
      EXPECT_TRUE(at == 0 || log[at - 1] == '\n') << "a record inside a line:\n" << log;
    }
    // But for one killed before its first line was in (a spool made by its name, on a network
    // file system): it holds nothing, and is left alone, as a spool just made by a run that is
    // about to lock it must be.
    for (const std::string& name : spool_files(s.next_dir)) {
      EXPECT_LT(std::filesystem::file_size(s.next_dir + "/" + name), 33u) << name << " left";
    }
    if (!was_killed || testing::Test::HasFailure()) break;
  }
  return figures;
}

}  // namespace vornak::test
