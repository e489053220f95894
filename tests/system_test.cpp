// The command text, the date and time texts, RUNSHELL's limit on a command's length, and the
// lock of a file.
#include "services/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "services/console.h"
#include "services/errors.h"
#include "testing/fixed_clock.h"
#include "testing/in_directory.h"
#include "testing/scripted_signals.h"
#include "testing/scripted_waiter.h"
#include "testing/string_streams.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

TEST(CommandText, FromTheArguments) {
  const std::string long_name(130, 'x');
  struct Row {
    std::vector<std::string> arguments;
    std::string expected;
  } rows[] = {
      {{}, ""},
      {{"john", "smith"}, "JOHN SMITH"},
      {{"john smith"}, "JOHN SMITH"},
      {{"-mc"}, "-MC"},
      {{"   "}, ""},
      {{"", ""}, ""},
      {{" -MC "}, "-MC "},
      {{"", "jo"}, "JO"},
      {{"\tjo"}, "\tJO"},
      {{"J\xf6rg",
        "\x81"
        "ber",
        "zZ{[@`"},
       "J\xf6RG \x81"
       "BER ZZ{[@`"},
      {{long_name}, std::string(126, 'X')},
      {{std::string(125, 'a'), "b"}, std::string(125, 'A') + " "},
      {{"  " + std::string(124, 'a') + "bc"}, std::string(124, 'A')},
      // A CR or LF ends the text, as a DOS command tail ends at its CR.
      {{"ann", "\r\nusername forged"}, "ANN "},
      {{"ann\nforged", "more"}, "ANN"},
      {{"ann\rforged"}, "ANN"},
      {{"\nann"}, ""},
      {{"  \rann"}, ""},
      {{"a\tb", "c\n"}, "A\tB C"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(command_text_from(row.arguments), row.expected)
        << testing::PrintToString(row.arguments);
}

TEST(DateAndTimeText, FromTheClock) {
  struct Row {
    LocalTime t;
    std::string date, time;
  } rows[] = {
      {{2001, 1, 3, 9, 5, 7, 0}, "01-03-2001", "09:05:07"},
      {{1995, 6, 14, 21, 3, 44, 49}, "06-14-1995", "21:03:44"},
      {{2099, 12, 31, 23, 59, 59, 50}, "12-31-2099", "24:00:00"},
      {{1980, 1, 1, 12, 0, 0, 49}, "01-01-1980", "12:00:00"},
      {{1980, 1, 1, 12, 0, 59, 50}, "01-01-1980", "12:01:00"},
      {{1980, 1, 1, 9, 59, 59, 99}, "01-01-1980", "10:00:00"},
      {{1980, 1, 1, 0, 0, 0, 50}, "01-01-1980", "00:00:01"},
      // A clock set far off: the year in four digits at least, never cut.
      {{987, 2, 9, 0, 0, 0, 0}, "02-09-0987", "00:00:00"},
      {{10000, 10, 10, 10, 10, 10, 0}, "10-10-10000", "10:10:10"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(date_text(row.t), row.date) << row.date;
    EXPECT_EQ(time_text(row.t), row.time) << row.time;
  }
}

// Counts what it was asked to start.
class CountingProcesses : public ProcessRunner {
 public:
  Outcome run(const std::string&, const std::vector<std::string>&, const std::string&,
              const OutputHandler*) override {
    ++runs;
    return Outcome::Ran;
  }
  int runs = 0;
};

class SystemTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  StringSink out_;
  Console console_{out_};
  PosixFileSystem real_files_;
  test::InDirectory files_{real_files_, dir_.path()};
  test::FixedClock clock_{{2001, 1, 3, 23, 59, 59, 50}};
  CountingProcesses processes_;
  PosixProgramSearch programs_;
  ScriptedSignals signals_;
  ScriptedWaiter waiter_;
  System system_{{"  sysop", "x"},
                 {{files_, clock_, signals_, waiter_, processes_, programs_}, console_}};
};

TEST_F(SystemTest, ReadsItsPartsWhenAsked) {
  EXPECT_EQ(system_.COMMANDTEXT(), "SYSOP X");
  EXPECT_EQ(system_.DATETEXT(), "01-03-2001");
  EXPECT_EQ(system_.TIMETEXT(), "24:00:00");
}

TEST_F(SystemTest, ACommandOver124CharactersRunsNothing) {
  dir_.write("VICTIM", "x");
  dir_.write("tool", "#!/bin/sh\n");
  std::filesystem::permissions(dir_.file("tool"), std::filesystem::perms::owner_all);
  const std::string del = "DEL VICTIM" + std::string(115, ' ');
  const std::string tool = "TOOL " + std::string(120, 'a');
  ASSERT_EQ(del.size(), 125u);
  ASSERT_EQ(tool.size(), 125u);

  for (const std::string& command : {del, tool}) {
    try {
      system_.RUNSHELL(command);
      ADD_FAILURE() << "no error for " << command;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), ErrorCode::IllegalFunctionCall);
    }
  }
  console_.present();
  EXPECT_EQ(out_.text, "");
  EXPECT_TRUE(dir_.exists("VICTIM"));
  EXPECT_EQ(processes_.runs, 0);

  system_.RUNSHELL(del.substr(0, 124));
  EXPECT_FALSE(dir_.exists("VICTIM"));
  system_.RUNSHELL(tool.substr(0, 124));
  EXPECT_EQ(processes_.runs, 1);
}

