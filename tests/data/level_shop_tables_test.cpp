/*
 * Checks how level, master, deviltry and shop rows turn into answers. The tests write small field
 * files into the fixture's folder, or mount the demo archive, and then call the lookups, which
 * read the rows on demand. Loaded tables outlive a single test, so the fixture asks for a reload
 * before and after each one, and a test that changes the source halfway has to ask again.
 */
#include "data/level_table.h"
#include "data/shop_tables.h"

#include "data/skill_tables.h"
#include "data_test_util.h"
#include "engine/archive.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using datatest::fld_file;
using info::level_result;
using info::level_result_t;

class LevelShopTablesTest : public ::testing::Test {
protected:
    // SetUp runs before the test has written its files, so the reload can merely mark the tables
    // as out of date; the rows come in with the first lookup after the write.
    void SetUp() override { reload(); }
    void TearDown() override { reload(); }
    static void reload() {
        info::level_table().request_reload();
        info::skill_table().request_reload();
        data::reload_shop_tables();
    }
    // Levels 1 to 99: level n starts at 100 * (n - 1).
    void write_levels(int rows = 100) {
        // The row number is the level. Rows 0 and 1 both hold 0, then each row adds 100: row 5
        // holds 400 and row 99, the last by default, holds 9800.
        std::string text = datatest::kLevelFields;
        for (int n = 0; n < rows; ++n) text += std::to_string(n == 0 ? 0 : 100 * (n - 1)) + "\n";
        data.write("btLevel", fld_file(text));
    }
    testsupport::data_folder data;
};

TEST_F(LevelShopTablesTest, ExperienceOfALevel) {
    write_levels();
    const struct {
        int32_t level;
        int32_t exp;
    } cases[] = {{0, 0}, {-3, 0}, {1, 0}, {5, 400}, {99, 9800}, {100, info::unreachable_exp}, {5000, info::unreachable_exp}};
    for (const auto& c : cases) EXPECT_EQ(info::levelinf_exp(c.level), c.exp) << c.level;
    EXPECT_EQ(data::level_from_exp(0), 1);
    // 450 lies between the 400 of level 5 and the 500 of level 6. Exp beyond the last row stops at
    // that row's level.
    EXPECT_EQ(data::level_from_exp(450), 5);
    EXPECT_EQ(data::level_from_exp(2000000000), 99);
}

TEST_F(LevelShopTablesTest, SetLevelReportsTheChange) {
    write_levels();
    // A state is level, best level, exp; the report carries the best level before and after. Exp
    // is pulled into the new level's span: going from 4 to 2 with 350 gives 199, one below the 200
    // of level 3. The cap limits the request, so 50 with cap 8 ends at level 8 and 700, and a
    // request of 0 is raised to level 1.
    const struct {
        data::level_state_t before;
        int32_t level, cap, mode;
        level_result_t report;
        data::level_state_t after;
    } cases[] = {
        // A new best level; exp clamped into level 5.
        {{3, 3, 250}, 5, 99, 0, {level_result::new_best, 3, 5}, {5, 5, 400}},
        {{4, 6, 350}, 2, 99, 0, {level_result::down, 6, 6}, {2, 6, 199}},
        {{4, 6, 350}, 4, 99, 0, {}, {4, 6, 350}},
        // Mode 1 on an equal level still refreshes: exp from 0, clamped up.
        {{4, 6, 350}, 4, 99, 1, {}, {4, 6, 300}},
        {{4, 6, 350}, 5, 99, 0, {level_result::up, 6, 6}, {5, 6, 400}},
        {{4, 6, 350}, 0, 99, 0, {level_result::down, 6, 6}, {1, 6, 0}},
        {{4, 6, 350}, 50, 8, 0, {level_result::new_best, 6, 8}, {8, 8, 700}},
        // The highest level there is has no next level to read.
        {{4, 6, 350}, INT32_MAX, INT32_MAX, 1, {level_result::new_best, 6, INT32_MAX}, {INT32_MAX, INT32_MAX, INT32_MAX}},
    };
    for (const auto& c : cases) {
        data::level_state_t s = c.before;
        EXPECT_EQ(s.set_level(c.level, c.cap, c.mode), c.report) << c.level;
        EXPECT_EQ(s, c.after) << c.level;
    }
}

