// The door under a real BBS host, ENiGMA½, set up as the guide says: the board runs on the
// loopback address, a scripted caller connects over telnet (a UTF-8 terminal or a CP437 BBS
// terminal, the host converting the door's output for each), signs up, and the host starts the
// door at the end of the application. The first caller's name comes on the command line, the
// second one's from a DOOR32.SYS drop file; the first goes through the interview to its end,
// typing an accented answer where the door runs in UTF-8, the second hangs up in the middle.
//
// It needs an ENiGMA½ installation with its Node modules, named by VORNAK_ENIGMA_DIR, and
// Node.js; without them it is skipped with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/support/host.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The board's files: ENiGMA½'s configuration and menus (its own templates, with the new-user
// chain and the door's entries as the guide sets them up), and the door's directory.
// How the host connects the door to its caller: a pseudo-terminal of its own (io: stdio, the
// door sending CP437, encoding: cp437), or a socket of plain bytes (io: socket), which socat
// connects to the host's port and hands to the door as its standard input and output,
// VORNAK_SOCKET=raw, the door in UTF-8 both ways (encoding: utf8, LC_ALL=C.UTF-8), so that a
// UTF-8 caller's accented letters are keys.
enum class DoorIo { Stdio, Socket };
const char* name_of(DoorIo io) {
  return io == DoorIo::Stdio ? "io: stdio, encoding: cp437"
                             : "io: socket through socat, encoding: utf8";
}

struct Board {
  Board(const std::string& checkout, int port, DoorIo io) : io_(io) {
    for (const char* folder :
         {"config", "config/menus", "db", "logs", "drop", "door", "mail", "bin"})
      mkdir(root.file(folder).c_str(), 0755);
    const std::string templates = checkout + "/misc/menu_templates/";
    std::string includes;
    for (const char* name : {"message_base", "private_mail", "login", "new_user", "doors",
                             "file_base", "activitypub"}) {
      std::string text = file_text(templates + name + ".in.hjson");
      if (std::string(name) == "new_user") {
        // Both ways out of the application: the first caller (the SysOp) and everyone else.
        const std::string first = "next: fullLoginSequenceLoginArt";
        const std::string second = "next: newUserFeedbackToSysOpPreamble";
        text.replace(text.find(first), first.size(), "next: newUserInterview");
        text.replace(text.find(second), second.size(), "next: newUserInterviewDropFile");
      }
      root.write(std::string("config/menus/test-") + name + ".hjson", text);
      includes += std::string("test-") + name + ".hjson\n";
    }
    root.write("config/menus/vornak.hjson", door_menu());
    includes += "vornak.hjson\n";
    std::string main = file_text(templates + "main.in.hjson");
    main.replace(main.find("%INCLUDE_FILES%"), 15, includes);
    root.write("config/menus/test-main.hjson", main);
    root.write("config/config.hjson", config(port));

    write_door_board(root, "door", root.file("mail"));
    // The mail tool, on the PATH the menu entry gives the door.
    root.write("bin/slmail", kArgumentsAndNoticeMailTool);
    chmod(root.file("bin/slmail").c_str(), 0755);
  }

  std::string door_menu() const {
    const bool utf8 = io_ == DoorIo::Socket;
    const std::string common = "            cwd: " + root.file("door") +
                               "\n"
                               "            env: { PATH: \"" +
                               root.file("bin") + ":/usr/bin:/bin\", LC_ALL: \"" +
                               (utf8 ? "C.UTF-8" : "C") +
                               "\", VORNAK_IDLE: \"300\" }\n"
                               "            encoding: " +
                               (utf8 ? "utf8" : "cp437") + "\n";
    // The name on the command line (io: stdio only: socat's EXEC would split it at its own
    // separators), or from the DOOR32.SYS drop file.
    const std::string by_name =
        "            dropFileType: none\n"
        "            cmd: " +
        executable_path() +
        "\n"
        "            args: [ \"{userName}\" ]\n"
        "            io: stdio\n";
    const std::string by_drop_file =
        "            dropFileType: DOOR32\n"
        "            cmd: /usr/bin/env\n"
        "            args: [ \"VORNAK_DROPFILE={dropFileDir}\", \"" +
        executable_path() +
        "\" ]\n"
        "            io: stdio\n";
    const std::string on_socket =
        "            dropFileType: DOOR32\n"
        "            cmd: /usr/bin/env\n"
        "            args: [ \"VORNAK_DROPFILE={dropFileDir}\", "
        "\"VORNAK_SOCKET=raw\", \"" +
        find_program("socat") + "\", \"TCP:127.0.0.1:{srvPort}\", \"EXEC:" + executable_path() +
        "\" ]\n"
        "            io: socket\n";
    auto entry = [&](const char* menu, const char* name, const std::string& how) {
      return std::string("        ") + menu +
             ": {\n"
             "            desc: New User Interview\n"
             "            module: abracadabra\n"
             "            next: fullLoginSequenceLoginArt\n"
             "            config: {\n"
             "            name: " +
             name + "\n" + how + common + "            }\n        }\n";
    };
    const bool socket = io_ == DoorIo::Socket;
    return "{\n    menus: {\n" + entry("newUserInterview", "Vornak", socket ? on_socket : by_name) +
           entry("newUserInterviewDropFile", "VornakDropFile", socket ? on_socket : by_drop_file) +
           "    }\n}\n";
  }

