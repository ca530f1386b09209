/*
 * Checks how rows are picked from the dropped tables for a floor, how they are weighed, and which
 * row stands for an id. Two tables take part at a time: one chosen by difficulty, whose rows carry
 * mode bits, and one chosen by the dungeon mode and rank. Tests that need their own rows write
 * both as files through the fixture, set the dungeon state and then ask the builders. Loaded
 * tables and dungeon state are global, so both are reset around each test. The last test puts the
 * same questions to tables from a mounted archive.
 */
#include "data/dropped_tables.h"

#include "data/dungeon_state.h"
#include "data_test_util.h"
#include "engine/archive.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using datatest::fld_file;
using ids = std::vector<uint32_t>;

// Gives each test its own data folder, and resets on both sides of the test so that a changed mode
// or a written table cannot reach the next one.
class DroppedTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests write their files after this call and do not reload again, so they count on the
        // tables being read on first use.
        data::reload_dropped_tables();
        data::reset_dungeon_state();
    }
    void TearDown() override {
        data::reload_dropped_tables();
        data::reset_dungeon_state();
    }
    // Puts the shared field description in front, so the rows have to follow its column order. A
    // table that is not written reads as having no rows.
    void write(const char* name, const char* rows) { data.write(name, fld_file(std::string(datatest::kDroppedFields) + rows)); }

    // The normal difficulty table and the ordinary mode table.
    void write_normal_and_mode() {
        // A segment is from floor, to floor, rate at from, rate at to, with rates in hundredths: 1
        // 11 100 0 on floor 6 gives 100 - 100 * 5 / 10 = 50, a weight of 0.5. The top byte of the
        // id picks the list: 0x01 traps, 0x02 items, 0x00 extras, and 0x26, 0x29 and 0x2A
        // stoppers. The flags hold mode bits: 0x01 serves modes 0 and 2, 0x20 serves mode 1 at
        // rank 2.
        write("btDroppednormal", R"(
            # id        min max step  segment 1          segment 2      flags
            0x01000001  2   10  4     1 11 100 0         0 0 0 0        0x01
            0x01000002  1   99  1     1 99 30 30         0 0 0 0        0x20
            0x01000003  3   5   0     0 0 0 0            0 0 0 0        0x01
            0x02000005  50  60  1     50 60 10 10        0 0 0 0        0x01
            0x26000001  1   99  1     1 99 10 10         0 0 0 0        0x01
            0x29000001  1   99  1     1 99 20 20         0 0 0 0        0x01
            0x2A000001  1   99  1     1 99 30 30         0 0 0 0        0x01
            0x00000007  1   99  1     1 99 40 40         0 0 0 0        0x01
            0x81000001  1   99  1     1 99 50 50         0 0 0 0        0x01
        )");
        // In mode 0 the row 0x02000005 loses to its normal row, which has bit 0x01, while
        // 0x01000002 stands in for its normal row, which has only 0x20. Flags of 0 do not keep
        // these rows out: the mode bit is tested on the difficulty table alone.
        write("btDropped", R"(
            0x02000005  1   99  1     1 99 70 70         0 0 0 0        0
            0x02000006  1   99  1     1 11 50 50         0 0 0 0        0
            0x01000002  1   99  1     1 99 20 20         0 0 0 0        0
            0x00000008  1   99  2     1 99 60 60         0 0 0 0        0
            0x80000001  1   99  1     1 99 50 50         0 0 0 0        0
        )");
    }

    testsupport::data_folder data;
};

