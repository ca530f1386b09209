// A start right after the last run was killed, as a player who ends a hung
// game and starts it again meets it: the killed run may still be going away
// (a stopped process stands for one whose memory is slow to be given back),
// and the new start must wait for it and start, not refuse as a second
// instance. One that stays is refused, saying so.
#include "program/program_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace start_after_kill_test {

namespace fs = std::filesystem;

// The log (UTF-16LE) as ASCII.
std::string ascii_log(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    std::string out;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) out += raw[i + 1] == 0 ? raw[i] : '?';
    return out;
}

TEST(StartAfterKill, AStartWaitsForAKilledRunToGoAndStarts) {
    testsupport::temp_folder root;
    const std::string base = root.path().string();
    const std::string demo = (fs::path(DV_BINARY_DIR) / "demo").string();
    const std::vector<std::pair<std::string, std::string>> env{{"XDG_CONFIG_HOME", base + "/config"},
                                                                {"XDG_DATA_HOME", base + "/data"},
                                                                {"SDL_VIDEODRIVER", "dummy"},
                                                                {"SDL_AUDIODRIVER", "dummy"}};
    // The first run, left running on its frames until it is killed.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool replaced = false;
        for (const auto& [name, value] : env) replaced = replaced || v.rfind(name + "=", 0) == 0;
        if (!replaced) vars.push_back(v);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{DV_PROGRAM_BINARY, "--headless", "--frames", "100000000", "--data", demo};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t first = -1;
    ASSERT_EQ(posix_spawn(&first, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // However the test ends, the first run does not outlive it.
    struct reaper_t {
        pid_t pid;
        ~reaper_t() {
            if (pid <= 0) return;
            (void)kill(pid, SIGKILL);
            int status = 0;
            (void)waitpid(pid, &status, 0);
        }
    } reaper{first};
    // Running once its log holds the start lines and it has begun its frames.
    const fs::path log = root.path() / "data/dunvel/trelvash_27/trelvash_27.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (ascii_log(log).find("[Input]") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(ascii_log(log).find("[Input]"), std::string::npos) << "the first run never started";

    // Killed, but still going away for half a second.
    ASSERT_EQ(kill(first, SIGSTOP), 0);
    reaper.pid = -1;
    std::thread gone([first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        (void)kill(first, SIGKILL);
        int status = 0;
        (void)waitpid(first, &status, 0);
    });
    const program_process::ended_t second =
        program_process::run({"--headless", "--frames", "5", "--data", demo}, env);
    gone.join();
    ASSERT_TRUE(second.exited);
    EXPECT_EQ(second.code, 0) << second.error;
    EXPECT_EQ(second.error.find("another instance"), std::string::npos) << second.error;
    // It found the killed run unclean and kept that run's log.
    EXPECT_TRUE(fs::exists(root.path() / "data/dunvel/trelvash_27/trelvash_27_previous.log"));
}

}  // namespace start_after_kill_test