  std::string config(int port) const {
    return "{\n"
           "    general: {\n"
           "        boardName: \"Vornak Test\"\n"
           "        menuFile: \"" +
           root.file("config/menus/test-main.hjson") +
           "\"\n"
           "    }\n"
           "    paths: {\n"
           "        db: \"" +
           root.file("db/") + "\"\n        modsDb: \"" + root.file("db/mods/") +
           "\"\n        logs: \"" + root.file("logs/") + "\"\n        dropFiles: \"" +
           root.file("drop/") +
           "\"\n"
           "    }\n"
           "    loginServers: {\n"
           "        telnet: { port: " +
           std::to_string(port) +
           ", address: \"127.0.0.1\", enabled: true }\n"
           "        ssh: { enabled: false }\n"
           "        webSocket: { ws: { enabled: false }, wss: { enabled: false } }\n"
           "    }\n"
           "    contentServers: {\n"
           "        web: { http: { enabled: false }, https: { enabled: false } }\n"
           "    }\n"
           "    messageConferences: {\n"
           "        local: {\n"
           "            \"name\": \"Local\", \"desc\": \"Local talk\", \"default\": true\n"
           "            areas: {\n"
           "                local_general: { \"name\": \"General\", \"desc\": \"Chat\", "
           "\"default\": true }\n"
           "            }\n"
           "        }\n"
           "    }\n"
           "}\n";
  }

  std::string records() const { return without_time(root.read("door/NEWUSER.DAT")); }

  TempDir root;

 private:
  DoorIo io_;
};

// From the board's first screen to the door's: the application filled in and sent.
::testing::AssertionResult sign_up(TelnetCaller& caller, const std::string& name,
                                   const std::string& email) {
  if (!caller.wait_for_text("apply"))
    return ::testing::AssertionFailure() << "no login menu:\n" << caller.screen_text();
  caller.type("\x1b[B\r");  // down to "apply"
  if (!caller.wait_for_text("smash your keyboard"))
    return ::testing::AssertionFailure() << "no preamble:\n" << caller.screen_text();
  caller.type("\r");
  if (!caller.wait_for_text("NEW USER APPLICATION"))
    return ::testing::AssertionFailure() << "no application:\n" << caller.screen_text();
  // Each field, then Tab to the next; the screen shows each as it is typed.
  const std::pair<std::string, std::string> fields[] = {
      {name, name},      {name, name},       {"19800101", "1980/01/01"},
      {"F", "F"},        {"Paris", "Paris"}, {"", ""},
      {email, email},    {"", ""},           {"sesame42x", "*****"},
      {"sesame42x", ""},
  };
  for (const auto& [keys, shown] : fields) {
    caller.type(keys);
    if (!shown.empty() && !caller.wait_for_text(shown))
      return ::testing::AssertionFailure() << "the field never showed " << keys << ":\n"
                                           << caller.screen_text();
    caller.wait_quiet(100ms);
    caller.type("\t");
  }
  caller.wait_quiet(200ms);
  caller.type("\r");  // apply
  const auto applied = Clock::now();
  if (!caller.wait_for_text("[Paused]"))
    return ::testing::AssertionFailure() << "the door never started:\n" << caller.screen_text();
  std::cout << "[figures] " << name << ": the door's first screen "
            << std::chrono::duration<double>(Clock::now() - applied).count()
            << " s after the application was sent\n";
  return ::testing::AssertionSuccess();
}

void interview_under_enigma(const std::string& checkout, DoorIo io);

