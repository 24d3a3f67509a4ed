// A benchmark's child program: started, waited for and measured as a whole
// process (wall time, processor time, peak memory).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace vastbench {

struct ChildRun {
    std::string error; // "cannot start …" or "lost …"; empty once waited for
    int status = 0;    // the wait status
    double wall = 0;   // seconds from start to exit
    double cpu = 0;    // user and system seconds
    long peakKiB = 0;  // peak resident memory
    bool Succeeded() const {
        return error.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// Runs `args` (args[0] found on PATH when it has no '/') with this process's
// environment and `env` ("NAME=value", each replacing a variable of that
// name), its standard output thrown away and its standard error written to
// the file `errors` (thrown away when empty).
inline ChildRun RunChild(std::vector<std::string> args, const std::vector<std::string>& env,
                         const std::string& errors = {}) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& given : env) {
            const size_t name = given.find('=') + 1;
            replaced = replaced || std::strncmp(*e, given.c_str(), name) == 0;
        }
        if (!replaced) {
            vars.emplace_back(*e);
        }
    }
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& v : vars) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.empty() ? "/dev/null" : errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    rusage usage{};
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        run.error = "cannot start " + args[0];
    } else if (wait4(pid, &run.status, 0, &usage) != pid) {
        run.error = "lost " + args[0];
    } else {
        run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        run.peakKiB = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

} // namespace vastbench
