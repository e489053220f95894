// A record's way into the shared answer log when runs are killed, hung up and terminated at any
// moment while others append: a record cut by a kill never swallows the next one, a record of
// any length arrives whole and in one place, and no record a run kept is lost or doubled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kill_points.h"
#include "tests/support/nodes.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using Clock = std::chrono::steady_clock;

// A record as a reader that goes by lines finds it: a line "Username X" begins one, with its
// Date/Time line; its answers run to the footer, or to the next record's header.
struct LoggedRecord {
  std::string user;
  std::vector<std::string> answers;
  bool footer = false;
};

std::vector<LoggedRecord> records_by_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  static const std::regex date("Date/Time \\d\\d-\\d\\d-\\d{4}/\\d\\d:\\d\\d:\\d\\d");
  std::vector<LoggedRecord> records;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Username ", 0) != 0) continue;
    LoggedRecord record;
    record.user = lines[i].substr(9);
    // A header that a kill cut leaves the start of its Date/Time line as the record's answer.
    std::size_t j = i + 1 < lines.size() && std::regex_match(lines[i + 1], date) ? i + 2 : i + 1;
    for (; j < lines.size(); ++j) {
      if (lines[j] == "        <> End Of User Info <>") {
        record.footer = j + 1 < lines.size() && lines[j + 1] == std::string(40, '-');
        break;
      }
      if (lines[j].rfind("Username ", 0) == 0) break;
      record.answers.push_back(lines[j]);
    }
    records.push_back(std::move(record));
    i = j - 1;
  }
  return records;
}

// Where a header starts inside a line: the next record glued to a cut one.
std::vector<std::size_t> headers_inside_lines(const std::string& log) {
  std::vector<std::size_t> glued;
  for (std::size_t at = log.find("Username "); at != std::string::npos;
       at = log.find("Username ", at + 1)) {
    if (at > 0 && log[at - 1] != '\n') glued.push_back(at);
  }
  return glued;
}

// What vornak-answers reads in the board's log: each record's user, whether it is complete,
// and its answers.
std::vector<LoggedRecord> listed_by_answers(const std::string& board) {
  RunResult listed = run_redirected(
      {.directory = board, .arguments = {"--json"}, .program = beside_door("vornak-answers")}, "");
  EXPECT_EQ(listed.exit_code, 0) << listed.errors;
  static const std::regex user("\"username\":\"([^\"]*)\"");
  static const std::regex answer("\"answer\":\"([^\"]*)\"");
  std::vector<LoggedRecord> records;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    LoggedRecord record;
    std::smatch m;
    if (std::regex_search(line, m, user)) record.user = m[1];
    record.footer = line.find("\"complete\":true") != std::string::npos;
    for (std::sregex_iterator it(line.begin(), line.end(), answer), end; it != end; ++it)
      record.answers.push_back((*it)[1]);
    records.push_back(std::move(record));
  }
  return records;
}

// Whether the answers are what was typed, or a start of it that a kill or a hangup cut: whole
// answers, the last of them perhaps cut short; behind all of them, what a kill left of the
// footer's first line.
bool typed_start(std::vector<std::string> logged, const std::vector<std::string>& typed) {
  const std::string footer = "        <> End Of User Info <>";
  if (logged.size() == typed.size() + 1 && footer.rfind(logged.back(), 0) == 0) logged.pop_back();
  // A kill inside the header leaves the start of its Date/Time line, and nothing after it.
  const std::string date = "Date/Time 99-99-9999/99:99:99";
  auto starts_date = [&](const std::string& line) {
    if (line.size() > date.size()) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const bool digit = line[i] >= '0' && line[i] <= '9';
      if (date[i] == '9' ? !digit : line[i] != date[i]) return false;
    }
    return true;
  };
  if (logged.size() == 1 && starts_date(logged[0])) logged.clear();
  if (logged.size() > typed.size()) return false;
  for (std::size_t i = 0; i < logged.size(); ++i) {
    const bool last = i + 1 == logged.size();
    if (logged[i] != typed[i] && !(last && typed[i].rfind(logged[i], 0) == 0)) return false;
  }
  return true;
}

std::string keys_of(const std::vector<std::string>& answers) {
  std::string keys = "k";
  for (const std::string& answer : answers) keys += answer + "\r";
  return keys;
}

