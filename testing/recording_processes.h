// A process runner that starts nothing and records what it was asked to start.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace vornak::test {

class RecordingProcesses : public ProcessRunner {
 public:
  Outcome run(const std::string& path, const std::vector<std::string>& argv,
              const std::string& directory, const OutputHandler*) override {
    started.push_back({path, argv, directory});
    return Outcome::Ran;
  }
  struct Start {
    std::string path;
    std::vector<std::string> argv;
    std::string directory;
  };
  std::vector<Start> started;
};

}  // namespace vornak::test
