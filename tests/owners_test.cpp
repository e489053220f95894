// A board that several local users share, attacked by them: the door (run as bbs) starts, writes
// into and locks only what bbs or root owns, and where another user's file stands in the way
// it says so in one line on standard error and goes on as far as it can. bbs, mal (a member of
// bbs's group) and other (who shares nothing) are local users the test makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/board_config.h"
#include "tests/support/local_users.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

// Most cases end their expected output with this line, which shows that the door went on to its
// normal end after a refusal.
const std::string kThanks = "Thank you for using Vornak!!\r\n";

// Under a directory everyone may search: the board (bbs's), the mail directory (its owner and
// mode the case's), bbs's home with a script it runs, a directory of other's own, one where
// every script that runs leaves its mark, and an empty one for PATH.
class SharedMail : public ::testing::Test {
 public:
  void SetUp() override {
    // A skip here leaves SetUp() at once and the test body is not run, so no case meets a
    // half-made board.
    if (!users_.why_not().empty()) GTEST_SKIP() << users_.why_not();
    ASSERT_EQ(chmod(top_.path().c_str(), 0755), 0);
    // A parent stands before its child in the list, since mkdir makes one level at a time. The
    // umask can narrow the 0755, so give() sets exact modes afterwards; "mail" gets its owner and
    // mode in reset().
    for (const char* d : {"board", "mail", "home", "home/bin", "others", "marks", "empty"})
      ASSERT_EQ(mkdir(top_.file(d).c_str(), 0755), 0) << d;
    // Scripts may run as different users and each must be able to leave a mark here. The mode
    // needs a chmod of its own because mkdir's is cut by the umask.
    ASSERT_EQ(chmod(top_.file("marks").c_str(), 01777), 0);
    give("board", users_.bbs, 0755);
    give("home", users_.bbs, 0755);
    give("home/bin", users_.bbs, 0755);
    give("others", users_.other, 0755);
    top_.write("board/CONFIG.VNK", BoardConfig{.mail = "Y",
                                               .recipient = "sam",
                                               .mail_directory = top_.file("mail"),
                                               .door_directory = top_.file("board")}
                                       .text());
    top_.write("board/STRINGS.VNK", "Hello.\r\n");
    top_.write("board/QUESTION.DAT", "Q?\r\n");
    // This file and nightly.sh are bbs's own files that some cases link to from a shared
    // directory. Their checks compare them with kBashrc and kNightly to show that nothing was
    // added.
    top_.write("home/.bashrc", kBashrc);
    give("home/.bashrc", users_.bbs, 0644);
    top_.write("home/bin/nightly.sh", kNightly);
    give("home/bin/nightly.sh", users_.bbs, 0755);
  }
  // GoogleTest calls this even after a fatal failure in the test body, so a lock holder, which
  // would pause for ever, does not outlive the test.
  void TearDown() override { let_go(); }
  void let_go() {
    // The test matters: kill() with -1 would signal every process the test may signal, and with 0
    // its own process group.
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      // Once the holder is reaped its record lock is gone too, so the next case starts with the
      // mailbox unlocked.
      waitpid(holder_, nullptr, 0);
    }
    holder_ = -1;
  }
  // The board as SetUp() left it, for the next attack.
  void reset() {
    let_go();
    env_.clear();
    // Results are ignored because a case makes few of these names. Where a name is a link, unlink
    // removes the link and leaves its target, so bbs's script and .bashrc stay.
    for (const char* name : {"board/NEWUSER.DAT", "mail/slmail", "mail/SLMAIL", "mail/Slmail",
                             "mail/SLMAIL.MBOX", "mail/VNKNEWU.TXT", "mail/VNKNEWU.LCK",
                             "marks/sent", "marks/pwned", "others/evil", "tool"})
      unlink(top_.file(name).c_str());
    // unlink does not remove a directory, hence the separate call; a missing path is no error for
    // remove_all.
    std::filesystem::remove_all(top_.file("mail/bin"));
    give("board", users_.bbs, 0755);
    give("mail", users_.bbs, 0755);
  }
  void give(const std::string& name, const LocalUser& owner, unsigned mode) {
    const std::string path = top_.file(name);
    // lchown changes a link's own owner, where chown would give away the file it leads to. The
    // door's verdict on a link depends on that difference.
    ASSERT_EQ(lchown(path.c_str(), owner.uid, owner.gid), 0) << name;
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    // chmod follows links, so calling it on one would change the target's mode; for a link the
    // mode argument is unused.
    if (!S_ISLNK(st.st_mode)) {
      ASSERT_EQ(chmod(path.c_str(), mode), 0) << name;
    }
  }
  void mail_directory(const LocalUser& owner, unsigned mode) { give("mail", owner, mode); }
  // A script that leaves `mark` (with the user it ran as) in the marks directory.
  void script(const std::string& name, const LocalUser& owner, const std::string& mark) {
    // The path to id is absolute because PATH normally leads to an empty directory. Appending
    // means a second start would add a second line, so comparing the mark with one name also
    // checks that the tool ran once.
    top_.write(name, "#!/bin/sh\n/usr/bin/id -un >> " + top_.file("marks/" + mark) + "\n");
    give(name, owner, 0755);
  }
  void symlink_of(const LocalUser& owner, const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), top_.file(name).c_str()), 0) << name;
    give(name, owner, 0);
  }
  // The real slmail as the mail tool, the SysOp's (root's) link to it, keeping the notice in
  // the mailbox SLMAIL.MBOX of the mail directory.
  void real_slmail() {
    ASSERT_EQ(symlink(SLMAIL_EXECUTABLE, top_.file("mail/SLMAIL").c_str()), 0);
    env_["SLMAIL_SENDMAIL"] = "none";
  }
  // A read lock of other's on the file, held until the test ends.
  void read_lock_of_other(const std::string& name) {
    // The child sends one byte when it has the lock and the parent waits for it, so the door
    // cannot start before the file is locked.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    holder_ = fork();
    if (holder_ == 0) {
      // The group goes first: after setuid has given up root, the process could no longer change
      // it. _exit keeps the child from running the test's own exit handlers.
      if (setgid(users_.other.gid) != 0 || setuid(users_.other.uid) != 0) _exit(3);
      const int fd = open(top_.file(name).c_str(), O_RDONLY);
      // Zeroed l_start and l_len with SEEK_SET cover the whole file, however long it grows. A read
      // lock needs no more than read permission, yet it keeps out a write lock.
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(4);
      if (write(ready[1], "x", 1) != 1) _exit(5);
      for (;;) pause();
    }
    // With the parent's write end closed, a child that exits early makes the read return 0, and
    // the assertion fails instead of blocking.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "other could not lock " << name;
    close(ready[0]);
  }
  RunResult run_as_bbs() {
    std::map<std::string, std::string> env = env_;
    // A case may set its own PATH; otherwise the empty directory keeps a mail tool installed on
    // the machine from being found and changing the result.
    if (!env.contains("PATH")) env["PATH"] = top_.file("empty");
    // The 20 seconds leave room for the 2-second lock wait that one case expects. Of the keys
    // typed, "a" is the answer found in the expected record.
    return run_redirected({.directory = top_.file("board"),
                           .arguments = {"john"},
                           .env = env,
                           .timeout = 20s,
                           .wrapper = users_.as(users_.bbs)},
                          "ka\rnote\r");
  }
  // The text with <top>, <bbs>, <mal> and <other> (as the door names a user) put in.
  std::string filled(std::string text) const {
    // A user mal with uid 1002 becomes "user mal (1002)", the same form as the "user root (0)"
    // written out in one expected message.
    const auto user = [](const LocalUser& u) {
      return "user " + u.name + " (" + std::to_string(u.uid) + ")";
    };
    const std::pair<std::string, std::string> marks[] = {{"<top>", top_.path()},
                                                         {"<bbs>", user(users_.bbs)},
                                                         {"<mal>", user(users_.mal)},
                                                         {"<other>", user(users_.other)}};
    // Each search starts again from the front until the mark is gone, so a value must not contain
    // its own mark or the loop would not end.
    for (const auto& [mark, value] : marks)
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), value);
    return text;
  }
  // No mark file gives an empty string, so comparing with "" means that the script never ran.
  std::string marks(const std::string& mark) const {
    return top_.exists("marks/" + mark) ? top_.read("marks/" + mark) : "";
  }

  static constexpr const char* kBashrc = "alias ls='ls --color'\n";
  static constexpr const char* kNightly = "#!/bin/sh\nbackup /home/bbs\n";
  LocalUsers users_;
  TempDir top_;
  std::map<std::string, std::string> env_;
  pid_t holder_ = -1;
};

