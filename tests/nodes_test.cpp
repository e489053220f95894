// A multi-node BBS starts the door for several callers at once in one directory: every run's
// record reaches NEWUSER.DAT whole, none overwrites or splits another, and what the log held
// before stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <set>

#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace vornak::test {
namespace {

constexpr int kNodes = 16;
constexpr int kQuestions = 3;
const std::string kFooter =
    "        <> End Of User Info <>\r\n"
    "----------------------------------------\r\n";
// What was in the log before, with a DOS end mark that the first record writes over.
const std::string kEarlier = "Username EARLIER\r\nDate/Time 01-02-1995/10:00:00\r\n" + kFooter;

// One door run on a node: standard input a pipe the test writes, standard output a file.
class Node {
 public:
  Node(const std::string& directory, const std::string& output, const std::string& user) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    const std::string program = executable_path();
    std::string name = user;
    char* argv[] = {const_cast<char*>(program.c_str()), name.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || chdir(directory.c_str()) != 0) _exit(126);
      dup2(fds[0], STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      execv(program.c_str(), argv);
      _exit(127);
    }
    close(fds[0]);
    in_ = fds[1];
  }
  ~Node() {
    finish_input();
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  void type(const std::string& bytes) {
    ASSERT_EQ(write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void finish_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Whether the run holds the answer log open right now.
  bool holds_log_open() const {
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
      const auto target = std::filesystem::read_symlink(fd.path(), error);
      if (!error && target.filename() == "NEWUSER.DAT") return true;
    }
    return false;
  }
  int exit_code() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  bool reaped_ = false;
};

// Answers of random length that make a record of at most one buffer (512 bytes): the header
// and footer take 122 bytes with a user name of 6 characters, each answer its line end.
std::vector<std::string> random_answers(std::mt19937& random) {
  static const std::string letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-!?";
  std::uniform_int_distribution<int> length(0, 126);
  std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
  std::vector<std::string> answers;
  for (int q = 0; q < kQuestions; ++q) {
    std::string answer;
    for (int n = length(random); n > 0; --n) answer += letters[letter(random)];
    answers.push_back(answer);
  }
  return answers;
}

int repetitions() {
  const char* text = std::getenv("VORNAK_NODES_REPEAT");
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kDefault = 25;  // each sanitized run starts slowly; the plain build does 100
#else
  constexpr int kDefault = 100;
#endif
  return text ? std::max(1, std::atoi(text)) : kDefault;
}

TEST(Nodes, SixteenRunsAtOnceEachLeaveOneWholeRecord) {
  const int rounds = repetitions();
  for (int round = 0; round < rounds; ++round) {
    const unsigned seed = 1000u + static_cast<unsigned>(round);
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TempDir board, outputs;
    board.write("CONFIG.VNK", "Sam\r\nBBS\r\nN\r\n\r\n/a\r\n/b\r\n11\r\n14\r\n");
    board.write("STRINGS.VNK", "Welcome.\r\n");
    board.write("QUESTION.DAT", "Name?\r\nFrom?\r\nAge?\r\n");
    board.write("NEWUSER.DAT", kEarlier + "\x1A\x1A\x1A");

    std::vector<std::vector<std::string>> answers;
    std::vector<std::unique_ptr<Node>> nodes;
    for (int n = 0; n < kNodes; ++n) {
      answers.push_back(random_answers(random));
      const std::string user = "NODE" + std::to_string(10 + n);
      nodes.push_back(std::make_unique<Node>(board.path(), outputs.file(user), user));
      // The pause key and all answers but the last: every run then holds the log open.
      nodes.back()->type("k" + answers[n][0] + "\r" + answers[n][1] + "\r");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (auto& node : nodes) {
      while (!node->holds_log_open()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a run never opened the log";
        sched_yield();
      }
    }
    // All sixteen have opened the log at the end they saw; now they write nearly together.
    for (int n = 0; n < kNodes; ++n) nodes[n]->type(answers[n][2] + "\r");
    for (auto& node : nodes) node->finish_input();
    for (auto& node : nodes) ASSERT_EQ(node->exit_code(), 0);

    const std::string log = board.read("NEWUSER.DAT");
    ASSERT_EQ(log.compare(0, kEarlier.size(), kEarlier), 0) << "the earlier record changed";
    std::string rest = log.substr(kEarlier.size());
    static const std::regex record(
        "Username NODE(\\d\\d)\r\n"
        "Date/Time \\d\\d-\\d\\d-\\d{4}/\\d\\d:\\d\\d:\\d\\d\r\n"
        "([^\r\n]*)\r\n([^\r\n]*)\r\n([^\r\n]*)\r\n" +
        std::string("        <> End Of User Info <>\r\n") + std::string(40, '-') + "\r\n");
    std::set<int> seen;
    std::smatch m;
    while (!rest.empty()) {
      ASSERT_TRUE(std::regex_search(rest, m, record, std::regex_constants::match_continuous))
          << "not a whole record at: " << rest.substr(0, 200);
      const int n = std::stoi(m[1]) - 10;
      ASSERT_TRUE(n >= 0 && n < kNodes && seen.insert(n).second) << "record of NODE" << m[1];
      for (int q = 0; q < kQuestions; ++q)
        EXPECT_EQ(m[2 + q].str(), answers[n][q]) << "NODE" << m[1] << ", answer " << q + 1;
      rest = m.suffix();
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNodes));
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace vornak::test
