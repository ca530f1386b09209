// The NPC phases' turn order: the merge sort under predicates that are no
// strict weak order, the enemies' corridor order, the valets' near-first
// rule, and the extra-turn check.
#include "rule_floor.h"

#include "battle/act_orders.h"
#include "battle/command_step.h"
#include "battle/npc_command.h"
#include "battle/npc_phases.h"
#include "battle/pending_trigger.h"
#include "battle/valet_unit.h"

#include <gtest/gtest.h>

namespace {

using namespace ruletest;

// Checks the order in which units other than the player take their turns, and the runner that
// hands those turns out. The ordering tests place units on a small floor, build a context with
// make_turn_order_context and either sort weak references with stable_merge_sort or ask the
// predicate directly. The PhaseRunner tests install fake_valets::command, let run_npc_phases go
// through the phase table, and read back the calls, the orders and the acted set. The fake keeps
// its state in statics, so SetUp has to reset it before each test.
class NpcPhases : public RuleFloorFixture {
protected:
    // An expired reference is written as -1, so a test can also compare where a unit that is gone
    // ended up.
    static std::vector<int32_t> ids(const std::vector<weak_unit_t>& list) {
        std::vector<int32_t> out;
        for (const auto& w : list) out.push_back(w.expired() ? -1 : static_cast<int32_t>(w.lock()->id()));
        return out;
    }
    // The iterator pair picks the vector's range constructor, which turns each shared pointer into
    // a weak one. The result keeps no unit alive.
    static std::vector<weak_unit_t> weak(const std::vector<std::shared_ptr<test_unit>>& units) {
        return {units.begin(), units.end()};
    }
};

TEST_F(NpcPhases, MergeSortIsStableForAnyPredicate) {
    floor({"##########", "#........#", "##########"});
    std::vector<std::shared_ptr<test_unit>> units;
    for (int x = 1; x <= 8; ++x) units.push_back(plain(kEnemySide, x, 1));
    const auto x_of = [](const weak_unit_t& w) { return w.lock()->cell_area().x0; };
    // A predicate that ranks nothing keeps the list as it was.
    auto list = weak(units);
    const auto before = ids(list);
    // With a predicate that is false for every pair all entries tie, so any change of order would
    // come from the sort itself.
    stable_merge_sort(list, [](const weak_unit_t&, const weak_unit_t&) { return false; });
    EXPECT_EQ(ids(list), before);
    // A plain order sorts; equal keys keep their order (x / 3 groups).
    stable_merge_sort(list, [&](const weak_unit_t& a, const weak_unit_t& b) { return x_of(a) / 3 > x_of(b) / 3; });
    std::vector<int32_t> xs;
    for (const auto& w : list) xs.push_back(x_of(w));
    // x / 3 gives group 0 for 1 and 2, group 1 for 3 to 5 and group 2 for 6 to 8. The higher group
    // goes first, and inside a group the order of insertion stays.
    EXPECT_EQ(xs, (std::vector<int32_t>{6, 7, 8, 3, 4, 5, 1, 2}));
    // Adjacency-like, non-transitive: defined and the same on every run.
    const auto odd = [&](const weak_unit_t& a, const weak_unit_t& b) {
        // 3 goes before 2 and 2 before 1, yet 3 and 1 tie. std::sort and std::stable_sort require
        // a strict weak order and have no defined result for this, so only a sort that accepts any
        // predicate can be used.
        return std::abs(x_of(a) - x_of(b)) == 1 && x_of(a) > x_of(b);
    };
    // The sort works in place, so two separate lists with the same start are needed to compare two
    // runs.
    auto first = weak(units), second = weak(units);
    stable_merge_sort(first, odd);
    stable_merge_sort(second, odd);
    EXPECT_EQ(ids(first), ids(second));
    EXPECT_EQ(first.size(), units.size());
    // Expired entries go last.
    auto gone = plain(kEnemySide, 1, 1);
    std::vector<weak_unit_t> with_gone{gone, units[0]};
    // The battle's unit list shares ownership, so the entry there and the local pointer must both
    // go before the weak reference expires. It was put first in the list, so the sort really has
    // to move it.
    battle().units.erase(static_cast<int32_t>(gone->id()));
    gone.reset();
    auto context = make_turn_order_context(battle(), nullptr);
    // The predicate is called with expired references too and must check them before reading a
    // unit.
    stable_merge_sort(with_gone, [&](const weak_unit_t& a, const weak_unit_t& b) { return enemy_turn_before(context, a, b); });
    EXPECT_EQ(ids(with_gone), (std::vector<int32_t>{static_cast<int32_t>(units[0]->id()), -1}));
}

TEST_F(NpcPhases, CorridorEnemiesLeadInTheirFacing) {
    // Facing 2 leads to higher x, 6 to lower x, 4 to higher z and 0 to lower z. The unit further
    // along acts first: facing 2, the one at (4, 2) goes before the one at (3, 2).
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
            // The unit that should lead is added last, so a predicate that called the pair a tie
            // would leave the order wrong and fail the test.
            units.push_back(plain(kEnemySide, it->first, it->second));
            units.back()->set_dir(c.dir);
        }
        auto list = weak(units);
        auto context = make_turn_order_context(battle(), nullptr);
        stable_merge_sort(list, [&](const weak_unit_t& a, const weak_unit_t& b) { return enemy_turn_before(context, a, b); });
        for (size_t i = 0; i < list.size(); ++i) {
            const auto u = list[i].lock();
            EXPECT_EQ(u->cell_area().x0, c.cells[i].first) << "facing " << c.dir << " #" << i;
            EXPECT_EQ(u->cell_area().z0, c.cells[i].second) << "facing " << c.dir << " #" << i;
        }
        // The cases use some of the same cells, so these units are taken out before the next floor
        // is set up.
        for (auto& u : units) battle().units.erase(static_cast<int32_t>(u->id()));
    }
}

