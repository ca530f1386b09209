// The executor's helpers: the HP reports, the weapon-flick roll it writes
// through its extra output, the landing roll, the blocking cells, the aim
// cell of a thrown item, and the conditions a use drops.
#include "executor_fixture.h"

#include "battle/floor/stratum_map.h"
#include "data/dungeon_body.h"

#include <gtest/gtest.h>

namespace executortest {
namespace {

// Checks the executor's helpers, some called directly and some reached through execute, on small
// floors drawn as rows of text. The fixture's hooks stand between the two sides: a test plants
// answers in them, such as a compute step or a weapon check, and reads back the reports they
// collect in hooks.events. Those events outlive a single call, so tests clear them before the step
// whose reports they compare.
class CommandHelpers : public ExecutorFixture {};

TEST_F(CommandHelpers, HpReportKinds) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    auto& actor = *placed.players.at(0);
    auto& target = *placed.enemies.at(0);
    struct case_t {
        const char* name;
        double change;
        bool removal, reaction, holder;
        int32_t skill_id;
        int32_t kind;  // -1: nothing reported
    };
    // The rows fix the precedence. A holder alone gives kind 2, a reaction on top of it gives 5,
    // and a removal gives 6 even with both set and no change in hit points. The row with a skill
    // id reaches 5 without a reaction.
    const case_t cases[] = {
        {"no change", 0.0, false, false, false, 0, -1},
        {"plain", -4.0, false, false, false, 0, 0},
        {"held unit", -4.0, false, false, true, 0, 2},
        {"reaction over a held unit", -4.0, false, true, true, 0, 5},
        {"the command's record", 3.0, false, false, false, 0x1000002B, 5},
        {"taken off the floor", 0.0, true, true, true, 0, 6},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        hooks.events.clear();
        act::action_t a(&battle());
        record_bytes_t bytes{};
        // The id fills the first four bytes of an otherwise zeroed record, so the rows with id 0
        // present a wholly blank record.
        std::memcpy(bytes.data(), &c.skill_id, 4);
        a.skill = info::skillinf_t(bytes.data());
        act::subject_t subject(target);
        // A change of -4 is entered as going from 10 to 6. A zero change adds no entry at all, so
        // the removal row proves that a report does not depend on one.
        if (c.change != 0.0) add_hp_ex(subject, c.change, 10.0, 10.0 + c.change, 10.0, false);
        if (c.removal) subject.removal = INT32_MIN;
        const std::shared_ptr<unit::unit_t> held = c.holder ? placed.players.at(0) : nullptr;
        EXPECT_EQ(report_hp_change(a, subject, actor, target, c.reaction, held), c.kind >= 0);
        if (c.kind < 0) {
            EXPECT_TRUE(hooks.events.empty());
            EXPECT_TRUE(a.changed_units.empty());
            continue;
        }
        EXPECT_EQ(subject.result_kind, c.kind);
        EXPECT_EQ(a.changed_units, std::vector<uint32_t>{target.id()});
        EXPECT_EQ(hooks.events,
                  std::vector<std::string>{"hp " + std::to_string(target.id()) + " kind " + std::to_string(c.kind)});
        // Found again after the after-hooks, a held unit never makes kind 2.
        if (c.kind == 2) {
            EXPECT_TRUE(rereport_hp_change(a, subject, actor, target, false));
            EXPECT_EQ(subject.result_kind, 0);
        }
    }
}

TEST_F(CommandHelpers, BlockedHitRollsForTheWeaponThroughTheExtraOutput) {
    struct case_t {
        const char* name;
        int32_t passive;  // of the target; 0 none
        bool roll_flag, weapon_ok;
        int32_t out;  // -5: left alone
        bool draws;
    };
    // An out of -2 is a marker of this table, not an expected value: the drawn row may end in 0 or
    // 1, and only the use of the stream is certain.
    const case_t cases[] = {
        {"sure", kFlickSure, true, true, 1, false},
        {"never", kFlickNever, true, true, 0, false},
        {"half: drawn", kFlickHalf, true, true, -2, true},
        {"the io check refuses the weapon", kFlickSure, true, false, 0, false},
        {"no roll asked", kFlickSure, false, true, -5, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const placed_t placed = fresh({"#####", "#..E#", "#####"});
        auto player = player_at(1, 1);
        auto& target = *placed.enemies.at(0);
        grant(target, c.passive);
        // The item list is shared between cases, so it is emptied and refilled to leave exactly
        // one weapon for the roll to find.
        data::item_list_t& items = data::items_mut();
        items.records.clear();
        data::item_t weapon(info::find_unitinf(kWeapon), 2);
        weapon.flags |= 0x01;
        weapon.count_or_owner = kHero;
        items.records.push_back(weapon);
        hooks.weapon_ok = c.weapon_ok;
        // This stands in for the attack rule: it marks the target as blocked and sets the roll
        // flag from the row, so each case arrives at the weapon roll without depending on a hit
        // roll.
        hooks.plans[0].compute = [&, roll = c.roll_flag](act::subject_t&, actor_state_t& t, exec_locals_t&) {
            t.blocked = 1;
            act->roll_flag = roll;
            return true;
        };
        const uint32_t before = dungeon().hit_flag.state();
        // The start value -5 is neither 0 nor 1, which separates an output that was never written
        // from a refusal, which writes 0.
        int32_t out = -5;
        EXPECT_EQ(execute(*player, kFlick, {.extra_out = &out}), 1);
        if (c.out == -2) {
            EXPECT_TRUE(out == 0 || out == 1);
        } else {
            EXPECT_EQ(out, c.out);
        }
        // Comparing the stream's state shows whether a number was drawn. The sure and never
        // passives settle the result without touching it.
        EXPECT_EQ(dungeon().hit_flag.state() != before, c.draws);
    }
}

TEST_F(CommandHelpers, LandingCount) {
    struct case_t {
        const char* name;
        double chance;
        double w1, w2, w3;
        int32_t n, count;
    };
    // w1 to w3 weigh the counts one to three, and n caps the result: all weight on three gives 3
    // for n = 5 but 2 for n = 2. With every weight at zero a successful chance still lands one.
    const case_t cases[] = {
        {"none landed", 1.0, 1, 0, 0, 0, 0},
        {"the chance fails", 0.0, 1, 1, 1, 4, 0},
        {"one item", 1.0, 0, 0, 1, 1, 1},
        {"three by weight", 1.0, 0, 0, 1, 5, 3},
        {"at most n", 1.0, 0, 0, 1, 2, 2},
        {"two by weight", 1.0, 0, 1, 0, 5, 2},
        {"no weights", 1.0, 0, 0, 0, 5, 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        configure({{3, 100.0}, {4, 100.0}, {221, c.chance}, {222, c.w1}, {223, c.w2}, {224, c.w3}});
        // A copy of the stream is stepped by hand to predict the stored state. The row with chance
        // 0 and n = 4 returns 0 yet still moves the stream once; only n = 0 leaves it alone.
        Xorshift::xorshift_t<32> stepped = dungeon().item;
        if (c.n != 0) (void)stepped.next();
        EXPECT_EQ(roll_landing_count(c.n), c.count);
        EXPECT_EQ(dungeon().item.state(), stepped.state()) << "the stored stream steps once, and only for a landing";
    }
}

TEST_F(CommandHelpers, BlockingCellsAndTheAimCellOfAThrow) {
    const placed_t placed = fresh({"#####", "#P..#", "#...#", "#####"});
    auto& actor = *placed.players.at(0);
    const info::skillinf_t record = skill(kProbe);  // byte 84 bit 5
    EXPECT_TRUE(area_cells(record, actor).empty()) << "a unit that does not block";
    ASSERT_TRUE(actor.set_info(actor.info(), false, true));
    // A cell index is x + y * width, so (1, 1) on this floor of width 5 is 6.
    EXPECT_EQ(area_cells(record, actor), std::vector<int32_t>{1 + 1 * 5});
    EXPECT_TRUE(area_cells(*info::skillinf_equal_range(0x22800901).begin(), actor).empty())
        << "a record without byte 84 bit 5";
    // Off the floor the list is not empty but holds a single -1, which must not be used as a cell
    // index.
    actor.move_to(-1, 1);
    EXPECT_EQ(area_cells(record, actor), std::vector<int32_t>{-1});

    act::action_t a(&battle());
    a.target_area = {3, 2, 4, 3};
    EXPECT_EQ(nearest_aim_cell(a, {1, 1}, {1.5f, 1.5f}), (horizontal_t<int>{3, 2}));
    a.target_area = {1, 1, 4, 3};
    // From (1, 1), the cells (2, 1) and (1, 2) are equally near and (3, 2) is farther. The
    // reference (0, 3) then favours (1, 2), although (2, 1) stands earlier in the list.
    a.aim_cells = {{3, 2}, {2, 1}, {1, 2}};
    EXPECT_EQ(nearest_aim_cell(a, {1, 1}, {0.0f, 3.0f}), (horizontal_t<int>{1, 2})) << "equal steps: nearer the reference";
    a.aim_cells.clear();
    // With no aim cells the area decides. The result matches its integer midpoint, (1 + 4) / 2 = 2
    // and (1 + 3) / 2 = 2, and not the corner (1, 1) where the search starts.
    EXPECT_EQ(nearest_aim_cell(a, {1, 1}, {0.0f, 0.0f}), (horizontal_t<int>{2, 2}));
}

TEST_F(CommandHelpers, BasicUseDropsTheConditionsPassive160TiesToIt) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    auto& actor = *placed.players.at(0);
    grant(actor, kDropOnBasic);
    actor.hold(kPoison);
    // The other use goes first on the same actor, so the later loss of the condition can only come
    // from the basic use.
    EXPECT_EQ(execute(actor, kProbe), 1);
    EXPECT_TRUE(actor.kind_has_id(kPoison)) << "not a basic use";
    hooks.events.clear();
    EXPECT_EQ(execute(actor, kBasic), 1);
    EXPECT_FALSE(actor.kind_has_id(kPoison));
    const std::string id = std::to_string(actor.id());
    // The drop marks the actor's conditions changed (the report itself:
    // ConditionListeners.TheFlaggedSetMarksTheStateAndReports).
    EXPECT_NE(std::find(hooks.events.begin(), hooks.events.end(), "apply " + id), hooks.events.end())
        << "the actor's condition changes are applied after the after-hooks";
}

}  // namespace
}  // namespace executortest
