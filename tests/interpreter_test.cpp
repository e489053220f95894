// Shell commands through RUNSHELL and the built-in interpreter, on real files in a directory of
// the test's own: CD, DEL, and programs started directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal_display.h"
#include "platform/terminal_mode.h"
#include "services/console.h"
#include "services/errors.h"
#include "services/system.h"
#include "testing/scripted_signals.h"
#include "testing/string_streams.h"
#include "tests/support/file_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Programs on the real disk, along a search path of the test's own; one file may be refused as
// no program, another as one that may not be started.
struct TestPrograms : PosixProgramSearch {
  std::string search_path() override { return path; }
  bool is_executable(const std::string& file) override {
    return file != refused && PosixProgramSearch::is_executable(file);
  }
  bool may_start(const std::string& file) override {
    return file != distrusted && PosixProgramSearch::may_start(file);
  }
  std::string path;
  std::string refused;
  std::string distrusted;
};

// Everything a RUNSHELL needs, on a file system whose current directory is inside a temporary
// directory (the test process's own stays where it is).
class Shell : public ::testing::Test {
 protected:
  // The canonical form has every symbolic link resolved. cwd_below_root() and the expected CD
  // output compare paths as text, so a temporary directory reached through a link would otherwise
  // fail to match.
  Shell() : root_(fs::canonical(dir_.path())), files_(real_files_, root_.string()) {}

  void RUNSHELL(std::string_view command) { system_.RUNSHELL(command); }
  // What the redirected output received, since the last call.
  std::string output() {
    // Presenting first brings text the console may still hold into out_ before it is taken.
    console_.present();
    std::string text = std::move(out_.text);
    // A moved-from string is valid but its content is unspecified, so it is cleared to make the
    // next call start from nothing.
    out_.text.clear();
    return text;
  }
  // Works on the text of the paths alone: root_ itself gives ".", and a directory two levels down
  // gives "sub/deeper".
  std::string cwd_below_root() const {
    return fs::path(files_.cwd()).lexically_relative(root_).string();
  }

