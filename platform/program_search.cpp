/*
 * Judges from stat's mode bits whether a program may be started, and supplies the directories to
 * search for one. may_start turns the text from program_distrust into a yes or no: empty means
 * nothing speaks against the file, anything else is the reason, passed to the report callback if
 * one was given. The checks go from the file to its name's directory to its resolved target's
 * directory, and the first reason found ends them.
 */
#include "platform/program_search.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/process.h"

namespace vornak {

namespace {

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // A bare "ls" lies in the current directory; "/ls" gives "/", where cutting at position 0 would
  // leave an empty name.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};  // then it cannot be started either
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::string("it is writable by ") +
           ((st.st_mode & S_IWOTH) != 0 ? "every user" : "its group") + " (mode " +
           mode_text(st.st_mode) + ")";
  const std::string here = directory_of(path);
  if (std::string why = directory_distrust(here); !why.empty()) return why;
  // realpath allocates its result with malloc, hence the free deleter; null on failure skips the
  // second directory check.
  const std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr),
                                                           &std::free);
  if (target) {
    const std::string there = directory_of(target.get());
    if (there != here)
      if (std::string why = directory_distrust(there); !why.empty()) return why;
  }
  return {};
}

std::string PosixProgramSearch::search_path() {
  if (const char* path = std::getenv("PATH")) return path;
  // Without PATH, where execvp looks then: the system's default path.
  const std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  // The size from confstr counts the terminating NUL, which the resize below cuts off again.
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
