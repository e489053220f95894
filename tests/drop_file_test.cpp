// The caller's name from the host's drop file: the four formats read leniently, the search of a
// directory, the files that give no name, and the door run that takes the name; the socket
// handle of a DOOR32.SYS, and the door run on a handle that is no connection.
#include "door/drop_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/board_config.h"
#include "tests/support/program.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

// The lines joined with `end`, the last one ended too when `last_end`.
std::string file_of(const std::vector<std::string>& lines, const std::string& end,
                    bool last_end = true) {
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bytes += lines[i];
    if (i + 1 < lines.size() || last_end) bytes += end;
  }
  return bytes;
}

// A telnet connection on socket handle 5, unless `kind` says otherwise (0: local).
std::vector<std::string> door32_sys(const std::string& alias, const std::string& kind = "2") {
  return {kind, "5", "38400", "Mystic 1.12", "1", "John Smith", alias, "30", "60", "1", "1"};
}

// 52 lines: the full name on line 10, the alias on line 36.
std::vector<std::string> door_sys(const std::string& full_name, const std::string& alias) {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[9] = full_name;
  lines[35] = alias;
  return lines;
}

std::vector<std::string> dorinfo_def(const std::string& first, const std::string& last) {
  return {"Sam's BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", " 0", first, last, "Springfield",
          "1",         "100", "60",    "-1"};
}

std::vector<std::string> chain_txt(const std::string& alias) {
  return {"17", alias, "John Smith", "", "21", "M", "0", "01/01/95", "80", "25", "100"};
}

TEST(DropFile, TheFormatIsInTheFilesName) {
  struct Row {
    const char* name;
    std::optional<DropFileFormat> format;
  } rows[] = {
      {"DOOR32.SYS", DropFileFormat::Door32Sys},
      {"door32.sys", DropFileFormat::Door32Sys},
      {"Door.Sys", DropFileFormat::DoorSys},
      {"DORINFO1.DEF", DropFileFormat::DorInfo},
      {"dorinfo9.def", DropFileFormat::DorInfo},
      {"DORINFOa.DEF", DropFileFormat::DorInfo},
      {"DORINFO12.DEF", DropFileFormat::DorInfo},
      {"chain.TXT", DropFileFormat::ChainTxt},
      {"DORINFO.DEF", std::nullopt},
      {"DORINFO_.DEF", std::nullopt},
      {"DORINFO1.DEF.BAK", std::nullopt},
      {"DOOR.SY", std::nullopt},
      {"XDOOR.SYS", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(drop_file_format(row.name), row.format) << row.name;
}

TEST(DropFile, TheNameInEachFormatWithAnyLineEnds) {
  struct Row {
    const char* what;
    DropFileFormat format;
    std::vector<std::string> lines;
    std::string name;
  } rows[] = {
      {"DOOR32.SYS", DropFileFormat::Door32Sys, door32_sys("Johnny B"), "JOHNNY B"},
      {"DOOR.SYS alias", DropFileFormat::DoorSys, door_sys("John Smith", "Johnny"), "JOHNNY"},
      {"DOOR.SYS no alias", DropFileFormat::DoorSys, door_sys("John Smith", ""), "JOHN SMITH"},
      {"DOOR.SYS blank alias", DropFileFormat::DoorSys, door_sys("John Smith", "   "),
       "JOHN SMITH"},
      {"DORINFO", DropFileFormat::DorInfo, dorinfo_def("john", "smith"), "JOHN SMITH"},
      {"DORINFO no last name", DropFileFormat::DorInfo, dorinfo_def("JOHNNY", ""), "JOHNNY"},
      {"DORINFO no first name", DropFileFormat::DorInfo, dorinfo_def("", "Smith"), "SMITH"},
      {"CHAIN.TXT", DropFileFormat::ChainTxt, chain_txt("Johnny"), "JOHNNY"},
      // The command text's rules: leading blanks go, trailing ones stay, CP437 bytes pass.
      {"blanks", DropFileFormat::Door32Sys, door32_sys("  Johnny "), "JOHNNY "},
      {"CP437", DropFileFormat::ChainTxt, chain_txt("J\x81rgen \x8e"), "J\x81RGEN \x8e"},
      {"long", DropFileFormat::Door32Sys, door32_sys(std::string(130, 'n')), std::string(126, 'N')},
      // Short files: the name's line missing, or the last line there is.
      {"DOOR32.SYS short", DropFileFormat::Door32Sys, {"2", "5", "38400", "M", "1", "John"}, ""},
      {"DOOR32.SYS to the name",
       DropFileFormat::Door32Sys,
       {"2", "5", "38400", "M", "1", "John", "Jo"},
       "JO"},
      {"DOOR.SYS short",
       DropFileFormat::DoorSys,
       {"COM1:", "0", "0", "0", "0", "Y", "Y", "Y", "Y", "John Smith", "Town"},
       "JOHN SMITH"},
      {"DOOR.SYS shorter", DropFileFormat::DoorSys, {"COM1:", "0", "0"}, ""},
      {"DORINFO short",
       DropFileFormat::DorInfo,
       {"B", "S", "S", "C", "0", "0", "Johnny"},
       "JOHNNY"},
      {"CHAIN.TXT short", DropFileFormat::ChainTxt, {"17"}, ""},
      {"empty", DropFileFormat::Door32Sys, {}, ""},
  };
  for (const Row& row : rows) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
      for (bool last_end : {true, false}) {
        const std::string bytes = file_of(row.lines, end, last_end);
        EXPECT_EQ(drop_file_name(row.format, bytes), row.name)
            << row.what << ", " << testing::PrintToString(std::string(end))
            << (last_end ? "" : ", no last line end");
      }
    }
  }
}