// A row with two rate segments and nothing else.
struct row_bytes {
    // All bytes outside the two segments stay 0, so a rate can come from the segments alone.
    std::array<uint8_t, 36> bytes{};
    row_bytes(std::array<int16_t, 4> first, std::array<int16_t, 4> second) {
        // The first segment fills bytes 16 to 23 and the second 24 to 31, each as from, to, rate
        // at from, rate at to.
        for (size_t i = 0; i < 4; ++i) {
            put(16 + 2 * i, first[i]);
            put(24 + 2 * i, second[i]);
        }
    }
    void put(size_t at, int16_t v) {
        // Low byte first. A negative rate keeps its two's complement bits: -50 is 0xFFCE and is
        // stored as CE, FF.
        bytes[at] = static_cast<uint8_t>(v & 0xFF);
        bytes[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    info::droppedinf_t row() const { return info::droppedinf_t::parse(bytes); }
};

TEST_F(DroppedTablesTest, TablesAreChosenByDifficultyAndByModeAndRank) {
    // Values past the ends fall to the outermost table: -5 is treated like -2, and 3 like 2.
    const struct {
        int32_t difficulty;
        const char* name;
    } by_difficulty[] = {{0, "btDroppednormal"},    {1, "btDroppedeasy"},      {-1, "btDroppedeasy"},
                         {-2, "btDroppedveryeasy"}, {-5, "btDroppedveryeasy"}, {2, "btDroppednightmare"},
                         {3, "btDroppednightmare"}};
    for (const auto& c : by_difficulty)
        EXPECT_STREQ(info::dropped_table_by_difficulty(c.difficulty).name(), c.name) << c.difficulty;

    // Modes 1 and 3 at rank 0 fall back to btDropped with bit 0, a mask that no row's flags can
    // meet. Mode 1 at rank 0 is reached only by passing the pair directly, because
    // set_dungeon_state raises that rank to 1.
    const struct {
        int32_t mode, rank;
        const char* name;
        uint8_t bit;
    } by_mode[] = {
        {0, 0, "btDropped", 0x01},        {2, 0, "btDropped", 0x01},        {2, 3, "btDropped", 0x01},
        {1, 1, "btDroppedkaeraz1", 0x10}, {1, 2, "btDroppedkaeraz2", 0x20}, {1, 3, "btDroppedkaeraz2", 0x20},
        {1, 0, "btDropped", 0x00},        {3, 1, "btDroppedkodoku1", 0x80}, {3, 3, "btDroppedkodoku1", 0x80},
        {3, 0, "btDropped", 0x00},        {4, 2, "btDropped", 0x01},
    };
    for (const auto& c : by_mode) {
        EXPECT_STREQ(info::dropped_table_by_mode(c.mode, c.rank).name(), c.name) << c.mode << "/" << c.rank;
        EXPECT_EQ(info::dropped_mode_bit(c.mode, c.rank), c.bit) << c.mode << "/" << c.rank;
    }
    // The current state decides for the builders.
    data::set_dungeon_state(1, 2, 0, 0);
    // Without arguments, mode and rank come from the dungeon state, so changing it switches table
    // and bit with no reload.
    EXPECT_STREQ(info::dropped_table_by_mode().name(), "btDroppedkaeraz2");
    EXPECT_EQ(info::dropped_mode_bit(), 0x20);
    data::set_dungeon_state(2, 0, 0, 0);
    EXPECT_STREQ(info::dropped_table_by_mode().name(), "btDropped");
    EXPECT_EQ(info::dropped_mode_bit(), 0x01);
}

// Rows of the difficulty table come first, then those of the mode table, so floor 3 gives
// 0x01000003 before 0x01000002. With a step above 0, floor - min must be a multiple of it: for min
// 2 and step 4, floor 6 passes (4) and floor 4 does not (2). Rates play no part, as 0x01000003 is
// listed with rates of 0.
TEST_F(DroppedTablesTest, CandidateListsByKindFloorRangeAndStep) {
    write_normal_and_mode();
    const struct {
        int32_t floor;
        ids traps, items, extras;
    } cases[] = {
        // The step-4 trap on 2, 6 and 10 only; the mode table's trap of the
        // same id as a normal row without bit 0 is listed; the step-0 row is
        // listed on every floor of its range.
        {2, {0x01000001, 0x01000002}, {0x02000006}, {7}},  // the seal row of step 2 on odd floors only
        {3, {0x01000003, 0x01000002}, {0x02000006}, {7, 8}},
        {4, {0x01000003, 0x01000002}, {0x02000006}, {7}},
        {6, {0x01000001, 0x01000002}, {0x02000006}, {7}},
        {10, {0x01000001, 0x01000002}, {0x02000006}, {7}},
        {11, {0x01000002}, {0x02000006}, {7, 8}},
        // The normal row of 0x02000005 is listed here; on other floors it still hides the mode row.
        {55, {0x01000002}, {0x02000005, 0x02000006}, {7, 8}},
        {100, {}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data::trap_candidates(c.floor, 0), c.traps) << c.floor;
        EXPECT_EQ(data::item_candidates(c.floor, 0), c.items) << c.floor;
        EXPECT_EQ(data::extra_candidates(c.floor, 0), c.extras) << c.floor;
    }
    // Only the sign of the selector counts: -7 picks the same stopper as -1, and 9 the same as 1.
    const struct {
        int32_t selector;
        uint32_t id;
    } stoppers[] = {{-1, 0x29000001}, {-7, 0x29000001}, {0, 0x26000001}, {1, 0x2A000001}, {9, 0x2A000001}};
    for (const auto& s : stoppers) {
        EXPECT_EQ(data::stop_candidates(6, 0, s.selector), ids{s.id}) << s.selector;
        const data::dropped_rows_t rows = data::stop_candidates_ex(6, 0, s.selector);
        ASSERT_EQ(rows.rows.size(), 1u) << s.selector;
        EXPECT_EQ(rows.rows[0].id, s.id) << s.selector;
    }
    // Mode 2 reads the same tables as mode 0.
    data::set_dungeon_state(2, 1, 0, 0);
    EXPECT_EQ(data::trap_candidates(6, 0), (ids{0x01000001, 0x01000002}));
    // Mode 1 rank 2: only the normal rows with bit 5, and the (missing) kaeraz2 table.
    data::set_dungeon_state(1, 2, 0, 0);
    // 0x01000002 now comes from its normal row, whose 0x20 matches. 0x01000001 has only 0x01 and
    // drops out, although floor 6 suits its step.
    EXPECT_EQ(data::trap_candidates(6, 0), (ids{0x01000002}));
    EXPECT_TRUE(data::item_candidates(6, 0).empty());
    EXPECT_EQ(droppedinf_count_by_mode(), 0u);
}

// Weights pay no heed to the step: on floor 4 the segment of 0x01000001 gives 100 - 100 * 3 / 10 =
// 70, so 0.7. Rows that weigh 0 are left out, which is why 0x01000003 is a candidate on floor 4
// but is missing here.
TEST_F(DroppedTablesTest, WeightedRowsFollowTheRateSegmentsOnEveryFloor) {
    write_normal_and_mode();
    const struct {
        int32_t floor;
        std::vector<data::dropped_row_t> traps;
    } cases[] = {
        {4, {{0.7, 0x01000001}, {0.2, 0x01000002}}},  // not listed on floor 4, weighted all the same
        {6, {{0.5, 0x01000001}, {0.2, 0x01000002}}},
        {11, {{0.2, 0x01000002}}},  // the end of the segment: rate 0, left out
        {100, {}},
    };
    for (const auto& c : cases) {
        const data::dropped_rows_t got = data::place_traps(c.floor, 0);
        ASSERT_EQ(got.rows.size(), c.traps.size()) << c.floor;
        double sum = 0.0;
        for (size_t i = 0; i < c.traps.size(); ++i) {
            EXPECT_EQ(got.rows[i].id, c.traps[i].id) << c.floor;
            EXPECT_DOUBLE_EQ(got.rows[i].weight, c.traps[i].weight) << c.floor;
            sum += c.traps[i].weight;
        }
        EXPECT_DOUBLE_EQ(got.sum, sum) << c.floor;
    }
    // The hidden mode row of 0x02000005 stays hidden though its normal row weighs 0 on floor 6.
    const data::dropped_rows_t items = data::item_rows_for_floor(6, 0);
    // Which table answers for an id is settled before any weight is looked at; the hidden mode row
    // would have weighed 0.7.
    ASSERT_EQ(items.rows.size(), 1u);
    EXPECT_EQ(items.rows[0], (data::dropped_row_t{0.5, 0x02000006}));
    const data::dropped_rows_t extras = data::extra_rows_for_floor(6, 0);
    // Row 7 of the normal table weighs 0.4 and comes first, so the mode table's row 8 is at index
    // 1.
    ASSERT_EQ(extras.rows.size(), 2u);
    EXPECT_EQ(extras.rows[1], (data::dropped_row_t{0.6, 8})) << "weighted on a floor its step does not list";
    EXPECT_DOUBLE_EQ(extras.sum, 1.0);
}

// 0x81000001 and 0x80000001 span floors 1 to 99 at step 1 with rate 50, and the first has the
// mode's bit, so only the top bit can keep them out.
TEST_F(DroppedTablesTest, TopBitRowsAreNeverListed) {
    write_normal_and_mode();
    for (int32_t floor : {1, 6, 50}) {
        std::vector<uint32_t> all;
        for (const auto& list : {data::trap_candidates(floor, 0), data::item_candidates(floor, 0),
                                 data::extra_candidates(floor, 0), data::stop_candidates(floor, 0, -1),
                                 data::stop_candidates(floor, 0, 0), data::stop_candidates(floor, 0, 1)})
            all.insert(all.end(), list.begin(), list.end());
        for (const auto& rows : {data::place_traps(floor, 0), data::item_rows_for_floor(floor, 0),
                                 data::extra_rows_for_floor(floor, 0), data::stop_candidates_ex(floor, 0, 0)})
            for (const auto& r : rows.rows) all.push_back(r.id);
        for (uint32_t id : all) EXPECT_EQ(id & 0x80000000u, 0u) << std::hex << id << " on " << std::dec << floor;
        // With nothing collected, the loop above would pass without checking a single id.
        EXPECT_FALSE(all.empty());
    }
}

TEST_F(DroppedTablesTest, RateByFloor) {
    // The rate runs in a straight line between the two floors, ends included: {4, 8, 40, 80} on
    // floor 6 gives 40 + 40 * 2 / 4 = 60, so 0.6. Equal floors need a case of their own, as the
    // span would be a division by zero. The last case spans 65535 floors, more than a signed
    // 16-bit value holds, so the sum has to be done in a wider type.
    const struct {
        std::array<int16_t, 4> first, second;
        int32_t floor;
        double weight;
    } cases[] = {
        {{1, 11, 100, 0}, {}, 6, 0.5},
        {{1, 11, 100, 0}, {}, 11, 0.0},
        {{1, 11, 100, 0}, {}, 1, 1.0},
        {{1, 11, 100, 0}, {}, 12, 0.0},
        {{5, 5, 30, 80}, {}, 5, 0.8},                // equal floors: the rate at the to floor
        {{1, 3, 10, 10}, {4, 8, 40, 80}, 6, 0.6},    // the second segment when the first does not hold the floor
        {{1, 8, 10, 10}, {4, 8, 40, 80}, 6, 0.1},    // the first that holds it
        {{1, 3, -50, -50}, {}, 2, 0.0},              // never below 0
        {{-5, 5, 0, 100}, {}, -5, 0.0},
        {{0, 0, 0, 0}, {}, 0, 0.0},
        {{-32768, 32767, 0, 32767}, {}, 32767, 327.67},
    };
    for (const auto& c : cases) {
        const row_bytes r(c.first, c.second);
        EXPECT_DOUBLE_EQ(data::rate_by_floor(r.row(), c.floor), c.weight) << c.first[0] << ".." << c.first[1] << " @" << c.floor;
    }
}

// dropped_row takes the difficulty row if it carries the current mode's bit and otherwise turns to
// the mode table. An id found in neither gives an empty row and a rate of 0.
TEST_F(DroppedTablesTest, FindsCountsAndTheRowOfAnId) {
    write_normal_and_mode();
    EXPECT_EQ(droppedinf_count_by_difficulty(0), 9u);
    EXPECT_EQ(droppedinf_count_by_mode(), 5u);
    EXPECT_EQ(droppedinf_by_difficulty_end(0) - droppedinf_by_difficulty_begin(0), 9);
    EXPECT_EQ(droppedinf_by_mode_end() - droppedinf_by_mode_begin(), 5);
    EXPECT_EQ((*droppedinf_by_mode_begin()).id(), 0x80000001u) << "sorted as signed ids";
    EXPECT_EQ(droppedinf_count_by_difficulty(3), 0u) << "no nightmare table";
    EXPECT_TRUE(droppedinf_find_by_difficulty(0x02000005, 0));
    EXPECT_FALSE(droppedinf_find_by_difficulty(0x02000006, 0));
    EXPECT_FALSE(droppedinf_find_by_mode(0x81000001)) << "only in the difficulty table";
    // Finding by id does reach top-bit rows; it is the lists that leave them out.
    EXPECT_EQ(droppedinf_find_by_mode(0x80000001).id(), 0x80000001u);

    // A difficulty row without the mode's bit gives way to the mode row.
    EXPECT_EQ(data::dropped_row(0x01000002, 0), droppedinf_find_by_mode(0x01000002));
    // Id and floor are the same in both rate checks: 0.2 is the mode row's 20, and 0.3 the normal
    // row's 30 once the state has changed.
    EXPECT_DOUBLE_EQ(data::dropped_rate(0x01000002, 0, 6), 0.2);
    data::set_dungeon_state(1, 2, 0, 0);
    EXPECT_EQ(data::dropped_row(0x01000002, 0), droppedinf_find_by_difficulty(0x01000002, 0));
    EXPECT_DOUBLE_EQ(data::dropped_rate(0x01000002, 0, 6), 0.3);
    EXPECT_FALSE(data::dropped_row(0x02000006, 0)) << "kaeraz2 has no rows";
    EXPECT_EQ(data::dropped_rate(0x02000006, 0, 6), 0.0);
}

// The demo content's nine tables, as the build made them into data files
// and packed them, read from the archive.
TEST_F(DroppedTablesTest, DemoTablesReadFromThePackedArchive) {
    // Mounting comes before the reload, so the tables are read anew with the archive in place.
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    data::reload_dropped_tables();

    // A table that is absent reads as empty rather than failing, so each one is checked for rows;
    // the lookups below touch only some of them.
    for (info::dropped_table_t* table :
         {&info::dropped_normal_table(), &info::dropped_easy_table(), &info::dropped_veryeasy_table(),
          &info::dropped_nightmare_table(), &info::dropped_hard_table(), &info::dropped_kaeraz1_table(),
          &info::dropped_kaeraz2_table(), &info::dropped_kodoku1_table(), &info::dropped_nml_dungeon_table()})
        EXPECT_FALSE(table->records().empty()) << table->name();
    EXPECT_EQ(data::trap_candidates(1, 0), (ids{0x01000001}));
    EXPECT_EQ(data::stop_candidates(3, 0, 0), (ids{0x26000001}));
    EXPECT_EQ(data::item_candidates(1, 0), (ids{0x02000010, 0x02000020, 0x02000030, 0x02000040}));
    EXPECT_DOUBLE_EQ(data::dropped_rate(41, 0, 5), 0.05);
    EXPECT_DOUBLE_EQ(data::dropped_rate(41, 2, 5), 0.2) << "nightmare curses more often";
    data::set_dungeon_state(1, 1, 0, 0);
    EXPECT_EQ(data::trap_candidates(1, 0), (ids{0x01000002})) << "kaeraz1 lists its own trap";

    // The archive is dropped before the reload, so later reads cannot come from it. TearDown
    // reloads too but does not unmount.
    data::reset_dungeon_state();
    ResetArchives();
    data::reload_dropped_tables();
}

}  // namespace
