// vornak on a file system that fails as no file system should: opening the file named by
// VORNAK_TEST_FAULT ("NAME:KIND") throws instead of returning. KIND is "exception" (a
// std::runtime_error), "unknown" (a value of no exception type) or "no-memory"
// (std::bad_alloc). Other files are opened for real.
#include <cstdlib>
#include <new>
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
    return ForwardingFileSystem::open_for_appending(path);
  }
  vornak::FileResult<int> open_for_writing(const std::string& path) override {
    fail_on(path);
    return ForwardingFileSystem::open_for_writing(path);
  }

 private:
  void fail_on(const std::string& path) const {
    if (path.size() < name_.size() ||
        path.compare(path.size() - name_.size(), name_.size(), name_) != 0)
      return;
    if (kind_ == "exception") throw std::runtime_error("the disk caught fire");
    if (kind_ == "no-memory") throw std::bad_alloc();
    if (kind_ == "unknown") throw 42;
  }

  std::string name_;
  std::string kind_;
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
