/*
 * Checks valet records and the values derived from them: levels, experience, build-up costs,
 * youkon, youriki, ranks and hit points. All of it works on global state, so SetUp writes the
 * tables, connects a fake configuration and resets the game data before a test creates records for
 * units 50 and 51. Unit 52 has no row and serves as the failing case. Money is ivalue(3); the
 * tests set it before they ask what can be paid.
 */
#include "data/valets.h"

#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/floor_tables.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data_test_util.h"
#include "klib/kdl_reader.h"
#include "support/data_folder.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;
using datatest::fld_file;

class ValetsTest : public ::testing::Test {
protected:
    // The reset comes last, so that values kept from an earlier test, such as the built cost
    // table, are made again from the tables and configuration set here.
    void SetUp() override {
        reload();
        // Levels: 2 starts at 100, 3 at 300, then every 50 (level 99 at 5100).
        std::string levels = datatest::kLevelFields;
        // The row number is the level: level 5 starts at 300 + 50 * 2 = 400 and level 97 at 5000.
        // Row 100 exists, but the highest level stays 99.
        for (int n = 0; n <= 100; ++n) levels += std::to_string(n < 2 ? 0 : n == 2 ? 100 : 300 + 50 * (n - 3)) + "\n";
        data.write("btLevel", fld_file(levels));
        // Valets 50 (natural level 5) and 51 (level 1, keeps its level: flags_e 4), of race 7.
        data.write("btUnit", fld_file(std::string(datatest::kUnitFields) + R"(
            50 0 1 0 0 0 0 1280 0 0  0 0 0 0 0  0  0 0 0 0 0 0
            51 0 1 0 0 0 0 256  0 0  0 0 0 0 0  0  0 0 0 0 0 4
        )"));
        data.write("btRaceNo", fld_file("code:u32 unit:u32 race:i32\n0x1B0001 50 7\n0x1B0001 51 7\n"));
        data.write("btMaster", fld_file(datatest::master_fields() + datatest::master_row(50, {{101, 1, 99}}) +
                                        datatest::master_row(51, {{102, 32767, 2}, {103, 32767, 4}})));
        set_config_source(&config);
        register_data_reset_hooks();
        reset_game_data();
    }
    void TearDown() override {
        reset_game_data();
        // The configuration is a fixture member, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        set_config_source(nullptr);
        reload();
    }
    static void reload() {
        info::unit_table().request_reload();
        info::level_table().request_reload();
        info::raceno_table().request_reload();
        reload_shop_tables();
    }
    // Puts a record into a known state, creating it first if needed. The id must have a unit row,
    // because get_or_create_valet gives a null record without one. The stored best experience is
    // not written here.
    valet_t& valet(int32_t id, int32_t level, int32_t exp) {
        valet_t& v = *get_or_create_valet(id, 1).first;
        v.level = level;
        v.best_level = level;
        v.exp = exp;
        return v;
    }
    testsupport::data_folder data;
    datatest::fake_config config;
};

// Joining at level 2 gives the record 100 experience, while the natural level 5 supplies the best
// level and a best experience of 400. Stored and effective level therefore differ from the start.
TEST_F(ValetsTest, ABelowNaturalJoinKeepsTheNaturalExperienceAsBest) {
    const auto [record, created] = record_valet(50, 2);
    ASSERT_TRUE(record);
    EXPECT_TRUE(created);
    EXPECT_EQ(record->level, 2);
    EXPECT_EQ(record->best_level, 5);
    EXPECT_EQ(record->exp, 100);
    EXPECT_EQ(best_exp(50), 400);
    EXPECT_EQ(valet_stored_level(50), 2);
    EXPECT_EQ(valet_level(50), 5) << "effective level from the best experience";
    EXPECT_FALSE(record_valet(50, 9).second) << "an existing record is kept";
    EXPECT_EQ(get_or_create_valet(52, 1).first, nullptr) << "no unit row";
    EXPECT_EQ(get_or_create_valet(51, 1).first->can_store_level, 1);
    EXPECT_EQ(valet_max_level(), 99);
}

// Level 6 starts at 450, so 420 leaves 30 to go.
TEST_F(ValetsTest, RemainingExperience) {
    valet(50, 5, 420);
    valet(51, 99, 5100);
    EXPECT_EQ(remain_exp(50), 30);
    EXPECT_EQ(remain_exp(51), 0) << "at the cap";
    EXPECT_EQ(remain_exp(52), 0);
}

// Entry n is the price of the step to level n, and the prices are laid out backwards from the cap:
// with cap 99 and with cap 3 alike, the last entry is 999999 and the one before it 1000090.
// Configuration value 10 moves the cap, but not until a reset drops the built table.
TEST_F(ValetsTest, CostTableFromTheDefaults) {
    const std::vector<int32_t>& table = build_up_cost_table();
    ASSERT_EQ(table.size(), 100u);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[99], 999999);
    EXPECT_EQ(table[98], 1000090);
    EXPECT_GT(table[1], table[2]) << "entry 1 is the largest";
    config.ints[10] = 3;
    EXPECT_EQ(build_up_cost_table().size(), 100u) << "built once";
    reset_game_data();
    EXPECT_EQ(build_up_cost_table(), (std::vector<int32_t>{0, 1000190, 1000090, 999999})) << "the reset empties it";
}

