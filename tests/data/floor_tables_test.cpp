/*
 * Checks the lookups for floors, difficulties and level bands against small tables that the tests
 * write into a data folder. The fixture puts its own configuration sources in place and asks the
 * floor and difficulty tables to reload before and after a test, so rows from one test do not
 * reach the next. A floor's weights depend on the rows and on the configuration together, so both
 * are set before the first lookup.
 */
#include "data/floor_tables.h"

#include "data_test_util.h"
#include "engine/hook_slot.h"
#include "support/data_folder.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace dunvel;
using datatest::fld_file;

// The first cap, at file scope because config_number is a plain function and cannot reach the
// fixture. Its value stays from one test to the next, so a test that depends on it sets it first.
double g_cap1 = 1.0;
double config_number(uint32_t n, double fallback) { return n == 93 ? g_cap1 : n == 94 ? 0.45 : fallback; }

class FloorTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reload();
        config_source_hook.emplace(&data::set_config_source, &config);
        config_number_source_hook.emplace(&data::set_config_number_source, &config_number);
    }
    void TearDown() override {
        config_source_hook.reset();
        config_number_source_hook.reset();
        reload();
    }
    static void reload() {
        info::floor_table().request_reload();
        info::difficulty_table().request_reload();
    }
    void write_floors() {
        data.write("btFloor", fld_file(std::string(datatest::kFloorFields) + R"(
            # serial stage        no kind names field   b92 b93  w1..w16                                 flags
            20 5 0x25100009 2 3 0 "Cave" 0 0  0.5 0.3 0.4 0 0 0 0 0 0 0 0 0 0 0 0 0      1
            10 4 0x25100009 1 0 1 "Cave" 0 0  0.5 0.3 0.4 0 0 0 0 0 0 0 0 0 0 0 0 0      0
            30 6 0x25100009 3 0 0 "Cave" 0 0  0 0 0.9 0 0 0 0 0 0 0 0 0 0 0 0 0          1
            40 7 0x2510000A 1 0 0 "Hall" 0 0  0.1 0 0.9 0 0 0 0 0 0 0 0 0 0 0 0 0        2
        )"));
    }

    testsupport::data_folder data;
    datatest::fake_config config;
    std::optional<dunvel::scoped_hook> config_source_hook;
    std::optional<dunvel::scoped_hook> config_number_source_hook;
};

TEST_F(FloorTablesTest, FlaggedFloorsHaveTheSelectedWeightCappedAndSpread) {
    config.ints[92] = 3;
    g_cap1 = 0.2;
    write_floors();
    const info::floorinf_t capped = floorinf_find(20);
    ASSERT_TRUE(capped);
    // Weights are numbered from 0 but the selected column from 1, so column 3 is weight 2. Its 0.4
    // is cut to 0.2, and the 0.2 taken off is shared by the two other positive weights: 0.5 + 0.1
    // and 0.3 + 0.1. Weight 3 was 0 and gets no share.
    EXPECT_FLOAT_EQ(capped.group_weight(2), 0.2f);
    EXPECT_FLOAT_EQ(capped.group_weight(0), 0.6f);
    EXPECT_FLOAT_EQ(capped.group_weight(1), 0.4f);
    EXPECT_EQ(capped.group_weight(3), 0.0f);
    EXPECT_FLOAT_EQ(floorinf_find(10).group_weight(2), 0.4f) << "unflagged floor";
    EXPECT_FLOAT_EQ(floorinf_find(30).group_weight(2), 0.9f) << "only positive weight is kept";
    // The excess of 0.9 - 0.45 = 0.45 goes to the one other positive weight, 0.1 + 0.45 = 0.55.
    EXPECT_FLOAT_EQ(floorinf_find(40).group_weight(2), 0.45f) << "bit 1 takes the second cap";
    EXPECT_FLOAT_EQ(floorinf_find(40).group_weight(0), 0.55f);
    EXPECT_EQ(floorinf_find(40).group_weight(16), 0.0f);
    EXPECT_EQ(floorinf_find(40).group_weight(-1), 0.0f);
}

TEST_F(FloorTablesTest, ColumnOutsideOneToSixteenChangesNothing) {
    // This cap lies below the 0.5 in column 1, so a column of 0 wrongly taken as 1 would show in
    // weight 0.
    g_cap1 = 0.2;
    for (int32_t k : {0, 17, -1}) {
        config.ints[92] = k;
        reload();
        write_floors();
        EXPECT_FLOAT_EQ(floorinf_find(20).group_weight(2), 0.4f) << k;
        EXPECT_FLOAT_EQ(floorinf_find(20).group_weight(0), 0.5f) << k;
    }
}

