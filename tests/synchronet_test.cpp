// The door under a real BBS host, Synchronet, set up as the guide says: a board of the test's
// own, made from a copy of the installation's configuration, runs on the loopback address; the
// door is an external program on the New User event, its name taken from the DOOR32.SYS drop
// file. A scripted caller connects over telnet (a UTF-8 terminal or a CP437 BBS terminal, the
// host converting the door's CP437 for each), signs up, and goes through the interview to its
// end, typing an accented answer in UTF-8; a second one hangs up in the middle of it. Both of the
// host's ways of connecting a native door run: standard I/O (the door on a pseudo-terminal of the
// host's) and socket I/O (the caller's connection handed over by its number in the drop file).
//
// It needs a built Synchronet, named by VORNAK_SYNCHRONET_DIR (its exec/sbbs and the stock
// ctrl, text and exec directories); without one it is skipped with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
namespace fs = std::filesystem;

// How the host connects the door to its caller: standard I/O (Synchronet's pseudo-terminal,
// the drop file saying "local"), or socket I/O (the caller's connection, whose number is line
// 2 of the drop file; the host has done telnet, so VORNAK_SOCKET=raw).
enum class DoorIo { Stdio, Socket };
const char* name_of(DoorIo io) {
  return io == DoorIo::Stdio ? "standard I/O" : "socket I/O";
}

// Sets `key = value` in the section of a Synchronet .ini file, adding the key (or the section)
// where it is missing. Section names are matched without regard to case, as the host does.
void set_ini(const std::string& path, const std::string& section, const std::string& key,
             const std::string& value) {
  auto same = [](std::string a, std::string b) {
    for (auto* text : {&a, &b})
      for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a == b;
  };
  std::istringstream in(file_text(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string entry = "\t" + key + " = " + value;
  // Where the key goes if it is missing: the end of its section (the root section is the one
  // before the first header); npos while the section has not been seen.
  bool in_section = section.empty(), replaced = false;
  std::size_t insert_at = in_section ? lines.size() : std::string::npos;
  for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line[0] == '[') {
      if (in_section) insert_at = i;
      in_section = same(line.substr(1, line.find(']') - 1), section);
      if (in_section) insert_at = lines.size();
      continue;
    }
    const auto start = line.find_first_not_of(" \t");
    const auto equals = line.find('=');
    if (!in_section || start == std::string::npos || equals == std::string::npos ||
        line[start] == ';')
      continue;
    std::string name = line.substr(start, equals - start);
    name.erase(name.find_last_not_of(" \t") + 1);
    if (same(name, key)) {
      lines[i] = entry;
      replaced = true;
    }
  }
  if (!replaced && insert_at == std::string::npos) {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  } else if (!replaced) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& line : lines) out << line << '\n';
}

struct Board {
  Board(const std::string& installation, int port, DoorIo io) {
    const std::string ctrl = root.file("ctrl");
    fs::create_directory(ctrl);
    // The configuration's files and folders (not the sockets a running board keeps there).
    for (const auto& entry : fs::recursive_directory_iterator(installation + "/ctrl")) {
      const fs::path to = fs::path(ctrl) / fs::relative(entry.path(), installation + "/ctrl");
      if (entry.is_directory())
        fs::create_directories(to);
      else if (entry.is_regular_file())
        fs::copy_file(entry.path(), to);
    }
    for (const char* folder : {"data", "mods", "temp", "node1", "node2", "door", "mail", "bin"})
      mkdir(root.file(folder).c_str(), 0755);
    for (const char* node : {"node1", "node2"}) {
      root.write(std::string(node) + "/node.ini", file_text(installation + "/node1/node.ini"));
      set_ini(root.file(std::string(node) + "/node.ini"), "", "text_dir", installation + "/text/");
    }

    // The servers: the terminal server alone, on the loopback address, for two nodes.
    const std::string sbbs = ctrl + "/sbbs.ini";
    set_ini(sbbs, "Global", "Interface", "127.0.0.1");
    set_ini(sbbs, "BBS", "TelnetPort", std::to_string(port));
    set_ini(sbbs, "BBS", "FirstNode", "1");
    set_ini(sbbs, "BBS", "LastNode", "2");
    set_ini(sbbs, "BBS", "Options", "XTRN_MINIMIZED");
    for (const char* server : {"Mail", "FTP", "Web", "Services"})
      set_ini(sbbs, server, "AutoStart", "false");
    // The system: its directories, and a new user asked for an alias alone.
    const std::string main = ctrl + "/main.ini";
    set_ini(main, "", "new_install", "false");
    set_ini(main, "dir", "exec", installation + "/exec/");
    set_ini(main, "dir", "data", "../data/");
    set_ini(main, "dir", "mods", "../mods/");
    set_ini(main, "dir", "logs", "../data/");
    set_ini(main, "node_dir", "1", "../node1/");
    set_ini(main, "node_dir", "2", "../node2/");
    set_ini(main, "newuser", "questions", "0x50001");

    // The door: an external program on the New User event, the stock one (the avatar
    // chooser) taken off it, the name from DOOR32.SYS in the node's directory (%n).
    const std::string xtrn = ctrl + "/xtrn.ini";
    set_ini(xtrn, "prog:MAIN:AVATCHOO", "event", "0");
    fs::create_symlink(executable_path(), root.file("bin/vornak"));
    const bool socket = io == DoorIo::Socket;
    command = "/usr/bin/env LC_ALL=C " + std::string(socket ? "VORNAK_SOCKET=raw " : "") +
              "VORNAK_DROPFILE=%n " + root.file("bin/vornak");
    // MULTIUSER | EVENTONLY | XTRN_NATIVE, and XTRN_STDIO for standard I/O.
    const unsigned settings = (1u << 0) | (1u << 5) | (1u << 14) | (socket ? 0u : (1u << 2));
    const std::string program = "prog:MAIN:VORNAK";
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"name", "New User Interview"},
                                                          {"ars", ""},
                                                          {"execution_ars", ""},
                                                          {"type", "12"},  // DOOR32.SYS
                                                          {"settings", std::to_string(settings)},
                                                          {"event", "3"},  // New User
                                                          {"cost", "0"},
                                                          {"cmd", command},
                                                          {"clean_cmd", ""},
                                                          {"startup_dir", root.file("door") + "/"},
                                                          {"textra", "0"},
                                                          {"max_time", "0"},
                                                          {"max_inactivity", "0"}})
      set_ini(xtrn, program, key, value);

    write_door_board(root, "door", root.file("mail"));
    // The mail tool, in the mail directory, where the door looks first.
    root.write("mail/slmail", kArgumentsAndNoticeMailTool);
    chmod(root.file("mail/slmail").c_str(), 0755);
  }

  std::string records() const { return without_time(root.read("door/NEWUSER.DAT")); }

  TempDir root;
  std::string command;
};