std::string board_questions(int n) {
  std::string q;
  for (int i = 1; i <= n; ++i) q += "Q" + std::to_string(i) + "\r\n";
  return q;
}

struct Board {
  explicit Board(int questions) {
    dir.write("CONFIG.VNK", config("N", ""));
    dir.write("STRINGS.VNK", "Welcome.\r\n");
    dir.write("QUESTION.DAT", board_questions(questions));
    dir.write("NEWUSER.DAT", "");
  }
  TempDir dir, outputs;
};

// Waits until the file holds the text (the run has come that far).
bool file_shows(const std::string& path, const std::string& text,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    if (f) {
      char buffer[65536];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
      std::fclose(f);
    }
    if (bytes.find(text) != std::string::npos) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A run killed while it wrote left its last line without a line end: the next run's record
// starts on a line of its own, so that both a reader going by lines and vornak-answers find it,
// and the cut record is read as cut.
TEST(Kills, ARecordCutByAKillNeverSwallowsTheNextOne) {
  Board board(2);
  const std::string cut = "Username CUT\r\nDate/Time 01-02-1995/10:00:00\r\nfirst\r\nzzzz";
  board.dir.write("NEWUSER.DAT", cut);
  RunResult run =
      run_redirected({.directory = board.dir.path(), .arguments = {"NEXT"}}, "kone\rtwo\r");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string log = board.dir.read("NEWUSER.DAT");
  ASSERT_EQ(log.compare(0, cut.size(), cut), 0) << "the cut record changed";
  EXPECT_EQ(log.substr(cut.size(), 17), "\r\nUsername NEXT\r\n");
  EXPECT_TRUE(headers_inside_lines(log).empty());
  const std::vector<LoggedRecord> listed = listed_by_answers(board.dir.path());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].user, "CUT");
  EXPECT_FALSE(listed[0].footer);
  EXPECT_EQ(listed[0].answers, (std::vector<std::string>{"first", "zzzz"}));
  EXPECT_EQ(listed[1].user, "NEXT");
  EXPECT_TRUE(listed[1].footer);
  EXPECT_EQ(listed[1].answers, (std::vector<std::string>{"one", "two"}));
}

// Answers of `length` letters, different for each caller and question.
std::vector<std::string> answers_of(std::mt19937& random, int count, int length) {
  static const std::string letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
  std::vector<std::string> answers;
  for (int q = 0; q < count; ++q) {
    std::string answer;
    for (int n = 0; n < length; ++n) answer += letters[letter(random)];
    answers.push_back(answer);
  }
  return answers;
}

