// The target collector on a hand-drawn room: the special reaches and areas,
// the aiming shapes, the per-unit and per-cell entries, the passives that
// change reach and area, the confused path and the forced fall-backs.
#include "rule_fixture.h"

#include "battle/exec/controller_rules.h"
#include "battle/floor/lower.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/stratum_map.h"
#include "battle/rules/target_collector.h"
#include "battle/floor/unit_hug.h"
#include "data/dungeon_body.h"
#include "support/ascii_map.h"

#include <gtest/gtest.h>

namespace {

using namespace ruletest;
using dunvel::stratum::implement_t;

constexpr uint32_t kPlayerType = 0x01, kEnemyType = 0x100;

// Skills: reach id, area id and the flag bytes 72, 78, 80 and 84.
enum : int32_t {
    // The values count up by one, so a name's position here must match its row in skill_rows():
    // kObjectsSkill is fourth and therefore 0x22000703. The passive rows also name some of these
    // ids as plain numbers, so a skill inserted in the middle would shift both; new ones go at the
    // end.
    kEvery = 0x22000700,    // F0 / F0
    kSelfless,              // F5 / F0
    kPlayers,               // FA / F0, relation 3
    kObjectsSkill,          // FD / FD
    kMarked,                // FB / F0
    kNearest,               // shape 0x100 / 0
    kNearestAim,            // shape 0x100 / F0
    kLine,                  // shape 0x4000 / F0
    kFarthest,              // shape 0x2000 / F0
    kRandom6,               // F0 / F6
    kRandom7,               // F0 / F7
    kUnits,                 // ring / 0
    kCells,                 // ring / pair shape
    kAround,                // F0 / F9, byte 72 0x02
    kReplaced,              // ring / 0, replaced by passive 106
    kReshaped,              // ring / pair shape, replaced by passive 104
    kBasic,                 // ring / pair shape, a basic use (passive 59)
    kColumn,                // column / 0
    kSingle,                // one cell north / F6
    kChecked,               // F0 / F0 with the line check
};

std::string skill_rows() {
    // Pad fields take no value in the rows but fix the byte offsets: area lands at 16, where
    // collect() reads it, and the 40 pad bytes bring the next field to 72. Some rows differ in one
    // bit of the last column: kBasic is kCells plus 0x80, kChecked is kEvery plus 0x40.
    return R"(id:i32 mp:i8 :pad[1] tier:i16 action:i32 reach:u32 area:u32 :pad[4] order:i32 kind:i32 :pad[40] b72:u8 :pad[5] b78:u8 :pad[1] b80:u8 :pad[3] b84:u8 :pad[3]
0x22000700 0 0 0 0x220000f0 0x220000f0 0 4 0 0 0 0x20
0x22000701 0 0 0 0x220000f5 0x220000f0 0 4 0 0 0 0x20
0x22000702 0 0 0 0x220000fa 0x220000f0 0 4 0 0 0 0x30
0x22000703 0 0 0 0x220000fd 0x220000fd 0 4 0 0 0 0x20
0x22000704 0 0 0 0x220000fb 0x220000f0 0 4 0 0 0 0x20
0x22000705 0 0 0 0x22000101 0 0 4 0 0 0 0x20
0x22000706 0 0 0 0x22000101 0x220000f0 0 4 0 0 0 0x20
0x22000707 0 0 0 0x22000102 0x220000f0 0 4 0 0 0 0x20
0x22000708 0 0 0 0x22000103 0x220000f0 0 4 0 0 0 0x20
0x22000709 0 0 0 0x220000f0 0x220000f6 0 4 0 0 0 0x20
0x2200070a 0 0 0 0x220000f0 0x220000f7 0 4 0 0 0 0x20
0x2200070b 0 0 0 0x22000104 0 0 4 0 0 0 0x20
0x2200070c 0 0 0 0x22000104 0x22000105 0 4 0 0 0 0x20
0x2200070d 0 0 0 0x220000f0 0x220000f9 0 4 2 0 0 0x30
0x2200070e 0 0 0 0x22000104 0 0 4 0 0 0 0x20
0x2200070f 0 0 0 0x22000104 0x22000105 0 4 0 0 0 0x20
0x22000710 0 0 0 0x22000104 0x22000105 0 4 0 0 0 0xa0
0x22000711 0 0 0 0x22000109 0 0 4 0 0 0 0x20
0x22000712 0 0 0 0x22000107 0x220000f6 0 4 0 0 0 0x20
0x22000713 0 0 0 0x220000f0 0x220000f0 0 4 0 0 0 0x60
)";
}

