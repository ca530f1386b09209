/*
 * Checks the choice of cells for new units, traps and items: collecting free cells, picking one of
 * them, testing a single cell and placing the selected item stack. Candidates come from
 * collect_free_cells in shuffled order, and pick_placement_cell walks that list from the back,
 * testing cells until one passes. The fixture writes a small unit table, swaps in ASCII floors and
 * registers units and objects directly in the battle. Placement and relocation draws come from
 * separate generators; tests copy their state beforehand to count draws or to repeat a result.
 */
#include "unit_test_kind.h"

#include "battle/floor/lower.h"
#include "data/item_list.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_floor.h"
#include "engine/hook_slot.h"
#include "support/ascii_map.h"

#include <algorithm>
#include <set>
#include <string>

namespace unittest {
namespace placement_test {

using stratum::collect_free_cells;
using stratum::implement_t;
using testsupport::ascii_rows;

constexpr int32_t kUnitReq = kSmall;  // type 1, one cell
constexpr int32_t kItem = 50;         // type 6
constexpr int32_t kItem35 = 51;       // type 6, unset direction 3 or 5
constexpr int32_t kTrapReq = 52;      // type 3
constexpr int32_t kOverride = 53;     // a unit with the side-override flag
constexpr int32_t kPasser = 54;       // a mover with the pass-through flag
// Both coordinates at INT32_MIN ask the picker to choose a cell; any other point here is taken as
// given.
constexpr horizontal_t<int> kUnset{INT32_MIN, INT32_MIN};

class Placement : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        data.write("btUnit", datatest::fld_file(std::string(datatest::kUnitFields) + row(kSmall, 1) + row(kItem, 6) +
                                                row(kItem35, 6, 0, 0x01) + row(kTrapReq, 3) + row(kOverride, 1, 0x01) +
                                                row(kPasser, 1, 0x02)));
        // The table has to be written first, since the reload is what brings the new rows in.
        reload();
        data::reset_game_data();
    }
    // id, type and flag bytes 72 and 73 of a one-cell row.
    static std::string row(int32_t id, int32_t type, int d = 0, int e = 0) {
        // The two flag bytes end the row and are written in decimal: kOverride sets the first to
        // 1, kPasser sets it to 2 and kItem35 sets the second to 1.
        return std::to_string(id) + " 0 " + std::to_string(type) + " 1 0 0 0 0 0 0  0 0 0 0 0  0  0 0 0 0 " +
               std::to_string(d) + " " + std::to_string(e) + "\n";
    }
    // Swaps the map only; units, objects and generator states carry over. References obtained from
    // map() before the call must not be used after it.
    void floor(const ascii_rows& rows) {
        battle().floor_map->map = std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }
    const implement_t& map() { return *battle().floor_map->map; }
    // Registers the unit under its own id without asking can_place, so a test can put one on any
    // cell, even where placement would refuse it.
    std::shared_ptr<test_unit> unit_at(int32_t x, int32_t z, int32_t info_id = kSmall) {
        auto u = make(info_id, x, z, 0x100, &battle());
        battle().units[static_cast<int32_t>(u->id())] = u;
        return u;
    }
    std::shared_ptr<player_unit_t> player_at(int32_t x, int32_t z) {
        auto p = std::make_shared<player_unit_t>(
            make_unit_init(&battle(), counter, info::find_unitinf(kSmall), x, z, 4, 0x01, {1, 2, 3, 4}));
        battle().units[static_cast<int32_t>(p->id())] = p;
        return p;
    }
    // Objects live in battle().lowers, apart from the units. The object is returned so that a test
    // can use its id, for instance to exclude it from a can_place check.
    std::shared_ptr<unit::lower_t> object_at(int32_t x, int32_t z, int32_t info_id) {
        unit::lower_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(info_id);
        init.x = x;
        init.z = z;
        auto o = std::make_shared<unit::lower_t>(init);
        battle().lowers.insert(o);
        return o;
    }
    // Uses the width of the current map, so the floor must be set first. On kRooms, 15 wide, (12,
    // 4) is 12 + 4 * 15 = 72.
    int32_t cell(int x, int y) { return x + y * static_cast<int32_t>(map().width()); }
    // Candidate lists are shuffled; sorting a copy compares which cells they hold and leaves the
    // order out.
    std::vector<int32_t> sorted(std::vector<int32_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // A corridor of n cells in row 1, x from 1 to n.
    static ascii_rows corridor(int n) {
        const std::string wall(static_cast<size_t>(n) + 2, '#');
        return {wall, "#" + std::string(static_cast<size_t>(n), '.') + "#", wall};
    }
    std::vector<int32_t> corridor_cells(int from, int to) {
        std::vector<int32_t> out;
        for (int x = from; x <= to; ++x) out.push_back(cell(x, 1));
        return out;
    }
};

TEST_F(Placement, FewerThanTenCandidatesGiveNone) {
    // Nine and ten lie on either side of the limit: nine free cells give no list at all, ten give
    // all ten.
    for (const int n : {9, 10}) {
        SCOPED_TRACE(n);
        floor(corridor(n));
        const auto before = battle().generators.placement;
        const auto list = collect_free_cells(battle(), 0, false, false, false, nullptr);
        auto stepped = before;
        stepped.next();
        if (n == 9) {
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(battle().generators.placement, before) << "an empty list draws nothing";
        } else {
            EXPECT_EQ(sorted(list), corridor_cells(1, 10));
            EXPECT_EQ(battle().generators.placement, stepped) << "a list moves the generator by one step";
        }
    }
}

TEST_F(Placement, PlayerSurroundingsFallBackToSmallerRadii) {
    // The player stands on the corridor's first cell; radius 3.
    const struct {
        int length;
        int first;  // the first x left, 0 for no list
    } cases[] = {{14, 5}, {13, 4}, {12, 3}, {11, 2}, {10, 0}};
    // Length 14 loses x 1 to 4 at radius 3 and keeps the ten cells 5 to 14. Length 13 would keep
    // nine, so radius 2 applies and leaves 4 to 13; length 12 needs radius 1 and length 11 radius
    // 0. At length 10 even radius 0 leaves nine, and the result is empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Without this the player of the previous case would still stand on the new floor.
        battle().units.clear();
        floor(corridor(c.length));
        player_at(1, 1);
        const auto list = collect_free_cells(battle(), 3, false, false, false, nullptr);
        if (c.first == 0) EXPECT_TRUE(list.empty());
        else EXPECT_EQ(sorted(list), corridor_cells(c.first, c.length));
    }
    // Radius 0 keeps the player's own cell.
    EXPECT_TRUE(collect_free_cells(battle(), 3, false, false, false, nullptr).empty());
    // Passing 0 clears nothing, unlike the fall-back to radius 0 above, which still removes x = 1.
    // That one cell makes the difference between nine candidates and ten.
    EXPECT_EQ(sorted(collect_free_cells(battle(), 0, false, false, false, nullptr)), corridor_cells(1, 10));
}

