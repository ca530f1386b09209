// The NPC phases' turn order: the merge sort under predicates that are no
// strict weak order, the enemies' corridor order, the valets' near-first
// rule, and the extra-turn check.
#include "rule_floor.h"

#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/step/hp_tally.h"
#include "battle/step/command_step.h"
#include "battle/exec/npc_command.h"
#include "battle/step/npc_phases.h"
#include "battle/step/npc_turn.h"
#include "battle/system/pending_trigger.h"
#include "battle/floor/reach_table.h"
#include "battle/floor/valet_unit.h"
#include "data/sections.h"
#include "engine/hook_slot.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <optional>

namespace {

using namespace ruletest;

// Converts between what the order tests build and what they compare: shared units become the weak
// lists that the sorts take, and sorted lists become plain ids. Ids are needed because weak
// pointers have no equality operator, and because an entry whose unit is gone must still show its
// position.
class NpcPhases : public RuleFloorFixture {
protected:
    // An expired entry becomes -1, so a list holding a gone unit next to unit 7 reads {-1, 7} or
    // {7, -1}, and its length is kept.
    static std::vector<int32_t> ids(const std::vector<weak_unit_t>& list) {
        std::vector<int32_t> out;
        for (const auto& w : list) out.push_back(w.expired() ? -1 : static_cast<int32_t>(w.lock()->id()));
        return out;
    }
    // The result owns nothing: the units live on through the caller's vector and the battle's unit
    // map, and once both let go, the entry expires.
    static std::vector<weak_unit_t> weak(const std::vector<std::shared_ptr<test_unit>>& units) {
        return {units.begin(), units.end()};
    }
};

// The units stand at x 1 to 8 in list order, so any change of order can be read straight from the
// x values.
TEST_F(NpcPhases, MergeSortIsStableForAnyPredicate) {
    floor({"##########", "#........#", "##########"});
    std::vector<std::shared_ptr<test_unit>> units;
    for (int x = 1; x <= 8; ++x) units.push_back(plain(kEnemySide, x, 1));
    // Locks without a check, so it may be used on lists of live units and not on the one with the
    // gone entry further down.
    const auto x_of = [](const weak_unit_t& w) { return w.lock()->cell_area().x0; };
    // A predicate that ranks nothing keeps the list as it was.
    auto list = weak(units);
    // Taken before the sort, which works in place.
    const auto before = ids(list);
    stable_merge_sort(list, [](const weak_unit_t&, const weak_unit_t&) { return false; });
    EXPECT_EQ(ids(list), before);
    // A plain order sorts; equal keys keep their order (x / 3 groups).
    stable_merge_sort(list, [&](const weak_unit_t& a, const weak_unit_t& b) { return x_of(a) / 3 > x_of(b) / 3; });
    // x / 3 is 0 for 1 and 2, 1 for 3 to 5 and 2 for 6 to 8. The predicate puts the higher group
    // first, and inside a group neither unit ranks before the other, so x keeps rising there.
    std::vector<int32_t> xs;
    for (const auto& w : list) xs.push_back(x_of(w));
    EXPECT_EQ(xs, (std::vector<int32_t>{6, 7, 8, 3, 4, 5, 1, 2}));
    // Adjacency-like, non-transitive: defined and the same on every run.
    const auto odd = [&](const weak_unit_t& a, const weak_unit_t& b) {
        // True just when a stands one cell to the right of b: 5 goes before 4 and 4 before 3, yet
        // 5 and 3 tie. Such a relation is no strict weak order, and std::sort or std::stable_sort
        // would have undefined behaviour with it.
        return std::abs(x_of(a) - x_of(b)) == 1 && x_of(a) > x_of(b);
    };
    // Both lists start in the same order, since under such a predicate the result depends on the
    // order of the input.
    auto first = weak(units), second = weak(units);
    stable_merge_sort(first, odd);
    stable_merge_sort(second, odd);
    EXPECT_EQ(ids(first), ids(second));
    // Equal results alone would also pass if both runs dropped the same entry.
    EXPECT_EQ(first.size(), units.size());
    // Expired entries go last.
    auto gone = plain(kEnemySide, 1, 1);
    // The entry about to expire is listed first, so the sort has to move it; had it stood last, an
    // untouched list would pass too.
    std::vector<weak_unit_t> with_gone{gone, units[0]};
    // The battle's map is a second owner: both this erase and the reset below are needed before
    // the weak entry expires. The id has to be read while the unit is still held.
    battle().units.erase(static_cast<int32_t>(gone->id()));
    gone.reset();
    auto context = make_turn_order_context(battle(), nullptr);
    stable_merge_sort(with_gone, [&](const weak_unit_t& a, const weak_unit_t& b) { return enemy_turn_before(context, a, b); });
    EXPECT_EQ(ids(with_gone), (std::vector<int32_t>{static_cast<int32_t>(units[0]->id()), -1}));
}

// Of two corridor enemies facing the same way, the one further ahead acts first, which frees its
// cell for the one behind. The cases fix the axes: 2 looks toward larger x, 6 toward smaller x, 4
// toward larger z and 0 toward smaller z.
TEST_F(NpcPhases, CorridorEnemiesLeadInTheirFacing) {
    struct case_t {
        int32_t dir;
        std::vector<std::pair<int32_t, int32_t>> cells;  // in the order they act
    } cases[] = {
        {2, {{4, 2}, {3, 2}}},
        {6, {{2, 2}, {3, 2}}},
        {4, {{2, 4}, {2, 3}}},
        {0, {{2, 2}, {2, 3}}},
    };
    for (const case_t& c : cases) {
        floor({"#######", "#.....#", "#.....#", "#.....#", "#.....#", "#######"});
        std::vector<std::shared_ptr<test_unit>> units;
        // Listed in the reverse of the expected order.
        for (auto it = c.cells.rbegin(); it != c.cells.rend(); ++it) {
            // Walking the expected cells backwards puts the rear unit first in the list, so a sort
            // that treats the two as tied fails.
            units.push_back(plain(kEnemySide, it->first, it->second));
            units.back()->set_dir(c.dir);
        }
        auto list = weak(units);
        // A null commander leaves the facing as the thing under test, with no distance to a
        // commander in play.
        auto context = make_turn_order_context(battle(), nullptr);
        stable_merge_sort(list, [&](const weak_unit_t& a, const weak_unit_t& b) { return enemy_turn_before(context, a, b); });
        for (size_t i = 0; i < list.size(); ++i) {
            const auto u = list[i].lock();
            // Compared by cell and not by id, because the case names cells; the message carries
            // the facing and the position in the list.
            EXPECT_EQ(u->cell_area().x0, c.cells[i].first) << "facing " << c.dir << " #" << i;
            EXPECT_EQ(u->cell_area().z0, c.cells[i].second) << "facing " << c.dir << " #" << i;
        }
        // The battle is shared by the loop's cases, and the first two both use cell (3, 2), so
        // this case's units must leave before the next ones are placed.
        for (auto& u : units) battle().units.erase(static_cast<int32_t>(u->id()));
    }
}

TEST_F(NpcPhases, InTheCommandersRoomTheEnemyThatCanHitGoesFirst) {
    // The test units' plain attack: the eight neighbours.
    data.write("btRange", datatest::document(R"({"0": {"1": [0, [0, -1], [1, -1]]}})"));
    // Drops the range table already loaded, so that the row just written is the one the reach
    // checks read.
    rangeinf_t::unload_table();
    // The digit marks the cells of room 0, where the corridor rule by facing gives way to the
    // question of who can hit the commander.
    floor({"#######", "#00000#", "#00000#", "#00000#", "#######"});
    auto commander = plain(kPlayerSide, 1, 1);
    auto far = plain(kEnemySide, 3, 1);     // two cells from the commander
    auto beside = plain(kEnemySide, 2, 2);  // diagonally beside it, and beside `far`
    // Both list orders are tried: if the two enemies merely tied, the stable sort would keep the
    // list as given and one of the runs would fail.
    for (const bool reversed : {false, true}) {
        std::vector<weak_unit_t> list{far, beside};
        if (reversed) std::swap(list[0], list[1]);
        auto context = make_turn_order_context(battle(), commander);
        stable_merge_sort(list,
                          [&](const weak_unit_t& a, const weak_unit_t& b) { return enemy_turn_before(context, a, b); });
        EXPECT_EQ(ids(list), (std::vector<int32_t>{static_cast<int32_t>(beside->id()), static_cast<int32_t>(far->id())}))
            << "listed " << (reversed ? "beside first" : "far first");
    }
    // The reach behind the order, asked directly. The commander is at (1, 1): (2, 2) is one cell
    // off on both axes and in reach, (3, 1) is two cells off in x and out of it.
    EXPECT_TRUE(can_reach_commander(*beside, *commander));
    EXPECT_FALSE(can_reach_commander(*far, *commander));
    // A valet in reach counts as the commander reached; one just outside the
    // reach does not.
    auto valet = plain(kValetSide, 4, 2);
    (void)battle().party.register_unit(valet, {1, 0}, 0);
    // The enemy at (3, 1) and the valet at (4, 2) differ by one on both axes, so the valet is
    // among the eight neighbours although the commander is not.
    EXPECT_TRUE(can_reach_commander(*far, *commander)) << "the valet diagonally beside it";
    // At (5, 3) the valet is two cells off on both axes; the commander has not moved, so the
    // changed answer comes from the valet alone.
    valet->move_to(5, 3);
    EXPECT_FALSE(can_reach_commander(*far, *commander)) << "the valet two cells away";
    battle().party.chain.clear();
    // Unloads the table written here, so that it does not stay loaded for whichever test runs
    // next.
    rangeinf_t::unload_table();
}

// The runner sorts with sort_turn_order; it must put the units in the order
// the merge sort gives under the weak-pointer predicates, gone units too.
TEST_F(NpcPhases, SortTurnOrderGivesTheMergeSortsOrder) {
    data.write("btRange", datatest::document(R"({"0": {"1": [0, [0, -1], [1, -1]]}})"));
    rangeinf_t::unload_table();
    floor({"#########", "#0000000#", "#0000000#", "#.......#", "#########"});
    auto commander = plain(kPlayerSide, 1, 1);
    // A mix meant to reach many branches at once: enemies in the room near and far from the
    // commander, a run of four in the corridor row, a valet on the commander's own cell and others
    // away from it. Both predicates get the whole mix, so they also meet units of the other kind.
    std::vector<std::shared_ptr<test_unit>> units{
        plain(kEnemySide, 3, 1), plain(kEnemySide, 2, 2), plain(kEnemySide, 6, 3), plain(kEnemySide, 5, 3),
        plain(kEnemySide, 4, 3), plain(kValetSide, 1, 1),  plain(kValetSide, 6, 1), plain(kEnemySide, 2, 1),
        plain(kValetSide, 7, 2), plain(kEnemySide, 7, 3)};
    // One common facing, so that the corridor row from x 4 to 7 is ranked by who is ahead.
    for (auto& u : units) u->set_dir(2);
    auto gone = plain(kEnemySide, 3, 2);
    // Taken while the unit lives, since there is no way to make a weak entry for it afterwards.
    const weak_unit_t weak_gone = gone;
    // The live round has to come first: the unit is destroyed at the start of the second round and
    // does not come back.
    for (const bool alive : {true, false}) {
        if (!alive) {
            battle().units.erase(static_cast<int32_t>(gone->id()));
            gone.reset();
        }
        for (const bool valets : {false, true})
            for (const bool reversed : {false, true}) {
                std::vector<weak_unit_t> list{weak_gone};
                list.insert(list.end(), units.begin(), units.end());
                if (reversed) std::reverse(list.begin(), list.end());
                // Swaps entries 2 and 5 in two of the four combinations: enemies in list order and
                // valets reversed. Thus both predicates see one plain and one shuffled input.
                if (valets == reversed) std::swap(list[2], list[5]);
                // Copied after the reversing and swapping. Ties keep the input order and the
                // predicates need not be transitive, so the two sorts can be compared only from
                // the same start.
                auto expected = list;
                auto context = make_turn_order_context(battle(), commander);
                stable_merge_sort(expected, [&](const weak_unit_t& a, const weak_unit_t& b) {
                    return valets ? valet_turn_before(context, a, b) : enemy_turn_before(context, a, b);
                });
                // A second context, so that the runner's sort gets nothing the first sort may have
                // left in its own.
                auto fresh = make_turn_order_context(battle(), commander);
                sort_turn_order(list, fresh, valets);
                EXPECT_EQ(ids(list), ids(expected)) << (valets ? "valets" : "enemies") << (reversed ? ", reversed" : "")
                                                    << (alive ? "" : ", one gone");
            }
    }
    rangeinf_t::unload_table();
}

// Enemies whose turn-order field reads 1 (the one-cell kind's) go by their
// squared distance to the commander, then by that to the nearest valet;
// full ties keep their order. None stands beside another, so only the
// distances decide.
TEST_F(NpcPhases, EqualDistancesGoByTheNearestValet) {
    // With the commander at (4, 1) and the valet at (7, 4), a at (2, 3) is 2*2 + 2*2 = 8 from the
    // commander and 5*5 + 1*1 = 26 from the valet. The other pairs of numbers below are worked out
    // the same way.
    floor({"#########", "#.......#", "#.......#", "#.......#", "#.......#", "#########"});
    auto commander = plain(kPlayerSide, 4, 1);
    auto valet = plain(kValetSide, 7, 4);
    (void)battle().party.register_unit(valet, {1, 0}, 0);
    auto a = plain(kEnemySide, 2, 3);  // 8 from the commander, 26 from the valet
    auto b = plain(kEnemySide, 6, 3);  // 8, 2
    auto c = plain(kEnemySide, 4, 3);  // 4, 10
    auto d = plain(kEnemySide, 2, 1);  // 4, 34
    auto e = plain(kEnemySide, 6, 1);  // 4, 10
    const auto id = [](const auto& u) { return static_cast<int32_t>(u->id()); };
    for (const bool reversed : {false, true}) {
        std::vector<weak_unit_t> list{a, b, c, d, e};
        if (reversed) std::reverse(list.begin(), list.end());
        // Copied before sorting, as the reference sort and the runner's sort must start from the
        // same order.
        auto expected = list;
        auto context = make_turn_order_context(battle(), commander);
        stable_merge_sort(expected,
                          [&](const weak_unit_t& x, const weak_unit_t& y) { return enemy_turn_before(context, x, y); });
        auto fresh = make_turn_order_context(battle(), commander);
        sort_turn_order(list, fresh, false);
        // c and e tie on both distances (4 and 10), so the one listed first stays first: c in the
        // plain list, e in the reversed one.
        const std::vector<int32_t> tie = reversed ? std::vector<int32_t>{id(e), id(c)} : std::vector<int32_t>{id(c), id(e)};
        // The units at 4 come before those at 8. Among the 4s, 10 beats d's 34; among the 8s, b's
        // 2 beats a's 26.
        EXPECT_EQ(ids(list), (std::vector<int32_t>{tie[0], tie[1], id(d), id(b), id(a)}))
            << (reversed ? "reversed" : "in order");
        EXPECT_EQ(ids(list), ids(expected)) << (reversed ? "reversed" : "in order");
    }
}

// Asks the predicate directly instead of sorting. Both directions are checked, since a predicate
// that answered true both ways would order the pair by chance of its place in the list.
TEST_F(NpcPhases, ValetsOnTheCommandersCellGoFirst) {
    auto p = floor({"#######", "#.....#", "#######"});
    auto commander = plain(kPlayerSide, 1, 1);
    auto far = plain(kValetSide, 4, 1);
    auto on_cell = plain(kValetSide, 1, 1);
    auto context = make_turn_order_context(battle(), commander);
    EXPECT_TRUE(valet_turn_before(context, on_cell, far));
    EXPECT_FALSE(valet_turn_before(context, far, on_cell));
    // Without bit 1 of the side byte a unit ties with every other.
    auto other = plain(kPlayerSide, 1, 1);
    // This unit stands on the commander's cell too, but is not of the valets' side. False in both
    // directions means a tie, which a stable sort resolves by list order.
    EXPECT_FALSE(valet_turn_before(context, other, far));
    EXPECT_FALSE(valet_turn_before(context, far, other));
}

TEST_F(NpcPhases, ExtraTurnSign) {
    floor({"#####", "#...#", "#####"});
    auto plain_unit = plain(kEnemySide, 1, 1);
    // Two separate answers: the return value tells of a fast unit, while slow units are collected
    // in this list. A plain unit must leave both untouched.
    std::vector<std::shared_ptr<unit::unit_t>> slow;
    EXPECT_FALSE(check_extra_turn(slow, plain_unit));
    EXPECT_TRUE(slow.empty()) << "no passive 27: neither fast nor slow";
}

// A record has to pass two checks: the action has a subject of the kind the record's w asks for,
// and the action's skill is among the record's ids.
TEST_F(NpcPhases, PassiveOneTwentySevenLooksAtTheSubjectsThenTheSkill) {
    constexpr int32_t kOther = 0x30000a70, kOwn = 0x30000a71, kSelf = 0x30000a72, kEither = 0x30000a73;
    const std::string skill_id = std::to_string(kSureSkill);
    // As the cases below bear out, w selects the subject: 1 for the unit's own side, 2 for the
    // other side, 4 for the unit itself, with 3 combining the first two. The skill id sits in i3,
    // i1 and i2 of the first three rows, so all three slots are tried; the last row has no id.
    data.write("btPassive",
               datatest::fld_file("source:i32 level:i32 required:i32 kind:i32 w:u32 i1:i32 i2:i32 i3:i32 a:f32 b:f32 "
                                  "c:f32 flags:i32\n" +
                                  std::to_string(kOther) + " 1 0 127 2 0 0 " + skill_id + " 0 0 0 0\n" +
                                  std::to_string(kOwn) + " 1 0 127 1 " + skill_id + " 0 0 0 0 0 0\n" +
                                  std::to_string(kSelf) + " 1 0 127 4 0 " + skill_id + " 0 0 0 0 0\n" +
                                  std::to_string(kEither) + " 1 0 127 3 0 0 0 0 0 0 0\n"));
    // The rows take effect through this reload, so it must follow the write and come before any
    // lookup by source.
    reload_rules();
    floor({"#######", "#.....#", "#######"});
    auto self = plain(kValetSide, 1, 1);
    auto enemy = plain(kEnemySide, 2, 1);
    auto ally = plain(kPlayerSide, 3, 1);
    // One action with a single subject and skill, held against one record; the failing cases each
    // differ from a matching one in the subject or the skill, apart from the last, whose record
    // names no skill.
    struct case_t {
        int32_t source;
        std::shared_ptr<test_unit> subject;
        int32_t skill;
        bool matches;
        const char* what;
    } cases[] = {
        {kOther, enemy, kSureSkill, true, "a subject of the other side, the id in the last slot"},
        {kOther, ally, kSureSkill, false, "only a subject of its own side"},
        {kOther, enemy, kHalfSkill, false, "another skill"},
        {kOwn, ally, kSureSkill, true, "a subject of its own side"},
        {kOwn, enemy, kSureSkill, false, "only one of the other side"},
        {kSelf, self, kSureSkill, true, "itself"},
        {kSelf, ally, kSureSkill, false, "not itself"},
        {kEither, enemy, kSureSkill, false, "a subject found, no id"},
    };
    for (const case_t& c : cases) {
        act::action_t act(&battle());
        act.skill = skill(c.skill);
        act.subjects.emplace_back(*c.subject);
        // Takes the first row of the source without checking for an empty range, so a source used
        // in the cases must have a row in the table above.
        const info::passiveinf_t row = *info::passiveinf_equal_range(c.source).begin();
        EXPECT_EQ(passive127_matches(*self, row, act), c.matches) << c.what;
    }
    // From here on the unit's own passives are asked, not a row handed in, so the answer changes
    // with what has been granted.
    act::action_t act(&battle());
    act.skill = skill(kSureSkill);
    act.subjects.emplace_back(*enemy);
    EXPECT_FALSE(passive127_answers(*self, act)) << "no passive 127";
    grant(*self, kOwn);
    // The granted record wants a subject of the unit's own side, and the action is aimed at an
    // enemy.
    EXPECT_FALSE(passive127_answers(*self, act));
    // Added to the first grant, not in place of it: the record that fails must not hide the one
    // that matches.
    grant(*self, kOther);
    EXPECT_TRUE(passive127_answers(*self, act)) << "any record that matches";
}

// The phase runner with a fake valet command that records who acted.
struct fake_valets {
    // The hook takes a plain function, which can carry no state of its own, so the settings and
    // the log live in function statics. They outlast a test, which is why the fixture's SetUp sets
    // them all back.
    static std::vector<int32_t>& calls() {
        static std::vector<int32_t> list;
        return list;
    }
    // What the command reports to the runner: 1 for a turn taken, 0 for nothing done.
    static int32_t& status() {
        static int32_t value = 1;
        return value;
    }
    // Set apart from the status, so that a test can produce orders without a status, or neither.
    static int32_t& orders_per_turn() {
        static int32_t value = 1;
        return value;
    }
    // While this is empty, the first turn alone queues a trigger, and that one has no target; once
    // set, all turns queue one on it.
    static std::weak_ptr<unit::unit_t>& trigger_target() {
        static std::weak_ptr<unit::unit_t> target;
        return target;
    }
    // The battle result the first turn sets (-1: none).
    static int32_t& result() {
        static int32_t value = -1;
        return value;
    }
    // Stands in for a valet's turn: logs the unit, may set the battle result, may queue a trigger
    // and then appends its orders. The log entry comes first because the two checks for the first
    // turn look for a log size of 1.
    static int32_t command(order_list_t& orders, act_ptr&, unit::unit_t& unit, unit::unit_t&, const npc_turn_args_t&) {
        calls().push_back(static_cast<int32_t>(unit.id()));
        if (result() != -1 && calls().size() == 1) data::latest_result().value.latest = result();
        if (!trigger_target().expired() || calls().size() == 1) {
            auto entry = std::make_unique<pending_trigger_t>();
            // shared_from_this makes the trigger share ownership with the unit's existing holders;
            // a new shared pointer made from the reference would delete the unit a second time.
            entry->source = std::static_pointer_cast<unit::unit_t>(unit.shared_from_this());
            entry->target = trigger_target();
            unit.system()->queues.pending_triggers.push_back(std::move(entry));
        }
        for (int32_t i = 0; i < orders_per_turn(); ++i) orders.push_back(std::make_shared<act::turnend_t>(false, false));
        return status();
    }
};

class PhaseRunner : public NpcPhases {
protected:
    // The base fixture goes first, then the hook, then the statics, so that no value set by an
    // earlier test reaches this one.
    void SetUp() override {
        NpcPhases::SetUp();
        valet_command_hook.emplace(&set_valet_command, &fake_valets::command);
        fake_valets::calls().clear();
        fake_valets::status() = 1;
        fake_valets::orders_per_turn() = 1;
        fake_valets::trigger_target().reset();
        fake_valets::result() = -1;
    }
    void TearDown() override {
        // The battle result is kept outside the fixture, so a result set by a turn would otherwise
        // still stand in the next test.
        data::latest_result().value.latest = -1;
        valet_command_hook.reset();
        NpcPhases::TearDown();
    }
    // Call it after the units are placed, because the snapshot is taken here. The context points
    // at the fixture's snapshot and orders: a second context in the same test refreshes the first
    // one's snapshot, and its orders are appended to the same list.
    step_context_t context_for(const std::shared_ptr<unit::unit_t>& commander) {
        refresh_snapshot(snapshot, battle().units);
        step_context_t c;
        c.system = &battle();
        c.orders = &orders;
        c.snapshot = &snapshot;
        c.commander = commander;
        // The commander counts as having acted, so the acted set starts with one entry and not
        // empty.
        c.acted.insert(static_cast<int32_t>(commander->id()));
        return c;
    }
    std::optional<dunvel::scoped_hook> valet_command_hook;
    unit_cell_snapshot_t snapshot;
    order_list_t orders;
};

TEST_F(PhaseRunner, NoNpcsOnlyServesTheQueues) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    step_context_t c = context_for(player);
    // The queue is held by pointer, and the check below wants it released, not just emptied.
    battle().queues.waiting_turns = std::make_unique<std::deque<int32_t>>(std::deque<int32_t>{12345});
    run_npc_phases(c, npc_phase_table());
    EXPECT_FALSE(battle().queues.waiting_turns) << "drained and dropped";
    EXPECT_TRUE(fake_valets::calls().empty());
    EXPECT_FALSE(c.stop);
    EXPECT_EQ(battle().turn.flag3, 0) << "the turn-start phase consumed the flag";
}

