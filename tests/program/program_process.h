// Starts the real program as a user starts it, in a process of its own with
// its folders in a test's temporary folder, and waits for it to end: its exit
// status and what it said on standard error. A program still running after
// the time allowed is killed, and the test fails on that.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace program_process {

struct ended_t {
    bool exited = false;  // false: killed by a signal or not started
    int code = -1;
    std::string error;    // standard error
};

// Runs the program with `args`; `env` replaces or adds variables (an empty
// value removes one). XDG_CONFIG_HOME and XDG_DATA_HOME must be among them.
inline ended_t run(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                   int seconds = 50) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool replaced = false;
        for (const auto& [name, value] : env) replaced = replaced || v.rfind(name + "=", 0) == 0;
        if (!replaced) vars.push_back(v);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{DV_PROGRAM_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    ended_t ended;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return ended;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (spawned != 0) {
        close(err[0]);
        ADD_FAILURE() << "the program could not be started";
        return ended;
    }
    // Standard error is read until the program closes it (it ends), or the
    // time allowed is over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd readable{err[0], POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t n = read(err[0], chunk, sizeof chunk);
        if (n <= 0) break;
        ended.error.append(chunk, static_cast<size_t>(n));
    }
    close(err[0]);
    if (timed_out) {
        kill(child, SIGKILL);
        ADD_FAILURE() << "the program still ran after " << seconds << " s";
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return ended;
    ended.exited = WIFEXITED(status);
    ended.code = ended.exited ? WEXITSTATUS(status) : -1;
    return ended;
}

// The log of a run (UTF-16LE with a byte-order mark) as ASCII; other
// characters become '?'.
inline std::string ascii_log(const std::string& raw) {
    std::string out;
    for (size_t i = 2; i + 1 < raw.size(); i += 2) out += raw[i + 1] == 0 ? raw[i] : '?';
    return out;
}

}  // namespace program_process