// Round after round, one caller with a record of 48 KB is killed (SIGKILL) within a
// millisecond of its last Enter, while three others finish at the same moment and append.
// Whatever the kill met (the answers, the record's spool, the wait for the lock, the write),
// no header ever starts inside a line, the others' records are read whole, and the killed
// record is there whole, cut short, or not at all, never twice.
TEST(Kills, AKillDuringTheCloseOfALongRecordTearsNoOtherRecord) {
  constexpr int kQuestions = 190;  // of 255 letters: 48 KB
  Board board(kQuestions);
  std::mt19937 random(4848);
  std::map<std::string, std::vector<std::string>> typed;
  std::set<std::string> killed_users;
  const int round_count = by_build(30, 12);
  for (int round = 0; round < round_count; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string big = "BIG" + std::to_string(round);
    typed[big] = answers_of(random, kQuestions, 255);
    killed_users.insert(big);
    std::vector<std::unique_ptr<PipeCaller>> callers;
    std::vector<std::string> users = {big};
    for (int n = 0; n < 3; ++n) {
      users.push_back("R" + std::to_string(round) + "SHORT" + std::to_string(n));
      typed[users.back()] = std::vector<std::string>(kQuestions, "");
      for (int q = 0; q < kQuestions; q += 37) typed[users.back()][q] = "x" + std::to_string(q);
    }
    for (const std::string& user : users) {
      callers.push_back(
          std::make_unique<PipeCaller>(board.dir.path(), board.outputs.file(user), user));
      const std::string keys = keys_of(typed[user]);
      callers.back()->type(keys.substr(0, keys.size() - 1));
    }
    for (const std::string& user : users)
      ASSERT_TRUE(file_shows(board.outputs.file(user), "Q" + std::to_string(kQuestions) + "\r\n"))
          << user << " never came to the last question";
    for (auto& caller : callers) caller->type("\r");
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1000)(random)));
    kill(callers[0]->pid(), SIGKILL);
    callers[0]->wait_exit();
    for (std::size_t n = 1; n < callers.size(); ++n)
      EXPECT_EQ(callers[n]->wait_exit(), 0) << users[n];
  }
  // A run after the last round adds what a killed run left in its spool.
  RunResult last = run_redirected({.directory = board.dir.path(), .arguments = {"LAST"}},
                                  keys_of(std::vector<std::string>(kQuestions, "")));
  ASSERT_EQ(last.exit_code, 0);
  typed["LAST"] = std::vector<std::string>(kQuestions, "");

  const std::string log = board.dir.read("NEWUSER.DAT");
  EXPECT_TRUE(headers_inside_lines(log).empty()) << "a header starts inside a line";
  for (const std::string& name : spool_files(board.dir.path()))
    ADD_FAILURE() << "left: " << name << ": " << board.dir.read(name).size()
                  << " bytes: " << board.dir.read(name).substr(0, 80);
  const std::vector<LoggedRecord> by_lines = records_by_lines(log);
  const std::vector<LoggedRecord> listed = listed_by_answers(board.dir.path());
  EXPECT_EQ(listed.size(), by_lines.size());
  std::map<std::string, int> seen;
  int whole = 0, cut = 0;
  for (const LoggedRecord& record : listed) {
    ++seen[record.user];
    ASSERT_TRUE(typed.count(record.user)) << "a record of " << record.user;
    if (killed_users.count(record.user)) {
      EXPECT_TRUE(typed_start(record.answers, typed[record.user]))
          << record.user << ": " << testing::PrintToString(record.answers);
      (record.footer && record.answers == typed[record.user] ? whole : cut) += 1;
    } else {
      EXPECT_TRUE(record.footer) << record.user << "'s record is not whole";
      EXPECT_EQ(record.answers, typed[record.user]) << record.user;
    }
  }
  for (const auto& [user, answers] : typed) {
    EXPECT_LE(seen[user], 1) << user << "'s record is there twice";
    if (!killed_users.count(user)) {
      EXPECT_EQ(seen[user], 1) << user << "'s record is missing";
    }
  }
  std::cout << round_count << " rounds, one 48 KB record killed in each: " << whole << " whole, "
            << cut << " cut short, " << round_count - whole - cut << " not there; "
            << listed.size() - static_cast<std::size_t>(whole + cut)
            << " other records, all whole\n";
}

// One caller's record of 3 MB (12,000 answers of 255 letters) reaches the log in one piece
// while eight others with the same questions append theirs.
TEST(Kills, ARecordOfSeveralMegabytesArrivesWholeAmongShortOnes) {
  constexpr int kQuestions = 12000;
  Board board(kQuestions);
  std::mt19937 random(3000000);
  std::map<std::string, std::vector<std::string>> typed;
  typed["HUGE"] = answers_of(random, kQuestions, 255);
  std::vector<std::unique_ptr<PipeCaller>> callers;
  callers.push_back(
      std::make_unique<PipeCaller>(board.dir.path(), board.outputs.file("HUGE"), "HUGE"));
  for (int n = 0; n < 8; ++n) {
    const std::string user = "SHORT" + std::to_string(n);
    typed[user] = std::vector<std::string>(kQuestions, "");
    typed[user][static_cast<std::size_t>(n) * 1000] = user;
    callers.push_back(
        std::make_unique<PipeCaller>(board.dir.path(), board.outputs.file(user), user));
  }
  // The long one types in pieces while the others type all of theirs.
  const std::string huge_keys = keys_of(typed["HUGE"]);
  const std::size_t piece = huge_keys.size() / 8 + 1;
  for (int n = 0; n < 8; ++n) {
    callers[0]->type(huge_keys.substr(static_cast<std::size_t>(n) * piece, piece));
    callers[static_cast<std::size_t>(n) + 1]->type(keys_of(typed["SHORT" + std::to_string(n)]));
  }
  for (auto& caller : callers) EXPECT_EQ(caller->wait_exit(), 0);

  const std::string log = board.dir.read("NEWUSER.DAT");
  std::string body;
  for (const std::string& answer : typed["HUGE"]) body += answer + "\r\n";
  body += kFooter;
  EXPECT_GT(body.size(), 3'000'000u);
  const std::size_t at = log.find("Username HUGE\r\n");
  ASSERT_NE(at, std::string::npos);
  const std::size_t date_end = log.find("\r\n", at + 15) + 2;
  EXPECT_EQ(log.compare(date_end, body.size(), body), 0) << "the long record is not in one piece";
  EXPECT_TRUE(headers_inside_lines(log).empty());
  const std::vector<LoggedRecord> records = records_by_lines(log);
  ASSERT_EQ(records.size(), 9u);
  for (const LoggedRecord& record : records) {
    EXPECT_TRUE(record.footer) << record.user;
    EXPECT_EQ(record.answers, typed[record.user]) << record.user;
  }
  EXPECT_TRUE(spool_files(board.dir.path()).empty());
}

