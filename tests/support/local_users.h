// Local users made for a test, and removed again when the test program ends: `bbs` runs the
// door, `mal` shares the board's group with it, `other` shares nothing with either. They are
// made with groupadd and useradd (no home, no login), each with a group of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vornak::test {

struct LocalUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // the user's own group
};

class LocalUsers {
 public:
  // Made on the first call; why they could not be made (not root, no useradd), or empty.
  static LocalUsers& get();
  const std::string& unavailable() const { return unavailable_; }

  LocalUser bbs, mal, other;
  std::string board_group_name;  // bbs and mal are its members
  gid_t board_group = 0;

  // A wrapper (RunOptions::wrapper) that runs the program as the user, with the user's groups.
  static std::vector<std::string> as(const LocalUser& user);

  ~LocalUsers();
  LocalUsers(const LocalUsers&) = delete;
  LocalUsers& operator=(const LocalUsers&) = delete;

 private:
  LocalUsers();
  std::string unavailable_;
  std::vector<std::string> made_users_;
  bool made_group_ = false;
};

}  // namespace vornak::test
