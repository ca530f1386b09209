// The reach table: reading btRange (shapes, aliases, odd values), the
// look-up with its fall-back and redirects, turned and mirrored facings, the
// straight variant, and the terrain filters that turn offsets into cells on
// hand-drawn floors.
#include "rule_fixture.h"

#include "battle/floor/reach_table.h"
#include "battle/floor/stratum_map.h"
#include "data/valets.h"
#include "support/ascii_map.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace ruletest;
using dunvel::stratum::implement_t;
using testsupport::ascii_rows;

cells_t cells(std::initializer_list<cell_t> list) { return cells_t(list); }

class ReachTable : public RuleFixture {
protected:
    void SetUp() override {
        RuleFixture::SetUp();
        rangeinf_t::unload_table();
    }
    void TearDown() override {
        rangeinf_t::unload_table();
        RuleFixture::TearDown();
    }
    // Replaces btRange and drops the parsed table, so the next look-up reads the new text. A test
    // that calls this twice looks its entries up again afterwards, because the earlier ones came
    // from the table just dropped.
    void table(std::string_view json) {
        data.write("btRange", datatest::document(json));
        rangeinf_t::unload_table();
    }
    static rangeinf_t* entry(int32_t id, int32_t volume = 1) { return rangeinf_t::find({id, {}, false}, volume); }
    // Index 0 picks the full shape and index 1 the straight variant. offsets() appends to its list
    // and adds nothing for a null entry, so an empty result means either a missing entry or a
    // shape without cells; where the difference matters, the tests check entry() as well.
    static cells_t facing(int32_t id, int32_t direction, int32_t volume = 1, int32_t index = 0) {
        cells_t out;
        rangeinf_t::offsets(out, entry(id, volume), index, direction);
        return out;
    }
    static std::unique_ptr<implement_t> floor(const ascii_rows& rows) {
        return std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }
};

TEST_F(ReachTable, FindFallsBackToSmallerVolumes) {
    // Entry 100 has volumes 1 and 2, entry 101 volume 2 alone. The look-up goes down from the
    // volume asked for and not up: 3 finds 2 for id 100, while 1 finds nothing for id 101.
    table(R"({"100": {"1": [0, [0, -1]], "2": [0, [0, -2]]}, "101": {"2": [0, [5, 5]]}})");
    ASSERT_NE(entry(100, 3), nullptr);
    EXPECT_EQ(entry(100, 3)->volume, 2);
    EXPECT_EQ(entry(100, 2)->volume, 2);
    EXPECT_EQ(entry(100, 1)->volume, 1);
    EXPECT_EQ(entry(100, INT32_MAX)->volume, 2) << "the widest volume finds the entry at once";
    EXPECT_EQ(entry(100, 0), nullptr);
    EXPECT_EQ(entry(100, -4), nullptr);
    EXPECT_EQ(entry(101, 1), nullptr) << "no volume 1 entry and nothing smaller";
    EXPECT_EQ(entry(102, 5), nullptr);
}

TEST_F(ReachTable, ValetCountRedirect) {
    // 65536 is flag 0x10000, which makes the look-up choose a neighbouring id by the number of
    // active valets. Entries 201 and 202 are plain targets, and 210 carries the flag but has no
    // neighbours to go to.
    table(R"({"200": {"1": [65536, [0, -1]]}, "201": {"1": [0, [0, -2]]}, "202": {"1": [0, [0, -3]]},
              "210": {"1": [65536, [0, -1]]}})");
    struct step_t {
        std::vector<int32_t> valets;
        int32_t id;
    };
    // One valet keeps id 200, and two and three add 1 and 2. No valet at all gives 201 as well,
    // the same as two, so the step is not simply the count less one.
    const step_t steps[] = {{{}, 201}, {{7}, 200}, {{7, 8}, 201}, {{7, 8, 9}, 202}};
    for (const step_t& s : steps) {
        // Valets stay active from one step to the next, so the three are switched off before the
        // step's own are switched on.
        for (int32_t v : {7, 8, 9}) data::set_valet_active(v, false);
        for (int32_t v : s.valets) data::set_valet_active(v, true);
        ASSERT_NE(entry(200), nullptr);
        EXPECT_EQ(entry(200)->id, s.id) << s.valets.size() << " valets";
    }
    // The last step left three valets active, so the redirect aims at 210 + 2 = 212.
    EXPECT_EQ(entry(210)->id, 210) << "no entry 212: the entry itself";
}

