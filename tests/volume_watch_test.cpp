// The look at a shared volume while the door waits for the caller, on a scripted clock: when it
// is made (only while no byte is there to take, at most once a period) and what it gives (a
// caller on a machine that lost the volume stopped at the next answer), with the keys on a
// pipe as a caller's are.
#include "services/volume_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "door/wiring.h"
#include "platform/byte_io.h"
#include "services/runtime.h"
#include "services/textfile.h"
#include "testing/board_config.h"
#include "testing/doubles.h"
#include "testing/in_directory.h"
#include "testing/scripted_signals.h"
#include "testing/scripted_waiter.h"
#include "testing/string_streams.h"
#include "tests/support/service_parts.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using std::chrono::milliseconds;
using Kind = ByteSource::Result::Kind;

milliseconds since_start(ScriptedWaiter& waiter) {
  return std::chrono::duration_cast<milliseconds>(waiter.now() - waiter.start());
}

// A directory on a volume that other machines share, whose client this machine can lose:
// from then on every call that reaches the server fails as a dead FUSE client's do.
class SharedVolume : public InDirectory {
 public:
  using InDirectory::InDirectory;
  bool length_is_exact(int fd) override {
    ++asked_kind;
    return local && InDirectory::length_is_exact(fd);
  }
  FileResult<long long> size(int fd) override {
    ++sizes;
    if (waiter) sizes_at.push_back(since_start(*waiter));
    if (lost) return {0, FileError::from_errno(ENOTCONN)};
    return InDirectory::size(fd);
  }
  FileResult<int> try_lock(int fd) override {
    if (lost) return {-1, FileError::from_errno(ENOTCONN)};
    return InDirectory::try_lock(fd);
  }
  FileResult<long> append(int fd, const char* b, long n) override {
    if (lost) return {0, FileError::from_errno(ENOTCONN)};
    return InDirectory::append(fd, b, n);
  }

  bool local = false;  // a disk of this machine's own after all
  bool lost = false;
  int sizes = 0;                     // the round trips asked: size()
  int asked_kind = 0;                // length_is_exact()
  ScriptedWaiter* waiter = nullptr;  // the clock of sizes_at
  std::vector<milliseconds> sizes_at;
};

// The caller's keys on a pipe, arriving at scripted times.
class PipeKeys {
 public:
  explicit PipeKeys(ScriptedWaiter& waiter, ScriptedSignals& signals) : waiter_(waiter) {
    if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    source.emplace(fds_[0], false, waiter, signals);
  }
  ~PipeKeys() {
    source.reset();
    close(fds_[0]);
    close(fds_[1]);
  }
  PipeKeys(const PipeKeys&) = delete;
  PipeKeys& operator=(const PipeKeys&) = delete;

  void type_at(milliseconds at, std::string bytes) {
    const int fd = fds_[1];
    waiter_.at(at, [fd, bytes] {
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    });
  }

  std::optional<FdSource> source;

 private:
  ScriptedWaiter& waiter_;
  int fds_[2] = {-1, -1};
};

