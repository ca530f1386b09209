// The demo story's stand pictures, lantern links and fireflies through the
// real program: fireflies drift over the road from the start while the
// scene's camera turns, the traveller stands in slot 4, walks on to slot 7,
// is replaced there behind a cross-fade, and the player picks the eastern
// lantern with the mouse, which words the next page. The checks read the game's state.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "effect/scene_particles.h"
#include "script/scene/scene_objects.h"
#include "script/host/script_vars.h"
#include "script/host/story_state.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace demo_story_scene_test {

using namespace playtest;
using namespace demo_steps;

const SceneObject* stand(const char* name) {
    for (const SceneObject& r : SceneObjects())
        if (r.kind == kSceneStandPicture && r.name == name) return &r;
    return nullptr;
}

int32_t slot_of(const char* name) {
    const SceneObject* r = stand(name);
    return r ? r->layer->stand_slot : -1;
}

play_t play_stands_and_links(driver_t& d) {
    READ_PAGES_UNTIL(d, slot_of("s_traveller01") == 4);
    // The first scene started full of fireflies, and they drift.
    PLAY_ASSERT(GetSceneMgr() != nullptr);
    EXPECT_EQ(GetSceneInfo().type, 1);
    EXPECT_EQ(GetSceneInfo().texture, "firefly");
    EXPECT_NE(GetSceneMgr()->texture, nullptr) << "the placeholder picture made at build time";
    PLAY_ASSERT(GetSceneMgr()->LiveCount() > 10);
    // The scene's camera turns from facing the road to the right, over twelve seconds.
    const SceneCamera& camera = GetSceneCamera();
    EXPECT_EQ(camera.current[0], 0.0f);
    EXPECT_EQ(camera.target[0], 20.0f * 0.017453292f);
    EXPECT_EQ(camera.duration, 12.0);
    EXPECT_GT(camera.elapsed, 0.0);
    const CBillboard* firefly = nullptr;
    for (const CBillboard* b : GetSceneMgr()->particles)
        if (b && (b->flags & kSceneParticleLive) && b->lifetime - b->elapsed > 1.0) firefly = b;
    PLAY_ASSERT(firefly != nullptr);
    const D3DXVECTOR3 was = firefly->position;
    for (int i = 0; i < 10; ++i) co_await d.frame();
    EXPECT_NE(firefly->position, was);
    EXPECT_EQ(stand("s_traveller01")->priority, 108);
    READ_PAGES_UNTIL(d, FramedMenus().active);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    READ_PAGES_UNTIL(d, slot_of("s_traveller01") == 7);
    EXPECT_EQ(stand("s_traveller01")->priority, 98);
    // The other picture takes slot 7 behind the frozen screen.
    READ_PAGES_UNTIL(d, stand("s_traveller02") != nullptr);
    EXPECT_EQ(slot_of("s_traveller02"), 7);
    EXPECT_EQ(stand("s_traveller01"), nullptr);

    // Two lanterns by the road (and one on the tower) wait for a pick;
    // pointing at the eastern one lights it,
    // a click takes it.
    PLAY_UNTIL(d, link_waits(), 600);
    PLAY_ASSERT(Links().links.size() == 3);
    const CSprite* east = FindSceneSprite("lamp_east");
    PLAY_ASSERT(east != nullptr);
    const int x = static_cast<int>(east->x), y = static_cast<int>(east->y) - 8;
    d.point(x, y);
    co_await d.frame();
    EXPECT_EQ(FindSceneSprite("lamp_east")->animation_name, "H");
    EXPECT_EQ(FindSceneSprite("lamp_west")->animation_name, "N");
    // The window takes the first click after its activation for itself.
    for (int i = 0; i < 4 && link_waits(); ++i) {
        d.click(x, y);
        co_await d.frame();
        co_await d.frame();
    }
    EXPECT_EQ(GetScriptVar("Code"), 2);
    PLAY_UNTIL(d, page_waits(), 600);
    EXPECT_EQ(FindSceneSprite("lamp_east"), nullptr);
    READ_PAGES_UNTIL(d, GetScriptVar("Floor") == 1);
    PLAY_UNTIL(d, stand("s_traveller02") == nullptr, 120);
}

// A suite of its own: the program starts once per process.
class DemoStoryScene : public demo_program_test {};

TEST_F(DemoStoryScene, TheTravellerStandsMovesTurnsAndPicksALantern) {
    driver_t driver(&play_stands_and_links);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_story_scene_test