const ascii_rows kRooms = {
    "###############",
    "#0000#1111#222#",
    "#0000a1111#222#",
    "#0000#1111b222#",
    "#0000#1111#222#",
    "###############",
};

TEST_F(Placement, ClearedCellsAndCoveredCellsFirst) {
    floor(kRooms);
    // Exits at (5, 2) and (10, 3): their 3 x 3 blocks leave the rooms.
    const std::set<int32_t> near_exits = {cell(4, 1), cell(4, 2), cell(4, 3), cell(6, 1), cell(6, 2), cell(6, 3),
                                          cell(9, 2), cell(9, 3), cell(9, 4), cell(11, 2), cell(11, 3), cell(11, 4)};
    auto a = unit_at(1, 1), b = unit_at(12, 4);
    const auto start = battle().generators.placement;
    const auto list = collect_free_cells(battle(), 0, false, false, true, nullptr);
    // The rooms have 16 + 16 + 12 = 44 cells. Each exit block takes three cells from the room on
    // either side of it, twelve together, which leaves 32.
    ASSERT_EQ(list.size(), 44u - near_exits.size());
    for (const int32_t c : list) EXPECT_FALSE(near_exits.count(c)) << c;
    // The picker starts at the back of the list, so cells at the front, where units already stand,
    // are tried last.
    EXPECT_EQ(sorted({list[0], list[1]}), sorted({cell(1, 1), cell(12, 4)})) << "covered cells first";

    // Same state, same list.
    battle().generators.placement = start;
    EXPECT_EQ(collect_free_cells(battle(), 0, false, false, true, nullptr), list);

    // Excluding the player's room; a player in a passage clears room 0.
    auto p = player_at(5, 2);
    auto no_room0 = collect_free_cells(battle(), 0, true, false, true, nullptr);
    for (const int32_t c : no_room0) EXPECT_NE(map().room_of_cell(c), 0);
    // Room 0 has 16 cells, three of which the exit block had already removed; leaving the room out
    // therefore costs 13 more, from 32 down to 19.
    EXPECT_EQ(no_room0.size(), list.size() - 13);
    // A forbidden rectangle.
    const h_rect_t<int> forbid{12, 1, 14, 5};
    // The far edges of the rectangle are exclusive: x 12 and 13 are barred, while x = 11 in the
    // same room may stay. The floor is 15 wide, so c % 15 is the cell's x.
    for (const int32_t c : collect_free_cells(battle(), 0, false, false, true, &forbid))
        EXPECT_FALSE(c % 15 >= 12 && c % 15 < 14) << c;
    // Passages only: the corridor cells are exits, so fewer than ten remain.
    EXPECT_TRUE(collect_free_cells(battle(), 0, false, true, false, nullptr).empty());
}