// A raise happens whole or not at all: one unit short of 2000089, or one level past 99, leaves
// money and experience as they were.
TEST_F(ValetsTest, BuildUp) {
    struct build_case {
        const char* name;
        int32_t level, exp, levels, money;
        build_up_result_t result;
        int32_t best_exp, effective, money_after;
    };
    // Level 97 to the cap costs entries 98 and 99.
    const int32_t to_cap = 1000090 + 999999;
    const int32_t level3 = build_up_cost_table()[3];
    // In the surplus case level 2 starts at 100, so 299 carries 199. Added to level 3's 300 that
    // makes 499, which lies in level 6, and the result reports 6. The stored value is cut to 349,
    // one below level 4, and the price is that of level 3 alone.
    const build_case cases[] = {
        {"none", 5, 400, 0, 10000000, {}, 400, 5, 10000000},
        {"at the cap", 99, 5100, 1, 10000000, {}, 5100, 99, 10000000},
        {"short of money", 97, 5000, 2, to_cap - 1, {}, 5000, 97, to_cap - 1},
        {"past the cap", 97, 5000, 3, 100000000, {}, 5000, 97, 100000000},
        {"to the cap", 97, 5020, 2, to_cap, {2, 97, 99, true}, 5100, 99, 0},
        // The surplus of 199 above level 2 would reach level 6; the valet stops at the
        // target's last point, while the record's best level keeps the passing raise.
        {"surplus", 2, 299, 1, 100000000, {2, 2, 6, true}, 349, 3, 100000000 - level3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_game_data();
        valet(50, c.level, c.exp);
        valets_mut()[50].best_level = c.level;
        // A new record of unit 50 has the natural 400 as its best experience. The surplus case
        // must start lower, at 299, so the section is overwritten once the record exists.
        int_map_cache_get(int_map_section::bexp).value[50] = c.exp;
        set_ivalue(3, c.money);
        EXPECT_EQ(build_up_valet(50, c.levels), c.result);
        EXPECT_EQ(best_exp(50), c.best_exp);
        EXPECT_EQ(valet_level(50), c.effective);
        EXPECT_EQ(ivalue(3), c.money_after);
        EXPECT_EQ(valet_record(50)->exp, c.exp) << "the record's own exp comes back";
    }
    EXPECT_EQ(build_up_valet(0, 1), build_up_result_t{});
    EXPECT_EQ(build_up_valet(52, 1), build_up_result_t{});
}

// The list holds running totals from the current level, beginning with 0 for no raise. Level 95
// has four steps to the cap, hence five entries. Limited to 2500000, the totals for none, one and
// two levels remain.
TEST_F(ValetsTest, AffordableCosts) {
    valet(50, 95, 4900);
    set_ivalue(3, 2500000);
    const auto all = valet_build_up_costs(50, false);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[4] - all[3], 999999);
    EXPECT_EQ(valet_build_up_costs(50, true).size(), 3u);
    // At the cap the list is empty, without even the leading 0.
    EXPECT_TRUE(build_up_costs(99, 99, false).empty());
    EXPECT_EQ(build_up_costs(-5, 1, false), (std::vector<int64_t>{0, build_up_cost_table()[1]})) << "from level 0";
}

