/*
 * Generates floors from fixed random states and checks what they promise: nine linked rooms,
 * connected walkable cells, doors clear of corners, and equal maps for equal seeds. A floor is
 * made by SplitRect, SetPass and SetTip in that order, each building on the one before. They draw
 * from the one shared engine behind xor128_rules(), so a test sets its state before it generates.
 * Further tests feed in sizes that cannot work, read the block dump from the log, and follow the
 * radar calls through a canvas that records them.
 */
#include "battle/floor/radar_record.h"
#include "battle/floor/rogue_map.h"
#include "engine/hook_slot.h"
#include "engine/rules_random.h"
#include "engine/xorshift.h"

#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <queue>
#include <string>

namespace {

using dunvel::xor128_engine;
using dunvel::xor128_rules;
using ROGUE::CRogueMap;

// Spreads a small seed over the four state words; the products wrap at 32 bits. The constant third
// word keeps the state from being all zero, from which a xorshift engine can't move on.
// radar_pixels_test.cpp writes out the same words for seed 21, so its floor depends on this
// formula staying as it is there.
xor128_engine seed_of(uint32_t s) { return {s * 2654435761u + 1u, 0x1234567u + s, 0x89ABCDEFu, 0x55555555u ^ s}; }

// The default parameters of a floor without a generator record.
bool generate(CRogueMap& m, uint32_t seed) {
    // Sets the shared engine, so whatever was drawn before has no influence on the map, and the
    // caller finds the engine where the generation left it.
    xor128_rules() = seed_of(seed);
    return m.SplitRect(9, 9, 5, 5, 1, 1, 2, 2) && m.SetPass() && m.SetTip(10, 10, 13, 13, 6, 6);
}

// Floods from the first walkable cell over side neighbours and returns how many walkable cells
// were missed, so 0 means connected. A map with no walkable cell also gives 0.
int walkable_component(const CRogueMap& m) {
    std::vector<char> seen(m.cells.size(), 0);
    int start = -1, total = 0;
    for (size_t i = 0; i < m.cells.size(); ++i)
        if (m.cells[i].walkable) {
            ++total;
            if (start < 0) start = static_cast<int>(i);
        }
    if (start < 0) return 0;
    std::queue<int> todo;
    todo.push(start);
    seen[static_cast<size_t>(start)] = 1;
    int reached = 0;
    while (!todo.empty()) {
        const int n = todo.front();
        todo.pop();
        ++reached;
        const int x = n % m.cellsW, y = n / m.cellsW;
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
            // Must come before the index is formed: x - 1 in column 0 would otherwise name the
            // last cell of the row above.
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= m.cellsW || ny[k] >= m.cellsH) continue;
            const int j = nx[k] + ny[k] * m.cellsW;
            if (seen[static_cast<size_t>(j)] || !m.cells[static_cast<size_t>(j)].walkable) continue;
            // Marked when queued, not when taken out, so a cell with several reached neighbours
            // enters the queue once and reached doesn't count it twice.
            seen[static_cast<size_t>(j)] = 1;
            todo.push(j);
        }
    }
    return total - reached;  // walkable cells not reached
}