// Many nodes at once, on pipes and on terminals, a few hundred runs in all: most are ended by
// SIGHUP, SIGTERM or SIGKILL at a random moment of the interview (some right after the last
// Enter), the rest finish. Every record in the log is checked: no node hangs, no record is
// doubled, every record of a run that finished is whole, every hung-up or terminated run's
// record is there (what was typed, or the start of it), and a killed run's is that or absent.
TEST(Kills, ASoakOfHangupsTerminationsAndKillsKeepsEveryRecordItShould) {
  constexpr int kQuestions = 12;
  constexpr int kAtOnce = 12;
  enum class Fate { Finishes, Hangup, Terminate, Kill };
  Board board(kQuestions);
  std::mt19937 random(1717);
  std::map<std::string, std::vector<std::string>> typed;
  std::map<std::string, Fate> fates;
  const int batches = by_build(25, 15);
  int hung = 0, runs = 0;
  std::map<Fate, int> count;
  for (int batch = 0; batch < batches; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    std::vector<std::unique_ptr<Caller>> callers;
    std::vector<std::string> users;
    std::vector<Fate> batch_fates;
    for (int n = 0; n < kAtOnce; ++n) {
      const std::string user = "B" + std::to_string(batch) + "N" + std::to_string(n);
      users.push_back(user);
      const int roll = std::uniform_int_distribution<int>(0, 99)(random);
      const Fate fate = roll < 25   ? Fate::Hangup
                        : roll < 45 ? Fate::Terminate
                        : roll < 65 ? Fate::Kill
                                    : Fate::Finishes;
      batch_fates.push_back(fate);
      fates[user] = fate;
      ++count[fate];
      typed[user] =
          answers_of(random, kQuestions, std::uniform_int_distribution<int>(8, 30)(random));
      if (n % 3 == 2) {
        auto terminal = std::make_unique<TerminalCaller>(board.dir.path(), user);
        ASSERT_TRUE(terminal->ready()) << user;
        callers.push_back(std::move(terminal));
      } else {
        callers.push_back(
            std::make_unique<PipeCaller>(board.dir.path(), board.outputs.file(user), user));
      }
    }
    // Each types all its answers, or (ended early) only some; 40 % of those ended are ended
    // right after their last Enter, as their records close, while the others close theirs.
    std::vector<bool> at_close(kAtOnce, false);
    for (int n = 0; n < kAtOnce; ++n) {
      int answered = kQuestions;
      if (batch_fates[n] != Fate::Finishes) {
        at_close[n] = std::uniform_int_distribution<int>(0, 9)(random) < 4;
        if (!at_close[n]) answered = std::uniform_int_distribution<int>(0, kQuestions - 1)(random);
      }
      std::vector<std::string> given(typed[users[n]].begin(), typed[users[n]].begin() + answered);
      std::string keys = keys_of(given);
      if (at_close[n]) keys.pop_back();  // the last Enter comes with the signal
      callers[n]->type(keys);
    }
    for (int n = 0; n < kAtOnce; ++n) {
      if (batch_fates[n] == Fate::Finishes) continue;
      // The interview has begun, so the record's channel is open; or the last question waits.
      const std::string shown = at_close[n] ? "Q" + std::to_string(kQuestions) : "Q1";
      if (n % 3 == 2) {
        ASSERT_TRUE(static_cast<TerminalCaller*>(callers[n].get())->shows(shown)) << users[n];
      } else {
        ASSERT_TRUE(file_shows(board.outputs.file(users[n]), shown)) << users[n];
      }
      if (at_close[n]) callers[n]->type("\r");
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1500)(random)));
      const int signal = batch_fates[n] == Fate::Hangup      ? SIGHUP
                         : batch_fates[n] == Fate::Terminate ? SIGTERM
                                                             : SIGKILL;
      kill(callers[n]->pid(), signal);
      if (!ended_within(callers[n]->pid(), std::chrono::seconds(5))) {
        ++hung;
        ADD_FAILURE() << users[n] << " did not end after its signal";
      }
    }
    for (int n = 0; n < kAtOnce; ++n) {
      for (auto& caller : callers) caller->read_output();
      const int code = callers[n]->wait_exit();
      if (batch_fates[n] != Fate::Kill) {
        EXPECT_EQ(code, 0) << users[n];
      }
      ++runs;
    }
  }
  // A run after the last batch adds what the killed and hung-up runs left in their spools.
  RunResult last = run_redirected({.directory = board.dir.path(), .arguments = {"LAST"}},
                                  keys_of(std::vector<std::string>(kQuestions, "x")));
  ASSERT_EQ(last.exit_code, 0);
  typed["LAST"] = std::vector<std::string>(kQuestions, "x");
  fates["LAST"] = Fate::Finishes;

  const std::string log = board.dir.read("NEWUSER.DAT");
  EXPECT_TRUE(headers_inside_lines(log).empty()) << "a header starts inside a line";
  EXPECT_TRUE(spool_files(board.dir.path()).empty());
  const std::vector<LoggedRecord> listed = listed_by_answers(board.dir.path());
  EXPECT_EQ(listed.size(), records_by_lines(log).size());
  std::map<std::string, int> seen;
  int whole = 0, cut = 0;
  for (const LoggedRecord& record : listed) {
    ASSERT_TRUE(typed.count(record.user)) << "a record of " << record.user;
    ++seen[record.user];
    const bool complete = record.footer && record.answers == typed[record.user];
    (complete ? whole : cut) += 1;
    if (fates[record.user] == Fate::Finishes) {
      EXPECT_TRUE(complete) << record.user << "'s record is not whole";
    } else {
      EXPECT_TRUE(typed_start(record.answers, typed[record.user]))
          << record.user << ": " << testing::PrintToString(record.answers);
    }
  }
  int killed_absent = 0;
  for (const auto& [user, fate] : fates) {
    EXPECT_LE(seen[user], 1) << user << "'s record is there twice";
    if (fate == Fate::Kill) {
      killed_absent += seen[user] == 0 ? 1 : 0;
    } else {
      EXPECT_EQ(seen[user], 1) << user << "'s record is missing";
    }
  }
  EXPECT_EQ(hung, 0);
  std::cout << runs << " runs, " << kAtOnce << " at once: " << count[Fate::Hangup] << " SIGHUP, "
            << count[Fate::Terminate] << " SIGTERM, " << count[Fate::Kill] << " SIGKILL, "
            << count[Fate::Finishes] << " finished; records: " << whole << " whole, " << cut
            << " cut short (hangups and kills), " << killed_absent
            << " killed runs without one; nodes hung: " << hung << "\n";
}

