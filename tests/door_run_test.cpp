// Whole door runs of the executable with redirected streams: the bytes the caller receives,
// the record in the answer log, the notice and the mail tool's command line, and the ways a
// run fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <regex>
#include <set>

#include "testing/board_config.h"
#include "tests/support/local_time.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

// These are the bytes up to the pause. They hold no colour sequences although the settings name
// two colours, so a comparison against this text also shows that a redirected run sends plain
// text. Failure cases that start the door twice expect the whole block twice.
const std::string kWelcome =
    "\r\n"
    "                         V O R N A K  \r\n"
    "                      Version 1.92\r\n"
    "\r\n"
    "[Paused]\r\n";
const std::string kThanks = "Thank you for using Vornak!!\r\n";

// The defaults describe a board with mail switched off, so the mail directories matter only to
// tests that pass "Y". Colours are passed as text, which lets a case give values the door must
// refuse, such as "32" or "-1".
std::string config(const std::string& mail = "N", const std::string& to = "",
                   const std::string& slmail_dir = "/nowhere", const std::string& own_dir = "",
                   const std::string& mcol = "11", const std::string& mcol2 = "14") {
  return BoardConfig{.sysop = "Sam SysOp",
                     .bbs = "The Lighthouse",
                     .mail = mail,
                     .recipient = to,
                     .mail_directory = slmail_dir,
                     .door_directory = own_dir,
                     .colour = mcol,
                     .title_colour = mcol2}
      .text();
}

// Each test builds its own board in a fresh directory, so no log or notice carries over between
// tests. A test replaces the files it cares about after construction and before calling run, since
// the door reads them when it starts.
struct Board {
  Board() {
    dir.write("CONFIG.VNK", config());
    // The second line is quoted to show that the quotes are dropped while the leading blanks and
    // the comma inside them are kept.
    dir.write("STRINGS.VNK", "Welcome to the board.\r\n\"  Quoted, with a comma\"\r\n");
    dir.write("QUESTION.DAT", "Your real name?\r\nWhere from?\r\n");
  }
  // The default words reach the record as the single upper-case name JOHN DOE. The board survives
  // the call, so a second run on it sees the files the first one left.
  RunResult run(const std::string& input, std::vector<std::string> arguments = {"john", "doe"}) {
    return run_redirected({.directory = dir.path(), .arguments = std::move(arguments)}, input);
  }
  TempDir dir;
};

TEST(DoorRun, AWholeInterviewGivesExactBytesAndOneRecord) {
  Board board;
  // The first key only answers the pause. After that each carriage return ends one answer, and the
  // second answer needs its quotes because it holds a comma.
  RunResult r = board.run(
      "k"
      "Alice Smith\r"
      "\"Paris, France\"\r");
  EXPECT_EQ(r.exit_code, 0);
  // Each answer is echoed after one blank, which is the prompt. The quotes typed around the second
  // answer appear on the screen but not in the record checked below.
  EXPECT_EQ(r.output, kWelcome +
                          "Welcome to the board.\r\n"
                          "  Quoted, with a comma\r\n"
                          "\r\n"
                          "Your real name?\r\n"
                          " Alice Smith\r\n"
                          "Where from?\r\n"
                          " \"Paris, France\"\r\n" +
                          kThanks);
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            "Username JOHN DOE\r\nDate/Time D/T\r\nAlice Smith\r\nParis, France\r\n" + kFooter);
}

