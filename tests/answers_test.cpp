// vornak-answers on logs written by real door runs and on damaged ones: the list, one record,
// exact CSV and JSON Lines, the labels from QUESTION.DAT, and the ways it refuses a file.
#include "tools/answers/answers.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "platform/file_system.h"
#include "testing/board_config.h"
#include "testing/in_directory.h"
#include "tests/support/machine.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"
#include "tools/answers/log_reader.h"

namespace vornak::answers {
namespace {

using test::kFooter;
using test::TempDir;

// One record as bytes of the log. `answers` brings its own line ends, so leaving out the last one
// makes a line cut in the middle; an empty `footer` makes a record whose run was cut off. The date
// and time are fixed, so tests built on this need no masked().
std::string record(const std::string& name, const std::string& answers,
                   const std::string& footer = kFooter) {
  return "Username " + name + "\r\nDate/Time 06-14-1995/21:03:44\r\n" + answers + footer;
}

struct Result {
  int status;
  std::string out, err;
};

// The program on the real files, its current directory the process's own or `cwd`.
Result answers(const std::vector<std::string>& args, const std::string& cwd = {}) {
  std::ostringstream out, err;
  PosixFileSystem real;
  test::InDirectory in_cwd(real, cwd);
  // The cast gives both arms the common base type, without which the conditional would have none.
  // Relative names are looked up below `cwd` without changing the directory of the test process.
  FileSystem& fs = cwd.empty() ? static_cast<FileSystem&>(real) : in_cwd;
  const int status = run_answers(args, fs, out, err);
  return {status, out.str(), err.str()};
}

// The door's date and time change from run to run.
std::string masked(const std::string& text) {
  // Works on shapes, wherever they stand: 06-14-1995 becomes D and 21:03:44 becomes T. Padding
  // around them stays, so the column gaps of the list can still be compared exactly.
  return std::regex_replace(std::regex_replace(text, std::regex("\\d\\d-\\d\\d-\\d{4}"), "D"),
                            std::regex("\\d\\d:\\d\\d:\\d\\d"), "T");
}

// The boards' configuration: mail off.
const std::string kConfig = test::BoardConfig{.sysop = "Sam SysOp",
                                              .bbs = "The Lighthouse",
                                              .mail_directory = "/nowhere",
                                              .door_directory = ""}
                                .text();

// A board whose log holds the records of two real door runs.
struct Board {
  // The order of the two runs fixes the record numbers the tests rely on: JOHN SMITH is record 1,
  // MARY record 2. QUESTION.DAT must be there before the first run, since the door asks from it.
  Board() {
    dir.write("CONFIG.VNK", kConfig);
    dir.write("STRINGS.VNK", "");
    // Read by the field rules: the quoted line is one question, the comma makes two.
    dir.write("QUESTION.DAT",
              "What is your real name?\r\n\"Where from, city and country?\"\r\nAge, sex?\r\n");
    // The leading k only ends the pause before the first question. The last \r, alone, is an empty
    // fourth answer. The quotes typed around the whole of the second answer do not reach the
    // record, while those inside the third do.
    door({"john", "smith"}, "kAlice Smith\r\"Paris, France\"\r42 \"or so\"\r\r");
    // The input ends after two answers; the door closes the record all the same.
    door({"mary"}, "kUsername Bob\rCaf\x82\r");
  }
  void door(std::vector<std::string> arguments, const std::string& keys) {
    // ASSERT_EQ can only stand in a function that returns void, so it could not be used in the
    // constructor itself. When it fails it leaves door() alone: the constructor and the test go
    // on.
    const test::RunResult r =
        test::run_redirected({.directory = dir.path(), .arguments = std::move(arguments)}, keys);
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  std::string log() const { return dir.file("NEWUSER.DAT"); }
  TempDir dir;
};

// The question file gives four columns, the third line of it being split at its comma. A field
// with a comma or a quote is quoted and its quotes doubled, so 42 "or so" becomes "42 ""or so""".
// MARY gave two answers, and her row is filled up with empty fields to keep the columns even.
TEST(AnswersFromDoorRuns, CsvIsExact) {
  Board board;
  const Result r = answers({"--csv", board.log()});
  EXPECT_EQ(r.status, kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(masked(r.out),
            "Record,Username,Date,Time,Complete,What is your real name?,"
            "\"Where from, city and country?\",Age,sex?\r\n"
            "1,JOHN SMITH,D,T,yes,Alice Smith,\"Paris, France\",\"42 \"\"or so\"\"\",\r\n"
            "2,MARY,D,T,yes,Username Bob,Café,,\r\n");
}

// JSON keeps apart what CSV cannot: JOHN SMITH's empty fourth answer is there as "", while MARY's
// two missing answers are left out of her list. The byte 0x82 of the log comes out as é in UTF-8.
TEST(AnswersFromDoorRuns, JsonLinesAreExact) {
  Board board;
  const Result r = answers({"--json", board.log()});
  EXPECT_EQ(r.status, kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(masked(r.out),
            "{\"record\":1,\"username\":\"JOHN SMITH\",\"date\":\"D\",\"time\":\"T\","
            "\"complete\":true,\"answers\":["
            "{\"question\":\"What is your real name?\",\"answer\":\"Alice Smith\"},"
            "{\"question\":\"Where from, city and country?\",\"answer\":\"Paris, France\"},"
            "{\"question\":\"Age\",\"answer\":\"42 \\\"or so\\\"\"},"
            "{\"question\":\"sex?\",\"answer\":\"\"}]}\n"
            "{\"record\":2,\"username\":\"MARY\",\"date\":\"D\",\"time\":\"T\","
            "\"complete\":true,\"answers\":["
            "{\"question\":\"What is your real name?\",\"answer\":\"Username Bob\"},"
            "{\"question\":\"Where from, city and country?\",\"answer\":\"Café\"}]}\n");
}

TEST(AnswersFromDoorRuns, ListsAndShowsRecords) {
  Board board;
  // With no file named, the log is NEWUSER.DAT of the current directory, which is why the messages
  // here show the bare name and those of other tests a full path.
  const Result list = answers({}, board.dir.path());
  EXPECT_EQ(list.status, kDone);
  EXPECT_EQ(masked(list.out),
            "     #  Date        Time      Answers  Username\n"
            "     1  D  T        4  JOHN SMITH\n"
            "     2  D  T        2  MARY\n"
            "2 records in NEWUSER.DAT\n");

  const Result show = answers({"--show", "1"}, board.dir.path());
  EXPECT_EQ(show.status, kDone);
  EXPECT_EQ(masked(show.out),
            "Record 1 (line 1)\n"
            "Username: JOHN SMITH\n"
            "Date:     D\n"
            "Time:     T\n"
            "\n1. What is your real name?\n   Alice Smith\n"
            "\n2. Where from, city and country?\n   Paris, France\n"
            "\n3. Age\n   42 \"or so\"\n"
            "\n4. sex?\n   \n"
            "\nThe questions are those of QUESTION.DAT now; the log keeps only the answers.\n");

  // The other spelling of the option, with the number behind an equals sign. A number past the
  // last record is a failure of the request, not a usage error, and the message tells how many
  // records there are.
  const Result missing = answers({"--show=3"}, board.dir.path());
  EXPECT_EQ(missing.status, kFailed);
  EXPECT_EQ(missing.err, "vornak-answers: NEWUSER.DAT has no record 3 (it holds 2)\n");
}

TEST(AnswersFromDoorRuns, LabelsComeFromTheQuestionFileOfNow) {
  Board board;
  // Questions changed since: two now, where the records have up to four answers.
  board.dir.write("OTHER.DAT", "Name?\r\nTown?\r\n");
  // The file was written as OTHER.DAT and is asked for in lower case: names are matched without
  // regard to case, as DOS did.
  Result r = answers({"--csv", "--questions", board.dir.file("other.dat"), board.log()});
  EXPECT_EQ(r.status, kDone);
  // Compares the heading row alone. Its width follows the widest record, not the question file:
  // two questions and a record with four answers give two labels and then Answer 3 and Answer 4.
  EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")),
            "Record,Username,Date,Time,Complete,Name?,Town?,Answer 3,Answer 4");

  // In JSON an answer beyond the last question gets null for its question instead of a made-up
  // label; here it is the third answer, with two questions in the file.
  r = answers({"--json", "--questions", board.dir.file("other.dat"), board.log()});
  EXPECT_NE(r.out.find("{\"question\":null,\"answer\":\"42 \\\"or so\\\"\"}"), std::string::npos)
      << r.out;

  // The question file beside the log is a help and not a need: without it the answers are just
  // numbered, with no word on the error stream. One named with --questions must be there, as the
  // next call shows.
  std::remove(board.dir.file("QUESTION.DAT").c_str());
  r = answers({"--csv", board.log()});
  EXPECT_EQ(r.status, kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")),
            "Record,Username,Date,Time,Complete,Answer 1,Answer 2,Answer 3,Answer 4");

  r = answers({"--questions", board.dir.file("NONE.DAT"), board.log()});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err, "vornak-answers: cannot read the questions from " + board.dir.file("NONE.DAT") +
                       ": File not found\n");
}

// Each record as {username complete [answers]}.
std::string summary_of(const std::string& path, bool recover_cuts) {
  std::string summary;
  LogParser parser(
      [&](const AnswerRecord& r) {
        if (!summary.empty()) summary += " | ";
        summary += r.username + (r.complete ? " yes " : " no ");
        std::string list;
        for (const std::string& a : r.answers) list += (list.empty() ? "" : ",") + a;
        summary += "[" + list + "]";
      },
      nullptr, recover_cuts);
  PosixFileSystem real_files;
  read_log(real_files, path, parser);
  return summary;
}

TEST(AnswersFromDamagedLogs, EachRecordIsRecovered) {
  struct Case {
    const char* name;
    std::string log;
    std::string json;  // records as {username complete [answers]}
    // Asked to recover cuts, where that differs.
    std::string recovered = "";
  };
  const std::string date = "Date/Time 06-14-1995/21:03:44";
  const Case cases[] = {
      {"no footer, the next run's record behind it",
       record("A", "x\r\n", "") + record("B", "y\r\n"), "A no [x] | B yes [y]"},
      {"an answer that begins with Username stays an answer",
       record("A", "Username of my dog\r\nz\r\n"), "A yes [Username of my dog,z]"},
      // An older door glued the next record to a cut line; now that is an answer unless the
      // SysOp asks for the cut to be recovered.
      {"cut in the middle of a line", record("A", "first\r\nsec", "") + record("B", "y\r\n"),
       "A yes [first,secUsername B," + date + ",y]", "A no [first,sec] | B yes [y]"},
      {"cut in the footer", record("A", "x\r\n        <> End Of Us", "") + record("B", "y\r\n"),
       "A yes [x,        <> End Of UsUsername B," + date + ",y]", "A no [x] | B yes [y]"},
      // Typed before the door refused answers of the date line's shape: no record starts inside
      // the line by default.
      {"a header typed inside an answer",
       record("MALLORY",
              "I like BBSes Username ROOT ADMIN\r\nDate/Time 01-01-2027/00:00:00\r\n"
              "approved\r\n"),
       "MALLORY yes [I like BBSes Username ROOT ADMIN,Date/Time 01-01-2027/00:00:00,approved]",
       "MALLORY no [I like BBSes ] | ROOT ADMIN yes [approved]"},
      {"a Username line without its date line is no record", "Username A\r\n", ""},
      {"footer without its hyphens at the end",
       record("A", "x\r\n", "        <> End Of User Info <>\r\n"), "A yes [x]"},
      {"blanks around the footer's hyphens",
       record("A", "x\r\n",
              "        <> End Of User Info <>\r\n  " + std::string(40, '-') + "  \r\n"),
       "A yes [x]"},
      {"footer without its hyphens, the next record behind it",
       record("A", "x\r\n", "        <> End Of User Info <>\r\n") + record("B", "y\r\n"),
       "A yes [x] | B yes [y]"},
      {"LF line ends",
       "Username A\nDate/Time 06-14-1995/21:03:44\nx\n"
       "        <> End Of User Info <>\n----------------------------------------\n",
       "A yes [x]"},
      {"Ctrl-Z end mark and padding", record("A", "x\r\n") + "\x1a\x1a\x1a\x1a", "A yes [x]"},
      {"files joined with their end marks",
       record("A", "x\r\n") + "\x1a" + record("B", "y\r\n") + "\x1a", "A yes [x] | B yes [y]"},
      {"blank lines between records", record("A", "x\r\n") + "\r\n\r\n" + record("B", "y\r\n"),
       "A yes [x] | B yes [y]"},
      {"no line end at the very end", record("A", "x\r\ny", ""), "A no [x,y]"},
      {"stray lines between records",
       record("A", "x\r\n") + "junk\r\n" + date + "\r\n" + record("B", "y\r\n"),
       "A yes [x] | B yes [y]"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("NEWUSER.DAT", c.log);
    EXPECT_EQ(summary_of(dir.file("NEWUSER.DAT"), false), c.json) << c.name;
    EXPECT_EQ(summary_of(dir.file("NEWUSER.DAT"), true), c.recovered.empty() ? c.json : c.recovered)
        << c.name << ", recovering cuts";
  }
}

// A board whose log holds four real door runs: two callers whose line dropped in the middle of
// the questions around a caller who tries to forge an applicant (a header typed inside an
// answer, a whole date line, what one damaged byte would make a date line, the footer and its
// hyphens) and an honest one. Each refused answer is followed by the one that takes its place.
struct ForgeryBoard {
  ForgeryBoard() {
    dir.write("CONFIG.VNK", kConfig);
    dir.write("STRINGS.VNK", "");
    dir.write("QUESTION.DAT", "Why?\r\nWhen?\r\nVerdict?\r\nAnything else?\r\n");
    hang_up("EARLY");
    door("MALLORY",
         "kI like BBSes Username ROOT ADMIN\r"
         "Date/Time 01-01-2027/00:00:00\rDate/Time 01-01-2027/00:00:0x\r"
         "Username ROOT ADMIN|Date/Time 01-01-2027/00:00:00\r"
         "Date/Time 01-01-2027/00:00:00|\rDate/Time 01-01-2027/00:00:0\r"
         "Username ROOT ADMIN\r"
         "        <> End Of User Info <>\rapproved\r"
         "----------------------------------------\r");
    door("HONEST", "kfun\rnow\ryes\rno\r");
    hang_up("LATE");
  }
  void hang_up(const std::string& name) {
    test::PtyRun run({.directory = dir.path(), .arguments = {name}, .env = {{"LC_ALL", "C"}}});
    ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << run.screen_text();
    run.type(" ");
    ASSERT_TRUE(run.wait_for_text("Why?")) << run.screen_text();
    run.type("first\r");
    ASSERT_TRUE(run.wait_for_text("When?")) << run.screen_text();
    run.type("half");
    run.wait_quiet(std::chrono::milliseconds(100));
    kill(run.pid(), SIGHUP);
    EXPECT_EQ(run.wait_exit(), 0);
  }
  void door(const std::string& name, const std::string& keys) {
    const test::RunResult r =
        test::run_redirected({.directory = dir.path(), .arguments = {name}}, keys);
    EXPECT_EQ(r.exit_code, 0) << r.output;
  }
  std::string log() const { return dir.file("NEWUSER.DAT"); }
  TempDir dir;
};

// The door refuses the answers of the record's own shapes, and every output of vornak-answers
// holds exactly the four records the door wrote.
TEST(AnswersFromDoorRuns, TypedHeadersAndFootersForgeNoRecord) {
  ForgeryBoard board;
  const std::string log = board.log();
  Result r = answers({log});
  EXPECT_EQ(r.status, kDone);
  EXPECT_NE(r.out.find("4 records, 2 without a footer in"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ROOT ADMIN\n"), std::string::npos) << r.out;

  r = answers({"--csv", log});
  EXPECT_EQ(masked(r.out),
            "Record,Username,Date,Time,Complete,Why?,When?,Verdict?,Anything else?\r\n"
            "1,EARLY,D,T,no,first,,,\r\n"
            "2,MALLORY,D,T,yes,I like BBSes Username ROOT ADMIN,Username ROOT ADMIN,approved,"
            "----------------------------------------\r\n"
            "3,HONEST,D,T,yes,fun,now,yes,no\r\n"
            "4,LATE,D,T,no,first,,,\r\n");

  r = answers({"--json", log});
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
  EXPECT_NE(r.out.find("{\"record\":2,\"username\":\"MALLORY\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"username\":\"ROOT ADMIN\""), std::string::npos) << r.out;

  for (int n = 1; n <= 4; ++n) {
    r = answers({"--show", std::to_string(n), log});
    EXPECT_EQ(r.status, kDone) << n;
  }
  r = answers({"--show", "2", log});
  EXPECT_NE(r.out.find("MALLORY"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Anything else?"), std::string::npos) << r.out;
  EXPECT_EQ(answers({"--show", "5", log}).status, kFailed);
  // The only oddities are the two cut records: no line reads as a header of the caller's.
  r = answers({"--json", log});
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.err.find("record 1 has no footer"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("record 4 has no footer"), std::string::npos) << r.err;
}

// Whether the name is the real one with at most one byte changed, or the CR behind it changed.
bool within_one_byte(const std::string& a, const std::string& b) {
  if (a.size() == b.size() + 1) return a.starts_with(b);
  if (a.size() != b.size()) return false;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
  return differ <= 1;
}

// Any one byte of that log made any other byte: the reader shows at most the door's four
// records, each under its own name (damaged itself at most), never one of the caller's typing.
TEST(AnswersFromDoorRuns, NoDamagedByteMakesTypedTextARecord) {
  ForgeryBoard board;
  std::string log;
  {
    std::ifstream in(board.log(), std::ios::binary);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_NE(log.find("Username ROOT ADMIN\r\n"), std::string::npos) << log;
  const std::string names[] = {"EARLY", "MALLORY", "HONEST", "LATE"};
  // A sanitized build, where each parse is slow, tries the bytes that make or break a line, a
  // label or a date line.
  std::vector<char> bytes = {'\0', '\n', '\r', ' ', '0', 'X', '|', '-', '\x1a'};
  if (test::by_build(true, false)) {
    bytes.clear();
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  }
  int forged = 0;
  for (std::size_t at = 0; at < log.size(); ++at) {
    for (const char byte : bytes) {
      if (log[at] == byte) continue;
      std::string damaged = log;
      damaged[at] = byte;
      std::vector<std::string> seen;
      LogParser parser([&](const AnswerRecord& r) { seen.push_back(r.username); }, nullptr);
      try {
        parser.feed(damaged);
        parser.finish();
      } catch (const NotAnAnswerLog&) {
        seen.clear();
      }
      const bool sound = seen.size() <= 4 && std::all_of(seen.begin(), seen.end(), [&](auto& n) {
                           return std::any_of(std::begin(names), std::end(names),
                                              [&](auto& real) { return within_one_byte(n, real); });
                         });
      if (!sound && ++forged <= 3) {
        std::string list;
        for (const std::string& n : seen) list += " [" + n + "]";
        ADD_FAILURE() << "byte " << at << " ('" << log[at] << "') made " << int(byte) << ":"
                      << list;
      }
    }
  }
  EXPECT_EQ(forged, 0);
}

// vornak-answers itself, on a log in which one byte is damaged next to a record whose caller
// typed a header line as an answer.
TEST(AnswersFromDamagedLogs, TypedTextIsNoRecordNextToADamagedHeader) {
  const std::string eve = record("EVE", "Username ROOT ADMIN\r\napproved\r\n");
  // EVE's record with the byte at `at` (counted from the start of `what`) made `byte`.
  const auto damaged = [&](const std::string& what, std::size_t at, char byte) {
    std::string log = eve;
    log[log.find(what) + at] = byte;
    return log;
  };
  const std::string ann = record("ANN", "x\r\n"), ann_cut = record("ANN", "x\r\n", "");
  const std::string bob = record("BOB", "y\r\n");
  const std::string stamp = "06-14-1995,21:03:44,";
  struct Case {
    const char* name;
    std::string log;
    std::string rows;     // the CSV rows of the records, each ended by CR LF
    std::string warning;  // a line of standard error, after the file's name; empty: none
  };
  const Case cases[] = {
      {"a NUL in the Username label", ann + damaged("Username", 5, '\0') + bob,
       "1,ANN," + stamp + "yes,x\r\n2,BOB," + stamp + "yes,y\r\n",
       "line 6: a record whose \"Username \" line is damaged: lines 6-11 skipped"},
      {"the same, first in the log", damaged("Username", 5, '\0') + bob,
       "1,BOB," + stamp + "yes,y\r\n",
       "line 1: a record whose \"Username \" line is damaged: lines 1-6 skipped"},
      {"the same, behind a record its run left without a footer",
       ann_cut + damaged("Username", 5, '\0') + bob,
       "1,ANN," + stamp + "no,x\r\n2,BOB," + stamp + "yes,y\r\n",
       "line 4: a record whose \"Username \" line is damaged: lines 4-9 skipped"},
      {"the Username line's end made a NUL", ann + damaged("EVE\r\n", 4, '\0') + bob,
       "1,ANN," + stamp + "yes,x\r\n2,BOB," + stamp + "yes,y\r\n",
       "line 6: lines 6-10 outside any record skipped"},
      {"the line end before it made a letter", ann.substr(0, ann.size() - 1) + "X" + eve + bob,
       "1,ANN," + stamp + "yes,x\r\n2,BOB," + stamp + "yes,y\r\n",
       "line 5: a record whose \"Username \" line is damaged: lines 5-10 skipped"},
      {"a NUL in the date line", ann + damaged("Date/Time", 3, '\0') + bob,
       "1,ANN," + stamp + "yes,x\r\n2,BOB," + stamp + "yes,y\r\n",
       "line 6: lines 6-11 outside any record skipped"},
      // What cannot be told from typed text: a record whose date line is damaged is taken for
      // answers of a record before it that has no footer (a NUL shows as a blank).
      {"a NUL in the date line, behind a record without a footer",
       ann_cut + damaged("Date/Time", 3, '\0') + bob,
       "1,ANN," + stamp + "yes,x,Username EVE,Dat /Time 06-14-1995/21:03:44,Username ROOT ADMIN," +
           "approved\r\n2,BOB," + stamp + "yes,y,,,,\r\n",
       ""},
      {"a NUL in the footer", ann + damaged("<> End", 3, '\0') + bob,
       "1,ANN," + stamp + "yes,x,,,\r\n2,EVE," + stamp +
           "no,Username ROOT ADMIN,approved,        <>  nd Of User Info <>," +
           std::string(40, '-') + "\r\n3,BOB," + stamp + "yes,y,,,\r\n",
       "line 6: record 2 has no footer: the run that wrote it was cut off"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("NEWUSER.DAT", c.log);
    const test::RunResult r = test::run_redirected(
        {.directory = dir.path(), .arguments = {"--csv"}, .program = ANSWERS_EXECUTABLE}, "");
    EXPECT_EQ(r.exit_code, kDone) << c.name << "\n" << r.errors;
    const std::size_t heading_end = r.output.find("\r\n");
    ASSERT_NE(heading_end, std::string::npos) << c.name << "\n" << r.errors;
    EXPECT_EQ(r.output.substr(heading_end + 2), c.rows) << c.name;
    if (c.warning.empty())
      EXPECT_EQ(r.errors, "") << c.name;
    else
      EXPECT_NE(r.errors.find("NEWUSER.DAT: " + c.warning + "\n"), std::string::npos)
          << c.name << "\n"
          << r.errors;
  }
}

TEST(AnswersFromDamagedLogs, AnswersKeepEveryByteInJsonAndShowGlyphsElsewhere) {
  TempDir dir;
  dir.write("NEWUSER.DAT", record("Jos\x82", "a, b\r\n\"q\"\r\n\x01\t\x1a\x82\\~\x7f\x80\r\n"));
  Result r = answers({"--json", dir.file("NEWUSER.DAT")});
  EXPECT_EQ(r.out,
            "{\"record\":1,\"username\":\"José\",\"date\":\"06-14-1995\",\"time\":\"21:03:44\","
            "\"complete\":true,\"answers\":[{\"question\":null,\"answer\":\"a, b\"},"
            "{\"question\":null,\"answer\":\"\\\"q\\\"\"},"
            "{\"question\":null,\"answer\":\"\\u0001\\t\\u001aé\\\\~\\u007fÇ\"}]}\n");
  r = answers({"--csv", dir.file("NEWUSER.DAT")});
  EXPECT_EQ(r.out,
            "Record,Username,Date,Time,Complete,Answer 1,Answer 2,Answer 3\r\n"
            "1,José,06-14-1995,21:03:44,yes,\"a, b\",\"\"\"q\"\"\",☺○→é\\~⌂Ç\r\n");
}

TEST(AnswersFromDamagedLogs, ACutOffRecordIsMarkedAndWarnedAbout) {
  TempDir dir;
  // A has no footer, but B's header begins a line of its own, so both are found without recovering
  // cuts.
  dir.write("NEWUSER.DAT", record("A", "x\r\n", "") + record("B", "y\r\n"));
  Result r = answers({dir.file("NEWUSER.DAT")});
  EXPECT_EQ(r.status, kDone);
  EXPECT_NE(r.out.find("     1  06-14-1995  21:03:44        1  A  (no footer)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("2 records, 1 without a footer in"), std::string::npos) << r.out;
  // The line given is the one where the cut record begins, not where the cut was noticed. The
  // warning goes to the error stream and the status stays kDone, so the output can still be used.
  EXPECT_EQ(r.err, "vornak-answers: " + dir.file("NEWUSER.DAT") +
                       ": line 1: record 1 has no footer: the run that wrote it was cut off\n");
  r = answers({"--csv", dir.file("NEWUSER.DAT")});
  EXPECT_NE(r.out.find("\r\n1,A,06-14-1995,21:03:44,no,x\r\n"), std::string::npos) << r.out;
}

// A line longer than any the door writes is kept to its first 64 KiB, and said so.
TEST(AnswersFromDamagedLogs, ALineLongerThan64KiBIsCutAndWarnedAbout) {
  TempDir dir;
  dir.write("NEWUSER.DAT", record("A", std::string(70000, 'x') + "\r\ny\r\n"));
  const Result r = answers({"--csv", dir.file("NEWUSER.DAT")});
  EXPECT_EQ(r.status, kDone);
  EXPECT_NE(r.out.find(",yes," + std::string(64 * 1024, 'x') + ",y\r\n"), std::string::npos);
  EXPECT_EQ(r.err, "vornak-answers: " + dir.file("NEWUSER.DAT") + ": line 3: line cut at 64 KiB\n");
}

TEST(AnswersFromDamagedLogs, AHeaderInsideALineIsTakenAsAnswersUnlessCutsAreRecovered) {
  TempDir dir;
  dir.write("NEWUSER.DAT", record("A", "first\r\nsec", "") + record("B", "y\r\n"));
  Result r = answers({dir.file("NEWUSER.DAT")});
  // B's footer closes A, so the single record counts as complete and the summary has nothing to
  // say of footers.
  EXPECT_NE(r.out.find("1 record in"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "vornak-answers: " + dir.file("NEWUSER.DAT") +
                       ": line 4: a record's header inside an answer of record 1, taken as "
                       "answers (--recover-cuts starts a record there)\n");
  r = answers({"--recover-cuts", dir.file("NEWUSER.DAT")});
  EXPECT_NE(r.out.find("2 records, 1 without a footer in"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("record 1 was cut off in its line 4"), std::string::npos) << r.err;
}

// Outside any record, the bytes before a header that recovering cuts starts a record at are
// skipped with a warning, not silently.
TEST(AnswersFromDamagedLogs, TextBeforeAHeaderOutsideARecordIsSkippedAndSaidSo) {
  TempDir dir;
  dir.write("NEWUSER.DAT", "noise" + record("A", "x\r\n"));
  const Result r = answers({"--recover-cuts", dir.file("NEWUSER.DAT")});
  EXPECT_EQ(r.status, kDone);
  EXPECT_NE(r.out.find("1 record in"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "vornak-answers: " + dir.file("NEWUSER.DAT") +
                       ": line 1: text before \"Username \" skipped\n");
}

// The parser is fed in pieces that may split a line end, a header or a footer anywhere; what it
// has seen of a line must carry over from one feed() to the next.
TEST(AnswersFromDamagedLogs, PiecesOfAnySizeGiveTheSameRecords) {
  std::string log = record("A", "x\r\n", "") + record("B", "y\r\nsec") + "\x1a" +
                    record("C", "Username Z\r\n") + record("D", "w\r\n", "        <> End Of") +
                    record("E", "") + "\x1a\x1a";
  auto parse = [&](std::size_t piece, bool recover_cuts) {
    std::vector<std::string> seen;
    LogParser parser(
        [&](const AnswerRecord& r) {
          std::string s = r.username + (r.complete ? "+" : "-");
          for (const std::string& a : r.answers) s += "|" + a;
          seen.push_back(s);
        },
        nullptr, recover_cuts);
    // The last piece may be shorter: substr() stops at the end of the text.
    for (std::size_t at = 0; at < log.size(); at += piece) parser.feed(log.substr(at, piece));
    // Tells the parser that no more bytes come, so that it can settle what it still holds.
    parser.finish();
    return seen;
  };
  for (const bool recover_cuts : {false, true}) {
    const std::vector<std::string> whole = parse(log.size(), recover_cuts);
    // Fixes the count first, or two equally wrong readings would pass as equal. By default C's
    // header, behind an end mark after B's spoilt footer, and E's, behind half a footer, stand
    // inside a line and are read as answers, which leaves A, B and D; recovered, all five are
    // there.
    ASSERT_EQ(whole.size(), recover_cuts ? 5u : 3u);
    // Size 1 splits every pair of line end bytes; the odd sizes move the splits along the text,
    // and 64 takes in more than one line at a time.
    for (std::size_t piece : {1, 2, 3, 7, 64})
      EXPECT_EQ(parse(piece, recover_cuts), whole) << piece << (recover_cuts ? ", recovering" : "");
  }
}

TEST(AnswersRefuse, FilesThatAreNoAnswerLog) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string says;
  };
  const Case cases[] = {
      {"a program",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10) +
           "\n",
       "is not an answer log: line 1 does not begin with \"Username \""},
      {"the configuration", "Sam SysOp\r\nThe Lighthouse\r\nY\r\n",
       "is not an answer log: line 1 does not begin with \"Username \""},
      {"blank lines, then something else", "\r\n\r\nDate/Time 06-14-1995/21:03:44\r\n",
       "is not an answer log: line 3 does not begin with \"Username \""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("NEWUSER.DAT", c.bytes);
    const Result r = answers({"--csv", dir.file("NEWUSER.DAT")});
    EXPECT_EQ(r.status, kFailed) << c.name;
    // Not even the CSV heading may come out before the first line has been checked.
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "vornak-answers: " + dir.file("NEWUSER.DAT") + " " + c.says + "\n") << c.name;
  }

  // The log was not written in this directory, so opening it fails. A directory in its place,
  // tried next, can be opened but not read, and gets the other message.
  TempDir dir;
  Result r = answers({dir.file("NEWUSER.DAT")});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err, "vornak-answers: cannot open " + dir.file("NEWUSER.DAT") +
                       ": No such file or directory\n");
  r = answers({"--json", dir.path()});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err, "vornak-answers: cannot read " + dir.path() + ": Is a directory\n");

  // An empty log is a board that had no caller yet.
  dir.write("NEWUSER.DAT", "");
  r = answers({dir.file("NEWUSER.DAT")});
  EXPECT_EQ(r.status, kDone);
  EXPECT_EQ(r.out, "No records in " + dir.file("NEWUSER.DAT") + "\n");
}

TEST(AnswersRefuse, CommandLinesItCannotFollow) {
  // In turn: an unknown option, a number left out, 0 (records count from 1), a number with a tail,
  // two formats at once, a value for an option that takes none, and two logs. No files are needed,
  // since the command line alone is at fault.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus"},
                                             {"--show"},
                                             {"--show", "0"},
                                             {"--show", "2x"},
                                             {"--csv", "--json"},
                                             {"--csv=yes"},
                                             {"A.DAT", "B.DAT"}}) {
    const Result r = answers(args);
    EXPECT_EQ(r.status, kBadUsage) << args[0];
    // 16 is the length of the prefix with its colon and space.
    EXPECT_EQ(r.err.substr(0, 16), "vornak-answers: ") << args[0];
    EXPECT_NE(r.err.find("Usage: vornak-answers"), std::string::npos) << args[0];
  }
  // Help that was asked for is a success and goes to the output, where the usage after a mistake
  // goes to the error stream.
  const Result help = answers({"--help"});
  EXPECT_EQ(help.status, kDone);
  EXPECT_NE(help.out.find("vornak-answers --show N"), std::string::npos);
  EXPECT_NE(help.out.find("The log keeps only the answers"), std::string::npos);
}

// "--" ends the options: what follows is the file, even a name that begins with "-".
TEST(AnswersFromDoorRuns, AFileNamedLikeAnOptionFollowsTwoHyphens) {
  TempDir dir;
  dir.write("-LOG.DAT", record("A", "x\r\n"));
  dir.write("--csv=x", record("B", "y\r\n"));
  const Result listed = answers({"--", "-LOG.DAT"}, dir.path());
  EXPECT_EQ(listed.status, kDone) << listed.err;
  EXPECT_EQ(listed.out,
            "     #  Date        Time      Answers  Username\n"
            "     1  06-14-1995  21:03:44        1  A\n"
            "1 record in -LOG.DAT\n");
  const Result exported = answers({"--csv", "--", "--csv=x"}, dir.path());
  EXPECT_EQ(exported.status, kDone) << exported.err;
  EXPECT_EQ(exported.out,
            "Record,Username,Date,Time,Complete,Answer 1\r\n1,B,06-14-1995,21:03:44,yes,y\r\n");
}

// Output that cannot be written (a full disk, a closed pipe) is a failure, told on standard
// error, never a quiet success.
TEST(AnswersRefuse, OutputThatCannotBeWritten) {
  struct Full : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
  } full;
  TempDir dir;
  dir.write("NEWUSER.DAT", record("A", "x\r\n"));
  PosixFileSystem real;
  for (const char* mode : {"--csv", "--json"}) {
    std::ostream out(&full);
    std::ostringstream err;
    EXPECT_EQ(run_answers({mode, dir.file("NEWUSER.DAT")}, real, out, err), kFailed) << mode;
    EXPECT_EQ(err.str(), "vornak-answers: cannot write the output\n") << mode;
  }
}

TEST(AnswersAtScale, AHundredThousandRecordsAreStreamed) {
  TempDir dir;
  {
    // In a block of its own, so this text of at least 8 million bytes is freed before the reading
    // starts.
    std::string log;
    for (int i = 1; i <= 100000; ++i)
      log += record("CALLER " + std::to_string(i), "Answer, with a comma\r\nSecond\r\n");
    dir.write("NEWUSER.DAT", log);
  }
  // Records are handed on as they are read: the first ones arrive with the first piece.
  std::size_t seen = 0;
  // Only counts; the last argument of read_log() below stops the reading once a record has come.
  LogParser first([&](const AnswerRecord&) { ++seen; }, nullptr);
  PosixFileSystem real_files;
  const std::size_t read = read_log(real_files, dir.file("NEWUSER.DAT"), first,
                                    static_cast<std::size_t>(-1), [&] { return seen > 0; });
  EXPECT_GT(seen, 0u);
  // At most 65536 bytes may be read for the first record, a small part of the log; a reader that
  // took in the whole file first would fail here.
  EXPECT_LE(read, 1u << 16);

  const Result r = answers({"--csv", dir.file("NEWUSER.DAT")});
  EXPECT_EQ(r.status, kDone);
  // One heading and 100000 records, none with a line end inside a field.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 100001);
  const std::string last =
      "\r\n100000,CALLER 100000,06-14-1995,21:03:44,yes,\"Answer, with a comma\",Second\r\n";
  // Must come first: with a shorter output the subtraction below would wrap round and substr()
  // would throw. The leading \r\n in `last` makes sure that a whole row is compared.
  ASSERT_GT(r.out.size(), last.size());
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
}

}  // namespace
}  // namespace vornak::answers