TEST_F(PhaseRunner, EachValetActsOncePerPassInChainOrder) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    auto a = make_valet(kValet, 3, 1);
    auto b = make_valet(kValet, 4, 1);
    // Made after both valets, so that the snapshot has them.
    step_context_t c = context_for(player);
    run_npc_phases(c, npc_phase_table());
    // Rows 1 to 3 (slots 1, 2, 3): the first valet's orders end its pass, the
    // second acts in the next; then both are in the acted set.
    ASSERT_EQ(fake_valets::calls().size(), 2u);
    EXPECT_TRUE(c.acted.count(static_cast<int32_t>(a->id())));
    EXPECT_TRUE(c.acted.count(static_cast<int32_t>(b->id())));
    EXPECT_TRUE(a->ai().acted);
    // No orders and a status of 0: every row is asked once per valet, none repeats.
    fake_valets::calls().clear();
    // Both go to zero: orders together with a status of 0 are a separate case with its own test
    // below.
    fake_valets::status() = 0;
    fake_valets::orders_per_turn() = 0;
    // The first run left the valets marked as acted in their own state, yet they are asked again:
    // in a full step the new context's acted set decides, and it holds just the player.
    step_context_t d = context_for(player);
    run_npc_phases(d, npc_phase_table());
    EXPECT_EQ(fake_valets::calls().size(), 2u * 3u) << "rows 1 to 3, rows 5 and 6 skipped without fast valets";
}

