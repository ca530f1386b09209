// The hall's music through the real program, headless on the null sound
// device: the device's output is mixed one frame's worth after every frame,
// in the blocks a sound card takes, and the music's streaming thread refills
// its ring once a frame, so what the test hears is what a player would hear
// at that point of the play. The
// player stands on the first floor, saves and loads there (a load stops the
// music, and the floor it rebuilds must start it again), stands on the loaded
// floor, then goes down to the second floor; all that while the device plays
// the hall's music without a silent frame.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "device/music.h"
#include "platform/testing.h"
#include "support/music_pacer.h"
#include "script/host/script_vars.h"
#include "system/save_data.h"
#include "system/toplevel_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hall_music_demo_test {

using namespace playtest;
using namespace demo_steps;

// The music's streaming thread polls once a frame, in step with the virtual
// clock.
using frame_pacer = dunvel::testing_support::music_pacer;

// The device's output as a sound card takes it, in blocks of 1,024 frames,
// a frame's worth after each frame; the last block is heard when it is loud
// enough (the hall's music alone mixes to about 1,400 RMS at the default
// volumes).
struct listener_t {
    frame_pacer pacer;
    bool heard = false;
    size_t owed = 0;
    void after_frame() {
        for (owed += 44100 / 60; owed >= 1024; owed -= 1024) {
            const std::vector<int16_t> out = platform::testing::mix_audio(1024);
            double sum = 0;
            for (const int16_t s : out) sum += double(s) * s;
            heard = !out.empty() && std::sqrt(sum / double(out.size())) > 300.0;
        }
        if (dunvel::music::running()) (void)pacer.poll_or_end();
    }
};
listener_t* g_listener = nullptr;

// Stands `seconds` on the floor; every frame must be heard.
#define LISTEN(d, seconds, where)                                                                   \
    if (!g_listener->pacer.wait_running()) ADD_FAILURE() << (where) << ": the music does not start"; \
    for (int listened_ = 0; listened_ < (seconds) * 60; ++listened_) {                              \
        co_await (d).frame();                                                                       \
        PLAY_ASSERT(floor_with_player() != nullptr);                                                \
        if (!g_listener->heard) {                                                                   \
            ADD_FAILURE() << (where) << ": no music " << listened_ / 60.0 << " s in (MusicNo "       \
                          << GetScriptVar("MusicNo") << ", playing " << dunvel::music::running() << ")"; \
            co_return;                                                                              \
        }                                                                                           \
    }

constexpr UINT kQuickSave = 41001, kQuickLoad = 41000;

play_t play_hall(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    EXPECT_EQ(GetScriptVar("MusicNo"), 1);
    LISTEN(d, 10, "the first floor");

    // A quick save and a quick load (asked first; Y answers yes) from the
    // window's file menu: the story rebuilds the floor from its save point.
    platform::testing::set_popup_menu_pick([](HMENU) { return kQuickSave; });
    d.tap(kAlt);
    PLAY_UNTIL(d, SaveSlots()[0].used, 120);
    // A variable the save does not hold: the load takes it away, however
    // quickly the story rebuilds the floor.
    SetScriptVar("HallMusicMark", 1);
    platform::testing::set_popup_menu_pick([](HMENU) { return kQuickLoad; });
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kAlt);
    PLAY_UNTIL(d, !dunvel::system_menu::toplevel_menus().empty(), 120);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, battle::running_system() == nullptr || GetScriptVar("HallMusicMark") != 1, 120);
    platform::testing::set_popup_menu_pick(nullptr);
    READ_PAGES_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    EXPECT_EQ(GetScriptVar("MusicNo"), 1);
    LISTEN(d, 30, "the loaded first floor");

    // Down the stairs, through the camp, onto the second floor.
    DOWN_TO_THE_SECOND_FLOOR(d);
    LISTEN(d, 10, "the second floor");
}

class DemoHallMusic : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_listener = &listener_;
        (void)dunvel::music::set_poll_pacer(&listener_.pacer);
    }
    void TearDown() override {
        (void)dunvel::music::set_poll_pacer(nullptr);
        g_listener = nullptr;
        demo_program_test::TearDown();
    }
    listener_t listener_;
};

TEST_F(DemoHallMusic, PlaysOnTheFloorsAndAfterALoad) {
    driver_t driver(&play_hall);
    dunvel::startup::options_t o;
    o.headless = true;
    o.max_frames = 60 * 60 * 5;
    o.register_module_hooks = &dunvel::program::register_hooks;
    o.after_frame = [&driver, this] {
        listener_.after_frame();
        driver.after_frame();
    };
    EXPECT_EQ(dunvel::startup::WinMain(nullptr, o), 0);
    EXPECT_TRUE(driver.finished());
}

}  // namespace hall_music_demo_test