// Passive records: kind and the words P10, P14, P18, P1C.
std::string collector_passives() {
    return R"(source:i32 level:i32 required:i32 kind:i32 p10:i32 p14:i32 p18:i32 p1c:i32 a:f32 b:f32 c:f32 flags:i32
0x30000040 1 0 26  0          0          0 0          0 0 0 0
0x30000041 1 0 106 0x2200070e 0x22000106 0 0          0 0 0 0
0x30000042 1 0 104 0x2200070f 0x22000108 0 0          0 0 0 0
0x30000043 1 0 104 0x2200070f 0x22000108 1 0          0 0 0 0
0x30000044 1 0 164 0x22000703 90         1 0          0 0 0 0
0x30000045 1 0 163 0x22000703 90         1 0          0 0 0 0
0x30000046 1 0 59  0          0          0 0x22000107 0 0 0 0
0x30000047 1 0 131 0          0          0 0          0 0 0 0
)";
}

// Keys are the range ids in decimal: 0x22000101 is 570425601. Each value holds the flag number,
// then a flat list of dx, dy pairs for a unit facing north, where dy is negative.
std::string range_table() {
    // 0x22000101: flag 0x100; 0x22000102: 0x4000; 0x22000103: 0x2000;
    // 0x22000104 the ring round the unit; 0x22000105 a cell and its east
    // neighbour; 0x22000106 two cells north; 0x22000107 one cell north;
    // 0x22000108 a cell and a knight's move; 0x22000109 a column north and a cell beside it.
    return R"({"570425601": {"1": [256, [0, -1, 0, -2, 0, -3, 1, -3, 2, -3, 1, -4, 2, -4]]},
               "570425602": {"1": [16384, [0, -1, 0, -2, 0, -3]]},
               "570425603": {"1": [8192, [0, -1, 0, -2, 1, -2]]},
               "570425604": {"1": [0, [-1, -1, 0, -1, 1, -1, -1, 0, 1, 0, -1, 1, 0, 1, 1, 1]]},
               "570425605": {"1": [0, [0, 0, 1, 0]]},
               "570425606": {"1": [0, [0, -2]]},
               "570425607": {"1": [0, [0, -1]]},
               "570425608": {"1": [0, [0, 0, 2, 1]]},
               "570425609": {"1": [0, [0, -1, 0, -2, 0, -3, -1, -2]]}})";
}

