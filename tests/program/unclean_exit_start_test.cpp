// The real program started in a window after a run that did not end cleanly
// (its mark left in the settings, its log left behind), where the window
// system shows no dialog to anyone: the notice nobody can see ends the start
// with a failure said on standard error, rather than a game running where
// nobody looks, and the crashed run's log is left whole.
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

TEST(UncleanExitStart, AnUnseenNoticeEndsTheStartWithAWord) {
    testsupport::temp_folder root;
    const std::string store = (root.path() / "config" / "trelvash" / "registry").string();
    // The settings a killed run leaves; the network question is answered, so
    // the notice is the first dialog of the start.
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
    EXPECT_EQ(ended.code, 1) << ended.error;
    EXPECT_NE(ended.error.find("cannot be shown"), std::string::npos) << ended.error;

    // The start ended at the notice, before the log is opened: the crashed
    // run's log lies where it was, whole, and no game went on where nobody
    // can see it. The failed start's own lines follow it, where the next
    // start keeps them with it as the previous log.
    const std::string log = root.read("data/dunvel/trelvash_27/trelvash_27.log");
    EXPECT_EQ(log.substr(0, crashed.size()), crashed);
    std::string said;
    for (size_t i = crashed.size(); i + 1 < log.size(); i += 2) said += log[i + 1] == 0 ? log[i] : '?';
    EXPECT_NE(said.find("cannot be shown"), std::string::npos) << said;
    EXPECT_EQ(said.find("Product:"), std::string::npos) << "no game started: " << said;

    // The notice was never seen: the next start shows it again.
    platform::testing::set_registry_folder(store);
    EXPECT_EQ(main_value("SafetyQuit"), 1u);
    platform::testing::set_registry_folder("");
}

}  // namespace unclean_exit_start_test