TEST_F(ReachTable, BonusRedirectTakesTheLargestStepWithAnEntry) {
    // 4096 is flag 0x1000, which adds the request's bonus sum to the id. The gap at 302, the entry
    // 303 with volume 2 alone and the unflagged 310 and 311 are what the cases below step over or
    // land on.
    table(R"({"300": {"1": [4096, [0, -1]]}, "301": {"1": [0, [0, -2]]}, "303": {"2": [4096, [0, -3]]},
              "310": {"1": [0, [0, -1]]}, "311": {"1": [0, [0, -2]]}})");
    const auto rows = info::passiveinf_equal_range(kBlocker);  // value 1 each
    ASSERT_NE(rows.begin(), rows.end());
    // With count 0 the bonus stays empty. Otherwise it holds one passive row, counted count times,
    // and as that row is worth 1 the sum equals count.
    auto request = [&](int32_t id, int32_t count) {
        reach_request_t r{id, {}, false};
        if (count > 0) r.bonus[*rows.begin()] = count;
        return r;
    };
    EXPECT_EQ(rangeinf_t::find(request(300, 0), 1)->id, 300) << "no bonus";
    EXPECT_EQ(rangeinf_t::find(request(300, 1), 1)->id, 301);
    EXPECT_EQ(rangeinf_t::find(request(300, 2), 1)->id, 301) << "302 has no entry";
    // The search starts at 300 + 3 = 303 and steps down through 302 until an id answers at volume
    // 1, which is 301.
    EXPECT_EQ(rangeinf_t::find(request(300, 3), 1)->id, 301) << "303 exists only at volume 2";
    EXPECT_EQ(rangeinf_t::find(request(300, 3), 2)->id, 303);
    // Entry 311 exists at volume 1 alone, so the fall-back to smaller volumes holds for the
    // redirected id too.
    EXPECT_EQ(rangeinf_t::find(request(300, 1000000), 2)->id, 311) << "a large sum: the largest id with an entry";
    EXPECT_EQ(rangeinf_t::find(request(310, 1), 1)->id, 310) << "without flag 0x1000 the bonus is ignored";

    // The look-up that gathers the bonus only for an entry taking one finds
    // the same entries, and asks for the bonus only then.
    struct case_t {
        int32_t id, count, volume;
        bool asks;
    };
    // The first case asks although its count is 0, since the sum is not known before asking. Entry
    // 310 lacks the flag and 999 has no entry, so neither has a use for a bonus.
    const case_t cases[] = {{300, 0, 1, true},  {300, 1, 1, true},       {300, 3, 2, true},
                            {300, 1000000, 2, true}, {310, 1, 1, false}, {999, 1, 1, false}};
    for (const case_t& c : cases) {
        int asked = 0;
        rangeinf_t* lazy = rangeinf_t::find(c.id, c.volume, [&] {
            ++asked;
            return request(c.id, c.count).bonus;
        });
        // Pointers are compared: both look-ups must hand out the same entry of the table, not
        // merely an equal one.
        EXPECT_EQ(lazy, rangeinf_t::find(request(c.id, c.count), c.volume)) << c.id << " with " << c.count;
        EXPECT_EQ(asked, c.asks ? 1 : 0) << c.id << " with " << c.count;
    }
}

