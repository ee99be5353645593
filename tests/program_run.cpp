/*
 * Scratch files carry the child's three standard streams: the input is written before fork, and
 * output and errors are read back once the child has ended. A program that writes a lot therefore
 * cannot block on a full pipe. The Expect functions then check the Outcome this yields.
 */
#include "tests/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_files.h"

namespace quorvel_test {

std::vector<char*> ProgramArgv(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
                   void (*inChild)()) {
    const std::string in = ScratchPath("stdin"), out = ScratchPath("stdout"), err = ScratchPath("stderr");
    WriteFileBytes(in, Bytes(input.begin(), input.end()));
    // Built before fork, so the child need not allocate memory for it.
    std::vector<char*> argv = ProgramArgv(program, arguments);
    const pid_t child = fork();
    if (child == 0) {
        const int fdIn = open(in.c_str(), O_RDONLY);
        const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0) _exit(127);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        if (inChild != nullptr) inChild();
        // A pending alarm survives execv. Death by SIGALRM makes WIFEXITED false, which gives
        // status -1.
        alarm(60);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = -1;
    if (child > 0) waitpid(child, &status, 0);
    const Bytes o = ReadFileBytes(out), e = ReadFileBytes(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(o.begin(), o.end()),
            std::string(e.begin(), e.end())};
}

void ExpectOneErrorLine(const Outcome& outcome, const std::string& part) {
    EXPECT_NE(outcome.err.find(part), std::string::npos) << outcome.err;
    // Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ(outcome.err.rfind("text2wav: ", 0), 0u) << outcome.err;
    // The first newline must be the last character: "text2wav: a\n" has 12 characters and its
    // newline at index 11.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "exactly one line: " << outcome.err;
}

void ExpectOutcome(const Outcome& outcome, int status, const std::string& outPart, const std::string& errPart) {
    EXPECT_EQ(outcome.status, status) << outcome.err;
    // An empty `outPart` is found in any output.
    EXPECT_NE(outcome.out.find(outPart), std::string::npos) << outcome.out;
    if (errPart.empty()) {
        EXPECT_EQ(outcome.err, "");
    } else {
        ExpectOneErrorLine(outcome, errPart);
    }
}

}  // namespace quorvel_test
