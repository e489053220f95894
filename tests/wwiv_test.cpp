// The door under a real BBS host, WWIV (wwivd and bbs), set up as the guide says: the board, a
// copy of a WWIV installation, takes callers on a port of its own (wwivd listens on every
// address), and scripted callers come in over telnet on the loopback address with a CP437 BBS
// terminal (WWIV sends a door's bytes as they are) and sign up. WWIV's
// New User event runs the door on a pseudo-terminal of WWIV's own (STDIO) through a bash
// wrapper, the name from the DOOR32.SYS drop file; the first caller goes through the interview
// to its end, then runs the door again as a chain in "DOOR32 (Socket)" mode, on their own
// connection, and hangs up in the middle of it; the second caller hangs up in the middle of
// the New User event's interview.
//
// It needs a WWIV installation (the BBS directory with wwivd, bbs and their configuration,
// made as WWIV's own documentation says), named by VORNAK_WWIV_DIR; without one it is skipped
// with the reason. The installation itself is never changed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/host.h"
#include "tests/support/masks.h"
#include "tests/support/printable.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The two wrappers of the guide, paths aside. WWIV runs a command line through bash with no
// start-up directory or environment of its own, and gives a door the drop file's path (%E):
// the name is read from there, never from a command line.
std::string new_user_wrapper(const std::string& door_directory) {
  return "#!/bin/bash\n"
         "cd " +
         door_directory +
         " || exit 1\n"
         "LC_ALL=C VORNAK_IDLE=300 VORNAK_DROPFILE=\"$1\" exec " +
         executable_path() + "\n";
}
// In "DOOR32 (Socket)" mode the door inherits WWIV's own standard streams; the caller's
// connection is the descriptor on line 2 of the drop file (whose line 1 WWIV leaves at 0).
std::string socket_wrapper(const std::string& door_directory) {
  return "#!/bin/bash\n"
         "cd " +
         door_directory +
         " || exit 1\n"
         "{ read -r _; read -r fd; } < \"$1\"\n"
         "fd=${fd%$'\\r'}\n"
         "[[ $fd =~ ^[0-9]+$ ]] || { echo \"no socket in $1\" >&2; exit 1; }\n"
         "LC_ALL=C VORNAK_IDLE=300 VORNAK_DROPFILE=\"$1\" exec " +
         executable_path() + " <&\"$fd\" >&\"$fd\"\n";
}

// The board: a copy of the installation in bbs/, set up for the test (its own port, no daily
// event, no look-ups on the network, a sign-up that asks for the name alone, no feedback to
// write), with the door on the New User event and as a chain; and the door's directory, its
// mail tool a script that records what it was given and what it holds.
struct Board {
  explicit Board(int port) : port_(port) {}
  ~Board() { end_processes_inside(); }