// From the board's first screen to the door's: the host's new-user questions (the stock
// ones, for a new user asked for an alias alone) answered as they come, whatever their order.
::testing::AssertionResult sign_up(TelnetCaller& caller, const std::string& name) {
  if (!caller.wait_for_text("Login:", 30s))
    return ::testing::AssertionFailure()
           << "no login prompt" << (caller.closed() ? " (the host hung up)" : "") << ":\n"
           << caller.screen_text();
  caller.type("New\r");
  // Each prompt of the host's, and the keys that answer it.
  const std::pair<const char*, std::string> answers[] = {
      {"automatic terminal type detection", "Y"},
      {"BACKSPACE or DELETE-LEFT key", "\x7f"},
      {"mouse reporting", "N"},
      {"IBM extended ASCII", "Y"},
      {"different password", "N"},
      {"hear about this BBS", "A friend\r"},
      {"alias", name + "\r"},
      {"correct?", "Y"},
      {"[Hit a key]", "\r"},
  };
  const auto started = Clock::now();
  std::string last;
  while (Clock::now() < started + 60s) {
    caller.wait_quiet(300ms);
    if (caller.screen_text().find("[Paused]") != std::string::npos)
      return ::testing::AssertionSuccess();
    if (caller.closed()) break;
    // The prompt on the cursor's line (or the one above it, for a question whose answer goes on
    // a line of its own) is the one waiting for an answer.
    const std::string screen = caller.screen_text();
    std::string line = caller.row_text(caller.cursor_row());
    if (line.find_first_not_of(' ') == std::string::npos && caller.cursor_row() > 1)
      line = caller.row_text(caller.cursor_row() - 1);
    if (screen == last) continue;
    bool answered = false;
    // The host makes up the password, and asks for it back.
    const auto given = screen.rfind("Your password is ");
    if (line.find("password for verification") != std::string::npos && given != std::string::npos) {
      const auto start = given + 17;
      caller.type(screen.substr(start, screen.find_first_of(" \n", start) - start) + "\r");
      answered = true;
    }
    for (const auto& [prompt, keys] : answers) {
      if (answered || line.find(prompt) == std::string::npos) continue;
      caller.type(keys);
      answered = true;
      break;
    }
    if (!answered) std::cout << "[unanswered] " << line << "\n";
    last = screen;
  }
  return ::testing::AssertionFailure() << "the door never started:\n" << caller.screen_text();
}

// A screen dump without the colours of row 25's cells: the door never paints that row (it
// keeps it for its idle warning), so its colours there are whatever the host left.
std::string seen(const std::string& dump) {
  std::istringstream in(dump);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("row 25 columns ", 0) != 0) kept += line + "\n";
  return kept;
}

void interview_under_synchronet(const std::string& installation, DoorIo io);