TEST_F(ReachTable, FacingsAreTurnedAndShifted) {
    // The first cell list is the north shape and serves the even directions, the second is the
    // north-east shape and serves the odd ones. 401 and 402 differ in flag 0x20000 (131072) alone,
    // which mirrors the north-east shape instead of turning it.
    table(R"({"400": {"1": [0, [0, -1], [1, -1]], "2": [0, [0, -1], []]},
              "401": {"1": [131072, [0, -1], [2, -1]]}, "402": {"1": [0, [0, -1], [2, -1]]}})");
    const cells_t north = cells({{0, -1}});
    EXPECT_EQ(facing(400, 0), north);
    EXPECT_EQ(facing(400, 2), cells({{1, 0}}));
    EXPECT_EQ(facing(400, 4), cells({{0, 1}}));
    EXPECT_EQ(facing(400, 6), cells({{-1, 0}}));
    EXPECT_EQ(facing(400, 3), cells({{1, 1}}));
    EXPECT_EQ(facing(400, 7), cells({{-1, -1}}));
    // A quarter turn maps (x, y) to (-y, x), so (0, -1) becomes (1, 0). For a unit two cells wide
    // the shift then adds 1 to x and gives (2, 0), just past its far edge. Half a turn shifts both
    // axes, three quarters y alone.
    EXPECT_EQ(facing(400, 2, 2), cells({{2, 0}})) << "turned, then shifted by V - 1";
    EXPECT_EQ(facing(400, 4, 2), cells({{1, 2}}));
    EXPECT_EQ(facing(400, 6, 2), cells({{-1, 1}}));
    EXPECT_TRUE(facing(400, 3, 2).empty()) << "an empty north-east shape turns into nothing";
    // Mirrored against turned, for an asymmetric north-east shape.
    EXPECT_EQ(facing(401, 3), cells({{2, 1}}));
    EXPECT_EQ(facing(401, 5), cells({{-2, 1}}));
    EXPECT_EQ(facing(401, 7), cells({{-2, -1}}));
    EXPECT_EQ(facing(402, 3), cells({{1, 2}}));
    // Half a turn equals mirroring both axes, so direction 5 gives (-2, 1) with or without the
    // flag. Directions 3 and 7 are the ones that tell the two apart: (2, -1) turns into (1, 2) but
    // mirrors into (2, 1).
    EXPECT_EQ(facing(402, 5), cells({{-2, 1}}));
    EXPECT_EQ(facing(402, 7), cells({{-1, -2}}));
    // Turned facings are kept: a second call gives the same.
    EXPECT_EQ(facing(402, 7), cells({{-1, -2}}));
}