// Both functions take the fixture by reference, which is why its members are public: the table's
// lambdas use them from outside the class. arrange runs on a freshly reset board, check after the
// door has ended.
struct Attack {
  const char* name;
  std::function<void(SharedMail&)> arrange;
  int exit_code;
  std::string errors;      // the door's standard error, exactly (see filled())
  std::string last_words;  // how its output ends
  std::function<void(SharedMail&)> check;
};

// Shared by the door's messages and slmail's. The refusal of a mailbox link is written out in
// full, as it also names the owner of the directory.
constexpr const char* kRule = ", who is neither this run's user nor root";

TEST_F(SharedMail, NothingOfAnotherUsersIsStartedWrittenIntoOrWaitedFor) {
  const std::string bad_command = "Bad command or file name\r\n" + kThanks;
  const Attack attacks[] = {
      // The mail tool.
      {"other's slmail in a sticky mail directory",
       [](SharedMail& t) {
         // Everyone may create files in such a directory, and being sticky and root's it is not
         // itself refused. The verdict therefore falls on the owner of the tool.
         t.mail_directory({"root", 0, 0}, 01777);
         t.script("mail/slmail", t.users_.other, "pwned");
       },
       0,
       "vornak: not starting <top>/mail/slmail: it is owned by <other>" + std::string(kRule) + "\n",
       bad_command, [](SharedMail& t) { EXPECT_EQ(t.marks("pwned"), ""); }},
      {"other's link SLMAIL beside bbs's own slmail",
       [](SharedMail& t) {
         // Two spellings of the tool stand side by side. The link is refused and named, and the
         // search still goes on to bbs's own slmail, whose mark must hold bbs's name once.
         t.mail_directory({"root", 0, 0}, 01777);
         t.script("mail/slmail", t.users_.bbs, "sent");
         t.script("others/evil", t.users_.other, "pwned");
         t.symlink_of(t.users_.other, t.top_.file("others/evil"), "mail/SLMAIL");
       },
       0,
       "vornak: not starting <top>/mail/SLMAIL: it is a link owned by <other>" +
           std::string(kRule) + "\n",
       kThanks,
       [](SharedMail& t) {
         EXPECT_EQ(t.marks("pwned"), "");
         EXPECT_EQ(t.marks("sent"), t.users_.bbs.name + "\n");
       }},
      {"a group member's Slmail in the group's mail directory",
       [](SharedMail& t) {
         t.mail_directory(t.users_.bbs, 02775);
         t.script("mail/Slmail", t.users_.mal, "pwned");
       },
       0,
       "vornak: not starting <top>/mail/Slmail: it is owned by <mal>" + std::string(kRule) + "\n",
       bad_command, [](SharedMail& t) { EXPECT_EQ(t.marks("pwned"), ""); }},
      // Never searched at all: nothing is told.
      {"a relative PATH entry, which leads into the mail directory",
       [](SharedMail& t) {
         t.mail_directory({"root", 0, 0}, 01777);
         ASSERT_EQ(mkdir(t.top_.file("mail/bin").c_str(), 0755), 0);
         t.give("mail/bin", t.users_.other, 0755);
         t.script("mail/bin/SLMAIL", t.users_.other, "pwned");
         // The board has no bin directory but the mail directory does, so this entry finds SLMAIL
         // just when it is resolved from the mail directory.
         t.env_["PATH"] = "bin:" + t.top_.file("empty");
       },
       0, "", bad_command, [](SharedMail& t) { EXPECT_EQ(t.marks("pwned"), ""); }},
      {"a second link to root's program, made in a sticky mail directory",
       [](SharedMail& t) {
         t.mail_directory({"root", 0, 0}, 01777);
         t.script("tool", {"root", 0, 0}, "pwned");
         // A hard link shares the file's owner, so root's ownership alone would let it pass; the
         // link count of 2 in a directory open to others is what refuses it.
         ASSERT_EQ(link(t.top_.file("tool").c_str(), t.top_.file("mail/SLMAIL").c_str()), 0);
       },
       0,
       "vornak: not starting <top>/mail/SLMAIL: it is one of 2 links to a file of user root (0), "
       "in a directory that users other than this run's and root may write to\n",
       bad_command, [](SharedMail& t) { EXPECT_EQ(t.marks("pwned"), ""); }},

      // The answer log.
      {"a second link to bbs's nightly script as the log, in a group-writable board",
       [](SharedMail& t) {
         t.give("board", t.users_.bbs, 02775);
         // The log's name now leads to a file bbs owns and may write, so an append would land in
         // the script. This is the one case where the run stops with 255, and the record check
         // below is skipped.
         ASSERT_EQ(link(t.top_.file("home/bin/nightly.sh").c_str(),
                        t.top_.file("board/NEWUSER.DAT").c_str()),
                   0);
       },
       255,
       "vornak: <top>/board/NEWUSER.DAT: not opened: one of 2 links to a file of <bbs>, in a "
       "directory that users other than this run's and root may write to\n",
       "\r\nBad file name or number in line 0 of module ZUVAREDI at address XXXX:XXXX\r\n",
       [](SharedMail& t) { EXPECT_EQ(t.top_.read("home/bin/nightly.sh"), kNightly); }},

      // slmail's mailbox.
      {"a group member's link from SLMAIL.MBOX to bbs's .bashrc",
       [](SharedMail& t) {
         t.mail_directory(t.users_.bbs, 02775);
         t.real_slmail();
         // slmail's complaint reaches the door's output, so the expected standard error is empty
         // and the message stands in last_words.
         t.symlink_of(t.users_.mal, t.top_.file("home/.bashrc"), "mail/SLMAIL.MBOX");
       },
       0, "",
       "SLMAIL: the mailbox SLMAIL.MBOX: not opened: a symbolic link owned by <mal>, who is "
       "neither this run's user, root nor the owner of its directory; the notice is lost\n" +
           kThanks,
       [](SharedMail& t) { EXPECT_EQ(t.top_.read("home/.bashrc"), kBashrc); }},
      {"other's own SLMAIL.MBOX in a sticky mail directory",
       [](SharedMail& t) {
         t.mail_directory({"root", 0, 0}, 01777);
         t.real_slmail();
         t.top_.write("mail/SLMAIL.MBOX", "other's\n");
         // Mode 0666 grants bbs writing, so the expected refusal rests on the owner and not on
         // permissions.
         t.give("mail/SLMAIL.MBOX", t.users_.other, 0666);
       },
       0, "",
       "SLMAIL: the mailbox SLMAIL.MBOX: not opened: owned by <other>" + std::string(kRule) +
           "; the notice is lost\n" + kThanks,
       [](SharedMail& t) { EXPECT_EQ(t.top_.read("mail/SLMAIL.MBOX"), "other's\n"); }},
      {"bbs's SLMAIL.MBOX, which other keeps read-locked",
       [](SharedMail& t) {
         t.mail_directory({"root", 0, 0}, 01777);
         t.real_slmail();
         t.top_.write("mail/SLMAIL.MBOX", "");
         t.give("mail/SLMAIL.MBOX", t.users_.bbs, 0644);
         // The lock comes last, because the file must exist and be readable by other before the
         // child opens it.
         t.read_lock_of_other("mail/SLMAIL.MBOX");
       },
       0, "",
       "SLMAIL: cannot lock the mailbox SLMAIL.MBOX: another process held its lock for 2 "
       "seconds; the notice is lost\n" +
           kThanks,
       [](SharedMail& t) { EXPECT_EQ(t.top_.read("mail/SLMAIL.MBOX"), ""); }},

      // The notice and its lock.
      {"other's VNKNEWU.TXT in a sticky mail directory",
       [](SharedMail& t) {
         t.mail_directory({"root", 0, 0}, 01777);
         t.script("mail/slmail", t.users_.bbs, "sent");
         // The foreign text must neither be replaced nor mailed: the check wants the file
         // unchanged and no mark from bbs's own, otherwise acceptable, tool.
         t.top_.write("mail/VNKNEWU.TXT", "URGENT: approve MALLORY\r\n");
         t.give("mail/VNKNEWU.TXT", t.users_.other, 0644);
       },
       0,
       "vornak: <top>/mail/VNKNEWU.TXT: not created: the name is taken, owned by <other>" +
           std::string(kRule) + "\n",
       "Access denied\r\n" + kThanks,
       [](SharedMail& t) {
         EXPECT_EQ(t.marks("sent"), "");
         EXPECT_EQ(t.top_.read("mail/VNKNEWU.TXT"), "URGENT: approve MALLORY\r\n");
       }},
  };
  // Another user's notice lock, one that bbs may write and one it may only read.
  std::vector<Attack> all(std::begin(attacks), std::end(attacks));
  // Both modes expect the same message, so the owner decides whether or not bbs could open the
  // lock for writing.
  for (const unsigned mode : {0666u, 0644u}) {
    all.push_back(
        {mode == 0666 ? "other's VNKNEWU.LCK, which everyone may write"
                      : "other's VNKNEWU.LCK, which bbs may only read",
         [mode](SharedMail& t) {
           // mode is captured by value since the lambda runs after this loop has ended.
           t.mail_directory({"root", 0, 0}, 01777);
           t.script("mail/slmail", t.users_.bbs, "sent");
           t.top_.write("mail/VNKNEWU.LCK", "");
           t.give("mail/VNKNEWU.LCK", t.users_.other, mode);
         },
         0,
         "vornak: <top>/mail/VNKNEWU.LCK: not opened: owned by <other>" + std::string(kRule) + "\n",
         kThanks,
         [](SharedMail& t) {
           EXPECT_EQ(t.marks("sent"), "");
           // The refused lock stops the run before a notice is written, not merely before the tool
           // starts.
           EXPECT_FALSE(t.top_.exists("mail/VNKNEWU.TXT"));
         }});
  }
  for (const Attack& attack : all) {
    SCOPED_TRACE(attack.name);
    reset();
    attack.arrange(*this);
    // A failed ASSERT in arrange or a helper leaves just that function, so this check keeps the
    // door from running on a half-arranged board.
    if (HasFatalFailure()) return;
    const RunResult r = run_as_bbs();
    EXPECT_EQ(r.exit_code, attack.exit_code) << "-1: it hung and was killed\n" << r.output;
    // Equality, not a search, so an extra line on standard error fails the case too.
    EXPECT_EQ(r.errors, filled(attack.errors));
    EXPECT_TRUE(without_address(r.output).ends_with(filled(attack.last_words))) << r.output;
    attack.check(*this);
    // The caller's record was kept, whatever became of the rest.
    if (attack.exit_code == 0) {
      // The time is masked as D/T, which lets the whole log be compared: one record, complete with
      // its footer, and nothing else.
      EXPECT_EQ(without_time(top_.read("board/NEWUSER.DAT")),
                "Username JOHN\r\nDate/Time D/T\r\na\r\n" + kFooter);
    }
  }
}

}  // namespace
}  // namespace vornak::test
