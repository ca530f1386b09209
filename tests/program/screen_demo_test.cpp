// The battle screen's actor and scene operations in the program's
// composition on the demo floor: a poisoned enemy shows the poison's icon and
// the green sparks the demo's poison asks for, which the battle's icon
// refresh keeps; a boss look's scene light fades in and, once the camera goes
// back to the player, out again; and the camera follows the player's actor.
#include "demo_floor_fixture.h"

#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/unit.h"
#include "battle/main/battle_run.h"
#include "support/data_folder.h"
#include "engine/core.h"
#include "engine/has_3d.h"
#include "interface/actors/auras.h"
#include "interface/actors/conditions.h"
#include "interface/screen.h"
#include "ui/image_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace screen_demo_test {

using namespace dunvel;

constexpr uint32_t kPoison = 0x24000001;
constexpr int32_t kSlime = 100;

class ScreenDemo : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        widget::reload_image_tables();
        Interface::advance_battle_showcase(1.0 / 60.0);
        system = battle::running_system();
        ASSERT_NE(system, nullptr);
        screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
        ASSERT_NE(screen, nullptr);
        // The showcase's own move of the first actor ends within a second.
        frames(60);
    }
    void TearDown() override {
        demo_floor_fixture::TearDown();
        widget::reload_image_tables();
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    }
    Interface::implement_t& implement() { return *screen->facade().implement_raw; }
    core::has_3d_t::implement_t& layer() { return *battle::layer_of(*system).implement_raw; }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    battle::system_t* system = nullptr;
    Interface::screen_t* screen = nullptr;
};

TEST_F(ScreenDemo, APoisonedEnemyShowsThePoisonsIconAndSparks) {
    // A slime beside the player, with its actor.
    const auto player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    const battle::unit::rect_t at = player->cell_area();
    const std::shared_ptr<battle::unit::unit_t> enemy =
        battle::spawner_of(*system)
            .add_enemy(info::find_unitinf(kSlime), {at.x0 + 1, at.z0}, 6, 0, 1, false, false, false, {}, false, 0)
            .unit;
    ASSERT_NE(enemy, nullptr);
    frames(30);
    ASSERT_TRUE(implement().find_actor(static_cast<uint32_t>(enemy->id())));
    (void)enemy->table_passive_query(kPoison, 5.0);
    ASSERT_TRUE(enemy->kind_has_id(kPoison));
    // As an acting unit's record hands them: its conditions, and the aura
    // kinds its passives ask for with their two rates.
    std::vector<std::array<int32_t, 3>> auras;
    for (const auto& entry : enemy->passive_skill_entries())
        auras.push_back({entry.skill_id, std::bit_cast<int32_t>(entry.first), std::bit_cast<int32_t>(entry.second)});
    const auto id = static_cast<uint32_t>(enemy->id());
    const std::vector<uint32_t> held = enemy->fold_kind_passives();
    ASSERT_NE(std::find(held.begin(), held.end(), kPoison), held.end());
    const std::vector<int32_t> ids(held.begin(), held.end());
    ASSERT_FALSE(auras.empty());
    screen->sub_driver()->push(screen->set_conditions(id, ids, auras));
    frames(2);
    const auto actor = implement().find_actor(id);
    ASSERT_TRUE(actor->conditions);
    EXPECT_EQ(actor->conditions->current, kPoison);
    EXPECT_TRUE(find_image_record(static_cast<int32_t>(kPoison)));
    ASSERT_TRUE(actor->auras[10]);
    const auto* aura = static_cast<Interface::pulse2_aura_t<0, 0>*>(
        static_cast<Interface::aura_t*>(static_cast<Interface::base_aura_t*>(actor->auras[10].get())));
    EXPECT_EQ(aura->color_index, 2);
    // The battle's refresh of the icons keeps the aura (made again).
    screen->push_condition_icons(static_cast<int32_t>(id), enemy->fold_kind_passives(), {});
    frames(2);
    EXPECT_TRUE(actor->auras[10]);
    EXPECT_EQ(actor->conditions->current, kPoison);
}

TEST_F(ScreenDemo, ABossLooksSceneLightFadesInAndOutAgain) {
    constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
    const int slot = layer().first_free_light();
    ASSERT_GE(slot, 0);
    battle::look_boss_args_t look{};
    look.mode = 0;
    look.x = look.y = look.z = nan_f;
    look.first = look.second = look.third = look.single = nan_f;
    look.light = 0.8f;
    look.seconds = 0.0f;
    ASSERT_TRUE(battle::look_boss(*system, look));
    const auto& current = layer().view->current;
    for (int i = 0; i < 120 && current.lightEnabled[slot] == 0; ++i) frames(1);
    ASSERT_EQ(current.lightEnabled[slot], 1);
    const float start = current.lights[slot].Diffuse.r;
    EXPECT_LT(start, 0.8f);
    frames(40);  // past the half second of the fade-in
    EXPECT_FLOAT_EQ(current.lights[slot].Diffuse.r, 0.8f);
    ASSERT_TRUE(battle::look_player(*system, 0.0));
    frames(10);
    EXPECT_GT(current.lights[slot].Diffuse.r, 0.0f);
    EXPECT_LT(current.lights[slot].Diffuse.r, 0.8f);
    frames(40);
    EXPECT_EQ(current.lightEnabled[slot], 0);
}

TEST_F(ScreenDemo, TheCameraFollowsThePlayersActor) {
    const auto player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    const auto id = static_cast<uint32_t>(player->id());
    const auto actor = implement().find_actor(id);
    ASSERT_NE(actor, nullptr);
    screen->main_driver()->push(screen->regard_actor(id));
    const horizontal_t<int> home = actor->marker.cell;
    implement().sub->push(screen->facade().run(id, {home.x + 1, home.y}, 0.25));
    for (int i = 0; i < 60; ++i) {
        frames(1);
        const auto& at = *layer().view->camera_target;
        const D3DXVECTOR3 d = D3DXVECTOR3(at.at_x, at.at_y, at.at_z) - actor->display;
        // Within the lead the camera keeps ahead of a moving actor.
        EXPECT_LE(D3DXVec3Length(&d), 2.5f + 1e-3f) << "frame " << i;
    }
    EXPECT_EQ(implement().regard_target.lock(), actor);
    const auto& at = *layer().view->camera_target;
    EXPECT_EQ(D3DXVECTOR3(at.at_x, at.at_y, at.at_z), actor->display);
}

}  // namespace screen_demo_test
