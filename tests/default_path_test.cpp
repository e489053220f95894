// The mail tool found with PATH unset, as a host whose door settings replace the whole
// environment starts the door: the door then searches the system's default path, as execvp
// does. The tool is put on that path for the test alone: in a mount namespace of its own, a
// read-only overlay adds the test's directory to /usr/bin (/bin is /usr/bin on Debian).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/board_config.h"
#include "tests/support/masks.h"
#include "tests/support/program.h"
#include "tests/support/record_text.h"
#include "tests/support/socket_run.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

// Why the overlay cannot be made here, or "" when it can.
std::string why_no_overlay(const std::string& unshare, const std::string& lower) {
  if (unshare.empty()) return "unshare(1) is missing: scripts/deps.sh installs util-linux";
  if (geteuid() != 0) return "a mount namespace and an overlay need root";
  const RunResult r = run_redirected(
      {.arguments = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                     "mount -t overlay overlay -o lowerdir=" + lower + ":/usr/bin /usr/bin"},
       .program = unshare},
      "");
  if (r.exit_code != 0) return "cannot mount an overlay in a mount namespace: " + r.errors;
  return "";
}

TEST(DefaultPath, WithoutPathTheMailToolOnTheSystemsDefaultPathRuns) {
  TempDir tool_dir;
  // Named as the door runs it; a name no system has.
  // The shell gives itself a PATH when it has none: the environment it was given tells.
  tool_dir.write("SLMAIL",
                 "#!/bin/sh\necho \"$@\" > args.txt\n"
                 "grep -qz '^PATH=' /proc/$$/environ && echo 'with PATH' || echo 'without PATH'\n");
  chmod(tool_dir.file("SLMAIL").c_str(), 0755);
  const std::string unshare = find_program("unshare");
  if (const std::string why = why_no_overlay(unshare, tool_dir.path()); !why.empty())
    GTEST_SKIP() << why;

  TempDir board;
  mkdir(board.file("mail").c_str(), 0755);
  board.write("CONFIG.VNK", BoardConfig{.mail = "Y",
                                        .recipient = "sam",
                                        .mail_directory = board.file("mail"),
                                        .door_directory = board.path()}
                                .text());
  board.write("STRINGS.VNK", "Hello.\r\n");
  board.write("QUESTION.DAT", "Your real name?\r\n");
  const std::string script = "mount -t overlay overlay -o lowerdir=" + tool_dir.path() +
                             ":/usr/bin /usr/bin && exec /usr/bin/env -u PATH LC_ALL=C " +
                             executable_path() + " ANN";
  const RunResult r =
      run_redirected({.directory = board.path(),
                      .arguments = {"--mount", "--propagation", "private", "/bin/sh", "-c", script},
                      .program = unshare},
                     "kAlice\rHello Sam\r");
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(r.output.find("Bad command or file name"), std::string::npos) << r.output;
  // The tool's own words came through the door.
  EXPECT_NE(r.output.find("without PATH"), std::string::npos) << r.output;
  EXPECT_EQ(board.read("mail/args.txt"),
            "S MAIL -t sam -f Vornak -s NEW USER NOTICE -x VNKNEWU.TXT -c\n");
  EXPECT_EQ(without_time(board.read("NEWUSER.DAT")),
            "Username ANN\r\nDate/Time D/T\r\nAlice\r\n" + kFooter);
}

}  // namespace
}  // namespace vornak::test
