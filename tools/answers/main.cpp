// vornak-answers: Vornak's answer log at a glance.
#include <iostream>
#include <string>
#include <vector>

#include "tools/answers/answers.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return vornak::answers::run_answers(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                      std::cerr);
}
