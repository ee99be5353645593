// Runs a program as a shell would, for tests: arguments, a standard input,
// and what it wrote and how it ended.
#ifndef QUORVEL_TESTS_INSPECT_PROGRAM_RUN_H
#define QUORVEL_TESTS_INSPECT_PROGRAM_RUN_H

#include <string>
#include <vector>

namespace quorvel_inspect_test {

struct Outcome {
    int status;  // the exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// Runs `program` with `arguments`, `input` on its standard input.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& input = "");

}  // namespace quorvel_inspect_test

#endif