  ::testing::AssertionResult set_up(const std::string& installation) {
    const std::string bbs = root.file("bbs");
    std::error_code error;
    std::filesystem::copy(
        installation, bbs,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
        error);
    if (error)
      return ::testing::AssertionFailure() << "copying " << installation << ": " << error.message();
    for (const char* folder : {"bin", "door", "mail"}) mkdir(root.file(folder).c_str(), 0755);

    const std::string port = std::to_string(port_);
    if (auto edited =
            edit("bbs/data/wwivd.json",
                 {{R"("telnet_port": -?[0-9]+)", "\"telnet_port\": " + port},
                  {R"("ssh_port": -?[0-9]+)", "\"ssh_port\": -1"},
                  {R"("http_port": -?[0-9]+)", "\"http_port\": -1"},
                  {R"("binkp_port": -?[0-9]+)", "\"binkp_port\": -1"},
                  {R"("do_beginday_event": (true|false))", "\"do_beginday_event\": false"},
                  {R"("use_dns_rbl": (true|false))", "\"use_dns_rbl\": false"},
                  {R"("auto_blocklist": (true|false))", "\"auto_blocklist\": false"},
                  {R"("max_concurrent_sessions": [0-9]+)", "\"max_concurrent_sessions\": 4"}});
        !edited)
      return edited;
    if (auto edited = edit("bbs/config.json",
                           {{R"re("(use_[a-z_]+)": "[a-z]+")re", "\"$1\": \"unused\""},
                            {R"("newuserpw": "[^"]*")", "\"newuserpw\": \"\""},
                            {R"("closedsystem": (true|false))", "\"closedsystem\": false"}});
        !edited)
      return edited;
    // The last value of a key wins; and a ';' would start a comment.
    root.write("bbs/wwiv.ini", root.read("bbs/wwiv.ini") +
                                   "\r\n[WWIV]\r\n"
                                   "NEWUSER_CMD = " +
                                   root.file("bin/vornak-wwiv") +
                                   " %E\r\n"
                                   "SPAWNOPT[NEWUSER] = STDIO\r\n"
                                   "NO_NEWUSER_FEEDBACK = Y\r\n");
    const std::string chain_command = root.file("bin/vornak-wwiv-socket") + " %E";
    if (chain_command.size() > 79)
      return ::testing::AssertionFailure() << "the chain's command line is longer than WWIV's 79 "
                                              "characters: "
                                           << chain_command;
    root.write("bbs/data/chains.json",
               "{\n    \"version\": 1,\n    \"chains\": [\n        {\n"
               "            \"filename\": \"" +
                   chain_command +
                   "\",\n"
                   "            \"description\": \"Vornak\",\n"
                   "            \"exec_mode\": \"none\",\n"
                   "            \"dir\": \"bbs\",\n"
                   "            \"ansi\": false,\n"
                   "            \"local_only\": false,\n"
                   "            \"multi_user\": true,\n"
                   "            \"acs\": \"user.sl >= 10\",\n"
                   "            \"regby\": [],\n"
                   "            \"usage\": 0,\n"
                   "            \"local_console_cp437\": false,\n"
                   "            \"pause\": false\n"
                   "        }\n    ]\n}\n");
    root.write("bin/vornak-wwiv", new_user_wrapper(root.file("door")));
    root.write("bin/vornak-wwiv-socket", socket_wrapper(root.file("door")));
    chmod(root.file("bin/vornak-wwiv").c_str(), 0755);
    chmod(root.file("bin/vornak-wwiv-socket").c_str(), 0755);

    write_door_board(root, "door", root.file("mail"));
    // WWIV passes byte 255 on unescaped, and the caller's telnet client takes it for a command.
    root.write("door/STRINGS.VNK", "Welcome to the board.\r\nA few questions first.\r\n");
    // The descriptors it holds, as the mail tool of a door that WWIV started sees them.
    root.write("mail/SLMAIL",
               kArgumentsAndNoticeMailTool + "ls -l /proc/$$/fd >> descriptors.txt\n");
    chmod(root.file("mail/SLMAIL").c_str(), 0755);
    return ::testing::AssertionSuccess();
  }

  std::string records() const { return without_time(root.read("door/NEWUSER.DAT")); }
  std::string bbs() const { return root.file("bbs"); }

  TempDir root;

 private:
  // Each replacement must find its setting, or the installation is not what the test knows.
  ::testing::AssertionResult edit(const std::string& name,
                                  const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string text = root.read(name);
    for (const auto& [pattern, replacement] : changes) {
      const std::regex setting(pattern);
      if (!std::regex_search(text, setting))
        return ::testing::AssertionFailure() << name << " holds no " << pattern;
      text = std::regex_replace(text, setting, replacement);
    }
    root.write(name, text);
    return ::testing::AssertionSuccess();
  }

  // WWIV's nodes and the doors they started, should a failed test leave any behind.
  void end_processes_inside() const {
    DIR* proc = opendir("/proc");
    if (!proc) return;
    while (dirent* entry = readdir(proc)) {
      const std::string pid = entry->d_name;
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      char cwd[4096] = {};
      if (readlink(("/proc/" + pid + "/cwd").c_str(), cwd, sizeof cwd - 1) <= 0) continue;
      if (std::string(cwd).rfind(root.path() + "/", 0) == 0) kill(std::stoi(pid), SIGKILL);
    }
    closedir(proc);
  }

  int port_;
};

// A prompt of the host's and what a new caller types at it; a pause ("More?") may come any
// number of times, everything else once.
struct Prompt {
  std::string text;
  std::function<std::string(const TelnetCaller&)> keys;  // from what the caller sees
  bool repeats = false;
};

// Answers the host's prompts as they come, in whatever order, from `seen` on in what the
// caller has received, until `until` comes (then `seen` is past it).
::testing::AssertionResult answer_until(TelnetCaller& caller, std::size_t& seen,
                                        std::vector<Prompt> prompts, const std::string& until) {
  for (;;) {
    std::size_t at = std::string::npos;
    const Prompt* next = nullptr;
    auto find_next = [&] {
      at = caller.data().find(until, seen);
      next = nullptr;
      for (const Prompt& prompt : prompts) {
        const std::size_t found = caller.data().find(prompt.text, seen);
        if (found < at) {
          at = found;
          next = &prompt;
        }
      }
      return at != std::string::npos;
    };
    if (!caller.wait_for(find_next))
      return ::testing::AssertionFailure()
             << "waiting for \"" << until << "\", the caller sees\n"
             << caller.screen_text() << "\nthe last bytes it received:\n"
             << printable_bytes(caller.data().substr(
                    caller.data().size() > 1500 ? caller.data().size() - 1500 : 0));
    if (!next) {
      seen = at + until.size();
      return ::testing::AssertionSuccess();
    }
    seen = at + next->text.size();
    caller.wait_quiet(150ms);  // the host reads the answer once it has asked
    caller.type(next->keys(caller));
    if (!next->repeats) prompts.erase(prompts.begin() + (next - prompts.data()));
  }
}