// The walkable cells are x 1 to 8 and y 1 to 5, which gives the 40 cells several tests expect. The
// wall round them is what cuts a line short.
class TargetCollector : public RuleFixture {
protected:
    void SetUp() override {
        RuleFixture::SetUp();
        data.write("btSkill", datatest::fld_file(skill_rows()));
        data.write("btPassive", datatest::fld_file(collector_passives()));
        data.write("btRange", datatest::document(range_table()));
        reload_rules();
        // The range table is held statically, so shapes loaded earlier could outlast the file just
        // written. Unloading makes the next lookup read this btRange; TearDown() unloads it again
        // to keep these shapes out of later tests.
        rangeinf_t::unload_table();
        (void)data::status_data();  // the player's passives are asked through it
        battle().floor_map->map = std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator({
                                                                                     "##########",
                                                                                     "#00000000#",
                                                                                     "#00000000#",
                                                                                     "#00000000#",
                                                                                     "#00000000#",
                                                                                     "#00000000#",
                                                                                     "##########",
                                                                                 }));
    }
    void TearDown() override {
        rangeinf_t::unload_table();
        RuleFixture::TearDown();
    }
    // Calls the collector outside the command path, with the actor's own facing. The holder's key
    // is the area id from the record, and its state decides a random cell, so passing the same
    // state repeats the same draw.
    static targets_t collect(int32_t skill_id, const unit_t& actor, bool forced = false, bool passive132 = false,
                             uint64_t state = kFixedCollectorState) {
        const info::skillinf_t record = skill(skill_id);
        rng_holder_t rng(true);
        rng.key = rec_u32(record, 16);
        rng.state = state;
        return collect_targets(record, {}, false, actor, actor.dir(), forced, passive132, false, rng);
    }
    // FloorObjectsReach drops the returned pointer, so the lower list has to share ownership for
    // the trap to stay on the floor.
    std::shared_ptr<unit::ltrap_t> trap(int32_t x, int32_t z, int32_t info_id) {
        unit::ltrap_init_t init;
        init.system = &battle();
        init.id = unit::take_object_id(counter);
        init.info = info::find_unitinf(info_id);
        init.x = x;
        init.z = z;
        auto object = std::make_shared<unit::ltrap_t>(init);
        battle().lowers.insert(object);
        return object;
    }
    static std::vector<const unit_t*> units_of(const reach_t& r) {
        std::vector<const unit_t*> out;
        for (const auto& u : r.units) out.push_back(u.get());
        return out;
    }
    std::shared_ptr<test_unit> actor_at(int32_t x, int32_t y, int32_t dir = 0) {
        auto a = plain(kPlayerType, x, y);
        a->set_dir(dir);
        return a;
    }
};

unit::rect_t cell_rect(int32_t x, int32_t y, int32_t size = 1) { return {x, y, x + size, y + size}; }

TEST_F(TargetCollector, SpecialReaches) {
    auto actor = actor_at(2, 2);
    auto enemy = plain(kEnemyType, 5, 3);
    auto dead = plain(kEnemyType, 6, 4);
    dead->hp_value = 0.5;

    const targets_t every = collect(kEvery, *actor);
    ASSERT_EQ(every.reaches.size(), 1u);
    EXPECT_EQ(every.points.size(), 40u) << "every walkable cell";
    EXPECT_TRUE(point_in_sorted_cells({2, 2}, every.points)) << "the actor's own cell too";
    EXPECT_EQ(units_of(every.reaches[0]), (std::vector<const unit_t*>{enemy.get()})) << "below 1 HP: never a target";
    EXPECT_EQ(every.reaches[0].area, actor->cell_area()) << "the aim stays the actor's area";
    EXPECT_EQ(every.flags[2], 1);

    const targets_t selfless = collect(kSelfless, *actor);
    EXPECT_EQ(selfless.points.size(), 39u);
    EXPECT_FALSE(point_in_sorted_cells({2, 2}, selfless.points));

    // The unit at 0.5 hit points is no target, yet its anchor (6, 4) is still among these cells.
    const targets_t players = collect(kPlayers, *actor);
    EXPECT_EQ(players.points, (cells_t{{2, 2}, {5, 3}, {6, 4}})) << "the player's anchor once";

    // Marked cells: numbers off the floor or negative become no-cell points.
    data::dungeon_data().parsed()->marked_cells = {12, 13, -5, 62, 70, 1000};
    // Cell numbers are y * 10 + x here: 12 is (2, 1), and 62 is (2, 6), kept although it lies in
    // the wall row. The floor has cells 0 to 69, so -5, 70 and 1000 are off it and collapse into a
    // single point. The result is sorted by row, then column.
    const targets_t marked = collect(kMarked, *actor);
    EXPECT_EQ(marked.points, (cells_t{{INT32_MIN, INT32_MIN}, {2, 1}, {3, 1}, {2, 6}}));
    data::dungeon_data().parsed()->marked_cells.clear();
}