TEST_F(ReachTable, DirectionsOutsideTheFacingsAppendNothing) {
    // Two cell lists make a grouped shape with facings 0 to 7. A single list makes a shape without
    // facings, whose cells come back unturned.
    table(R"({"500": {"1": [0, [0, -1], [1, -1]]}, "501": {"1": [0, [3, 4]]}})");
    EXPECT_TRUE(facing(500, 8).empty()) << "a grouped shape has no ninth facing";
    EXPECT_TRUE(facing(500, 9).empty());
    EXPECT_TRUE(facing(500, -1).empty());
    EXPECT_EQ(facing(501, 8), cells({{3, 4}})) << "a shape without facings answers for any direction up to 8";
    EXPECT_TRUE(facing(501, 9).empty());
    EXPECT_TRUE(facing(501, 0, 1, 2).empty()) << "index 2 names no shape";
    cells_t out;
    rangeinf_t::offsets(out, nullptr, 0, 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(ReachTable, ShapeRecordsAndOddValues) {
    // A record is a list of flags followed by cell lists, and a cell list is a flat run of x, y
    // pairs. Each volume of 600 breaks that form in its own way, so one bad record must not spoil
    // its neighbours.
    table(R"({"600": {"1": [], "2": [7], "3": [9, [1, 2, 3]], "4": ["256", ["a", 1.5, 2, 2]], "5": [512.0, 7],
                      "6": [true, [1, 1]], "7": 12, "8": "x"},
              "601": [1, 2], "0602": {"1": [3, []]}})");
    ASSERT_NE(entry(600, 1), nullptr);
    EXPECT_EQ(entry(600, 1)->flags, 0u);
    EXPECT_TRUE(facing(600, 0, 1).empty());
    EXPECT_EQ(entry(600, 2)->volume, 2);
    EXPECT_EQ(entry(600, 2)->flags, 7u) << "a lone flags element";
    EXPECT_TRUE(facing(600, 0, 2).empty()) << "... gives no cells";
    EXPECT_EQ(facing(600, 0, 3), cells({{1, 2}})) << "an odd last element is ignored";
    EXPECT_EQ(entry(600, 4)->flags, 256u) << "a numeric text";
    // Values pair up in order, readable or not: "a" and 1.5 make the first cell, with 1.5 cut to
    // 1, and 2, 2 the second. Dropping "a" instead would shift the later pairs.
    EXPECT_EQ(facing(600, 0, 4), cells({{INT32_MIN, 1}, {2, 2}})) << "a text reads as 0x80000000, a real as a number";
    EXPECT_EQ(entry(600, 5)->flags, 512u) << "a real";
    EXPECT_TRUE(facing(600, 0, 5).empty()) << "a cell list that is no list";
    EXPECT_EQ(entry(600, 6)->flags, 0u) << "an unreadable flags value";
    // Volumes 7 and 8 hold a number and a text, so no entry is made for them and the look-up falls
    // back to 6.
    EXPECT_EQ(entry(600, 8)->volume, 6) << "values other than lists and maps are skipped";
    EXPECT_EQ(entry(601, 9), nullptr);
    EXPECT_EQ(entry(602)->flags, 3u) << "keys are decimal numbers";
}

TEST_F(ReachTable, StraightVariantKeepsTheLinesOnly) {
    // A cell lies on a line when x or y is 0 or both are equally far from 0. In 702 that keeps (2,
    // 2), (0, -3) and (3, 0) and drops (1, -2).
    table(R"({"700": {"1": [0, [1, -2, 2, -1]]}, "701": {"1": [0, [1, -2, 0, -2], [2, -1]]},
              "702": {"1": [0, [1, -2, 2, 2, 0, -3, 3, 0]]}})");
    EXPECT_TRUE(facing(700, 0, 1, 1).empty()) << "no line cells: the inner marker is never handed out";
    // With the same index 1, offsets() gives nothing for this entry but all_direction_offsets()
    // gives both cells, so the two calls can't stand in for each other.
    EXPECT_EQ(rangeinf_t::all_direction_offsets(entry(700), 1), cells({{1, -2}, {2, -1}}))
        << "a shape without facings keeps its stored copy";
    EXPECT_EQ(facing(701, 0, 1, 1), cells({{0, -2}}));
    // The odd facings come from the north-east list, whose single cell (2, -1) is on no line, so
    // nothing is left to turn.
    for (int32_t d = 1; d < 8; d += 2) EXPECT_TRUE(facing(701, d, 1, 1).empty()) << d;
    EXPECT_EQ(facing(701, 2, 1, 1), cells({{2, 0}}));
    EXPECT_EQ(facing(701, 0), cells({{1, -2}, {0, -2}})) << "the full shape is unchanged";
    EXPECT_EQ(facing(702, 0, 1, 1), cells({{2, 2}, {0, -3}, {3, 0}}));
    // The order follows |x| + |y|, here 3, 3 and 4. By straight-line distance (2, 2) would come
    // first, with a square of 8 against 9.
    EXPECT_EQ(rangeinf_t::sorted_offsets(entry(702), 1, 0), cells({{0, -3}, {3, 0}, {2, 2}}));
}

