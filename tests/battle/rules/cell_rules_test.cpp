// Cell, placement and usability tests: steps without corner cutting and
// through passable allies, the square spiral and the free-cell searches
// over it, why a unit cannot act, the seal passive and the point cost.
#include "rule_fixture.h"

#include "battle/rules/cell_rules.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "data/floor_tables.h"
#include "engine/hook_slot.h"
#include "support/ascii_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace cell_rules_test {

using namespace ruletest;
using dunvel::stratum::implement_t;
using testsupport::ascii_rows;

// The enemy's value sits in the second byte, the player's and the valets' in the lowest one.
constexpr uint32_t kPlayer = 0x01, kValetSide = 0x02, kEnemySide = 0x100;
constexpr int32_t kStop54 = 0x30000020;
// The three records below carry their category mask in the value column of the passive table,
// where it is written in decimal. 0x0008 + 0x0010 + 0x0020 + 0x0100 + 0x0200 + 0x0400 makes
// 0x0738, which is 1848.
constexpr int32_t kSealStop = 0x30000021;   // passive 25 with 0x0002
constexpr int32_t kSealMost = 0x30000022;   // passive 25 with 0x0008, 0x0010, 0x0020, 0x0100, 0x0200, 0x0400
constexpr int32_t kSealLast = 0x30000023;   // passive 25 with 0x0800
// Two conditions that each stop a unit with a reason of their own, and with a third reason when
// both are in force.
constexpr uint32_t kFirst = 0x24000004, kSecond = 0x24000002;