// Slots 1 to 3 use the array index of the same number, and slot 4 means their sum. The pool is 50:
// slot 3 may take 50 - 40 = 10, and slot 1 may hold 50 - 20 = 30, since its own points do not
// count against it.
TEST_F(ValetsTest, YoukonSlotsShareOnePool) {
    valet_t& v = valet(50, 5, 400);
    v.youkon = {0, 20, 20, 0};
    EXPECT_EQ(valet_youkon_limit(50, 3), 10);
    EXPECT_EQ(valet_youkon_limit(50, 1), 30);
    EXPECT_EQ(valet_youkon_limit(50, 4), 50);
    EXPECT_EQ(valet_youkon(50, 4), 40);
    config.ints[182] = 7;
    EXPECT_EQ(compute_add_youkon_cost(50, 3, 15), 70) << "priced as far as the pool allows";
    EXPECT_EQ(add_valet_youkon(50, 3, 15), 10);
    EXPECT_EQ(valet_youkon(50, 3), 10);
    // The return value is the change really made: slot 1 held 20, so taking 30 gives -20.
    EXPECT_EQ(add_valet_youkon(50, 1, -30), -20);
    EXPECT_EQ(valet_youkon(52, 1), 0);
    EXPECT_EQ(valet_youkon_slots(52), (std::array<int32_t, 4>{}));

    config.ints[180] = 100;
    EXPECT_EQ(set_youkon(150), 100);
    EXPECT_EQ(set_youkon(-5), -100);
    EXPECT_EQ(ivalue(4), 0);
}

TEST_F(ValetsTest, YourikiAndRanks) {
    valet(50, 5, 400);
    valet(51, 1, 0);
    EXPECT_EQ(valet_youriki_rank_limit(51), 0) << "no ranks configured";
    EXPECT_EQ(set_valet_youriki(51, 0, 100), 0);
    // Value 191 is the number of ranks; after it come pairs of required youriki and price, one
    // pair per rank. The limit is the largest requirement, 300 from rank 2, and not that of the
    // last rank.
    config.ints = {{191, 3}, {192, 100}, {193, 50}, {194, 300}, {195, 70}, {196, 200}, {197, 1000}};
    EXPECT_EQ(youriki_limit(), 300);
    EXPECT_EQ(valet_youriki_rank_limit(50), 3) << "an ordinary entry allows every rank";
    EXPECT_EQ(valet_youriki_rank_limit(51), 3) << "rank gates 2 and 4, at most R";
    EXPECT_EQ(set_valet_youriki(51, 0, 500), 300);
    EXPECT_EQ(set_valet_youriki(51, 300, 0), -300);
    EXPECT_FALSE(int_map_cache_get(int_map_section::vyriki).value.contains(51)) << "0 is never stored";

    set_valet_youriki(51, 0, 150);
    set_ivalue(3, 100);
    // Rank 9 is clamped to 3. The price sums the ranks passed, 50 + 70 + 1000 = 1120, while the
    // requirement 200 is that of the target rank alone.
    EXPECT_EQ(youriki_rank_plan(51, 0, 9), (youriki_plan_t{0, 1120, 200, 3})) << "clamped, but too poor";
    EXPECT_EQ(youriki_rank_plan(51, 0, 1), (youriki_plan_t{1, 50, 100, 1}));
    EXPECT_EQ(youriki_rank_plan(51, 1, 1), (youriki_plan_t{0, 0, 100, 1}));
    EXPECT_EQ(youriki_rank_up(51, 2), (std::pair<int32_t, bool>{0, false})) << "youriki 150 < 300";
    EXPECT_EQ(youriki_rank_up(51, 1), (std::pair<int32_t, bool>{1, true}));
    EXPECT_EQ(valet_youriki_rank(51), 1);
    EXPECT_EQ(ivalue(3), 50);
    EXPECT_EQ(set_valet_youriki_rank(51, 0), -1);
    EXPECT_FALSE(int_map_cache_get(int_map_section::ryriki).value.contains(51));
}

