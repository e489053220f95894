// The SysOp's three editors through the executable with redirected streams: the dialogue byte
// for byte, the file each writes, and what follows (the end, or a door run).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

// Each test fills a temporary directory with the board's files, runs the program there with one
// switch (-MC, -MQ or -MS) and a prepared string of keys, then compares the output, the exit code
// and the files left behind. Small builders turn the same typed answers into both the keys and the
// expected screen, so the two stay in step. A carriage return ends a typed line, while a bare "k"
// in the keys is a single keypress a pause consumes. Exit code 0 is a normal end and 255 the fatal
// stop; a record in NEWUSER.DAT is the sign that a door run followed the editor.
const std::string kDoorQuestions = "Q?\r\n";
const std::string kThanks = "Thank you for using Vornak!!\r\n";

// The user name of the one record in the log, or "" when there is none.
std::string logged_user(const TempDir& dir) {
  // "Username " is nine characters long, so the name starts at offset 9: in "Username -MC\r\n" the
  // line end is at 12 and 12 - 9 leaves the three characters "-MC". Later records are ignored.
  std::string log = dir.read("NEWUSER.DAT");
  if (log.empty()) return "";
  return log.substr(9, log.find("\r\n") - 9);
}

// A board with one question and one welcome string, ready for a door run. The members are built
// before the constructor's body, so dir already exists when the files are written. Tests that need
// another starting state overwrite or remove a file before calling run.
struct Board {
  Board() {
    dir.write("CONFIG.VNK", BoardConfig{.colour = "7"}.text());
    dir.write("QUESTION.DAT", kDoorQuestions);
    dir.write("STRINGS.VNK", "Hello.\r\n");
  }
  // The switch is the sole argument, which is why a door run that follows an editor logs the
  // switch as the user's name.
  RunResult run(const std::string& the_switch, const std::string& input) {
    return run_redirected({.directory = dir.path(), .arguments = {the_switch}}, input);
  }
  TempDir dir;
};

// ---- The configuration editor ----

const std::string kConfigHeader =
    "              V N K   S Y S O P   C O N F I G    P R O G R A M \r\n"
    "                           For VNK Version 1.92\r\n"
    "\r\n"
    "\r\n"
    "              Press H for help, any other key to continue.";
// Shown between the help prompt and the first question when help was asked for; it then waits for
// one key, which is not echoed.
const std::string kConfigHelp =
    "              V N K   C O N F I G   H E L P\r\n"
    "\r\n"
    "     This subroutine was added in version 1.92 to make configuration\r\n"
    "  faster for the SysOp. Please read VNK.DOC for more help. \r\n"
    "\r\n"
    "  VORNAK CONFIG HELP:\r\n"
    "\r\n"
    "     This program takes the place of having to edit CONFIG.VNK yourself.\r\n"
    "  answer the questions asked of you. That is about it! More advanced\r\n"
    "  features will soon be added.\r\n";

// The fields stand in the order of the prompts and of the lines in CONFIG.VNK. The cases fill them
// by position, so reordering them would silently shift the answers. The recipient, to, is used
// only when that question is asked; otherwise its line in the file stays blank.
struct ConfigAnswers {
  std::string name, bbs, mail, to, slmail, vnk, main_colour, second_colour;
};

// The question screen as the SysOp sees it typing these lines (typed exactly as given).
std::string config_dialogue(const ConfigAnswers& typed, bool asks_recipient) {
  // Typed text is echoed as it came, quotes and blanks included; trimming shows in the file, not
  // on the screen.
  std::string s = "\r\n\r\nSysOp's Name: " + typed.name + "\r\nBBS Name: " + typed.bbs +
                  "\r\nSend Mail to SysOp? [Y/N]: " + typed.mail + "\r\n";
  if (asks_recipient) s += "Send E-Mail to: " + typed.to + "\r\n";
  s +=
      "\r\n// All PATHS must be FULL.. i.e: c:\\SLBBS \\\\\r\nPath to SLMAIL.EXE: " + typed.slmail +
      "\r\nPath to VNK.EXE: " + typed.vnk +
      "\r\n\r\nPlease refer to the color table in COLOR.DOC for color numbers.\r\n"
      "Main color number: " +
      typed.main_colour + "\r\nSecondary color number: " + typed.second_colour +
      "\r\n\r\nSaving Information To CONFIG.VNK........\r\n"
      "\r\n\r\n   Do you want to run VNK again with the new config?";
  return s;
}

