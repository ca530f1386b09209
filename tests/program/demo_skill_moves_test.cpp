// The skill keys' motions on the demo floor, played by the program's battle
// screen: Strike's step carries the player's figure out of its cell towards
// the enemy and brings it home; Twin Slash tosses the player, the figure
// leaving the ground and landing again.
#include "battle/exec/rule_executor.h"
#include "battle/floor/battle_system.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_runner.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "demo_floor_fixture.h"
#include "interface/actor.h"
#include "interface/battle_showcase.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace demo_skill_moves_test {

using namespace dunvel;

constexpr int32_t kStrike = 0x10000050, kTwinSlash = 0x10000051, kEnemy = 100;

class ProgramSkillMoves : public programtest::demo_floor_fixture {
protected:
    // The player uses the skill on the enemy; the presentation plays on the
    // program's screen until its lanes are idle. The player's figure's
    // greatest distance from home across the floor and its greatest height.
    struct seen_t {
        float farthest = 0.0f, highest = 0.0f;
        D3DXVECTOR3 home{}, end{};
    };
    static seen_t play(battle::system_t& system, battle::unit::player_unit_t& player,
                       const std::shared_ptr<battle::unit::unit_t>& enemy, int32_t skill) {
        seen_t seen;
        auto* screen = dynamic_cast<Interface::screen_t*>(system.presentation.screen.get());
        EXPECT_NE(screen, nullptr);
        if (!screen) return seen;
        const std::shared_ptr<Interface::actor_t> actor = screen->facade().implement->find_actor(player.id());
        EXPECT_NE(actor, nullptr);
        if (!actor) return seen;
        (void)enemy->set_hp(enemy->max_hp(), false);
        for (int frame = 0; frame < 600 && (frame < 60 || !system.presentation.screen->main_driver_idle()); ++frame)
            Interface::advance_battle_showcase(1.0 / 60.0);
        seen.home = actor->logical;
        battle::logic::use_t use(info::find_skillinf(skill), 0, 0, {}, false);
        battle::logic::orders_t orders;
        battle::logic::act_ptr act;
        const uint8_t mode = 3;
        (void)battle::logic::execute_actions(orders, act, player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                             &enemy, nullptr, 0, 0);
        EXPECT_NE(act, nullptr);
        battle::act::play_orders(*system.presentation.screen,
                                 battle::act::order_list_t(orders.begin(), orders.end()));
        for (int frame = 0; frame < 600; ++frame) {
            Interface::advance_battle_showcase(1.0 / 60.0);
            const D3DXVECTOR3 at = actor->logical;
            seen.farthest = std::max(seen.farthest, std::hypot(at.x - seen.home.x, at.z - seen.home.z));
            seen.highest = std::max(seen.highest, at.y - seen.home.y);
            if (frame > 30 && system.presentation.screen->main_driver_idle()) break;
        }
        seen.end = actor->logical;
        return seen;
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramSkillMoves, StrikeStepsOutAndHomeAndTwinSlashTossesThePlayer) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::player_unit_t> player = system->current_player_unit();
    ASSERT_NE(player, nullptr);

    std::optional<int32_t> facing;
    const battle::unit::rect_t at = player->cell_area();
    for (int32_t d = 0; d < 8 && !facing; d += 2) {
        const horizontal_t<int> s = stratum::dir_offset(d);
        if (free_cell(*system, at.x0 + s.x, at.z0 + s.y)) facing = d;
    }
    ASSERT_TRUE(facing.has_value());
    const horizontal_t<int> s = stratum::dir_offset(*facing);
    player->set_dir(*facing);
    const auto enemy = system->add_enemy(info::find_unitinf(kEnemy), {at.x0 + s.x, at.z0 + s.y}, (*facing + 4) % 8, 0,
                                         30, false, false, true, {}, false, 0)
                           .unit;
    ASSERT_NE(enemy, nullptr);

    const seen_t strike = play(*system, *player, enemy, kStrike);
    EXPECT_GT(strike.farthest, 1.0f) << "the step leaves the cell";
    EXPECT_LT(strike.farthest, 5.0f) << "and stops short of the enemy's cell";
    EXPECT_NEAR(strike.end.x, strike.home.x, 1e-3f) << "home again";
    EXPECT_NEAR(strike.end.z, strike.home.z, 1e-3f);

    const seen_t slash = play(*system, *player, enemy, kTwinSlash);
    EXPECT_GT(slash.highest, 0.25f) << "the toss lifts the player";
    EXPECT_NEAR(slash.end.y, slash.home.y, 1e-3f) << "and sets it down";
}

}  // namespace demo_skill_moves_test