TEST_F(FloorTablesTest, StageIdFindsTheStagesFirstFloorInSerialOrder) {
    write_floors();
    // The file lists this stage's floors as 20, 10, 30, so an answer of 10 shows that the serial
    // decides and not the row order.
    EXPECT_EQ(floorinf_find_any(0x25100009).serial(), 10);
    EXPECT_EQ(floorinf_find_any(0x2510000A).serial(), 40);
    EXPECT_FALSE(floorinf_find_any(0x2510000B));
    // A number that is no stage id is looked up as a serial.
    EXPECT_EQ(floorinf_find_any(30).serial(), 30);
    EXPECT_FALSE(floorinf_find_any(-1));
    EXPECT_EQ(floorinf_find(10).field_name(), "Cave");
    EXPECT_EQ(floorinf_find(20).floor_kind(), 3);
}

TEST_F(FloorTablesTest, DifficultyLookupFallsBackToTheNearestRecord) {
    // The keys are out of order on purpose. Two cases below lie midway between keys, -1 between -2
    // and 0, and 2 between 1 and 3, and both go to the key nearer zero.
    data.write("btDifficulty", fld_file(std::string(datatest::kDifficultyFields) + "3 3\n-2 102\n1 1\n0 100\n"));
    const struct {
        int32_t d;
        int32_t key;
    } cases[] = {{-5, -2}, {-2, -2}, {-1, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 3}, {7, 3}};
    for (const auto& c : cases) EXPECT_EQ(difficultyinf_find(c.d).difficulty(), c.key) << c.d;
    EXPECT_EQ(difficultyinf_find(7).rule_flags(), 3u);
}

TEST_F(FloorTablesTest, DifficultyZeroWithoutItsRecordAndEmptyTablesGiveTheDefault) {
    data.write("btDifficulty", fld_file(std::string(datatest::kDifficultyFields) + "2 0\n1 0\n"));
    const info::difficultyinf_t d0 = difficultyinf_find(0);
    // Difficulty 0 does not borrow a neighbour's record, although key 1 is there and -4 does fall
    // back to it.
    EXPECT_EQ(d0, default_difficultyinf());
    EXPECT_EQ(difficultyinf_find(-4).difficulty(), 1);

    // An empty table (no file at all, or a file without records) never reads past it.
    for (bool with_file : {false, true}) {
        reload();
        if (with_file) data.write("btDifficulty", fld_file(datatest::kDifficultyFields));
        else data.remove("btDifficulty");
        for (int32_t d : {-3, 0, 5}) {
            const info::difficultyinf_t r = difficultyinf_find(d);
            ASSERT_EQ(r, default_difficultyinf()) << d;
            EXPECT_EQ(r.difficulty(), 0);
            EXPECT_EQ(r.factors(), (std::array<float, 4>{1, 1, 1, 1}));
            EXPECT_EQ(r.rule_flags(), 0u);
            EXPECT_EQ(r.chance_a(4), 0.0f) << "stage index outside the four";
        }
    }
}

TEST(LevelBands, FirstBandAtOrAboveTheLevel) {
    const std::array<int16_t, 12> bands{5, 10, 9, 20, 0, 30, 40, 50};
    // The array holds pairs of threshold and value: level 3 stops at threshold 5 and gets 10,
    // level 7 stops at 9 and gets 20. Level 12 must not run on past the zero to the pair {40, 50}.
    EXPECT_EQ(level_band_lookup(3, bands, -1), 10);
    EXPECT_EQ(level_band_lookup(7, bands, -1), 20);
    EXPECT_EQ(level_band_lookup(12, bands, -1), -1) << "the zero threshold ends the bands";
    const std::array<int16_t, 12> full{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    EXPECT_EQ(level_band_lookup(6, full, 0), 6);
    EXPECT_EQ(level_band_lookup(7, full, 0), 0);
    EXPECT_EQ(info::stage_index(0x25100008), 1);
    EXPECT_EQ(info::stage_index(0x2510000A), 3);
    EXPECT_EQ(info::stage_index(0x25100007), 0);
}

}  // namespace