TEST_F(TargetCollector, FloorObjectsReach) {
    auto actor = actor_at(2, 2);
    const targets_t none = collect(kObjectsSkill, *actor);
    ASSERT_EQ(none.reaches.size(), 1u) << "one entry even without a cell";
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.flags[2], 0);

    (void)trap(2, 2, kTrap5);
    (void)trap(5, 3, kTrap5);
    (void)trap(7, 5, kTrap4);
    // The trap at (7, 5) must stay out of the mean. Were it counted, the mean would be about
    // (5.17, 3.83) and the cell (5, 3).
    grant(*actor, 0x30000044);  // passive 164: objects of kind 90
    const targets_t mean = collect(kObjectsSkill, *actor);
    EXPECT_EQ(mean.points, (cells_t{{4, 3}})) << "the mean of (2.5, 2.5) and (5.5, 3.5)";
    EXPECT_EQ(mean.reaches[0].area, cell_rect(4, 3));
    EXPECT_EQ(mean.flags[2], 1);

    // Both passives now act together: 164 yields the mean cell (4, 3) and 163 drops it. A mean
    // cell need not hold any of the objects it was made from.
    grant(*actor, 0x30000045);  // passive 163: only cells holding kind 90
    const targets_t kept = collect(kObjectsSkill, *actor);
    EXPECT_TRUE(kept.points.empty()) << "no object of kind 90 on (4, 3)";
}

// The reach from (4, 5) is (4, 4), (4, 3), (4, 2), (5, 2), (6, 2), (5, 1) and (6, 1). Both skills
// share it and differ in the area: with area 0 an entry takes the whole unit, with F0 the aim
// narrows to one cell.
TEST_F(TargetCollector, NearestUnitAim) {
    auto actor = actor_at(4, 5, 0);
    auto on_line = plain(kEnemyType, 4, 1, kLarge);  // (4..5, 1..2)
    targets_t t = collect(kNearest, *actor);
    EXPECT_EQ(t.flags[0], 1);
    ASSERT_EQ(t.reaches.size(), 1u);
    EXPECT_EQ(t.reaches[0].area, on_line->cell_area()) << "per-unit entries keep the unit's area";
    EXPECT_EQ(collect(kNearestAim, *actor).reaches[0].area, cell_rect(4, 2))
        << "the first cell of the unit on the facing line";

    // The unit has left the column x = 4, so distance decides: (5, 2) is 1 across and 3 up from
    // the actor, nearer than (6, 2) at 2 and 3.
    on_line->move_to(5, 1);  // off the line: (5..6, 1..2)
    EXPECT_EQ(collect(kNearestAim, *actor).reaches[0].area, cell_rect(5, 2)) << "its cell nearest the actor";

    // With no unit left, (6, 1) wins at 2 across and 4 up, against 1 and 4 for (5, 1). kNearestAim
    // takes this cell even when not forced, while kNearest makes entries per unit and gets one
    // only when forced.
    battle().units.erase(static_cast<int32_t>(on_line->id()));
    EXPECT_EQ(collect(kNearestAim, *actor).reaches[0].area, cell_rect(6, 1)) << "no unit: the farthest reach cell";
    const targets_t empty = collect(kNearest, *actor);
    EXPECT_EQ(empty.flags[0], 1);
    EXPECT_TRUE(empty.reaches.empty()) << "no unit, not forced";
    const targets_t forced = collect(kNearest, *actor, true);
    ASSERT_EQ(forced.reaches.size(), 1u);
    EXPECT_EQ(forced.reaches[0].area, cell_rect(6, 1)) << "the farthest reach cell";
}

