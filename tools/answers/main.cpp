// vornak-answers: Vornak's answer log at a glance.
#include <iostream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tools/answers/answers.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  vornak::PosixFileSystem fs;
  // argv + 1 leaves out the program's name, so run_answers gets the arguments alone; its result
  // becomes the exit status.
  return vornak::answers::run_answers(std::vector<std::string>(argv + 1, argv + argc), fs,
                                      std::cout, std::cerr);
}
