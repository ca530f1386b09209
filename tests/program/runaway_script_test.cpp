// The real program, started headless as a user starts it, over the demo
// content with a "_global" script that never returns: one SIGTERM ends it
// within a second of its own processor time with a clean exit, and the log
// says the script was stopped and where it ran.
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace runaway_script_test {

namespace fs = std::filesystem;

// The log is UTF-16LE with a byte-order mark; ASCII is enough here.
std::string ascii_log(const std::string& raw) {
    std::string out;
    for (size_t i = 2; i + 1 < raw.size(); i += 2) out += raw[i + 1] == 0 ? raw[i] : '?';
    return out;
}

// The processor time (user and system, all threads) the running process has
// used so far, from /proc; none when it cannot be read.
std::optional<double> processor_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold spaces: the fields are
    // counted from its closing one (field 2); utime and stime are 14 and 15.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return std::nullopt;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(RunawayScript, OneSigtermEndsTheProgramWithinASecond) {
    testsupport::temp_folder root;
    // The demo's files, and a "_global" of its own that says it started
    // looping; loose files come before the archives.
    const fs::path program = root.path() / "program";
    fs::create_directories(program);
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(DV_BINARY_DIR) / "demo"))
        if (entry.path().filename() != "script") fs::create_symlink(entry.path(), program / entry.path().filename());
    root.write("program/script/_global.scb",
               "io.write('looping\\n') io.flush()\n"
               "local function spin() while true do end end\n"
               "spin()\n");

    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("XDG_CONFIG_HOME=", 0) && v.rfind("XDG_DATA_HOME=", 0)) env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + (root.path() / "config").string());
    env.push_back("XDG_DATA_HOME=" + (root.path() / "data").string());
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string binary = DV_PROGRAM_BINARY, headless = "--headless", data = "--data", folder = program.string();
    char* argv[] = {binary.data(), headless.data(), data.data(), folder.data(), nullptr};

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(out[1]);
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    auto end_child = [&] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(out[0]);
        if (exited >= 0) close(exited);
    };
    ASSERT_GE(exited, 0) << "pidfd_open";

    // The handshake: the script's line on standard output.
    std::string said;
    pollfd started{out[0], POLLIN, 0};
    while (said.find("looping\n") == std::string::npos && poll(&started, 1, 30000) == 1) {
        char c[64];
        const ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0) break;
        said.append(c, static_cast<size_t>(n));
    }
    if (said.find("looping\n") == std::string::npos) {
        end_child();
        FAIL() << "the script did not start: \"" << said << "\"";
    }

    // "Within a second" is the program's own second: the processor time it
    // spends from the signal to its exit. On a busy machine the wall clock
    // also counts the time it waits for a processor, so it gets a wider
    // bound: one a loaded machine does not reach by accident, but a program
    // that idles or waits on a timer after the signal does.
    const std::optional<double> cpu_at_signal = processor_seconds(child);
    ASSERT_TRUE(cpu_at_signal) << "no processor times of the program";
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(child, SIGTERM), 0);
    pollfd ended{exited, POLLIN, 0};
    if (poll(&ended, 1, 20000) != 1) {
        end_child();
        FAIL() << "still running 20 s after SIGTERM";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    close(out[0]);
    close(exited);
    const double cpu_at_exit = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(cpu_at_exit - *cpu_at_signal, 1.0) << "processor seconds from SIGTERM to the exit (wall " << seconds << " s)";
    EXPECT_LT(seconds, 5.0) << "wall seconds from SIGTERM to the exit";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string log = ascii_log(root.read("data/dunvel/trelvash_27/trelvash_27.log"));
    const size_t stopped = log.find("executing buffer : SCRIPT RUNTIME ERROR : ");
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_NE(log.find("the script was stopped: the program is asked to end", stopped), std::string::npos) << log;
    EXPECT_NE(log.find("-- Lua call stack", stopped), std::string::npos) << log;
    EXPECT_NE(log.find("spin", stopped), std::string::npos) << log;
    EXPECT_NE(log.find("Close requested.", stopped), std::string::npos) << log;
}

}  // namespace runaway_script_test
