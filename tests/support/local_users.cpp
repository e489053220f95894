#include "tests/support/local_users.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vornak::test {

namespace {

// Runs the tool (found on PATH) with its output thrown away; its exit code, or -1.
int run_tool(const std::vector<std::string>& argv) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The account tools refuse while another one holds the account files' lock (another test
// program making its users at the same moment): they are asked again a while.
int run_account_tool(const std::vector<std::string>& argv) {
  int code = -1;
  for (int attempt = 0; attempt < 50; ++attempt) {
    code = run_tool(argv);
    if (code == 0 || code == 127) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return code;
}

}  // namespace

LocalUsers& LocalUsers::get() {
  static LocalUsers users;
  return users;
}

LocalUsers::LocalUsers() {
  if (geteuid() != 0) {
    unavailable_ = "needs root to make local users and run as them";
    return;
  }
  const std::string tag = "vnk" + std::to_string(getpid());
  board_group_name = tag + "g";
  if (run_account_tool({"groupadd", board_group_name}) != 0) {
    unavailable_ = "groupadd could not make a group";
    return;
  }
  made_group_ = true;
  board_group = getgrnam(board_group_name.c_str())->gr_gid;
  struct Wanted {
    LocalUser* user;
    const char* suffix;
    bool in_board_group;
  };
  for (const Wanted& w :
       {Wanted{&bbs, "b", true}, Wanted{&mal, "m", true}, Wanted{&other, "o", false}}) {
    w.user->name = tag + w.suffix;
    std::vector<std::string> argv = {"useradd", "-M", "-s", "/usr/sbin/nologin"};
    if (w.in_board_group) argv.insert(argv.end(), {"-G", board_group_name});
    argv.push_back(w.user->name);
    if (run_account_tool(argv) != 0) {
      unavailable_ = "useradd could not make the user " + w.user->name;
      return;
    }
    made_users_.push_back(w.user->name);
    const passwd* entry = getpwnam(w.user->name.c_str());
    w.user->uid = entry->pw_uid;
    w.user->gid = entry->pw_gid;
  }
}

LocalUsers::~LocalUsers() {
  for (const std::string& name : made_users_) run_account_tool({"userdel", name});
  if (made_group_) run_account_tool({"groupdel", board_group_name});
}

std::vector<std::string> LocalUsers::as(const LocalUser& user) {
  return {"setpriv", "--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
          "--init-groups"};
}

}  // namespace vornak::test
