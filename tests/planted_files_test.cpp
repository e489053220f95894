// Something other than a file planted in place of one the door opens, in a board directory that
// others may write to: the run goes on as it does for a file it cannot use there, never waiting
// in the open, and a hangup still ends it at once.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "tests/support/mail_board.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

struct Board {
  Board() { make_mail_board(dir, "Q?", "echo ran > ran.txt\n"); }
  void fifo(const std::string& name, unsigned mode = 0666) const {
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), mode), 0) << name;
    chmod(dir.file(name).c_str(), mode);
  }
  bool is_fifo(const std::string& name) const {
    struct stat st {};
    return lstat(dir.file(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }
  TempDir dir;
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string fatal_stop(const std::string& message, int line = 0) {
  return "\r\n" + message + " in line " + std::to_string(line) +
         " of module ZUVAREDI at address XXXX:XXXX\r\n";
}

TEST(PlantedFiles, AFifoInPlaceOfEachFileIsTheFailureOfAFileThatCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<void(Board&)> arrange;
    std::string arguments;
    const char* drop_file;   // VORNAK_DROPFILE, in the board; nullptr: none
    std::string last_words;  // how the output ends, the address masked
    int exit_code;
    std::string errors;  // standard error, exactly, "<board>" for the board's directory
    std::function<void(Board&)> check;
  };
  const std::string thanks = "Thank you for using Vornak!!\r\n";
  const std::string bad_channel = fatal_stop("Bad file name or number");
  const Case cases[] = {
      {"configuration", [](Board& b) { b.dir.remove("CONFIG.VNK"), b.fifo("CONFIG.VNK"); }, "john",
       nullptr, "FATAL ERROR #1 \r\nNO CONFIG FILE FOUND!!\r\n", 0, "",
       [](Board& b) { EXPECT_FALSE(b.dir.exists("NEWUSER.DAT")); }},
      {"introductory text", [](Board& b) { b.dir.remove("STRINGS.VNK"), b.fifo("STRINGS.VNK"); },
       "john", nullptr, fatal_stop("Path/File access error", 1), 255, "",
       [](Board& b) { EXPECT_FALSE(b.dir.exists("NEWUSER.DAT")); }},
      {"questions", [](Board& b) { b.dir.remove("QUESTION.DAT"), b.fifo("QUESTION.DAT"); }, "john",
       nullptr, bad_channel, 255, "", [](Board& b) { EXPECT_FALSE(b.dir.exists("NEWUSER.DAT")); }},
      {"answer log", [](Board& b) { b.fifo("NEWUSER.DAT"); }, "john", nullptr, bad_channel, 255, "",
       [](Board& b) { EXPECT_TRUE(b.is_fifo("NEWUSER.DAT")); }},
      // DEL leaves a file without write bits; the notice then cannot be made, and the run ends
      // without one.
      {"notice", [](Board& b) { b.fifo("mail/VNKNEWU.TXT", 0444); }, "john", nullptr,
       "Access denied\r\n" + thanks, 0, "",
       [](Board& b) {
         EXPECT_EQ(without_time(b.dir.read("NEWUSER.DAT")),
                   "Username JOHN\r\nDate/Time D/T\r\na\r\n" + kFooter);
         EXPECT_FALSE(b.dir.exists("mail/ran.txt"));
       }},
      // Without its lock the notice goes out all the same.
      {"notice lock", [](Board& b) { b.fifo("mail/VNKNEWU.LCK"); }, "john", nullptr, thanks, 0, "",
       [](Board& b) {
         EXPECT_TRUE(b.dir.exists("mail/ran.txt"));
         EXPECT_TRUE(b.is_fifo("mail/VNKNEWU.LCK"));
       }},
      {"drop file", [](Board& b) { b.fifo("DOOR32.SYS"); }, "", "DOOR32.SYS", thanks, 0,
       "vornak: VORNAK_DROPFILE=\"<board>/DOOR32.SYS\": cannot be read (not a regular file); "
       "the caller's name is empty\n",
       [](Board& b) {
         EXPECT_EQ(without_time(b.dir.read("NEWUSER.DAT")).substr(0, 10), "Username \r");
       }},
      // The configuration editor writes its file at the end: over a FIFO it cannot.
      {"configuration, written by its editor",
       [](Board& b) { b.dir.remove("CONFIG.VNK"), b.fifo("CONFIG.VNK"); }, "-MC", nullptr,
       fatal_stop("Path/File access error"), 255, "",
       [](Board& b) { EXPECT_TRUE(b.is_fifo("CONFIG.VNK")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    c.arrange(board);
    if (testing::Test::HasFatalFailure()) return;
    RunOptions options{.directory = board.dir.path(), .timeout = 10s};
    if (!c.arguments.empty()) options.arguments = {c.arguments};
    if (c.drop_file) options.env["VORNAK_DROPFILE"] = board.dir.file(c.drop_file);
    const std::string input =
        c.arguments == "-MC" ? "\rAnn\rNode BBS\rN\r/a\r/b\r7\r14\rn\r" : "ka\rnote\r";
    const RunResult r = run_redirected(options, input);
    EXPECT_EQ(r.exit_code, c.exit_code) << "-1: it hung in an open and was killed";
    EXPECT_TRUE(ends_with(without_address(r.output), c.last_words)) << r.output;
    std::string errors = c.errors;
    if (const auto at = errors.find("<board>"); at != std::string::npos)
      errors.replace(at, 7, board.dir.path());
    EXPECT_EQ(r.errors, errors);
    c.check(board);
  }
}

// A FIFO met on the way does not make the door deaf: at the pause after the introductory text
// (the drop file a FIFO), a SIGHUP still ends it at once.
TEST(PlantedFiles, AHangupAfterAFifoEndsTheRunAtOnce) {
  Board board;
  board.fifo("DOOR32.SYS");
  PtyRun run({.directory = board.dir.path(),
              .env = {{"VORNAK_DROPFILE", board.dir.file("DOOR32.SYS")}, {"LC_ALL", "C"}}});
  ASSERT_TRUE(run.wait_for_row(23, "[Paused]")) << run.screen_text();
  ASSERT_EQ(kill(run.pid(), SIGHUP), 0);
  EXPECT_TRUE(run.has_exited(kGoneLimit));
  EXPECT_EQ(run.wait_exit(), 0);
}

// The users of a shared board: the run's (a node's), the board directory's owner and someone
// else who may write there.
constexpr uid_t kRunUser = 61001;
constexpr uid_t kDirectoryOwner = 61002;
constexpr uid_t kOtherUser = 61003;

// A board that kDirectoryOwner owns and every local user may write to, with a mail directory
// that is sticky, and a file of the run user's own beside it that a run would write, were a link
// followed into it.
class SharedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of other users and run as one";
    ASSERT_EQ(chmod(top_.path().c_str(), 0755), 0);
    board_ = top_.file("board");
    ASSERT_EQ(mkdir(board_.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((board_ + "/mail").c_str(), 0777), 0);
    ASSERT_EQ(chmod(board_.c_str(), 0777), 0);
    ASSERT_EQ(chmod((board_ + "/mail").c_str(), 01777), 0);
    for (const std::string& d : {board_, board_ + "/mail"})
      ASSERT_EQ(chown(d.c_str(), kDirectoryOwner, kDirectoryOwner), 0);
    put("CONFIG.VNK",
        "Sam\r\nBBS\r\nY\r\nsam\r\n" + board_ + "/mail\r\n" + board_ + "\r\n11\r\n14\r\n");
    put("STRINGS.VNK", "Hello.\r\n");
    put("QUESTION.DAT", "Q?\r\n");
    put("mail/slmail", "#!/bin/sh\necho ran > ran.txt\n");
    ASSERT_EQ(chmod((board_ + "/mail/slmail").c_str(), 0755), 0);
    // Where anyone may create a file, as a link into a home directory would let them.
    ASSERT_EQ(mkdir(top_.file("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(top_.file("open").c_str(), 0777), 0);
    top_.write("victim", kVictim);
    ASSERT_EQ(chown(top_.file("victim").c_str(), kRunUser, kRunUser), 0);
  }
  void put(const std::string& name, const std::string& bytes) {
    top_.write("board/" + name, bytes);
  }
  void link(const std::string& name, const std::string& target, uid_t owner) {
    const std::string path = board_ + "/" + name;
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0);
  }
  RunResult run_as_node(const std::string& argument, const std::string& input) {
    const std::string id = std::to_string(kRunUser);
    return run_redirected(
        {.directory = board_,
         .arguments = {argument},
         .timeout = 10s,
         .wrapper = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"}},
        input);
  }
  static constexpr const char* kVictim = "ssh-ed25519 AAAA victim@host\n";
  TempDir top_;
  std::string board_;
};

TEST_F(SharedBoard, ALinkIsFollowedOnlyWhenItsOwnerIsTheRunsUserRootOrTheDirectorysOwner) {
  struct Owner {
    const char* name;
    uid_t uid;
  };
  const Owner owners[] = {{"the run's user", kRunUser},
                          {"root", 0},
                          {"the directory's owner", kDirectoryOwner},
                          {"another user", kOtherUser}};
  struct File {
    const char* name;      // in the board
    const char* argument;  // the door run, or the editor that writes the file
    std::string input;
    const char* target;           // in the directory above the board
    std::string followed_ending;  // the output's end when the link is followed
    std::string refused_ending;   // and when it is refused
    std::function<void(TempDir& top, bool followed)> check;
  };
  const std::string thanks = "Thank you for using Vornak!!\r\n";
  const File files[] = {
      {"NEWUSER.DAT", "john", "ka\rnote\r", "victim", thanks, fatal_stop("Bad file name or number"),
       [](TempDir& top, bool followed) {
         const std::string victim = top.read("victim");
         if (followed)
           EXPECT_TRUE(victim.starts_with(kVictim + std::string("Username JOHN\r\n"))) << victim;
         else
           EXPECT_EQ(victim, kVictim);
       }},
      // A link to a missing file: following it creates the file. Refused, it takes the notice
      // with it: another user's lock file could be held by them for ever.
      {"mail/VNKNEWU.LCK", "john", "ka\rnote\r", "open/planted", thanks, thanks,
       [](TempDir& top, bool followed) {
         EXPECT_EQ(top.exists("open/planted"), followed);
         EXPECT_EQ(top.exists("board/mail/ran.txt"), followed);
       }},
      {"CONFIG.VNK", "-MC", "\rAnn\rNode BBS\rN\r/a\r/b\r7\r14\rn\r", "victim", "",
       fatal_stop("Path/File access error"),
       [](TempDir& top, bool followed) {
         if (followed)
           EXPECT_EQ(top.read("victim").substr(0, 8), "Ann\r\nNod");
         else
           EXPECT_EQ(top.read("victim"), kVictim);
       }},
  };
  for (const File& file : files) {
    for (const Owner& owner : owners) {
      SCOPED_TRACE(std::string(file.name) + ", a link of " + owner.name);
      top_.write("victim", kVictim);
      top_.remove("open/planted");
      for (const char* made : {"ran.txt", "VNKNEWU.LCK", "VNKNEWU.TXT"})
        top_.remove(std::string("board/mail/") + made);
      if (std::string(file.name) == "CONFIG.VNK") top_.remove("board/CONFIG.VNK");
      link(file.name, top_.file(file.target), owner.uid);
      const bool followed = owner.uid != kOtherUser;
      const RunResult r = run_as_node(file.argument, file.input);
      EXPECT_TRUE(ends_with(without_address(r.output),
                            followed ? file.followed_ending : file.refused_ending))
          << r.output;
      EXPECT_EQ(r.errors, followed ? ""
                                   : "vornak: " + board_ + "/" + file.name +
                                         ": not opened: a symbolic link owned by user 61003, "
                                         "who is neither this run's user, root nor the owner of "
                                         "its directory\n");
      file.check(top_, followed);
      top_.remove(std::string("board/") + file.name);
    }
  }
}

// The content editors remove their file before they write it anew: another user's link in its
// place goes, and the file it led to is never touched.
TEST_F(SharedBoard, TheContentEditorsReplaceALinkAndLeaveItsTargetAlone) {
  for (const char* file : {"QUESTION.DAT", "STRINGS.VNK"}) {
    SCOPED_TRACE(file);
    top_.write("victim", kVictim);
    top_.remove(std::string("board/") + file);
    link(file, top_.file("victim"), kOtherUser);
    const RunResult r =
        run_as_node(std::string(file) == "QUESTION.DAT" ? "-MQ" : "-MS", "y\rWho are you?\r.\rn\r");
    EXPECT_EQ(top_.read("victim"), kVictim) << r.output;
    struct stat st {};
    ASSERT_EQ(lstat((board_ + "/" + file).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(top_.read(std::string("board/") + file), "Who are you?\r\n") << r.output;
  }
}

// Someone re-creates VNKNEWU.TXT as a link to a victim's file as fast as they can, in a mail
// directory where they may remove the node's files too, while the node sends its notices: each
// notice is written into a file of its own or not at all, never through the link. The directory's
// owner, whose links are otherwise followed, gets no further than another user.
class NoticeRace : public SharedBoard, public ::testing::WithParamInterface<uid_t> {};

TEST_P(NoticeRace, ANoticeIsNeverWrittenThroughALinkMadeAfterItsDel) {
  const uid_t attacker_uid = GetParam();
  const std::string mail = board_ + "/mail";
  ASSERT_EQ(chmod(mail.c_str(), 0777), 0);
  top_.remove("board/mail/slmail");
  const std::string name = mail + "/VNKNEWU.TXT";
  const std::string victim = top_.file("victim");
  const pid_t attacker = fork();
  if (attacker == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(attacker_uid) != 0 || setuid(attacker_uid) != 0)
      _exit(3);
    for (;;) {
      unlink(name.c_str());
      symlink(victim.c_str(), name.c_str());
    }
  }
  ASSERT_GT(attacker, 0);
  int written = 0, refused = 0;
  constexpr int kRuns = 200;
  for (int i = 0; i < kRuns; ++i) {
    const RunResult r = run_as_node("john", "ka\rnote\r");
    if (r.exit_code == 0)
      ++written;
    else if (r.exit_code == 255)
      ++refused;
    else
      ADD_FAILURE() << "run " << i << " ended with " << r.exit_code << ": " << r.output;
  }
  kill(attacker, SIGKILL);
  waitpid(attacker, nullptr, 0);
  EXPECT_EQ(top_.read("victim"), kVictim);
  EXPECT_EQ(written + refused, kRuns);
  std::printf("%d notices written, %d refused for a name taken meanwhile\n", written, refused);
}

INSTANTIATE_TEST_SUITE_P(Attackers, NoticeRace, ::testing::Values(kOtherUser, kDirectoryOwner),
                         [](const auto& param) {
                           return param.param == kOtherUser ? "AnotherUser" : "DirectoryOwner";
                         });

}  // namespace
}  // namespace vornak::test