// The target is left empty, so the fake's first turn queues a trigger that points at nobody. It
// must leave the queue without adding an order.
TEST_F(PhaseRunner, TriggerWithAGoneTargetIsDrainedWithoutEffect) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    auto a = make_valet(kValet, 3, 1);
    step_context_t c = context_for(player);
    run_npc_phases(c, npc_phase_table());
    EXPECT_TRUE(battle().queues.pending_triggers.empty());
    EXPECT_EQ(orders.size(), 1u) << "only the valet's own order";
    EXPECT_FALSE(c.trigger_ran);
}

TEST_F(PhaseRunner, OrdersWithoutAStatusEndTheRow) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    auto a = make_valet(kValet, 3, 1);
    fake_valets::status() = 0;  // appends an order yet reports nothing
    step_context_t c = context_for(player);
    // In a debug build the statement has to die, and it does so in a child process, so nothing it
    // did shows here. With NDEBUG it runs in this process, which is why the checks on its effects
    // are compiled for that build alone.
    EXPECT_DEBUG_DEATH(run_npc_phases(c, npc_phase_table()), "");
#ifdef NDEBUG
    EXPECT_EQ(fake_valets::calls().size(), 3u) << "one turn per row, no endless repeat";
    EXPECT_TRUE(c.acted.empty() || !c.acted.count(static_cast<int32_t>(a->id())));
