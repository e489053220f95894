#include "platform/program_search.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file_owner.h"
#include "platform/path_parts.h"
#include "platform/process.h"

namespace vornak {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

std::string mode_text(mode_t mode) {
  char text[8];
  // The mask drops the file type and keeps setuid, setgid and sticky: 0100775 prints as 0775.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why the directory makes a program in it untrustworthy; "" when it does not.
std::string directory_distrust(const std::string& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) return {};
  // In a sticky directory users cannot replace each other's files, so mode 1777 passes and 0777
  // does not.
  if ((st.st_mode & S_IWOTH) == 0 || (st.st_mode & S_ISVTX) != 0) return {};
  return "its directory " + directory + " is writable by every user and not sticky (mode " +
         mode_text(st.st_mode) + ")";
}

}  // namespace

std::string program_distrust(const std::string& path) {
  // The name and every link on the way to the file, each judged where it lies.
  std::string name = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return {};  // then it cannot be started either
    const std::string here = directory_of(name);
    if (std::string why = directory_distrust(here); !why.empty()) return why;
    if (S_ISLNK(st.st_mode)) {
      if (!is_trusted_owner(st.st_uid))
        return (name == path ? std::string("it is a link") : "its link " + name) + " owned by " +
               user_text(st.st_uid) + ", who is neither this run's user nor root";
      std::string target(PATH_MAX, '\0');
      const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
      if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return {};
      target.resize(static_cast<std::size_t>(length));
      name = target.front() == '/' ? target : here + "/" + target;
      continue;
    }
    const std::string it = name == path ? "it is " : "the file its link leads to is ";
    if (std::string why = owner_distrust(st); !why.empty()) return it + why;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return it + "writable by " + ((st.st_mode & S_IWOTH) != 0 ? "every user" : "its group") +
             " (mode " + mode_text(st.st_mode) + ")";
    struct stat directory {};
    if (st.st_nlink > 1 && ::stat(here.c_str(), &directory) == 0)
      if (std::string why = hard_link_distrust(st, directory); !why.empty()) return it + why;
    return {};
  }
  return {};  // links that loop: nothing can be started there
}

std::string PosixProgramSearch::search_path() {
  if (const char* path = environment_("PATH")) return path;
  // Without PATH, where execvp looks then: the system's default path.
  const std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string path(size, '\0');
  confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);
  return path;
}

bool PosixProgramSearch::is_executable(const std::string& path) {
  return is_executable_file(path);
}

bool PosixProgramSearch::may_start(const std::string& path) {
  const std::string why = program_distrust(path);
  if (why.empty()) return true;
  if (report_refusal_) report_refusal_("not starting " + path + ": " + why);
  return false;
}

}  // namespace vornak