std::function<std::string(const TelnetCaller&)> typing(const std::string& keys) {
  return [keys](const TelnetCaller&) { return keys; };
}

// From WWIV's first screen to the door's: a new account for the name, and the password WWIV
// made for it typed back.
::testing::AssertionResult sign_up(TelnetCaller& caller, std::size_t& seen,
                                   const std::string& name) {
  const auto password = [](const TelnetCaller& who) {
    std::smatch match;
    const std::string shown = who.screen_text();
    std::regex_search(shown, match, std::regex("Your Password: +([A-Z0-9]+)"));
    return match.str(1) + "\r";
  };
  const auto started = Clock::now();
  auto result = answer_until(caller, seen,
                             {{"Enter number or name or 'NEW'", typing("NEW\r")},
                              {"More?", typing("\r"), true},
                              {"Create a new user account", typing("Y")},
                              {"How wide is your screen", typing("\r")},
                              {"How tall is your screen", typing("\r")},
                              {"Name (alias or real)", typing(name + "\r")},
                              {"Item to change or [", typing("Q")},
                              {"Do you want a different password", typing("N")},
                              {"PW:", password}},
                             "[Paused]");
  if (result)
    std::cout << "[figures] " << name << ": the door's first screen " << seconds_since(started)
              << " s after the call began\n";
  return result;
}

// The door's screens on the caller's terminal, step by step beside the door on a
// pseudo-terminal of its own with the same board; the number of screens compared. The door's
// own terminal starts from what the caller's held when the door began (WWIV's screens), so that
// what the door leaves alone (row 25, the colour of its blanks) is alike on both; the caller's
// terminal has answered WWIV's requests for the cursor's place, and those are left out.
int compare_screens(TelnetCaller& caller, std::size_t from, const Board& board,
                    const std::vector<InterviewStep>& steps) {
  if (!caller.wait_for([&] { return caller.data().find("[Paused]", from) != std::string::npos; })) {
    ADD_FAILURE() << "the door's screen never came:\n" << caller.screen_text();
    return 0;
  }
  // The door's first bytes switch autowrap off.
  const std::size_t start = caller.data().rfind("\x1b[?7l", caller.data().find("[Paused]", from));
  if (start == std::string::npos || start < from) {
    ADD_FAILURE() << "the door never switched autowrap off";
    return 0;
  }
  std::string before;
  for (char c :
       std::regex_replace(caller.data().substr(0, start), std::regex("\x1b\\[[0-9;?]*[nc]"), "")) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 128)
      before += c;
    else
      append_utf8(before, cp437_code_point(byte));
  }
  TempDir alone;
  for (const char* name : {"CONFIG.VNK", "STRINGS.VNK", "QUESTION.DAT"})
    alone.write(name, board.root.read(std::string("door/") + name));
  PtyRun own(
      {.directory = alone.path(), .arguments = {"Ann Smith"}, .env = {{"LC_ALL", "C.UTF-8"}}});
  own.feed_terminal(before);
  return compare_with_own_terminal(caller, own, steps);
}

// Whether a process of the program runs, waiting up to the time for none to.
bool none_running(const std::string& program, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    bool found = false;
    if (DIR* proc = opendir("/proc")) {
      while (dirent* entry = readdir(proc)) {
        char exe[4096] = {};
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        if (readlink(link.c_str(), exe, sizeof exe - 1) > 0 && exe == program) found = true;
      }
      closedir(proc);
    }
    if (!found) return true;
    if (Clock::now() > deadline) return false;
    usleep(20000);
  }
}

std::string current_user() {
  const passwd* user = getpwuid(getuid());
  return user ? user->pw_name : "";
}