TEST(UnderEnigma, ACallerSignsUpAndTheDoorRunsAsOnItsOwnTerminal) {
  const char* checkout_env = std::getenv("VORNAK_ENIGMA_DIR");
  if (!checkout_env || !*checkout_env)
    GTEST_SKIP() << "VORNAK_ENIGMA_DIR does not name an ENiGMA½ installation (README: the host "
                    "tests)";
  const std::string checkout = checkout_env;
  if (!is_directory(checkout + "/node_modules") || file_text(checkout + "/main.js").empty())
    GTEST_SKIP() << checkout << " is not an ENiGMA½ installation with its Node modules";
  if (find_program("node").empty()) GTEST_SKIP() << "node is missing";
  if (find_program("socat").empty())
    GTEST_SKIP() << "socat is missing: scripts/deps.sh installs it";
  for (DoorIo io : {DoorIo::Stdio, DoorIo::Socket}) {
    SCOPED_TRACE(name_of(io));
    interview_under_enigma(checkout, io);
    if (HasFatalFailure()) return;
  }
}

void interview_under_enigma(const std::string& checkout, DoorIo io) {
  int port = 0;
  close(listen_on_loopback(port));
  Board board(checkout, port, io);
  HostProcess host({.directory = checkout,
                    .arguments = {"main.js", "--config", board.root.file("config/")},
                    .program = find_program("node")},
                   board.root.file("logs/node.out"));
  const auto started = Clock::now();
  ASSERT_TRUE(host.ready(port, 60s)) << "the board never listened:\n" << host.log();
  std::cout << "[figures] " << name_of(io) << ": the board took callers "
            << std::chrono::duration<double>(Clock::now() - started).count()
            << " s after it was started\n";

  // The door on a pseudo-terminal of its own, with the same board, for the screens to match.
  TempDir alone;
  alone.write("CONFIG.VNK", board.root.read("door/CONFIG.VNK"));
  alone.write("STRINGS.VNK", board.root.read("door/STRINGS.VNK"));
  alone.write("QUESTION.DAT", board.root.read("door/QUESTION.DAT"));
  PtyRun pty(
      {.directory = alone.path(), .arguments = {"Ann Smith"}, .env = {{"LC_ALL", "C.UTF-8"}}});
  // The second answer, edited with an arrow and Ins; where the door reads UTF-8, with an
  // accented letter, which the log keeps as its CP437 byte.
  struct Answer {
    std::string keys, shows, logged;
  };
  const Answer town = io == DoorIo::Socket ? Answer{"\rOrl\xc3\xa9ns\x1b[D\x1b[D\x1b[2~a",
                                                    "Orl\xc3\xa9"
                                                    "ans",
                                                    "Orl\x82"
                                                    "ans"}
                                           : Answer{"\rPars\x1b[D\x1b[2~i", "Paris", "Paris"};

  {
    // Each caller with one of the two kinds of terminal, so that both are seen.
    TelnetCaller ann(port, Terminal::Utf8);
    ASSERT_TRUE(sign_up(ann, "Ann Smith", "ann@example.org")) << host.log();
    const int compared = compare_with_own_terminal(
        ann, pty,
        interview_steps(
            {"the second question, an answer with an arrow and Ins", town.keys, town.shows}));
    std::cout << "[figures] " << name_of(io) << ": " << compared
              << " screens compared cell by cell with the door's own terminal\n";
    ann.type("Hello Sam\r");
    EXPECT_TRUE(ann.wait_for([&] {
      return ann.data().find("Thank you for using Vornak!!") != std::string::npos;
    })) << ann.screen_text();
    // Then the host's next menu, not the application again.
    EXPECT_TRUE(ann.wait_for([&] {
      return ann.screen_text().find("Thank you for using Vornak!!") == std::string::npos;
    })) << ann.screen_text();
    ann.wait_quiet(1s);
    EXPECT_EQ(ann.screen_text().find("NEW USER APPLICATION"), std::string::npos)
        << ann.screen_text();
  }
  const std::string ann_record =
      "Username ANN SMITH\r\nDate/Time D/T\r\nAnn Smith\r\n" + town.logged + "\r\n" + kFooter;
  EXPECT_EQ(board.records(), ann_record);
  EXPECT_EQ(board.root.read("mail/args.txt"),
            "S MAIL -t sam -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c\n");
  EXPECT_NE(board.root.read("mail/notices.txt").find("ANN SMITH"), std::string::npos);

  // The second caller's name comes from the drop file; they hang up in the middle.
  {
    TelnetCaller bob(port, Terminal::Cp437);
    ASSERT_TRUE(sign_up(bob, "Bob Jones", "bob@example.org")) << host.log();
    answer_once_and_hang_up(bob);
  }
  expect_door_gone(board.root.file("door"), std::string(name_of(io)) + ", the second caller");
  EXPECT_EQ(board.records(), ann_record + "Username BOB JONES\r\nDate/Time D/T\r\nBob Jones\r\n");
  EXPECT_EQ(board.root.read("mail/args.txt"),
            "S MAIL -t sam -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c\n")
      << "a notice for the caller who hung up";
}

}  // namespace
}  // namespace vornak::test
