#include "platform/local_users.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>
#include <vector>

namespace vornak {

namespace {

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t colon = line.find(':');
    fields.push_back(line.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    line.remove_prefix(colon + 1);
  }
}

bool is_number(std::string_view text, unsigned long& value) {
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return true;
}

// The file's bytes, up to a bound no account file reaches. Read by descriptor: the C++
// streams would bring their start-up code into the door, which is linked whole.
std::string file_bytes(const char* path) {
  constexpr std::size_t kMost = std::size_t{16} << 20;
  std::string bytes;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (ssize_t got; bytes.size() < kMost && (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Calls `take` with the fields of each line of the file until it returns true.
void each_entry(const char* path,
                const std::function<bool(const std::vector<std::string_view>&)>& take) {
  const std::string bytes = file_bytes(path);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (take(fields_of(rest.substr(0, end)))) return;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
}

struct Account {
  std::string name;
  unsigned long group = 0;
};

std::optional<Account> account_of(uid_t uid) {
  std::optional<Account> found;
  each_entry("/etc/passwd", [&](const std::vector<std::string_view>& f) {
    unsigned long number = 0, group = 0;
    if (f.size() < 4 || !is_number(f[2], number) || number != uid || !is_number(f[3], group))
      return false;
    found = Account{std::string(f[0]), group};
    return true;
  });
  return found;
}

}  // namespace

std::optional<std::string> local_user_name(uid_t uid) {
  const std::optional<Account> account = account_of(uid);
  if (!account) return std::nullopt;
  return account->name;
}

bool is_group_member(uid_t uid, gid_t gid) {
  const std::optional<Account> account = account_of(uid);
  if (!account) return false;
  if (account->group == gid) return true;
  bool member = false;
  each_entry("/etc/group", [&](const std::vector<std::string_view>& f) {
    unsigned long number = 0;
    if (f.size() < 4 || !is_number(f[2], number) || number != gid) return false;
    std::string_view members = f[3];
    while (!members.empty() && !member) {
      const std::size_t comma = members.find(',');
      member = members.substr(0, comma) == account->name;
      members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
    }
    return true;
  });
  return member;
}

}  // namespace vornak
