/*
 * Checks how traps and stops get onto a floor, from the choice of the table row to the objects
 * placed. The rules for serials, permissions, counts and copies are plain functions, tested with
 * literal values and no battle. The remaining tests write table rows, call the floor code of the
 * fixture's battle and read back the records of the placed objects. Two kinds of state outlive a
 * call: the rows cached by the system, and the objects in the battle's lowers, which also use up
 * cells. Cases that place repeatedly therefore start a new floor, empty the lowers or invalidate
 * the tables.
 */
#include "floor_objects_fixture.h"

#include <cmath>
#include <limits>
#include <set>

namespace unittest {
namespace {

// NaN compares false with every number, so a range test has to be written in a way that NaN fails
// it. The count and weight cases below depend on this.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using value_t = stop_sp_value_t;
// These two build script values as the stop list receives them: a tag, the number and the child
// values. A table carries 0.0 as its number, so code that ignores the tag would read a zero.
value_t num(double v) { return {value_t::numeric, v, {}}; }
value_t tab(std::vector<value_t> items) { return {value_t::table, 0.0, std::move(items)}; }

class FloorObjects : public FloorObjectsFixture {
protected:
    int count_of(int32_t record) {
        const std::vector<int32_t> all = object_records();
        return static_cast<int>(std::count(all.begin(), all.end(), record));
    }
};

// The search takes the existing row farthest from the start in the direction of the offset. From
// 1005 with +3 it passes over the missing 1008 and settles on 1007; with -3 the missing 1004 does
// not keep it from 1002. If no row qualifies, the starting serial is returned.
TEST(FloorRowSerial, TheDeepestRowUpToTheOffsetInTheSameThousand) {
    const struct {
        int32_t serial, offset;
        std::set<int32_t> rows;
        int32_t want;
    } cases[] = {
        {1005, 3, {1006, 1007}, 1007},           // 1008 is missing
        {2000, -2, {1998, 1999}, 2000},          // another block of a thousand
        {1005, 0, {1006}, 1005},
        {1005, -3, {1002, 1003}, 1002},
        {1998, 3, {2000, 2001}, 1998},
        {1005, 2, {}, 1005},
        {INT32_MAX - 1, 5, {}, INT32_MAX - 1},  // past the range: nothing found
        {-1005, -2, {-1007}, -1007},
    };
    // The lambda replaces the floor table lookup, so each case states for itself which rows exist.
    for (const auto& c : cases)
        EXPECT_EQ(floor_row_serial(c.serial, c.offset, [&](int32_t s) { return c.rows.count(s) != 0; }), c.want)
            << c.serial << " " << c.offset;
}

TEST_F(FloorObjects, TheSystemChoosesItsTableRowsOnce) {
    // Bands {3: +1}, {10: +2 (kind 0)}, then an end; trap +3, flag -2, event +1.
    write_difficulty("0  3 1 0 0 0  10 2 0 0 0  0 5 5 5 5  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  3 0 0 0  -2 0 0 0  1 0 0 0  "
                     "0 0 0 0  0 0 0 0  0 0 0 0  0");
    // The trap offset leads from 1005 towards 1008 and ends on 1007, and the event offset of 1
    // ends on 1006.
    EXPECT_EQ(battle().floor.floor_trap_table().serial(), 1007);
    EXPECT_EQ(battle().floor.floor_event_table().serial(), 1006);
    EXPECT_EQ(battle().floor.floor_item_table().serial(), 1007) << "floor number 5 takes the second band";
    floor(2000, kRoom40);
    // For floor 2000 the flag offset of -2 would reach 1998, which lies in another thousand, so
    // the floor keeps its own row.
    EXPECT_EQ(battle().floor.floor_flag_table().serial(), 2000);
    EXPECT_EQ(battle().floor.floor_trap_table().serial(), 2000);

    // Once chosen, a row stays for the system.
    battle().floor_record->serial = 1005;
    // Trap offset and serial now point to 1007 again, but the row chosen earlier is still returned
    // until the tables are invalidated.
    EXPECT_EQ(battle().floor.floor_trap_table().serial(), 2000);
    battle().floor_caches.invalidate_tables();
    EXPECT_EQ(battle().floor.floor_trap_table().serial(), 1007);

    const info::difficultyinf_t d = battle().difficulty;
    const struct {
        uint16_t floor_no;
        int kind;
        int32_t want;
    } bands[] = {{1, 0, 1}, {3, 0, 1}, {4, 0, 2}, {10, 0, 2}, {11, 0, 0}, {2, 1, 0}, {2, 4, 0}};
    // A band covers the floors up to and including its first number, so floor 3 gets 1, floor 4
    // already gets 2 and floor 11 lies past the last band. A first number of 0 ends the list, so
    // the fives behind it are never returned. Four kinds have a column each, and kind 4 gives 0.
    for (const auto& b : bands) EXPECT_EQ(item_table_offset(d, b.floor_no, b.kind), b.want) << b.floor_no;
}

TEST_F(FloorObjects, AddLowerObjectMakesTrapsAndRefusesItems) {
    // Visibility 0 leaves a hideable trap hidden, -1 hides it as well and 1 shows it. A trap that
    // cannot be hidden stays visible even with -1.
    const struct {
        int32_t record, value, visibility;
        bool hidden;
        int32_t remaining, number;
    } cases[] = {
        {kTrapHidden, 0, 0, true, unit::kUnlimitedTriggers, 0},
        {kTrapHidden, 0, -1, true, unit::kUnlimitedTriggers, 0},
        {kTrapHidden, 0, 1, false, unit::kUnlimitedTriggers, 0},
        {kTrapPlain, 0, -1, false, unit::kUnlimitedTriggers, 0},  // not hideable: stays visible
        {kUsesTrap, 0, 0, false, 3, kExitNext},                  // sub-kind 5 and the default value
        {kUsesTrap, kExitExit, 0, false, 3, kExitExit},
    };
    int32_t x = 1;
    for (const auto& c : cases) {
        const system_t::lower_spawn_t made =
            battle().floor.add_lower_object(info::find_unitinf(c.record), {x, 1}, c.value, c.visibility, {}, 0);
        const auto* trap = dynamic_cast<const ltrap_t*>(made.object.get());
        ASSERT_NE(trap, nullptr) << c.record;
        EXPECT_EQ(trap->extended != 0, c.hidden) << c.record << " " << c.visibility;
        EXPECT_EQ(trap->remaining, c.remaining);
        EXPECT_EQ(trap->number, c.number);
        // The cell advances inside this comparison, which evaluates its argument exactly once, so
        // every trap gets a cell of its own.
        EXPECT_EQ(trap->x, x++);
        EXPECT_EQ(made.object->id() & 0xFF000000u, 0x20000000u);
        EXPECT_TRUE(made.chain);
    }
    EXPECT_FALSE(battle().floor.add_lower_object(info::find_unitinf(kSword), {1, 2}, 0, 0, {}, 0).object);
    EXPECT_FALSE(battle().floor.add_lower_object(info::find_unitinf(kGroupA1), {1, 2}, 0, 0, {}, 0).object);
    // The two refused items have added nothing, so the floor holds one object for each of the six
    // cases.
    EXPECT_EQ(object_records().size(), std::size(cases));

    // An exit object drops the cached exit cells; a completion ties the fade to it.
    battle().floor_caches.exit_cells_cache = std::make_unique<std::vector<int32_t>>();
    const auto completion = std::make_shared<int>(0);
    const auto exit = battle().floor.add_lower_object(info::find_unitinf(kExitStop), {2, 2}, 0, 0, completion, 0);
    ASSERT_TRUE(exit.object);
    EXPECT_EQ(battle().floor_caches.exit_cells_cache, nullptr);
    // The fade and the attach step have to be the last two in this order, and the attach step
    // holds the same shared object that was passed in, not a copy of its value.
    const auto& steps = dynamic_cast<const dunvel::testing::recording_screen::chain&>(*exit.chain).steps;
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2].kind, presentation_step_t::fade);
    EXPECT_EQ(steps.back().kind, presentation_step_t::attach);
    EXPECT_EQ(steps.back().payload, completion);