// The inherited values are stored by race, and units 50 and 51 share race 7. The first record made
// consumes the entry, so the second gets nothing. From a pool of 50, the three wishes for 30
// become 30, 20 and 0.
TEST_F(ValetsTest, RaceInheritanceIsTakenOnce) {
    // best exp, youriki, rank, -, slots 1 to 3
    kdl_build_get().value[7] = {900, 40, 2, 0, 30, 30, 30};
    valet_t& v = *record_valet(51, 1).first;
    EXPECT_EQ(v.youkon, (std::array<int32_t, 4>{0, 30, 20, 0})) << "each slot limited by those set before";
    EXPECT_EQ(valet_youriki(51), 40);
    EXPECT_EQ(valet_youriki_rank(51), 2);
    EXPECT_EQ(best_exp(51), 900);
    EXPECT_TRUE(kdl_build_get().value.empty());
    EXPECT_EQ(record_valet(50, 1).first->youkon[1], 0);
}

// DBL_MAX reports that no hit points are stored, which keeps that state apart from a stored 0. Id
// 0 is no valet: it reads as 0 and refuses a store.
TEST_F(ValetsTest, HitPointsInTheStatusRecord) {
    EXPECT_EQ(valet_hp(50), DBL_MAX);
    EXPECT_EQ(valet_hp(0), 0.0);
    EXPECT_FALSE(set_valet_hp(0, 5.0));
    ASSERT_TRUE(set_valet_hp(50, 0.0));
    EXPECT_EQ(valet_hp(50), 0.0) << "a stored 0 is not a missing entry";
    EXPECT_EQ(status_data().blob_valid, 0);
}

// "dvalet": columns driven by the id column.
TEST_F(ValetsTest, RecordsReadFromTheirColumns) {
    const auto doc = datatest::document(
        R"([[50, "x", 0, 51, 50], [3, 4, 4, 5, 6], [3, 4, 4, 5, 7], [200, 1, 1, 300, 1000], [1, 1, 1, 1, true], [2], []])");
    section_of(section::dvalet).assign(doc);
    // The ids "x" and 0 create no record, but their positions still count, so 51 takes the fourth
    // element of the other columns. Columns shorter than the id column leave the fields unchanged.
    const valet_map_t& map = valets().value;
    ASSERT_EQ(map.size(), 2u);
    const valet_t& a = map.at(50);
    EXPECT_EQ(a.level, 6) << "the repeated id updates the same record";
    EXPECT_EQ(a.best_level, 7);
    EXPECT_EQ(a.exp, 1000);
    EXPECT_EQ(a.youkon, (std::array<int32_t, 4>{0, 1, 2, 0})) << "an unreadable element keeps the field";
    const valet_t& b = map.at(51);
    EXPECT_EQ(b.level, 5);
    EXPECT_EQ(b.exp, 300);
    // No column carries this field; it comes from the unit row of 51.
    EXPECT_EQ(b.can_store_level, 1);
    EXPECT_EQ(b.youkon, (std::array<int32_t, 4>{0, 1, 0, 0}));

    std::vector<uint8_t> again;
    write_valets(map, again);
    const kdl::node_t root = kdl::deserialize(again.data(), again.data() + again.size());
    std::vector<std::vector<int32_t>> columns;
    for (const kdl::node_t& column : *root.list()) {
        columns.emplace_back();
        // The fallback -99 occurs nowhere in the expected columns, so an element that is not an
        // integer makes the comparison fail.
        for (const kdl::node_t& x : *column.list()) columns.back().push_back(x.int_or(-99));
    }
    EXPECT_EQ(columns, (std::vector<std::vector<int32_t>>{{50, 51}, {6, 5}, {7, 5}, {1000, 300}, {1, 1}, {2, 0}, {0, 0}}));
}

}  // namespace
