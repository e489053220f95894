// A directory of a test's own, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace vornak::test {

class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);  // made in that directory (a mount, for instance)
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;  // the whole file; empty if missing
  bool exists(const std::string& name) const;
  void remove(const std::string& name) const;  // nothing if it is not there

 private:
  std::string path_;
};

}  // namespace vornak::test