#endif
}

TEST_F(PhaseRunner, WhoIsLeftOutOfTheActingList) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    auto valet = make_valet(kValet, 3, 1);
    // A valet of the player's own side (bit 0) that was just summoned.
    unit_init_t init = init_of(kValet, 0x03, 4, 1);
    init.party_key = 4;
    auto own_side = own(std::make_shared<valet_unit_t>(init));
    // In a world-only step a valet that acted or passed is left out, while a full step asks it
    // again. The fake reports a turn taken, so a valet that is asked lands in the acted set and
    // the later rows skip it: asked is 1 and not 3.
    struct case_t {
        bool acted, passed, world_only;
        size_t asked;  // the valet's turns over rows 1 to 3
        const char* what;
    } cases[] = {
        {true, false, true, 0, "acted, world only"},
        {false, true, true, 0, "declined, world only"},
        {true, false, false, 1, "acted, a full step"},
        {false, false, true, 1, "fresh, world only"},
    };
    for (const case_t& c : cases) {
        // Wipes what the previous case's run left in the valet, so that the two flags below are
        // the whole difference.
        valet->ai().reset();
        valet->ai().acted = c.acted;
        valet->ai().passed = c.passed;
        // Set again for each case, so that the valet counts as just summoned whatever the previous
        // run did to the mark.
        own_side->ai().newcomer = true;
        fake_valets::calls().clear();
        step_context_t context = context_for(player);
        context.world_only = c.world_only;
        run_npc_phases(context, npc_phase_table());
        const auto& calls = fake_valets::calls();
        // std::count gives a signed count, hence the cast of the expected size.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), static_cast<int32_t>(valet->id())),
                  static_cast<std::ptrdiff_t>(c.asked))
            << c.what;
        EXPECT_TRUE(context.acted.count(static_cast<int32_t>(own_side->id())))
            << "a summoned valet of the player's side acts: " << c.what;
    }
}

