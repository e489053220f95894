// vornak on a file system that fails as no file system should, at the file named by
// VORNAK_TEST_FAULT ("NAME:KIND", NAME the end of its path). Opening it throws where KIND is
// "exception" (a std::runtime_error), "unknown" (a value of no exception type) or "no-memory"
// (std::bad_alloc). The process kills itself (SIGKILL) at the first write to a file opened to
// write it anew ("kill-at-write") or where something is to take its place ("kill-at-replace").
// "slow-append": each append to it takes a tenth of a second, as on a disk that is slow.
// Other files are used for real.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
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
  vornak::FileResult<long> write(int fd, const char* bytes, long size) override {
    if (kind_ == "kill-at-write" && watched_.count(fd)) raise(SIGKILL);
    return ForwardingFileSystem::write(fd, bytes, size);
  }
  vornak::FileResult<long> append(int fd, const char* bytes, long size) override {
    if (kind_ == "slow-append" && watched_.count(fd)) usleep(100 * 1000);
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
    return ForwardingFileSystem::close(fd);
  }

 private:
  bool ends_with_name(const std::string& path) const {
    return !name_.empty() && path.size() >= name_.size() &&
           path.compare(path.size() - name_.size(), name_.size(), name_) == 0;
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
