// Whose spool a run takes: one whose owner could have added to the log itself. With local users
// of the test's own: bbs runs the door, mal is in bbs's group, other shares nothing.
#include "platform/file_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/local_users.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

using test::LocalUser;

// Gives a log and a spool real owners and modes, then has spool_owner_distrust() judge them in a
// child process that has become bbs. An empty answer means the spool is taken, other text is the
// refusal. Where why_not() gives a reason, the test is skipped.
class SpoolOwners : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!users_.why_not().empty()) GTEST_SKIP() << users_.why_not();
  }
  // A file of `owner` with `mode`, its group bbs's.
  std::string file(const std::string& name, uid_t owner, unsigned mode) {
    dir_.write(name, "x");
    const std::string path = dir_.file(name);
    EXPECT_EQ(chown(path.c_str(), owner, users_.bbs.gid), 0);
    // chmod() sets the bits exactly, where a mode given at creation loses those in the umask, such
    // as the group write bit of 0664 under 022.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  // What spool_owner_distrust() says in a process of bbs's, with bbs's groups.
  std::string judged_as_bbs(const std::string& spool, const std::string& log) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const gid_t groups[] = {users_.bbs.gid};
      // setuid() comes last because it gives up the privilege the two calls before it need.
      // setgroups() replaces the groups inherited from the parent.
      if (setgroups(1, groups) != 0 || setgid(users_.bbs.gid) != 0 || setuid(users_.bbs.uid) != 0)
        _exit(3);
      const int spool_fd = open(spool.c_str(), O_RDONLY);
      const int log_fd = open(log.c_str(), O_RDONLY);
      const std::string why = spool_owner_distrust(spool_fd, log_fd);
      _exit(write(pipe_fds[1], why.data(), why.size()) == static_cast<ssize_t>(why.size()) ? 0 : 2);
    }
    // With this write end left open, read() would never see the end of the pipe. Reading before
    // waitpid() lets a long answer drain while the child still writes.
    close(pipe_fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return said;
  }
  test::LocalUsers users_;
  test::TempDir dir_;
};

TEST_F(SpoolOwners, ASpoolIsTakenWhereItsOwnerCouldHaveAddedToTheLogItself) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const LocalUser& bbs = users_.bbs;
  const LocalUser& mal = users_.mal;
  const LocalUser& other = users_.other;
  struct Case {
    const char* name;
    uid_t log_owner;
    unsigned log_mode;
    uid_t spool_owner;
    bool taken;
  };
  // Rows three and four differ by one bit: 0644 lacks the group write bit 0020 that 0664 has, so
  // mal's membership no longer counts. In the last row 0666 lets other write the log, yet the
  // spool is refused: being writable by everyone is not enough.
  const Case cases[] = {
      {"the run's own", bbs.uid, 0644, bbs.uid, true},
      {"root's", bbs.uid, 0644, 0, true},
      {"a group member's, the log writable by the group", bbs.uid, 0664, mal.uid, true},
      {"a group member's, the log not writable by the group", bbs.uid, 0644, mal.uid, false},
      {"the log owner's", other.uid, 0666, other.uid, true},
      {"a stranger's, the log writable by everyone", bbs.uid, 0666, other.uid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = file("NEWUSER.DAT", c.log_owner, c.log_mode);
    const std::string spool = file("NEWUSER.DAT.7.SPL", c.spool_owner, 0666);
    const std::string said = judged_as_bbs(spool, log);
    if (c.taken) {
      EXPECT_EQ(said, "");
    } else {
      const LocalUser& owner = c.spool_owner == mal.uid ? mal : other;
      EXPECT_EQ(said, "owned by user " + owner.name + " (" + std::to_string(owner.uid) +
                          "), who is neither this run's user, root, the log's owner nor a member "
                          "of the group that may write the log");
    }
  }
}

}  // namespace
}  // namespace vornak