TEST_F(PhaseRunner, ABattleResultEndsTheRunnerAfterTheDrain) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    auto a = make_valet(kValet, 3, 1);
    auto b = make_valet(kValet, 4, 1);
    // The fake writes this during its first turn, so the runner still starts without a result and
    // meets it midway.
    fake_valets::result() = 1;
    fake_valets::trigger_target() = player;  // every turn queues a trigger on the player
    step_context_t context = context_for(player);
    run_npc_phases(context, npc_phase_table());
    // Two valets are ready and a pass ends with the first one's orders, so without the result
    // there would have been a second call.
    EXPECT_EQ(fake_valets::calls().size(), 1u) << "the next pass does not start";
    EXPECT_TRUE(battle().queues.pending_triggers.empty()) << "the pass that set the result drained its triggers";
}

// Enemies with their own command walking in a corridor; the kind of
// make_enemy holds passive 28, so a negative rest value skips its turn.
class PhaseRunnerEnemies : public PhaseRunner {
protected:
    void SetUp() override {
        PhaseRunner::SetUp();
        // Adds one row to the usual passives, giving passive 28 to the kind itself, so the enemies
        // below all hold it.
        data.write("btPassive",
                   datatest::fld_file(rule_passives() + std::to_string(kEnemy) + " 1 0 28 0 0 0 0 0 0 0\n"));
        reload_rules();
        // No turn-start processing: it would flip the rest value of passive 28.
        battle().turn.flag4 = 0;
    }
    // Needs the floor laid first, as the width goes into the cell number: on a floor 10 wide, x 4
    // in row 1 gets the trail 4 + 1 + 10 = 15, the cell to its right. The player stands to the
    // left, and the walk goes that way.
    std::shared_ptr<enemy_unit_t> walker(int32_t x) {
        auto enemy = make_enemy();
        enemy->move_to(x, 1);
        enemy->ai().trail = {x + 1 + static_cast<int32_t>(battle().floor_map->map->width())};
        return enemy;
    }
};