TEST(RogueMap, DefaultLayoutsHoldTheirPromisesOverManySeeds) {
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        CRogueMap m;
        ASSERT_TRUE(generate(m, seed)) << "seed " << seed;
        ASSERT_EQ(m.rooms.size(), 9u) << "seed " << seed;
        ASSERT_EQ(m.CountLinks(), 1) << "seed " << seed;
        for (const auto& b : m.blocks)
            for (int s : b.side) ASSERT_NE(s, 0) << "seed " << seed;
        // Five blocks of 10 to 13 cells come to 50 to 65; the limits leave five cells more at
        // either end.
        ASSERT_GE(m.cellsW, 55);
        ASSERT_LE(m.cellsW, 70);
        ASSERT_GE(m.cellsH, 55);
        ASSERT_LE(m.cellsH, 70);
        ASSERT_EQ(walkable_component(m), 0) << "walkable cells not 4-connected, seed " << seed;
        // Room numbers start at 1, while cellRooms starts at 0.
        for (int n = 1; n <= 9; ++n) {
            const auto& r = m.cellRooms[static_cast<size_t>(n - 1)];
            ASSERT_GE(r.w, 6) << "seed " << seed;
            ASSERT_GE(r.h, 6) << "seed " << seed;
            int x0, y0, x1, y1;
            ASSERT_TRUE(m.GetRoomRect(n, x0, y0, x1, y1));
            ASSERT_EQ(x0, r.x);
            // GetRoomRect gives inclusive corners, so the far one is position plus size less 1.
            ASSERT_EQ(y1, r.y + r.h - 1);
            for (const auto& tip : m.room_exits(n)) {
                // A door is the cell just outside one edge, never beside a corner.
                const bool horizontal_edge = tip.y == r.y - 1 || tip.y == r.y + r.h;
                const bool vertical_edge = tip.x == r.x - 1 || tip.x == r.x + r.w;
                // Exactly one of the two must hold. Both would put the door diagonally off a
                // corner, neither would put it away from the room's edges.
                ASSERT_TRUE(horizontal_edge != vertical_edge) << "seed " << seed;
                if (horizontal_edge) {
                    // Strict on both sides: for a room at x = 10 with width 6, a door above or
                    // below may stand at x = 11 to 14.
                    ASSERT_GT(tip.x, r.x) << "door on a corner column, seed " << seed;
                    ASSERT_LT(tip.x, r.x + r.w - 1) << "door on a corner column, seed " << seed;
                } else {
                    ASSERT_GT(tip.y, r.y) << "door on a corner row, seed " << seed;
                    ASSERT_LT(tip.y, r.y + r.h - 1) << "door on a corner row, seed " << seed;
                }
                ASSERT_EQ(m.cell_at(tip.x, tip.y).kind, CRogueMap::kCellPassage) << "seed " << seed;
            }
        }
    }
}

TEST(RogueMap, TheSameSeedGivesTheSameMapByteForByte) {
    for (uint32_t seed : {1u, 77u, 4242u}) {
        CRogueMap a, b;
        ASSERT_TRUE(generate(a, seed));
        // The engine's state after the first run. Equal maps alone wouldn't show an extra draw at
        // the end, which would change whatever draws next.
        const xor128_engine after = xor128_rules();
        ASSERT_TRUE(generate(b, seed));
        EXPECT_EQ(xor128_rules(), after) << "the same draws, in the same order";
        EXPECT_EQ(dunvel::stratum::write_radar_record(a), dunvel::stratum::write_radar_record(b)) << seed;
    }
    CRogueMap a, c;
    ASSERT_TRUE(generate(a, 1));
    ASSERT_TRUE(generate(c, 2));
    EXPECT_NE(dunvel::stratum::write_radar_record(a), dunvel::stratum::write_radar_record(c));
    // Written over a kept record of another map (or of none), it is the same
    // as written fresh.
    CRogueMap empty;
    // Nine pairs, among them a full map over an empty record and the empty map over a full one, so
    // bytes left from a longer record would show.
    for (const CRogueMap* before : {&a, &c, &empty}) {
        for (const CRogueMap* after : {&a, &c, &empty}) {
            std::vector<uint8_t> kept = dunvel::stratum::write_radar_record(*before);
            dunvel::stratum::write_radar_record(*after, kept);
            EXPECT_EQ(kept, dunvel::stratum::write_radar_record(*after));
        }
    }
}

