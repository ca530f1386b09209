// The skill keys' motions on the demo floor, played by the program's battle
// screen: Strike's step carries the player's figure out of its cell towards
// the enemy and brings it home; Twin Slash tosses the player, the figure
// leaving the ground and landing again. A valet's attack made with a warp
// solver warps the valet's figure to the solver's far cell and back.
#include "battle/exec/rule_executor.h"
#include "battle/exec/warpable.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_runner.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "demo_floor_fixture.h"
#include "engine/core_services.h"
#include "engine/hook_slot.h"
#include "interface/actors/actor.h"
#include "interface/battle_showcase.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace demo_skill_moves_test {

using namespace dunvel;

// Strike and Twin Slash are looked up by these ids in the skill table; kEnemy goes to the unit
// table, and both tests below spawn that unit.
constexpr int32_t kStrike = 0x10000050, kTwinSlash = 0x10000051, kEnemy = 100;

// Fixture for the two skills the player uses. Its helper resolves a skill through the rules, hands
// the resulting orders to the screen and samples the figure frame by frame.
class ProgramSkillMoves : public programtest::demo_floor_fixture {
protected:
    // The player uses the skill on the enemy; the presentation plays on the
    // program's screen until its lanes are idle. The player's figure's
    // greatest distance from home across the floor and its greatest height.
    struct seen_t {
        // Both start at zero and can only grow, so a figure that never moves, or that only sinks,
        // leaves them at zero.
        float farthest = 0.0f, highest = 0.0f;
        // Logical positions from the same play, one before the skill and one after it, so an
        // offset left by an earlier play does not enter the comparison.
        D3DXVECTOR3 home{}, end{};
    };
    // A gtest ASSERT returns void and cannot be used in a function with a result, so failed
    // lookups are reported with EXPECT and return early. The caller then sees zeros, which fail
    // its lower bounds as well. The enemy is refilled to full HP at the start, so the second skill
    // does not meet a target worn down by the first.
    static seen_t play(battle::system_t& system, battle::unit::player_unit_t& player,
                       const std::shared_ptr<battle::unit::unit_t>& enemy, int32_t skill) {
        seen_t seen;
        auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(system).screen.get());
        EXPECT_NE(screen, nullptr);
        if (!screen) return seen;
        const std::shared_ptr<Interface::actor_t> actor = screen->facade().implement->find_actor(player.id());
        EXPECT_NE(actor, nullptr);
        if (!actor) return seen;
        (void)enemy->set_hp(enemy->max_hp(), false);
        // Lets earlier motion finish: at least 60 frames (one second) are advanced even if the
        // driver is idle at once, then it runs on until idle, with 600 frames (ten seconds) as the
        // cap.
        for (int frame = 0; frame < 600 && (frame < 60 || !battle::presentation_of(system).screen->main_driver_idle());
             ++frame)
            Interface::advance_battle_showcase(1.0 / 60.0);
        // Must come after the settling loop, since every distance below is measured from here; a
        // figure still moving would shift the whole result.
        seen.home = actor->logical;
        battle::logic::use_t use(info::find_skillinf(skill), 0, 0, {}, false);
        battle::logic::orders_t orders;
        battle::logic::act_ptr act;
        const uint8_t mode = 3;
        (void)battle::logic::execute_actions(orders, act, player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                             &enemy, nullptr, 0, 0);
        EXPECT_NE(act, nullptr);
        // The rules have already resolved the skill into orders. No frame is advanced between this
        // call and the loop, so sampling covers the motion from its first step.
        battle::act::play_orders(*battle::presentation_of(system).screen,
                                 battle::act::order_list_t(orders.begin(), orders.end()));
        // The idle test counts from frame index 31, so at least 32 steps are sampled and an idle
        // driver at the very start does not end the loop. Reaching the cap is not reported here; a
        // figure still away from home shows up in the caller's end checks.
        for (int frame = 0; frame < 600; ++frame) {
            Interface::advance_battle_showcase(1.0 / 60.0);
            const D3DXVECTOR3 at = actor->logical;
            // Distance over the floor, with height left out so that a toss does not count as a
            // step: 3 along x and 4 along z give 5.
            seen.farthest = std::max(seen.farthest, std::hypot(at.x - seen.home.x, at.z - seen.home.z));
            seen.highest = std::max(seen.highest, at.y - seen.home.y);
            if (frame > 30 && battle::presentation_of(system).screen->main_driver_idle()) break;
        }
        seen.end = actor->logical;
        return seen;
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

// The player is turned to a free neighbouring cell, an enemy is put there, and both skills are
// played in turn against that same enemy.
TEST_F(ProgramSkillMoves, StrikeStepsOutAndHomeAndTwinSlashTossesThePlayer) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::player_unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);

    std::optional<int32_t> facing;
    const battle::unit::rect_t at = player->cell_area();
    // Tries directions 0, 2, 4 and 6 and keeps the first whose cell is free. The offset's y is
    // added to the floor's z.
    for (int32_t d = 0; d < 8 && !facing; d += 2) {
        const horizontal_t<int> s = stratum::dir_offset(d);
        if (free_cell(*system, at.x0 + s.x, at.z0 + s.y)) facing = d;
    }
    ASSERT_TRUE(facing.has_value());
    const horizontal_t<int> s = stratum::dir_offset(*facing);
    player->set_dir(*facing);
    // The enemy looks back at the player: four of the eight directions is a half turn, so facing 6
    // gives (6 + 4) % 8 = 2.
    const auto enemy = battle::spawner_of(*system)
                           .add_enemy(info::find_unitinf(kEnemy), {at.x0 + s.x, at.z0 + s.y}, (*facing + 4) % 8, 0, 30,
                                      false, false, true, {}, false, 0)
                           .unit;
    ASSERT_NE(enemy, nullptr);

    const seen_t strike = play(*system, *player, enemy, kStrike);
    // This lower bound gives the home checks their meaning, because a figure that never moved
    // would also end where it began.
    EXPECT_GT(strike.farthest, 1.0f) << "the step leaves the cell";
    EXPECT_LT(strike.farthest, 5.0f) << "and stops short of the enemy's cell";
    EXPECT_NEAR(strike.end.x, strike.home.x, 1e-3f) << "home again";
    EXPECT_NEAR(strike.end.z, strike.home.z, 1e-3f);

    const seen_t slash = play(*system, *player, enemy, kTwinSlash);
    EXPECT_GT(slash.highest, 0.25f) << "the toss lifts the player";
    EXPECT_NEAR(slash.end.y, slash.home.y, 1e-3f) << "and sets it down";
}