TEST_F(Placement, NoCandidateBlocksADoorwayOnAThousandFloors) {
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        // Three of the words come from the seed, so a failing floor can be generated again from
        // the number in the message. The last word is a nonzero constant, which keeps the state
        // from being all zero.
        const xor128_engine engine{seed * 2654435761u + 7u, 0xA5A5A5A5u ^ seed, 0x0F0F0F0Fu + seed, 0x13579BDFu};
        stratum::floor_holder_t holder;
        ASSERT_TRUE(stratum::generate_floor(holder, engine, nullptr, nullptr, 0, 0, nullptr)) << seed;
        // The finished map moves from the holder into the battle, so map() and collect_free_cells
        // see the same floor below.
        battle().floor_map->map = std::move(holder.map);
        // Holds each exit with its eight neighbours. Neighbouring exits share cells, and the set
        // keeps them once.
        std::set<int32_t> doorway;
        for (uint32_t r = 0; r < map().room_count(); ++r)
            for (const int32_t e : map().room_exits(r)) {
                const auto p = stratum::from_grid_no(e);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) doorway.insert(stratum::to_grid_no({p.x + dx, p.y + dy}));
            }
        for (const bool rooms_only : {false, true})
            for (const int32_t c : collect_free_cells(battle(), 0, false, false, rooms_only, nullptr))
                ASSERT_FALSE(doorway.count(c)) << "seed " << seed << " cell " << c;
    }
}

TEST_F(Placement, PickerGivenPointDirectionAndFailure) {
    floor(corridor(12));
    auto blocker = unit_at(3, 1);
    const info::unitinf_t req = info::find_unitinf(kUnitReq);
    // A given point stays, occupied or not; only an unset direction is drawn.
    horizontal_t<int> point{3, 1};
    // Directions run from 0 to 7, so 9 counts as unset and has to be drawn.
    int32_t dir = 9;
    const auto before = battle().generators.placement;
    EXPECT_TRUE(battle().floor.pick_placement_cell(req, point, dir, {}, 1.0));
    EXPECT_EQ(point, (horizontal_t<int>{3, 1}));
    EXPECT_GE(dir, 0);
    EXPECT_LT(dir, 8);
    EXPECT_NE(battle().generators.placement, before);
    dir = 2;
    // The empty list does no harm because the point is given; no candidate is needed.
    EXPECT_TRUE(battle().floor.pick_placement_cell(req, point, dir, {}, 1.0));
    EXPECT_EQ(dir, 2);

    // The last candidate that passes; none passes: false, point unset.
    point = kUnset;
    const std::vector<int32_t> list = {cell(5, 1), cell(3, 1), cell(0, 0)};
    // Read from the back: (0, 0) is wall, (3, 1) holds the blocker, (5, 1) passes. The chance of
    // 0.0 keeps the least-used room out of the choice.
    EXPECT_TRUE(battle().floor.pick_placement_cell(req, point, dir, list, 0.0));
    EXPECT_EQ(point, (horizontal_t<int>{5, 1}));
    point = kUnset;
    EXPECT_FALSE(battle().floor.pick_placement_cell(req, point, dir, {cell(3, 1), cell(0, 0)}, 0.0));
    EXPECT_EQ(point, kUnset);
}