TEST(RogueMap, AGridTooSmallForTheRoomsFailsWithoutDrawing) {
    CRogueMap m;
    xor128_rules() = seed_of(5);
    // (5 div 2) x (5 div 2) = 4 rooms of 2 x 2 blocks at most.
    EXPECT_FALSE(m.SplitRect(5, 5, 5, 5, 2, 2, 2, 2));
    // The refusal has to come before the first draw, so that a failed call leaves the random
    // sequence untouched.
    EXPECT_EQ(xor128_rules(), seed_of(5));
    EXPECT_FALSE(m.SplitRect(1, 1, 0, 5, 1, 1, 1, 1)) << "an empty layout";
    EXPECT_FALSE(m.SplitRect(0, 0, -3, -3, 1, 1, 1, 1)) << "negative sizes make no layout";
}

TEST(RogueMap, RoomSizesOfZeroOrLessTakeTheDefaults) {
    // A minimum of 0 used to divide by zero; it now means one block, the default.
    CRogueMap a, b;
    xor128_rules() = seed_of(9);
    ASSERT_TRUE(a.SplitRect(9, 9, 5, 5, 0, -1, 0, -2));
    // Set again because the first SplitRect moved the shared engine on; without this the two
    // layouts would differ by their draws.
    xor128_rules() = seed_of(9);
    ASSERT_TRUE(b.SplitRect(9, 9, 5, 5, 1, 1, 2, 2));
    EXPECT_EQ(a.blocks, b.blocks);
    EXPECT_EQ(a.rooms, b.rooms);
}

TEST(RogueMap, LoopsThatCannotEndFailInsteadOfHanging) {
    // Fewer rooms allowed than required: phase 1 could only start over for ever.
    CRogueMap m;
    xor128_rules() = seed_of(3);
    EXPECT_FALSE(m.SplitRect(9, 3, 5, 5, 1, 1, 2, 2));

    // Rooms of at least 14 cells in blocks that may be 10 cells wide: a room
    // within one such block can never be that wide.
    int failed = 0;
    // Whether a one-block room meets a narrow block depends on the seed, so the test asks for some
    // failures among twenty, not for a certain number.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        CRogueMap r;
        xor128_rules() = seed_of(seed);
        ASSERT_TRUE(r.SplitRect(9, 9, 5, 5, 1, 1, 2, 2) && r.SetPass());
        if (!r.SetTip(10, 10, 20, 20, 14, 14)) ++failed;
    }
    EXPECT_GT(failed, 0);

    CRogueMap empty;
    EXPECT_FALSE(empty.SetTip(10, 10, 13, 13, 6, 6)) << "no layout";
}

TEST(RogueMap, RoomBoundsOfAMissingRoom) {
    CRogueMap m;
    ASSERT_TRUE(generate(m, 11));
    // Starting from 0 shows that the corners are written even when the call returns false. They
    // come back inverted, minimum above maximum, so a loop over them runs zero times.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    EXPECT_FALSE(m.GetRoomRect(10, x0, y0, x1, y1));
    EXPECT_EQ(x0, 2147483647);
    EXPECT_EQ(y0, 2147483647);
    EXPECT_EQ(x1, -1);
    EXPECT_EQ(y1, -1);
}

TEST(RogueMap, DumpDrawsTheBlockLayout) {
    testsupport::data_folder log;
    CRogueMap m;
    m.W = 3;
    m.H = 2;
    m.blocks.assign(6, CRogueMap::Block(CRogueMap::kEmpty, -1));
    // Sides are stored in the order left, up, right, down.
    auto set = [&](int x, int y, int type, int room, int l, int u, int r, int d) {
        auto& b = m.blocks[static_cast<size_t>(x + y * 3)];
        b = CRogueMap::Block(type, room);
        b.side[0] = l;
        b.side[1] = u;
        b.side[2] = r;
        b.side[3] = d;
    };
    set(0, 0, 3, 1, 9, 9, 3, 9);
    set(1, 0, 3, 1, 3, 9, 2, 2);
    set(2, 0, 2, -1, 3, 9, 9, 9);
    set(0, 1, 1, -1, 9, 9, 9, 9);
    set(1, 1, 2, -1, 9, 3, 9, 9);
    set(2, 1, 1, -1, 9, 9, 9, 9);
    m.rooms = {{0, 0, 2, 1}};
    log.take_log();
    m.Dump();
    const std::string dashes = "---------------------------------";
    // A block takes two columns of three characters and two lines: its own field, then the link to
    // the right, with the link downwards below. Rooms print their number, passages "-+-", and type
    // 1 stays blank. Three blocks thus make 18 characters a line. Side value 3 between the two
    // room blocks repeats the number 001, and value 2 draws "---" or "|".
    const std::string expected = dashes + "\r\nroom: 1\r\nrink: 1\r\n\r\n" + "001001001----+-   \r\n" +
                                 "       |          \r\n" + "      -+-         \r\n" + std::string(18, ' ') +
                                 "\r\n\r\n" + dashes + "\r\n";
    EXPECT_EQ(log.take_log(), expected);

    CRogueMap nothing;
    nothing.Dump();
    EXPECT_EQ(log.take_log(), "");
}