// Must be given the same asks_recipient as config_dialogue: one answer too many or too few would
// move the later ones to the wrong prompts.
std::string keys_for(const ConfigAnswers& a, bool asks_recipient) {
  std::string k = a.name + "\r" + a.bbs + "\r" + a.mail + "\r";
  if (asks_recipient) k += a.to + "\r";
  return k + a.slmail + "\r" + a.vnk + "\r" + a.main_colour + "\r" + a.second_colour + "\r";
}

// Compares the whole output, so an extra prompt or a door run after the final "n" would fail as
// well.
TEST(ConfigEditor, TheDialogueAndTheFileItWrites) {
  struct Case {
    const char* name;
    std::string help;  // typed at the help prompt
    ConfigAnswers typed;
    // Stated by hand for each case rather than worked out from the mail answer: "N" and "n" skip
    // the recipient, while "Y", "yes" and an empty answer ask for it.
    bool asks_recipient;
    // Outer blanks and enclosing quotes are gone here, and a comma inside quotes survives: "
    // Spaced  " becomes Spaced and "a,b" in quotes becomes a,b.
    std::string file;
  };
  const Case cases[] = {
      {"mail off, no help",
       "",
       {"Sam", "Lighthouse", "N", "", "/bbs/mail", "/bbs/vnk", "11", "14"},
       false,
       "Sam\r\nLighthouse\r\nN\r\n\r\n/bbs/mail\r\n/bbs/vnk\r\n11\r\n14\r\n"},
      {"mail on, help",
       "h",
       {"Sam", "BBS", "Y", "Sam Sysop", "/m", "/v", "3", "4"},
       true,
       "Sam\r\nBBS\r\nY\r\nSam Sysop\r\n/m\r\n/v\r\n3\r\n4\r\n"},
      {"help with blanks",
       "  H ",
       {"a", "b", "n", "", "c", "d", "e", "f"},
       false,
       "a\r\nb\r\nn\r\n\r\nc\r\nd\r\ne\r\nf\r\n"},
      {"empty answers ask the recipient too",
       "x",
       {"", "", "", "", "", "", "", ""},
       true,
       "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"quotes and blanks",
       "",
       {"\"Doe, John\"", "  Spaced  ", "yes", "\"a,b\"", "p", "q", "red", "7"},
       true,
       "Doe, John\r\nSpaced\r\nyes\r\na,b\r\np\r\nq\r\nred\r\n7\r\n"},
  };
  for (const Case& c : cases) {
    Board board;
    // An h in either case, with or without blanks around it, brings the help, so "  H " does and
    // "x" or an empty line does not.
    const bool help =
        c.help.find_first_not_of(' ') != std::string::npos &&
        (c.help.find('h') != std::string::npos || c.help.find('H') != std::string::npos);
    // The help screen swallows one key before the questions begin. Without the extra "k" it would
    // take the first letter of the SysOp's name. The closing "n" declines the new run.
    std::string keys =
        c.help + "\r" + (help ? "k" : "") + keys_for(c.typed, c.asks_recipient) + "n\r";
    RunResult r = board.run("-MC", keys);
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.output, kConfigHeader + c.help + "\r\n" + (help ? kConfigHelp : "") +
                            config_dialogue(c.typed, c.asks_recipient) + "n\r\n")
        << c.name;
    EXPECT_EQ(board.dir.read("CONFIG.VNK"), c.file) << c.name;
    EXPECT_FALSE(board.dir.exists("NEWUSER.DAT")) << c.name;
  }
}

TEST(ConfigEditor, AnyAnswerButNGoesOnIntoADoorRunWithTheNewSettings) {
  Board board;
  ConfigAnswers a{"Sam", "BBS", "N", "", "/m", "/v", "10", "12"};
  // In order: Enter to pass the help prompt, the answers, an empty reply to the rerun question, a
  // key for the door's pause, and the answer to the board's one question.
  RunResult r = board.run("-mc", "\r" + keys_for(a, false) + "\r" + "k" + "answer\r");
  EXPECT_EQ(r.exit_code, 0);
  // The lower-case switch works as well, and the log holds it in capitals.
  EXPECT_EQ(logged_user(board.dir), "-MC");
  EXPECT_NE(r.output.find("with the new config?\r\n\r\n                         V O R N A K"),
            std::string::npos);
  EXPECT_EQ(r.output.substr(r.output.size() - kThanks.size()), kThanks);
}

