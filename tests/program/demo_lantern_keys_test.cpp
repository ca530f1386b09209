// The road's lanterns picked with the keys alone, through the real program:
// an arrow puts the pointer on the lantern that way and lights it at once,
// Enter lifts it and the next page follows; the mouse is never moved.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "script/host/script_vars.h"
#include "script/scene/scene_objects.h"

#include <gtest/gtest.h>

namespace demo_lantern_keys_test {

using namespace playtest;
using namespace demo_steps;

play_t play_lanterns_with_keys(driver_t& d) {
    READ_PAGES_UNTIL(d, link_waits());
    PLAY_ASSERT(Links().links.size() == 3);
    // A frame without a key, then Right: the eastern lantern lies right of
    // the pointer's resting place on the western one.
    co_await d.frame();
    d.tap(kRight);
    co_await d.frame();
    co_await d.frame();
    EXPECT_EQ(FindSceneSprite("lamp_east")->animation_name, "H");
    EXPECT_EQ(FindSceneSprite("lamp_west")->animation_name, "N");
    d.tap(kEnter);
    PLAY_UNTIL(d, !link_waits(), 60);
    EXPECT_EQ(GetScriptVar("Code"), 2);
    PLAY_UNTIL(d, page_waits(), 600);
    EXPECT_EQ(FindSceneSprite("lamp_east"), nullptr);
}

// A suite of its own: the program starts once per process.
class DemoLanternKeys : public demo_program_test {};

TEST_F(DemoLanternKeys, AnArrowAndEnterLiftTheEasternLantern) {
    driver_t driver(&play_lanterns_with_keys);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_lantern_keys_test
