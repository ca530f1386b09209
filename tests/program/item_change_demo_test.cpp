// The demo's item changers on the demo floor, in the program's composition:
// the refining scroll raises the worn coat's level, the uncurse scroll frees
// the cursed ring, the sweets wand turns the salve chosen with it into
// candy, and the bomber throws its bombs onto the floor. Each item's records
// (and the bomber's skill) run through the action executor.
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/cell_rules.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "demo_floor_fixture.h"
#include "interface/battle_showcase.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace item_change_demo_test {

using namespace dunvel;

constexpr int32_t kCoat = 0x2000201, kSalve = 0x2000304;
constexpr int32_t kRefining = 0x2000316, kCursedRing = 0x2000416, kUncurse = 0x2000516, kSweetsWand = 0x2000616,
                  kCandy = 0x2000716;
constexpr int32_t kBomber = 116, kBomb = 216, kBombThrow = 0x22000016;

class ProgramItemChange : public programtest::demo_floor_fixture {
protected:
    // The player uses the item on itself (with an item chosen with it); the executor's result.
    static int32_t use_item(const std::shared_ptr<battle::unit::unit_t>& player, int32_t id, int32_t chosen = 0,
                            int32_t chosen_index = battle::logic::kNoIndex) {
        const info::skillinf_t common = info::find_skillinf(id);
        EXPECT_TRUE(common) << std::hex << id;
        auto item = std::make_shared<data::item_t>(info::find_unitinf(id), 2);
        battle::logic::use_t use(item, common, info::skillinf_t{}, nullptr);
        use.chosen_item_id = chosen;
        use.chosen_item_index = chosen_index;
        battle::logic::orders_t orders;
        battle::logic::act_ptr act;
        const uint8_t mode = 3;
        return battle::logic::execute_actions(orders, act, *player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                              &player, nullptr, 0, 0);
    }
    static data::item_t& worn(int32_t id, int32_t wearer) {
        data::item_t item(info::find_unitinf(id), 2);
        item.flags |= 0x01;
        item.count_or_owner = wearer;
        return data::items_mut().records.emplace_back(item);
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramItemChange, ScrollsWandAndBomberOnTheDemoFloor) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    const int32_t wearer = player->info_id();

    // The refining scroll: the worn coat rises by 3.
    data::items_mut().records.clear();
    const int32_t coat_level = worn(kCoat, wearer).level_int();
    EXPECT_NE(use_item(player, kRefining), 0);
    EXPECT_EQ(data::items().value.records[0].level_int(), coat_level + 3);

    // The uncurse scroll frees the cursed ring the player wears.
    data::item_t& ring = worn(kCursedRing, wearer);
    ring.flags |= 0x20;
    ASSERT_TRUE(data::items().value.records[1].is_cursed());
    EXPECT_NE(use_item(player, kUncurse), 0);
    EXPECT_FALSE(data::items().value.records[1].is_cursed());

    // The sweets wand turns the salve chosen with it into candy.
    data::item_t salve(info::find_unitinf(kSalve), 2);
    salve.count_or_owner = 2;
    data::items_mut().records.push_back(salve);
    EXPECT_NE(use_item(player, kSweetsWand, kSalve, 2), 0);
    EXPECT_EQ(data::items().value.records[2].id, kCandy);
    EXPECT_EQ(data::items().value.records[2].count_or_owner, 2);

    // The bomber throws one or two bombs onto free floor.
    const battle::unit::rect_t at = player->cell_area();
    const auto bomber =
        battle::spawner_of(*system)
            .add_enemy(info::find_unitinf(kBomber), {at.x0 + 1, at.z0}, 6, 0, 1, false, false, true, {}, false, 0)
            .unit;
    ASSERT_NE(bomber, nullptr);
    battle::logic::use_t throw_use(info::find_skillinf(kBombThrow), 0, 0, {}, false);
    battle::logic::orders_t orders;
    battle::logic::act_ptr act;
    const uint8_t mode = 3;
    (void)battle::logic::execute_actions(orders, act, *bomber, false, throw_use, nullptr, 1, 0, nullptr, &mode,
                                         nullptr, &player, nullptr, 0, 0);
    int bombs = 0;
    for (const auto& [id, unit] : battle::units_of(*system)) {
        if (!unit || unit->info_id() != kBomb) continue;
        ++bombs;
        EXPECT_TRUE(battle::logic::area_terrain_ok(battle::floor_map_of(*system)->map.get(), unit->cell_area()));
        EXPECT_FALSE(unit->cell_area() == bomber->cell_area());
        EXPECT_FALSE(unit->cell_area() == player->cell_area());
    }
    EXPECT_GE(bombs, 1);
    EXPECT_LE(bombs, 2);
}

}  // namespace item_change_demo_test