TEST_F(TargetCollector, LineAndFarthestShapes) {
    auto actor = actor_at(4, 2, 0);
    // From (4, 2) the shape asks for (4, 1), (4, 0) and (4, -1). Row 0 is wall, so one cell is
    // left.
    const targets_t line = collect(kLine, *actor);
    EXPECT_EQ(line.flags[1], 1);
    EXPECT_EQ(line.points, (cells_t{{4, 1}})) << "cut at the wall";
    EXPECT_EQ(line.reaches[0].area, cell_rect(4, 1));

    // Here the first cell, (4, 0), is already wall. The flag tells which shape was read, not
    // whether it found a cell.
    auto blocked = actor_at(4, 1, 0);
    const targets_t none = collect(kLine, *blocked);
    EXPECT_EQ(none.flags[1], 1) << "still set";
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.reaches[0].area, blocked->cell_area()) << "the aim stays the actor's area";

    auto far = actor_at(4, 5, 0);
    // The reach is (4, 4), (4, 3) and (5, 3). The last is 1 across and 2 up, so it beats (4, 3),
    // which is just 2 up.
    const targets_t farthest = collect(kFarthest, *far);
    EXPECT_EQ(farthest.reaches[0].area, cell_rect(5, 3));
    EXPECT_EQ(farthest.points.size(), 3u) << "the reach cells stay";
}

TEST_F(TargetCollector, RandomCell) {
    auto actor = actor_at(2, 2);
    const targets_t a = collect(kRandom6, *actor, false, false, 12345);
    const targets_t b = collect(kRandom6, *actor, false, false, 12345);
    ASSERT_EQ(a.points.size(), 1u);
    EXPECT_EQ(a.points, b.points) << "the same state, the same cell";
    // Repeats the collector's draw by hand: same state, four numbers skipped, the next one modulo
    // 40 as an index into the sorted cells. 0xFFFFFFFF leaves 15 when divided by 40, so the bound
    // below is 4294967280, and the cell is checked just for draws under it.
    Xorshift::xorshift_t<64> g(12345);
    g.discard(4);
    const cells_t all = collect(kEvery, *actor).points;
    const uint32_t r = g.next();  // 40 does not divide 2^32, but a first draw this low is kept
    if (r < 0xFFFFFFFFu - 0xFFFFFFFFu % 40) {
        EXPECT_EQ(a.points[0], all[r % 40]);
    }
    EXPECT_EQ(a.reaches[0].area, cell_rect(a.points[0].x, a.points[0].y));

    for (const uint64_t state : {1ull, 2ull, 0xFFFFull})
        EXPECT_EQ(collect(kSingle, *actor, false, false, state).points, (cells_t{{2, 1}})) << "one cell: no draw";

    // F7 takes the cells under units counted as enemies.
    auto enemy = plain(kEnemyType, 6, 4, kLarge);
    // The large enemy covers (6, 4) to (7, 5), which gives four candidate cells. Any of them
    // passes, so the test does not depend on the draw for state 99.
    const targets_t under = collect(kRandom7, *actor, false, false, 99);
    ASSERT_EQ(under.points.size(), 1u);
    EXPECT_TRUE(rect_overlaps(cell_rect(under.points[0].x, under.points[0].y), enemy->cell_area()));
    EXPECT_EQ(units_of(under.reaches[0]), (std::vector<const unit_t*>{enemy.get()}));
}

// The holder touches the ring at (5, 3) and (5, 4) and still gets one entry, because entries are
// made per unit and not per cell.
TEST_F(TargetCollector, PerUnitEntries) {
    auto actor = actor_at(4, 4);
    auto holder = plain(kEnemyType, 5, 3, kLarge);  // (5..6, 3..4)
    auto held = plain(kEnemyType, 5, 4);
    (void)unit::make_hug(*held, *holder);
    auto alone = plain(kEnemyType, 3, 5);
    const targets_t t = collect(kUnits, *actor);
    ASSERT_EQ(t.reaches.size(), 2u);
    EXPECT_EQ(t.reaches[0].area, holder->cell_area());
    EXPECT_EQ(units_of(t.reaches[0]), (std::vector<const unit_t*>{held.get(), holder.get()}))
        << "a held unit shares its holder's entry";
    EXPECT_EQ(units_of(t.reaches[1]), (std::vector<const unit_t*>{alone.get()}));
    EXPECT_EQ(t.reaches[1].cells, (cells_t{{3, 5}}));
}