TEST_F(PhaseRunnerEnemies, SummonedAndRestingEnemiesDoNotAct) {
    floor({"##########", "#........#", "##########"});
    auto player = make_player();
    player->move_to(1, 1);
    auto walking = walker(4);
    auto summoned = walker(6);
    summoned->ai().newcomer = true;
    auto resting = walker(8);
    resting->log().rest = -1;
    // Guards the setup: if the rest value did not make the latch negative, the enemy would stand
    // still for some other reason.
    ASSERT_LT(resting->keep_latch(), 0);
    step_context_t context = context_for(player);
    // A table of one row, the enemies' acting phase, so that nothing else can move them or mark
    // them as acted.
    run_npc_phases(context, {{2, 2}});
    EXPECT_TRUE(context.acted.count(static_cast<int32_t>(walking->id())));
    EXPECT_EQ(walking->cell_area().x0, 3) << "it walked toward the player";
    // Unlike the summoned valet of the player's side above, a newcomer among the enemies sits this
    // step out.
    EXPECT_FALSE(context.acted.count(static_cast<int32_t>(summoned->id())));
    EXPECT_EQ(summoned->cell_area().x0, 6);
    EXPECT_FALSE(context.acted.count(static_cast<int32_t>(resting->id())));
    EXPECT_EQ(resting->cell_area().x0, 8);
}