TEST_F(ReachTable, AllDirectionOffsets) {
    // 800 repeats a cell within its north list, 801 is grouped but empty, and 802 has no facings
    // and repeats (2, 0).
    table(R"({"800": {"1": [0, [0, -1, 0, -1], [1, -1]]}, "801": {"1": [0, [], []]}, "802": {"1": [0, [2, 0, 1, 0, 2, 0]]}})");
    // The union of the eight facings, each cell once and ordered by row, then by column. A shape
    // without facings, such as 802 below, is neither merged nor sorted.
    EXPECT_EQ(rangeinf_t::all_direction_offsets(entry(800), 0),
              cells({{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}));
    EXPECT_TRUE(rangeinf_t::all_direction_offsets(entry(801), 0).empty());
    // The marker tells a list that was computed and came out empty from one not computed yet.
    // Callers must not see it, which is why the call is repeated after this check.
    EXPECT_EQ(entry(801)->shape->lists[0], cells({kEmptyReachMarker})) << "remembered as computed and empty";
    EXPECT_TRUE(rangeinf_t::all_direction_offsets(entry(801), 0).empty());
    EXPECT_EQ(rangeinf_t::all_direction_offsets(entry(802), 0), cells({{2, 0}, {1, 0}, {2, 0}})) << "file order";
    EXPECT_TRUE(rangeinf_t::all_direction_offsets(nullptr, 0).empty());
    // The look-up by id sorts and drops the repeated (2, 0), unlike all_direction_offsets() for
    // the same entry.
    EXPECT_EQ(shape_offsets_for_id(802, 0, 0), cells({{1, 0}, {2, 0}}));
    EXPECT_TRUE(shape_offsets_for_id(999, 0, 0).empty());

    // The kept bounds of each list: its offsets' smallest rectangle, max
    // inclusive, markers left out.
    struct bounds_case_t {
        int32_t id, index;
        bool any;
        int32_t x0, y0, x1, y1;
    };
    // For 702 the bounds cover the line cells (2, 2), (0, -3) and (3, 0): x from 0 to 3 and y from
    // -3 to 2.
    const bounds_case_t bounds[] = {{800, 0, true, -1, -1, 1, 1}, {800, 1, true, -1, -1, 1, 1},
                                    {801, 0, false, 0, 0, 0, 0},  {802, 0, true, 1, 0, 2, 0},
                                    {702, 1, true, 0, -3, 3, 2}};
    table(R"({"800": {"1": [0, [0, -1, 0, -1], [1, -1]]}, "801": {"1": [0, [], []]}, "802": {"1": [0, [2, 0, 1, 0, 2, 0]]},
              "702": {"1": [0, [1, -2, 2, 2, 0, -3, 3, 0]]}})");
    for (const bounds_case_t& c : bounds) {
        const rangeinf_t::offset_bounds_t* b = rangeinf_t::all_direction_bounds(entry(c.id), c.index);
        ASSERT_NE(b, nullptr) << c.id;
        EXPECT_EQ(b->any, c.any) << c.id << " index " << c.index;
        // Without cells the four bounds carry no meaning, so the corners are compared just where
        // any is set.
        if (c.any) {
            EXPECT_EQ((std::array{b->x0, b->y0, b->x1, b->y1}), (std::array{c.x0, c.y0, c.x1, c.y1})) << c.id;
        }
        EXPECT_EQ(rangeinf_t::all_direction_bounds(entry(c.id), c.index), b) << "kept, not made again";
    }
    EXPECT_EQ(rangeinf_t::all_direction_bounds(nullptr, 0), nullptr);
}

