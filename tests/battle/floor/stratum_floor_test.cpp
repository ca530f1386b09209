/*
 * Checks floor generation from a seed and a numbered room record through generate_floor, which
 * writes into a holder and reports a size. Mode 0 joins rooms with corridors, while modes 1, 2 and
 * 3 make one open room of the record's, a drawn or a default size. Records and configuration go to
 * a data folder first and the loaded tables are then reset, because generation reads them from
 * there. Expected results come from replaying the same draws on a copied engine or from comparing
 * serialized generators. The random engine, the tables and the log are shared state, so tests
 * reset or drain them before relying on them.
 */
#include "battle/floor/stratum_floor.h"

#include "data/bt_config.h"
#include "battle/floor/radar_record.h"
#include "battle/floor/stratum_records.h"
#include "engine/byte_io.h"
#include "engine/rules_random.h"
#include "klib/fld_writer.h"
#include "klib/kdl_writer.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace stratum_floor_test {

using namespace dunvel;
using namespace dunvel::stratum;

// Spreads small consecutive test numbers over the four state words; unsigned arithmetic wraps,
// which is well defined. The constant last word keeps the state from being all zero, so no seed
// made here takes the fallback path.
xor128_engine seed_of(uint32_t s) { return {s * 2654435761u + 7u, 0xA5A5A5A5u ^ s, 0x0F0F0F0Fu + s, 0x13579BDFu}; }

// Serializes one record as an id and 16 integers, 4 + 16 * 4 = 68 bytes, the record size
// write_rooms declares. Missing trailing parameters become 0 and extra ones are dropped. As the
// tests use them, the parameters hold the block grid, the smallest and largest room in blocks, the
// room count range, the smallest and largest block in cells, the smallest room in cells and the
// open floor's size.
std::vector<uint8_t> room_record(uint32_t id, const std::vector<int32_t>& params) {
    std::vector<uint8_t> out;
    byte_writer w(out);
    w.u32(id);
    for (size_t i = 0; i < 16; ++i) w.i32(i < params.size() ? params[i] : 0);
    return out;
}

class FloorDriver : public ::testing::Test {
protected:
    // Resetting on both sides of a test keeps its records and configuration from reaching the next
    // one. The data folder is a member, so it still exists while TearDown runs.
    void SetUp() override {
        reload_floor_tables();
        btConfig::unload();
    }
    void TearDown() override {
        reload_floor_tables();
        btConfig::unload();
    }
    // Replaces the whole room table, so one call must carry every record a test needs. The reload
    // has to follow the write, or lookups could still use the previous table.
    void write_rooms(const std::vector<std::vector<uint8_t>>& records) {
        std::vector<uint8_t> all;
        for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
        data.write("btRoom", kdl::make_fld1(all, 68));
        reload_floor_tables();
    }
    testsupport::data_folder data;
};

TEST_F(FloorDriver, DefaultFloorsLinkEveryPairOfRooms) {
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        floor_holder_t holder;
        // Starts at -1 to prove that mode 0 writes a size of 0 x 0 instead of leaving the argument
        // alone.
        horizontal_t<int> size{-1, -1};
        ASSERT_TRUE(generate_floor(holder, seed_of(seed), nullptr, nullptr, 0, 5, &size));
        EXPECT_EQ(size, (horizontal_t<int>{0, 0}));
        const implement_t& map = *holder.map;
        ASSERT_EQ(map.room_count(), 9u) << "seed " << seed;
        for (uint32_t i = 0; i < 9; ++i) {
            const h_rect_t<int> a = map.room_rect(i);
            // Routes run from the top-left cell of one room to the bottom-right cell of the other.
            // Rectangles exclude x1 and y1, hence the -1 below. Ordered pairs are tested, so 9
            // rooms give 72 routes per floor and both directions are covered.
            const grid_no from = a.x0 + a.y0 * static_cast<int>(map.width());
            for (uint32_t j = 0; j < 9; ++j) {
                if (i == j) continue;
                const h_rect_t<int> b = map.room_rect(j);
                const grid_no to = (b.x1 - 1) + (b.y1 - 1) * static_cast<int>(map.width());
                const route_t route = map.find_route(from, to);
                ASSERT_GE(route.size(), 3u) << "seed " << seed << " rooms " << i << " " << j;
                ASSERT_EQ(route.front(), from);
                ASSERT_EQ(route.back(), to);
            }
        }
        // Every 50th seed is generated a second time, 20 floors in all, to show that a seed alone
        // fixes both the layout and the corridors.
        if (seed % 50 == 0) {
            floor_holder_t again;
            ASSERT_TRUE(generate_floor(again, seed_of(seed), nullptr, nullptr, 0, 5, nullptr));
            ASSERT_EQ(write_radar_record(again.map->generator()), write_radar_record(map.generator())) << seed;
            ASSERT_EQ(again.map->corridors(), map.corridors()) << seed;
        }
    }
}