TEST(DropFile, LineEndsMayBeMixedAndNeverJoinLines) {
  // CR LF is one line end, LF CR two; an empty line still counts.
  EXPECT_EQ(drop_file_name(DropFileFormat::ChainTxt, "17\r\nJo\n"), "JO");
  EXPECT_EQ(drop_file_name(DropFileFormat::ChainTxt, "17\n\rJo\n"), "");
  EXPECT_EQ(drop_file_name(DropFileFormat::ChainTxt, "\n\nJo\n"), "");
  EXPECT_EQ(drop_file_name(DropFileFormat::DorInfo, "1\r2\n3\r\n4\r5\n6\r\nAl\rBo\r\n"), "AL BO");
}

TEST(DropFile, OnlyADoor32SysOfATelnetConnectionNamesASocket) {
  struct Row {
    DropFileFormat format;
    std::vector<std::string> lines;
    std::optional<int> socket;
  } rows[] = {
      {DropFileFormat::Door32Sys, {"2", "21"}, 21},
      {DropFileFormat::Door32Sys, door32_sys("Johnny"), 5},
      {DropFileFormat::Door32Sys, {" 2 ", "\t0"}, 0},
      {DropFileFormat::Door32Sys, {"2", "1073741824"}, 1073741824},
      // Telnet, but no descriptor on line 2.
      {DropFileFormat::Door32Sys, {"2", "1073741825"}, -1},
      {DropFileFormat::Door32Sys, {"2", "99999999999999999999"}, -1},
      {DropFileFormat::Door32Sys, {"2", "-1"}, -1},
      {DropFileFormat::Door32Sys, {"2", "COM1"}, -1},
      {DropFileFormat::Door32Sys, {"2", "2 1"}, -1},
      {DropFileFormat::Door32Sys, {"2", ""}, -1},
      {DropFileFormat::Door32Sys, {"2"}, -1},
      // A local or serial connection, or no kind at all.
      {DropFileFormat::Door32Sys, {"0", "21"}, std::nullopt},
      {DropFileFormat::Door32Sys, {"1", "21"}, std::nullopt},
      {DropFileFormat::Door32Sys, {"02", "21"}, 21},
      {DropFileFormat::Door32Sys, {"telnet", "21"}, std::nullopt},
      {DropFileFormat::Door32Sys, {}, std::nullopt},
      // The other formats name none, whatever their first lines hold.
      {DropFileFormat::DoorSys, {"2", "21"}, std::nullopt},
      {DropFileFormat::ChainTxt, {"2", "21"}, std::nullopt},
      {DropFileFormat::DorInfo, {"2", "21"}, std::nullopt},
  };
  for (const Row& row : rows) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
      EXPECT_EQ(drop_file_socket(row.format, file_of(row.lines, end)), row.socket)
          << testing::PrintToString(row.lines) << ", " << testing::PrintToString(std::string(end));
    }
  }
}

