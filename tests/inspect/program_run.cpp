/*
 * Passes standard input and both outputs through scratch files instead of pipes, so a child that
 * writes a lot cannot block on a full pipe. The output files are read only after the wait has
 * returned.
 */
#include "tests/inspect/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_files.h"

namespace quorvel_inspect_test {

Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input) {
    using quorvel_test::ScratchPath;
    const std::string in = ScratchPath("stdin"), out = ScratchPath("stdout"), err = ScratchPath("stderr");
    quorvel_test::WriteFileBytes(in, quorvel_test::Bytes(input.begin(), input.end()));
    // These pointers borrow the storage of the caller's strings, and execv needs the null entry
    // that ends the list.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fdIn = open(in.c_str(), O_RDONLY);
        const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 127 is the status a shell gives for a command it cannot find. _exit skips the exit
        // handlers and stdio buffers copied from the parent.
        if (fdIn < 0 || fdOut < 0 || fdErr < 0) _exit(127);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = -1;
    waitpid(child, &status, 0);
    const quorvel_test::Bytes o = quorvel_test::ReadFileBytes(out), e = quorvel_test::ReadFileBytes(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(o.begin(), o.end()),
            std::string(e.begin(), e.end())};
}

}  // namespace quorvel_inspect_test