// A run adds what other runs left only after its own record, and a hangup while it copies
// another run's spool ends it at once: the copy stops, what went of it is taken back, and the
// spool waits, whole, for a later run. On the faulty file system each append to the log takes a
// tenth of a second, as on a slow disk: the copy of a spool of 4 MB would last six seconds.
TEST(Kills, AHangupWhileAnotherRunsSpoolIsCopiedEndsTheRunAtOnce) {
  Board board(1);
  const std::string left_text = "Username LEFT\r\n" + std::string(4 << 20, 'x') + "\r\n";
  const std::string left = "VNKSPOOL " + std::string(19, ' ') + "- 0\r\n" + left_text;
  board.dir.write("NEWUSER.DAT.1.SPL", left);
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  const RunOptions options{.directory = board.dir.path(),
                           .arguments = {"NOW"},
                           .env = {{"VORNAK_TEST_FAULT", "NEWUSER.DAT:slow-append"}},
                           .program = faulty_executable_path()};
  const pid_t run = fork();
  if (run == 0) {
    dup2(in[0], STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    exec_program(options);
  }
  close(in[0]);
  ASSERT_EQ(write(in[1], "kone\r", 5), 5);
  // The copy has begun: its first piece is in the log.
  ASSERT_TRUE(file_shows(board.dir.file("NEWUSER.DAT"), "Username LEFT"));
  kill(run, SIGHUP);
  std::chrono::milliseconds took{0};
  EXPECT_TRUE(ended_within(run, kGoneLimit, &took)) << "it went on copying";
  EXPECT_EQ(reap(run, Clock::now() + std::chrono::seconds(10)), 0);
  close(in[1]);
  std::cout << "the hangup ended the run after " << took.count() << " ms\n";
  const std::string log = board.dir.read("NEWUSER.DAT");
  EXPECT_TRUE(log.starts_with("Username NOW\r\n")) << log.substr(0, 80);
  EXPECT_TRUE(log.ends_with("one\r\n" + kFooter)) << "a part of the spool stayed in the log";
  EXPECT_EQ(board.dir.read("NEWUSER.DAT.1.SPL"), left);

  RunResult next = run_redirected({.directory = board.dir.path(), .arguments = {"NEXT"}}, "k\r");
  ASSERT_EQ(next.exit_code, 0);
  const std::string after = board.dir.read("NEWUSER.DAT");
  EXPECT_EQ(after.substr(0, log.size()), log);
  EXPECT_TRUE(after.ends_with(kFooter + left_text)) << "the spool was not delivered whole";
  EXPECT_EQ(after.find("Username NEXT\r\n"), log.size());
  EXPECT_TRUE(spool_files(board.dir.path()).empty());
}

// A caller killed (SIGKILL) while the door waits for an answer, on a pipe and on a terminal:
// every answer given before is on the board, and the next run adds them to the log, as a
// record cut short.
TEST(Kills, AKillWhileTheDoorWaitsForAnAnswerLosesNoneGivenBefore) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "on a pipe");
    Board board(3);
    std::unique_ptr<Caller> caller;
    if (terminal) {
      auto on_terminal = std::make_unique<TerminalCaller>(board.dir.path(), "THINKER");
      ASSERT_TRUE(on_terminal->ready());
      caller = std::move(on_terminal);
    } else {
      caller =
          std::make_unique<PipeCaller>(board.dir.path(), board.outputs.file("THINKER"), "THINKER");
    }
    ASSERT_TRUE(waits_for_a_key(caller->pid()));
    ASSERT_TRUE(type_and_await_the_next_wait(*caller, "kone\r"));
    ASSERT_TRUE(type_and_await_the_next_wait(*caller, "two\r"));
    ASSERT_EQ(kill(caller->pid(), SIGKILL), 0);
    EXPECT_EQ(caller->wait_exit(), -1);
    EXPECT_EQ(board.dir.read("NEWUSER.DAT"), "");

    RunResult next =
        run_redirected({.directory = board.dir.path(), .arguments = {"NEXT"}}, "ka\rb\rc\r");
    ASSERT_EQ(next.exit_code, 0) << next.errors;
    const std::vector<LoggedRecord> listed = listed_by_answers(board.dir.path());
    ASSERT_EQ(listed.size(), 2u) << board.dir.read("NEWUSER.DAT");
    EXPECT_EQ(listed[0].user, "NEXT");
    EXPECT_TRUE(listed[0].footer);
    EXPECT_EQ(listed[1].user, "THINKER");
    EXPECT_EQ(listed[1].answers, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(listed[1].footer);
    EXPECT_TRUE(spool_files(board.dir.path()).empty());
  }
}