class DropFileSearch : public testing::Test {
 protected:
  DropFile read(const std::string& relative) {
    return read_drop_file(fs_, relative.empty() ? dir_.path() : dir_.file(relative));
  }
  test::TempDir dir_;
  PosixFileSystem fs_;
};

TEST_F(DropFileSearch, ADirectoryGivesItsFirstDropFileByFormatWhateverTheCase) {
  struct Row {
    std::vector<std::string> files;  // each file's name holds the alias it gives
    std::string name;
  } rows[] = {
      {{"chain.txt", "Door.Sys", "dorinfo1.def", "door32.SYS"}, "DOOR32.SYS"},
      {{"chain.txt", "Door.Sys", "dorinfo1.def"}, "DOOR.SYS"},
      {{"chain.txt", "dorinfo2.def", "DORINFO1.def"}, "DORINFO1.DEF"},
      {{"chain.txt", "DorInfo2.Def"}, "DORINFO2.DEF"},
      {{"CHAIN.TXT", "dorinfo3.def"}, "DORINFO3.DEF"},  // though CHAIN.TXT comes first
      {{"CHAIN.TXT", "notes.txt", "DOOR32.BAK"}, "CHAIN.TXT"},
  };
  for (const Row& row : rows) {
    test::TempDir dir;
    for (const std::string& file : row.files) {
      // Each file's alias is its own name, so the name found tells which file was read.
      std::optional<DropFileFormat> format = drop_file_format(file);
      if (!format)
        dir.write(file, file_of(door32_sys("not a drop file"), "\n"));
      else if (*format == DropFileFormat::Door32Sys)
        dir.write(file, file_of(door32_sys(file), "\r\n"));
      else if (*format == DropFileFormat::DoorSys)
        dir.write(file, file_of(door_sys("x", file), "\n"));
      else if (*format == DropFileFormat::DorInfo)
        dir.write(file, file_of(dorinfo_def(file, ""), "\r"));
      else
        dir.write(file, file_of(chain_txt(file), "\r\n"));
    }
    const DropFile found = read_drop_file(fs_, dir.path() + "/");
    EXPECT_EQ(found.name, row.name) << testing::PrintToString(row.files);
    EXPECT_EQ(found.problem, "");
  }
}

TEST_F(DropFileSearch, ANamedFileIsReadWhateverItsDirectory) {
  dir_.write("node7.door32.sys", "x");  // not a drop file's name
  dir_.write("Door32.Sys", file_of(door32_sys("Johnny"), "\n"));
  EXPECT_EQ(read("Door32.Sys").name, "JOHNNY");
  EXPECT_EQ(read("Door32.Sys").problem, "");
  EXPECT_EQ(read("").name, "JOHNNY");
}

