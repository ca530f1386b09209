// The configuration dialog through the real program: at the story's first
// page the player chooses 環境設定 (command 41050) of the window menu, turns
// to the message page and drags the background density down; the message
// window's frame is drawn with the new density behind the dialog at once,
// and the value is stored when the dialog closes.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "app/config/config_dialog.h"
#include "app/config/config_sound_page.h"
#include "app/settings.h"
#include "device/music.h"
#include "engine/registry.h"
#include "script/message/message_window.h"

#include <gtest/gtest.h>

namespace config_dialog_demo_test {

using namespace playtest;
using namespace demo_steps;

class DemoConfigDialog : public demo_program_test {
protected:
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        demo_program_test::TearDown();
    }
};

uint32_t frame_alpha() {
    const MessageWindow& w = MessageWindowRecord(0);
    return w.frame_plane ? w.frame_plane->colour >> 24 : 0xFFFFFFFFu;
}

play_t thin_the_message_window(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    PLAY_ASSERT(MessageWindowRecord(0).frame_plane != nullptr);
    // Kept outside the play's frame: the driver may outlive a failed play.
    static uint32_t alpha_behind = 0;
    static WORD opened = 0;
    alpha_behind = 0;
    opened = 0;
    platform::testing::set_dialog_driver([](HWND dialog, WORD id) {
        opened = id;
        if (id != dunvel::config::kFrameTemplate) return;
        EXPECT_TRUE(platform::dialog_choose(dialog, dunvel::config::kTabControl, 1));
        EXPECT_TRUE(platform::dialog_slide(dunvel::config::CurrentConfigPage(), 1325, 51));
        alpha_behind = frame_alpha();
        EXPECT_TRUE(platform::dialog_click(dialog, IDOK));
    });
    PostMessageA(dunvel::startup::AppState().main_window, WM_COMMAND, MAKEWPARAM(dunvel::config::kCommandConfig, 0), 0);
    co_await d.frame();
    co_await d.frame();
    platform::testing::set_dialog_driver(nullptr);
    EXPECT_EQ(opened, dunvel::config::kFrameTemplate);
    EXPECT_EQ(alpha_behind, 51u);
    EXPECT_EQ(frame_alpha(), 51u);
    uint8_t stored[16] = {};
    DWORD size = 0;
    EXPECT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, u"main", "WndColorHSV", stored, 16, &size));
    EXPECT_EQ(stored[12], 51);
    // The story goes on for a while before the program closes.
    for (int i = 0; i < 5 * 60; ++i) co_await d.frame();
}

TEST_F(DemoConfigDialog, TheMenuOpensTheDialogAndTheDensityReachesTheMessageWindow) {
    driver_t driver(&thin_the_message_window);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
}

// The dialog opens on its sound page; dragging the music row's thumb sets
// the music window's level at once.
class DemoSoundPage : public DemoConfigDialog {};

play_t turn_the_music_up(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    static WORD page_shown = 0;
    static int32_t level_while_open = -1;
    static bool music_window = false;
    page_shown = 0;
    level_while_open = -1;
    music_window = GetMusicWindow() != nullptr;
    platform::testing::set_dialog_driver([](HWND dialog, WORD id) {
        if (id != dunvel::config::kFrameTemplate) return;
        HWND page = dunvel::config::CurrentConfigPage();
        page_shown = platform::dialog_template_id(page);
        EXPECT_TRUE(platform::dialog_track(page, 1236, 80));
        EXPECT_TRUE(platform::dialog_slide(page, 1236, 80));
        level_while_open = dunvel::music::target_level();
        EXPECT_TRUE(platform::dialog_click(dialog, IDOK));
    });
    PostMessageA(dunvel::startup::AppState().main_window, WM_COMMAND, MAKEWPARAM(dunvel::config::kCommandConfig, 0), 0);
    co_await d.frame();
    co_await d.frame();
    platform::testing::set_dialog_driver(nullptr);
    EXPECT_EQ(page_shown, dunvel::config::kSoundPageTemplate);
    EXPECT_TRUE(music_window);
    EXPECT_EQ(level_while_open, 8000);
    EXPECT_EQ(dunvel::settings::SoundLevels().music, 8000);
    DWORD stored = 0, size = 0;
    EXPECT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, u"main", "MusicVolume", &stored, 4, &size));
    EXPECT_EQ(stored, 80u);
    for (int i = 0; i < 60; ++i) co_await d.frame();
}

TEST_F(DemoSoundPage, OpensOnTheSoundPageAndTheMusicFollowsTheThumb) {
    driver_t driver(&turn_the_music_up);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
}

}  // namespace config_dialog_demo_test