// The door killed at each step of its record's way into the log in turn, placed exactly at
// the N-th call of the step: while it keeps the answers given at each wait (the spool's making,
// naming and writes), and at the close (the spool's last write and first line, each append to
// the log, before it and half-way through it, the sync, the spool's unlink); the same with
// another run's spool on the board, which this run delivers after its own. After the next run,
// every record is there once: whole where the kill came after the last Enter, the answers
// given or none where it came before, the other runs' whole; no spool left behind.
TEST(Kills, AKillAtAnyStepOfARecordsWayLeavesEachRecordOnceAndWhole) {
  struct Row {
    const char* op;
    bool half;
  };
  const Row rows[] = {{"append", false}, {"append", true}, {"write", false},
                      {"sync", false},   {"name", false},  {"unlink", false}};
  for (const bool left : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.op) + (row.half ? " (half)" : "") +
                   (left ? ", another run's spool to deliver" : ""));
      Board board(3);
      const KillSweepFigures f =
          sweep_kill_points({.killed_dir = board.dir.path(),
                             .next_dir = board.dir.path(),
                             .outputs = board.outputs.path(),
                             .log = [&] { return board.dir.read("NEWUSER.DAT"); },
                             .op = row.op,
                             .half = row.half,
                             .left_spool = left});
      EXPECT_GT(f.points, 0) << "no such step";
      std::cout << row.op << (row.half ? " (half)" : "") << (left ? ", delivering" : "") << ": "
                << f.points << " kill points, " << f.at_close << " after the last Enter; "
                << f.whole << " records whole after, " << f.cut_or_absent
                << " with only the answers kept at the last wait, or a start of them\n";
      if (HasFailure()) return;
    }
  }
}

