// vornak on a file system that fails as no file system should, at the file named by
// VORNAK_TEST_FAULT ("NAME:KIND", NAME the end of its path). Opening it throws where KIND is
// "exception" (a std::runtime_error), "unknown" (a value of no exception type) or "no-memory"
// (std::bad_alloc). The process kills itself (SIGKILL) at the first write to a file opened to
// write it anew ("kill-at-write") or where something is to take its place ("kill-at-replace").
// "slow-append": each append to it takes a tenth of a second, as on a disk that is slow.
// "kill:OP:N" (or "kill:OP:N:half"): SIGKILL at the N-th call (from 1) of OP on the file or its
// spools (NAME.<tag>.SPL): before it, or with "half" once half of its bytes are written. OP is
// append (to the file), write (at an offset, to a spool), sync, name (a spool made without a
// name gets its own), rename or unlink (of a spool). A run with fewer such calls ends as ever.
// Other files are used for real.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/run.h"
#include "platform/file_system.h"

namespace {

class FaultyFileSystem : public vornak::ForwardingFileSystem {
 public:
  FaultyFileSystem(vornak::FileSystem& real, std::string name, std::string kind)
      : ForwardingFileSystem(real), name_(std::move(name)), kind_(std::move(kind)) {}

  vornak::FileResult<int> open_for_reading(const std::string& path) override {
    fail_on(path);
    return ForwardingFileSystem::open_for_reading(path);
  }
  vornak::FileResult<int> open_for_appending(const std::string& path) override {
    fail_on(path);
    return noted(path, ForwardingFileSystem::open_for_appending(path));
  }
  vornak::FileResult<int> open_for_writing(const std::string& path) override {
    fail_on(path);
    return noted(path, ForwardingFileSystem::open_for_writing(path));
  }
  vornak::FileResult<vornak::Replacement> open_replacement(const std::string& original) override {
    auto made = ForwardingFileSystem::open_replacement(original);
    if (made.ok() && ends_with_name(original)) {
      watched_.insert(made.value.fd);
      replaced_.insert(made.value.target);  // through a link, the file it leads to
    }
    return made;
  }
  vornak::FileResult<vornak::NewFile> open_unique(const std::string& prefix,
                                                  const std::string& suffix) override {
    auto made = ForwardingFileSystem::open_unique(prefix, suffix);
    if (made.ok() && contains_name(prefix)) spools_.insert(made.value.fd);
    return made;
  }
  vornak::FileResult<std::string> name_unnamed(int fd, const std::string& prefix,
                                               const std::string& suffix) override {
    if (contains_name(prefix)) {
      spools_.insert(fd);
      at_point("name");
    }
    return ForwardingFileSystem::name_unnamed(fd, prefix, suffix);
  }
  vornak::FileResult<vornak::LeftFile> open_left_file(const std::string& path,
                                                      int beside) override {
    auto opened = ForwardingFileSystem::open_left_file(path, beside);
    if (opened.ok() && opened.value.fd >= 0 && contains_name(path)) spools_.insert(opened.value.fd);
    return opened;
  }
  vornak::FileResult<long> write_at(int fd, long long offset, const char* bytes,
                                    long size) override {
    if (spools_.count(fd) && at_point("write")) {
      ForwardingFileSystem::write_at(fd, offset, bytes, size / 2);
      raise(SIGKILL);
    }
    return ForwardingFileSystem::write_at(fd, offset, bytes, size);
  }
  vornak::FileResult<int> sync(int fd) override {
    if (watched_.count(fd)) at_point("sync");
    return ForwardingFileSystem::sync(fd);
  }
  vornak::FileResult<int> unlink(const std::string& path) override {
    if (contains_name(path)) at_point("unlink");
    return ForwardingFileSystem::unlink(path);
  }
  vornak::FileResult<int> rename_new(const std::string& from, const std::string& to) override {
    if (contains_name(from)) at_point("rename");
    return ForwardingFileSystem::rename_new(from, to);
  }
  vornak::FileResult<long> write(int fd, const char* bytes, long size) override {
    if (kind_ == "kill-at-write" && watched_.count(fd)) raise(SIGKILL);
    return ForwardingFileSystem::write(fd, bytes, size);
  }
  vornak::FileResult<long> append(int fd, const char* bytes, long size) override {
    if (kind_ == "slow-append" && watched_.count(fd)) usleep(100 * 1000);
    if (watched_.count(fd) && at_point("append")) {
      ForwardingFileSystem::append(fd, bytes, size / 2);
      raise(SIGKILL);
    }
    return ForwardingFileSystem::append(fd, bytes, size);
  }
  vornak::FileResult<int> replace(const std::string& replacement,
                                  const std::string& original) override {
    if (kind_ == "kill-at-replace" && (ends_with_name(original) || replaced_.count(original)))
      raise(SIGKILL);
    return ForwardingFileSystem::replace(replacement, original);
  }
  vornak::FileResult<int> close(int fd) override {
    watched_.erase(fd);
    spools_.erase(fd);
    return ForwardingFileSystem::close(fd);
  }

 private:
  bool ends_with_name(const std::string& path) const {
    return !name_.empty() && path.size() >= name_.size() &&
           path.compare(path.size() - name_.size(), name_.size(), name_) == 0;
  }
  bool contains_name(const std::string& path) const {
    return !name_.empty() && path.find(name_ + ".") != std::string::npos;
  }
  // Counts a call of `op`; at the one the fault names, kills the process before it, or returns
  // true where half of it is to be made first.
  bool at_point(const std::string& op) {
    const int n = ++calls_[op];
    if (kind_.rfind("kill:" + op + ":", 0) != 0) return false;
    const std::string rest = kind_.substr(6 + op.size());
    if (std::atoi(rest.c_str()) != n) return false;
    if (rest.find(":half") != std::string::npos) return true;
    raise(SIGKILL);
    return false;
  }
  void fail_on(const std::string& path) const {
    if (!ends_with_name(path)) return;
    if (kind_ == "exception") throw std::runtime_error("the disk caught fire");
    if (kind_ == "no-memory") throw std::bad_alloc();
    if (kind_ == "unknown") throw 42;
  }
  vornak::FileResult<int> noted(const std::string& path, vornak::FileResult<int> opened) {
    if (opened.ok() && ends_with_name(path)) watched_.insert(opened.value);
    return opened;
  }

  std::string name_;
  std::string kind_;
  std::set<int> watched_;  // the descriptors of the named file, or of what is to replace it
  std::set<std::string> replaced_;
  std::set<int> spools_;  // the descriptors of the named file's spools
  std::map<std::string, int> calls_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* fault = std::getenv("VORNAK_TEST_FAULT");
  const std::string setting = fault ? fault : "";
  const std::size_t colon = setting.find(':');
  vornak::PosixFileSystem real;
  FaultyFileSystem fs(real, setting.substr(0, colon),
                      colon == std::string::npos ? "" : setting.substr(colon + 1));
  return vornak::run_program(std::vector<std::string>(argv + 1, argv + argc), fs);
}