TEST_F(PhaseRunnerEnemies, NoFastEnemyEndsTheRunnerAtTheExtraTurnPhase) {
    floor({"##########", "#........#", "##########"});
    auto player = make_player();
    player->move_to(1, 1);
    auto enemy = walker(4);
    step_context_t ended = context_for(player);
    // The extra-turn row stands before the acting row. With no fast or slow enemy to serve, the
    // runner must stop there and not go on to the next row.
    run_npc_phases(ended, {{4, 3}, {2, 2}});
    EXPECT_TRUE(ended.acted.count(static_cast<int32_t>(player->id())));
    // The one entry is the commander that context_for put in.
    EXPECT_EQ(ended.acted.size(), 1u) << "no row after it ran";
    EXPECT_EQ(enemy->cell_area().x0, 4);
    // The counterpart: the same enemy acts once the extra-turn row is left out, so it was that row
    // which held it back.
    step_context_t runs = context_for(player);
    run_npc_phases(runs, {{2, 2}});
    EXPECT_TRUE(runs.acted.count(static_cast<int32_t>(enemy->id())));
}

// Slow enemies: the kind of make_enemy holds passive 27 with a value of 1.
struct slow_defeat_hooks final : step_hooks_i {
    void slow_unit_defeat(step_context_t&, unit::unit_t& unit, hp_tally_t& record) override {
        ids.push_back(static_cast<int32_t>(unit.id()));
        // Once false it stays false, so one used record among several is enough to fail the check.
        fresh = fresh && record.delta == 0 && record.lines.empty() && record.cause_kind == -1;
    }
    std::vector<int32_t> ids;
    // Starts true and says nothing until the hook has been called, so read it together with the
    // ids.
    bool fresh = true;
};