// Each row gives the question file, the keys typed and both results, so a change in how fields are
// split shows up in the screen text and in the log together.
TEST(DoorRun, TheQuestionFileIsReadByTheFieldRules) {
  struct Case {
    const char* name;
    std::string questions;
    std::string keys;  // after the pause key
    std::string screen;
    std::string answers;
  };
  // An unquoted comma ends a field and the blanks after it are skipped, so "Name, age?" asks
  // "Name" and then "age?" and takes two answers. An empty line is a question too, even as the
  // last one, while a missing final line end loses nothing. An answer of three blanks is echoed as
  // typed after the prompt, giving four blanks, yet is logged as an empty line.
  const Case cases[] = {
      {"empty file", "", "", "", ""},
      {"comma splits", "Name, age?\r\n", "a\rb\r", "Name\r\n a\r\nage?\r\n b\r\n", "a\r\nb\r\n"},
      {"quoted keeps", "\"Name, age?\"\r\n", "a\r", "Name, age?\r\n a\r\n", "a\r\n"},
      {"empty line asked", "One\r\n\r\nTwo\r\n", "1\r\r2\r", "One\r\n 1\r\n\r\n \r\nTwo\r\n 2\r\n",
       "1\r\n\r\n2\r\n"},
      {"empty last line", "One\r\n\r\n", "1\r\r", "One\r\n 1\r\n\r\n \r\n", "1\r\n\r\n"},
      {"no line end", "One", "1\r", "One\r\n 1\r\n", "1\r\n"},
      {"answer edited with backspace", "One\r\n", "Alix\bce\r", "One\r\n Alice\r\n", "Alice\r\n"},
      {"enter alone and blanks", "One\r\nTwo\r\n", "\r   \r", "One\r\n \r\nTwo\r\n    \r\n",
       "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Board board;
    // With no introduction text, only one empty line stands between the pause and the first
    // question, so the expected screen can be built from the row alone.
    board.dir.write("STRINGS.VNK", "");
    board.dir.write("QUESTION.DAT", c.questions);
    RunResult r = board.run("k" + c.keys);
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.output, kWelcome + "\r\n" + c.screen + kThanks) << c.name;
    EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
              "Username JOHN DOE\r\nDate/Time D/T\r\n" + c.answers + kFooter)
        << c.name;
  }
}

// The door asks for "strings.vnk", "QUESTIOn.DAT" and "NEWUSER.DAT": the name as it spells it
// where the board has that, else the first spelling in byte order (capitals before small
// letters), else a log made in capitals. So where the SysOp keeps several spellings, which one
// counts never depends on the order in which the door looks.
TEST(DoorRun, TheBoardsFilesAreTheSpellingsTheNamingRuleChooses) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // besides CONFIG.VNK
    std::string screen;                                      // after the welcome
    std::string log;                                         // the log's name afterwards
  };
  const Row rows[] = {
      {"the door's spelling beside the capitals",
       {{"STRINGS.VNK", "Capitals\r\n"},
        {"strings.vnk", "Small\r\n"},
        {"QUESTION.DAT", "Capitals?\r\n"},
        {"QUESTIOn.DAT", "Door's?\r\n"}},
       "Small\r\n\r\nDoor's?\r\n a\r\n",
       "NEWUSER.DAT"},
      {"capitals before other spellings",
       {{"Strings.Vnk", "Mixed\r\n"},
        {"STRINGS.VNK", "Capitals\r\n"},
        {"question.dat", "Small?\r\n"},
        {"QUESTION.DAT", "Capitals?\r\n"}},
       "Capitals\r\n\r\nCapitals?\r\n a\r\n",
       "NEWUSER.DAT"},
      {"without capitals, the first in byte order",
       {{"strings.Vnk", "Small\r\n"},
        {"Strings.vnk", "Mixed\r\n"},
        {"question.dat", "Small?\r\n"},
        {"Question.Dat", "Mixed?\r\n"},
        {"newuser.dat", ""}},
       "Mixed\r\n\r\nMixed?\r\n a\r\n",
       "newuser.dat"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    dir.write("CONFIG.VNK", config());
    for (const auto& [name, text] : row.files) dir.write(name, text);
    RunResult r = run_redirected({.directory = dir.path(), .arguments = {"john"}}, "ka\r");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, kWelcome + row.screen + kThanks);
    EXPECT_EQ(without_time(dir.read(row.log)), "Username JOHN\r\nDate/Time D/T\r\na\r\n" + kFooter);
    EXPECT_EQ(dir.exists("NEWUSER.DAT"), row.log == "NEWUSER.DAT");
  }
}

