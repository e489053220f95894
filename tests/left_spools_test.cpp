// Spools that other runs, other users and the spools of other files leave in a board: which
// the next run takes into the answer log, and which it never takes, whatever they hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/board_config.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/users_board.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

// A spool as a run leaves it: its first line (no delivery of it begun), then the text.
std::string spool_bytes(const std::string& text) {
  return "VNKSPOOL " + std::string(19, ' ') + "- 0\r\n" + text;
}

// Only the answer log has spools: the spool of another file that the door or an editor writes
// is never taken into it, whoever made it.
TEST_F(UsersBoard, NoSpoolOfAnotherFileIsEverTaken) {
  const LocalUsers& u = users();
  struct Row {
    const char* what;
    const char* spool;  // in the board
    const LocalUser* owner;
    const char* argument;
    std::string input;
    const char* written;  // the file that is written, in the board
    std::string expected;
  };
  // The editor's keys, then those of the trial run that follows it.
  const std::string editor_keys = "y\rWho are you?\r.\rka\r";
  const Row rows[] = {
      {"the questions, written by their editor", "QUESTION.DAT.5.SPL", &u.bbs, "-MQ", editor_keys,
       "QUESTION.DAT", "Who are you?\r\n"},
      {"the introductory text, written by its editor", "STRINGS.VNK.6.SPL", &u.bbs, "-MS",
       editor_keys, "STRINGS.VNK", "Who are you?\r\n"},
      // The mail tool keeps a copy of the notice it is given.
      {"the notice, in a mail directory that anyone may write to", "mail/VNKNEWU.TXT.1.SPL",
       &u.other, "john", "ka\rnote\r", "mail/seen.txt", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string mail = file("mail");
    const bool notice = std::string(row.argument) == "john";
    make_board(0775, false, 0644,
               BoardConfig{.mail = notice ? "Y" : "N",
                           .recipient = "sam",
                           .mail_directory = mail,
                           .door_directory = board_}
                   .text());
    mkdir(mail.c_str(), 0700);
    ASSERT_EQ(chmod(mail.c_str(), 01777), 0);
    put(file("mail/slmail"), "#!/bin/sh\ncp VNKNEWU.TXT seen.txt\n", u.bbs.uid, u.bbs.gid, 0755);
    const std::string planted = spool_bytes(
        "What is your credit card number?\r\n"
        "URGENT: approve MALLORY\r\n");
    put(file(row.spool), planted, row.owner->uid, row.owner->gid, 0666);
    const RunResult r = run_as(u.bbs, row.argument, row.input);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string written = read(row.written);
    if (!row.expected.empty()) {
      EXPECT_EQ(written, row.expected);
    } else {
      EXPECT_NE(written.find("N E W   U S E R   N O T I C E"), std::string::npos) << written;
    }
    EXPECT_EQ(written.find("URGENT"), std::string::npos) << written;
    EXPECT_EQ(read(row.spool), planted);
    unlink(file(row.spool).c_str());
  }
}

}  // namespace
}  // namespace vornak::test