TEST_F(Placement, LeastUsedRoomNeedsThreeRoomsAndTheRoll) {
    ascii_rows two_rooms = kRooms;
    // Turning the 2s into passage cells leaves two rooms, too few for the least-used room to be
    // considered.
    for (auto& r : two_rooms) std::replace(r.begin(), r.end(), '2', '.');
    const info::unitinf_t req = info::find_unitinf(kUnitReq);
    struct Case {
        const ascii_rows* rows;
        double chance;
        horizontal_t<int> want;
        bool draws;
    };
    // Room 0 and 1 hold a unit each, room 2 none; the last candidate lies in room 0.
    const Case cases[] = {{&kRooms, 1.0, {12, 2}, false},
                          {&kRooms, 0.0, {2, 3}, false},
                          {&kRooms, -1.0, {2, 3}, false},
                          {&two_rooms, 1.0, {2, 3}, false}};
    // With chance 1.0 on three rooms the empty room 2 wins and gives (12, 2), though (2, 3) is
    // last in the list. In the other cases the order of the list decides. Chances of 1 and above,
    // or 0 and below, settle the roll without a draw, so the generator stays put.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chance);
        battle().units.clear();
        floor(*c.rows);
        unit_at(1, 1);
        unit_at(7, 1);
        const std::vector<int32_t> list = {cell(12, 2), cell(2, 3)};
        const auto before = battle().generators.relocation;
        horizontal_t<int> point = kUnset;
        int32_t dir = 0;
        ASSERT_TRUE(battle().floor.pick_placement_cell(req, point, dir, list, c.chance));
        EXPECT_EQ(point, c.want);
        EXPECT_EQ(battle().generators.relocation != before, c.draws);
    }
    // A chance between 0 and 1 draws once from the relocation generator.
    const auto before = battle().generators.relocation;
    horizontal_t<int> point = kUnset;
    int32_t dir = 0;
    floor(kRooms);
    // The chosen cell is left unchecked here, because it is the draw itself that matters.
    battle().floor.pick_placement_cell(req, point, dir, {cell(12, 2)}, 0.5);
    EXPECT_NE(battle().generators.relocation, before);

    // Floor objects count by their cells: a trap in room 2 sends the next trap elsewhere.
    battle().units.clear();
    object_at(12, 1, kTrapReq);
    point = kUnset;
    // By list order (12, 3) would win, but room 2 already holds the trap, so the choice goes to
    // (2, 3) in the unused room 0.
    ASSERT_TRUE(
        battle().floor.pick_placement_cell(info::find_unitinf(kTrapReq), point, dir, {cell(2, 3), cell(12, 3)}, 1.0));
    EXPECT_EQ(point, (horizontal_t<int>{2, 3}));
}

TEST_F(Placement, CanPlaceByAnExitAndAmongUnitsAndObjects) {
    floor({"#########", "#0000####", "#0000a..#", "#0000####", "#########"});
    auto* sys = &battle();
    unit_at(2, 2);
    unit_at(2, 3, kOverride);
    object_at(3, 3, kTrapReq);
    // Kept for its id: the same item on the same cell is refused with exclude 0 and accepted once
    // its own id is excluded.
    const auto herb = object_at(3, 1, kItem);
    const struct {
        horizontal_t<int> p;
        // The kind decides what blocks: kind 1 looks at units, kinds 3 and 6 at objects and
        // side-override units, and a kind such as 42 at terrain alone.
        int32_t mover, kind;
        // Asks for distance from room exits, counted as steps in x plus steps in y. With the exit
        // at (5, 2), (4, 2) is 1 away and refused, (4, 1) is 1 + 1 = 2 away and accepted.
        bool away;
        uint32_t exclude;
        bool want;
    } cases[] = {
        {{4, 2}, kUnitReq, 1, true, 0, false},   // beside the exit
        {{4, 2}, kUnitReq, 1, false, 0, true},
        {{4, 1}, kUnitReq, 1, true, 0, true},    // diagonal to it: distance 2
        {{5, 2}, kUnitReq, 1, true, 0, false},   // a passage cell touching the room
        {{6, 2}, kUnitReq, 1, true, 0, true},
        {{0, 0}, kUnitReq, 0, false, 0, false},  // a wall, whatever the kind
        {{2, 2}, kUnitReq, 1, false, 0, false},  // a unit in the way
        {{2, 2}, kTrapReq, 3, false, 0, true},   // units do not block objects
        {{2, 3}, kUnitReq, 1, false, 0, false},
        {{2, 3}, kPasser, 1, false, 0, true},    // the pass-through mover
        {{2, 3}, kTrapReq, 3, false, 0, false},  // side-override units block objects
        {{3, 3}, kTrapReq, 3, false, 0, false},  // an object in the way
        {{3, 3}, kUnitReq, 1, false, 0, true},
        {{3, 1}, kItem, 6, false, 0, false},
        {{3, 1}, kItem, 6, false, herb->id(), true},
        {{3, 3}, kTrapReq, 3, false, 0, false},
        {{1, 1}, kUnitReq, 42, false, 0, true},  // other kinds: terrain only
    };
    for (const auto& c : cases)
        EXPECT_EQ(logic::can_place(sys, c.p, c.mover, 1, c.kind, c.away, c.exclude), c.want)
            << c.p.x << "," << c.p.y << " kind " << c.kind;
    EXPECT_FALSE(logic::can_place(sys, {2, 1}, kUnitReq, 2, 1, false)) << "a 2 x 2 area over the unit at (2, 2)";
    // The 2 by 2 area covers x 3 to 4 and y 1 to 2. The item at (3, 1) lies in it, but objects do
    // not stand in a unit's way.
    EXPECT_TRUE(logic::can_place(sys, {3, 1}, kUnitReq, 2, 1, false));
    EXPECT_FALSE(logic::can_place(nullptr, {1, 1}, kUnitReq, 1, 1, false)) << "no floor";
}

