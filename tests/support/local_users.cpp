#include "tests/support/local_users.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vornak::test {

namespace {

// Runs a user tool quietly; useradd and userdel refuse while another process holds the user
// database's lock (another test program, a helper's test run), so they are tried again.
bool run_tool(const std::string& command) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

LocalUsers::LocalUsers() {
  if (geteuid() != 0) {
    why_not_ = "needs root to make local users (useradd) and run as them";
    return;
  }
  for (const char* place : {"/usr/bin/setpriv", "/bin/setpriv"})
    if (access(place, X_OK) == 0) setpriv_ = place;
  if (setpriv_.empty() || std::system("command -v useradd >/dev/null") != 0) {
    why_not_ = "needs useradd and setpriv to make local users and run as them";
    return;
  }
  const std::string tag = "vnk" + std::to_string(getpid());
  struct Wanted {
    LocalUser* user;
    std::string name;
    std::string options;
  };
  const Wanted wanted[] = {
      {&bbs, tag + "bbs", ""},
      {&mal, tag + "mal", "-G " + tag + "bbs"},
      {&other, tag + "other", ""},
  };
  for (const Wanted& w : wanted) {
    // A user of that name left by a test process that was killed.
    run_tool("userdel " + w.name + " || ! id " + w.name);
    if (!run_tool("useradd -M -U -s /usr/sbin/nologin " + w.options + " " + w.name)) {
      why_not_ = "useradd could not make the user " + w.name;
      return;
    }
    made_.push_back(w.name);
    const passwd* entry = getpwnam(w.name.c_str());
    if (!entry) {
      why_not_ = "the user " + w.name + " was made but is not found";
      return;
    }
    *w.user = {w.name, entry->pw_uid, entry->pw_gid};
  }
}

LocalUsers::~LocalUsers() {
  // The group member first: bbs's group is then nobody's but bbs's.
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) run_tool("userdel " + *made);
}

std::vector<std::string> LocalUsers::as(const LocalUser& user) const {
  return {setpriv_, "--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
          "--init-groups"};
}

}  // namespace vornak::test