// Three areas hold a unit: those of k = (3, 5) and k = (4, 5) both cover the south enemy, and that
// of k = (5, 4) covers the east one with its second cell. Only k = (4, 5) has a unit on k itself,
// so it alone is left when not forced.
TEST_F(TargetCollector, PerCellAreas) {
    auto actor = actor_at(4, 4);
    auto east = plain(kEnemyType, 6, 4);  // reached only through the area's second cell
    auto south = plain(kEnemyType, 4, 5);
    const targets_t t = collect(kCells, *actor);
    // Areas {k, k + (1, 0)}: those holding a unit on k itself.
    ASSERT_EQ(t.reaches.size(), 1u);
    EXPECT_EQ(t.reaches[0].area, cell_rect(4, 5));
    EXPECT_EQ(t.reaches[0].cells, (cells_t{{4, 5}, {5, 5}}));
    EXPECT_EQ(units_of(t.reaches[0]), (std::vector<const unit_t*>{south.get()}));
    EXPECT_EQ(collect(kCells, *actor, true).reaches.size(), 3u) << "forced: every area that holds a unit";
    (void)east;
}

// The blocks span x 1 to 3 and x 4 to 6, so they do not overlap and hold no wall: 9 + 9 = 18. The
// player's block counts towards the cells although the player is no target.
TEST_F(TargetCollector, AroundUnits) {
    auto actor = actor_at(2, 2);
    auto enemy = plain(kEnemyType, 5, 3);
    const targets_t t = collect(kAround, *actor);
    ASSERT_EQ(t.reaches.size(), 1u);
    EXPECT_EQ(t.points.size(), 18u) << "two 3 x 3 blocks";
    EXPECT_EQ(units_of(t.reaches[0]), (std::vector<const unit_t*>{enemy.get()})) << "the player is dropped";
}

TEST_F(TargetCollector, PassivesChangeReachAndArea) {
    auto actor = actor_at(4, 4);
    auto north2 = plain(kEnemyType, 4, 2);
    auto north1 = plain(kEnemyType, 4, 3);
    EXPECT_EQ(units_of(collect(kReplaced, *actor).reaches.at(0)), (std::vector<const unit_t*>{north1.get()}));
    grant(*actor, 0x30000041);  // passive 106: the reach becomes two cells north
    const targets_t replaced = collect(kReplaced, *actor);
    ASSERT_EQ(replaced.reaches.size(), 1u);
    EXPECT_EQ(units_of(replaced.reaches[0]), (std::vector<const unit_t*>{north2.get()}));

    // Passive 104: the area shape {(0, 0), (2, 1)}, straight (P18 = 0) or whole.
    auto straight = plain(kEnemyType, 1, 1);
    auto whole = plain(kEnemyType, 6, 1);
    grant(*straight, 0x30000042);
    grant(*whole, 0x30000043);
    auto near_straight = plain(kPlayerType, 2, 2);
    auto near_whole = plain(kPlayerType, 7, 2);
    // Both actors find a player 1 across and 1 down, and the shape then adds (2, 1) to that cell.
    // For the first actor this is (4, 3), which is dropped; for the second it is (9, 3), kept
    // although x = 9 is wall, so this area is not cut to the walkable floor.
    const targets_t narrow = collect(kReshaped, *straight);
    ASSERT_EQ(narrow.reaches.size(), 1u);
    EXPECT_EQ(narrow.reaches[0].cells, (cells_t{{2, 2}})) << "the knight's move is not straight";
    const targets_t wide = collect(kReshaped, *whole);
    ASSERT_EQ(wide.reaches.size(), 1u);
    EXPECT_EQ(wide.reaches[0].cells, (cells_t{{7, 2}, {9, 3}}));
    (void)near_straight;
    (void)near_whole;

    // Passive 59 on a basic use of the player: the extra cell ahead joins every area.
    grant(*actor, 0x30000046);
    // The extra cell is added to the entries and does not become one of its own. The check for an
    // empty list matters because the loop would pass on one without testing anything.
    const targets_t basic = collect(kBasic, *actor, true);
    ASSERT_FALSE(basic.reaches.empty());
    for (const reach_t& r : basic.reaches) EXPECT_TRUE(point_in_sorted_cells({4, 3}, r.cells));
}

