/*
 * Builds floor maps from small ASCII pictures and checks how a map takes over its generator's
 * grid, how exploring sets flags on cells, and how the radar record saves and restores them. The
 * radar tests lean on one cycle: radar_record() writes the bytes and clears the stale mark, a
 * change of flags sets the mark again, and restore_generator() reads the bytes into a map with the
 * same grid size. Constructing or restoring a map also writes the global floor size, so some tests
 * set other values first to see that write happen.
 */
#include "battle/floor/radar_record.h"
#include "battle/floor/stratum_map.h"

#include "engine/byte_io.h"
#include "support/ascii_map.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace dunvel;
using namespace dunvel::stratum;
using ROGUE::CRogueMap;
using testsupport::ascii_cell;
using testsupport::ascii_rows;

const ascii_rows two_rooms = {
    "#########",
    "#00a..b1#",
    "#########",
};
// A digit is a cell of that room, a letter an exit (a for room 0, b for room 1), a dot a corridor
// cell and # a wall. Row 2 joins the rooms, and a side branch runs down to (8, 4).
const ascii_rows floor_rows = {
    "############",
    "#000########",
    "#000a....b1#",
    "#000####.#1#",
    "########.###",
    "############",
};

std::unique_ptr<implement_t> make_map(const ascii_rows& rows = floor_rows) {
    return std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
}

// Cells lie row by row, so on the 12-wide floor (6, 2) is index 6 + 2 * 12 = 30.
uint32_t flags(const implement_t& map, int x, int y) { return map.cell(x + y * static_cast<int>(map.width())).flags; }

TEST(FloorMap, ConstructionTakesTheGeneratorsGrid) {
    set_floor_size(3, 3);
    const auto map = make_map();
    EXPECT_EQ(map->width(), 12u);
    EXPECT_EQ(map->height(), 6u);
    EXPECT_EQ(map->cell_count(), 72u);
    EXPECT_EQ(floor_width, 12u);
    EXPECT_EQ(floor_height, 6u);
    EXPECT_EQ(floor_cell_count, 72u);
    EXPECT_EQ(map->room_count(), 2u);
    // Rectangles are half-open: room 0 fills x and y from 1 to 3 and is kept as 1, 1, 4, 4.
    EXPECT_EQ(map->room_rect(0), (h_rect_t<int>{1, 1, 4, 4}));
    EXPECT_EQ(map->room_rect(1), (h_rect_t<int>{10, 2, 11, 4}));
    EXPECT_EQ(map->room_rect(2), (h_rect_t<int>{}));
    EXPECT_EQ(map->room_of_cell(ascii_cell(floor_rows, 2, 2)), 0);
    EXPECT_EQ(map->room_of_cell(ascii_cell(floor_rows, 5, 2)), -1);
    EXPECT_EQ(map->room_of_cell(-1), -1);
    const auto& outside = map->cell(-5);
    EXPECT_EQ(outside.kind, CRogueMap::kCellWall);
    EXPECT_EQ(outside.room, -1);
    EXPECT_EQ(map->current_room(), -1);
    EXPECT_TRUE(map->radar_record_stale());
    EXPECT_EQ(map->field_record().id, 0u);
}

TEST(FloorMap, CreationRules) {
    floor_holder_t holder;
    EXPECT_THROW(static_cast<void>(create_floor_map(holder, nullptr, nullptr, implement_t::generate_t())),
                 std::invalid_argument);
    EXPECT_FALSE(holder.map);
    EXPECT_THROW(static_cast<void>(create_floor_map(holder, nullptr, nullptr,
                                                    [](CRogueMap&) { throw std::domain_error("rouge map error."); })),
                 std::domain_error);
    EXPECT_FALSE(holder.map) << "a failed generation stores nothing";
    EXPECT_FALSE(restore_generator(holder, std::vector<uint8_t>{})) << "no map, nothing to restore";

    ASSERT_TRUE(create_floor_map(holder, nullptr, nullptr, testsupport::ascii_generator(floor_rows)));
    // Keeping the address shows that the refused second call did not swap in another map.
    const implement_t* first = holder.map.get();
    EXPECT_FALSE(create_floor_map(holder, nullptr, nullptr, testsupport::ascii_generator(two_rooms)));
    EXPECT_EQ(holder.map.get(), first);
}