// An xorshift engine whose state is all zero yields zeros for ever, so such a seed must be swapped
// for a fixed one. Modes 0 and 2 both draw, which would expose a swap made in one of them but not
// the other.
TEST_F(FloorDriver, AnAllZeroSeedGivesTheFloorsOfTheFallbackSeed) {
    write_rooms({room_record(1000, {5, 5, 1, 1, 2, 2, 6, 9, 10, 10, 13, 13, 6, 6, 21, 15})});
    const xor128_engine zero{0, 0, 0, 0}, fallback{123456789u, 362436069u, 521288629u, 0u};
    for (int mode : {0, 2}) {
        floor_holder_t from_zero, from_fallback;
        ASSERT_TRUE(generate_floor(from_zero, zero, nullptr, nullptr, mode, 1000, nullptr)) << mode;
        ASSERT_TRUE(generate_floor(from_fallback, fallback, nullptr, nullptr, mode, 1000, nullptr)) << mode;
        EXPECT_EQ(write_radar_record(from_zero.map->generator()), write_radar_record(from_fallback.map->generator()));
        // Record 1000 allows 6 to 9 rooms; the bound means nothing for the single room of an open
        // floor.
        if (mode == 0) {
            EXPECT_GE(from_zero.map->room_count(), 6u);
        }
    }
}

TEST_F(FloorDriver, WithoutARecordTheDefaultsAreUsedAndNothingIsDrawnBeforehand) {
    floor_holder_t holder;
    ASSERT_TRUE(generate_floor(holder, seed_of(3), nullptr, nullptr, 0, 2000, nullptr));
    ROGUE::CRogueMap direct;
    // Generation leaves the shared engine advanced, so it is seeded again before the three phases
    // run by hand. They must run in this order, each drawing where the last one stopped; a single
    // extra draw inside generate_floor would make the two serialized floors differ.
    xor128_rules() = seed_of(3);
    ASSERT_TRUE(direct.SplitRect(9, 9, 5, 5, 1, 1, 2, 2) && direct.SetPass() && direct.SetTip(10, 10, 13, 13, 6, 6));
    EXPECT_EQ(write_radar_record(holder.map->generator()), write_radar_record(direct));
}

TEST_F(FloorDriver, ARoomCountRangeIsDrawnFromACopyOfTheSeed) {
    // Count range stored as (7, 4): the draw is over [4, 7].
    write_rooms({room_record(1500, {6, 6, 1, 1, 2, 2, 7, 4, 10, 10, 13, 13, 6, 6, 30, 20})});
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        xor128_engine copy = seed_of(seed);
        // Drawing from a copy leaves the shared engine at the start of the seed for the layout
        // phases. The sorted bounds 4 and 7 are both reachable.
        const int32_t count = uniform_int(copy, 4, 7);
        floor_holder_t holder;
        ASSERT_TRUE(generate_floor(holder, seed_of(seed), nullptr, nullptr, 0, 1500, nullptr));
        EXPECT_EQ(holder.map->room_count(), static_cast<uint32_t>(count)) << seed;
        // The grid is 6 blocks wide in the record and 5 by default, so this shows the record was
        // really used.
        EXPECT_EQ(holder.map->generator().W, 6);
    }
}