// The files in a directory that a rewrite of `name` made beside it: NAME.$<tag>.
std::vector<std::string> rewrites_left(const std::string& directory, const std::string& name) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string found = entry.path().filename().string();
    if (found.rfind(name + ".$", 0) == 0) left.push_back(found);
  }
  return left;
}

// The configuration editor killed (SIGKILL, at the call of the file system named) while it
// writes CONFIG.VNK anew: the file keeps its old contents whole, also where CONFIG.VNK is the
// SysOp's own link to a file elsewhere, which stays a link. What the killed run left beside the
// file is removed by the next run that writes it.
TEST(Kills, AFileWrittenAnewStaysWholeAfterAKillAndTheNextRewriteLeavesNothingBehind) {
  struct Row {
    const char* what;
    const char* fault;
    bool through_link;
  };
  const Row rows[] = {
      {"killed at its first write", "kill-at-write", false},
      {"killed at the rename", "kill-at-replace", false},
      {"through the SysOp's link, killed at its first write", "kill-at-write", true},
      {"through the SysOp's link, killed at the rename", "kill-at-replace", true},
  };
  const std::string editor_keys = "\rAnn\rNode BBS\rN\r/a\r/b\r7\r14\rn\r";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir board, elsewhere;
    board.write("QUESTION.DAT", "Q?\r\n");
    board.write("STRINGS.VNK", "Hello.\r\n");
    const std::string old = config("N", "/a", board.path());
    const TempDir& holder = row.through_link ? elsewhere : board;
    const std::string name = row.through_link ? "board.cfg" : "CONFIG.VNK";
    holder.write(name, old);
    if (row.through_link) {
      ASSERT_EQ(symlink(elsewhere.file(name).c_str(), board.file("CONFIG.VNK").c_str()), 0);
    }
    auto is_link = [&] {
      struct stat st {};
      return lstat(board.file("CONFIG.VNK").c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    };

    RunResult killed =
        run_redirected({.directory = board.path(),
                        .arguments = {"-MC"},
                        .env = {{"VORNAK_TEST_FAULT", std::string("CONFIG.VNK:") + row.fault}},
                        .program = faulty_executable_path()},
                       editor_keys);
    ASSERT_EQ(killed.exit_code, -1) << "the run was not killed: " << killed.output;
    EXPECT_EQ(holder.read(name), old) << "the file was not left whole";
    EXPECT_EQ(is_link(), row.through_link);
    if (std::string(row.fault) == "kill-at-replace") {
      EXPECT_EQ(rewrites_left(holder.path(), name).size(), 1u) << "the kill left nothing behind";
    }

    RunResult next = run_redirected({.directory = board.path(), .arguments = {"-MC"}}, editor_keys);
    ASSERT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(holder.read(name).substr(0, 15), "Ann\r\nNode BBS\r\n");
    EXPECT_EQ(is_link(), row.through_link);
    EXPECT_TRUE(rewrites_left(holder.path(), name).empty())
        << rewrites_left(holder.path(), name).front();
    EXPECT_TRUE(rewrites_left(board.path(), "CONFIG.VNK").empty());
  }
}

}  // namespace
}  // namespace vornak::test