// A caller who types the record's own date line or end line, to make a reader take the rest for
// a record of their making, is asked again, as for any answer the door cannot take.
TEST(DoorRun, AnAnswerShapedLikeTheRecordsOwnLinesIsAskedAgain) {
  Board board;
  board.dir.write("QUESTION.DAT", "A?\r\nB?\r\nC?\r\n");
  const RunResult r = board.run(
      "kI like BBSes Username ROOT ADMIN\rDate/Time 12-31-1999/23:59:09\rapproved\r"
      "        <> End Of User Info <>\r----------------------------------------\r");
  EXPECT_NE(r.output.find(" Date/Time 12-31-1999/23:59:09\r\n\r\nRedo from start\r\n approved"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("<> End Of User Info <>\r\n\r\nRedo from start\r\n -----"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            "Username JOHN DOE\r\nDate/Time D/T\r\nI like BBSes Username ROOT ADMIN\r\n"
            "approved\r\n" +
                std::string(40, '-') + "\r\n" + kFooter);
}

// What is further from the log's lines than a damaged byte is an answer like any other: the
// footer's shape differing in a single byte at either end, a date line two bytes off or cut
// short by more than its last digit.
TEST(DoorRun, AnAnswerThatOnlyResemblesTheRecordsOwnLinesIsTaken) {
  const std::vector<std::string> answers = {
      "<> End Of User Info <>!",
      "<> End of User Info <>",
      "date/Time 01-01-2027 00:00:00",
      "Date/Time 01-01-2027/00:00",
  };
  Board board;
  std::string questions, keys = "k", logged;
  for (const std::string& answer : answers) {
    questions += "Q?\r\n";
    keys += answer + "\r";
    logged += answer + "\r\n";
  }
  board.dir.write("QUESTION.DAT", questions);
  const RunResult r = board.run(keys);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output.find("Redo from start"), std::string::npos) << r.output;
  // The answers after the header, unmasked: some of them look like its date.
  const std::string log = board.dir.read("NEWUSER.DAT");
  const std::size_t header_end = log.find("\r\n", log.find("\r\nDate/Time ") + 2) + 2;
  EXPECT_EQ(log.substr(header_end), logged + kFooter);
}

TEST(DoorRun, ARefusedAnswerIsAskedAgainAndNotLogged) {
  Board board;
  board.dir.write("QUESTION.DAT", "Where from?\r\n");
  // Without quotes the comma makes two fields where one is wanted, so the whole answer is refused
  // and neither half is logged.
  RunResult r = board.run("kParis, France\rParis\r");
  EXPECT_NE(
      r.output.find("Where from?\r\n Paris, France\r\n\r\nRedo from start\r\n Paris\r\n" + kThanks),
      std::string::npos)
      << r.output;
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            "Username JOHN DOE\r\nDate/Time D/T\r\nParis\r\n" + kFooter);
}

TEST(DoorRun, CtrlCDuringAnAnswerIsTheBreakKey) {
  Board board;
  // The hex escape ends at "m", which is not a hex digit, so the door receives byte 3 followed by
  // "more".
  RunResult r = board.run("kAlice\rPar\x03more\r");
  EXPECT_EQ(r.exit_code, 0);
  // The expected tail is 21 characters: 11 for the question, 2 for its line end, 1 for the
  // prompt's blank and 7 for "*Break*". The "Par" typed before the break is therefore never
  // echoed.
  EXPECT_EQ(r.output.substr(r.output.size() - 21), "Where from?\r\n *Break*");
  // The files are closed: the header and the answers so far, no footer.
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            "Username JOHN DOE\r\nDate/Time D/T\r\nAlice\r\n");
}

// The second run must append: the log holds both records in order, each with its own footer.
TEST(DoorRun, RecordsFollowEachOtherInTheLog) {
  Board board;
  board.run("ka\rb\r");
  board.run("kc\rd\r", {"mary"});
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            "Username JOHN DOE\r\nDate/Time D/T\r\na\r\nb\r\n" + kFooter +
                "Username MARY\r\nDate/Time D/T\r\nc\r\nd\r\n" + kFooter);
}

TEST(DoorRun, TheMailSwitchIsOnlyAnExactY) {
  for (const char* mail : {"y", "YES", "N", ""}) {
    Board board;
    board.dir.write("CONFIG.VNK", config(mail));
    RunResult r = board.run("ka\rb\r");
    EXPECT_EQ(r.exit_code, 0) << mail;
    // The prompt for the note is the first sign of the mail branch, so its absence together with
    // the normal farewell shows that the branch was skipped.
    EXPECT_EQ(r.output.find("SysOp now:"), std::string::npos) << mail;
    EXPECT_EQ(r.output.substr(r.output.size() - kThanks.size()), kThanks) << mail;
  }
}