TEST_F(FloorDriver, AnInfeasibleRecordFailsWithTheGeneratorsError) {
    // 2 x 2 blocks cannot hold three rooms of 2 x 2 blocks.
    write_rooms({room_record(1100, {2, 2, 2, 2, 2, 2, 3, 3, 10, 10, 13, 13, 6, 6}),
                 room_record(1101, {5, 5, 1, 1, 2, 2, 9, 9, 10, 10, 20, 20, 14, 14})});
    floor_holder_t holder;
    // Drains earlier output so that the comparison below sees just the lines of this call.
    data.take_log();
    try {
        static_cast<void>(generate_floor(holder, seed_of(1), nullptr, nullptr, 0, 1100, nullptr));
        FAIL() << "no exception";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "rouge map error.");
    }
    EXPECT_EQ(data.take_log(), "CreateRogueMap: SplitRect error.\r\n");
    EXPECT_EQ(xor128_rules(), seed_of(1)) << "seeded, and not drawn from";
    EXPECT_FALSE(holder.map);

    // Rooms of 14 cells in blocks that may be 10 wide: once they cannot fit,
    // the third phase fails instead of drawing for ever.
    int failures = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        try {
            static_cast<void>(generate_floor(holder, seed_of(seed), nullptr, nullptr, 0, 1101, nullptr));
            // generate_floor returns false for a holder that already has a map, so a success must
            // be cleared before the next seed. After a failure the holder is still empty.
            holder.map.reset();
        } catch (const std::domain_error&) {
            ++failures;
            EXPECT_EQ(data.take_log(), "CreateRogueMap: SetTip error.\r\n");
        }
    }
    EXPECT_GT(failures, 0);
}

TEST_F(FloorDriver, OpenFloors) {
    write_rooms({room_record(1200, {5, 5, 1, 1, 2, 2, 9, 9, 10, 10, 13, 13, 6, 6, 30, 20})});
    floor_holder_t holder;
    horizontal_t<int> size;
    ASSERT_TRUE(generate_floor(holder, seed_of(1), nullptr, nullptr, 1, 1200, &size));
    EXPECT_EQ(size, (horizontal_t<int>{30, 20}));
    const implement_t& map = *holder.map;
    // The wall border adds 4 to the width and 5 to the height: two cells on the left, right and
    // top, three at the bottom. So 30 x 20 becomes 34 x 25, with the room at 2 to 32 by 2 to 22,
    // ends excluded.
    EXPECT_EQ(map.width(), 34u);
    EXPECT_EQ(map.height(), 25u);
    EXPECT_EQ(map.room_count(), 1u);
    EXPECT_EQ(map.room_rect(0), (h_rect_t<int>{2, 2, 32, 22}));
    EXPECT_TRUE(map.room_exits(0).empty());
    EXPECT_TRUE(map.corridors().empty());
    const auto& g = map.generator();
    EXPECT_EQ(g.cellRooms.front(), (ROGUE::CRogueMap::Rect{0, 0, 34, 25}));
    EXPECT_EQ(g.blocks.front().type, ROGUE::CRogueMap::kRoom);
    EXPECT_EQ(g.cell_at(2, 2).block, 1);
    EXPECT_EQ(g.cell_at(1, 2).kind, ROGUE::CRogueMap::kCellWall);
    EXPECT_EQ(g.cell_at(2, 22).kind, ROGUE::CRogueMap::kCellWall) << "three rows of wall at the bottom";

    EXPECT_FALSE(generate_floor(holder, seed_of(2), nullptr, nullptr, 3, 1200, &size)) << "the holder has a map";
    EXPECT_EQ(size, (horizontal_t<int>{21, 15})) << "the size is still reported";

    // Mode 2 draws the height first, then the width, from a copy of the seed.
    xor128_engine copy = seed_of(4);
    // Declarators are evaluated from left to right, so h really takes the first draw. Two draws as
    // arguments of one call would have no fixed order.
    const int32_t h = uniform_int(copy, 10, 20), w = uniform_int(copy, 10, 20);
    floor_holder_t drawn;
    ASSERT_TRUE(generate_floor(drawn, seed_of(4), nullptr, nullptr, 2, 1200, &size));
    EXPECT_EQ(size, (horizontal_t<int>{w, h}));
    EXPECT_EQ(drawn.map->width(), static_cast<uint32_t>(w + 4));

    struct Case {
        int mode;
        uint32_t id;
    };
    // Each case ends at the default 21 x 15, or 25 x 20 with walls: mode 3, modes 1 and 2 without
    // a record, and an unknown mode.
    for (const Case c : {Case{3, 1200}, Case{1, 1300}, Case{2, 1300}, Case{-1, 1200}}) {
        floor_holder_t other;
        ASSERT_TRUE(generate_floor(other, seed_of(5), nullptr, nullptr, c.mode, c.id, nullptr)) << c.mode;
        EXPECT_EQ(other.map->width(), 25u) << c.mode << " " << c.id;
        EXPECT_EQ(other.map->height(), 20u);
    }

    ROGUE::CRogueMap bad;
    EXPECT_THROW(build_open_floor(bad, -1, 5), std::domain_error);
    EXPECT_THROW(build_open_floor(bad, 100000, 100000), std::domain_error);
}