// Two machines sharing the board over GlusterFS create the notice's lock file at the same moment;
// on the descriptor whose create lost at the server, the lock is refused with ENOENT for as long
// as the descriptor lives. The run opens the file again, a look apart, and holds the lock.
TEST(SystemLock, IsTakenOnTheFileAnotherMachineCreatedAtTheSameMoment) {
  // The first `lost` descriptors opened for the lock file are such losers.
  struct LosingCreates : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    FileResult<int> open_lock_file(const std::string& path) override {
      const FileResult<int> fd = ForwardingFileSystem::open_lock_file(path);
      if (fd.ok() && ++opened <= lost) lost_fds.insert(fd.value);
      return fd;
    }
    FileResult<int> try_lock(int fd) override {
      if (lost_fds.contains(fd)) return {-1, FileError::from_errno(ENOENT)};
      return ForwardingFileSystem::try_lock(fd);
    }
    FileResult<int> close(int fd) override {
      lost_fds.erase(fd);
      return ForwardingFileSystem::close(fd);
    }
    int lost = 0;
    int opened = 0;
    std::set<int> lost_fds;
  };
  for (const int lost : {1, 3}) {
    SCOPED_TRACE(std::to_string(lost) + " descriptors lost");
    test::TempDir dir;
    PosixFileSystem real_files;
    test::InDirectory in_dir{real_files, dir.path()};
    LosingCreates files{in_dir};
    files.lost = lost;
    StringSink out;
    Console console{out};
    test::FixedClock clock{{2001, 1, 3, 12, 0, 0, 0}};
    CountingProcesses processes;
    PosixProgramSearch programs;
    ScriptedSignals signals;
    ScriptedWaiter waiter;
    System system{{}, {{files, clock, signals, waiter, processes, programs}, console}};

    HeldLock held = system.lock_file("VNKNEWU.LCK", "");
    EXPECT_EQ(files.opened, lost + 1);
    EXPECT_TRUE(files.lost_fds.empty()) << "a lost descriptor was left open";
    // Another run's descriptor of the file finds it locked.
    const int other = ::open(dir.file("VNKNEWU.LCK").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the run went on without the lock";
    held.release();
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
  }
}

// The wait for the lock of a text file: the caller sees what was written before it, a free
// lock is had at once, and one that another run keeps is given up after kLongestLockWait.
TEST_F(SystemTest, ALockWaitShowsTheOutputFirstAndEndsAtItsLimit) {
  const int fd = ::open(dir_.file("LOG.DAT").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int other = ::open(dir_.file("LOG.DAT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  console_.write("the last echo");
  EXPECT_EQ(system_.wait_on_lock(fd), LockWait::Held);
  EXPECT_EQ(out_.text, "the last echo");
  EXPECT_EQ(waiter_.now(), waiter_.start());
  ::flock(fd, LOCK_UN);

  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(system_.wait_on_lock(fd), LockWait::Busy);
  EXPECT_GE(waiter_.now() - waiter_.start(), kLongestLockWait);
  ::close(other);
  ::close(fd);
}

// Asked between the pieces of a long copy: a hangup already seen, or one that the look without
// waiting hears (a connection's end), is the caller gone.
TEST_F(SystemTest, TheCallerIsGoneOnceAHangupIsSeenOrHeard) {
  EXPECT_FALSE(system_.caller_gone());
  waiter_.at(std::chrono::seconds(0), [this] { signals_.hang_up(); });
  EXPECT_TRUE(system_.caller_gone());
  EXPECT_TRUE(system_.caller_gone());
}

// The pause a delivery takes for a network client's caches: the whole time, unless the caller
// leaves first, which ends it at once.
TEST_F(SystemTest, APauseLastsItsTimeUnlessTheCallerLeaves) {
  EXPECT_TRUE(system_.pause(std::chrono::milliseconds(1500)));
  EXPECT_EQ(waiter_.now() - waiter_.start(), std::chrono::milliseconds(1500));

  const auto begun = waiter_.now();
  waiter_.at(std::chrono::milliseconds(1900), [this] {
    signals_.hang_up();
    waiter_.wake();  // as the signal wakes the one wait
  });
  EXPECT_FALSE(system_.pause(std::chrono::milliseconds(1500)));
  EXPECT_EQ(waiter_.now() - begun, std::chrono::milliseconds(400));
  EXPECT_FALSE(system_.pause(std::chrono::milliseconds(1500)));
  EXPECT_EQ(waiter_.now() - begun, std::chrono::milliseconds(400));
}

}  // namespace
}  // namespace vornak