TEST(ConfigEditor, AReadOnlyConfigurationIsTheFatalStop) {
  Board board;
  chmod(board.dir.file("CONFIG.VNK").c_str(), 0444);
  ConfigAnswers a{"Sam", "BBS", "N", "", "/m", "/v", "10", "12"};
  RunResult r = board.run("-MC", "\r" + keys_for(a, false) + "n\r");
  EXPECT_EQ(r.exit_code, 255);
  // The address is masked before the comparison, so the test does not depend on its value. The
  // saving message comes first: the error arises when the file is to be written, after all the
  // questions.
  EXPECT_NE(without_address(r.output).find(
                "Saving Information To CONFIG.VNK........\r\n\r\nPath/File access error "
                "in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n"),
            std::string::npos)
      << r.output;
  // These are the settings the board started with: /a, /b, 7 and 14, not the typed /m, /v, 10 and
  // 12. A failed save must leave the old file whole.
  EXPECT_EQ(board.dir.read("CONFIG.VNK"), "Sam\r\nBBS\r\nN\r\n\r\n/a\r\n/b\r\n7\r\n14\r\n");
}

// A SysOp who made the configuration group-writable, running the editor under the usual umask.
TEST(ConfigEditor, TheNewConfigurationKeepsTheOldOnesPermissionBits) {
  // Under umask 022 a file created afresh with the usual 0666 ends up 0644, which matches none of
  // these: 0600 and 0640 would be opened to more readers and 0664 would lose the group's write
  // bit. The trace prints the mode in decimal, so 0664 appears as 436.
  for (unsigned mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Board board;
    ASSERT_EQ(chmod(board.dir.file("CONFIG.VNK").c_str(), mode), 0);
    ConfigAnswers a{"Sam", "BBS", "N", "", "/m", "/v", "10", "12"};
    // The child process inherits the umask, so it is set just around the run and put back at once,
    // before other tests can be affected.
    const mode_t saved = umask(022);
    RunResult r = board.run("-MC", "\r" + keys_for(a, false) + "n\r");
    umask(saved);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(board.dir.read("CONFIG.VNK"), "Sam\r\nBBS\r\nN\r\n\r\n/m\r\n/v\r\n10\r\n12\r\n");
    struct stat st {};
    ASSERT_EQ(stat(board.dir.file("CONFIG.VNK").c_str(), &st), 0);
    // st_mode also carries the file type; the mask keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

TEST(ConfigEditor, InputThatRunsOutEndsInTheFatalStop) {
  Board board;
  // The keys cover the help prompt and the name, so the input ends at the second question.
  RunResult r = board.run("-MC", "\rSam\r");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.output.find("BBS Name: \r\nInput past end of file in line 0"), std::string::npos)
      << r.output;
}

// ---- The question editor ----

const std::string kQuestionHeader =
    "                      Q U E S T I O N   E D I T O R \\\r\n"
    "                              For VNK version1.13\r\n"
    "This will DELETE all questions you have now! Contiue? ";
const std::string kEntryHeader =
    "  Input questions. Name is not needed as it is obtained via the command line.\r\n\r\n";
const std::string kTooLong = "Line too long. 77 chrs MAX per line. Press ENTER for a new line.\r\n";

// The typed line is echoed after one blank: question 1 answered with One gives "------Question  1
// \r\n One\r\n".
std::string question_prompt(int n, const std::string& typed) {
  return "------Question  " + std::to_string(n) + " \r\n " + typed + "\r\n";
}

TEST(QuestionEditor, TheDialogueAndTheFileItWrites) {
  const std::string s77(77, 'q'), s78(78, 'q');
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // typed after the confirmation, "." last
    std::string file;
  };
  // The end mark is recognised after blanks and quotes are removed, so " . " and a quoted full
  // stop both end the entry. The length is measured after trimming too: 5 blanks and 75 letters
  // make 80 typed characters but count as 75, within the limit of 77. An empty line is kept as an
  // empty question.
  const Case cases[] = {
      {"three questions",
       {"Name?", "Age?", "\"City, state?\"", "."},
       "Name?\r\nAge?\r\nCity, state?\r\n"},
      {"a full stop first", {"."}, ""},
      {"empty questions count", {"", "One", " . "}, "\r\nOne\r\n"},
      {"77 characters", {s77, "\".\""}, s77 + "\r\n"},
      {"blanks in front do not count",
       {"     " + std::string(75, 'x'), "."},
       std::string(75, 'x') + "\r\n"},
  };
  for (const Case& c : cases) {
    Board board;
    std::string keys = "y\r", screen;
    int n = 1;
    for (const std::string& line : c.lines) {
      keys += line + "\r";
      // The closing full stop gets a numbered prompt of its own, so n advances for it as well.
      screen += question_prompt(n++, line);
    }
    RunResult r = board.run("-MQ", keys);
    EXPECT_EQ(r.exit_code, 255) << c.name;  // the door run after it has no keys left
    // Only the start of the output is compared, because the door run's text follows. The 3 is the
    // echoed "y\r\n" and the 2 the blank line that ends the editor.
    EXPECT_EQ(
        r.output.substr(0, kQuestionHeader.size() + 3 + kEntryHeader.size() + screen.size() + 2),
        kQuestionHeader + "y\r\n" + kEntryHeader + screen + "\r\n")
        << c.name;
    EXPECT_EQ(board.dir.read("QUESTION.DAT"), c.file) << c.name;
  }
}