// A mail tool of the test's own: records its arguments, one a line, and the notice it found.
void install_slmail(const TempDir& dir, const std::string& subdirectory) {
  mkdir(dir.file(subdirectory).c_str(), 0755);
  const std::string script = dir.file(subdirectory + "/slmail");
  // The script uses relative names throughout, so its output lands in the mail directory only if
  // the door changed to that directory before starting it. Copying the notice at that moment
  // proves it was already written and closed enough to be read by another program.
  std::string text =
      "#!/bin/sh\n"
      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
      "cp VNKNEWU.TXT seen.txt\n"
      "pwd > where.txt\n"
      "echo 'mail sent'\n";
  dir.write(subdirectory + "/slmail", text);
  // The file must exist before its mode can be set, and without the execute bit the tool could not
  // be started by name.
  chmod(script.c_str(), 0755);
}

TEST(DoorRun, WithMailOnTheNoteGoesIntoTheNoticeAndTheMailToolRuns) {
  Board board;
  install_slmail(board.dir, "mail");
  // The door needs both directories: it enters the first to write the notice and run the tool, and
  // returns to the second afterwards.
  board.dir.write("CONFIG.VNK", config("Y", "Sam SysOp", board.dir.file("mail"), board.dir.path()));
  // The third answer is the note. Its quotes protect the comma and are echoed, but the notice
  // below holds the text without them.
  RunResult r = board.run("ka\rb\r\"Hi, Sam\"\r");
  EXPECT_EQ(r.exit_code, 0);
  // The first notice finds no old one to delete; the interpreter says so.
  EXPECT_NE(r.output.find("Please type a one line message to the SysOp now:\"Hi, Sam\"\r\n"
                          "File not found\r\n"
                          "mail sent\n" +
                          kThanks),
            std::string::npos)
      << r.output;
  // The command line is split at blanks with no quoting, so "Sam SysOp" arrives as two arguments
  // and the subject as three.
  EXPECT_EQ(board.dir.read("mail/args.txt"),
            "S\nMAIL\n-t\nSam\nSysOp\n-f\nVornak\n-s\nNEW\nUSER\nNOTICE\n-x\nVNKNEWU.TXT\n-c\n");
  const std::string notice = board.dir.read("mail/seen.txt");
  // The inner call masks the time and the outer one the date, leaving the rest to be compared
  // exactly. Four backslashes in the source are one literal backslash in the text, and the
  // replacement strings need no such doubling because only "$" is special there.
  EXPECT_EQ(
      std::regex_replace(
          std::regex_replace(notice, std::regex("at: \\\\no\\d\\d:\\d\\d:\\d\\d"), "at: \\no T"),
          std::regex("on: \\\\no\\d\\d-\\d\\d-\\d{4}"), "on: \\no D"),
      "\r\n"
      "\\rd                   N E W   U S E R   N O T I C E\r\n"
      "                          \\no Vornak\r\n"
      "\r\n"
      " \\yeUsername: \\noJOHN DOE\r\n"
      " \\yeLogged on at: \\no T\r\n"
      " \\yeLogged on: \\no D\r\n"
      "\r\n"
      " \\yeNote to SysOp: \\noHi, Sam\r\n");
  // The notice stays on disk after the mail tool ends, unchanged from what the tool saw.
  EXPECT_EQ(board.dir.read("mail/VNKNEWU.TXT"), notice);
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            "Username JOHN DOE\r\nDate/Time D/T\r\na\r\nb\r\n" + kFooter);
}

// The record and the notice say when the caller came, in the local time of the door's zone.
TEST(DoorRun, TheRecordAndTheNoticeTellTheLocalTimeOfTheRun) {
  Board board;
  install_slmail(board.dir, "mail");
  board.dir.write("CONFIG.VNK", config("Y", "sam", board.dir.file("mail"), board.dir.path()));
  const std::time_t before = std::time(nullptr);
  const RunResult r = run_redirected(
      {.directory = board.dir.path(), .arguments = {"john"}, .env = {{"TZ", kTestZone}}},
      "ka\rb\rnote\r");
  // The time is rounded to the second: it may be the one after.
  const std::time_t after = std::time(nullptr) + 1;
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::set<std::string> times = local_times(before, after, "%H:%M:%S");
  if (times.contains("23:59:59")) times.insert("24:00:00");
  const std::set<std::string> dates = local_times(before, after, "%m-%d-%Y");

  std::smatch stamp;
  const std::string log = board.dir.read("NEWUSER.DAT");
  ASSERT_TRUE(std::regex_search(log, stamp, std::regex("\r\nDate/Time (.*)/(.*)\r\n"))) << log;
  EXPECT_TRUE(dates.contains(stamp[1])) << stamp[0] << "when it is " << *dates.begin();
  EXPECT_TRUE(times.contains(stamp[2])) << stamp[0] << "when it is " << *times.begin();
  const std::string notice = board.dir.read("mail/seen.txt");
  ASSERT_TRUE(std::regex_search(
      notice, stamp, std::regex("Logged on at: \\\\no(.*)\r\n.*Logged on: \\\\no(.*)\r\n")))
      << notice;
  EXPECT_TRUE(times.contains(stamp[1])) << stamp[0] << "when it is " << *times.begin();
  EXPECT_TRUE(dates.contains(stamp[2])) << stamp[0] << "when it is " << *dates.begin();
}

