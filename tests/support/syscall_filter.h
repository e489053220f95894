#pragma once
// A system call made to fail, for platform paths that no real system reaches on demand (a call
// the kernel lacks, a network client that lost its server).

#include <functional>

namespace vornak::test {

// Runs `body` in a child process in which system call `number` fails with `error`, and returns
// the child's exit status (what `body` returned), or -1 where the filter could not be set.
int with_system_call_failing(long number, int error, const std::function<int()>& body);

}  // namespace vornak::test