TEST_F(FloorDriver, SizesPastTheLargestFloorAreRefusedWithALogLine) {
    const std::string blocks = "CreateRogueMap: room record %u asks for %s blocks of up to %s cells, past a floor's "
                               "256 blocks or 1024 cells a side.\r\n";
    // Builds the expected line by filling the placeholders in order; once the first %s is
    // replaced, the next search finds the second.
    auto layout = [&](uint32_t id, const char* grid, const char* cells) {
        std::string line = blocks;
        line.replace(line.find("%u"), 2, std::to_string(id));
        line.replace(line.find("%s"), 2, grid);
        line.replace(line.find("%s"), 2, cells);
        return line;
    };
    auto open = [](int w, int h) {
        return "build_open_floor: a " + std::to_string(w) + " x " + std::to_string(h) +
               " floor is not between 0 x 0 and 1020 x 1019.\r\n";
    };
    write_rooms({room_record(1400, {232, 5, 1, 1, 2, 2, 9, 9, 10, 10, 13, 13, 6, 6, 21, 15}),
                 room_record(1401, {5, 5, 1, 1, 2, 2, 9, 9, 10, 10, 13, 13, 6, 6, 1020, 1019}),
                 room_record(1402, {5, 5, 1, 1, 2, 2, 9, 9, 10, 10, 300, 13, 6, 6, 1021, 15}),
                 room_record(1403, {5, 5, 1, 1, 2, 2, 9, 9, 10, 10, 13, 13, 6, 6, 21, 1020}),
                 room_record(1404, {5, 5, 1, 1, 2, 2, 9, 9, 10, 10, 13, 13, 6, 6, 0x7FFFFFF0, 0x7FFFFFF0}),
                 // One room among 63 passage blocks: corridors that loop past counting.
                 room_record(1405, {8, 8, 1, 1, 2, 2, 1, 1, 10, 10, 13, 13, 6, 6, 21, 15})});
    struct Case {
        int mode;
        uint32_t id;
        std::string log;  // empty: the floor is made
    };
    // The open size plays no part in mode 0, so 1401 passes there too. 1400 asks for 232 * 5 =
    // 1160 blocks, and 1402 for 5 * 301 = 1505 cells across. In mode 1, 1021 + 4 and 1020 + 5 both
    // give 1025, one cell too many. The sides of 1404 would overflow 32 bits if multiplied.
    const Case cases[] = {
        {0, 1400, layout(1400, "232 x 5", "13 x 13")},
        {0, 1401, ""},
        {0, 1402, layout(1402, "5 x 5", "300 x 13")},
        {0, 1405, "walk_corridors: the corridors branch past 2097152 steps; the floor is refused.\r\n"},
        {1, 1401, ""},  // the largest open floor: 1024 x 1024 cells
        {1, 1402, open(1021, 15)},
        {1, 1403, open(21, 1020)},
        {1, 1404, open(0x7FFFFFF0, 0x7FFFFFF0)},
    };
    // The bounds themselves: blocks (with their separating cell, at least 8 cells).
    struct Fit {
        int w, h, min_w, min_h, max_w, max_h;
        bool fits;
    };
    // At 7 cells plus 1, 128 blocks take exactly 1024 cells; at 8 plus 1 they take 1152. Likewise
    // 73 * 14 = 1022 fits and 74 * 14 = 1036 does not. An empty grid is refused, and blocks of 1
    // cell count as 8.
    for (const Fit& f : {Fit{16, 16, 10, 10, 13, 13, true}, Fit{16, 17, 7, 7, 7, 7, false},
                         Fit{128, 2, 7, 7, 7, 7, true}, Fit{128, 2, 8, 7, 8, 7, false}, Fit{73, 1, 13, 10, 13, 10, true},
                         Fit{74, 1, 10, 10, 13, 13, false}, Fit{0, 5, 10, 10, 13, 13, false}, Fit{5, 5, 1, 1, 1, 1, true}})
        EXPECT_EQ(ROGUE::CRogueMap::LayoutFits(f.w, f.h, f.min_w, f.min_h, f.max_w, f.max_h), f.fits) << f.w << " x " << f.h;

    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " record " << c.id);
        data.take_log();
        floor_holder_t holder;
        if (c.log.empty()) {
            ASSERT_TRUE(generate_floor(holder, seed_of(1), nullptr, nullptr, c.mode, c.id, nullptr));
            EXPECT_LE(holder.map->width(), 1024u);
            EXPECT_LE(holder.map->height(), 1024u);
        } else {
            EXPECT_THROW(static_cast<void>(generate_floor(holder, seed_of(1), nullptr, nullptr, c.mode, c.id, nullptr)),
                         std::domain_error);
            EXPECT_FALSE(holder.map);
        }
        EXPECT_EQ(data.take_log(), c.log);
    }

    // The drawn open floor takes its size range from configuration entries 81 to 84.
    auto doc = kdl::writer_t::new_list_document();
    // Nils fill entries 0 to 80, putting the four numbers at 81 to 84. Both widths are 2000 and
    // both heights 15, so the drawn size is the same for any seed. Record 1401 must exist, since
    // mode 2 without a record falls back to the default size.
    for (uint32_t n = 0; n < 81; ++n) doc.put_nil();
    for (double v : {2000.0, 15.0, 2000.0, 15.0}) doc.put_f64(v);
    std::vector<uint8_t> config;
    doc.finish(config);
    data.write("btConfig", config);
    btConfig::unload();
    floor_holder_t holder;
    EXPECT_THROW(static_cast<void>(generate_floor(holder, seed_of(1), nullptr, nullptr, 2, 1401, nullptr)),
                 std::domain_error);
    // (after the lines about the configuration's nil entries)
    const std::string log = data.take_log();
    EXPECT_TRUE(log.ends_with(open(2000, 15))) << log;
}

