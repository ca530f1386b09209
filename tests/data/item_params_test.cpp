/*
 * Checks what an item adds to a block of four parameters, and how items are classed as consumable
 * or found as an equipped weapon. The fixture writes unit rows and passive rows for a few item
 * ids, and the tests build items from those rows with a level and appends. The same weapon is
 * measured by three routes, as a summary, as an addition to a block and as damage values, and the
 * results have to agree.
 */
#include "data/item_params.h"

#include "data/item_list.h"

#include "data_test_util.h"
#include "support/data_folder.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::data;
using datatest::fld_file;

constexpr int32_t kWeapon = 0x2000040, kHeavyWeapon = 0x2000041;

class ItemParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reload();
        // Descriptor 0xC9: 3 onto entry 1, then 0.5 times the base's entry 0 onto entry 0.
        data.write("btUnit", fld_file(std::string(datatest::kUnitFields) + R"(
            0x2000040 0x21000020 7 0 100 0x01 0 0 0 0xC9 2 3 0.5 0 0 0 0x01 0 0 0 0 0
            0x2000041 0x21000020 7 0 100 0x10 0 0 0 0x09 0 4 0   0 0 0 0x01 0 0 0 0 0
            0x2000042 0x21000020 6 0 100 0    0 0 0 0    0 0 0   0 0 0 0x01 0 0 0 0 0
            0x2000043 0x21000020 8 0 100 0    0 0 0 0    0 0 0   0 0 0 0x01 0 0 0 0 0
        )"));
        data.write("btPassive", fld_file(std::string(datatest::kPassiveFields) + R"(
            0x2000040  0 0 66 0 0 0 1.5 9 0
            0x24800001 0 0 66 0 0 0 0.5 9 0
        )"));
    }
    void TearDown() override { reload(); }
    static void reload() {
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
    }
    testsupport::data_folder data;
};

TEST_F(ItemParamsTest, ContributionsBonusesAndLevels) {
    item_t weapon(info::find_unitinf(kWeapon), 2);
    weapon.set_level_int(2);
    weapon.append = {3, 0};
    const param_block_t base{10, 20, 30, 40};

    // These parts add up to 2 + 2 + 3 + 2 = 9, the amount that lands in entry 1 of the block
    // below. Entry 0 gets 0.5 x 10 = 5 from the base's entry 0.
    EXPECT_EQ(item_parameter_summary(weapon, base), (std::array<double, 4>{2, 2, 3, 2}));

    param_block_t block{};
    item_add_to_block(weapon, block, base, nullptr);
    EXPECT_EQ(block, (param_block_t{5, 9, 0, 0}));

    passive_table_t given;
    // The weapon's own passive row has the value 1.5, so a count of 3 gives 4.5. The row of
    // 0x24800001 adds nothing here, because the given table does not contain it.
    add_passives_of(given, kWeapon, 3);
    double offset = 0, bonus = 0, level = 0;
    // The functions add to the block they are given, so it is cleared before each use.
    block = {};
    item_parameters(weapon, offset, block, bonus, level, base, &given);
    EXPECT_DOUBLE_EQ(bonus, 4.5) << "a given table replaces the item's own, once per count";

    item_t heavy(info::find_unitinf(kHeavyWeapon), 2);
    block = {};
    item_add_to_block(heavy, block, base, nullptr);
    EXPECT_EQ(block, (param_block_t{0, 4, 0, 0})) << "the descriptor picks entry 1; this kind's sums would go to entry 3";
    EXPECT_EQ(item_parameter_summary(item_t(), base), (std::array<double, 4>{}));
}

TEST_F(ItemParamsTest, DamageValuesConsumablesAndTheEquippedWeapon) {
    // The damage values are what the item would add to a holder of the block.
    const param_block_t holder{10, 20, 30, 40};
    item_t weapon(info::find_unitinf(kWeapon), 2);
    weapon.set_level_int(2);
    weapon.append = {3, 0};
    EXPECT_EQ(weapon.attack_pair(holder), (std::array<double, 4>{5, 9, 0, 0}));
    EXPECT_EQ(item_t(info::find_unitinf(kHeavyWeapon), 2).attack_pair(holder), (std::array<double, 4>{0, 4, 0, 0}));
    EXPECT_EQ(item_t().attack_pair(holder), (std::array<double, 4>{}));

    struct Case {
        int32_t id;
        bool consumable;
    };
    // The first two ids are both of type 7 and still differ, so the type column alone does not
    // decide. Id 0 has no row and must answer false.
    const Case cases[] = {{kWeapon, true}, {kHeavyWeapon, false}, {0x2000042, true}, {0x2000043, false}, {0, false}};
    for (const Case& c : cases) EXPECT_EQ(is_consumable_info(info::find_unitinf(c.id)), c.consumable) << c.id;

    item_list_t list;
    item_t armour(info::find_unitinf(0x2000043), 2);
    for (item_t* r : {&armour, &weapon}) {
        r->flags |= 0x01;
        r->count_or_owner = 7;
    }
    // Copied after the loop, so the spare carries the same equipped flag as the weapon and differs
    // in its owner alone.
    item_t spare = weapon;
    spare.count_or_owner = 8;
    list.records = {armour, spare, weapon};
    ASSERT_NE(list.equipped_weapon(7), nullptr);
    // For owner 7 the search must pass over the armour, which is equipped but no weapon, and the
    // spare, which has another owner. The result points into the list itself and not at a copy.
    EXPECT_EQ(list.equipped_weapon(7), &list.records[2]);
    EXPECT_EQ(list.equipped_weapon(9), nullptr);
    EXPECT_EQ(list.equipped_weapon(0), nullptr) << "owner 0 owns nothing";
}

}  // namespace