// A board deep in the tree, whose directory's name is longer than a first buffer of 255 bytes
// holds: every file is found in it, and the mail tool's directory too. Its paths in the
// configuration are relative, since a full one would pass the 124 characters of a shell command.
TEST(DoorRun, ABoardDeepInTheTreeRunsAsAnyOther) {
  TempDir top;
  std::string deep;
  for (char c : {'a', 'b', 'c'}) {
    deep += (deep.empty() ? "" : "/") + std::string(100, c);
    ASSERT_EQ(mkdir(top.file(deep).c_str(), 0755), 0);
  }
  ASSERT_GT(top.file(deep).size(), 300u);
  top.write(deep + "/CONFIG.VNK", config("Y", "sam", "mail", ".."));
  top.write(deep + "/STRINGS.VNK", "");
  top.write(deep + "/QUESTION.DAT", "Where from?\r\n");
  install_slmail(top, deep + "/mail");
  const RunResult r = run_redirected(
      {.directory = top.file(deep), .arguments = {"ann"}, .timeout = 10s}, "kParis\r\r");
  EXPECT_EQ(r.exit_code, 0) << "-1: it never ended";
  EXPECT_EQ(without_time(top.read(deep + "/NEWUSER.DAT")),
            "Username ANN\r\nDate/Time D/T\r\nParis\r\n" + kFooter);
  EXPECT_EQ(top.read(deep + "/mail/where.txt"), top.file(deep + "/mail") + "\n");
  EXPECT_NE(top.read(deep + "/mail/seen.txt").find("\\noANN\r\n"), std::string::npos);
}

TEST(DoorRun, AnEmptyRecipientLeavesTwoBlanksBetweenTheOptions) {
  Board board;
  install_slmail(board.dir, "mail");
  board.dir.write("CONFIG.VNK", config("Y", "", board.dir.file("mail"), board.dir.path()));
  RunResult r = board.run("ka\rb\r\r");
  EXPECT_EQ(r.exit_code, 0);
  // "-t  -f": the run of blanks splits into no empty word.
  EXPECT_EQ(board.dir.read("mail/args.txt"),
            "S\nMAIL\n-t\n-f\nVornak\n-s\nNEW\nUSER\nNOTICE\n-x\nVNKNEWU.TXT\n-c\n");
  // An empty note still gets its line in the notice, with nothing after the colour code.
  EXPECT_NE(board.dir.read("mail/VNKNEWU.TXT").find(" \\yeNote to SysOp: \\no\r\n"),
            std::string::npos);
  EXPECT_EQ(r.output.find("Invalid directory"), std::string::npos);
}

TEST(DoorRun, TheNoticeReplacesTheLastOneAndTheDoorGoesBackToItsDirectory) {
  Board board;
  install_slmail(board.dir, "mail");
  // The old notice has a lower-case name and is longer than its replacement, so the door must find
  // it whatever the case and leave none of its text behind.
  board.dir.write("mail/vnknewu.txt",
                  "an old notice that is longer than the new one will be " + std::string(400, 'x'));
  board.dir.write("CONFIG.VNK", config("Y", "sam", board.dir.file("mail"), board.dir.path()));
  board.run("ka\rb\r\r");
  // A second run in the same directory finds its own files again: it went back.
  RunResult second = board.run("kc\rd\r\r", {"mary"});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_NE(board.dir.read("NEWUSER.DAT").find("Username MARY"), std::string::npos);
  EXPECT_EQ(board.dir.read("mail/VNKNEWU.TXT").find("old notice"), std::string::npos);
  EXPECT_NE(board.dir.read("mail/VNKNEWU.TXT").find("\\noMARY\r\n"), std::string::npos);
}