class PhaseRunnerSlow : public PhaseRunner {
protected:
    void SetUp() override {
        PhaseRunner::SetUp();
        data.write("btPassive",
                   datatest::fld_file(rule_passives() + std::to_string(kEnemy) + " 1 0 27 1 0 0 0 0 0 0\n"));
        reload_rules();
        // Hands out a pointer to a member of the fixture, so the hook has to be released while
        // that member still exists.
        step_hooks_hook.emplace(&set_step_hooks, &hooks);
    }
    void TearDown() override {
        step_hooks_hook.reset();
        PhaseRunner::TearDown();
    }
    // Declared before the hook that points to it: members are destroyed in reverse order, so the
    // hook goes first even without TearDown.
    slow_defeat_hooks hooks;
    std::optional<dunvel::scoped_hook> step_hooks_hook;
};

TEST_F(PhaseRunnerSlow, ASlowEnemyThatHasNotActedGetsItsDefeatCheck) {
    floor({"##########", "#........#", "##########"});
    auto player = make_player();
    player->move_to(1, 1);
    auto enemy = make_enemy();
    enemy->move_to(6, 1);
    // A negative answer marks a slow unit; without it the extra-turn phase would have nobody to
    // reset.
    ASSERT_LT(enemy->passive27_check(), 0);
    battle().turn.flag4 = 0;
    // It acted already: the extra-turn phase resets nobody and the runner ends.
    enemy->ai().acted = true;
    step_context_t ended = context_for(player);
    // The runner ends at the first row, so the turn-start row does not run and the defeat check is
    // not called.
    run_npc_phases(ended, {{4, 3}, {1, 3}});
    EXPECT_TRUE(hooks.ids.empty());
    EXPECT_EQ(battle().turn.flag4, 0);
    // It has not: reset, and its conditions advance in the turn-start phase.
    step_context_t runs = context_for(player);
    enemy->ai().acted = false;
    // The two rows run in separate calls on the same context, so that the flag can be seen between
    // them: the extra-turn phase raises it and the turn-start phase uses it up. In one call it
    // would read 0 before and after.
    run_npc_phases(runs, {{4, 3}});
    EXPECT_EQ(battle().turn.flag4, 1) << "the reset raised the enemies' turn-start flag";
    EXPECT_TRUE(hooks.ids.empty());
    run_npc_phases(runs, {{1, 3}});
    EXPECT_EQ(battle().turn.flag4, 0);
    // Comparing the whole list also proves that the check came once, not twice.
    EXPECT_EQ(hooks.ids, (std::vector<int32_t>{static_cast<int32_t>(enemy->id())}));
    EXPECT_TRUE(hooks.fresh) << "a fresh effect record";
}

}  // namespace