TEST(FloorRadar, ExploringMarksCellsAndTheRecord) {
    const auto map = make_map();
    map->radar_record();
    EXPECT_FALSE(map->radar_record_stale());

    // Flattened, (-1, 2) would be -1 + 2 * 12 = 23, a real cell at the right edge of row 1, so the
    // range has to be checked on the coordinates.
    map->explore_cell(horizontal_t<int>{-1, 2}, 3);
    EXPECT_FALSE(map->radar_record_stale()) << "outside the map: ignored";

    // Radius 1 reaches x 5 to 7 and y 1 to 3, walls included, and leaves (8, 2) dark. The centre
    // alone becomes trodden.
    map->explore_cell(horizontal_t<int>{6, 2}, 1);
    EXPECT_EQ(flags(*map, 6, 2), CRogueMap::kFlagTrodden | CRogueMap::kFlagSeen);
    EXPECT_EQ(flags(*map, 5, 1), CRogueMap::kFlagSeen);
    EXPECT_EQ(flags(*map, 7, 3), CRogueMap::kFlagSeen);
    EXPECT_EQ(flags(*map, 8, 2), 0u);
    EXPECT_TRUE(map->radar_record_stale());
    map->radar_record();

    // The cell itself was explored already; only its wider surroundings are new.
    map->explore_cell(ascii_cell(floor_rows, 6, 2), 2);
    EXPECT_EQ(flags(*map, 8, 2), CRogueMap::kFlagSeen);
    EXPECT_TRUE(map->radar_record_stale()) << "newly revealed cells must reach the save";
    map->radar_record();
    map->explore_cell(ascii_cell(floor_rows, 6, 2), 2);
    EXPECT_FALSE(map->radar_record_stale()) << "nothing changed";
}

TEST(FloorRadar, ExploringSeveralCells) {
    const auto map = make_map();
    map->radar_record();
    map->explore_cells(std::vector<grid_no>{});
    EXPECT_FALSE(map->radar_record_stale());
    // The grid has 72 cells, so -1 and 100000 must be skipped without stopping the valid cells
    // listed after them.
    const std::vector<grid_no> cells = {-1, ascii_cell(floor_rows, 5, 2), 100000, ascii_cell(floor_rows, 8, 4)};
    map->explore_cells(cells);
    EXPECT_TRUE(map->radar_record_stale());
    EXPECT_EQ(flags(*map, 5, 2), CRogueMap::kFlagTrodden | CRogueMap::kFlagSeen);
    EXPECT_EQ(flags(*map, 8, 4), CRogueMap::kFlagTrodden | CRogueMap::kFlagSeen);
    EXPECT_EQ(flags(*map, 6, 2), 0u) << "radius 0";
    map->radar_record();
    map->explore_cells(cells);
    EXPECT_FALSE(map->radar_record_stale());
}

TEST(FloorRadar, RoomsResetAndRevealAll) {
    const auto map = make_map();
    map->radar_record();
    map->enter_room(1);
    EXPECT_EQ(map->current_room(), 1);
    EXPECT_EQ(flags(*map, 10, 3), CRogueMap::kFlagSeen);
    EXPECT_EQ(flags(*map, 9, 2), 0u) << "only the room's own cells";
    EXPECT_TRUE(map->radar_record_stale());
    map->radar_record();
    map->enter_room(1);
    // Leaving the room keeps its cells seen, so entering it again changes no flag and the record
    // stays up to date.
    map->enter_room(-1);
    EXPECT_EQ(map->current_room(), -1);
    map->enter_room(1);
    EXPECT_FALSE(map->radar_record_stale()) << "the room was revealed already";

    map->reveal_all();
    EXPECT_EQ(flags(*map, 0, 0), CRogueMap::kFlagRevealed);
    EXPECT_TRUE(map->radar_record_stale());

    map->reset_radar();
    EXPECT_EQ(map->current_room(), -1);
    for (const auto& c : map->generator().cells) ASSERT_EQ(c.flags, 0u);
    EXPECT_TRUE(map->radar_record_stale());
}