TEST(QuestionEditor, EnterAloneAtTheConfirmationEndsAndKeepsTheFile) {
  // A single y, in either case, is what confirms; "yes" declines here, unlike at the configuration
  // editor's mail question.
  for (const char* answer : {"", "yes", "n"}) {
    Board board;
    RunResult r = board.run("-MQ", std::string(answer) + "\r");
    EXPECT_EQ(r.exit_code, 0) << answer;
    EXPECT_EQ(r.output, kQuestionHeader + answer + "\r\n") << answer;
    EXPECT_EQ(board.dir.read("QUESTION.DAT"), kDoorQuestions) << answer;
    EXPECT_FALSE(board.dir.exists("NEWUSER.DAT")) << answer;
  }
}

TEST(QuestionEditor, ATooLongLineRestartsTheEditor) {
  const std::string s78(78, 'q');
  {  // refused at the new confirmation: the lines before it stay
    Board board;
    // The return after the 78 letters ends that line; the next one is the empty reply to the
    // repeated confirmation. Accepted lines are already in the file by then, and the long one is
    // dropped.
    RunResult r = board.run("-MQ", "y\rOne\rTwo\r" + s78 + "\r\r");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, kQuestionHeader + "y\r\n" + kEntryHeader + question_prompt(1, "One") +
                            question_prompt(2, "Two") + question_prompt(3, s78) + kTooLong +
                            kQuestionHeader + "\r\n");
    EXPECT_EQ(board.dir.read("QUESTION.DAT"), "One\r\nTwo\r\n");
  }
  {  // confirmed again: only what is typed afterwards, numbered from 1
    Board board;
    // Confirming again discards One and Two. The last two entries serve the door run: a key for
    // its pause and the answer to Three.
    RunResult r = board.run("-MQ", "y\rOne\rTwo\r" + s78 + "\rY\rThree\r.\r" + "k" + "a\r");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find(kTooLong + kQuestionHeader + "Y\r\n" + kEntryHeader +
                            question_prompt(1, "Three") + question_prompt(2, ".")),
              std::string::npos)
        << r.output;
    EXPECT_EQ(board.dir.read("QUESTION.DAT"), "Three\r\n");
    EXPECT_EQ(logged_user(board.dir), "-MQ");
  }
}

