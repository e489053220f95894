#include "platform/group_members.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "platform/interrupted.h"

namespace vornak {

namespace {

// The account files are small; one larger than this is not read past it.
constexpr std::size_t kMostBytes = 16 * 1024 * 1024;

std::string whole_file(const std::string& path) {
  std::string bytes;
  Descriptor fd(retrying([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (fd.get() < 0) return bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t got = retrying([&] { return ::read(fd.get(), buffer, sizeof buffer); });
    if (got <= 0 || bytes.size() >= kMostBytes) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The fields of each line, split at colons, until `visit` says it has found what it wants.
template <class Visit>
void each_entry(const std::string& bytes, Visit visit) {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
      const std::size_t colon = line.find(':', at);
      fields.push_back(line.substr(at, colon == std::string_view::npos ? colon : colon - at));
      if (colon == std::string_view::npos) break;
      at = colon + 1;
    }
    if (visit(fields)) return;
  }
}

bool is_number(std::string_view field, unsigned value) {
  unsigned parsed = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), parsed);
  return error == std::errc() && end == field.data() + field.size() && !field.empty() &&
         parsed == value;
}

}  // namespace

bool user_in_group(unsigned uid, unsigned gid, const std::string& passwd,
                   const std::string& group) {
  // name:password:uid:gid:...
  std::string name;
  bool primary = false;
  each_entry(whole_file(passwd), [&](const std::vector<std::string_view>& f) {
    if (f.size() < 4 || !is_number(f[2], uid)) return false;
    name = f[0];
    primary = is_number(f[3], gid);
    return true;
  });
  if (primary) return true;
  if (name.empty()) return false;
  // name:password:gid:member,member,...
  bool member = false;
  each_entry(whole_file(group), [&](const std::vector<std::string_view>& f) {
    if (f.size() < 4 || !is_number(f[2], gid)) return false;
    std::string_view members = f[3];
    while (!members.empty() && !member) {
      const std::size_t comma = members.find(',');
      member = members.substr(0, comma) == name;
      members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
    }
    return true;
  });
  return member;
}

}  // namespace vornak