TEST_F(NpcPhases, ValetsOnTheCommandersCellGoFirst) {
    auto p = floor({"#######", "#.....#", "#######"});
    auto commander = plain(kPlayerSide, 1, 1);
    auto far = plain(kValetSide, 4, 1);
    auto on_cell = plain(kValetSide, 1, 1);
    auto context = make_turn_order_context(battle(), commander);
    EXPECT_TRUE(valet_turn_before(context, on_cell, far));
    // Asked both ways round: a true and a false show a real order, while two falses would mean a
    // tie.
    EXPECT_FALSE(valet_turn_before(context, far, on_cell));
    // Without bit 1 of the side byte a unit ties with every other.
    auto other = plain(kPlayerSide, 1, 1);
    // This unit shares the commander's cell, so nearness alone would put it first. False both ways
    // shows that the side byte is looked at as well.
    EXPECT_FALSE(valet_turn_before(context, other, far));
    EXPECT_FALSE(valet_turn_before(context, far, other));
}

TEST_F(NpcPhases, ExtraTurnSign) {
    floor({"#####", "#...#", "#####"});
    auto plain_unit = plain(kEnemySide, 1, 1);
    std::vector<std::shared_ptr<unit::unit_t>> slow;
    // There are two outputs: the return value tells of a fast unit, and the list passed in
    // collects slow ones.
    EXPECT_FALSE(check_extra_turn(slow, plain_unit));
    EXPECT_TRUE(slow.empty()) << "no passive 27: neither fast nor slow";
}

// The phase runner with a fake valet command that records who acted.
struct fake_valets {
    // The installed command is a plain function pointer and carries no state, so its settings and
    // records are function-local statics, returned by reference for the tests to assign.
    static std::vector<int32_t>& calls() {
        static std::vector<int32_t> list;
        return list;
    }
    static int32_t& status() {
        static int32_t value = 1;
        return value;
    }
    static int32_t& orders_per_turn() {
        static int32_t value = 1;
        return value;
    }
    static std::weak_ptr<unit::unit_t>& trigger_target() {
        static std::weak_ptr<unit::unit_t> target;
        return target;
    }
    static int32_t command(order_list_t& orders, act_ptr&, unit::unit_t& unit, unit::unit_t&, const npc_turn_args_t&) {
        calls().push_back(static_cast<int32_t>(unit.id()));
        // The call was recorded just above, so a size of 1 means the first call. That call queues
        // a trigger even when the target is empty; later calls queue one only while the target is
        // alive.
        if (!trigger_target().expired() || calls().size() == 1) {
            auto entry = std::make_unique<pending_trigger_t>();
            entry->source = std::static_pointer_cast<unit::unit_t>(unit.shared_from_this());
            entry->target = trigger_target();
            unit.system()->pending_triggers.push_back(std::move(entry));
        }
        // The number of orders and the returned status are set separately, so a test can make the
        // two disagree.
        for (int32_t i = 0; i < orders_per_turn(); ++i) orders.push_back(std::make_shared<act::turnend_t>(false, false));
        return status();
    }
};

