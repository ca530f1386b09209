/*
 * Checks lookups in the skill table and the rules worked out from its rows: file order, hostility,
 * reach, sorting and MP cost. Each test writes its tables as text through the data folder and then
 * reads them with the info lookups. The tables are shared by the whole program, so the fixture
 * asks for a reload before and after each test; otherwise rows read in one test could turn up in
 * the next.
 */
#include "data/skill_tables.h"

#include "data/floor_tables.h"
#include "data_test_util.h"
#include "support/data_folder.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace dunvel;
using datatest::fld_file;

class SkillTablesTest : public ::testing::Test {
protected:
    void SetUp() override { reload(); }
    void TearDown() override { reload(); }
    static void reload() {
        info::skill_table().request_reload();
        info::condition_inf_table().request_reload();
        info::passive_inf_table().request_reload();
        info::difficulty_table().request_reload();
    }
    // Skill 0x22000002 has three rows with other skills between them. The kind 4 rows name a
    // condition in p0: 0x24000001 has its harm byte set, 0x24000002 has it clear, and 0x24000009
    // has no row.
    void write_skills() {
        data.write("btSkill", fld_file(std::string(datatest::kSkillFields) + R"(
            # id        mp  tier order kind p0         p1 p2  sflags ra rb
            0x22000002  3   0    0     8    5          0  -1  0      0  0x03
            0x22000001  127 0    0     2    0          0  0   0      0  0x04
            0x22000002  0   0    0     4    0x24000001 0  0   0      0  0
            0x22000003  0   0    0     4    0x24000002 0  0   0      0  0
            0x22000002  0   0    0     8    0          0  0   0      0  0
            0x22000004  0   0    0     4    0x24000009 0  0   0      0  0
        )"));
        data.write("btCondition", fld_file(std::string(datatest::kConditionFields) + R"(
            0x24000002 0 0 0
            0x24000001 0 1 0
        )"));
    }
    testsupport::data_folder data;
};

TEST_F(SkillTablesTest, RowsOfASkillKeepFileOrder) {
    write_skills();
    const auto rows = info::skillinf_equal_range(0x22000002);
    ASSERT_EQ(rows.size(), 3u);
    // The order column is 0 in every row written, so 0, 2 and 4 are the rows' positions in the
    // file, counted over all skills.
    EXPECT_EQ(rows[0].order(), 0);
    EXPECT_EQ(rows[1].order(), 2);
    EXPECT_EQ(rows[2].order(), 4);
    EXPECT_EQ(rows[1].action_kind(), 4);
    EXPECT_EQ(info::find_skillinf(0x22000002).order(), 0);
    EXPECT_FALSE(info::find_skillinf(0x22000009));
    EXPECT_TRUE(info::skillinf_equal_range(0x22000009).empty());
}

TEST_F(SkillTablesTest, HostilityReachAndFileOrder) {
    write_skills();
    const auto rows = info::skillinf_equal_range(0x22000002);
    EXPECT_TRUE(skill_is_hostile(rows[0])) << "kind 8 with a negative amount";
    EXPECT_TRUE(skill_is_hostile(rows[1])) << "kind 4, harmful condition";
    EXPECT_FALSE(skill_is_hostile(rows[2])) << "kind 8 without a negative amount";
    EXPECT_TRUE(skill_is_hostile(info::find_skillinf(0x22000001))) << "kind 2";
    EXPECT_FALSE(skill_is_hostile(info::find_skillinf(0x22000003))) << "kind 4, harmless condition";
    EXPECT_FALSE(skill_is_hostile(info::find_skillinf(0x22000004))) << "kind 4, condition without a row";
    EXPECT_FALSE(skill_is_hostile(info::skillinf_t()));

    EXPECT_EQ(skill_reach_class(rows[0]), 2);
    EXPECT_EQ(skill_reach_class(info::find_skillinf(0x22000001)), 1);
    EXPECT_EQ(skill_reach_class(rows[1]), 0);

    // Skills sort by where their first row stands in the file, here 0 and 1, so the larger id
    // comes first.
    EXPECT_TRUE(skill_order_less(0x22000002, 0x22000001));
    EXPECT_FALSE(skill_order_less(0x22000001, 0x22000002));
    EXPECT_TRUE(skill_order_less(0x22000004, 0x22000009)) << "a skill without rows comes last";
    EXPECT_FALSE(skill_order_less(0x22000009, 0x22000004));
    // Two skills without rows are equal, neither before the other, as sorting needs.
    EXPECT_FALSE(skill_order_less(0x22000009, 0x22000008));
}

TEST_F(SkillTablesTest, MpCostRules) {
    data.write("btSkill", fld_file(std::string(datatest::kSkillFields) + R"(
        1 127 0 0 2 0 0 0 0 0 0
        2 10  0 0 2 0 0 0 0 0 0
        3 0   0 0 2 0 0 0 0 0 0
        4 -3  0 0 2 0 0 0 0 0 0
    )"));
    const info::skillinf_t all = info::find_skillinf(1), ten = info::find_skillinf(2);
    const info::skillinf_t zero = info::find_skillinf(3), negative = info::find_skillinf(4);
    const uint32_t free = 0x02;
    struct Case {
        info::skillinf_t row;
        int32_t mp;
        uint32_t flags;
        int32_t cost;
        bool usable;
        int32_t after;
    };
    // A table value of 127 costs all the MP there is, held between 1 and the limit 20: 5 costs 5,
    // 0 costs 1, and 50 costs 20 and leaves 30. The free flag makes a skill usable without
    // lowering the reported cost, and a negative cost gives no MP back.
    const Case cases[] = {
        {all, 5, 0, 5, true, 0},    {all, 0, 0, 1, false, -1},  {all, 50, 0, 20, true, 30},
        {ten, 0, free, 10, true, 0}, {ten, 9, 0, 10, false, -1}, {ten, 10, 0, 10, true, 0},
        {zero, 0, 0, 0, true, 0},    {negative, 2, 0, -3, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.row.id() << " mp " << c.mp);
        EXPECT_EQ(auto_byte_value(c.row, c.mp, 20), c.cost);
        EXPECT_EQ(skill_mp_usable(c.row, c.mp, 20, c.flags), c.usable);
        if (c.usable) {
            // The -1 in the unusable rows is only a filler and is not compared.
            EXPECT_EQ(skill_mp_after_use(c.row, c.mp, 20, c.flags), c.after);
        }
    }
    // MP from a save near the bottom of the range stops there.
    EXPECT_EQ(skill_mp_after_use(ten, INT32_MIN + 3, 20, 0), INT32_MIN);
    // Even the smallest cost of 1 would take this value out of the 32-bit range.
    EXPECT_EQ(skill_mp_after_use(all, INT32_MIN, 20, 0), INT32_MIN);
}

}  // namespace
