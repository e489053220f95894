// A board in a directory of the test's own that the users of LocalUsers share: bbs runs the
// door there, mal and other leave what a case asks for in it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testing/board_config.h"
#include "tests/support/local_users.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {

// A file of these bytes, owner and mode.
inline void put(const std::string& path, const std::string& bytes, uid_t uid, gid_t gid,
                mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// A board of the users of LocalUsers in `top`/board: the directory and the log bbs's, with
// bbs's group, each with the mode a case gives.
class UsersBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!users().why_not().empty()) GTEST_SKIP() << users().why_not();
    ASSERT_EQ(chmod(top_.path().c_str(), 0755), 0);
    board_ = top_.file("board");
    ASSERT_EQ(mkdir(board_.c_str(), 0700), 0);
  }
  // Made once for the test program, and removed at its end.
  static LocalUsers& users() {
    static LocalUsers made;
    return made;
  }
  // The board's directory, owned by bbs (or root) and bbs's group, of which mal is a member;
  // its files bbs's.
  void make_board(mode_t mode, bool root_owns_it, mode_t log_mode,
                  const std::string& config = BoardConfig{}.text(),
                  const std::string& questions = "Q?\r\n") {
    const LocalUsers& u = users();
    ASSERT_EQ(chown(board_.c_str(), root_owns_it ? 0 : u.bbs.uid, u.bbs.gid), 0);
    ASSERT_EQ(chmod(board_.c_str(), mode), 0);
    put(file("CONFIG.VNK"), config, u.bbs.uid, u.bbs.gid, 0644);
    put(file("STRINGS.VNK"), "Hello.\r\n", u.bbs.uid, u.bbs.gid, 0644);
    put(file("QUESTION.DAT"), questions, u.bbs.uid, u.bbs.gid, 0644);
    put(file("NEWUSER.DAT"), "", u.bbs.uid, u.bbs.gid, log_mode);
  }
  std::string file(const std::string& name) const { return board_ + "/" + name; }
  std::string read(const std::string& name) const { return top_.read("board/" + name); }
  bool exists(const std::string& name) const { return top_.exists("board/" + name); }
  // A door run (or an editor's) as the user, its standard streams redirected.
  RunResult run_as(const LocalUser& user, const std::string& argument = "john",
                   const std::string& input = "ka\r") {
    return run_redirected({.directory = board_,
                           .arguments = {argument},
                           .timeout = std::chrono::seconds(20),
                           .wrapper = users().as(user)},
                          input);
  }

  TempDir top_;
  std::string board_;
};

}  // namespace vornak::test