TEST_F(DropFileSearch, WhatGivesNoNameSaysWhy) {
  for (const char* sub : {"EMPTY", "SHORT", "OTHER", "NONE", "DIRECTORY", "DANGLING", "FIFO"})
    ASSERT_EQ(mkdir(dir_.file(sub).c_str(), 0755), 0);
  dir_.write("EMPTY/DOOR.SYS", "");
  dir_.write("SHORT/DOOR32.SYS", "2\r\n5\r\n");
  dir_.write("OTHER/README", "x");
  dir_.write("node1.drop", file_of(door32_sys("Johnny"), "\n"));
  dir_.write("CHAIN.TXT", "17\r\n\r\n");
  ASSERT_EQ(mkdir(dir_.file("DIRECTORY/DOOR32.SYS").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere", dir_.file("DANGLING/door32.sys").c_str()), 0);
  dir_.write("DANGLING/DOOR.SYS", file_of(door_sys("John", ""), "\n"));
  // Opened without waiting for a writer that never comes.
  ASSERT_EQ(mkfifo(dir_.file("FIFO/DOOR.SYS").c_str(), 0666), 0);
  struct Row {
    const char* path;
    const char* problem;
  } rows[] = {
      {"EMPTY", "its DOOR.SYS holds no caller's name"},
      {"EMPTY/DOOR.SYS", "holds no caller's name"},
      {"SHORT", "its DOOR32.SYS holds no caller's name"},
      {"CHAIN.TXT", "holds no caller's name"},
      {"OTHER", "no DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or CHAIN.TXT there"},
      {"NONE", "no DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or CHAIN.TXT there"},
      {"node1.drop", "not the name of a drop file (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF, CHAIN.TXT)"},
      {"MISSING", "cannot be read (No such file or directory)"},
      {"MISSING/DOOR.SYS", "cannot be read (No such file or directory)"},
      // The first file found is the host's; a later one is not taken in its place.
      {"DIRECTORY", "its DOOR32.SYS cannot be read (not a regular file)"},
      {"DANGLING", "its door32.sys cannot be read (No such file or directory)"},
      {"FIFO", "its DOOR.SYS cannot be read (not a regular file)"},
      {"FIFO/DOOR.SYS", "cannot be read (not a regular file)"},
  };
  for (const Row& row : rows) {
    const DropFile found = read(row.path);
    EXPECT_EQ(found.name, "") << row.path;
    EXPECT_EQ(found.problem, row.problem) << row.path;
  }
}

TEST_F(DropFileSearch, AReadThatFailsSaysSo) {
  struct FailingRead : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    FileResult<long> read(int, char*, long) override { return {-1, FileError::from_errno(EIO)}; }
  } failing(fs_);
  dir_.write("DOOR.SYS", file_of(door_sys("John", ""), "\n"));
  const DropFile found = read_drop_file(failing, dir_.path());
  EXPECT_EQ(found.name, "");
  EXPECT_EQ(found.problem, "its DOOR.SYS cannot be read (Input/output error)");
}

// A board whose door asks nothing: the record holds only the caller's name and the time.
void write_board(const test::TempDir& board) {
  board.write("CONFIG.VNK", test::BoardConfig{.colour = "7"}.text());
  board.write("QUESTION.DAT", "");
  board.write("STRINGS.VNK", "");
}

TEST(DropFileRun, TheDoorTakesTheNameOnlyWhenTheCommandLineHasNone) {
  test::TempDir host;
  ASSERT_EQ(mkdir(host.file("node1").c_str(), 0755), 0);
  // A local connection: its handle is not looked at.
  host.write("node1/door32.sys", file_of(door32_sys("Johnny B", "0"), "\r\n"));
  host.write("chain.txt", file_of(chain_txt("-mc"), "\n", false));
  host.write("DOOR.SYS", "");
  struct Row {
    std::string drop_file;
    std::vector<std::string> arguments;
    std::string username_line;
    std::string said;  // on standard error; the host's directory shown as HOST
  } rows[] = {
      {"node1", {}, "Username JOHNNY B\r\n", ""},
      {"node1/", {"  "}, "Username JOHNNY B\r\n", ""},
      {"node1", {"mary", "jones"}, "Username MARY JONES\r\n", ""},
      // A name that looks like a switch is only a name: the switches are the command line's.
      {"chain.txt", {}, "Username -MC\r\n", ""},
      {"", {}, "Username \r\n", ""},
      {"nowhere",
       {},
       "Username \r\n",
       "vornak: VORNAK_DROPFILE=\"HOST/nowhere\": cannot be read (No such file or directory); "
       "the caller's name is empty\n"},
      {"DOOR.SYS",
       {},
       "Username \r\n",
       "vornak: VORNAK_DROPFILE=\"HOST/DOOR.SYS\": holds no caller's name; the caller's name is "
       "empty\n"},
      // With a name on the command line the drop file is still read, for the connection it may
      // name: one that is not there is told, one without a name is not.
      {"nowhere",
       {"mary"},
       "Username MARY\r\n",
       "vornak: VORNAK_DROPFILE=\"HOST/nowhere\": cannot be read (No such file or directory); "
       "the door runs without it\n"},
      {"DOOR.SYS", {"mary"}, "Username MARY\r\n", ""},
  };
  for (const Row& row : rows) {
    test::TempDir board;
    write_board(board);
    const std::string drop_file = row.drop_file.empty() ? "" : host.file(row.drop_file);
    test::RunResult r = test::run_redirected({.directory = board.path(),
                                              .arguments = row.arguments,
                                              .env = {{"VORNAK_DROPFILE", drop_file}},
                                              .error_file = host.file("stderr")},
                                             " ");
    EXPECT_EQ(r.exit_code, 0) << row.drop_file;
    const std::string record = board.read("NEWUSER.DAT");
    EXPECT_EQ(record.substr(0, record.find('\n') + 1), row.username_line) << row.drop_file;
    std::string said = row.said;
    if (const std::size_t at = said.find("HOST"); at != std::string::npos)
      said.replace(at, 4, host.path());
    EXPECT_EQ(host.read("stderr"), said) << row.drop_file;
    // Nothing of it reaches the caller: the screen is that of a run without a drop file.
    EXPECT_EQ(r.output.find("vornak:"), std::string::npos) << row.drop_file;
    EXPECT_EQ(r.output.find("C O N F I G"), std::string::npos) << row.drop_file;
  }
}

// A DOOR32.SYS of a telnet connection whose socket handle is not the caller's connection: one
// line on standard error says what the handle is, and the door runs on its standard streams as
// without the drop file's connection, the name still taken from it. A local connection's
// handle is never looked at.
TEST(DropFileRun, AHandleThatIsNoConnectionIsToldAndTheStandardStreamsServe) {
  test::TempDir host;
  ASSERT_EQ(mkdir(host.file("node1").c_str(), 0755), 0);
  // What a host may have left on descriptor 21, each made anew for its row; -1: nothing.
  auto a_pipe = [] {
    int ends[2];
    return pipe2(ends, O_CLOEXEC) == 0 ? (close(ends[1]), ends[0]) : -1;
  };
  auto a_file = [&] {
    host.write("node1/nodeinuse", "");
    return open(host.file("node1/nodeinuse").c_str(), O_RDWR | O_CLOEXEC);
  };
  auto a_listener = [] {
    int port = 0;
    return test::listen_on_loopback(port);
  };
  auto a_datagram_socket = [] { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); };
  int caller_end = -1;
  auto a_connection = [&] {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    caller_end = ends[1];
    return ends[0];
  };
  struct Row {
    const char* what;
    std::string kind, handle;
    std::function<int()> on_21;
    std::string problem;  // after the drop file's name; empty: nothing is said
    bool by_directory = true;
    std::vector<std::string> arguments = {};
  } rows[] = {
      {"nothing on 21", "2", "21", nullptr, "names socket handle 21, which is not open"},
      {"a pipe", "2", "21", a_pipe, "names socket handle 21, which is a pipe, not a socket"},
      {"a file", "2", "21", a_file, "names socket handle 21, which is a file, not a socket"},
      {"a listening socket", "2", "21", a_listener,
       "names socket handle 21, which is a listening socket"},
      {"a datagram socket", "2", "21", a_datagram_socket,
       "names socket handle 21, which is not a stream socket"},
      {"no number", "2", "COM1", a_connection, "names no socket handle on line 2"},
      {"the file named, not its directory", "2", "21", nullptr,
       "names socket handle 21, which is not open", false},
      {"the name from the command line",
       "2",
       "21",
       a_pipe,
       "names socket handle 21, which is a pipe, not a socket",
       true,
       {"mary"}},
      {"a local connection", "0", "21", a_connection, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempDir board;
    write_board(board);
    host.write("node1/DOOR32.SYS", test::door32_sys_file(row.kind, row.handle, "Johnny"));
    const std::string drop_file =
        row.by_directory ? host.file("node1") : host.file("node1/DOOR32.SYS");
    test::RunOptions options{.directory = board.path(),
                             .arguments = row.arguments,
                             .env = {{"VORNAK_DROPFILE", drop_file}},
                             .timeout = std::chrono::seconds(10)};
    const int left = row.on_21 ? row.on_21() : -1;
    if (row.on_21) {
      ASSERT_GE(left, 0);
    }
    if (left >= 0) options.inherited[21] = left;
    const test::RunResult r = test::run_redirected(options, " ");
    if (left >= 0) close(left);
    if (caller_end >= 0) close(std::exchange(caller_end, -1));
    EXPECT_EQ(r.exit_code, 0);
    const std::string record = board.read("NEWUSER.DAT");
    EXPECT_EQ(record.substr(0, record.find('\n') + 1),
              row.arguments.empty() ? "Username JOHNNY\r\n" : "Username MARY\r\n");
    EXPECT_NE(r.output.find("Thank you for using Vornak!!\r\n"), std::string::npos) << r.output;
    const std::string said = row.problem.empty()
                                 ? ""
                                 : "vornak: VORNAK_DROPFILE=\"" + drop_file +
                                       "\": " + (row.by_directory ? "its DOOR32.SYS " : "") +
                                       row.problem +
                                       "; the caller's connection is standard input and output\n";
    EXPECT_EQ(r.errors, said);
  }
}

// A name with a byte a terminal acts on, from the command line or any drop file: the record and
// the notice hold it without that byte, so that reading them with cat cannot drive the SysOp's
// terminal and no Ctrl-Z ends the notice early. The glyphs of CP437 stay.
TEST(DropFileRun, ANameKeepsNoControlByteInTheRecordOrTheNotice) {
  struct Source {
    const char* name;
    const char* drop_file;  // nullptr: the command line
    std::function<std::string(const std::string& name)> bytes;
    const char* after = "";  // what the door adds to the name (DORINFOx.DEF's last name)
  };
  const Source sources[] = {
      {"the command line", nullptr, nullptr},
      {"DOOR32.SYS", "DOOR32.SYS",
       [](const std::string& n) { return file_of(door32_sys(n, "0"), "\r\n"); }},
      {"DOOR.SYS", "DOOR.SYS",
       [](const std::string& n) { return file_of(door_sys(n, ""), "\r\n"); }},
      {"DORINFO1.DEF", "DORINFO1.DEF",
       [](const std::string& n) { return file_of(dorinfo_def(n, "SMITH"), "\r\n"); }, " SMITH"},
      {"CHAIN.TXT", "CHAIN.TXT",
       [](const std::string& n) { return file_of(chain_txt(n), "\r\n"); }},
  };
  std::vector<int> controls;
  for (int b = 0; b < 32; ++b)
    if (b != '\r' && b != '\n') controls.push_back(b);  // those end the name's line already
  controls.push_back(127);
  for (const Source& source : sources) {
    test::TempDir board;
    const std::string mail = board.file("mail");
    ASSERT_EQ(mkdir(mail.c_str(), 0755), 0);
    board.write(
        "CONFIG.VNK",
        test::BoardConfig{.mail = "Y", .mail_directory = mail, .door_directory = board.path()}
            .text());
    board.write("QUESTION.DAT", "");
    board.write("STRINGS.VNK", "");
    for (const int control : controls) {
      // A command line cannot hold a NUL.
      if (!source.drop_file && control == 0) continue;
      SCOPED_TRACE(std::string(source.name) + ", byte " + std::to_string(control));
      const std::string name = "JO" + std::string(1, static_cast<char>(control)) + "E\x82\x9b";
      const std::string kept = "JOE\x82\x9b" + std::string(source.after);
      test::RunOptions options{.directory = board.path()};
      if (source.drop_file) {
        board.write(source.drop_file, source.bytes(name));
        options.env["VORNAK_DROPFILE"] = board.file(source.drop_file);
      } else {
        options.arguments = {name};
      }
      board.remove("NEWUSER.DAT");
      const test::RunResult r = test::run_redirected(options, " note\r");
      EXPECT_EQ(r.exit_code, 0);
      const std::string record = board.read("NEWUSER.DAT");
      EXPECT_EQ(record.substr(0, record.find('\n') + 1), "Username " + kept + "\r\n");
      EXPECT_NE(board.read("mail/VNKNEWU.TXT").find(" \\yeUsername: \\no" + kept + "\r\n"),
                std::string::npos);
      if (source.drop_file) board.remove(source.drop_file);
    }
  }
}

}  // namespace
}  // namespace vornak
