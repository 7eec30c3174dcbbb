#pragma once
// Runs a piece of a test in a forked child, for what must not touch the test process:
// lowered resource limits, dropped privileges, a deliberate crash.
#include <functional>
#include <string>

namespace test_support {

struct ChildResult {
    int status = 0;      // as from waitpid
    std::string output;  // what the child wrote to its `out` string
};

// Forks; the child runs `body` with a string to fill and ends with its return value
// as the exit code (without running any exit handler of the test process). Throws if
// the fork fails.
ChildResult run_in_child(const std::function<int(std::string& out)>& body);

}  // namespace test_support
