// The demo's floor-wide states and belongings on the demo floor, in the
// program's composition: the alarm plate puts the floor on alert through
// the action executor as a firing trap does, the hall guardian's gloom
// darkens the floor, the pickpocket's jostle scatters the bag round the
// player, and the player's upkeep counts a loss down to its end.
#include "battle/exec/command_entry.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/orders/act_orders.h"
#include "battle/step/floor_countdowns.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "demo_floor_fixture.h"
#include "interface/battle_showcase.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace floor_state_demo_test {

using namespace dunvel;

constexpr int32_t kAlarmPlate = 0x1000B18, kGuardian = 101, kGloom = 0x22000118, kPickpocket = 104,
                  kJostle = 0x22000218, kSalve = 0x2000304;

class ProgramFloorStates : public programtest::demo_floor_fixture {
protected:
    // The unit's skill on the target, through the executor; its result.
    static int32_t use_skill(battle::unit::unit_t& user, int32_t skill,
                             const std::shared_ptr<battle::unit::unit_t>& target) {
        battle::logic::use_t use(info::find_skillinf(skill), 0, 0, {}, false);
        battle::logic::orders_t orders;
        battle::logic::act_ptr act;
        const uint8_t mode = 3;
        return battle::logic::execute_actions(orders, act, user, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                              &target, nullptr, 0, 0);
    }
    static std::shared_ptr<battle::unit::unit_t> enemy_beside(battle::system_t& system, int32_t kind,
                                                              const battle::unit::unit_t& player) {
        const battle::unit::rect_t at = player.cell_area();
        return battle::spawner_of(system)
            .add_enemy(info::find_unitinf(kind), {at.x0 + 1, at.z0}, 6, 0, 1, false, false, true, {}, false, 0)
            .unit;
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramFloorStates, AlarmPlateGloomJostleAndLoss) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);

    // The alarm plate fires under the player, as the floor's trap step runs it.
    const info::unitinf_t plate = info::find_unitinf(kAlarmPlate);
    ASSERT_TRUE(plate);
    ASSERT_EQ(info::find_skillinf(kAlarmPlate).action_kind(), 31);
    for (int round = 0; round < 2; ++round) {
        battle::logic::use_t use(info::find_skillinf(kAlarmPlate), 1, 0, true);
        use.user_info = plate;
        battle::logic::orders_t orders;
        EXPECT_NE(battle::logic::execute_command(orders, *player, use, nullptr, nullptr, false), 0);
    }
    ASSERT_NE(battle::field_state_of(*system).alert, nullptr);
    EXPECT_EQ(battle::field_state_of(*system).alert->a, 5) << "a second alarm keeps the turns";
    EXPECT_EQ(battle::field_state_of(*system).alert->b, 0.5f);
    EXPECT_EQ(battle::field_state_of(*system).alert->c, 2);

    // The guardian's gloom: the hall's darkness scale is 1, so the level shows as it is.
    const auto guardian = enemy_beside(*system, kGuardian, *player);
    ASSERT_NE(guardian, nullptr);
    EXPECT_NE(use_skill(*guardian, kGloom, player), 0);
    ASSERT_NE(battle::field_state_of(*system).darkness, nullptr);
    EXPECT_EQ(*battle::field_state_of(*system).darkness, 0.8f);
    (void)battle::units_of(*system).erase(static_cast<int32_t>(guardian->id()));

    // The pickpocket's jostle scatters one or two of the salves when it hits.
    data::items_mut().records.clear();
    for (int i = 0; i < 4; ++i) {
        data::item_t salve(info::find_unitinf(kSalve), 2);
        salve.count_or_owner = 1;
        data::items_mut().records.push_back(salve);
    }
    const auto pickpocket = enemy_beside(*system, kPickpocket, *player);
    ASSERT_NE(pickpocket, nullptr);
    size_t left = data::items().value.records.size();
    for (int tries = 0; tries < 20 && left == 4; ++tries) {
        (void)use_skill(*pickpocket, kJostle, player);
        left = data::items().value.records.size();
        if (player->hp() < 1.0) (void)player->set_hp(player->max_hp(), false);
    }
    EXPECT_GE(left, 2u);
    EXPECT_LE(left, 3u);

    // A loss of two turns ends at the second upkeep.
    battle::field_state_of(*system).loss = std::make_unique<int32_t>(2);
    battle::act::order_list_t orders;
    battle::logic::tick_loss(*player, orders, nullptr);
    ASSERT_NE(battle::field_state_of(*system).loss, nullptr);
    EXPECT_EQ(*battle::field_state_of(*system).loss, 1);
    battle::logic::tick_loss(*player, orders, nullptr);
    EXPECT_EQ(battle::field_state_of(*system).loss, nullptr);
    // Its log line is the serial-stamped one that plays beside the main flow.
    ASSERT_FALSE(orders.empty());
    const auto* line = dynamic_cast<const battle::act::log_t*>(orders.back().get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->in_sub, 1);
    EXPECT_EQ(line->actor, 0u);
}

}  // namespace floor_state_demo_test
