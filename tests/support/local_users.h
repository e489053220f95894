// Local users made for a test with useradd and removed again with userdel, as a board shared by
// several accounts has them: `bbs` runs the door, `mal` is a member of bbs's group, `other`
// shares nothing with either. Their names hold the test process's number, so that test programs
// running at the same time never share one.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vornak::test {

struct LocalUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // the user's own group, named as the user is
};

class LocalUsers {
 public:
  LocalUsers();  // makes them, or says why not in why_not()
  ~LocalUsers();
  LocalUsers(const LocalUsers&) = delete;
  LocalUsers& operator=(const LocalUsers&) = delete;

  // Why the users could not be made (not root, no useradd); empty when they were.
  const std::string& why_not() const { return why_not_; }

  LocalUser bbs, mal, other;

  // setpriv's words (by its full path, whatever PATH the program gets) for running a program as
  // the user, with the groups the user has.
  std::vector<std::string> as(const LocalUser& user) const;

 private:
  std::string why_not_;
  std::string setpriv_;
  std::vector<std::string> made_;
};

}  // namespace vornak::test
