// The main window over the running demo story: when the game pauses as the
// window goes inactive, the story's looping wind stops and its voice is
// silenced, and the wind loops on when the window comes back; the menu bar's
// settings item is grayed while the system menu stands over the game, and
// the automatic-advance item while the road's choice menu is open.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "app/window/main_window_menu.h"
#include "app/shell_state.h"
#include "device/dsound_device.h"
#include "engine/process.h"
#include "engine/registry.h"
#include "script/scene/story_sound.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

namespace window_pause_demo_test {

using namespace playtest;
using namespace demo_steps;

constexpr UINT kActivation = 1042;
constexpr int kF6 = 0x3F;  // the system menu's key

HWND main_window() { return dunvel::startup::AppState().main_window; }

bool wind_playing() {
    DSSound* wind = FindSoundByName("wind");
    return wind && (wind->GetStatus() & DSBSTATUS_PLAYING) != 0;
}

// The item's state as the menu bar shows it when it opens.
bool grayed(UINT item) {
    const HMENU menu = GetMenu(main_window());
    dunvel::main_window::init_menu_states(menu);
    return (GetMenuState(menu, item, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

play_t pause_and_menus(driver_t& d) {
    // The traveller's voiced page, the wind looping behind it.
    READ_PAGES_UNTIL(d, AnyVoicePlaying());
    PLAY_ASSERT(wind_playing());

    (void)SendMessageA(main_window(), kActivation, 0, 0);
    EXPECT_EQ(RunState().blocking, 1);
    EXPECT_FALSE(wind_playing()) << "the looping sound stops with the game";
    EXPECT_FALSE(AnyVoicePlaying()) << "the voice is silenced";
    EXPECT_NE(FindSoundByName("wind"), nullptr) << "the wind is kept to loop on";
    (void)SendMessageA(main_window(), kActivation, 1, 0);
    EXPECT_EQ(RunState().blocking, 0);
    EXPECT_TRUE(wind_playing()) << "the wind loops on";
    co_await d.frame();

    // The settings item follows the top-level menus.
    PLAY_UNTIL(d, page_waits(), 600);
    EXPECT_FALSE(grayed(41050));
    d.tap(kF6);
    PLAY_UNTIL(d, CProcess::FindProcess("SystemMenu") != nullptr, 60);
    for (int i = 0; i < 5; ++i) co_await d.frame();
    EXPECT_TRUE(grayed(41050)) << "blocked while the system menu is open";
    d.tap(kF6);
    PLAY_UNTIL(d, CProcess::FindProcess("SystemMenu") == nullptr, 120);
    EXPECT_FALSE(grayed(41050));

    // The road's choice menu is a framed menu still running.
    READ_PAGES_UNTIL(d, FramedMenus().active);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    EXPECT_TRUE(grayed(41018)) << "no automatic advance over an open choice";
}

class DemoWindowPause : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        // An inactive window pauses the game.
        ASSERT_TRUE(SetRegistryDword(1, u"main", "PauseInactive"));
    }
};

TEST_F(DemoWindowPause, SoundsPauseWithTheWindowAndMenusBlockTheMenuBar) {
    driver_t driver(&pause_and_menus);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
}

}  // namespace window_pause_demo_test
