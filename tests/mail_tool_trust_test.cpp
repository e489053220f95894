// The mail tool runs as every node's user: it is started only from where no one but its owner
// and root could have put or changed it, and otherwise the door runs no program, says why on
// standard error and goes on as when no mail tool is there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

struct Case {
  const char* name;
  unsigned directory_mode;  // of the mail directory
  unsigned tool_mode;       // of the mail tool, or of the file its link leads to
  const char* link_into;    // "": the tool itself is in the mail directory; else a directory
  unsigned link_directory_mode;
  const char* refusal;  // the reason told on standard error; nullptr: the tool runs
};

TEST(MailToolTrust, TheToolRunsOnlyWhereOnlyItsOwnerAndRootCouldHaveChangedIt) {
  const Case cases[] = {
      {"its own directory", 0755, 0755, "", 0, nullptr},
      {"a group-writable directory", 0775, 0755, "", 0, nullptr},
      {"a sticky world-writable directory", 01777, 0755, "", 0, nullptr},
      {"a world-writable directory", 0777, 0755, "", 0,
       "its directory <mail> is writable by every user and not sticky (mode 0777)"},
      {"a group-writable tool", 0755, 0775, "", 0, "it is writable by its group (mode 0775)"},
      {"a world-writable tool", 0755, 0757, "", 0, "it is writable by every user (mode 0757)"},
      {"a link to a tool in a safe place", 0755, 0755, "bin", 0755, nullptr},
      {"a link into a world-writable directory", 0755, 0755, "bin", 0777,
       "its directory <top>/bin is writable by every user and not sticky (mode 0777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    const std::string mail = top.file("mail");
    ASSERT_EQ(mkdir(mail.c_str(), 0755), 0);
    top.write("CONFIG.VNK",
              "Sam\r\nBBS\r\nY\r\nsam\r\n" + mail + "\r\n" + top.path() + "\r\n11\r\n14\r\n");
    top.write("STRINGS.VNK", "Hello.\r\n");
    top.write("QUESTION.DAT", "Q?\r\n");
    const std::string script = "#!/bin/sh\necho ran > " + top.file("ran.txt") + "\n";
    std::string tool = mail + "/SLMAIL";
    if (*c.link_into) {
      const std::string elsewhere = top.file(c.link_into);
      ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
      top.write(std::string(c.link_into) + "/slmail", script);
      tool = elsewhere + "/slmail";
      ASSERT_EQ(symlink(tool.c_str(), (mail + "/SLMAIL").c_str()), 0);
      ASSERT_EQ(chmod(elsewhere.c_str(), c.link_directory_mode), 0);
    } else {
      top.write("mail/SLMAIL", script);
    }
    ASSERT_EQ(chmod(tool.c_str(), c.tool_mode), 0);
    ASSERT_EQ(chmod(mail.c_str(), c.directory_mode), 0);

    const RunResult r = run_redirected(
        {.directory = top.path(), .arguments = {"john"}, .timeout = 10s}, "ka\rnote\r");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(top.exists("ran.txt"), c.refusal == nullptr);
    const std::string bye = "Thank you for using Vornak!!\r\n";
    if (c.refusal) {
      std::string why = c.refusal;
      for (const auto& [mark, value] : {std::pair{"<mail>", mail}, {"<top>", top.path()}})
        if (const auto at = why.find(mark); at != std::string::npos)
          why.replace(at, std::string(mark).size(), value);
      EXPECT_EQ(r.errors, "vornak: not starting " + mail + "/SLMAIL: " + why + "\n");
      EXPECT_TRUE(r.output.ends_with("Bad command or file name\r\n" + bye)) << r.output;
    } else {
      EXPECT_EQ(r.errors, "");
      EXPECT_TRUE(r.output.ends_with(bye)) << r.output;
    }
    // The record was kept before the mail tool's turn, whatever became of it.
    EXPECT_TRUE(top.read("NEWUSER.DAT").starts_with("Username JOHN\r\n"));
  }
}

}  // namespace
}  // namespace vornak::test