TEST(QuestionEditor, TheDoorRunAfterItAsksTheNewQuestions) {
  Board board;
  RunResult r = board.run("-mq",
                          "y\rFirst new?\r.\r"
                          "k"
                          "yes\r");
  EXPECT_EQ(r.exit_code, 0);
  // The editor ends with a blank line of its own, then the door's banner begins with one.
  EXPECT_NE(r.output.find(question_prompt(2, ".") + "\r\n\r\n                         V O R N A K"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Version 1.92\r\n"), std::string::npos);
  // The answer is echoed after a blank, and the thanks follow directly because the new file holds
  // a single question.
  EXPECT_NE(r.output.find("First new?\r\n yes\r\n" + kThanks), std::string::npos) << r.output;
  EXPECT_EQ(logged_user(board.dir), "-MQ");
}

TEST(QuestionEditor, InputThatRunsOutDuringEntryEndsInTheFatalStopKeepingTheLines) {
  Board board;
  RunResult r = board.run("-MQ", "y\rOne\r");
  EXPECT_EQ(r.exit_code, 255);
  // The trap retries the prompt once (it shows again), then gives up.
  EXPECT_NE(
      r.output.find(question_prompt(2, "").substr(0, 21) + " \r\nInput past end of file in line 1"),
      std::string::npos)
      << r.output;
  EXPECT_EQ(board.dir.read("QUESTION.DAT"), "One\r\n");
}

TEST(QuestionEditor, AMissingQuestionFileStopsBeforeAnythingIsShown) {
  Board board;
  std::remove(board.dir.file("QUESTION.DAT").c_str());
  RunResult r = board.run("-MQ", "y\r");
  EXPECT_EQ(r.exit_code, 255);
  // The whole output is the error, so the warning about deleting the questions was not yet on the
  // screen.
  EXPECT_EQ(without_address(r.output),
            "\r\nFile not found in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n");
}

// ---- The string editor ----

const std::string kStringsShown = "Unpacking string file.....\r\n\r\n";
// The counts stay 1 however many lines the file has: the file is treated as one string, as the
// test with several lines shows.
const std::string kStringsAsk =
    " String [1/1]  Total strings: 1\r\nDo you want to change this string? [y/N]";
const std::string kStringEntry =
    "                       VNK STRING EDITOR\r\n"
    "Input new string. Press . on a blank line to end.\r\n\r\n";
const std::string kPacking =
    " Packing strings file.......\r\n\r\n Re-Run VNK with new strings? [Y/N] ";
const std::string kBye = "\r\nThen you for using VNK!\r\n";

TEST(StringEditor, ShowsTheFileByTheFieldRulesAndKeepsItUnlessAskedToChange) {
  for (const char* answer : {"", "N", "n", "yes", "x"}) {
    Board board;
    // An unquoted comma splits a line in two and the blank after it is dropped, so "one, two"
    // shows as two lines. Quotes keep both the comma and the leading blanks, and an empty line
    // shows as an empty line.
    board.dir.write("STRINGS.VNK", "one, two\r\n\"  three, four\"\r\n\r\n");
    RunResult r = board.run("-MS", std::string(answer) + "\r" + "n\r");
    EXPECT_EQ(r.exit_code, 0) << answer;
    // The packing message and the rerun question come even when the file is left as it was.
    EXPECT_EQ(r.output, kStringsShown + "one\r\ntwo\r\n  three, four\r\n\r\n" + kStringsAsk +
                            answer + "\r\n" + kPacking + "n\r\n" + kBye)
        << answer;
    EXPECT_EQ(board.dir.read("STRINGS.VNK"), "one, two\r\n\"  three, four\"\r\n\r\n") << answer;
  }
}

TEST(StringEditor, ReplacesTheFileAndGoesOnBelowATooLongLine) {
  const std::string s77(77, 's'), s78(78, 's');
  Board board;
  // Unlike the question editor, a line of 78 characters is refused without starting over: "New
  // text" stays and entry continues. The Enter that follows is an ordinary empty entry, hence the
  // blank line in the file, and the 77 letters are accepted.
  RunResult r = board.run("-MS", "y\rNew text\r" + s78 + "\r\r" + s77 + "\r.\rn\r");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kStringsShown + "Hello.\r\n" + kStringsAsk + "y\r\n" + kStringEntry +
                          " New text\r\n " + s78 + "\r\n" + kTooLong + " \r\n " + s77 +
                          "\r\n .\r\n" + kPacking + "n\r\n" + kBye);
  EXPECT_EQ(board.dir.read("STRINGS.VNK"), "New text\r\n\r\n" + s77 + "\r\n");
}

TEST(StringEditor, AFullStopFirstLeavesAnEmptyFileAndYesRunsTheDoor) {
  Board board;
  RunResult r = board.run("-ms",
                          "Y\r.\ry\r"
                          "k"
                          "a\r");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(board.dir.read("STRINGS.VNK"), "");
  EXPECT_EQ(logged_user(board.dir), "-MS");
  EXPECT_NE(r.output.find("[Y/N] y\r\n\r\n                         V O R N A K"),
            std::string::npos);
}

TEST(StringEditor, InputThatRunsOutAtTheRerunQuestionEndsWithoutLooping) {
  Board board;
  // The keys finish the entry but leave the rerun question unanswered, so the new string is
  // already saved when the input ends.
  RunResult r = board.run("-MS", "y\rabc\r.\r");
  EXPECT_EQ(r.exit_code, 255);
  // The trap retries the prompt once (it shows again), then gives up.
  EXPECT_NE(
      r.output.find(kPacking +
                    " Re-Run VNK with new strings? [Y/N] \r\nInput past end of file in line 1"),
      std::string::npos)
      << r.output;
  EXPECT_EQ(board.dir.read("STRINGS.VNK"), "abc\r\n");
}

TEST(StringEditor, AMissingStringsFileIsTheFatalStop) {
  Board board;
  // The board's constructor created the file, so it has to be removed again here.
  std::remove(board.dir.file("STRINGS.VNK").c_str());
  RunResult r = board.run("-MS", "y\r");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(without_address(r.output),
            "\r\nFile not found in line 1 of module ZUVAREDI at address XXXX:XXXX\r\n");
}

TEST(Editors, FromAnEmptyBoardToAFirstInterview) {
  TempDir dir;
  // The question and string editors stop when their file is missing, so empty ones are provided.
  // CONFIG.VNK is left out on purpose: the configuration editor has to create it.
  dir.write("QUESTION.DAT", "");
  dir.write("STRINGS.VNK", "");
  // All the runs share one directory, so each works on what the earlier ones left and their order
  // matters.
  auto run = [&](const char* the_switch, const std::string& keys) {
    return run_redirected({.directory = dir.path(), .arguments = {the_switch}}, keys);
  };
  EXPECT_EQ(run("-MC", "\rSam\rMy BBS\rN\r/m\r/v\r11\r14\rn\r").exit_code, 0);
  // The question editor goes straight on into a door run, so a key and an answer for the new
  // question are needed as well.
  EXPECT_EQ(run("-MQ",
                "y\rYour name?\r.\r"
                "k"
                "Sam\r")
                .exit_code,
            0);
  EXPECT_EQ(run("-MS", "y\rWelcome!\r.\rn\r").exit_code, 0);
  RunResult door = run_redirected({.directory = dir.path(), .arguments = {"Pat"}}, "kPat Doe\r");
  EXPECT_EQ(door.exit_code, 0);
  EXPECT_NE(door.output.find("Welcome!\r\n\r\nYour name?\r\n Pat Doe\r\n"), std::string::npos);
  // Searched for rather than compared whole, since the door run after the question editor has
  // already logged a record.
  EXPECT_NE(dir.read("NEWUSER.DAT").find("Username PAT\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vornak::test

namespace vornak::test {
namespace {

// A failure in the welcome screen restarts the flow at the editor switches, with the handler
// still running: the editor comes again, and the next error is the fatal stop.
TEST(EditorsOnRestart, TheStringEditorRunsAgainBeforeTheFatalStop) {
  Board board;
  // The title colour is the one setting that differs from the usual board, and it is what makes
  // the welcome screen fail.
  board.dir.write("CONFIG.VNK", BoardConfig{.colour = "7", .title_colour = "32"}.text());
  // Two identical rounds of keys, one for each pass: keep the string, then run the door.
  RunResult r = board.run("-MS", "n\ry\rn\ry\r");
  EXPECT_EQ(r.exit_code, 255);
  const std::string pass =
      kStringsShown + "Hello.\r\n" + kStringsAsk + "n\r\n" + kPacking + "y\r\n";
  // Nothing of the door's banner appears between the passes, so the failure comes before any of it
  // is written.
  EXPECT_EQ(without_address(r.output),
            pass + pass +
                "\r\nIllegal function call in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n");
}

TEST(EditorsOnRestart, TheQuestionEditorCannotReopenItsFileWhileTheHandlerRuns) {
  Board board;
  board.dir.write("CONFIG.VNK", BoardConfig{.colour = "7", .title_colour = "32"}.text());
  // The last "y" answers the confirmation of the second pass, which the restart brings up after
  // the first door run fails.
  RunResult r = board.run("-MQ", "y\rNew?\r.\ry\r");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(without_address(r.output).find(
                kQuestionHeader + "y\r\n\r\nFile already open in line 1 of module ZUVAREDI"),
            std::string::npos)
      << r.output;
  // The second pass deleted the file and no trap could create it again.
  EXPECT_FALSE(board.dir.exists("QUESTION.DAT"));
}

}  // namespace
}  // namespace vornak::test