// The valet's attack (byte 84 bit 5: one a warp may carry) with a warp
// solver from the valet's cell to a cell beside an enemy farther off: the
// act action carries the warp, and the screen plays it: the figure jumps
// with the warp's sound and grows from nothing, and when the action ends it
// jumps back to the first edge with the sound again.
class ProgramSkillWarp : public programtest::demo_floor_fixture {
protected:
    // Stands in for the sound service and keeps the names in the order played. A null name is
    // stored as an empty string, since a std::string cannot be built from a null pointer.
    struct heard_t final : core_services::sound_i {
        void play(const char* name, float) override { names.emplace_back(name ? name : ""); }
        void play_random(const std::vector<uint32_t>&) override {}
        std::vector<std::string> names;
    };
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

constexpr int32_t kSlimeValet = 50, kValetAttack = 0x22000004;

TEST_F(ProgramSkillWarp, TheValetsAttackWithAWarpShowsTheValetThereAndBack) {
    const info::skillinf_t attack = info::find_skillinf(kValetAttack);
    ASSERT_TRUE(attack);
    // Checks the test's premise on the skill data: 0x20 is bit 5 of byte 84 and must be set, while
    // bit 1 of byte 81 must be clear.
    ASSERT_TRUE((attack.bytes()[84] & 0x20) && !(attack.bytes()[81] & 0x02)) << "a skill a warp may carry";
    // The valet is activated and created before the first frame is advanced; the party lookup
    // below expects it to have entered along with the player.
    data::set_valet_active(kSlimeValet, true);
    ASSERT_TRUE(data::get_or_create_valet(kSlimeValet, 1).first);
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::unit_t> valet = battle::party_of(*system).find_party_member(kSlimeValet, false);
    ASSERT_NE(valet, nullptr) << "the valet entered with the player";
    // The same settling wait as in the skill test, needed here so that the valet's cell and its
    // figure's origin are read at rest.
    for (int frame = 0; frame < 600 && (frame < 60 || !battle::presentation_of(*system).screen->main_driver_idle());
         ++frame)
        Interface::advance_battle_showcase(1.0 / 60.0);

    // A free cell at least three cells from the valet with a free cell beside
    // it for the enemy.
    const battle::unit::rect_t home = valet->cell_area();
    const stratum::implement_t& floor = *battle::floor_map_of(*system)->map;
    std::optional<horizontal_t<int>> there;
    int32_t facing = 0;
    // Scans row by row; every loop also tests `there`, so the first match ends all three.
    for (int32_t z = 0; z < static_cast<int32_t>(floor.height()) && !there; ++z)
        for (int32_t x = 0; x < static_cast<int32_t>(floor.width()) && !there; ++x) {
            // The larger of the two axis distances counts. From a valet at (5, 5), cell (7, 7) is
            // 2 away and is passed over, while (8, 5) is 3 away and may be taken. The enemy's own
            // cell is tested only for being free.
            if (std::max(std::abs(x - home.x0), std::abs(z - home.z0)) < 3 || !free_cell(*system, x, z)) continue;
            for (int32_t d = 0; d < 8 && !there; d += 2) {
                const horizontal_t<int> s = stratum::dir_offset(d);
                if (!free_cell(*system, x + s.x, z + s.y)) continue;
                there = horizontal_t<int>{x, z};
                facing = d;
            }
        }
    ASSERT_TRUE(there.has_value());
    const horizontal_t<int> s = stratum::dir_offset(facing);
    const auto enemy = battle::spawner_of(*system)
                           .add_enemy(info::find_unitinf(kEnemy), {there->x + s.x, there->y + s.y}, (facing + 4) % 8, 0,
                                      30, false, false, true, {}, false, 0)
                           .unit;
    ASSERT_NE(enemy, nullptr);
    (void)enemy->set_hp(enemy->max_hp(), false);

    auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
    ASSERT_NE(screen, nullptr);
    const std::shared_ptr<Interface::actor_t> actor = screen->facade().implement->find_actor(valet->id());
    ASSERT_NE(actor, nullptr);
    const D3DXVECTOR3 origin = actor->logical;

    // Two edges, each a cell and a direction: the valet's present one and the far one facing the
    // enemy. The pointer is declared with the base type because its address is passed on, and
    // pointers to different shared_ptr types do not convert.
    std::shared_ptr<battle::logic::warping_t> solver = std::make_shared<battle::logic::edge_warping_t>(
        battle::logic::warp_edge_t{home.x0, home.z0, valet->dir()},
        battle::logic::warp_edge_t{there->x, there->y, facing}, battle::party_of(*system).current_player_unit(), valet);
    battle::logic::use_t use(attack, 0, 0, {}, false);
    battle::logic::orders_t orders;
    battle::logic::act_ptr act;
    const uint8_t mode = 3;
    (void)battle::logic::execute_actions(orders, act, *valet, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                         &enemy, &solver, 0, 0);
    ASSERT_NE(act, nullptr);
    ASSERT_NE(act->warp, nullptr) << "the act action carries the command's warp";
    EXPECT_EQ(act->warp->actor_id, valet->id());
    // The test gives up its own reference before playing, so the warp has to work from what the
    // act and its orders hold.
    solver.reset();

    heard_t heard;
    // Declared after `heard`, so an early return from an assertion destroys the hook before the
    // object it points to. The optional lets it be ended ahead of the checks.
    std::optional<dunvel::scoped_hook> sound_hook;
    sound_hook.emplace(&core_services::set_sound, &heard);
    battle::act::play_orders(*battle::presentation_of(*system).screen,
                             battle::act::order_list_t(orders.begin(), orders.end()));
    ASSERT_NE(actor->puppet, nullptr);
    // Read before any frame is advanced, while the figure still has its normal scale; the later
    // size checks are relative to it.
    const float full = actor->puppet->scale[0];
    float smallest = full;
    int warping = 0;
    for (int frame = 0; frame < 900; ++frame) {
        Interface::advance_battle_showcase(1.0 / 60.0);
        // The executor is watched through a reference that can expire and does not keep it alive.
        // Counting the frames where it exists, then finding it expired, shows that it was both
        // made and released.
        if (!act->warp->executor.expired()) ++warping;
        smallest = std::min(smallest, actor->puppet->scale[0]);
        if (frame > 30 && battle::presentation_of(*system).screen->main_driver_idle()) break;
    }
    sound_hook.reset();

    EXPECT_GT(warping, 0) << "the screen made the warp of the valet";
    EXPECT_TRUE(act->warp->executor.expired()) << "and ended it with the action";
    // Exactly two are wanted: a warp without its return would give one.
    EXPECT_EQ(std::count(heard.names.begin(), heard.names.end(), "sb036"), 2) << "the sound there and back";
    EXPECT_LT(smallest, 0.5f * full) << "the figure grows from nothing";
    EXPECT_NEAR(actor->puppet->scale[0], full, 1e-4f) << "to its full size";
    EXPECT_NEAR(actor->logical.x, origin.x, 1e-3f) << "the way back ends on the first edge";
    EXPECT_NEAR(actor->logical.z, origin.z, 1e-3f);
}

}  // namespace demo_skill_moves_test
