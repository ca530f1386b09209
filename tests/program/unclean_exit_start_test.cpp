// The real program started in a window after a run that did not end cleanly
// (its mark left in the settings, its log left behind), where the window
// system shows no dialog to anyone: the question nobody can answer lets the
// game start, the game runs its frames in its window and ends cleanly, and
// the crashed run's log is kept.
#include "engine/registry.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "program/program_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace unclean_exit_start_test {

DWORD main_value(const char* name) {
    DWORD v = 0xDEAD, size = 0;
    (void)GetRegistryValue(HKEY_CURRENT_USER, u"main", name, &v, 4, &size);
    return v;
}

TEST(UncleanExitStart, AnUnseenQuestionLetsTheGameRunInItsWindow) {
    testsupport::temp_folder root;
    const std::string store = (root.path() / "config" / "trelvash" / "registry").string();
    // The settings a killed run leaves; the network question is answered, so
    // the run asks nothing else before its window.
    platform::testing::set_registry_folder(store);
    ASSERT_TRUE(SetRegistryDword(1, u"main", "SafetyQuit"));
    ASSERT_TRUE(SetRegistryDword(0, u"main", "ConnectNetwork"));
    ASSERT_TRUE(SetRegistryDword(0, u"main", "AutoUpdate"));
    platform::testing::set_registry_folder("");
    std::string crashed = "\xFF\xFE";
    for (char c : std::string("the crashed run")) crashed += {c, '\0'};
    root.write("data/dunvel/trelvash_27/trelvash_27.log", crashed);

    // A window system that draws where nobody looks, and no display at all.
    const program_process::ended_t ended =
        program_process::run({"--frames", "30", "--data", std::string(DV_BINARY_DIR) + "/demo"},
                             {{"XDG_CONFIG_HOME", (root.path() / "config").string()},
                              {"XDG_DATA_HOME", (root.path() / "data").string()},
                              {"SDL_VIDEODRIVER", "offscreen"},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"DISPLAY", ""},
                              {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(ended.exited) << ended.error;
    EXPECT_EQ(ended.code, 0) << ended.error;

    const std::string log = program_process::ascii_log(root.read("data/dunvel/trelvash_27/trelvash_27.log"));
    EXPECT_NE(log.find("(unattended) dialog 116: default button"), std::string::npos) << log;
    EXPECT_NE(log.find("The previous run did not end cleanly"), std::string::npos) << log;
    // The game went on into its window, its device and its scripts.
    EXPECT_NE(log.find("[Direct3D]"), std::string::npos) << log;
    EXPECT_NE(log.find("Morph2D: started"), std::string::npos) << log;
    EXPECT_EQ(root.read("data/dunvel/trelvash_27/trelvash_27_previous.log"), crashed);

    // It ran to its end: the next start is a clean one.
    platform::testing::set_registry_folder(store);
    EXPECT_EQ(main_value("SafetyQuit"), 0u);
    platform::testing::set_registry_folder("");
}

}  // namespace unclean_exit_start_test
