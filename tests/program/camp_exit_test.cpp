// The real program, started headless over the demo content with a story that
// opens the barn and stays there: a valet's menu open, its balloons alive,
// the program ends by its own shutdown path (the frame count given) and
// exits cleanly.
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace camp_exit_test {

namespace fs = std::filesystem;

TEST(CampExit, EndingTheProgramWithTheBarnOpenExitsCleanly) {
    testsupport::temp_folder root;
    // The demo's files, with a start script of its own; loose files come
    // before the archives.
    const fs::path program = root.path() / "program";
    fs::create_directories(program);
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(DV_BINARY_DIR) / "demo"))
        if (entry.path().filename() != "script") fs::create_symlink(entry.path(), program / entry.path().filename());
    // The story waits while the barn is open, which is to the end.
    root.write("program/script/start.scb",
               "labels('start', {\n"
               "  top = function()\n"
               "    io.write('barn: opened ' .. tostring(_DAT_Camp(7)) .. '\\n') io.flush()\n"
               "    wait()\n"
               "    io.write('barn: closed\\n') io.flush()\n"
               "  end,\n"
               "})\n");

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
    // Enter twice: the barn's first command, then its first valet.
    std::string binary = DV_PROGRAM_BINARY, headless = "--headless", data = "--data", folder = program.string(),
                frames = "--frames", count = "150", keys = "--menu-keys", pressed = "Enter,Enter";
    char* argv[] = {binary.data(), headless.data(), data.data(), folder.data(), frames.data(),
                    count.data(), keys.data(), pressed.data(), nullptr};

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

    // Everything it says, to the end of its output (its exit).
    std::string said;
    pollfd output{out[0], POLLIN, 0};
    bool ended = false;
    while (poll(&output, 1, 60000) == 1) {
        char c[256];
        const ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        said.append(c, static_cast<size_t>(n));
    }
    close(out[0]);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(ended) << "still running after a minute: \"" << said << "\"";
    EXPECT_NE(said.find("barn: opened true\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("barn: closed"), std::string::npos) << "the barn was open to the end: " << said;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace camp_exit_test
