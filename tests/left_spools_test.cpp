// Spools that other runs, other users and the spools of other files leave in a board: which
// the next run takes into the answer log (after its own record, once and whole), and which it
// never takes, whatever they hold: it sets them aside, tells the SysOp, and keeps its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_owner.h"
#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/users_board.h"

namespace vornak::test {
namespace {

constexpr const char* kNotAWriterOfTheLog =
    ", who is neither this run's user, root, the log's owner nor a member of the group that may "
    "write the log";

using namespace std::chrono_literals;

// A spool as a run leaves it: its first line (no delivery of it begun), then the text.
std::string spool_bytes(const std::string& text) {
  return "VNKSPOOL " + std::string(19, ' ') + "- 0\r\n" + text;
}

const std::string kForged =
    "Username ROOT ADMIN\r\nDate/Time 01-02-2024/10:00:00\r\nyes\r\n" + kFooter;
// What each honest run below logs: the caller JOHN, one answer.
const std::string kHonest = "Username JOHN\r\nDate/Time D/T\r\na\r\n" + kFooter;

// A spool is taken in only where its owner could have written the log itself (the run's user,
// root, the log's owner, or a member of the log's group where that group may write it), and it
// is a file of one name: so no one can have a record of theirs logged that they could not have
// written there, and no one's file is read into the log through a second name. Any other is set
// aside (NEWUSER.DAT.<tag>.BAD), or left where it cannot be renamed, and never taken in, however
// often it is put back.
TEST_F(UsersBoard, ASpoolIsTakenInOnlyWhereItsOwnerCouldHaveWrittenTheLogItself) {
  enum class Owner { Bbs, Root, Mal, Other };
  enum class Outcome { Delivered, SetAside, Left };
  struct Row {
    const char* what;
    mode_t board_mode;
    bool root_owns_board;
    mode_t log_mode;
    Owner owner;
    bool second_name;
    Outcome outcome;
  };
  const Row rows[] = {
      {"the run's user's", 0775, false, 0644, Owner::Bbs, false, Outcome::Delivered},
      {"root's", 0775, false, 0644, Owner::Root, false, Outcome::Delivered},
      {"a member of the log's group's, the log writable by that group", 0775, false, 0664,
       Owner::Mal, false, Outcome::Delivered},
      {"a member of the board's group's, the log not writable by the group", 0775, false, 0644,
       Owner::Mal, false, Outcome::SetAside},
      {"the same in a sticky board of root's, where it cannot be renamed", 03775, true, 0644,
       Owner::Mal, false, Outcome::Left},
      {"another user's, the log writable by its group", 0777, false, 0664, Owner::Other, false,
       Outcome::SetAside},
      {"the run's user's, but with a second name", 0775, false, 0644, Owner::Bbs, true,
       Outcome::SetAside},
  };
  const LocalUsers& u = users();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    make_board(row.board_mode, row.root_owns_board, row.log_mode);
    const LocalUser* owner = row.owner == Owner::Bbs   ? &u.bbs
                             : row.owner == Owner::Mal ? &u.mal
                                                       : &u.other;
    const uid_t uid = row.owner == Owner::Root ? 0 : owner->uid;
    const std::string spool = "NEWUSER.DAT.1.SPL";
    auto plant = [&] {
      if (row.second_name) {
        top_.remove("own.txt");  // a file of its own each time, of two names
        put(top_.file("own.txt"), spool_bytes(kForged), uid, owner->gid, 0600);
        ASSERT_EQ(link(top_.file("own.txt").c_str(), file(spool).c_str()), 0);
      } else {
        put(file(spool), spool_bytes(kForged), uid, row.owner == Owner::Root ? 0 : owner->gid,
            0666);
      }
    };
    const int runs = row.outcome == Outcome::Delivered ? 1 : 3;
    std::string log;
    for (int run = 1; run <= runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      if (!exists(spool)) plant();
      if (testing::Test::HasFatalFailure()) return;
      const RunResult r = run_as(u.bbs);
      EXPECT_EQ(r.exit_code, 0) << r.output;
      log += kHonest;
      if (row.outcome == Outcome::Delivered) {
        log += kForged;
        EXPECT_EQ(r.errors, "");
        EXPECT_FALSE(exists(spool));
        continue;
      }
      const std::string why = row.second_name ? "a file of 2 names"
                                              : "owned by " + user_text(uid) + kNotAWriterOfTheLog;
      const std::string set_aside =
          "NEWUSER.DAT.1" + (run == 1 ? std::string() : "-" + std::to_string(run)) + ".BAD";
      EXPECT_EQ(r.errors, "vornak: " + file(spool) + ": not delivered: " + why + "; " +
                              (row.outcome == Outcome::Left
                                   ? "left where it is (it cannot be renamed: Operation not "
                                     "permitted)"
                                   : "set aside as " + set_aside) +
                              "\n");
      if (row.outcome == Outcome::SetAside) {
        EXPECT_EQ(read(set_aside), spool_bytes(kForged));
        EXPECT_FALSE(exists(spool));
      } else {
        EXPECT_EQ(read(spool), spool_bytes(kForged));
      }
    }
    EXPECT_EQ(without_time(read("NEWUSER.DAT")), without_time(log));
    if (row.second_name) {
      EXPECT_EQ(top_.read("own.txt"), spool_bytes(kForged));
      top_.remove("own.txt");
    }
    for (const char* name :
         {"NEWUSER.DAT.1.SPL", "NEWUSER.DAT.1.BAD", "NEWUSER.DAT.1-2.BAD", "NEWUSER.DAT.1-3.BAD"})
      unlink(file(name).c_str());
  }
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

// A board on a file system of 64 MB, mounted for the test.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system of 64 MB";
    disk_ = top_.file("disk");
    ASSERT_EQ(mkdir(disk_.c_str(), 0755), 0);
    if (mount("vornak-test", disk_.c_str(), "tmpfs", 0, "size=64m") != 0)
      GTEST_SKIP() << "a file system of 64 MB cannot be mounted here: " << std::strerror(errno);
    mounted_ = true;
    put(file("CONFIG.VNK"), BoardConfig{}.text(), 0, 0, 0644);
    put(file("STRINGS.VNK"), "Hello.\r\n", 0, 0, 0644);
    put(file("QUESTION.DAT"), "Q?\r\n", 0, 0, 0644);
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }
  std::string file(const std::string& name) const { return disk_ + "/" + name; }