TEST_F(LevelShopTablesTest, TheTopLevelHoldsExperienceUpToTheUnreachableMark) {
    // Level 2 starts at 100 and the next row holds 2147483647, so the clamp has to stop at
    // 2147483646 to keep the top level's exp short of the mark.
    data.write("btLevel", fld_file(std::string(datatest::kLevelFields) + "0\n0\n100\n2147483647\n"));
    data::level_state_t s{2, 2, 2147483647};
    s.refresh(0);
    EXPECT_EQ(s.exp, 2147483646);
    EXPECT_EQ(info::levelinf_exp(3), info::unreachable_exp);
}

TEST_F(LevelShopTablesTest, MasterWindowsAndRankGates) {
    // The two numbers after a skill are a level window with an open end: 101 is given from level 3
    // to 7, not at 8. A first number of 32767 turns the second into a rank gate, so 102 needs rank
    // 2, at level 5 as well as at 1000. The slot with id 0 gives nothing.
    data.write("btMaster", fld_file(datatest::master_fields() +
                                    datatest::master_row(50, {{101, 3, 8}, {0, 1, 99}, {102, 32767, 2}})));
    const struct {
        int32_t level, rank;
        std::vector<int32_t> skills;
    } cases[] = {{2, 0, {}},     {3, 0, {101}},      {7, 1, {101}},      {8, 1, {}},
                 {8, 2, {102}},  {5, 3, {101, 102}}, {1000, 2, {102}}};
    for (const auto& c : cases) {
        std::vector<int32_t> got;
        for (const auto& item : data::skill_rows_for(50, c.level, c.rank)) {
            got.push_back(item.entry.skill_id());
            EXPECT_EQ(item.value, 0);
            EXPECT_EQ(item.flag, 1);
        }
        EXPECT_EQ(got, c.skills) << "level " << c.level << " rank " << c.rank;
    }
    EXPECT_TRUE(data::skill_rows_for(0, 5, 5).empty());
    EXPECT_TRUE(data::skill_rows_for(51, 5, 5).empty());
    EXPECT_FALSE(info::find_masterinf(51));
}

struct deviltry_case {
    const char* name;
    const char* skills;    // btSkill rows: id tier sflags
    const char* rows;      // btDeviltry rows: skill min_level min_count
    int32_t level;
    std::vector<int32_t> order;
    int32_t max_tier;
    std::map<int32_t, float> rates;  // before stepping one float down
};

class DeviltryTest : public LevelShopTablesTest, public ::testing::WithParamInterface<deviltry_case> {};