TEST_F(ReachTable, AliasesResolveInAnyOrder) {
    // 10 leads through 11 to 12, which stands after both, while 21 leads through 22 back to 20,
    // which stands before them. 30 and 31 point at each other, and 40 at an id that doesn't exist.
    // An alias that leaves out its volume, such as 50's, reaches volume 1.
    table(R"({
        "5":  {"1": [2045, [0, 0, 0, -1, 1, 1]], "2": {"id": 5, "volume": 1, "option": 1},
               "3": {"id": 5, "volume": 1, "option": 2}, "4": {"id": 5, "volume": 1},
               "5": {"id": 5, "volume": 1, "option": 257}},
        "10": {"1": {"id": 11, "volume": 1}}, "11": {"1": {"id": 12}}, "12": {"1": [256, [0, 1]]},
        "20": {"1": [512, [0, 2]]}, "21": {"1": {"id": 22}}, "22": {"1": {"id": 20}},
        "30": {"1": {"id": 31}}, "31": {"1": {"id": 30}},
        "40": {"1": {"id": 99}},
        "50": {"1": [0, [0, 0, 1, 0], [1, 1]], "2": {"id": 50, "option": 1}}})");
    rangeinf_t* without_own = entry(5, 2);
    ASSERT_NE(without_own, nullptr);
    EXPECT_EQ(without_own->volume, 2);
    // 2045 is 0x7FD. Taking away bits 0 and 2 to 7, together 0xFD, leaves 0x700; option bit 1 then
    // adds 0x2 for volume 3 below.
    EXPECT_EQ(without_own->flags, 0x700u) << "bits 0 and 2 to 7 are not taken over";
    EXPECT_EQ(facing(5, 0, 2), cells({{0, -1}, {1, 1}})) << "(0, 0) dropped: the target's own area";
    EXPECT_EQ(entry(5, 3)->flags, 0x702u) << "option bit 1";
    EXPECT_EQ(facing(5, 0, 3), cells({{0, 0}, {0, -1}, {1, 1}}));
    EXPECT_EQ(entry(5, 4)->shape, entry(5, 1)->shape) << "variant 0 shares the target's shape";
    // Option 257 is 0x101 with low byte 1, the same as volume 2's option, so both aliases share
    // one shape.
    EXPECT_EQ(entry(5, 5)->shape, entry(5, 2)->shape) << "one shape per target and option low byte";
    EXPECT_NE(entry(5, 3)->shape, entry(5, 1)->shape);
    // Chains listed before and after their targets.
    ASSERT_NE(entry(10), nullptr);
    EXPECT_EQ(facing(10, 0), cells({{0, 1}}));
    // The alias keeps its own id, though its shape and its flag 256 come from entry 12 at the end
    // of the chain.
    EXPECT_EQ(entry(10)->id, 10);
    EXPECT_EQ(entry(10)->flags, 256u);
    EXPECT_EQ(facing(21, 0), cells({{0, 2}}));
    // Cycles and missing targets vanish.
    EXPECT_EQ(entry(30), nullptr);
    EXPECT_EQ(entry(31), nullptr);
    EXPECT_EQ(entry(40), nullptr);
    // A grouped target loses its own cells in every facing.
    EXPECT_EQ(facing(50, 0, 2), cells({{1, 0}}));
    EXPECT_EQ(facing(50, 1, 2), cells({{1, 1}}));
    // (1, 0) turns into (0, 1), and the alias's volume 2 shifts x by 1, giving (1, 1). The
    // target's volume 1 would have left it at (0, 1).
    EXPECT_EQ(facing(50, 2, 2), cells({{1, 1}})) << "turned with the alias entry's own volume";
    // Cycles and missing targets are dropped without a line in the log.
    EXPECT_EQ(data.take_log(), "");
}