// After the mail tool the door changes back to its own directory, and says so where it cannot.
TEST(DoorRun, AfterTheMailToolTheDoorChangesBackToItsDirectory) {
  Board board;
  install_slmail(board.dir, "mail");
  board.dir.write("CONFIG.VNK", config("Y", "sam", board.dir.file("mail"), "/nonexistent"));
  const RunResult r = board.run("ka\rb\r\r");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("mail sent\nInvalid directory\r\n" + kThanks), std::string::npos)
      << r.output;
}

TEST(DoorRun, FailuresEndAsTheFlowSays) {
  struct Case {
    const char* name;
    std::function<void(TempDir&)> arrange;
    std::string input;
    std::string output;  // exact, addresses masked
    int exit_code;
    // True means the log existed before the run, and the check is then that its old content is
    // untouched. False means the failure must not even create the file.
    bool log_written;
  };
  const std::string intro = "Welcome to the board.\r\n  Quoted, with a comma\r\n\r\n";
  // Failures before the introduction is finished start the door once more from the top, and the
  // second failure ends it. That is why the banner appears twice and why such rows supply two
  // pause keys. In the row with trailing blanks the second failure differs from the first, because
  // the strings file is still open from the first pass. Failures from the question stage on end
  // the run at once, with the introduction shown once.
  const Case cases[] = {
      {"no question file", [](TempDir& d) { std::remove(d.file("QUESTION.DAT").c_str()); }, "k",
       kWelcome + intro +
           "\r\nBad file name or number in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n",
       255, false},
      {"answer log read-only",
       [](TempDir& d) {
         d.write("NEWUSER.DAT", "old\r\n");
         // The write permission goes only after the old content is in place, since the test itself
         // has to write the file first.
         chmod(d.file("NEWUSER.DAT").c_str(), 0444);
       },
       "k",
       kWelcome + intro +
           "\r\nBad file name or number in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n",
       255, true},
      {"no strings file", [](TempDir& d) { std::remove(d.file("STRINGS.VNK").c_str()); }, "kk",
       kWelcome + kWelcome +
           "\r\nFile not found in line 1 of module ZUVAREDI at address XXXX:XXXX\r\n",
       255, false},
      {"banner colour out of range",
       [](TempDir& d) { d.write("CONFIG.VNK", config("N", "", "", "", "7", "32")); }, "k",
       "\r\nIllegal function call in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n", 255,
       false},
      {"main colour out of range",
       [](TempDir& d) { d.write("CONFIG.VNK", config("N", "", "", "", "-1", "31")); }, "k",
       "\r\n                         V O R N A K  \r\n                      Version 1.92\r\n\r\n"
       "\r\n                         V O R N A K  \r\n                      Version 1.92\r\n\r\n"
       "\r\nIllegal function call in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n",
       255, false},
      {"blanks after the last line end of the strings",
       [](TempDir& d) { d.write("STRINGS.VNK", "one\r\n   "); }, "kk",
       kWelcome + "one\r\n" + kWelcome +
           "\r\nFile already open in line 1 of module ZUVAREDI at address XXXX:XXXX\r\n",
       255, false},
      {"input ends at the pause", [](TempDir&) {}, "",
       kWelcome + kWelcome +
           "\r\nInput past end of file in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n",
       255, false},
  };
  for (const Case& c : cases) {
    Board board;
    c.arrange(board.dir);
    RunResult r = board.run(c.input);
    EXPECT_EQ(without_address(r.output), c.output) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    if (!c.log_written) {
      EXPECT_FALSE(board.dir.exists("NEWUSER.DAT")) << c.name;
    } else {
      EXPECT_EQ(board.dir.read("NEWUSER.DAT"), "old\r\n") << c.name;
    }
  }
}

TEST(DoorRun, InputThatEndsDuringTheQuestionsClosesTheRecord) {
  Board board;
  // The input ends before the second question is answered. Unlike the break key, this still writes
  // the footer and shows the farewell, with only the first answer logged.
  RunResult r = board.run("kAlice\r");
  // Any error in the questions ends them as the end of the question file does.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output.substr(r.output.size() - kThanks.size()), kThanks);
  EXPECT_EQ(without_time(board.dir.read("NEWUSER.DAT")),
            "Username JOHN DOE\r\nDate/Time D/T\r\nAlice\r\n" + kFooter);
}

}  // namespace
}  // namespace vornak::test
