// The demo's healing herb and salve, warp scroll and cure-all used by the player on
// the demo floor, in the program's composition: each item's records run
// through the action executor with the player as its own target.
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_records.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/main/battle_main.h"
#include "battle/rules/cell_rules.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/item.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "engine/archive.h"
#include "demo_floor_fixture.h"
#include "engine/core_test_support.h"
#include "interface/actors/actor_table.h"
#include "interface/battle_showcase.h"
#include "program/registration.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <memory>

namespace item_use_test {

using namespace dunvel;

constexpr int32_t kHerb = 0x2000301, kSalve = 0x2000304, kWarpScroll = 0x2000305, kCureAll = 0x2000306;
constexpr uint32_t kPoison = 0x24000001;

class ProgramItemUse : public programtest::demo_floor_fixture {
protected:
    // The player uses the item on itself; the executor's result.
    static int32_t use_item(const std::shared_ptr<battle::unit::unit_t>& player, int32_t id) {
        const info::skillinf_t common = info::find_skillinf(id);
        EXPECT_TRUE(common) << std::hex << id;
        EXPECT_EQ(common.action_kind(), 1);
        auto item = std::make_shared<data::item_t>(info::find_unitinf(id), 2);
        battle::logic::use_t use(item, common, info::skillinf_t{}, nullptr);
        battle::logic::orders_t orders;
        battle::logic::act_ptr act;
        const uint8_t mode = 3;
        return battle::logic::execute_actions(orders, act, *player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                              &player, nullptr, 0, 0);
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramItemUse, HerbSalveScrollAndCureAllOnTheDemoFloor) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    for (const int32_t id : {kSalve, kWarpScroll, kCureAll}) ASSERT_TRUE(info::find_unitinf(id)) << std::hex << id;

    // The herb the shop sells: 20 hit points back.
    ASSERT_TRUE(info::find_unitinf(kHerb));
    (void)player->set_hp(10.0, false);
    EXPECT_NE(use_item(player, kHerb), 0);
    EXPECT_EQ(player->hp(), 30.0);

    // The salve: 30 hit points back.
    ASSERT_GT(player->max_hp(), 40.0);
    (void)player->set_hp(10.0, false);
    EXPECT_NE(use_item(player, kSalve), 0);
    EXPECT_EQ(player->hp(), 40.0);

    // The cure-all: the poison goes.
    (void)player->table_passive_query(kPoison, 5.0);
    ASSERT_TRUE(player->kind_has_id(kPoison));
    EXPECT_NE(use_item(player, kCureAll), 0);
    EXPECT_FALSE(player->kind_has_id(kPoison));

    // The warp scroll: the player stands elsewhere, on a cell it may stand on.
    const battle::unit::rect_t before = player->cell_area();
    EXPECT_NE(use_item(player, kWarpScroll), 0);
    const battle::unit::rect_t after = player->cell_area();
    EXPECT_FALSE(after.x0 == before.x0 && after.z0 == before.z0);
    EXPECT_TRUE(battle::logic::area_terrain_ok(battle::floor_map_of(*system)->map.get(), after));
}

}  // namespace item_use_test
