// The real program started on content it cannot use: a missing or empty
// folder, a damaged archive, or its own folder without content. Each start
// says on standard error what is missing or damaged, where, and why, and
// ends with a failure before running a frame; the demo content starts.
#include "program/program_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace missing_content_test {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MissingContent, EveryUnusableContentFolderIsNamedOnStandardErrorAndFails) {
    testsupport::temp_folder root;
    const fs::path demo = fs::path(DV_BINARY_DIR) / "demo";
    const std::string archive = read_bytes(demo / "data.pak");
    ASSERT_GT(archive.size(), 4096u);
    std::string flipped = archive;
    for (size_t i = 0; i < 4; ++i) flipped[i] = static_cast<char>(~flipped[i]);
    root.write("empty/readme.txt", "");
    root.write("truncated/data.pak", archive.substr(0, archive.size() / 2));
    root.write("flipped/data.pak", flipped);
    root.write("zero/data.pak", "");
    const std::string base = root.path().string();

    struct Case {
        std::vector<std::string> data;  // the --data option, none for the program's own folder
        std::string said;               // what standard error must say
    };
    const Case cases[] = {
        {{"--data", base + "/nonexistent"},
         "the start script \"" + base + "/nonexistent/script/_global.scb\" cannot be found (the content folder \"" +
             base + "/nonexistent/\" does not exist)"},
        {{"--data", base + "/empty"},
         "the start script \"" + base + "/empty/script/_global.scb\" cannot be found (there is no archive (*.pak) in \"" +
             base + "/empty/\")"},
        {{"--data", base + "/truncated"}, "the archive \"" + base + "/truncated/data.pak\" cannot be mounted (it is damaged)"},
        {{"--data", base + "/flipped"}, "the archive \"" + base + "/flipped/data.pak\" cannot be mounted (it is damaged)"},
        {{"--data", base + "/zero"}, "the archive \"" + base + "/zero/data.pak\" cannot be mounted (it is damaged)"},
        {{}, "cannot be found (there is no archive (*.pak) in \"" + fs::path(DV_PROGRAM_BINARY).parent_path().string() + "/\")"},
    };
    const std::vector<std::pair<std::string, std::string>> env{{"XDG_CONFIG_HOME", base + "/config"},
                                                                {"XDG_DATA_HOME", base + "/data"},
                                                                {"SDL_VIDEODRIVER", "dummy"},
                                                                {"SDL_AUDIODRIVER", "dummy"}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"--headless", "--frames", "5"};
        args.insert(args.end(), c.data.begin(), c.data.end());
        const program_process::ended_t ended = program_process::run(args, env);
        const std::string which = c.data.empty() ? "(no --data)" : c.data.back();
        ASSERT_TRUE(ended.exited) << which;
        EXPECT_EQ(ended.code, 1) << which << ": " << ended.error;
        EXPECT_EQ(ended.error.rfind("trelvash: ", 0), 0u) << which << ": " << ended.error;
        EXPECT_NE(ended.error.find(c.said + "; the game cannot start.\n"), std::string::npos)
            << which << ": " << ended.error;
    }

    // The demo's own content starts and runs its frames.
    const program_process::ended_t demo_run =
        program_process::run({"--headless", "--frames", "5", "--data", demo.string()}, env);
    ASSERT_TRUE(demo_run.exited);
    EXPECT_EQ(demo_run.code, 0) << demo_run.error;
    EXPECT_EQ(demo_run.error.find("cannot"), std::string::npos) << demo_run.error;
}

// Started from a desktop menu, nobody reads standard error: with a display
// the reason comes in a box as well, and the start still fails with the
// same words on standard error. (The dummy video driver shows no box; the
// box the program asked for is written to the debugger output.)
TEST(MissingContent, WithADisplayTheReasonIsShownInABoxToo) {
    testsupport::temp_folder root;
    root.write("zero/data.pak", "");
    const std::string base = root.path().string();
    struct Case {
        std::vector<std::string> data;
        std::string said;
    };
    const Case cases[] = {
        {{"--data", base + "/zero"}, "the archive \"" + base + "/zero/data.pak\" cannot be mounted (it is damaged)"},
        {{}, "cannot be found (there is no archive (*.pak) in \"" + fs::path(DV_PROGRAM_BINARY).parent_path().string() +
                 "/\")"},
    };
    const std::vector<std::pair<std::string, std::string>> env{
        {"XDG_CONFIG_HOME", base + "/config"}, {"XDG_DATA_HOME", base + "/data"}, {"SDL_VIDEODRIVER", "dummy"},
        {"SDL_AUDIODRIVER", "dummy"},          {"DV_DEBUG_OUTPUT", "1"}};
    for (const Case& c : cases) {
        const program_process::ended_t ended = program_process::run(c.data, env);
        const std::string which = c.data.empty() ? "(no --data)" : c.data.back();
        ASSERT_TRUE(ended.exited) << which;
        EXPECT_EQ(ended.code, 1) << which << ": " << ended.error;
        EXPECT_NE(ended.error.find(c.said + "; the game cannot start.\n"), std::string::npos)
            << which << ": " << ended.error;
        const size_t box = ended.error.find("MessageBox: trelvash: ");
        ASSERT_NE(box, std::string::npos) << which << ": no box: " << ended.error;
        const std::string shown = ended.error.substr(box, ended.error.find(" -> ", box) - box);
        EXPECT_NE(shown.find(c.said), std::string::npos) << which << ": " << shown;
        EXPECT_NE(shown.find("the game cannot start."), std::string::npos) << which << ": " << shown;
    }
}

}  // namespace missing_content_test
