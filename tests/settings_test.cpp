// The SysOp's settings from the environment: the values taken, and the one line that tells of
// a value that cannot be used.
#include "door/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Each row is a whole environment, and the expected warning works out as the smaller of the
// seconds asked for (30 when unset or refused) and half the limit: a limit of 60 with a warning of
// 45 gives 30, silently, while a warning of 60 is not below the limit and is also complained of.
// With no limit the warning is 0 whatever was asked.
TEST(Settings, FromTheEnvironment) {
  struct Row {
    std::map<std::string, std::string> env;
    seconds limit;
    // Milliseconds, because half of an odd limit is no whole number of seconds: 5 gives 2500. The
    // rows may still write seconds(30), which converts without loss.
    milliseconds warning;
    // Compared as a whole list, so the order counts too: the line on VORNAK_IDLE comes before the
    // one on VORNAK_IDLE_WARN.
    std::vector<std::string> complaints;
  } rows[] = {
      {{}, seconds(0), milliseconds(0), {}},
      {{{"VORNAK_IDLE", ""}, {"VORNAK_IDLE_WARN", ""}}, seconds(0), milliseconds(0), {}},
      {{{"VORNAK_IDLE", "0"}}, seconds(0), milliseconds(0), {}},
      {{{"VORNAK_IDLE", "600"}}, seconds(600), seconds(30), {}},
      {{{"VORNAK_IDLE", "0600"}}, seconds(600), seconds(30), {}},
      {{{"VORNAK_IDLE", "999999999"}}, seconds(999999999), seconds(30), {}},
      // The warning never comes before half the limit has passed.
      {{{"VORNAK_IDLE", "40"}}, seconds(40), seconds(20), {}},
      {{{"VORNAK_IDLE", "5"}}, seconds(5), milliseconds(2500), {}},
      {{{"VORNAK_IDLE", "1"}}, seconds(1), milliseconds(500), {}},
      {{{"VORNAK_IDLE", "600"}, {"VORNAK_IDLE_WARN", "10"}}, seconds(600), seconds(10), {}},
      {{{"VORNAK_IDLE", "600"}, {"VORNAK_IDLE_WARN", "0"}}, seconds(600), seconds(0), {}},
      {{{"VORNAK_IDLE", "60"}, {"VORNAK_IDLE_WARN", "45"}}, seconds(60), seconds(30), {}},
      // Without a limit there is nothing to warn of.
      {{{"VORNAK_IDLE_WARN", "10"}}, seconds(0), milliseconds(0), {}},
      {{{"VORNAK_IDLE", "60"}, {"VORNAK_IDLE_WARN", "60"}},
       seconds(60),
       seconds(30),
       {"vornak: VORNAK_IDLE_WARN=\"60\": not below the idle limit of 60 seconds; warning 30 "
        "seconds before the limit, at most half of it"}},
      {{{"VORNAK_IDLE", "20"}, {"VORNAK_IDLE_WARN", "25"}},
       seconds(20),
       seconds(10),
       {"vornak: VORNAK_IDLE_WARN=\"25\": not below the idle limit of 20 seconds; warning 30 "
        "seconds before the limit, at most half of it"}},
      {{{"VORNAK_IDLE", "ten"}},
       seconds(0),
       milliseconds(0),
       {"vornak: VORNAK_IDLE=\"ten\": not a whole number of seconds (0 to 999999999); no idle "
        "limit"}},
      {{{"VORNAK_IDLE", "300"}, {"VORNAK_IDLE_WARN", "1m"}},
       seconds(300),
       seconds(30),
       {"vornak: VORNAK_IDLE_WARN=\"1m\": not a whole number of seconds (0 to 999999999); "
        "warning 30 seconds before the limit, at most half of it"}},
      {{{"VORNAK_IDLE", "10\n"}},
       seconds(0),
       milliseconds(0),
       {"vornak: VORNAK_IDLE=\"10\\x0A\": not a whole number of seconds (0 to 999999999); no "
        "idle limit"}},
      {{{"VORNAK_IDLE", "\x1f~\x7f\x80"}},
       seconds(0),
       milliseconds(0),
       {"vornak: VORNAK_IDLE=\"\\x1F~\\x7F\x80\": not a whole number of seconds (0 to "
        "999999999); no idle limit"}},
      // Both bad: each is told, on its own line.
      {{{"VORNAK_IDLE", "-5"}, {"VORNAK_IDLE_WARN", "x"}},
       seconds(0),
       milliseconds(0),
       {"vornak: VORNAK_IDLE=\"-5\": not a whole number of seconds (0 to 999999999); no idle "
        "limit",
        "vornak: VORNAK_IDLE_WARN=\"x\": not a whole number of seconds (0 to 999999999); "
        "warning 30 seconds before the limit, at most half of it"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> complaints;
    // The variables reach read_settings() through a lookup function, so a row never touches the
    // real environment of the test process.
    const Settings s = read_settings(
        [&](const char* name) {
          auto it = row.env.find(name);
          // A null pointer means unset, an empty string means set to nothing; the first two rows
          // hold both to the same result. The pointer goes into the row's own map, which outlives
          // the call.
          return it == row.env.end() ? nullptr : it->second.c_str();
        },
        complaints);
    const std::string shown = testing::PrintToString(row.env);
    EXPECT_EQ(s.idle_limit, row.limit) << shown;
    EXPECT_EQ(s.idle_warning, row.warning) << shown;
    EXPECT_EQ(complaints, row.complaints) << shown;
    // No row sets the drop file or the socket, so both must keep their defaults, also beside a
    // refused number.
    EXPECT_EQ(s.drop_file, "") << shown;
    EXPECT_EQ(s.socket, SocketProtocol::Telnet) << shown;
  }
}

TEST(Settings, ALongBadValueIsShownCut) {
  // 1 + 100 * 1024 = 102401 bytes, the count the complaint must give. The leading digit makes it
  // start like a number, so reading only as far as the digits go would wrongly yield a limit of 1.
  const std::string value = "1" + std::string(100 * 1024, 'x');
  std::vector<std::string> complaints;
  read_settings(
      [&](const char* name) {
        // Compared as a std::string, since == on two char pointers would compare addresses and not
        // the names.
        return std::string(name) == "VORNAK_IDLE" ? value.c_str() : nullptr;
      },
      complaints);
  // An ASSERT, because the next check indexes the first complaint and must not run on an empty
  // list.
  ASSERT_EQ(complaints.size(), 1u);
  // The cut keeps the first 80 bytes, here the 1 and 79 x's; the dots stand inside the quotes, the
  // full size behind them.
  EXPECT_EQ(complaints[0], "vornak: VORNAK_IDLE=\"1" + std::string(79, 'x') +
                               "...\" (102401 bytes): not a whole number of seconds (0 to "
                               "999999999); no idle limit");
  // Up to the limit the value is shown whole.
  complaints.clear();
  // Exactly at the boundary: 80 bytes still go uncut.
  const std::string eighty(80, 'y');
  read_settings(
      [&](const char* name) {
        return std::string(name) == "VORNAK_IDLE" ? eighty.c_str() : nullptr;
      },
      complaints);
  ASSERT_EQ(complaints.size(), 1u);
  // The closing quote and colon right after the text prove that neither dots nor a byte count were
  // added.
  EXPECT_TRUE(complaints[0].starts_with("vornak: VORNAK_IDLE=\"" + eighty + "\": "))
      << complaints[0];
}

// The match is exact: a capital letter or a trailing blank makes the value unknown, which falls
// back to telnet with one complaint. An empty value gives telnet as well, but silently.
TEST(Settings, TheSocketsKind) {
  struct Row {
    const char* value;
    SocketProtocol protocol;
    // Only whether a complaint is made; its wording is checked in the run test at the end.
    bool told;
  } rows[] = {
      {"raw", SocketProtocol::Raw, false},    {"telnet", SocketProtocol::Telnet, false},
      {"", SocketProtocol::Telnet, false},    {"Raw", SocketProtocol::Telnet, true},
      {"raw ", SocketProtocol::Telnet, true},
  };
  for (const Row& row : rows) {
    std::vector<std::string> complaints;
    const Settings s = read_settings(
        [&](const char* name) {
          return std::string(name) == "VORNAK_SOCKET" ? row.value : nullptr;
        },
        complaints);
    EXPECT_EQ(s.socket, row.protocol) << row.value;
    EXPECT_EQ(complaints.size(), row.told ? 1u : 0u) << row.value;
  }
}

// Blanks, a sign, an exponent and a unit are each refused, as are 1000000000, one above the
// largest value taken, a number too big for 64 bits, and a lone byte outside ASCII.
TEST(Settings, NumbersThatAreNotPlainSecondsAreRefused) {
  for (const char* value :
       {" 10", "10 ", "+10", "1e3", "10s", "1000000000", "99999999999999999999", "\xb3"}) {
    std::vector<std::string> complaints;
    const Settings s = read_settings(
        [&](const char* name) { return std::string(name) == "VORNAK_IDLE" ? value : nullptr; },
        complaints);
    // Refused means no limit at all, not the part that could be read: "10s" gives 0 and not 10.
    EXPECT_EQ(s.idle_limit, seconds(0)) << value;
    ASSERT_EQ(complaints.size(), 1u) << value;
    EXPECT_TRUE(complaints[0].starts_with("vornak: VORNAK_IDLE=\"")) << complaints[0];
  }
}

// The blank and the trailing slash must survive, and no complaint is due at this stage; the one on
// a file that cannot be read is expected of a whole run, below.
TEST(Settings, TheDropFileIsTakenAsItStands) {
  std::vector<std::string> complaints;
  const Settings s = read_settings(
      [](const char* name) {
        return std::string(name) == "VORNAK_DROPFILE" ? "/bbs/node 1/" : nullptr;
      },
      complaints);
  EXPECT_EQ(s.drop_file, "/bbs/node 1/");
  EXPECT_TRUE(complaints.empty());
}

// A value the door cannot use is told in one line on standard error, and the run is exactly
// that of a door without the variable: the same bytes to the caller, the same record.
TEST(SettingsRun, ABadValueIsToldAndTheRunIsAsWithoutIt) {
  // Every call makes a new board directory, so NEWUSER.DAT holds the record of that run alone and
  // no row can affect the next.
  auto run = [](const std::map<std::string, std::string>& env, std::string& said) {
    test::TempDir board;
    board.write("CONFIG.VNK", test::BoardConfig{.colour = "7"}.text());
    board.write("QUESTION.DAT", "Name?\r\nAge?\r\n");
    board.write("STRINGS.VNK", "Hello\r\n");
    test::TempDir err;
    // John and 42 answer the two lines of QUESTION.DAT and come back in the record checked below.
    test::RunResult r = test::run_redirected(
        {.directory = board.path(), .env = env, .error_file = err.file("stderr")}, " John\r42\r");
    said = err.read("stderr");
    // The time is masked because two runs may fall at different moments, and their records could
    // then not be compared for equality.
    return std::make_pair(r, test::without_time(board.read("NEWUSER.DAT")));
  };
  std::string said;
  // The run with no variables is the yardstick for every row.
  const auto [plain, plain_record] = run({}, said);
  // The yardstick is checked by itself first: otherwise a door that failed the same way in each
  // run would still pass the comparisons below.
  ASSERT_EQ(plain.exit_code, 0);
  ASSERT_NE(plain_record.find("Username \r\nDate/Time D/T\r\nJohn\r\n42\r\n"), std::string::npos)
      << plain_record;
  ASSERT_EQ(said, "");

  struct Row {
    std::map<std::string, std::string> env;
    // The complete standard error with its line end, so any further output there fails the row.
    std::string said;
  } rows[] = {
      {{{"VORNAK_IDLE", "5m"}},
       "vornak: VORNAK_IDLE=\"5m\": not a whole number of seconds (0 to 999999999); no idle "
       "limit\n"},
      {{{"VORNAK_IDLE_WARN", "soon"}},
       "vornak: VORNAK_IDLE_WARN=\"soon\": not a whole number of seconds (0 to 999999999); "
       "warning 30 seconds before the limit, at most half of it\n"},
      {{{"VORNAK_IDLE", "100"}, {"VORNAK_IDLE_WARN", "100"}},
       "vornak: VORNAK_IDLE_WARN=\"100\": not below the idle limit of 100 seconds; warning 30 "
       "seconds before the limit, at most half of it\n"},
      {{{"VORNAK_DROPFILE", "/nonexistent/DOOR.SYS"}},
       "vornak: VORNAK_DROPFILE=\"/nonexistent/DOOR.SYS\": cannot be read (No such file or "
       "directory); the caller's name is empty\n"},
      {{{"VORNAK_SOCKET", "RAW"}},
       "vornak: VORNAK_SOCKET=\"RAW\": not telnet or raw; a socket is taken for a telnet "
       "connection\n"},
      // Unset and empty are the same, and say nothing; on pipes the socket's kind is no matter.
      {{{"VORNAK_IDLE", ""}, {"VORNAK_IDLE_WARN", ""}, {"VORNAK_DROPFILE", ""}}, ""},
      {{{"VORNAK_SOCKET", ""}}, ""},
      {{{"VORNAK_SOCKET", "raw"}}, ""},
      {{{"VORNAK_SOCKET", "telnet"}}, ""},
      {{{"VORNAK_IDLE", "0"}, {"VORNAK_IDLE_WARN", "10"}}, ""},
  };
  for (const Row& row : rows) {
    // Each run overwrites said, so nothing carries over from the row before.
    const auto [r, record] = run(row.env, said);
    const std::string shown = testing::PrintToString(row.env);
    EXPECT_EQ(said, row.said) << shown;
    EXPECT_EQ(r.output, plain.output) << shown;
    EXPECT_EQ(r.exit_code, 0) << shown;
    EXPECT_EQ(record, plain_record) << shown;
  }
}

}  // namespace
}  // namespace vornak