TEST(UnderWwiv, CallersSignUpAndTheDoorRunsAsOnItsOwnTerminal) {
  const char* installation_env = std::getenv("VORNAK_WWIV_DIR");
  if (!installation_env || !*installation_env)
    GTEST_SKIP() << "VORNAK_WWIV_DIR does not name a WWIV installation (README: the host tests)";
  const std::string installation = installation_env;
  for (const char* name : {"wwivd", "bbs", "config.json", "wwiv.ini", "data/wwivd.json"})
    if (access((installation + "/" + name).c_str(), R_OK) != 0)
      GTEST_SKIP() << installation << " is not a WWIV installation: it has no " << name;
  if (find_program("bash").empty()) GTEST_SKIP() << "bash is missing";

  int port = 0;
  close(listen_on_loopback(port));
  Board board(port);
  ASSERT_TRUE(board.set_up(installation));
  // WWIV's daemon, as the user running the test (it would otherwise switch to "wwiv").
  HostProcess host({.directory = board.bbs(),
                    .arguments = {"--bbsdir=" + board.bbs(), "--wwiv_user=" + current_user()},
                    .program = board.bbs() + "/wwivd"},
                   board.root.file("wwivd.out"));
  const auto started = Clock::now();
  ASSERT_TRUE(host.ready(port, 30s)) << "the board never listened:\n" << host.log();
  std::cout << "[figures] the board took callers " << seconds_since(started)
            << " s after it was started\n";

  const std::string notice_args = "S MAIL -t sam -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c\n";
  const std::string ann_record =
      "Username ANN SMITH\r\nDate/Time D/T\r\nAnn Smith\r\nParis\r\n" + kFooter;
  {
    TelnetCaller ann(port, Terminal::Cp437);
    std::size_t seen = 0;
    ASSERT_TRUE(sign_up(ann, seen, "Ann Smith")) << host.log();
    const int compared =
        compare_screens(ann, 0, board,
                        interview_steps({"the second question, an answer with an arrow and Ins",
                                         "\rPars\x1b[D\x1b[2~i", "Paris"}));
    std::cout << "[figures] the New User event, STDIO: " << compared
              << " screens compared cell by cell with the door's own terminal\n";
    ann.type("Hello Sam\r");
    // The closing line, and the terminal given back, reach the caller before WWIV goes on.
    const std::string closing = "Thank you for using Vornak!!";
    EXPECT_TRUE(ann.wait_for([&] { return ann.data().find(closing, seen) != std::string::npos; }))
        << ann.screen_text();
    std::vector<Prompt> to_the_menu = {{"More?", typing("\r"), true},
                                       {"Read your mail now?", typing("N")},
                                       {"Scan All Message Areas", typing("N")}};
    ASSERT_TRUE(answer_until(ann, seen, to_the_menu, "Time Left")) << host.log();
    const std::string& shown = ann.data();
    const std::size_t wrap_off = shown.rfind("\x1b[?7l");
    EXPECT_TRUE(wrap_off != std::string::npos &&
                shown.find("\x1b[?7h", wrap_off) != std::string::npos)
        << "the caller's autowrap stays off";
    EXPECT_NE(ann.dump().find(" shown\n"), std::string::npos) << ann.dump();
    EXPECT_EQ(board.records(), ann_record);
    EXPECT_EQ(board.root.read("mail/args.txt"), notice_args);
    EXPECT_NE(board.root.read("mail/notices.txt").find("ANN SMITH"), std::string::npos);
    // Nothing of WWIV's (its listener, the caller's connection, its node's file) reaches it.
    const std::string held = board.root.read("mail/descriptors.txt");
    EXPECT_EQ(held.find("socket:"), std::string::npos) << held;
    EXPECT_EQ(held.find(board.bbs()), std::string::npos) << held;

    // The chain, on the caller's own connection: the door speaks telnet with the caller's
    // client itself.
    ann.wait_quiet(300ms);
    ann.type(".");
    ASSERT_TRUE(answer_until(ann, seen, {}, "Which Chain")) << ann.screen_text();
    ann.wait_quiet(300ms);
    ann.type("1\r");
    const int compared_on_socket =
        compare_screens(ann, seen, board,
                        {{"the welcome screen", "", "[Paused]"},
                         {"the first question, an answer typed", " Ann Smith", " Ann Smith"},
                         {"the second question, an answer begun", "\rPar", "Par"}});
    std::cout << "[figures] the chain, DOOR32 (Socket): " << compared_on_socket
              << " screens compared cell by cell with the door's own terminal\n";
    ann.hang_up();
  }
  expect_door_gone(board.root.file("door"), "the chain, DOOR32 (Socket)");
  const std::string ann_cut = "Username ANN SMITH\r\nDate/Time D/T\r\nAnn Smith\r\n";
  EXPECT_EQ(board.records(), ann_record + ann_cut);

  // The second caller hangs up in the New User event's interview. They call once WWIV's node
  // has ended: wwivd closes a node's connection again, by its number, when the node ends, and
  // that may by then be a new caller's.
  ASSERT_TRUE(none_running(board.bbs() + "/bbs", 10s)) << "WWIV's node outlived its caller";
  {
    TelnetCaller bob(port, Terminal::Cp437);
    std::size_t seen = 0;
    ASSERT_TRUE(sign_up(bob, seen, "Bob Jones")) << host.log();
    answer_once_and_hang_up(bob);
  }
  expect_door_gone(board.root.file("door"), "the New User event, STDIO");
  EXPECT_EQ(board.records(),
            ann_record + ann_cut + "Username BOB JONES\r\nDate/Time D/T\r\nBob Jones\r\n");
  EXPECT_EQ(board.root.read("mail/args.txt"), notice_args) << "a notice for a caller who hung up";
}

}  // namespace
}  // namespace vornak::test
