// The field scene as a player meets it in the demo story: at the lanterns by
// the road, the third one on the watchtower opens the field below it in 3D
// with the traveller's figure; Escape there (a click without a drag) brings
// the story back, which offers the lanterns again and goes on with the road.
// The checks read the game's state.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "engine/process.h"
#include "script/debug/eff_test.h"
#include "script/scene/scene_objects.h"
#include "script/host/script_vars.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

namespace demo_field_scene_test {

using namespace playtest;
using namespace demo_steps;
using dunvel::field::CurrentEffTestProcess;
using dunvel::field::EffTestProcess;

play_t play_to_the_tower(driver_t& d) {
    READ_PAGES_UNTIL(d, FramedMenus().active);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);  // the left road
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    READ_PAGES_UNTIL(d, link_waits());
    PLAY_ASSERT(Links().links.size() == 3);
    const CSprite* tower = FindSceneSprite("lamp_tower");
    PLAY_ASSERT(tower != nullptr);
    const int x = static_cast<int>(tower->x), y = static_cast<int>(tower->y) - 8;
    d.point(x, y);
    co_await d.frame();
    // The window takes the first click after its activation for itself.
    for (int i = 0; i < 4 && link_waits(); ++i) {
        d.click(x, y);
        co_await d.frame();
        co_await d.frame();
    }
    PLAY_ASSERT(GetScriptVar("Code") == 3);

    // The field test scene on top, its field and the player's figure made.
    PLAY_UNTIL(d, CProcess::IsTopProcess("EffTest"), 120);
    const EffTestProcess* field = CurrentEffTestProcess();
    PLAY_ASSERT(field != nullptr);
    PLAY_ASSERT(field->scene && field->scene->field.lock() != nullptr && field->scene->player.lock() != nullptr);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    // The scene stays until the player leaves it.
    PLAY_ASSERT(CProcess::IsTopProcess("EffTest"));

    // Escape leaves it: the story is back at the lanterns, the scene gone.
    for (int i = 0; i < 4 && !CProcess::IsTopProcess("Script"); ++i) {
        d.tap(kEscape);
        co_await d.frame();
        co_await d.frame();
    }
    PLAY_UNTIL(d, link_waits(), 120);
    EXPECT_EQ(GetScriptVar("Result"), 1);
    EXPECT_EQ(CurrentEffTestProcess(), nullptr);
    EXPECT_EQ(CProcess::FindProcess("EffTest"), nullptr);
    EXPECT_NE(FindSceneSprite("lamp_tower"), nullptr);
}

class DemoFieldScene : public demo_program_test {};

TEST_F(DemoFieldScene, TheWatchtowerLanternOpensTheFieldAndEscapeComesBack) {
    driver_t driver(&play_to_the_tower);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_field_scene_test
