/*
 * Checks the small functions that the rules share: directions, open cells, random ranges, numbered
 * parameters, change records, carrying a held unit, floor object tests and the attack verdict.
 * Tests place units on the fixture's battle, and those that need a floor or traps put them into
 * the same battle, where the helpers look them up. Several helpers write their result into a
 * subject or an act action, so the checks read those after the call. Random draws come from one
 * shared engine, which the test copies or sets before comparing.
 */
#include "rule_fixture.h"

#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_hug.h"
#include "engine/rules_random.h"
#include "support/ascii_map.h"

#include <cmath>
#include <limits>

namespace ruletest {
namespace {

class RuleHelpers : public RuleFixture {
protected:
    // Puts a new map in place of the battle's current one, so a test calls it before it takes a
    // reference to the map.
    void floor(const testsupport::ascii_rows& rows) {
        battle().floor_map->map =
            std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }
    // Makes a trap with a fresh object id and enters it in the battle's lowers. A caller may drop
    // the returned pointer and the helpers still find the trap there.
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
};

TEST_F(RuleHelpers, DirectionOf) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Directions go round in steps of 45 degrees: 0 is negative z, 2 positive x, 4 positive z and
    // 6 negative x, with the diagonals odd. The nearest one wins, not the signs: (5, -0.1) is
    // about one degree off the x axis and gives 2, not 1. No offset or a NaN gives -1.
    struct case_t {
        float x, z;
        int32_t dir;
    } cases[] = {{0, 0, -1}, {1, 0, 2}, {0, -1, 0}, {-1, 0, 6}, {0, 1, 4},  {1, 1, 3},
                 {-1, -1, 7}, {1, -1, 1}, {-1, 1, 5}, {5, -0.1f, 2}, {nan, 1, -1}, {-0.1f, -5, 0}};
    for (const case_t& c : cases) EXPECT_EQ(direction_of(c.x, c.z), c.dir) << c.x << ", " << c.z;
}

TEST_F(RuleHelpers, OpenCells) {
    // The column is x and the row is z, both from 0: the 'a' is cell (3, 1), the '0' at (1, 1) is
    // room and the '.' at (4, 2) is passage.
    floor({
        "#######",
        "#00a..#",
        "#00#..#",
        "#######",
    });
    const stratum::implement_t& map = *battle().floor_map->map;
    EXPECT_FALSE(cell_is_open(map, 0, 0)) << "wall";
    EXPECT_FALSE(cell_is_open(map, 1, 1)) << "room";
    EXPECT_TRUE(cell_is_open(map, 3, 1)) << "exit passage";
    EXPECT_TRUE(cell_is_open(map, 4, 2)) << "passage";
    EXPECT_FALSE(cell_is_open(map, -1, 1)) << "outside: the default wall";
    EXPECT_FALSE(cell_is_open(map, 7, 1));
}

TEST_F(RuleHelpers, RandomBetweenAndSmallTests) {
    // A copy of the engine's state; if it still compares equal after the call, no number was
    // drawn.
    const xor128_engine before = xor128_rules();
    EXPECT_EQ(random_between(4, 4), 4);
    EXPECT_EQ(xor128_rules(), before) << "no draw";
    for (int i = 0; i < 50; ++i) {
        // The bounds may come in either order, and both ends can be drawn.
        const int32_t v = random_between(9, -3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 9);
    }
    // Drawn from the rules' state, whatever the presentation drew meanwhile.
    xor128_rules() = xor128_engine{5, 6, 7, 8};
    // A second engine with the same state foretells the draw: 100 to 999 holds 900 values, so the
    // result is 100 plus one below(900). The draw from the global engine in between must not shift
    // it.
    xor128_engine expected{5, 6, 7, 8};
    (void)dunvel::xor128_global().next();
    EXPECT_EQ(random_between(100, 999), static_cast<int32_t>(100 + expected.below(900)));
    // Only the two lowest bits change. 0xF8 with (true, false) gets both of them and becomes 0xFB;
    // 0x06 with (false, true) loses bit 1, gains bit 0 and becomes 0x05.
    EXPECT_EQ(set_bits(0xF8, true, false), 0xFB);
    EXPECT_EQ(set_bits(0x06, false, true), 0x05);
    // The far edges are exclusive: {0, 0, 2, 2} covers cells 0 and 1 on each axis, so a rectangle
    // that starts at x 2 only touches it.
    EXPECT_TRUE(rect_overlaps({0, 0, 2, 2}, {1, 1, 3, 3}));
    EXPECT_FALSE(rect_overlaps({0, 0, 2, 2}, {2, 0, 3, 2})) << "touching is no overlap";
}

TEST_F(RuleHelpers, RuleParameters) {
    auto actor = plain(0x02);
    auto target = plain(0x100, 1, 0);
    actor->max_hp_value = 40.0;
    actor->hp_value = 25.0;
    actor->level_value = 7;
    target->max_hp_value = 90.0;
    actor_state_t first(actor), second(target);
    EXPECT_EQ(rule_param(first, second, 6, -1.0), 40.0);
    EXPECT_EQ(rule_param(first, second, 19, -1.0), 90.0) << "the target's 6";
    EXPECT_EQ(rule_param(first, second, 10, -1.0), 25.0);
    // -1.0 is the caller's fallback, returned when the parameter gives no value for these units;
    // the unknown number 99 returns its 3.5 in the same way.
    EXPECT_EQ(rule_param(first, second, 27, -1.0), -1.0);
    EXPECT_EQ(rule_param(first, second, 28, -1.0), 7.0);
    EXPECT_EQ(rule_param(first, second, 99, 3.5), 3.5);
    // Here the missing player gives 0 and not the fallback.
    EXPECT_EQ(rule_param(first, second, 9, -1.0), 0.0) << "no current player";
    // Parameter 1 is a sum of two entries that the state holds, one from passives and one from
    // equipment.
    EXPECT_EQ(rule_param(first, second, 1, -1.0), first.passive_modifiers[0] + first.equipment_parameters[0]);

    // Writes: 23 through the state, 24 to 26 into the player's record, nothing else.
    auto player = make_player();
    set_player_mp(5);
    set_player_satiety(30);
    actor_state_t player_state(player), enemy_state(target);
    EXPECT_FALSE(set_rule_param(player_state, 12, 10.0));
    EXPECT_EQ(player_satiety_raw(), 30);
    EXPECT_FALSE(set_rule_param(enemy_state, 25, 10.0));
    EXPECT_EQ(player_satiety_raw(), 30) << "25 on an enemy writes nothing";
    // False does not mean that nothing was written: this call stores 12 and still returns false.
    // In these checks only the HP write, number 23, returns true. The fraction is dropped, so 12.9
    // becomes 12 and 3.7 becomes 3.
    EXPECT_FALSE(set_rule_param(player_state, 25, 12.9));
    EXPECT_EQ(player_satiety_raw(), 12);
    EXPECT_FALSE(set_rule_param(player_state, 24, 3.7));
    EXPECT_EQ(player_mp_raw(), 3);
    EXPECT_TRUE(set_rule_param(enemy_state, 23, 44.0));
    EXPECT_EQ(target->hp_value, 44.0);
    auto valet = make_valet();
    actor_state_t valet_state(valet);
    EXPECT_FALSE(set_rule_param(valet_state, 24, 1.0));
    EXPECT_EQ(player_mp_raw(), 3) << "a valet writes only 25";
    EXPECT_FALSE(set_rule_param(valet_state, 25, 20.0));
    EXPECT_EQ(player_satiety_raw(), 20);
}

TEST_F(RuleHelpers, ChangeRecordsKeepTheFirstValueBefore) {
    auto unit = plain(0x100);
    actor_state_t state(unit);
    act::subject_t subject(*unit);
    // After the parameter number come the new value, the change and the old value. The second call
    // goes from 40 to 35, yet before stays at 50 from the first; after becomes 35, and total adds
    // up to -10 - 5 = -15.
    record_param_change(subject, state, 25, 40, -10, 50, false);
    record_param_change(subject, state, 25, 35, -5, 40, false);
    ASSERT_TRUE(subject.gauges);
    EXPECT_EQ(subject.gauges->blocks[1].before, 50);
    EXPECT_EQ(subject.gauges->blocks[1].after, 35);
    EXPECT_EQ(subject.gauges->blocks[1].total, -15);
    // INT32_MIN marks a block that no change has reached, since 0 is a possible value.
    EXPECT_EQ(subject.gauges->blocks[0].before, INT32_MIN) << "MP untouched";
    record_param_change(subject, state, 12, 1, 1, 0, false);

    // The last argument says that the unit goes down, which sets both the subject's down and the
    // HP record's knock_out.
    record_param_change(subject, state, 23, 0.5, -9.5, 10.0, true);
    ASSERT_TRUE(subject.hp);
    EXPECT_EQ(subject.down, 1);
    EXPECT_EQ(subject.hp->knock_out, 1);
    // This form takes the new value and the change. The changes add up to -9.5 + 2.5 = -7.0, which
    // agrees with 10.0 before and 3.0 after.
    record_hp_change(subject, state, 3.0, 2.5);
    EXPECT_EQ(subject.hp->change, -7.0);
    EXPECT_EQ(subject.hp->before, 10.0);
    EXPECT_EQ(subject.hp->after, 3.0);
}

TEST_F(RuleHelpers, SubjectsAndCarrying) {
    auto grabber = plain(0x100, 2, 2, kLarge);  // two cells a side
    auto held = plain(0x02, 5, 5);
    execution_t run(grabber, skill(kSureSkill));
    act::subject_t& first = subject_for_unit(run.act, *held);
    // A unit has one subject per act action: asking again finds the first one and adds nothing.
    EXPECT_EQ(&subject_for_unit(run.act, *held), &first);
    EXPECT_EQ(run.act.subjects.size(), 1u);

    (void)make_hug(*held, *grabber);
    // An empty callback is never called, but the unit still moves.
    carry_hug_partner(*grabber, {});
    const unit::rect_t after_first = held->cell_area();
    // The grabber covers cells 2 and 3 on both axes, and the held unit may be put on any of those
    // four.
    EXPECT_TRUE(after_first.x0 >= 2 && after_first.x0 < 4 && after_first.z0 >= 2 && after_first.z0 < 4);

    grabber->move_to(10, 10);
    // The callback gets the unit after its move together with the area it left.
    // update_subject_area then stores the new area in the subject and the old one in act.moved
    // under the unit's id.
    carry_hug_partner(*grabber, [&](unit_t& moved, const unit::rect_t& old) { update_subject_area(run.act, moved, old); });
    EXPECT_TRUE(held->cell_area().x0 >= 10 && held->cell_area().x0 < 12);
    EXPECT_EQ(first.new_area, held->cell_area());
    EXPECT_EQ(run.act.moved.at(held->id()).first, after_first);
    EXPECT_EQ(affected_units().back().get(), held.get());

    // A held unit that is gone: nothing happens.
    auto lone = plain(0x100, 20, 20);
    carry_hug_partner(*lone, [](unit_t&, const unit::rect_t&) { ADD_FAILURE() << "no partner"; });
}

TEST_F(RuleHelpers, FloorObjectFilterAndCache) {
    floor({
        "#######",
        "#00a..#",
        "#00#..#",
        "#######",
    });
    (void)trap(4, 1, kTrap5);
    (void)trap(5, 2, kTrap4);
    // {4, 1, 5, 2} is the single cell (4, 1), and its trap passes. The larger area further down
    // fails although it contains that same cell.
    EXPECT_TRUE(floor_object_filter(lowers_of(battle()), {4, 1, 5, 2}));
    EXPECT_FALSE(floor_object_filter(lowers_of(battle()), {5, 2, 6, 3})) << "type 4";
    EXPECT_FALSE(floor_object_filter(lowers_of(battle()), {4, 1, 6, 3})) << "not one cell";

    auto unit = plain(0x100, 4, 1);
    actor_state_t state(unit);
    EXPECT_TRUE(target_cell_matches(state));
    battle().lowers.remove_object(battle().lowers.entries().front().object->id());
    // The answer is kept for the unit's cell, so removing the trap goes unnoticed until the unit
    // stands elsewhere. After the move to (5, 2) the test is made anew and finds the trap that
    // does not match.
    EXPECT_TRUE(target_cell_matches(state)) << "cached for the cell";
    unit->move_to(5, 2);
    EXPECT_FALSE(target_cell_matches(state));
}

TEST_F(RuleHelpers, AttackTargetVerdict) {
    // Three rows that differ in one flag each. 0x00080000 is bit 19, which in little-endian order
    // is bit 3 of the word's third byte, and 0x40 is bit 6.
    data.write("btSkill", datatest::fld_file(rule_skills() + R"(
0x22000400 0 0 0 0 0 2 0          0 0 0 0 nan nan nan nan 0    0 0 0    0 0
0x22000401 0 0 0 0 0 2 0x00080000 0 0 0 0 nan nan nan nan 0    0 0 0    0 0
0x22000402 0 0 0 0 0 2 0          0 0 0 0 nan nan nan nan 0x40 0 0 0    0 0
)"));
    // The reload is asked for after the write, so that the lookups below find the new rows.
    info::skill_table().request_reload();
    auto valet = plain(0x02, 0, 0);
    auto enemy = plain(0x100, 1, 0);
    auto poisoned = plain(0x100, 2, 0);
    poisoned->hold(kPoison);
    EXPECT_EQ(attack_target_verdict(*valet, *poisoned, skill(0x22000400)), 1);
    EXPECT_EQ(attack_target_verdict(*valet, *enemy, skill(0x22000400)), 0);
    EXPECT_EQ(attack_target_verdict(*valet, *poisoned, skill(0x22000401)), 0) << "byte 34 bit 3";
    EXPECT_EQ(attack_target_verdict(*enemy, *poisoned, skill(0x22000400)), 0) << "not a valet";
    EXPECT_EQ(attack_target_verdict(*valet, *enemy, skill(0x22000402)), 0);
    (void)make_hug(*valet, *enemy);
    // The same units and skill gave 0 above, so the hug alone turns the verdict to 1.
    EXPECT_EQ(attack_target_verdict(*valet, *enemy, skill(0x22000402)), 1) << "held while byte 80 bit 6";
}

}  // namespace
}  // namespace ruletest