// A canvas that records what the map asks of it.
struct recording_canvas : ROGUE::radar_canvas_i {
    // Static because the map owns the canvas and the test holds no pointer to it. The list
    // outlives the canvas, so the test clears it first.
    static inline std::vector<std::string> calls;
    bool build(const CRogueMap&, int size, bool open) override {
        calls.push_back("build " + std::to_string(size) + (open ? " open" : ""));
        return true;
    }
    void redraw_open_map(const CRogueMap&) override { calls.push_back("redraw"); }
    void seen(const CRogueMap&, int x0, int y0, int x1, int y1) override {
        calls.push_back("seen " + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," +
                        std::to_string(y1));
    }
    void release() override { calls.push_back("release"); }
    bool has_radar() const override { return true; }
    void draw(float left, float top, float width, float height) override {
        calls.push_back("draw " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(width) +
                        "," + std::to_string(height));
    }
};

TEST(RogueMap, RadarFlagsAndTheCanvas) {
    recording_canvas::calls.clear();
    {
        // The hook is held for this block alone, so the map made after it gets no canvas.
        const dunvel::scoped_hook radar_canvas_factory_hook(
            &ROGUE::set_radar_canvas_factory,
            [](CRogueMap&) -> std::unique_ptr<ROGUE::radar_canvas_i> { return std::make_unique<recording_canvas>(); });
        CRogueMap m;
        ASSERT_TRUE(generate(m, 21));
        m.OnDeviceReset(1);
        EXPECT_TRUE(recording_canvas::calls.empty()) << "nothing to rebuild before the first build";
        EXPECT_TRUE(m.BuildRadar(-4, true));
        EXPECT_EQ(m.radar_cell_size(), 8);

        // Corners are inclusive and may lie outside the grid. Of this rectangle (0, 0) and (1, 0)
        // are inside and get the flag, while the canvas is handed the corners unclipped.
        m.SetSeen(-2, -2, 1, 0);
        int flagged = 0;
        for (const auto& c : m.cells) flagged += (c.flags & CRogueMap::kFlagSeen) ? 1 : 0;
        EXPECT_EQ(flagged, 2 * 1) << "only the cells inside the grid";
        EXPECT_EQ(m.cell_at(1, 0).flags, CRogueMap::kFlagSeen);

        // 0 releases the canvas, and 1 builds it again with the kept size and open state, then
        // redraws what the map holds, since a new build doesn't carry the earlier drawing.
        m.OnDeviceReset(0);
        m.OnDeviceReset(1);
        const std::vector<std::string> expected = {"build 8 open", "seen -2,-2,1,0", "release", "build 8 open",
                                                   "redraw"};
        EXPECT_EQ(recording_canvas::calls, expected);
    }

    CRogueMap without;
    EXPECT_FALSE(without.BuildRadar(0, true)) << "no canvas: no textures";
    // The size falls back to 8 and is kept even though the build failed.
    EXPECT_EQ(without.radar_cell_size(), 8);
}

}  // namespace