TEST(FloorRadar, TheRecordIsWrittenRestoredAndWrittenAgainAsItWas) {
    const auto map = make_map();
    map->explore_cell(horizontal_t<int>{6, 2}, 1);
    map->enter_room(0);
    const std::vector<uint8_t> saved = map->radar_record();
    // The parts add up to 36 + 120 + 32 + 1800 + 32 = 2020 bytes, with 25 bytes for each of the 72
    // cells.
    ASSERT_EQ(saved.size(), 36u + 2 * 60 + 2 * 16 + 72 * 25 + 2 * 16);

    const auto other = make_map();
    // This has to follow make_map(), which writes the floor size itself.
    set_floor_size(1, 1);
    ASSERT_TRUE(other->restore_generator(saved));
    EXPECT_EQ(floor_width, 12u) << "the restore writes the floor size";
    EXPECT_EQ(other->radar_record(), saved);
    EXPECT_EQ(flags(*other, 6, 2), CRogueMap::kFlagTrodden | CRogueMap::kFlagSeen);
    EXPECT_EQ(other->room_rect(1), map->room_rect(1)) << "rooms stay those of the construction";

    // Bytes 17 to 24 of a cell are not restored.
    std::vector<uint8_t> dirty = saved;
    // The cells start at byte 16 + 120 + 4 + 32 + 12 = 184. Junk in the unread bytes of the first
    // cell must not come out again when the map writes its next record.
    const size_t cells_at = 16 + 2 * 60 + 4 + 2 * 16 + 12;
    dirty[cells_at + 17] = 0xAB;
    dirty[cells_at + 24] = 0xCD;
    ASSERT_TRUE(other->restore_generator(dirty));
    EXPECT_EQ(other->radar_record(), saved);
}

TEST(FloorRadar, ARecordThatDoesNotFitIsIgnored) {
    testsupport::data_folder log;
    const auto map = make_map();
    map->explore_cell(horizontal_t<int>{6, 2}, 0);
    const std::vector<uint8_t> good = map->radar_record();

    std::vector<uint8_t> huge_count = good;
    huge_count[12] = huge_count[13] = huge_count[14] = huge_count[15] = 0xFF;
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> wrong_blocks = good;
    wrong_blocks[4] = 3;  // 3 x 1 blocks, but two blocks follow
    std::vector<uint8_t> smaller_grid;
    {
        ascii_rows rows = floor_rows;
        rows.pop_back();
        smaller_grid = make_map(rows)->radar_record();
    }
    const std::vector<uint8_t> cases[] = {std::vector<uint8_t>(good.begin(), good.end() - 1), longer, huge_count,
                                          wrong_blocks, smaller_grid, {}};
    // Nothing is explored here, while the damaged copies come from a map with (6, 2) trodden, so a
    // record applied even in part would show up against this state.
    const auto fresh = make_map();
    const std::vector<uint8_t> before = fresh->radar_record();
    set_floor_size(12, 6);
    for (const auto& record : cases) {
        // Emptying the log each round makes the message found below belong to this record.
        log.take_log();
        EXPECT_FALSE(fresh->restore_generator(record)) << record.size();
        EXPECT_NE(log.take_log().find("radar record ignored: "), std::string::npos) << record.size();
        EXPECT_EQ(fresh->radar_record(), before) << "the generated state is kept";
        EXPECT_EQ(floor_width, 12u);
        EXPECT_EQ(floor_height, 6u);
    }
}

TEST(FloorMap, DumpGrid) {
    testsupport::data_folder log;
    const ascii_rows rows = {
        "#####",
        "#0a.#",
        "#x###",
    };
    const auto map = make_map(rows);
    // Text logged during the construction would shift the offset of 35 checked at the end.
    log.take_log();
    map->dump_grid();
    const std::string text = log.take_log();
    const std::string grid = "grid        (5,3)\r\n        #####\r\n        #0  #\r\n        #X###\r\n";
    ASSERT_GE(text.size(), grid.size());
    EXPECT_EQ(text.substr(text.size() - grid.size()), grid);
    EXPECT_EQ(text.find("room: 1"), 35u) << "the generator's picture comes first";
}

}  // namespace