TEST_F(TargetCollector, ConfusedPath) {
    auto actor = actor_at(4, 4, 0);
    grant(*actor, 0x30000040);  // passive 26
    auto wide = plain(kEnemyType, 4, 2, kLarge);  // (4..5, 2..3): two cells of the north sector
    // From (4, 4) the column covers (4, 3), (4, 2), (4, 1) and (3, 2). The enemy stands on the
    // first two and each makes an entry, so one unit can appear twice, unlike in PerUnitEntries.
    const targets_t t = collect(kColumn, *actor, true, true);
    ASSERT_EQ(t.reaches.size(), 2u) << "one entry per facing cell it covers";
    for (const reach_t& r : t.reaches) EXPECT_EQ(units_of(r), (std::vector<const unit_t*>{wide.get()}));
}

TEST_F(TargetCollector, ForcedNeverEmpty) {
    auto actor = actor_at(4, 4);
    for (const int32_t id : {kNearest, kNearestAim, kLine, kFarthest, kUnits, kCells, kReplaced, kReshaped, kBasic})
        EXPECT_FALSE(collect(id, *actor, true).reaches.empty()) << std::hex << id;
    EXPECT_TRUE(collect(kUnits, *actor).reaches.empty()) << "nobody in reach, not forced";
}

TEST_F(TargetCollector, CommandTargetsReadOneCellAreasAsEveryCell) {
    auto actor = actor_at(4, 4);
    auto enemy = plain(kEnemyType, 4, 3);
    // With the same skill collect() gives one random cell, as RandomCell shows; the command call
    // sees the whole floor instead.
    const targets_t t = collect_command_targets(skill(kRandom6), *actor, 0);
    ASSERT_EQ(t.reaches.size(), 1u) << "F6 reads as F0: one entry of every cell";
    EXPECT_EQ(t.points.size(), 40u);
    EXPECT_EQ(units_of(t.reaches[0]), (std::vector<const unit_t*>{enemy.get()}));
}

TEST_F(TargetCollector, CommandLineCheckKeepsThePlainReach) {
    auto actor = actor_at(4, 4);
    // The actor has no plain attack, so no cell lies in its plain reach.
    EXPECT_TRUE(collect_command_targets(skill(kChecked), *actor, 0).points.empty());
    EXPECT_EQ(collect(kChecked, *actor).points.size(), 40u) << "outside a command the cells stay";
}

TEST_F(TargetCollector, RngHolder) {
    auto actor = actor_at(4, 4);
    EXPECT_EQ(rng_holder_t(0, *actor).state, 0u);
    EXPECT_EQ(rng_holder_t(0x22000105u, *actor).state, kFixedCollectorState);
    EXPECT_EQ(rng_holder_t(true).state, kFixedCollectorState);
    EXPECT_EQ(rng_holder_t(false).state, 0u);
    // The seed is set before the first holder with a random area, because that holder makes the
    // actor's own generator from it. The holder's state is a 64-bit number drawn after four
    // skipped ones, not the seed itself.
    actor->seeds().set_state(0x777);
    const rng_holder_t first(0x220000F6u, *actor);
    ASSERT_TRUE(actor->log().own_rng) << "made on first need";
    Xorshift::xorshift_t<64> expected(0x777);
    expected.discard(4);
    const uint64_t draw = uniform_uint(expected, 0, UINT64_MAX);
    EXPECT_EQ(first.state, draw);
    EXPECT_NE(rng_holder_t(0x220000F7u, *actor).state, first.state) << "the stream moves on";
}

}  // namespace
