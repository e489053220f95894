// The mail tool that the door runs as SLMAIL: its command line, the message it makes of the
// notice, and its hand-over to a recording stand-in for sendmail or to the mbox file; then a
// whole door run whose notice reaches the stand-in through the real SLMAIL.
#include "tools/slmail/slmail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>

#include "platform/file_system.h"
#include "testing/board_config.h"
#include "testing/in_directory.h"
#include "tests/support/local_time.h"
#include "tests/support/machine.h"
#include "tests/support/printable.h"
#include "tests/support/program.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"
#include "tools/slmail/command_line.h"
#include "tools/slmail/delivery.h"
#include "tools/slmail/message.h"

namespace vornak::slmail {
namespace {

using test::TempDir;

// Splits at any white space, as a shell would for plain words, so runs of blanks vanish and no
// word can hold one. An option without a value therefore shows only as two options side by side.
// Paths put into a line must be free of blanks.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The notice exactly as the door writes it.
std::string door_notice(const std::string& note = "Hello") {
  return "\r\n"
         "\\rd                   N E W   U S E R   N O T I C E\r\n"
         "                          \\no Vornak\r\n"
         "\r\n"
         " \\yeUsername: \\noJOHN SMITH\r\n"
         " \\yeLogged on at: \\no21:03:44\r\n"
         " \\yeLogged on: \\no06-14-1995\r\n"
         "\r\n"
         " \\yeNote to SysOp: \\no" +
         note + "\r\n";
}

// What door_notice() turns into with its default note: the codes \rd, \ye and \no are gone, CR LF
// has become LF, and every blank around the codes stays. The blank behind \no is why the name
// stands one column further in here than the code does in the notice.
const std::string kDoorBody =
    "\n"
    "                   N E W   U S E R   N O T I C E\n"
    "                           Vornak\n"
    "\n"
    " Username: JOHN SMITH\n"
    " Logged on at: 21:03:44\n"
    " Logged on: 06-14-1995\n"
    "\n"
    " Note to SysOp: Hello\n";

// The login that completes bare names, the time as the Date header has it, and the time as the
// mbox "From " line has it. Fixed texts let whole messages be compared without regard to clock or
// time zone.
const Identity kWho{"bbs", "Wed, 14 Jun 1995 21:03:44 +0200", "Wed Jun 14 21:03:44 1995"};

// An option's value is all the words up to the next option, joined by single blanks, because the
// door puts no quotes round "Sam SysOp". Options and command count in either case, and the command
// may be left out. In the last row "-5" belongs to the subject although it starts with a dash.
TEST(SlmailCommandLine, TakesTheDoorsWordsAsTheyCome) {
  struct Case {
    std::string line;
    MailRequest expected;
  };
  const Case cases[] = {
      {"S MAIL -t Sam SysOp -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c",
       {"Sam SysOp", "Vornak", "NEW USER NOTICE", "VNKNEWU.TXT"}},
      // An empty recipient in CONFIG.VNK: "-t" and "-f" meet.
      {"S MAIL -t -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c",
       {"", "Vornak", "NEW USER NOTICE", "VNKNEWU.TXT"}},
      {"s mail -T sysop@example.org -X notice.txt", {"sysop@example.org", "", "", "notice.txt"}},
      {"-x F -s -5 degrees", {"", "", "-5 degrees", "F"}},
  };
  for (const Case& c : cases) {
    const MailRequest r = parse_command_line(words(c.line));
    EXPECT_EQ(r.recipient, c.expected.recipient) << c.line;
    EXPECT_EQ(r.sender, c.expected.sender) << c.line;
    EXPECT_EQ(r.subject, c.expected.subject) << c.line;
    EXPECT_EQ(r.notice_file, c.expected.notice_file) << c.line;
  }
}

// An empty -x is refused like a missing one, while the test above accepts an empty -t: a message
// can do without a named recipient but not without a notice. The -q row marks the other side of
// "-5": a dash and an unknown letter is an error, not text.
TEST(SlmailCommandLine, RefusesWhatItCannotFollow) {
  struct Case {
    std::string line;
    std::string says;
  };
  const Case cases[] = {
      {"S MAIL -t Sam -q -x F", "unknown option -q"},
      {"S MAIL -t Sam --verbose -x F", "unknown option --verbose"},
      {"S MAIL -t Sam -f Vornak -c", "no notice file"},
      {"S MAIL -t Sam -x", "no notice file"},
      {"S MAIL -t Sam -t Bob -x F", "-t is given twice"},
      {"R MAIL -t Sam -x F", "unknown command \"R MAIL\""},
      {"S MAIL -x F -c extra", "-c takes no value"},
  };
  for (const Case& c : cases) {
    // The catch checks the wording as well as the type, which EXPECT_THROW alone would not.
    // Reaching ADD_FAILURE means the line was parsed without complaint.
    try {
      parse_command_line(words(c.line));
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.line << ": " << e.what();
    }
  }
}

// The notice starts with a line end of its own, so two empty lines follow the headers: the first
// ends them, the second already belongs to the body. The notice file's name appears nowhere in the
// message.
TEST(SlmailMessage, TheDoorsNoticeBecomesAPlainMessage) {
  const MailRequest request{"Sam SysOp", "Vornak", "NEW USER NOTICE", "VNKNEWU.TXT"};
  EXPECT_EQ(compose_message(request, door_notice(), kWho),
            "From: Vornak <bbs>\n"
            "To: Sam SysOp <bbs>\n"
            "Subject: NEW USER NOTICE\n"
            "Date: Wed, 14 Jun 1995 21:03:44 +0200\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 7bit\n"
            "\n" +
                kDoorBody);
}

TEST(SlmailMessage, NamesAndAddressesMakeMailboxes) {
  struct Case {
    std::string words;
    std::string mailbox;
  };
  const Case cases[] = {
      {"Sam SysOp", "Sam SysOp <bbs>"},
      {"", "bbs"},
      {"sysop@example.org", "sysop@example.org"},
      {"Sam SysOp <sysop@example.org>", "Sam SysOp <sysop@example.org>"},
      {"<sysop@example.org>", "sysop@example.org"},
      {"!sam+bbs@example.org", "!sam+bbs@example.org"},  // '!', the first printable past the blank
      {"J. Smith", "\"J. Smith\" <bbs>"},
      {"Say \"hi\"", "\"Say \\\"hi\\\"\" <bbs>"},
      {"Jos\x82", "=?UTF-8?Q?Jos=C3=A9?= <bbs>"},
      {"\x80"
       "a va",
       "=?UTF-8?Q?=C3=87a_va?= <bbs>"},  // 128, the first byte past ASCII
      // Line ends cannot start a header of their own.
      {"Sam\r\nBcc: victim@example.org", "\"Sam Bcc: victim@example.org\" <bbs>"},
  };
  for (const Case& c : cases) EXPECT_EQ(mailbox(c.words, "bbs"), c.mailbox) << c.words;

  for (const char* bad : {"Sam <nobody>", "Sam <a@b> c", "x@", "a@b\"c"})
    EXPECT_THROW(mailbox(bad, "bbs"), UsageError) << bad;
}

TEST(SlmailMessage, HeadersHoldOneLineEachWhateverTheWords) {
  const MailRequest request{"Sam", "Vornak", "NEW\r\nBcc: victim@example.org\x01 NOTICE \x82t\x82",
                            "F"};
  const std::string message = compose_message(request, "x", kWho);
  const std::string headers = message.substr(0, message.find("\n\n") + 1);
  EXPECT_EQ(headers.find("\nBcc"), std::string::npos) << headers;
  EXPECT_NE(
      headers.find("Subject: =?UTF-8?Q?NEW_Bcc=3A_victim=40example=2Eorg_NOTICE_=C3=A9t=C3=A9?=\n"),
      std::string::npos)
      << headers;

  // A long subject of plain words is folded before the blank where a line would pass 78
  // characters: the first line would hold exactly 79 with one word more.
  std::string many_words = "notices";
  for (int n = 0; n < 39; ++n) many_words += " notice";
  const std::string plain = compose_message({"", "", many_words, "F"}, "", kWho);
  std::istringstream plain_lines(plain.substr(plain.find("Subject:")));
  std::string first;
  std::getline(plain_lines, first);
  std::string wanted = "Subject: notices";
  for (int n = 0; n < 8; ++n) wanted += " notice";
  EXPECT_EQ(first, wanted);
  for (std::string line; std::getline(plain_lines, line) && line.starts_with(" ");)
    EXPECT_LE(line.size(), 78u) << line;

  // A long subject is folded, and no line with encoded words passes 76 characters; no
  // character is split between two words, whichever byte a word would end at.
  const std::string uneven = "x" + std::string(100, '\x82');
  const std::string uneven_message = compose_message({"", "", uneven, "F"}, "", kWho);
  const std::regex word("=\\?UTF-8\\?Q\\?([^?]*)\\?=");
  int words_seen = 0;
  for (auto it = std::sregex_iterator(uneven_message.begin(), uneven_message.end(), word);
       it != std::sregex_iterator(); ++it, ++words_seen) {
    const std::string text = (*it)[1];
    auto count = [&](const std::string& piece) {
      int n = 0;
      for (std::size_t at = text.find(piece); at != std::string::npos;
           at = text.find(piece, at + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(count("=C3"), count("=A9")) << text;  // each é's two bytes in one word
  }
  EXPECT_GT(words_seen, 2);
  const std::string long_subject(200, '\x82');
  const std::string folded = compose_message({"", "", long_subject, "F"}, "", kWho);
  std::istringstream lines(folded.substr(0, folded.find("\n\n")));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("=?") != std::string::npos) {
      EXPECT_LE(line.size(), 76u) << line;
    }
  }
}

// In the first row "\\yes" loses the \ye in its middle and leaves "\s", while \xx is no colour
// code and stays. A last line without an end gets one, but an empty notice stays empty instead of
// becoming an empty line.
TEST(SlmailMessage, TheBodyIsReadAsADosTextFile) {
  struct Case {
    const char* name;
    std::string notice;
    std::string body;
  };
  const Case cases[] = {
      {"colour codes, one pass", "\\rdred\\ye\\noplain\\\\yes \\xx", "redplain\\s \\xx\n"},
      {"a final run of Ctrl-Z is an end mark", "one\r\ntwo\r\n\x1a\x1a\x1a", "one\ntwo\n"},
      {"a Ctrl-Z before more text is text", "one\r\ntwo\x1a\r\nthree\r\n\x1a",
       "one\ntwo→\nthree\n"},
      {"LF alone and CR alone end lines", "a\nb\rc\r\n", "a\nb\nc\n"},
      {"CP437 as UTF-8, controls as glyphs", "\x82\x01\t\x7f\xdb", "é☺\t⌂█\n"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(notice_body(c.notice), c.body) << c.name;

  // Lines are broken between characters: 332 blocks make 996 bytes, and a 333rd would make 999,
  // over the 998 a mail line may hold. The 4 added bytes are the line ends, the last line's
  // included.
  const std::string body = notice_body(std::string(1000, '\xdb'));  // 3 bytes each in UTF-8
  EXPECT_EQ(body.find('\n'), 996u);
  EXPECT_EQ(body.size(), 3000u + 4);  // four lines of 332, 332, 332 and 4 blocks
}

// The Date header and the mbox separator tell the moment in the local time of the zone the
// tool runs in.
TEST(SlmailMessage, TheDatesAreTheMomentInLocalTime) {
  struct Row {
    const char* zone;
    std::time_t when;
    const char* date;
    const char* envelope_date;
  };
  const Row rows[] = {
      {"XYZ-2", 803156624, "Wed, 14 Jun 1995 21:03:44 +0200", "Wed Jun 14 21:03:44 1995"},
      {"XYZ+3:30", 1709653506, "Tue, 05 Mar 2024 12:15:06 -0330", "Tue Mar  5 12:15:06 2024"},
  };
  const char* const zone_before = std::getenv("TZ");
  const std::string kept = zone_before ? zone_before : "";
  for (const Row& row : rows) {
    setenv("TZ", row.zone, 1);
    tzset();
    const Identity who = identity_at("bbs", row.when);
    EXPECT_EQ(who.login, "bbs");
    EXPECT_EQ(who.date, row.date) << row.zone;
    EXPECT_EQ(who.envelope_date, row.envelope_date) << row.zone;
  }
  if (zone_before)
    setenv("TZ", kept.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// A line that starts with "From ", or with > signs before it, gets one more >, so a reader can
// take exactly one off again. "From:me" has no blank after the word and stays. The empty line at
// the end parts this entry from the next.
TEST(SlmailMessage, AnMboxEntryQuotesFromLines) {
  EXPECT_EQ(mbox_entry("Subject: x\n\nFrom here\n>From there\nFrom:me\n", kWho),
            "From bbs Wed Jun 14 21:03:44 1995\n"
            "Subject: x\n\n>From here\n>>From there\nFrom:me\n\n");
}

// A directory with an executable "sendmail" that records its arguments and the message.
struct StandIn {
  // The default script finds its own directory through $0 and writes beside itself, whatever
  // directory the tool runs in. It reads its input to the end, so the tool can finish writing.
  // Another body can be given to play a failing sendmail.
  explicit StandIn(const std::string& script_body =
                       "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                       "cat > \"$(dirname \"$0\")/message\"\n") {
    dir.write("sendmail", "#!/bin/sh\n" + script_body);
    // Without the execute bit the script could not be started as a program.
    chmod(dir.file("sendmail").c_str(), 0755);
  }
  TempDir dir;
};

// Runs the tool inside the test process, with settings that keep it off the machine's own mail.
// The notice lies ready in the work directory, and a test changes settings or files before it
// calls run().
struct Tool {
  Tool() {
    work.write("VNKNEWU.TXT", door_notice());
    settings.mbox = work.file("SLMAIL.MBOX");
    settings.search_path = "/nonexistent:" + stand_in.dir.path();
    settings.standard_places = {};
    settings.login = "bbs";
    settings.now = 803156624;
  }
  // Both streams are emptied first, so that what a test reads from them comes from the latest run
  // only.
  int run(const std::string& line) {
    out.str("");
    err.str("");
    return run_slmail(words(line), settings, fs, out, err);
  }
  std::string door_line() const {
    return "S MAIL -t Sam SysOp -f Vornak -s NEW USER NOTICE -x " + work.file("VNKNEWU.TXT") +
           " -c";
  }
  // Members are built in the order written: fs needs both work and real_fs, so it must stay below
  // them.
  TempDir work;
  PosixFileSystem real_fs;
  test::InDirectory fs{real_fs, work.path()};  // the current directory the door leaves it in
  StandIn stand_in;
  Settings settings;
  std::ostringstream out, err;
};

// This runs the built executable itself, so it also covers main's handling of arguments and
// streams. Of the help only the beginning is fixed.
TEST(SlmailProgram, HelpAndVersionGoToStandardOutput) {
  const test::RunResult version =
      test::run_redirected({.arguments = {"--version"}, .program = SLMAIL_EXECUTABLE}, "");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, "slmail 1.92\n");
  EXPECT_EQ(version.errors, "");
  const test::RunResult help =
      test::run_redirected({.arguments = {"--help"}, .program = SLMAIL_EXECUTABLE}, "");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.output.rfind("Usage: SLMAIL S MAIL -t RECIPIENT", 0), 0u) << help.output;
}

// The exit statuses as the manual page numbers them, from the program itself.
TEST(SlmailProgram, TheExitStatusSaysWhatBecameOfTheNotice) {
  if (!test::can_refuse_system_calls())
    GTEST_SKIP() << "no seccomp filter to make the mailbox's calls fail on this architecture";
  struct Case {
    const char* name;
    std::string sendmail;                // SLMAIL_SENDMAIL
    std::vector<test::Refusal> refused;  // calls that fail
    const char* notice;                  // the notice file, in the work directory
    int status;
    std::string says;  // standard error, "<mbox>" for the mailbox's path
    bool kept;         // the notice is in the mailbox
  };
  const Case cases[] = {
      {"sent to the mailbox", "none", {}, "VNKNEWU.TXT", 0, "", true},
      {"no sendmail where the setting says",
       "/nonexistent/sendmail",
       {},
       "VNKNEWU.TXT",
       1,
       "SLMAIL: SLMAIL_SENDMAIL names /nonexistent/sendmail, which is no program; the notice is "
       "kept in <mbox>\n",
       true},
      {"a mailbox that cannot be locked",
       "none",
       {{SYS_fcntl, ENOLCK, 1, F_SETLK}},
       "VNKNEWU.TXT",
       1,
       "SLMAIL: cannot lock the mailbox <mbox>: No locks available; the notice is lost\n",
       false},
      // The bytes are there, but not known to be on the disk.
      {"a mailbox that cannot be synced",
       "none",
       {{SYS_fsync, EIO}},
       "VNKNEWU.TXT",
       1,
       "SLMAIL: cannot write the mailbox <mbox>: Input/output error; the notice is lost\n",
       true},
      // A mailbox that is no disk's file (a device, say) holds the bytes all the same.
      {"a mailbox that is no disk's", "none", {{SYS_fsync, EINVAL}}, "VNKNEWU.TXT", 0, "", true},
      {"no notice file",
       "none",
       {},
       "MISSING.TXT",
       2,
       "SLMAIL: cannot read the notice file MISSING.TXT: No such file or directory\n",
       false},
  };
  for (const Case& c : cases) {
    TempDir work;
    work.write("VNKNEWU.TXT", door_notice());
    const std::string mbox = work.file("SLMAIL.MBOX");
    const test::RunResult r = test::run_redirected(
        {.directory = work.path(),
         .arguments = words(std::string("S MAIL -t Sam -f Vornak -s NOTICE -x ") + c.notice),
         .env = {{"SLMAIL_SENDMAIL", c.sendmail}, {"SLMAIL_MBOX", mbox}},
         .program = SLMAIL_EXECUTABLE,
         .refused = c.refused},
        "");
    EXPECT_EQ(r.exit_code, c.status) << c.name;
    std::string says = c.says;
    if (const std::size_t at = says.find("<mbox>"); at != std::string::npos)
      says.replace(at, 6, mbox);
    EXPECT_EQ(r.errors, says) << c.name;
    EXPECT_EQ(work.read("SLMAIL.MBOX").find("Note to SysOp: Hello") != std::string::npos, c.kept)
        << c.name;
  }
}

// A user the user database does not know (a node's account from a directory that is out of
// reach, a container's number) still sends: as LOGNAME, or else as the user's number.
TEST(SlmailProgram, AUserUnknownToTheSystemSendsAsLognameOrItsNumber) {
  constexpr uid_t kUnknown = 61009;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user the system does not know";
  if (getpwuid(kUnknown) != nullptr) GTEST_SKIP() << "user " << kUnknown << " exists here";
  if (test::find_program("setpriv").empty()) GTEST_SKIP() << "setpriv (util-linux) is missing";
  struct Case {
    const char* logname;
    std::string sender;
  };
  const Case cases[] = {{"node7", "node7"}, {"", std::to_string(kUnknown)}};
  for (const Case& c : cases) {
    TempDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0777), 0);
    work.write("VNKNEWU.TXT", door_notice());
    const std::string id = std::to_string(kUnknown);
    const test::RunResult r = test::run_redirected(
        {.directory = work.path(),
         .arguments = words("S MAIL -t Sam -f Vornak -s NOTICE -x VNKNEWU.TXT"),
         .env = {{"SLMAIL_SENDMAIL", "none"},
                 {"SLMAIL_MBOX", work.file("SLMAIL.MBOX")},
                 {"LOGNAME", c.logname}},
         .wrapper = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"},
         .program = SLMAIL_EXECUTABLE},
        "");
    EXPECT_EQ(r.exit_code, 0) << c.logname << ": " << r.errors;
    const std::string mbox = work.read("SLMAIL.MBOX");
    EXPECT_TRUE(mbox.starts_with("From " + c.sender + " ")) << mbox;
    EXPECT_NE(mbox.find("\nFrom: Vornak <" + c.sender + ">\nTo: Sam <" + c.sender + ">\n"),
              std::string::npos)
        << mbox;
  }
}

TEST(SlmailDelivery, SendmailOnThePathGetsTheMessageOnItsInput) {
  Tool tool;
  EXPECT_EQ(tool.run(tool.door_line()), kSent);
  EXPECT_EQ(tool.err.str(), "");
  EXPECT_EQ(tool.out.str(), "");
  // To sendmail, -t means that the recipients are taken from the message's headers, and -i that a
  // line with a lone dot does not end the message. The recipient is thus never an argument.
  EXPECT_EQ(tool.stand_in.dir.read("args"), "-t\n-i\n");
  const std::string message = tool.stand_in.dir.read("message");
  EXPECT_EQ(message.substr(0, message.find("Date:")),
            "From: Vornak <bbs>\nTo: Sam SysOp <bbs>\nSubject: NEW USER NOTICE\n");
  EXPECT_EQ(message.substr(message.find("\n\n") + 2), kDoorBody);
  // The mbox file is a fallback, not a copy: a message that sendmail took leaves nothing there.
  EXPECT_FALSE(tool.work.exists("SLMAIL.MBOX"));
}

// slmail runs as the door's user: a sendmail that the door would not start is passed over, with
// a line, for the next one found.
TEST(SlmailDelivery, ASendmailOthersCouldHaveChangedIsPassedOver) {
  Tool tool;
  StandIn writable;
  ASSERT_EQ(chmod(writable.dir.file("sendmail").c_str(), 0775), 0);
  tool.settings.search_path = writable.dir.path() + ":" + tool.stand_in.dir.path();
  EXPECT_EQ(tool.run(tool.door_line()), kSent);
  EXPECT_EQ(tool.err.str(), "SLMAIL: not starting " + writable.dir.file("sendmail") +
                                ": it is writable by its group (mode 0775)\n");
  EXPECT_FALSE(writable.dir.exists("message"));
  EXPECT_TRUE(tool.stand_in.dir.exists("message"));
}

TEST(SlmailDelivery, WithoutSendmailTheMboxFileCollectsTheNotices) {
  Tool tool;
  // The work directory holds no sendmail, and with no standard places either, the search comes up
  // empty. That still counts as sent, since the mbox file is then the proper destination.
  tool.settings.search_path = tool.work.path();
  EXPECT_EQ(tool.run(tool.door_line()), kSent);
  tool.work.write("VNKNEWU.TXT", door_notice("From the second caller"));
  EXPECT_EQ(tool.run(tool.door_line()), kSent);
  EXPECT_EQ(tool.err.str(), "");

  const std::string mbox = tool.work.read("SLMAIL.MBOX");
  // Built from the same login and time as the tool's settings, so the first entry can be foretold
  // to the byte. The second must start right behind it, which shows that the file is added to and
  // not written anew.
  const Identity who = identity_at("bbs", tool.settings.now);
  const std::string first = mbox_entry(
      compose_message({"Sam SysOp", "Vornak", "NEW USER NOTICE", ""}, door_notice(), who), who);
  ASSERT_EQ(mbox.substr(0, first.size()), first);
  EXPECT_EQ(mbox.substr(first.size(), 5), "From ");
  EXPECT_NE(mbox.find("\n Note to SysOp: From the second caller\n"), std::string::npos) << mbox;

  // SLMAIL_SENDMAIL=none chooses the mbox file even where a sendmail exists.
  Tool chosen;
  chosen.settings.sendmail = "none";
  EXPECT_EQ(chosen.run(chosen.door_line()), kSent);
  EXPECT_TRUE(chosen.work.exists("SLMAIL.MBOX"));
  EXPECT_FALSE(chosen.stand_in.dir.exists("message"));
}

// Each entry starts on a line of its own after a blank one, whatever the mailbox ended with.
TEST(SlmailDelivery, AnEntryFollowsABlankLineWhateverTheMailboxEndsWith) {
  struct Case {
    std::string before;
    std::string between;  // what comes between it and the entry
  };
  const Case cases[] = {
      {"", ""},
      {"x", "\n\n"},
      {"From a\n\nbody", "\n\n"},
      {"From a\n\nbody\n", "\n"},
      {"From a\n\nbody\n\n", ""},
      {"\n", "\n"},
  };
  for (const Case& c : cases) {
    TempDir work;
    work.write("SLMAIL.MBOX", c.before);
    const Delivered appended = append_to_mbox(work.file("SLMAIL.MBOX"), "From bbs now\n\nHi\n\n");
    EXPECT_TRUE(appended.ok) << appended.error;
    EXPECT_EQ(work.read("SLMAIL.MBOX"), c.before + c.between + "From bbs now\n\nHi\n\n")
        << test::printable_bytes(c.before);
  }
}

// sendmail is looked for in each directory of PATH in turn, then in the usual places.
TEST(SlmailDelivery, SendmailIsTheFirstOnThePath) {
  StandIn first, second;
  TempDir empty;
  const std::string places = empty.path() + ":" + first.dir.path() + ":" + second.dir.path();
  const SendmailChoice found = find_sendmail("", "::" + places + ":", {"/nonexistent"});
  EXPECT_EQ(found.kind, SendmailChoice::Kind::Found);
  EXPECT_EQ(found.path, first.dir.file("sendmail"));
  EXPECT_EQ(
      find_sendmail("", empty.path() + ":" + empty.path(), {second.dir.file("sendmail")}).path,
      second.dir.file("sendmail"));
  EXPECT_EQ(find_sendmail("", empty.path(), {"/nonexistent"}).kind, SendmailChoice::Kind::None);
}

// A fallback after a failure differs from one without any sendmail: the notice lands in the mbox
// file just the same, but the exit code is kNotSent and the message tells both the cause and where
// the notice is kept.
TEST(SlmailDelivery, AFailedHandOverSaysSoAndKeepsTheNotice) {
  struct Case {
    const char* name;
    std::string script;  // the stand-in's body; empty: SLMAIL_SENDMAIL names no program
    std::string says;
  };
  const Case cases[] = {
      {"sendmail fails", "cat >/dev/null\nexit 75\n", "failed with exit status 75"},
      // It stops reading at once: the notice is larger than a pipe holds, so the write must
      // fail, and SIGPIPE must not end the tool.
      {"sendmail reads nothing", "exit 0\n", "did not take the whole message"},
      {"no such program", "", "SLMAIL_SENDMAIL names"},
  };
  for (const Case& c : cases) {
    Tool tool;
    // Made for every row, but the row with an empty script never points to it and names a missing
    // file instead.
    StandIn failing(c.script);
    tool.work.write("VNKNEWU.TXT", std::string(300000, 'x'));
    tool.settings.sendmail =
        c.script.empty() ? tool.work.file("nothing") : failing.dir.file("sendmail");
    EXPECT_EQ(tool.run(tool.door_line()), kNotSent) << c.name;
    EXPECT_NE(tool.err.str().find(c.says), std::string::npos) << c.name << ": " << tool.err.str();
    EXPECT_NE(tool.err.str().find("kept in " + tool.settings.mbox), std::string::npos) << c.name;
    // Only 300 of the 300000 characters are looked for, because the body is broken into lines of
    // less than a thousand bytes.
    EXPECT_NE(tool.work.read("SLMAIL.MBOX").find(std::string(300, 'x')), std::string::npos)
        << c.name;
  }
}

TEST(SlmailDelivery, ABadCommandLineOrNoticeSendsNothing) {
  struct Case {
    std::string line;
    std::string says;
  };
  Tool tool;
  const Case cases[] = {
      {"S MAIL -t Sam -x " + tool.work.file("MISSING.TXT"), "SLMAIL: cannot read the notice file " +
                                                                tool.work.file("MISSING.TXT") +
                                                                ": No such file or directory\n"},
      {"S MAIL -t Sam -z -x " + tool.work.file("VNKNEWU.TXT"), "SLMAIL: unknown option -z\n"},
      {"S MAIL -t Sam <nobody> -x " + tool.work.file("VNKNEWU.TXT"),
       "SLMAIL: \"nobody\" is not a mail address\n"},
      // Not closed: no address is taken from it, not even the text before its last byte.
      {"S MAIL -t Sam <sam@example.org -x " + tool.work.file("VNKNEWU.TXT"),
       "SLMAIL: \"Sam <sam@example.org\" is not a mail address\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool.run(c.line), kBadCommand) << c.line;
    EXPECT_EQ(tool.err.str().substr(0, c.says.size()), c.says) << c.line;
  }
  EXPECT_FALSE(tool.stand_in.dir.exists("message"));
  EXPECT_FALSE(tool.work.exists("SLMAIL.MBOX"));
}

// The name is also relative, so it is looked up in the work directory through fs. Leaving out -f
// and -s does not stop the delivery.
TEST(SlmailDelivery, TheNoticeFileIsFoundWithoutRegardToCase) {
  Tool tool;
  EXPECT_EQ(tool.run("S MAIL -t Sam -x vnknewu.txt"), kSent) << tool.err.str();
  EXPECT_NE(tool.stand_in.dir.read("message").find(kDoorBody), std::string::npos);
}

// The door, its own SLMAIL (this tool, under that name in the mail directory) and a sendmail
// found on PATH: what a board with mail switched on does for every new caller.
TEST(SlmailDelivery, ADoorRunsNoticeReachesSendmail) {
  TempDir board;
  const std::string door = board.file("door"), mail = board.file("mail");
  mkdir(door.c_str(), 0755);
  mkdir(mail.c_str(), 0755);
  ASSERT_EQ(symlink(SLMAIL_EXECUTABLE, (mail + "/SLMAIL").c_str()), 0);
  board.write("door/CONFIG.VNK", test::BoardConfig{.sysop = "Sam SysOp",
                                                   .bbs = "The Lighthouse",
                                                   .mail = "Y",
                                                   .recipient = "Sam SysOp",
                                                   .mail_directory = mail,
                                                   .door_directory = door}
                                     .text());
  board.write("door/QUESTION.DAT", "Your real name?\r\n");
  board.write("door/STRINGS.VNK", "");
  StandIn stand_in;

  const std::time_t before = std::time(nullptr);
  const test::RunResult r = test::run_redirected(
      {.directory = door,
       .arguments = {"john", "smith"},
       .env = {{"PATH", stand_in.dir.path() + ":/usr/bin:/bin"}, {"TZ", test::kTestZone}}},
      "kJohn Smith\rC:\\DOS \\yenow\r");
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(stand_in.dir.read("args"), "-t\n-i\n");

  const std::string login = getpwuid(geteuid())->pw_name;
  const std::string message = stand_in.dir.read("message");
  EXPECT_EQ(
      message.substr(0, message.find("Date:")),
      "From: Vornak <" + login + ">\nTo: Sam SysOp <" + login + ">\nSubject: NEW USER NOTICE\n");
  // Dated when the tool ran, in the zone it ran in.
  const std::size_t date = message.find("\nDate: ") + 7;
  const std::set<std::string> moments =
      test::local_times(before, after, "%a, %d %b %Y %H:%M:%S +0530");
  EXPECT_TRUE(moments.contains(message.substr(date, message.find('\n', date) - date)))
      << message << "when it is " << *moments.begin();
  const std::string body = message.substr(message.find("\n\n") + 2);
  EXPECT_EQ(body.substr(0, body.find(" Logged on at:")),
            "\n                   N E W   U S E R   N O T I C E\n"
            "                           Vornak\n\n Username: JOHN SMITH\n");
  // The three colour codes go, wherever they come from; other backslashes stay.
  EXPECT_NE(body.find("\n Note to SysOp: C:\\DOS now\n"), std::string::npos) << body;
  EXPECT_TRUE(board.exists("mail/VNKNEWU.TXT"));

  // A Ctrl-Z typed into the note cuts nothing of the mail.
  const test::RunResult again =
      test::run_redirected({.directory = door,
                            .arguments = {"john", "smith"},
                            .env = {{"PATH", stand_in.dir.path() + ":/usr/bin:/bin"}}},
                           "kJohn Smith\rbefore\x1a"
                           "after\r");
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_NE(stand_in.dir.read("message").find("\n Note to SysOp: before→after\n"),
            std::string::npos)
      << stand_in.dir.read("message");
}

}  // namespace
}  // namespace vornak::slmail