// Adds passives to the rule fixture and lets a test draw its floor as text. Units stand apart from
// the map, so a test places them after the first drawing and may swap the terrain under them
// later.
class CellRules : public RuleFixture {
protected:
    void SetUp() override {
        RuleFixture::SetUp();
        // Written after the base set-up and on top of rule_passives(), because the write replaces
        // the whole btPassive file and the base rows are still needed.
        data.write("btPassive", datatest::fld_file(rule_passives() + R"(
0x24000004 1     0        200   0           0      0     0    0    0    0
0x30000020 1     0        54    0           0      0     0    0    0    0
0x30000021 1     0        25    2           0      0     0    0    0    0
0x30000022 1     0        25    1848        0      0     0    0    0    0
0x30000023 1     0        25    2048        0      0     0    0    0    0
0x30000024 1     0        131   0           0      0     0    0    0    0
)"));
        // Without the reload request the table could go on answering from the rows it read before
        // this write.
        info::passive_inf_table().request_reload();
    }
    // Replaces the terrain alone. Units already placed keep their cells, so a test that wants an
    // empty floor must clear battle().units itself.
    void floor(const ascii_rows& rows) {
        battle().floor_map->map = std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }
};

// Directions count clockwise in eighths from north: 0 is (0, -1), 1 is (1, -1) and 2 is (1, 0),
// with the second coordinate growing southwards. Step 1 from (1, 2) therefore aims at (2, 1).
TEST_F(CellRules, DiagonalStepsDoNotCutCorners) {
    floor({
        "#####",
        "#.#.#",
        "#...#",
        "#####",
    });
    auto player = plain(kPlayer, 1, 2);
    EXPECT_FALSE(can_step(*player, 1, 0)) << "the wall north of the unit blocks the corner";
    EXPECT_TRUE(can_step(*player, 2, 0));
    floor({
        "#####",
        "#...#",
        "#...#",
        "#####",
    });
    (void)plain(kEnemySide, 1, 1);
    // The player still stands at (1, 2) on the new map. The enemy at (1, 1) is beside the diagonal
    // path and not on it, so terrain and units count differently for a corner.
    EXPECT_TRUE(can_step(*player, 1, 0)) << "a unit to the north does not block the corner";
    EXPECT_FALSE(can_step(*player, 0, 0)) << "... but its own cell";
}

TEST_F(CellRules, PassableAllies) {
    floor({"#####", "#...#", "#####"});
    auto player = plain(kPlayer, 1, 1);
    auto valet = plain(kValetSide, 2, 1);
    auto enemy = plain(kEnemySide, 3, 1);
    EXPECT_TRUE(can_step(*player, 2, 0)) << "the player passes a valet";
    EXPECT_FALSE(can_step(*enemy, 6, 0)) << "an enemy does not";
    // Rectangles are half open: {x0, z0, x1, z1} with {0, 0, 1, 1} meaning the single cell (0, 0),
    // which is a wall here. The valet's cell is occupied yet passes, as its terrain is open.
    EXPECT_TRUE(area_free(2, *enemy, valet->cell_area())) << "type 2 tests terrain only";
    EXPECT_FALSE(area_free(2, *enemy, {0, 0, 1, 1}));
    // Set on the valet before the type 1 check, to show that the player may still enter the
    // valet's cell with this mark present.
    valet->log().trail_changed = true;
    EXPECT_TRUE(area_free(1, *player, valet->cell_area())) << "the player's own rule";
}

// A unit's steps tested against the units round it answer as against the map.
TEST_F(CellRules, AreaFreeAmongTheUnitsMeetingAgreesWithAreaFree) {
    // The movers stand next to each other on purpose, so their steps meet walls, allies, foes and
    // open cells in turn.
    floor({"#######", "#.....#", "#.....#", "#.....#", "#######"});
    auto player = plain(kPlayer, 2, 2);
    auto valet = plain(kValetSide, 3, 2);
    auto enemy = plain(kEnemySide, 1, 1);
    (void)plain(kEnemySide, 3, 3);
    (void)plain(kEnemySide, 5, 1);  // two cells off: met by no step
    valet->log().trail_changed = true;
    for (const auto& mover : {player, valet, enemy}) {
        const unit::rect_t a = mover->cell_area();
        // One step shifts the area by at most one cell each way, so the area widened by one on all
        // sides holds every cell a step can touch. For the player at (2, 2) that is {1, 1, 4, 4}.
        const unit::rect_t around{a.x0 - 1, a.z0 - 1, a.x1 + 1, a.z1 + 1};
        // One list serves all 36 checks of a mover, four types times nine offsets. It stays valid
        // because nothing moves inside the loop.
        const auto near = units_meeting(*mover, around);
        EXPECT_TRUE(std::find(near.begin(), near.end(), mover.get()) == near.end()) << "the unit itself is left out";
        for (int32_t type = 0; type <= 3; ++type)
            for (int32_t dx = -1; dx <= 1; ++dx)
                for (int32_t dz = -1; dz <= 1; ++dz) {
                    const unit::rect_t m{a.x0 + dx, a.z0 + dz, a.x1 + dx, a.z1 + dz};
                    // The offset (0, 0) is included, so a mover must also get the same answer for
                    // the cell it already stands on.
                    EXPECT_EQ(area_free_among(type, *mover, m, near), area_free(type, *mover, m))
                        << "unit at " << a.x0 << "," << a.z0 << " type " << type << " step " << dx << "," << dz;
                }
    }
    // A fixed answer beside the comparison: two functions that both said yes to everything would
    // agree with each other, but not with this line.
    EXPECT_FALSE(area_free_among(0, *enemy, player->cell_area(), units_meeting(*enemy, player->cell_area())));
}

// Index 0 is the centre, and ring k starts at (2k - 1) squared: 1, 9, 25. The ring starts in the
// faced direction, and 24 closes the second ring just left of where 9 opened it: (-1, -2) beside
// (0, -2) when facing north.
TEST_F(CellRules, SpiralOffsets) {
    const struct {
        int32_t index, direction;
        cell_t offset;
    } cases[] = {
        {0, 0, {0, 0}},   {1, 0, {0, -1}},  {2, 0, {1, 0}},    {8, 0, {1, 1}},    {1, 1, {1, -1}},
        {8, 1, {0, 1}},   {9, 0, {0, -2}},  {24, 0, {-1, -2}}, {25, 0, {0, -3}},  {9, 1, {2, -2}},
        {24, 1, {1, -2}}, {9, 4, {0, 2}},   {9, 2, {2, 0}},    {9, 3, {2, 2}},    {1, 6, {-1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spiral_offset(c.index, c.direction), c.offset) << c.index << " facing " << c.direction;
    // Direction 8 is accepted and equals 0, a full turn, while 9 and -1 below are out of range and
    // yield the marker.
    for (int32_t i = 0; i < 60; ++i) EXPECT_EQ(spiral_offset(i, 8), spiral_offset(i, 0)) << i;
    EXPECT_EQ(spiral_offset(3, 9), kNoSpiralCell);
    EXPECT_EQ(spiral_offset(3, -1), kNoSpiralCell);
    // Adding the origin to the marker would turn it into a cell that looks real, so it has to come
    // back unchanged. A valid index is simply added: (5, 5) with (0, -2) gives (5, 3).
    EXPECT_EQ(spiral_cell({5, 5}, 3, 9), kNoSpiralCell) << "the marker is no cell";
    EXPECT_EQ(spiral_cell({5, 5}, 9, 0), (cell_t{5, 3}));
}

// Searches rely on this: the first (2k + 1) squared indices fill the square of radius k without
// gaps, so a larger index is never closer in rings. For k = 2 that is indices 0 to 24.
TEST_F(CellRules, SpiralCoversEachSquareOnce) {
    for (int32_t d = 0; d <= 8; ++d)
        for (int32_t k = 1; k <= 6; ++k) {
            std::set<std::pair<int32_t, int32_t>> seen;
            const int32_t count = (2 * k + 1) * (2 * k + 1);
            for (int32_t i = 0; i < count; ++i) {
                const cell_t c = spiral_offset(i, d);
                ASSERT_LE(std::max(std::abs(c.x), std::abs(c.y)), k) << i << " facing " << d;
                // Distinct offsets that all lie within radius k, and as many of them as the square
                // has cells, leave no cell uncovered.
                ASSERT_TRUE(seen.insert({c.x, c.y}).second) << i << " facing " << d;
            }
            EXPECT_EQ(seen.size(), static_cast<size_t>(count));
        }
}

TEST_F(CellRules, FreeCellNearATarget) {
    floor({
        "#######",
        "#.....#",
        "#.....#",
        "#.....#",
        "#######",
    });
    // Only the system is filled in; the other fields keep their defaults through the whole test.
    placement_request_t request;
    request.system = &battle();
    const cell_t origin{3, 2};
    // Start 1: the origin is never tested; the neighbour nearest the target wins.
    EXPECT_EQ(find_free_cell_near(origin, 0, request, 1, cell_t{5, 2}), (cell_t{4, 2}));
    (void)plain(kEnemySide, 4, 2);
    // With (4, 2) taken, both remaining cells lie one step off the target diagonally. Facing
    // north, (4, 3) is offset (1, 1), index 8 and last of its ring, so (4, 1) comes before it.
    EXPECT_EQ(find_free_cell_near(origin, 0, request, 1, cell_t{5, 2}), (cell_t{4, 1}))
        << "(4, 1) and (4, 3) are equally near: the smaller spiral index";
    // Start 0 puts the origin itself in the running, and being free it is returned at once.
    EXPECT_EQ(find_free_cell_near(origin, 0, request, 0, std::nullopt), origin);
    EXPECT_EQ(find_free_cell(origin, 0, request), origin);
    battle().units.clear();
    // The near phase covers indices 1 to 8 and the far phase those from 9 on. Index 9 is (3, 0), a
    // wall; the first later cell that fits is (5, 1), taken although (5, 2) is nearer the target.
    EXPECT_EQ(find_free_cell_near(origin, 0, request, 9, cell_t{4, 2}), (cell_t{5, 1}))
        << "start 9 skips the near phase";
    // No neighbour fits: the far phase takes the first fitting cell from index 9 on.
    floor({
        "#########",
        "#.......#",
        "#.#####.#",
        "#.#.#.#.#",
        "#.#####.#",
        "#.......#",
        "#########",
    });
    // The origin is walled in by its eight neighbours. Index 9 is the offset (0, -2), which leads
    // to (3, 1).
    EXPECT_EQ(find_free_cell_near({3, 3}, 0, request, 1, cell_t{3, 5}), (cell_t{3, 1}))
        << "index 9, though (3, 5) is nearer the target";
    // Leaving out the target changes nothing here, since it only ranks the neighbours.
    EXPECT_EQ(find_free_cell_near({3, 3}, 0, request, 1, std::nullopt), (cell_t{3, 1}));
}

// Walks one reason after another, with 0 for a unit that may act. The later steps pile causes on
// the same valet, which shows the precedence between them.
TEST_F(CellRules, InactiveReasons) {
    auto free_unit = plain(kPlayer);
    EXPECT_EQ(inactive_reason(*free_unit), 0);
    auto object = plain(kEnemySide, 0, 0, kObject);
    EXPECT_EQ(inactive_reason(*object), 1);
    auto enemy = plain(kEnemySide, 1, 0);
    // The mere presence of the object stops time; it is built with default values.
    battle().field_state.time_stop = std::make_unique<dunvel::battle::field_state_t::time_stop_t>();
    EXPECT_EQ(inactive_reason(*enemy), 6);
    EXPECT_EQ(inactive_reason(*free_unit), 0) << "time stands still for enemies only";
    battle().field_state.time_stop.reset();
    // Valets: a player's passives live in its status record.
    auto stopped = plain(kValetSide, 2, 0);
    grant(*stopped, kStop54);
    EXPECT_EQ(inactive_reason(*stopped), 2);
    (void)stopped->table_passive_query(kFirst, 3.0);
    // The call above puts the condition in force, and its reason 3 outranks the 2 of the passive,
    // which the valet still has.
    EXPECT_EQ(inactive_reason(*stopped), 3);
    (void)stopped->table_passive_query(kSecond, 3.0);
    // Both conditions together have their own reason, so 5 is neither of the single answers.
    EXPECT_EQ(inactive_reason(*stopped), 5);
    (void)stopped->erase_condition(kFirst);
    // With the first condition gone the second one alone gives 4. Passive 54 is still granted and
    // still ranks below it.
    EXPECT_EQ(inactive_reason(*stopped), 4);
    EXPECT_FALSE(can_act(*stopped));
    EXPECT_TRUE(can_act(*free_unit));
    // A fresh valet, because the other one is already unable to act for several reasons.
    auto sealed = plain(kValetSide, 3, 0);
    grant(*sealed, kSealStop);
    EXPECT_FALSE(can_act(*sealed)) << "passive 25 with 0x0002";
}

// The check answers false only once every category it looks at is sealed. The two grants add up to
// 0x0738 | 0x0800 = 0x0F38, seven bits, and 0x0002 is not among them.
TEST_F(CellRules, Passive25SealsEveryCategory) {
    auto unit = plain(kValetSide);
    EXPECT_TRUE(passive25_free(*unit));
    EXPECT_TRUE(passive_value_b(*unit));
    grant(*unit, kSealMost);
    EXPECT_TRUE(passive25_free(*unit)) << "0x0800 is still open";
    EXPECT_FALSE(passive_value_b(*unit)) << "kind-1 records are sealed";
    grant(*unit, kSealLast);
    EXPECT_FALSE(passive25_free(*unit)) << "all seven categories sealed";
    const info::skillinf_t record = skill(kSureSkill);
    EXPECT_FALSE(skill_usable_now(*unit, record));
    // This check takes only the record and a mask, no unit, so the seals granted above have no
    // part in it.
    EXPECT_TRUE(skill_flags_allow(record, 0));
    EXPECT_FALSE(skill_flags_allow(record, 0x0080)) << "a condition record whose condition is harmful is in force";
}

// A cost of 127 is not compared as an amount: one point is enough and zero is not. An ordinary
// cost of 5 needs the full 5.
TEST_F(CellRules, SkillReadyAtCost127) {
    // Index 14 is set next, so the list must hold at least 15 values.
    data::ivalues().value.resize(15);
    data::set_ivalue(14, 50);
    auto player = plain(kPlayer);
    data.write("btSkill", datatest::fld_file(std::string(datatest::kRuleSkillFields) + R"(
0x22000500 127 0 0 0 0 4 0 0 0 0 0 nan nan nan nan 0 0 0 0 0 0
0x22000501 5   0 0 0 0 4 0 0 0 0 0 nan nan nan nan 0 0 0 0 0 0
)"));
    info::skill_table().request_reload();
    const info::skillinf_t all = skill(0x22000500), five = skill(0x22000501);
    battle::set_player_mp(0);
    EXPECT_FALSE(skill_ready(*player, all));
    battle::set_player_mp(1);
    EXPECT_TRUE(skill_ready(*player, all));
    battle::set_player_mp(4);
    EXPECT_FALSE(skill_ready(*player, five));
    battle::set_player_mp(5);
    EXPECT_TRUE(skill_ready(*player, five));
    // Back to 4 points, the amount refused a moment ago, so that only the difficulty can account
    // for the new answer.
    battle::set_player_mp(4);
    data.write("btDifficulty", datatest::fld_file(std::string(datatest::kDifficultyFields) + "1 2\n"));
    info::difficulty_table().request_reload();
    // Looked up after the reload request, so that the battle gets the record just written.
    battle().difficulty = dunvel::difficultyinf_find(1);
    EXPECT_TRUE(skill_ready(*player, five)) << "the difficulty waives the cost";
}

// The hooks take plain functions, which cannot capture a test's local variable, so the list is
// static. It outlives a test and must be cleared before use.
std::vector<summon_entry_t>& summon_list() {
    static std::vector<summon_entry_t> list;
    return list;
}
std::vector<summon_entry_t> summon_entries() { return summon_list(); }
int32_t summon_count() { return static_cast<int32_t>(summon_list().size()); }

// The third argument skips the checks on floor and targets but not the resource cost. The test
// changes one cause at a time and undoes it before the next.
TEST_F(CellRules, CanUseSkill) {
    // Rows with the same id form one skill, numbered by the order column. The tier column is the
    // resource cost, and p0 holds the number kinds 71 and 75 work with.
    data.write("btSkill", datatest::fld_file(R"(id:i32 mp:i8 :pad[1] tier:i16 action:i32 reach:u32 area:i32 :pad[4] order:i32 kind:i32 p0:i32 :pad[44] b80:u8 :pad[3] b84:u8 :pad[3]
0x22000600 0 0 0 0x22000100 0 0 4 0 0 0
0x22000601 0 0 0 0x220000fc 0 0 4 0 0 0
0x22000602 0 3 0 0x22000100 0 0 4 0 0 0
0x22000603 0 1 0 0x22000100 0 0 4 0 0 0
0x22000603 0 1 0 0x22000100 0 1 71 1 0 0
0x22000604 0 0 0 0x22000100 0 0 4 0 0 0
0x22000604 0 0 0 0x22000100 0 1 75 7 0 0
)"));
    info::skill_table().request_reload();
    // Both hooks last until the end of the test and must agree, as one gives the entries and the
    // other their count.
    const dunvel::scoped_hook summon_entries_hook(&set_summon_entries, &summon_entries);
    const dunvel::scoped_hook summon_counter_hook(&set_summon_counter, &summon_count);
    summon_list().clear();
    // Every change to the list is followed by this step of the generation, which marks what was
    // derived from the old list as outdated.
    ++summon_generation();

    auto user = plain(kEnemySide);  // not the player, whose passives need its status record
    const info::skillinf_t plain_skill = skill(0x22000600), every_unit = skill(0x22000601),
                           costly = skill(0x22000602), gone = skill(0x22000603), call = skill(0x22000604);
    EXPECT_TRUE(can_use_skill(*user, plain_skill, false));
    user->hp_value = 0.0;
    EXPECT_FALSE(can_use_skill(*user, plain_skill, false)) << "nobody alive on the floor";
    EXPECT_TRUE(can_use_skill(*user, plain_skill, true)) << "checks skipped";
    user->hp_value = 10.0;

    grant(*user, 0x30000024);  // passive 131
    EXPECT_FALSE(can_use_skill(*user, every_unit, false)) << "the only unit is out of every reach";
    // Passive 131 still shields the user; the newcomer is the target that makes the skill usable
    // again.
    auto enemy = plain(kEnemySide, 3, 3);
    EXPECT_TRUE(can_use_skill(*user, every_unit, false));

    // The resource cost: the smaller of the deviltry gauge and the summon count.
    battle::set_player_status16(5.0f);
    summon_list() = {{21, true}, {22, true}};
    ++summon_generation();
    EXPECT_FALSE(can_use_skill(*user, costly, false)) << "a count of 2 against a cost of 3";
    // The gauge stays at 5, so the third entry alone lifts the smaller value from 2 to 3, just the
    // cost.
    summon_list().push_back({23, true});
    ++summon_generation();
    EXPECT_TRUE(can_use_skill(*user, costly, true));
    battle::set_player_status16(2.0f);
    EXPECT_FALSE(can_use_skill(*user, costly, true)) << "a gauge of 2; skipping the checks keeps the cost";
    battle::set_player_status16(5.0f);
    // The unit holds the condition but is not in the party yet, so it does not count as a valet.
    enemy->hold(0x24000028);
    EXPECT_TRUE(can_use_skill(*user, costly, false)) << "only a valet's 0x24000028 counts";
    (void)battle().party.register_unit(enemy, {1, 0}, 0);
    EXPECT_FALSE(can_use_skill(*user, costly, false)) << "a valet bears 0x24000028";
    EXPECT_TRUE(can_use_skill(*user, costly, true));
    enemy->conditions.clear();
    EXPECT_TRUE(can_use_skill(*user, costly, false));
    // Takes the unit out of the party again, from both the chain and the positions, so the valet
    // checks below start empty.
    battle().party.chain.clear();
    battle().party.positions.clear();

    // Kind 71: enough summoned valets without the exclusion flag gone from the floor.
    EXPECT_FALSE(can_use_skill(*user, gone, false)) << "every entry is excluded";
    summon_list().push_back({24, false});
    ++summon_generation();
    EXPECT_TRUE(can_use_skill(*user, gone, false)) << "valet 24 is not on the floor";
    auto valet = plain(kValetSide, 5, 5, kValet);
    (void)battle().party.register_unit(valet, {24, 0}, 24);
    EXPECT_FALSE(can_use_skill(*user, gone, false)) << "valet 24 is back";

    // Kind 75: an able valet exists, but not the one the record names.
    EXPECT_FALSE(can_use_skill(*user, call, false));
    battle().party.chain.clear();
    battle().party.positions.clear();
    (void)battle().party.register_unit(valet, {7, 0}, 7);
    EXPECT_TRUE(can_use_skill(*user, call, false)) << "the named valet is able";
    // Emptying the chain alone is enough to leave no able valet, though the positions are still
    // filled.
    battle().party.chain.clear();
    EXPECT_TRUE(can_use_skill(*user, call, false)) << "no able valet at all";

    // A last step, so that nothing derived from this test's list passes for current in a later
    // test.
    ++summon_generation();
}

}  // namespace cell_rules_test