  void make_program(const std::string& name, const std::string& script) const {
    // The "#!" line makes the script something the system can start directly, without a shell
    // being asked to interpret the command.
    dir_.write(name, "#!/bin/sh\n" + script);
    ::chmod(dir_.file(name).c_str(), 0755);
  }
  // A program that writes each of its arguments on a line of its own into `record`.
  void make_recorder(const std::string& name, const std::string& record) const {
    // The quoted "$@" keeps every argument whole, spaces included. The redirection belongs to the
    // loop, so each run empties `record` first, even a run without arguments. The path stands in
    // single quotes and must not contain one itself.
    make_program(name, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\n");
  }

  TempDir dir_;
  fs::path root_;
  StringSink out_;
  Console console_{out_};
  PosixFileSystem real_files_;
  test::InDirectory files_;
  SystemClock clock_;
  ScriptedSignals signals_;
  PollWaiter waiter_{-1};
  PosixProcessRunner processes_{waiter_, signals_};
  TestPrograms programs_;
  System system_{{}, {{files_, clock_, signals_, waiter_, processes_, programs_}, console_}};
};

// Each row starts in its own directory and drains the output, so the rows do not depend on each
// other. A refused CD must both print its message and leave the current directory as it was.
TEST_F(Shell, ChangeDirectory) {
  fs::create_directories(root_ / "sub" / "deeper");
  dir_.write("file.txt", "");
  // The DOS spelling of the root starts with a drive letter and a colon; one row below cuts off
  // those two characters and puts "c:" in their place to try a lower-case drive.
  const std::string here = test::dos_name_of(root_.string());
  struct Row {
    std::string start, command, output, end;
  } rows[] = {
      {".", "CD SUB", "", "sub"},
      {".", "cd sub", "", "sub"},
      {".", "Chdir Sub\\DEEPER", "", "sub/deeper"},
      {".", "CD " + here + "\\SUB", "", "sub"},
      {".", "cd c:" + here.substr(2) + "/sub/", "", "sub"},
      {"sub/deeper", "CD ..\\..", "", "."},
      {"sub", "CD..", "", "."},
      {".", "CD MISSING", "Invalid directory\r\n", "."},
      {".", "CD SUB\\MISSING", "Invalid directory\r\n", "."},
      {".", "CD FILE.TXT", "Invalid directory\r\n", "."},
      {".", "CD D:\\", "Invalid drive\r\n", "."},
      {".", "CD", here + "\r\n", "."},
      {".", "  cd   ", here + "\r\n", "."},
      {"sub", "CD", here + "\\SUB\r\n", "sub"},
  };
  for (const Row& row : rows) {
    // "." stands for the root itself and is replaced, because root_ / "." would hand over a path
    // ending in "/.".
    files_.set_cwd(row.start == "." ? root_.string() : (root_ / row.start).string());
    RUNSHELL(row.command);
    EXPECT_EQ(output(), row.output) << row.command;
    EXPECT_EQ(cwd_below_root(), row.end) << row.command;
  }
}

TEST_F(Shell, DeleteOneFileWhateverTheCase) {
  dir_.write("notes.txt", "x");
  dir_.write("Other.Dat", "x");
  RUNSHELL("DEL NOTES.TXT");
  RUNSHELL("erase other.dat");
  EXPECT_EQ(output(), "");
  EXPECT_FALSE(dir_.exists("notes.txt"));
  EXPECT_FALSE(dir_.exists("Other.Dat"));

  // The same command a second time finds nothing, which shows that the silence above meant
  // success.
  RUNSHELL("DEL NOTES.TXT");
  EXPECT_EQ(output(), "File not found\r\n");
}

// On POSIX, removing a file depends on the permissions of its directory, not on those of the file,
// so a bare unlink would succeed here. The refusal has to come from a check of the file's own
// mode.
TEST_F(Shell, DeleteLeavesAReadOnlyFile) {
  dir_.write("LOCKED.TXT", "kept");
  ::chmod(dir_.file("LOCKED.TXT").c_str(), 0444);
  RUNSHELL("DEL locked.txt");
  EXPECT_EQ(output(), "Access denied\r\n");
  EXPECT_EQ(dir_.read("LOCKED.TXT"), "kept");
}

TEST_F(Shell, AProgramGetsTheWordsAsTheyStandAndNoShellSeesThem) {
  make_recorder("recorder", dir_.file("ARGS.TXT"));
  RUNSHELL("RECORDER  a;b && c   $(touch x) `touch y` > z 'q r' \"s\"");
  EXPECT_EQ(output(), "");
  // Words are split at spaces only, and a run of spaces counts as one break. So "$(touch x)"
  // arrives as the two arguments "$(touch" and "x)", and the quotes stay part of the words around
  // them.
  EXPECT_EQ(dir_.read("ARGS.TXT"), "a;b\n&&\nc\n$(touch\nx)\n`touch\ny`\n>\nz\n'q\nr'\n\"s\"\n");
  // These are the files a shell would leave behind had it run a touch or followed the ">",
  // including names with the closing character still attached.
  for (const char* name : {"x", "y", "z", "x)", "y`"}) EXPECT_FALSE(dir_.exists(name)) << name;

  // With no arguments the recorder still truncates its file. Empty content therefore proves that
  // the program ran again and got no argument at all; a single empty one would have left a
  // newline.
  RUNSHELL("recorder");
  EXPECT_EQ(dir_.read("ARGS.TXT"), "");
}

TEST_F(Shell, AProgramIsLookedForHereFirstThenAlongThePath) {
  fs::create_directories(root_ / "bin1");
  fs::create_directories(root_ / "bin2");
  make_recorder("bin2/SLMail", dir_.file("PATH.TXT"));
  dir_.write("bin1/slmail", "not a program");  // found by name, but not executable
  programs_.path = dir_.file("bin1") + "::" + dir_.file("bin2");

  RUNSHELL("SLMAIL -t SYSOP");
  EXPECT_EQ(output(), "");
  EXPECT_EQ(dir_.read("PATH.TXT"), "-t\nSYSOP\n");

  // A name with a directory is taken as it stands, found without regard to case.
  RUNSHELL(test::dos_name_of(root_.string()) + "\\BIN2\\SLMAIL direct");
  RUNSHELL("bin1\\slmail");
  EXPECT_EQ(output(), "Bad command or file name\r\n");
  EXPECT_EQ(dir_.read("PATH.TXT"), "direct\n");

  make_recorder("slmail", dir_.file("HERE.TXT"));
  RUNSHELL("slmail here");
  EXPECT_EQ(dir_.read("HERE.TXT"), "here\n");
  EXPECT_EQ(dir_.read("PATH.TXT"), "direct\n");

  // Whether a file may run is the search's to say, not the disk's alone.
  programs_.refused = (root_ / "slmail").string();
  RUNSHELL("slmail again");
  EXPECT_EQ(dir_.read("HERE.TXT"), "here\n");
  EXPECT_EQ(dir_.read("PATH.TXT"), "again\n");

  // One that may not be started is passed over for the next one found, here and on the path.
  programs_.refused.clear();
  programs_.distrusted = (root_ / "slmail").string();
  make_recorder("SLMAIL", dir_.file("EXACT.TXT"));
  RUNSHELL("SLMAIL exact");
  programs_.distrusted = (root_ / "SLMAIL").string();
  RUNSHELL("SLMAIL lower");
  EXPECT_EQ(dir_.read("EXACT.TXT"), "exact\n");
  EXPECT_EQ(dir_.read("HERE.TXT"), "lower\n");
  EXPECT_EQ(output(), "");
}

TEST_F(Shell, AProgramIsLookedForInTheFileSystemsCurrentDirectory) {
  // The file system says the current directory is another one; the process stays here.
  TempDir elsewhere;
  elsewhere.write("Tool", "#!/bin/sh\necho \"$@\" > '" + dir_.file("TOOL.TXT") + "'\n");
  ::chmod(elsewhere.file("Tool").c_str(), 0755);
  test::InDirectory there(files_, fs::canonical(elsewhere.path()).string());
  System shell({}, {{there, clock_, signals_, waiter_, processes_, programs_}, console_});
  shell.RUNSHELL("TOOL found");
  EXPECT_EQ(output(), "");
  EXPECT_EQ(dir_.read("TOOL.TXT"), "found\n");
}

TEST_F(Shell, AProgramStartsInTheFileSystemsCurrentDirectory) {
  TempDir elsewhere;
  const std::string there_path = fs::canonical(elsewhere.path()).string();
  dir_.write("where", "#!/bin/sh\npwd > '" + dir_.file("WHERE.TXT") + "'\n");
  ::chmod(dir_.file("where").c_str(), 0755);
  programs_.path = dir_.path();
  test::InDirectory there(files_, there_path);
  System shell({}, {{there, clock_, signals_, waiter_, processes_, programs_}, console_});
  shell.RUNSHELL("WHERE");
  EXPECT_EQ(dir_.read("WHERE.TXT"), there_path + "\n");
  EXPECT_NE(fs::current_path(), fs::path(there_path));
}

TEST_F(Shell, WhatIsNoProgramIsABadCommand) {
  fs::create_directories(root_ / "folder");
  dir_.write("plain", "echo");
  // Executable, but no program: a shell would run it as a script, the interpreter must not.
  dir_.write("script", "touch MARK\n");
  ::chmod(dir_.file("script").c_str(), 0755);
  // The directory is now both the current one and on the path, so each name is met twice and must
  // be turned down both times.
  programs_.path = dir_.path();
  // In order: a name that does not exist, a file without execute permission, a directory, an
  // executable file the system can't start, and the current directory itself.
  for (const char* command : {"NOSUCHTHING", "plain", "FOLDER", "SCRIPT", "."}) {
    RUNSHELL(command);
    EXPECT_EQ(output(), "Bad command or file name\r\n") << command;
  }
  EXPECT_FALSE(dir_.exists("MARK"));
}

TEST_F(Shell, AnEmptyCommandDoesNothing) {
  RUNSHELL("");
  RUNSHELL("    ");
  EXPECT_EQ(output(), "");
  EXPECT_EQ(cwd_below_root(), ".");
}

// Makes standard output a file for the life of the object.
class CapturedStdout {
 public:
  explicit CapturedStdout(const std::string& file) {
    // The duplicate keeps the original output open while descriptor 1 points to the file, so the
    // destructor can put it back.
    saved_ = dup(STDOUT_FILENO);
    // With O_APPEND every write lands at the end of the file, so text from this process and from a
    // started program follow each other without overwriting.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~CapturedStdout() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(ShellRedirected, AProgramWritesStraightToTheOutputAfterWhatWasWrittenBefore) {
  TempDir dir;
  dir.write("hello", "#!/bin/sh\necho hello\n");
  ::chmod(dir.file("hello").c_str(), 0755);
  {
    CapturedStdout captured(dir.file("OUT.TXT"));
    ScriptedSignals signals;
    PollWaiter waiter(-1);
    FdSink out(STDOUT_FILENO, waiter, signals);
    Console console(out);
    PosixFileSystem real_files;
    test::InDirectory files(real_files, dir.path());
    SystemClock clock;
    PosixProcessRunner processes(waiter, signals);
    PosixProgramSearch programs;
    System shell({}, {{files, clock, signals, waiter, processes, programs}, console});
    console.write("before");
    shell.RUNSHELL("HELLO");
    console.write("after");
    console.present();
  }
  EXPECT_EQ(dir.read("OUT.TXT"), "beforehello\nafter");
}

// A program's output on a terminal lands on the screen model, as the DOS console shows it.
class ShellOnScreen : public Shell {
 protected:
  StringSink terminal_;
  TerminalDisplay display_{terminal_, TerminalOptions{}};
  Console screen_{display_};
  System on_screen_{{}, {{files_, clock_, signals_, waiter_, processes_, programs_}, screen_}};
};

TEST_F(ShellOnScreen, OutputMovesAndScrollsAsOnTheConsole) {
  // OUT.BIN is named without a directory, which works because programs start in the file system's
  // current directory.
  make_program("show", "cat OUT.BIN\n");
  struct Cells {
    int row, column;
    std::string text;
  };
  // Traced for the second row: from column 5, "abc" fills 5 to 7 and leaves the cursor at 8; two
  // backspaces lead to 6, where X replaces b; four more lead from 7 to 3, where Y is written. The
  // row then reads "Y aXc" from column 3 and the cursor stands at 4. A backspace moves without
  // erasing and stops at column 1, and a line feed keeps the column.
  struct Row {
    int start_row, start_column;
    std::string bytes;
    std::vector<Cells> expected;
    int end_row, end_column;
  } rows[] = {
      {1, 1, "ab\rc\nd", {{1, 1, "cb"}, {2, 1, " d"}}, 2, 3},
      {3, 5, "abc\b\bX\b\b\b\bY", {{3, 3, "Y aXc"}}, 3, 4},
      {7, 2, "\b\b\bQ", {{7, 1, "Q"}}, 7, 2},
      {4, 1, "a\tb\tc", {{4, 1, "a       b       c"}}, 4, 18},
      {5, 79, "xyz", {{5, 79, "xy"}, {6, 1, "z"}}, 6, 2},
      {24, 1, "top\n  low\r", {{23, 1, "top"}, {24, 1, "     low"}}, 24, 1},
      {25, 1, "at25", {{25, 1, "at25"}}, 24, 1},
  };
  for (const Row& row : rows) {
    // Cleared for every row, so that no cell or scrolled line of the previous one can satisfy the
    // checks.
    screen_.CLEARSCREEN();
    screen_.set_cursor(row.start_row, row.start_column);
    dir_.write("OUT.BIN", row.bytes);
    on_screen_.RUNSHELL("SHOW");
    const Frame& frame = screen_.frame();
    for (const Cells& cells : row.expected)
      for (std::size_t i = 0; i < cells.text.size(); ++i)
        EXPECT_EQ(frame.at(cells.row, cells.column + static_cast<int>(i)).ch,
                  static_cast<unsigned char>(cells.text[i]))
            << testing::PrintToString(row.bytes) << " at row " << cells.row << " column "
            << cells.column + static_cast<int>(i);
    EXPECT_EQ(frame.cursor_row, row.end_row) << testing::PrintToString(row.bytes);
    EXPECT_EQ(frame.cursor_column, row.end_column) << testing::PrintToString(row.bytes);
  }
  // The checks above read only the screen model; this one makes sure that something was also sent
  // to the terminal.
  EXPECT_FALSE(terminal_.text.empty()) << "the screen was never drawn";
}

TEST_F(ShellOnScreen, MessagesGoToTheScreen) {
  screen_.set_cursor(3, 1);
  on_screen_.RUNSHELL("DEL NOTHING.HERE");
  const Frame& frame = screen_.frame();
  std::string row3;
  // "File not found" is 14 characters long. The line end after it takes the cursor to column 1 of
  // row 4.
  for (int c = 1; c <= 14; ++c) row3 += static_cast<char>(frame.at(3, c).ch);
  EXPECT_EQ(row3, "File not found");
  EXPECT_EQ(frame.cursor_row, 4);
  EXPECT_EQ(frame.cursor_column, 1);
}

// While a program runs, the keyboard's terminal is as the door found it, and a break the
// program was sent is not the door's.
TEST_F(Shell, AProgramGetsTheTerminalAsItWasAndItsBreakIsForgotten) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string tty = ttyname(slave);
  {
    PosixSignals signals;
    TerminalMode keyboard(slave);
    System lending(
        {}, {{files_, clock_, signals, waiter_, processes_, programs_, &keyboard}, console_});
    make_program("probe", "stty -a -F " + tty + " > STTY.TXT\nkill -INT $PPID\n");

    RUNSHELL("probe");  // the fixture's System: no terminal to lend, so the mode stays raw
    EXPECT_NE(dir_.read("STTY.TXT").find("-icanon"), std::string::npos);
    signals.forget_break();

    lending.RUNSHELL("probe");
    const std::string during = dir_.read("STTY.TXT");
    EXPECT_NE(during.find(" icanon"), std::string::npos) << during;
    EXPECT_EQ(during.find("-icanon"), std::string::npos) << during;
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag & ICANON, 0u) << "raw again afterwards";
    EXPECT_EQ(signals.take(), Signal::None);
  }
  close(master);
  close(slave);
}

// A process runner that fails as a system without room for another process does.
class FailingProcesses : public ProcessRunner {
 public:
  explicit FailingProcesses(Outcome outcome) : outcome_(outcome) {}
  Outcome run(const std::string&, const std::vector<std::string>&, const std::string&,
              const OutputHandler*) override {
    // Nothing is started and the arguments are ignored; the caller just gets the outcome chosen at
    // construction.
    return outcome_;
  }

 private:
  Outcome outcome_;
};

TEST_F(Shell, AProgramThatCannotBeStarted) {
  make_program("tool", "exit 0\n");
  FailingProcesses no_memory(ProcessRunner::Outcome::NoMemory);
  System short_of_memory({}, {{files_, clock_, signals_, waiter_, no_memory, programs_}, console_});
  try {
    short_of_memory.RUNSHELL("TOOL");
    ADD_FAILURE() << "no error raised";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), ErrorCode::OutOfMemory);
  }

  FailingProcesses cannot_start(ProcessRunner::Outcome::CannotStart);
  System refused({}, {{files_, clock_, signals_, waiter_, cannot_start, programs_}, console_});
  refused.RUNSHELL("TOOL");
  EXPECT_EQ(output(), "Bad command or file name\r\n");
}

}  // namespace
}  // namespace vornak