class PhaseRunner : public NpcPhases {
protected:
    void SetUp() override {
        NpcPhases::SetUp();
        // The setter hands back the command it replaces, and TearDown installs that again so the
        // fake does not reach other tests.
        previous = set_valet_command(&fake_valets::command);
        fake_valets::calls().clear();
        fake_valets::status() = 1;
        fake_valets::orders_per_turn() = 1;
        fake_valets::trigger_target().reset();
    }
    void TearDown() override {
        set_valet_command(previous);
        NpcPhases::TearDown();
    }
    step_context_t context_for(const std::shared_ptr<unit::unit_t>& commander) {
        // The snapshot is taken from the units present now, so a test places its units before
        // calling this. Snapshot and orders belong to the fixture: a second context shares the
        // same order list but starts with a new acted set.
        refresh_snapshot(snapshot, battle().units);
        step_context_t c;
        c.system = &battle();
        c.orders = &orders;
        c.snapshot = &snapshot;
        c.commander = commander;
        // The commander counts as having acted from the start.
        c.acted.insert(static_cast<int32_t>(commander->id()));
        return c;
    }
    valet_command_fn previous = nullptr;
    unit_cell_snapshot_t snapshot;
    order_list_t orders;
};

TEST_F(PhaseRunner, NoNpcsOnlyServesTheQueues) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    step_context_t c = context_for(player);
    battle().waiting_turns = std::make_unique<std::deque<int32_t>>(std::deque<int32_t>{12345});
    run_npc_phases(c, npc_phase_table());
    // waiting_turns is an owning pointer, so this checks that the queue itself is gone and not
    // merely empty.
    EXPECT_FALSE(battle().waiting_turns) << "drained and dropped";
    EXPECT_TRUE(fake_valets::calls().empty());
    EXPECT_FALSE(c.stop);
    EXPECT_EQ(battle().turn_flag3, 0) << "the turn-start phase consumed the flag";
}

TEST_F(PhaseRunner, EachValetActsOncePerPassInChainOrder) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    auto a = make_valet(kValet, 3, 1);
    auto b = make_valet(kValet, 4, 1);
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
    // With neither orders nor a status no turn ends a pass, and each valet is asked in each of the
    // three rows: 2 x 3 = 6 calls.
    fake_valets::status() = 0;
    fake_valets::orders_per_turn() = 0;
    // A new context is needed because the first one's acted set already holds both valets.
    step_context_t d = context_for(player);
    run_npc_phases(d, npc_phase_table());
    EXPECT_EQ(fake_valets::calls().size(), 2u * 3u) << "rows 1 to 3, rows 5 and 6 skipped without fast valets";
}

TEST_F(PhaseRunner, TriggerWithAGoneTargetIsDrainedWithoutEffect) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    auto a = make_valet(kValet, 3, 1);
    step_context_t c = context_for(player);
    run_npc_phases(c, npc_phase_table());
    // The fake's first call queued a trigger with an empty target. The runner has to take it off
    // the queue without running it, so trigger_ran stays false.
    EXPECT_TRUE(battle().pending_triggers.empty());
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
    // In a debug build the statement runs in a child process that is expected to die, so nothing
    // it changes is seen here. With NDEBUG it runs in this process, which is why the checks on its
    // effects are compiled only then.
    EXPECT_DEBUG_DEATH(run_npc_phases(c, npc_phase_table()), "");
#ifdef NDEBUG
    // One valet and three rows give three calls: an order without a status moves on to the next
    // row instead of asking the same valet again.
    EXPECT_EQ(fake_valets::calls().size(), 3u) << "one turn per row, no endless repeat";
    EXPECT_TRUE(c.acted.empty() || !c.acted.count(static_cast<int32_t>(a->id())));
#endif
}

}  // namespace