    // _BTL_AddAnyUnit reaches floor objects through the registered spawner.
    EXPECT_NE(battle().spawner.add_any_unit(kTrapPlain, 3, 2, 4, 0, 0), 0);
}

// Candidates are filtered before and during the placing. After one once-per-floor trap the other
// is out as well, so five requests on two such rows place a single trap. With a plain trap among
// the rows, all six requests succeed. Exit traps need floor type 0 and a call that does not skip
// exits.
TEST_F(FloorObjects, RandomTrapsFilterTheirCandidates) {
    const struct {
        const char* name;
        std::vector<int32_t> rows;
        int32_t count;
        bool skip_exits, restricted;
        uint16_t floor_type;
        int32_t placed;
    } cases[] = {
        {"two once-per-floor traps", {kOnceA, kOnceB}, 5, false, false, 0, 1},
        {"once-per-floor beside a plain trap", {kOnceA, kOnceB, kTrapPlain}, 6, false, false, 0, 6},
        {"restricted floors keep none of these", {kOnceA, kTrapPlain}, 4, false, true, 0, 0},
        {"exits on a normal floor", {kExitTrap}, 2, false, false, 0, 2},
        {"exits skipped", {kExitTrap}, 2, true, false, 0, 0},
        {"exits off other floor types", {kExitTrap}, 2, false, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new floor gives each case its free cells and its table choice back. The trap rows are
        // written afterwards, before anything reads them.
        floor(1005, kRoom40);
        battle().lowers = {};
        battle().floor_record->floor_type = c.floor_type;
        std::string rows;
        for (const int32_t id : c.rows) rows += dropped_row(id, 100);
        write_dropped(rows);
        EXPECT_EQ(battle().floor.add_random_traps(nullptr, c.count, c.skip_exits, false, c.restricted, {}), c.placed);
        EXPECT_EQ(object_records().size(), static_cast<size_t>(c.placed));
        EXPECT_LE(count_of(kOnceA) + count_of(kOnceB), 1);
    }
    // No trap table row: nothing.
    battle().floor_record->floor_info = {};
    battle().floor_record->serial = 4000;
    // Without a floor record and with a serial that has no row, the invalidated lookup finds
    // nothing, and the request for three traps ends at 0.
    battle().floor_caches.invalidate_tables();
    EXPECT_EQ(battle().floor.add_random_traps(nullptr, 3, false, false, false, {}), 0);
}

// In rooms each special id but 0x3F4 needs its own bit: 0x3F3 needs 0x01, 0x3F6 0x02, 0x3F7 0x04,
// 0x3F5 0x08 and 0x3F8 0x20. Bits 0x1F therefore still refuse 0x3F8. The high part of an id is
// ignored, so 0x260003F3 is judged like 0x3F3.
TEST(StopPermissions, SpecialIdsFollowTheFieldBits) {
    const struct {
        std::optional<uint8_t> bits;
        bool present, rooms;
        uint32_t id;
        bool allowed;
    } cases[] = {
        {std::nullopt, false, true, 0x3F5, true},  // no field record: everything
        {std::nullopt, false, true, 0x3F6, true},
        {std::nullopt, true, true, 0x3F6, false},  // a special stop is present
        {0x00, false, true, 0x3F3, false},
        {0x00, false, true, 0x3F4, true},
        {0x01, false, true, 0x260003F3, true},
        {0x08, false, true, 0x3F5, true},
        {0x02, false, true, 0x3F6, true},
        {0x04, false, true, 0x3F7, true},
        {0x20, false, true, 0x3F8, true},
        {0x1F, false, true, 0x3F8, false},
        {0xFF, false, false, 0x3F5, false},        // the passage batch
        {0xFF, false, false, 0x3F3, true},
        {0x00, false, false, 0x26000100, true},    // not a special id
    };
    for (const auto& c : cases) {
        stop_permissions_t p{c.bits, c.present, c.rooms};
        // Missing bits are printed as ee, a value that none of the cases uses.
        EXPECT_EQ(p.allows(c.id), c.allowed) << std::hex << c.id << " bits " << int(c.bits.value_or(0xEE));
    }
}

TEST(StopCounts, ScalingAndTheScriptCountAreClamped) {
    // Totals of 2.0 and 8.0 double a count of 3. Where the two totals yield no usable number, as
    // with infinity over infinity, the count stays as it was, and a huge result is held at
    // INT32_MAX.
    EXPECT_EQ(scaled_stop_count(3, 2.0, 8.0), 6);
    EXPECT_EQ(scaled_stop_count(3, 2.0, 2.0), 3) << "no growth";
    EXPECT_EQ(scaled_stop_count(3, 0.0, 8.0), 3) << "a total of 0 keeps the count";
    EXPECT_EQ(scaled_stop_count(3, -1.0, 8.0), 3);
    EXPECT_EQ(scaled_stop_count(3, kInf, kInf), 3);
    EXPECT_EQ(scaled_stop_count(INT32_MAX, 1.0, 1e300), INT32_MAX);

    // The count is the percentage of the cells, rounded down and kept between 0 and the number of
    // cells: 7 cells at 50 percent give 3.5 and so 3. A percentage of 1e308 would overflow when
    // multiplied by 40 and still ends at 40.
    const struct {
        size_t cells;
        double percent;
        int64_t want;
    } counts[] = {{40, 50, 20}, {40, 0, 0}, {40, -5, 0}, {40, kNaN, 0}, {40, kInf, 40}, {40, 1e308, 40}, {7, 50, 3},
                  {0, 100, 0}};
    for (const auto& c : counts) EXPECT_EQ(stop_sp_count(c.cells, c.percent), c.want) << c.percent;
    // A weight becomes a whole number of list entries, so anything below 1 yields none. The cap
    // keeps an infinite weight from asking for an endless list.
    const struct {
        double weight;
        size_t cap, want;
    } copies[] = {{3.5, 80, 3}, {0.5, 80, 0}, {kNaN, 80, 0}, {kInf, 80, 80}, {1e300, 80, 80}, {80.0, 80, 80}, {2.0, 0, 0}};
    for (const auto& c : copies) EXPECT_EQ(stop_sp_copies(c.weight, c.cap), c.want) << c.weight;
}

TEST_F(FloorObjects, TheScriptStopListPlacesRoundRobin) {
    // {50, 7, {7, 2.5}, {}} on 40 free cells.
    (void)data.take_log();
    // 50 percent of 40 cells makes 20 stops. The empty table in fourth place is logged with a
    // position counted from 1 and then skipped; the entries around it still count.
    battle().floor.add_initial_stop_sp(tab({num(50), num(kStop7), tab({num(kStop7), num(2.5)}), tab({})}));
    EXPECT_NE(data.take_log().find("battle\\btSystem(-1): error: BTL_AddInitialStopSp: empty x[4]"), std::string::npos);
    EXPECT_EQ(count_of(kStop7), 20);
    EXPECT_EQ(object_records().size(), 20u);

    const stop_sp_request_t read = read_stop_sp(tab({num(50), num(kStop7), tab({num(kStop7), num(2.5)}), tab({})}));
    // A bare id weighs 1 and repeated ids add up, so 1 + 2.5 gives 3.5.
    EXPECT_EQ(read.weights, (std::map<int32_t, double>{{kStop7, 3.5}}));

    // Round robin: ids in id order, one after the other.
    floor(1005, kRoom40);
    battle().lowers = {};
    battle().floor.add_initial_stop_sp(tab({num(10), tab({num(kStop9), num(1)}), tab({num(kStop7), num(2)})}));
    // 10 percent of 40 cells makes 4 stops. The weights turn into the list 7, 7, 9, which starts
    // over once it is used up, so the fourth stop is a 7 again. The order in which the script
    // named the ids does not matter.
    EXPECT_EQ(object_records(), (std::vector<int32_t>{kStop7, kStop7, kStop9, kStop7}));

    // Unknown entries are logged and skipped; the rest still counts.
    (void)data.take_log();
    battle().lowers = {};
    battle().floor.add_initial_stop_sp(tab({num(5), value_t{value_t::other, 0, {}}, num(kStop9)}));
    EXPECT_NE(data.take_log().find("BTL_AddInitialStopSp: unknown x[2]"), std::string::npos);
    EXPECT_EQ(object_records(), (std::vector<int32_t>{kStop9, kStop9}));
}

// Each list fails at a different point, but all of them must be turned down before the free cells
// are gathered. Adding infinity and minus infinity gives NaN, which is treated like any other
// unusable weight.
TEST_F(FloorObjects, ScriptStopListsThatPlaceNothing) {
    const struct {
        const char* name;
        value_t x;
    } cases[] = {
        {"a weight below 1", tab({num(50), tab({num(kStop9), num(0.5)})})},
        {"a percent of 0", tab({num(0), num(kStop9)})},
        {"a percent that is not a number", tab({num(kNaN), num(kStop9)})},
        {"a weight that is not a number", tab({num(50), tab({num(kStop9), num(kNaN)})})},
        {"weights that cancel into no number", tab({num(50), tab({num(kStop9), num(kInf)}), tab({num(kStop9), num(-kInf)})})},
        {"an id without a record", tab({num(50), num(12345)})},
        {"no table", num(50)},
        {"id 0", tab({num(50), tab({num(0), num(4)})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gathering cells draws from the placement generator, so an unchanged copy shows that the
        // call returned before that step.
        const auto placement = battle().generators.placement;
        battle().floor.add_initial_stop_sp(c.x);
        EXPECT_TRUE(object_records().empty());
        EXPECT_EQ(battle().generators.placement, placement) << "no cells were even collected";
    }
}

TEST_F(FloorObjects, HugePercentsAndWeightsFillTheFloorOnce) {
    // The infinite percentage is cut to the 40 cells. The first id alone has more list entries
    // than there are cells, even after the cap, so the list is never read as far as the second.
    battle().floor.add_initial_stop_sp(tab({num(kInf), tab({num(kStop7), num(1e300)}), tab({num(kStop9), num(kInf)})}));
    EXPECT_EQ(count_of(kStop7), 40) << "every cell, and only the first id is ever read";
    EXPECT_EQ(count_of(kStop9), 0);
}

TEST_F(FloorObjects, StopsComeFromFixedAndWeightedRows) {
    write_dropped(dropped_row(kStopRoom, 100, true) + dropped_row(kStopSpecial, 100, true));
    bool placed = false;
    // The pair is the range for the number of stops; equal ends make it exactly 3. Both rows are
    // on the fixed list and also have a weight, so only the sum of the two records is certain.
    battle().floor.add_initial_stop({3, 3}, false, true, false, placed);
    EXPECT_TRUE(placed);
    EXPECT_EQ(count_of(kStopRoom) + count_of(kStopSpecial), 3);

    // Without the fixed list a count below 1 does nothing; with it the fixed list is placed.
    battle().lowers = {};
    // The flag is passed by reference and reset by hand, so the following checks cannot pass on
    // the value of an earlier call.
    placed = false;
    battle().floor.add_initial_stop({0, 0}, false, true, false, placed);
    EXPECT_FALSE(placed);
    battle().floor.add_initial_stop({0, 0}, false, true, true, placed);
    EXPECT_TRUE(placed);
    EXPECT_EQ(count_of(kStopRoom), 1);
    EXPECT_EQ(count_of(kStopSpecial), 1);

    // Passage batches allow only 0x3F3 and 0x3F4 among the special ids (and
    // this floor has no passage cells).
    battle().lowers = {};
    placed = false;
    battle().floor.add_initial_stop({2, 2}, true, false, true, placed);
    // The passage batch finds no cell even though the fixed list was asked for, so the flag stays
    // false.
    EXPECT_FALSE(placed);
    EXPECT_EQ(battle().floor.special_stop_factor(), 1.0) << "no race column singles a race out";
}

}  // namespace
}  // namespace unittest