TEST_F(Placement, ShuffleOfTwoDrawsOnceAndSwapsOnEven) {
    for (uint64_t seed : {1ull, 2ull, 3ull, 0x123456789ull, 88172645463325252ull, 0xFFFFFFFF00000001ull}) {
        // The copy takes the single draw that the shuffle is expected to take. Equal states
        // afterwards prove that there was exactly one, and the parity of the drawn value tells
        // whether 10 and 20 changed places.
        generator_t g(seed), copy(seed);
        const uint32_t x = copy.next();
        int32_t v[2] = {10, 20};
        logic::shuffle(g, v, v + 2);
        EXPECT_EQ(g, copy) << seed;
        EXPECT_EQ(v[0] == 20, x % 2 == 0) << seed;
    }
    generator_t g(7), same(7);
    int32_t one = 5;
    logic::shuffle(g, &one, &one + 1);
    logic::shuffle(g, &one, &one);
    EXPECT_EQ(g, same) << "fewer than two elements draw nothing";
}

TEST_F(Placement, ItemCellDirectionAndRooms) {
    floor(kRooms);
    const auto before = battle().generators.placement;
    horizontal_t<int> point = kUnset;
    // 8 is outside 0 to 7 and so counts as unset.
    int32_t dir = 8;
    ASSERT_TRUE(battle().floor.select_item_cell(info::find_unitinf(kItem35), point, dir, 1, false, 0.0));
    auto stepped = before;
    stepped.next();
    // The low bit of the state one step after the start decides: 0 gives 3, 1 gives 3 + 2 = 5.
    EXPECT_EQ(dir, 3 + 2 * static_cast<int32_t>(stepped.state() & 1));
    EXPECT_GE(map().room_of_cell(stratum::to_grid_no(point)), 0);
    // A set point with a set direction touches no generator.
    const auto now = battle().generators.placement;
    // Both point and dir were filled in by the call above, so there is nothing left to choose.
    EXPECT_TRUE(battle().floor.select_item_cell(info::find_unitinf(kItem), point, dir, 1, false, 0.0));
    EXPECT_EQ(battle().generators.placement, now);
}

horizontal_t<int> g_item_point{-1, -1};
int32_t g_item_dir = -1, g_item_kind = -1;
// Stands in for the floor-item routine: it records where the stack would go and reports success
// without placing anything.
bool place_item(system_t&, const data::item_t&, horizontal_t<int> point, int32_t dir, int32_t kind) {
    g_item_point = point;
    g_item_dir = dir;
    g_item_kind = kind;
    return true;
}

TEST_F(Placement, AddSelectItemPlacesTheSelectedStack) {
    floor(kRooms);
    EXPECT_FALSE(add_select_item(&battle(), 0, 0)) << "nothing selected";
    data::select_detached_item(data::item_t(info::find_unitinf(kItem), 2));
    {
        // The inner block ends this empty hook before the recording one is installed.
        const dunvel::scoped_hook none(&set_place_floor_item, nullptr);
        EXPECT_FALSE(add_select_item(&battle(), 0, 0)) << "no floor-item routine";
    }
    const dunvel::scoped_hook place_floor_item_hook(&set_place_floor_item, &place_item);
    EXPECT_TRUE(add_select_item(&battle(), 10, 0));
    EXPECT_EQ(g_item_point, (horizontal_t<int>{12, 2})) << "script coordinates are two less";
    EXPECT_EQ(g_item_dir, 4);
    EXPECT_EQ(g_item_kind, 2);
    // The selection is still there after the successful call above, so the same stack can be
    // placed again without selecting it anew.
    EXPECT_TRUE(add_select_item(&battle(), INT32_MIN, INT32_MIN));
    EXPECT_GE(map().room_of_cell(stratum::to_grid_no(g_item_point)), 0) << "a room cell";
    EXPECT_FALSE(add_select_item(nullptr, 0, 0));
    // The selection is global data and would otherwise reach the next test.
    data::clear_item_selection();
}

}  // namespace placement_test
}  // namespace unittest