TEST_F(ReachTable, MissingFileGivesAnEmptyTableAndOneLine) {
    data.remove("btRange");
    rangeinf_t::unload_table();
    (void)data.take_log();
    // Three calls follow the unload, but the file is looked for once: the empty table counts as
    // loaded, so later look-ups don't try again.
    EXPECT_EQ(entry(100), nullptr);
    EXPECT_EQ(entry(200, 3), nullptr);
    EXPECT_TRUE(rangeinf_t::load_table().empty());
    const std::string log = data.take_log();
    size_t lines = 0;
    for (size_t at = log.find("File not found."); at != std::string::npos; at = log.find("File not found.", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;
    // The loop above counts the expected text, this the line ends, so a second message with other
    // wording would show up too.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(ReachTable, RootThatIsNoMapGivesAnEmptyTable) {
    table(R"([1, 2, 3])");
    EXPECT_TRUE(rangeinf_t::load_table().empty());
}

// ---- Placing reach cells ---------------------------------------------------------------

rangeinf_t flagged(uint32_t flags) {
    // An entry made by hand, outside the table. place_reach_cells() gets its offsets as a separate
    // argument, so flags and volume are enough here.
    rangeinf_t e;
    e.flags = flags;
    e.volume = 1;
    return e;
}

// Rectangles are half-open: {1, 1, 2, 2} is the single cell (1, 1), and {1, 1, 3, 3} further down
// is a 2 x 2 unit.
const unit::rect_t kAt11{1, 1, 2, 2};

TEST_F(ReachTable, WithoutTerrainFlagsCellsAreOnlyMoved) {
    const auto map = floor({"####", "#..#", "####"});
    // From (1, 1) these land on (2, 1), (6, 6) and (-2, 1). The last two are off the 4 x 3 floor
    // and still come back, so without a terrain filter the caller has to expect cells outside the
    // grid.
    const cells_t offsets = cells({{1, 0}, {5, 5}, {-3, 0}});
    for (uint32_t flags : {0u, 0x100u, 0x400u, 0x8000u, 0x100u | 0x400u | 0x8000u}) {
        const rangeinf_t e = flagged(flags);
        EXPECT_EQ(place_reach_cells(offsets, &e, map.get(), nullptr, kAt11, false, true),
                  cells({{2, 1}, {6, 6}, {-2, 1}}))
            << std::hex << flags;
    }
    EXPECT_EQ(place_reach_cells(offsets, nullptr, map.get(), nullptr, kAt11, false, true),
              cells({{2, 1}, {6, 6}, {-2, 1}}));
}

TEST_F(ReachTable, WalkableFilterAndKeptWalls) {
    const auto map = floor({
        "#####",
        "#...#",
        "#.#.#",
        "#####",
    });
    // Offsets around the unit at (1, 1), then two cells further off: (2, 2) lands on the wall (3,
    // 3) and (2, 0) on the open cell (3, 1). The pillar at (2, 2) is reached by offset (1, 1).
    const cells_t ring = cells({{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}, {2, 2}, {2, 0}});
    const rangeinf_t walk = flagged(0x200);
    EXPECT_EQ(place_reach_cells(ring, &walk, map.get(), nullptr, kAt11, false, true),
              cells({{2, 1}, {1, 2}, {3, 1}}));
    // 0x8000 keeps the walls next to the unit, nearest first; (3, 3) is two cells away.
    const rangeinf_t keep = flagged(0x200 | 0x8000);
    const cells_t kept = place_reach_cells(ring, &keep, map.get(), nullptr, kAt11, false, true);
    // Has to stop the test on failure, since the checks below read up to kept[8]. The nine are
    // four side neighbours, four corner neighbours and the open cell (3, 1).
    ASSERT_EQ(kept.size(), 9u);
    EXPECT_EQ(cells_t(kept.begin(), kept.begin() + 4), cells({{1, 0}, {0, 1}, {2, 1}, {1, 2}}));
    EXPECT_EQ(cells_t(kept.begin() + 4, kept.begin() + 8), cells({{0, 0}, {2, 0}, {0, 2}, {2, 2}}));
    EXPECT_EQ(kept[8], (cell_t{3, 1}));
}

TEST_F(ReachTable, LineWalkCutsAtTheFirstCellItCannotReach) {
    const auto map = floor({
        "#########",
        "#...#...#",
        "#########",
    });
    // The offsets are out of order and land on x = 6, 2, 5, 3 and 4, where x = 4 is the wall
    // between the two open stretches.
    const cells_t line = cells({{5, 0}, {1, 0}, {4, 0}, {2, 0}, {3, 0}});
    const rangeinf_t loose = flagged(0x800);
    EXPECT_EQ(place_reach_cells(line, &loose, map.get(), nullptr, kAt11, false, true),
              cells({{2, 1}, {3, 1}, {4, 1}, {5, 1}}))
        << "nearest first; the wall cell passes on its neighbours, the last cell has no open line";
    const rangeinf_t strict = flagged(0x800 | 0x100);
    EXPECT_EQ(place_reach_cells(line, &strict, map.get(), nullptr, kAt11, false, true),
              cells({{2, 1}, {3, 1}, {4, 1}}))
        << "the stricter walk needs a neighbour already in the list";
    // If 0x200 still applied, the wall cell (4, 1) would be missing from the result.
    const rangeinf_t walk = flagged(0x800 | 0x200);
    EXPECT_EQ(place_reach_cells(line, &walk, map.get(), nullptr, kAt11, false, true),
              cells({{2, 1}, {3, 1}, {4, 1}, {5, 1}}))
        << "0x200 is ignored under 0x800";
}

TEST_F(ReachTable, RoomFilterKeepsTheUnitsRoomOrItsConnectedCells) {
    const auto map = floor({
        "#########",
        "#000.111#",
        "#000#111#",
        "#########",
    });
    // From (1, 1) the cells (2, 1), (3, 1) and (2, 2) are in room 0, (4, 1) is the passage, and
    // (5, 1) and (6, 1) are in room 1. Being walkable is not enough to stay.
    const cells_t row = cells({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {1, 1}});
    const rangeinf_t room = flagged(0x200 | 0x400);
    EXPECT_EQ(place_reach_cells(row, &room, map.get(), nullptr, kAt11, false, true),
              cells({{2, 1}, {3, 1}, {2, 2}}));
    // A unit in the passage: the cells joined to it through the list.
    const unit::rect_t passage{4, 1, 5, 2};
    // The cells are (2, 1), (6, 1), (3, 1) and (6, 2). (2, 1) joins the unit at (4, 1) through (3,
    // 1), which comes later in the list, while (5, 1) is not listed and so cuts off the two cells
    // in room 1. The result keeps the list's order.
    const cells_t gap = cells({{-2, 0}, {2, 0}, {-1, 0}, {2, 1}});
    EXPECT_EQ(place_reach_cells(gap, &room, map.get(), nullptr, passage, false, true), cells({{2, 1}, {3, 1}}));
    const rangeinf_t joined = flagged(0x200 | 0x100);
    EXPECT_EQ(place_reach_cells(gap, &joined, map.get(), nullptr, passage, false, true), cells({{2, 1}, {3, 1}}))
        << "the connectivity filter joins through list cells only";
    const unit::rect_t big{1, 1, 3, 3};
    EXPECT_EQ(place_reach_cells(cells({{2, 0}, {3, 0}, {4, 0}, {-1, 0}}), &room, map.get(), nullptr, big, false, true),
              cells({{3, 1}})) << "a 2 x 2 unit in room 0";
}

TEST_F(ReachTable, GridNumbersAreRangeChecked) {
    const auto map = floor({"....", "....", "...."});
    // A cell's number is x + 4y, so (3, 2) is 11. The four cells outside give -1 and are not
    // dropped, and the numbers come back sorted. Without a check on x, (4, 0) would pass as 4, the
    // number of (0, 1).
    EXPECT_EQ(cells_to_grid_nos(cells({{1, 1}, {-1, 0}, {0, 0}, {4, 0}, {0, 3}, {3, 2}, {INT32_MIN, 0}}), *map),
              (std::vector<int32_t>{-1, -1, -1, -1, 0, 5, 11}));
}

}  // namespace
