// Runs a program to its end in a given working directory (or starts it, to
// be waited for later) and collects its standard output, standard error and
// exit status (POSIX only).
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "support/files_and_times.h"

namespace testsupport {

struct ProgramRun {
    std::string Out;
    std::string Err;
    int Status = -1;  // exit status, or -1 when the program did not exit normally
    int Signal = 0;   // the signal that ended it, if one did
};

// Where the program's standard output goes: a file (read back into `out`),
// a pipe whose reading end is already closed (as in "idxcheck | true"), or
// a pipe that nobody reads until the program ends (a pager that waits):
// writes block once it is full.
enum class StdoutTo { File, ClosedPipe, UnreadPipe };

// A program started by StartProgram, still to be waited for.
struct StartedProgram {
    pid_t Pid = -1;
    std::filesystem::path OutPath;
    std::filesystem::path ErrPath;
    int UnreadPipe = -1;  // StdoutTo::UnreadPipe: the reading end, closed by WaitProgram
};

// Starts `program` with `args` in `dir`; `env` entries are set (an empty
// value unsets the variable) in the child only.
inline StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& dir, const std::map<std::string, std::string>& env = {},
                                   StdoutTo stdoutTo = StdoutTo::File) {
    static int counter = 0;
    const std::string stem = "idxcheck-run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    StartedProgram started;
    started.OutPath = std::filesystem::temp_directory_path() / (stem + ".out");
    started.ErrPath = std::filesystem::temp_directory_path() / (stem + ".err");
    int pipeEnds[2] = {-1, -1};
    if (stdoutTo != StdoutTo::File && ::pipe(pipeEnds) != 0) return started;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // As a shell starts it: whatever this process ignores, a broken pipe
        // ends the program unless the program says otherwise.
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        int out = -1;
        if (stdoutTo != StdoutTo::File) {
            ::close(pipeEnds[0]);  // nobody reads here
            out = pipeEnds[1];
        } else {
            out = ::open(started.OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        const int err = ::open(started.ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (const auto& [name, value] : env) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        std::vector<char*> argv;
        std::string name = program;
        argv.push_back(name.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (stdoutTo == StdoutTo::ClosedPipe) ::close(pipeEnds[0]);
    if (stdoutTo == StdoutTo::UnreadPipe) started.UnreadPipe = pipeEnds[0];
    if (stdoutTo != StdoutTo::File) ::close(pipeEnds[1]);
    started.Pid = pid;
    return started;
}

// Waits for a started program to end and collects what it wrote.
inline ProgramRun WaitProgram(const StartedProgram& started) {
    ProgramRun run;
    int wstatus = 0;
    if (started.Pid > 0 && ::waitpid(started.Pid, &wstatus, 0) == started.Pid) {
        if (WIFEXITED(wstatus)) run.Status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) run.Signal = WTERMSIG(wstatus);
    }
    if (started.UnreadPipe >= 0) ::close(started.UnreadPipe);
    run.Out = ReadFileBytes(started.OutPath);
    run.Err = ReadFileBytes(started.ErrPath);
    std::error_code ec;
    std::filesystem::remove(started.OutPath, ec);
    std::filesystem::remove(started.ErrPath, ec);
    return run;
}

// Runs `program` with `args` in `dir` to its end (see StartProgram).
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& dir, const std::map<std::string, std::string>& env = {},
                             StdoutTo stdoutTo = StdoutTo::File) {
    return WaitProgram(StartProgram(program, args, dir, env, stdoutTo));
}

}  // namespace testsupport

#endif  // _WIN32
