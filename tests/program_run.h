// Runs a program as a shell would, for tests: arguments, a standard input,
// and what it wrote and how it ended.
#ifndef QUORVEL_TESTS_PROGRAM_RUN_H
#define QUORVEL_TESTS_PROGRAM_RUN_H

#include <string>
#include <vector>

namespace quorvel_test {

struct Outcome {
    int status;  // the exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// The argument vector of `program` with `arguments`, for execv: it points
// into the strings, which must outlive it.
std::vector<char*> ProgramArgv(const std::string& program, const std::vector<std::string>& arguments);

// Runs `program` with `arguments`, the bytes of `input` on its standard
// input. `inChild`, when given, runs in the child just before the program
// starts (only calls that are safe after fork). A run still going after a
// minute is ended, with status -1, so that a hang fails the test instead of
// stalling the suite.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& input = "", void (*inChild)() = nullptr);

// Expects what text2wav writes when a job fails: one line on standard
// error, "text2wav: " first, that holds `part`.
void ExpectOneErrorLine(const Outcome& outcome, const std::string& part);

// Expects the exit `status`, standard output that holds `outPart`, and on
// standard error nothing when `errPart` is empty, else one error line that
// holds it.
void ExpectOutcome(const Outcome& outcome, int status, const std::string& outPart, const std::string& errPart);

}  // namespace quorvel_test

#endif