TEST(UnderSynchronet, ACallerSignsUpAndTheDoorRunsAsOnItsOwnTerminal) {
  const char* installation_env = std::getenv("VORNAK_SYNCHRONET_DIR");
  if (!installation_env || !*installation_env)
    GTEST_SKIP() << "VORNAK_SYNCHRONET_DIR does not name a Synchronet installation (README: the "
                    "host tests)";
  const std::string installation = installation_env;
  if (access((installation + "/exec/sbbs").c_str(), X_OK) != 0 ||
      access((installation + "/exec/makeuser").c_str(), X_OK) != 0 ||
      file_text(installation + "/ctrl/sbbs.ini").empty() ||
      file_text(installation + "/node1/node.ini").empty())
    GTEST_SKIP() << installation
                 << " is not a Synchronet installation with exec/sbbs and exec/makeuser built";
  for (DoorIo io : {DoorIo::Stdio, DoorIo::Socket}) {
    SCOPED_TRACE(name_of(io));
    interview_under_synchronet(installation, io);
    if (HasFatalFailure()) return;
  }
}

void interview_under_synchronet(const std::string& installation, DoorIo io) {
  int port = 0;
  close(listen_on_loopback(port));
  Board board(installation, port, io);
  ASSERT_LE(board.command.size(), 100u)
      << "Synchronet cuts a longer command line: " << board.command;
  // The board, started afresh for each caller: a session that starts while another one's
  // node is ending can crash the host's node thread or stall before its first screen (seen
  // with Synchronet 3.22a, 2026-08 master).
  auto start_host = [&] {
    auto host =
        std::make_unique<HostProcess>(RunOptions{.directory = board.root.path(),
                                                 .env = {{"SBBSCTRL", board.root.file("ctrl")}},
                                                 .program = installation + "/exec/sbbs"},
                                      board.root.file("data/sbbs.out"));
    const auto started = Clock::now();
    if (!host->ready(port, 60s)) {
      ADD_FAILURE() << "the board never listened:\n" << host->log();
      host.reset();
      return host;
    }
    std::cout << "[figures] " << name_of(io) << ": the board took callers "
              << std::chrono::duration<double>(Clock::now() - started).count()
              << " s after it was started\n";
    return host;
  };
  auto host = start_host();
  ASSERT_TRUE(host);
  // The SysOp's account (in the data directories the host has made), so that the callers
  // are new users and not the first, the SysOp.
  const RunResult sysop = run_redirected(
      {.directory = board.root.path(),
       .arguments = {board.root.file("ctrl"), "Sysop", "-P", "sesame42x", "-S", "90"},
       .program = installation + "/exec/makeuser"},
      "");
  ASSERT_EQ(sysop.exit_code, 0) << sysop.output << sysop.errors;

  // The door on a pseudo-terminal of its own, with the same board, for the screens to match.
  TempDir alone;
  alone.write("CONFIG.VNK", board.root.read("door/CONFIG.VNK"));
  alone.write("STRINGS.VNK", board.root.read("door/STRINGS.VNK"));
  alone.write("QUESTION.DAT", board.root.read("door/QUESTION.DAT"));
  PtyRun pty(
      {.directory = alone.path(), .arguments = {"Ann Smith"}, .env = {{"LC_ALL", "C.UTF-8"}}});

  {
    TelnetCaller ann(port, Terminal::Utf8);
    ASSERT_TRUE(sign_up(ann, "Ann Smith")) << host->log();
    const int compared = compare_with_own_terminal(
        ann, pty,
        interview_steps({"the second question, an accented answer with an arrow and Ins",
                         "\rOrl\xc3\xa9ns\x1b[D\x1b[D\x1b[2~a",
                         "Orl\xc3\xa9"
                         "ans"}),
        seen);
    std::cout << "[figures] " << name_of(io) << ": " << compared
              << " screens compared cell by cell with the door's own terminal\n";
    ann.type("Hello Sam\r");
    EXPECT_TRUE(ann.wait_for([&] {
      return ann.data().find("Thank you for using Vornak!!") != std::string::npos;
    })) << ann.screen_text();
    // Then the host goes on with the new user's logon.
    EXPECT_TRUE(ann.wait_for_text("Logging on to")) << ann.screen_text();
  }
  const std::string ann_record =
      "Username ANN SMITH\r\nDate/Time D/T\r\nAnn Smith\r\nOrl\x82"
      "ans\r\n" +
      kFooter;
  EXPECT_EQ(board.records(), ann_record);
  EXPECT_EQ(board.root.read("mail/args.txt"),
            "S MAIL -t sam -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c\n");
  EXPECT_NE(board.root.read("mail/notices.txt").find("ANN SMITH"), std::string::npos);

  // The second caller hangs up in the middle of the interview.
  {
    host.reset();
    host = start_host();
    ASSERT_TRUE(host);
    TelnetCaller bob(port, Terminal::Cp437);
    ASSERT_TRUE(sign_up(bob, "Bob Jones")) << host->log();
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