TEST(FloorDraws, UniformIntegers) {
    xor128_engine e{9, 8, 7, 6};
    const xor128_engine start = e;
    EXPECT_EQ(uniform_int(e, 5, 5), 5);
    EXPECT_EQ(uniform_int_between(e, -3, -3), -3);
    EXPECT_EQ(e, start) << "a range of one value draws nothing";

    xor128_engine f = start;
    // The full range has 2^32 values, a count that wraps to 0 in 32 bits, so it needs its own
    // path. Subtracting 0x80000000 maps a raw 0 to INT32_MIN and 0xFFFFFFFF to INT32_MAX.
    EXPECT_EQ(uniform_int(e, INT32_MIN, INT32_MAX), static_cast<int32_t>(f.next() - 0x80000000u)) << "the full range: one draw";
    for (int i = 0; i < 200; ++i) {
        const int32_t v = uniform_int(e, -2, 2);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 2);
        // The bounds may come in either order; 4 and 1 give 1, 2 or 3, whereas uniform_int
        // includes both ends.
        const int32_t b = uniform_int_between(e, 4, 1);
        ASSERT_GE(b, 1);
        ASSERT_LT(b, 4) << "the larger bound never comes out";
    }
    xor128_engine g = start, h = start;
    EXPECT_EQ(uniform_int(g, 10, 20), 10 + static_cast<int32_t>(h.below(11)));
}

}  // namespace