TEST_P(DeviltryTest, TiersCountsAndRates) {
    const deviltry_case& c = GetParam();
    std::string skills = datatest::kSkillFields, rows = datatest::kDeviltryFields;
    std::istringstream in(c.skills);
    for (int32_t id, tier, flags; in >> id >> tier >> flags;)
        skills += std::to_string(id) + " 0 " + std::to_string(tier) + " 0 0 0 0 0 " + std::to_string(flags) + " 0 0\n";
    std::istringstream r(c.rows);
    for (int32_t id, level, count; r >> id >> level >> count;)
        rows += std::to_string(id) + " " + std::to_string(level) + " " + std::to_string(count) + " 1 0 0 0 0\n";
    data.write("btSkill", fld_file(skills));
    data.write("btDeviltry", fld_file(rows));

    const auto set = data::build_deviltry_skills(c.level);
    std::vector<int32_t> order;
    for (const auto& item : set->skills) {
        order.push_back(item.entry.skill_id());
        // Every row asked for defaults.
        EXPECT_EQ(item.entry.from_level(), 0);
        EXPECT_EQ(item.entry.to_level(), 32767);
        EXPECT_EQ(item.entry.factor(), 1.0f);
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(set->max_tier, c.max_tier);
    std::map<int32_t, float> expected;
    // The built rates sit one float below the plain quotient. Stepping the expected value the same
    // way allows an exact comparison; for a negative rate the step leads away from zero.
    for (const auto& [tier, rate] : c.rates) expected[tier] = std::nextafter(rate, -INFINITY);
    EXPECT_EQ(set->rates, expected);
    for (const auto& [tier, rate] : set->rates) EXPECT_LT(rate, c.rates.at(tier));
}

// A tier's rate is 1 divided by its count less the count of the tier below. Counts 2 and 3 give
// 1/2 and 1/(3-2); tier 1 at 3 and tier 2 at 1 give 1/3 and 1/(1-3), which is -0.5. A min_count of
// 10 makes the counts 10 and 11, so 0.1 and 1.
INSTANTIATE_TEST_SUITE_P(
    Sets, DeviltryTest,
    ::testing::Values(
        // Tiers 1, 1, 2: counts 2 and 3, rates 1/2 and 1/1. Skill order is the skill file's.
        deviltry_case{"tiers_112", "3 2 0  1 1 0  2 1 0", "1 0 0  2 0 0  3 0 0", 99, {3, 1, 2}, 2, {{1, 0.5f}, {2, 1.0f}}},
        // The higher tier's last row comes first: its count is smaller and its rate negative.
        deviltry_case{"negative", "1 2 0  2 1 0  3 1 0", "1 0 0  2 0 0  3 0 0", 99, {1, 2, 3}, 2, {{1, 1.0f / 3.0f}, {2, -0.5f}}},
        // A row with min_count 10 lifts the running count at once.
        deviltry_case{"min_count", "1 1 0  2 2 0", "1 0 10  2 0 0", 99, {1, 2}, 2, {{1, 0.1f}, {2, 1.0f}}},
        // A level-ranged skill goes last and touches neither the tier nor the rates.
        deviltry_case{"ranged", "1 1 0  2 7 32", "1 0 0  2 0 0", 99, {1, 2}, 1, {{1, 1.0f}}},
        // Rows above the level, and rows of skills without a row, are left out.
        deviltry_case{"level", "1 1 0  2 1 0", "1 0 0  2 50 0  9 0 0", 49, {1}, 1, {{1, 1.0f}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelShopTablesTest, DeviltryHolderReleasesThePreviousSet) {
    data::deviltry_holder_t holder;
    // No skill or deviltry file is written in this test, yet the build still hands back a set
    // object; null is what empties the holder.
    data::deviltry_holder_reset(holder, data::build_deviltry_skills(99));
    EXPECT_TRUE(holder.set);
    data::deviltry_holder_reset(holder, nullptr);
    EXPECT_FALSE(holder.set);
}

TEST_F(LevelShopTablesTest, ShopRowsOfACounterInRowOrder) {
    // The first column is the counter, so the row of counter 2 must not show up under 1. A 0 among
    // the goods keeps its place.
    data.write("btShop", fld_file(std::string(datatest::kShopFields) + "2 7 0 0 0\n1 1 2 0 3\n1 4 0 0 0\n"));
    const auto rows = info::shop_table().equal_range(1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].goods(), (std::array<int32_t, 4>{1, 2, 0, 3}));
    EXPECT_EQ(rows[1].goods()[0], 4);
}

// The demo content's tables, as the build made them into data files and
// packed them: read from the archive, with no loose file beside it.
TEST_F(LevelShopTablesTest, DemoTablesReadFromThePackedArchive) {
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    // The fixture's own reload came before the mount, so the tables have to be asked again to read
    // from the archive.
    reload();

    EXPECT_EQ(info::level_table().records().size(), 11u);
    EXPECT_EQ(info::levelinf_exp(3), 30);
    EXPECT_EQ(info::levelinf_exp(10), info::unreachable_exp);
    ASSERT_EQ(info::shop_table().equal_range(1).size(), 2u);
    EXPECT_EQ(info::shop_table().equal_range(1)[1].goods()[0], 0x21000201);
    EXPECT_EQ(info::exchange_table().find(1).goods()[1], 0x21000402);
    ASSERT_EQ(info::expansion_table().records().size(), 3u);
    EXPECT_EQ(info::expansion_table().records()[2].price(), 5000);
    ASSERT_TRUE(info::find_masterinf(51));
    EXPECT_EQ(info::find_masterinf(51).skill(1).to_level(), 4);
    const auto devil = info::deviltry_table().records();
    ASSERT_EQ(devil.size(), 3u);
    EXPECT_EQ(devil[0].entry().skill_id(), 0x22000001) << "defaults filled in at load";
    EXPECT_EQ(devil[0].entry().to_level(), 32767);
    EXPECT_EQ(devil[2].entry().factor(), 0.5f) << "a row without the request keeps its entry";

    // The archive goes first, so that the lookups after this reload cannot fill the tables from it
    // again.
    ResetArchives();
    reload();
}

}  // namespace