TEST(VolumeWatch, LooksOnlyWhileTheCallerKeepsTheDoorWaitingAndAtMostOnceAPeriod) {
  struct Row {
    const char* what;
    bool local;
    std::vector<std::pair<int, std::string>> typed;  // ms from the start, bytes
    int sizes;                                       // the looks that reached the server
  } rows[] = {
      {"the answer there at once", false, {{0, "abc\r"}}, 0},
      {"the answer after 3.5 s", false, {{3500, "abc\r"}}, 3},
      // A look a second, whatever the keys: one every 300 ms from 0.3 s to 3.9 s.
      {"keys every 300 ms for 3.9 s",
       false,
       {{300, "a"},
        {600, "b"},
        {900, "c"},
        {1200, "d"},
        {1500, "e"},
        {1800, "f"},
        {2100, "g"},
        {2400, "h"},
        {2700, "i"},
        {3000, "j"},
        {3300, "k"},
        {3600, "l"},
        {3900, "\r"}},
       3},
      {"a disk of the machine's own", true, {{3500, "abc\r"}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    PosixFileSystem posix;
    SharedVolume fs(posix, dir.path());
    fs.local = row.local;
    TextFiles files(fs);
    files.OPENFILE("LOG.DAT", 1, FileMode::Append);
    ScriptedWaiter waiter;
    ScriptedSignals signals;
    PipeKeys keys(waiter, signals);
    for (const auto& [at, bytes] : row.typed) keys.type_at(milliseconds(at), bytes);
    VolumeWatch watch(*keys.source, files, milliseconds(1000));

    std::string line;
    for (ByteSource::Result got; (got = watch.read(std::nullopt)).kind == Kind::Byte;) {
      if (got.byte == '\r') break;
      line += static_cast<char>(got.byte);
    }
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(fs.sizes, row.sizes);
    // What kind of disk it is was asked once, at the open; a look never asks it again.
    EXPECT_EQ(fs.asked_kind, 1);
    files.CLOSEFILE(1);
  }
}

// The keyboard's own deadlines (the idle limit, the end of an escape sequence) stand, and a
// signal still ends the wait at once: the looks between end it neither early nor late.
TEST(VolumeWatch, AWaitEndsAtItsDeadlineOrASignalWithTheLooksBetween) {
  TempDir dir;
  PosixFileSystem posix;
  SharedVolume fs(posix, dir.path());
  TextFiles files(fs);
  files.OPENFILE("LOG.DAT", 1, FileMode::Append);
  ScriptedWaiter waiter;
  ScriptedSignals signals;
  PipeKeys keys(waiter, signals);
  VolumeWatch watch(*keys.source, files, milliseconds(1000));

  const ByteSource::Result got = watch.read(waiter.now() + milliseconds(2500));
  EXPECT_EQ(got.kind, Kind::Timeout);
  EXPECT_EQ(since_start(waiter), milliseconds(2500));
  EXPECT_EQ(fs.sizes, 2);
  // A signal (a hangup, the break key) after the next look.
  waiter.at(milliseconds(3500), [&waiter] { waiter.wake(); });
  EXPECT_EQ(watch.read(std::nullopt).kind, Kind::Signal);
  EXPECT_EQ(since_start(waiter), milliseconds(3500));
  EXPECT_EQ(fs.sizes, 3);
  files.CLOSEFILE(1);
  // Nothing left to watch: the next wait is the keyboard's alone.
  EXPECT_EQ(watch.read(waiter.now() + milliseconds(2500)).kind, Kind::Timeout);
  EXPECT_EQ(fs.sizes, 3);
}

const std::string kConfig = BoardConfig{.colour = "7"}.text();

// A door run on a board whose volume this machine loses while the caller answers.
class DoorOnSharedVolume {
 public:
  DoorOnSharedVolume() : keys_(doubles_.waiter, doubles_.signals) {
    fs.waiter = &doubles_.waiter;
    services_.emplace(service_parts(doubles_, ConsoleOutput(out), *keys_.source, fs), arguments_);
  }
  void type_at(milliseconds at, std::string bytes) { keys_.type_at(at, std::move(bytes)); }
  void lose_at(milliseconds at) {
    doubles_.waiter.at(at, [this] { fs.lost = true; });
  }
  int run() {
    Door door(services_->rt);
    return door.run();
  }

  TempDir dir;
  PosixFileSystem posix;
  SharedVolume fs{posix, dir.path()};
  StringSink out;

 private:
  Doubles doubles_;
  std::vector<std::string> arguments_ = {"jo"};
  PipeKeys keys_;
  std::optional<Services> services_;
};

// Each caller through the lost mount is told at the first answer given after a look found the
// loss (a second at most), rather than asked every question for a record nothing can keep; a
// caller whose keys are all there at once costs the volume's server no look at all.
TEST(VolumeWatch, ACallerOnAMachineThatLostTheVolumeIsStoppedAtTheNextAnswer) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, std::string>> typed;  // ms from the start, bytes
    int lost_at;                                     // ms, -1: never
    int exit_code;
    int asked;  // the last question shown
    // When the server was asked: each look, then the close's own at the log's end (and, where
    // the answers waited in the run's spool, the spool's delivery's).
    std::vector<int> sizes_at;
  } rows[] = {
      {"not lost",
       {{1000, " "}, {2300, "a\r"}, {4300, "b\r"}, {5300, "c\r"}},
       -1,
       0,
       3,
       {2000, 3000, 4000, 5000, 5300, 5300}},
      {"lost while the second answer is typed",
       {{1000, " "}, {2300, "a\r"}, {4300, "b\r"}, {5300, "c\r"}},
       2600,
       255,
       2,
       {2000, 3000, 4000, 4300}},
      {"every key there at once", {{0, " a\rb\rc\r"}}, -1, 0, 3, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DoorOnSharedVolume door;
    door.dir.write("CONFIG.VNK", kConfig);
    door.dir.write("STRINGS.VNK", "Welcome\r\n");
    door.dir.write("QUESTION.DAT", "Question 1?\r\nQuestion 2?\r\nQuestion 3?\r\n");
    for (const auto& [at, bytes] : row.typed) door.type_at(milliseconds(at), bytes);
    if (row.lost_at >= 0) door.lose_at(milliseconds(row.lost_at));

    EXPECT_EQ(door.run(), row.exit_code) << door.out.text;
    const std::string& shown = door.out.text;
    const auto question = [](int n) { return "Question " + std::to_string(n) + "?"; };
    EXPECT_NE(shown.find(question(row.asked)), std::string::npos) << shown;
    EXPECT_EQ(shown.find(question(row.asked + 1)), std::string::npos) << shown;
    std::vector<int> sizes_at;
    for (const milliseconds at : door.fs.sizes_at) sizes_at.push_back(static_cast<int>(at.count()));
    EXPECT_EQ(sizes_at, row.sizes_at);
  }
}

}  // namespace
}  // namespace vornak::test