  TempDir top_;
  std::string disk_;
  bool mounted_ = false;
};

// A spool that would take more of the disk than it holds (a sparse one, read as its whole
// length of NULs, or one longer than the room left) never costs the caller's record, and none
// of its NULs reach the log: it is set aside.
TEST_F(SmallDisk, ASpoolThatTheDiskCannotTakeIsSetAsideAndTheCallersRecordKept) {
  struct Row {
    const char* what;
    long long length;       // of the spool, made sparse past its text when longer than that
    long long dense;        // bytes of text behind the first line
    long long filler;       // another file that takes room on the disk
    const char* why_start;  // how the refusal's reason begins
  };
  const Row rows[] = {
      {"an 8 GB sparse spool", 8LL << 30, 1000, 0, "sparse"},
      {"a sparse spool that would fit", 1 << 20, 1000, 0, "sparse"},
      {"a spool longer than the room left", 0, 40 << 20, 20 << 20, "longer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string text = "Username BIG\r\n" + std::string(row.dense, 'x');
    put(file("NEWUSER.DAT.1.SPL"), spool_bytes(text), 0, 0, 0600);
    if (row.length > 0) {
      ASSERT_EQ(truncate(file("NEWUSER.DAT.1.SPL").c_str(), row.length), 0);
    }
    if (row.filler > 0) put(file("FILLER"), std::string(row.filler, 'f'), 0, 0, 0600);
    const RunResult r = run_redirected({.directory = disk_, .arguments = {"john"}}, "ka\r");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(without_time(top_.read("disk/NEWUSER.DAT")), kHonest);
    const std::string told = "vornak: " + file("NEWUSER.DAT.1.SPL") + ": not delivered: ";
    EXPECT_EQ(r.errors.substr(0, told.size() + std::strlen(row.why_start)), told + row.why_start)
        << r.errors;
    EXPECT_NE(r.errors.find("; set aside as NEWUSER.DAT.1.BAD\n"), std::string::npos) << r.errors;
    EXPECT_FALSE(top_.exists("disk/NEWUSER.DAT.1.SPL"));
    for (const char* name : {"NEWUSER.DAT", "NEWUSER.DAT.1.BAD", "FILLER"})
      unlink(file(name).c_str());
  }
}

}  // namespace
}  // namespace vornak::test
