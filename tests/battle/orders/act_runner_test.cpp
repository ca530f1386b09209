// The order runner on scripted order lists, read from the start frames that
// the recording screen keeps.
#include "battle/orders/act_runner.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

namespace act_runner_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

constexpr int64_t kQuarter = 15;  // 0.25 s in frames

// An order whose body pushes one actor command per unit of the order (or one
// named command when it has none) and hands back what the script says.
class test_order final : public toppable_t {
public:
    enum returns_t { last_node, same_target };
    test_order(recording_screen& screen, std::string name, uint32_t unit, double seconds)
        : toppable_t(unit, 0), screen(screen), name(std::move(name)), seconds(seconds) {}

    bool enabled() const override { return on; }
    push_target_t body(const screen_faces_t&, const push_target_t& target) override {
        seen_runner = runner;
        std::vector<uint32_t> units = targets;
        if (actor) units.insert(units.begin(), actor);
        command_t last;
        if (units.empty()) last = target->push(screen.actor_command(name, 0, seconds));
        for (const uint32_t id : units) last = target->push(screen.actor_command(name, id, seconds));
        return returns == last_node ? push_target_t(last) : target;
    }

    recording_screen& screen;
    std::string name;
    double seconds;
    bool on = true;
    returns_t returns = last_node;
    runner_t* seen_runner = nullptr;
};

struct runner_fixture : ::testing::Test {
    recording_screen screen;
    order_list_t list;

    std::shared_ptr<test_order> add(std::string name, uint32_t unit, double seconds, uint8_t in_sub = 0,
                                    uint8_t use_lanes = 0) {
        auto order = std::make_shared<test_order>(screen, std::move(name), unit, seconds);
        order->in_sub = in_sub;
        order->use_lanes = use_lanes;
        list.push_back(order);
        return order;
    }
    // The start frame of the named command of a unit (-1: never started).
    int64_t start(const std::string& name, uint32_t unit = 0) const {
        for (const auto& r : screen.records)
            if (r.op == name && (unit == 0 || r.unit == unit)) return r.frame;
        ADD_FAILURE() << "no record " << name;
        return -2;
    }
    void play_and_run() {
        play_orders(screen, list);
        ASSERT_TRUE(screen.run());
    }
};

TEST_F(runner_fixture, DisabledOrderPushesNothingAndKeepsPending) {
    auto off = add("off", 1, 0.5, 0, 1);
    off->on = false;
    play_orders(screen, list);
    EXPECT_TRUE(screen.records.empty());
    EXPECT_EQ(off->pending, 1);
    EXPECT_TRUE(screen.main->is_idle());
    EXPECT_TRUE(screen.sub->is_idle());
}

TEST_F(runner_fixture, UnitlessOrderWaitsForTheMainContainerOrStartsAtOnceInTheSub) {
    // Something already in the main container and the sub container.
    screen.main->push(screen.actor_command("held_main", 9, 0.5));
    screen.sub->push(screen.actor_command("held_sub", 9, 1.0));
    auto barrier = add("barrier", 0, 0.1);
    auto aside = add("aside", 0, 0.1, 1);
    play_and_run();
    EXPECT_EQ(start("barrier"), 30);  // after the half second in the main container
    EXPECT_EQ(start("aside"), 0);      // with in_sub: at once
    EXPECT_EQ(barrier->pending, 0);
    EXPECT_EQ(aside->pending, 0);
    EXPECT_NE(barrier->seen_runner, nullptr);
    EXPECT_EQ(barrier->runner, nullptr);
}

TEST_F(runner_fixture, MainContainerOrdersOfTwoUnitsPlaySideBySideAndOneUnitSerialises) {
    add("a1", 1, 0.5);
    add("b1", 2, 0.5);
    add("a2", 1, 0.25);
    add("a3", 1, 0.1);
    play_and_run();
    // A wait that finds nothing passes on the first frame.
    EXPECT_EQ(start("a1"), 1);
    EXPECT_EQ(start("b1"), 1);
    EXPECT_EQ(start("a2"), 31);
    EXPECT_GE(start("a3"), start("a2") + kQuarter);
    EXPECT_LE(start("a3"), start("a2") + kQuarter + 1);
}

TEST_F(runner_fixture, InSubOrderWaitsForItsUnitInTheSubOrWithWaitModeTwoInTheMain) {
    screen.main->push(screen.actor_command("main_busy", 1, 0.5));
    screen.sub->push(screen.actor_command("sub_busy", 1, 1.0));
    auto sub_gated = add("sub_gated", 1, 0.1, 1);
    auto main_gated = add("main_gated", 1, 0.1, 1);
    main_gated->wait_mode = 2;
    play_and_run();
    EXPECT_GE(start("sub_gated"), 60);
    EXPECT_LE(start("sub_gated"), 62);
    EXPECT_GE(start("main_gated"), 30);
    EXPECT_LE(start("main_gated"), 32);
    // Both play in the sub container: the main container is idle at once
    // after its own command.
    for (const auto& r : screen.of("wait_watch")) EXPECT_TRUE(r.started());
}

TEST_F(runner_fixture, InSubOrderDoesNotHoldTheMainContainer) {
    add("aside", 1, 2.0, 1);
    play_orders(screen, list);
    for (int i = 0; i < 5; ++i) screen.step();
    EXPECT_TRUE(screen.main->is_idle());
    EXPECT_FALSE(screen.sub->is_idle());
}

TEST_F(runner_fixture, InLaneOrderWithoutLaneFallsBackAndStoresItsResult) {
    add("first", 1, 0.5, 0, 1);
    // Continues the lane: starts when "first" ends even though it is in_sub.
    add("second", 1, 0.25, 1, 1);
    runner_t runner(&screen);
    for (const auto& order : list) order->run(runner);
    ASSERT_TRUE(runner.lanes.contains(1));
    const auto head = std::dynamic_pointer_cast<driver::node_t>(runner.lanes[1]);
    ASSERT_TRUE(head);
    EXPECT_EQ(screen.records[screen.records.size() - 1].op, "second");
    ASSERT_TRUE(screen.run());
    EXPECT_EQ(start("first"), 1);
    EXPECT_EQ(start("second"), 31);
}

TEST_F(runner_fixture, InLaneOrderReturningItsTargetLeavesTheLaneHeadInPlace) {
    add("first", 1, 0.5, 0, 1);
    auto beside = add("beside", 1, 1.0, 0, 1);
    beside->returns = test_order::same_target;
    add("third", 1, 0.1, 0, 1);
    play_and_run();
    EXPECT_EQ(start("beside"), 31);
    EXPECT_EQ(start("third"), 31);  // beside "beside", not after it
}

TEST_F(runner_fixture, TargetsOnlyInLaneOrderStoresTheHeadForEveryTarget) {
    auto both = add("both", 0, 0.5, 0, 1);
    both->targets = {3, 4};
    add("after3", 3, 0.1, 1, 1);
    add("after4", 4, 0.1, 1, 1);
    runner_t runner(&screen);
    for (const auto& order : list) order->run(runner);
    EXPECT_FALSE(runner.lanes.contains(0));
    EXPECT_TRUE(runner.lanes.contains(3));
    EXPECT_TRUE(runner.lanes.contains(4));
    ASSERT_TRUE(screen.run());
    EXPECT_EQ(start("after3"), start("both", 4) + 30);
    EXPECT_EQ(start("after4"), start("both", 4) + 30);
}

TEST_F(runner_fixture, ActorWithTargetsBecomesATargetAndStoresAllLanes) {
    auto pair = add("pair", 5, 0.5, 0, 1);
    pair->targets = {6};
    runner_t runner(&screen);
    pair->run(runner);
    EXPECT_EQ(pair->actor, 0u);
    EXPECT_EQ(pair->targets, (std::vector<uint32_t>{6, 5}));
    EXPECT_TRUE(runner.lanes.contains(5));
    EXPECT_TRUE(runner.lanes.contains(6));
}

TEST_F(runner_fixture, BusyLanesGateThroughTheSubContainerThenWaitInTheMain) {
    screen.main->push(screen.actor_command("before", 1, 0.5));
    runner_t runner(&screen);
    push_target_t first, second, other;
    // Each busy order pushes its walk right after its lane start.
    runner.start_busy_lane(first, 1);
    first->push(screen.actor_command("walk1", 1, 0.5));
    runner.start_busy_lane(other, 2);  // consecutive busy lanes do not wait for one another
    other->push(screen.actor_command("walk2", 2, 0.5));
    runner.start_busy_lane(second, 1);
    second->push(screen.actor_command("walk1b", 1, 0.5));
    EXPECT_EQ(runner.lanes[1], second);
    EXPECT_EQ(runner.busy_set, (std::set<uint32_t>{1, 2}));
    ASSERT_TRUE(screen.run());
    // The first is gated through the sub container (its wait sees nothing
    // there), so it starts with the main container's "before" still running.
    EXPECT_LE(start("walk1"), 2);
    EXPECT_LE(start("walk2"), 2);
    ASSERT_EQ(screen.of("wait_actors_main").size(), 2u);
    ASSERT_EQ(screen.of("wait_actors_b").size(), 1u);
    EXPECT_EQ(screen.of("wait_actors_b")[0].args, "1");
    // The second busy order of unit 1 waits in the main container: after
    // "before" and after "walk1".
    EXPECT_GE(start("walk1b"), start("walk1") + 30);
}

TEST_F(runner_fixture, ActionAfterBusyOrderStartsAQuarterSecondLater) {
    runner_t runner(&screen);
    push_target_t busy, action;
    runner.start_busy_lane(busy, 1);
    busy->push(screen.actor_command("walk", 1, 0.5));
    std::deque<subject_t> subjects(1);
    subjects[0].unit_id = 2;
    runner.start_action_lane(action, 1, subjects, 0, false);
    action->push(screen.actor_command("strike", 1, 0.1));
    EXPECT_EQ(runner.last_kind, 2);
    EXPECT_TRUE(runner.busy_set.empty());
    ASSERT_EQ(screen.of("wait_actors_sub").size(), 1u);
    EXPECT_EQ(screen.of("wait_actors_sub")[0].args, "1,2");
    ASSERT_TRUE(screen.run());
    // The gate looks at the sub container only; the quarter second comes on top.
    const int64_t gate = screen.of("wait_actors_sub")[0].frame;
    EXPECT_GE(start("strike"), gate + kQuarter);
    EXPECT_LE(start("strike"), gate + kQuarter + 2);
}

TEST_F(runner_fixture, ActionAfterActionHasNoQuarterAndHeldActionContinuesItsChain) {
    runner_t runner(&screen);
    std::deque<subject_t> none;
    push_target_t first, second, third;
    runner.start_action_lane(first, 1, none, 7, false);
    runner.join = std::make_shared<driver::stopper_t>();
    runner.start_action_lane(second, 1, none, 7, false);
    EXPECT_EQ(second, first);  // the held action goes on: no new wait, no join
    runner.start_action_lane(third, 2, none, 0, false);
    EXPECT_NE(third, second);
    EXPECT_TRUE(screen.of("wait_time").empty());
    ASSERT_EQ(screen.of("wait_actors_sub").size(), 2u);
    EXPECT_EQ(screen.of("wait_actors_sub")[1].args, "1,2");  // waits for the last lane unit
    // Closing with a join pushed the join node after the chain and a new stopper.
    EXPECT_NE(std::dynamic_pointer_cast<driver::stopper_t>(third), nullptr);
}

TEST_F(runner_fixture, WarpActionWaitsInTheSubAndTakesTheAlternateJoin) {
    runner_t runner(&screen);
    runner.join = std::make_shared<driver::stopper_t>();
    runner.join_alt = std::make_shared<driver::stopper_t>();
    push_target_t lane;
    runner.start_action_lane(lane, 3, {}, 0, true);
    ASSERT_EQ(screen.of("wait_actor_main").size(), 1u);
    EXPECT_TRUE(screen.of("wait_actors_sub").empty());
    auto warp = std::make_shared<Interface::warp_t>();
    warp->serial = 12;
    runner.warp_step(lane, 3, warp);
    EXPECT_EQ(runner.joined, 1);
    ASSERT_TRUE(runner.counter);
    EXPECT_EQ(screen.of("counter_wait").size(), 1u);
    EXPECT_EQ(screen.of("counter_wait")[0].args, "12");
    runner.warp_step(lane, 3, nullptr);  // flushes the counter first
    EXPECT_FALSE(runner.counter);
    EXPECT_EQ(screen.of("release_at").size(), 1u);
    EXPECT_FALSE(runner.flush_counter(lane));
    // The warp lane took the alternate join, never the first one.
    ASSERT_TRUE(screen.run());
    EXPECT_TRUE(runner.join_alt->finished());
    EXPECT_FALSE(runner.join->attached());
}

TEST_F(runner_fixture, DestroyingTheRunnerFlushesRegardAndCounterBehindTheMainContainer) {
    screen.main->push(screen.actor_command("long", 1, 1.0));
    {
        runner_t runner(&screen);
        runner.regard_pending = 1;
        runner.regard_unit = 4;
        runner.regard_rect = {1, 2, 3, 4};
        runner.counter = std::make_shared<int32_t>(0);
    }
    ASSERT_EQ(screen.of("end_regard").size(), 1u);
    ASSERT_EQ(screen.of("regard").size(), 1u);
    EXPECT_EQ(screen.of("regard")[0].args, "1 2 3 4 h=7fc00000");
    EXPECT_EQ(screen.of("regard")[0].unit, 4u);
    ASSERT_TRUE(screen.run());
    EXPECT_GE(start("end_regard"), 60);
    EXPECT_GE(start("regard"), start("end_regard"));
    EXPECT_GE(start("release_at"), 60);
}

TEST_F(runner_fixture, FlushRegardPushesNothingWhenNonePending) {
    runner_t runner(&screen);
    EXPECT_FALSE(runner.flush_regard(screen.main));
    EXPECT_TRUE(screen.records.empty());
}

TEST(note_lane_start, PreviousUnitAndBusyFollowTheKinds) {
    recording_screen screen;
    runner_t runner(&screen);
    struct step_t {
        int32_t kind;
        uint32_t unit;
        uint32_t previous;
        bool busy;
    };
    const step_t steps[] = {
        {1, 1, 0, false},  // nothing before
        {1, 2, 0, false},  // consecutive busy lanes do not wait for one another
        {1, 1, 0, true},   // unit 1 already busy in this run
        {2, 5, 1, false},  // an action waits for the last lane unit
        {2, 6, 5, false},  // ... always
        {1, 1, 6, false},  // a busy lane after an action waits for the actor; the set was cleared
    };
    for (const auto& s : steps) {
        const auto got = runner.note_lane_start(s.kind, s.unit, 0);
        EXPECT_EQ(got.previous, s.previous) << s.kind << " " << s.unit;
        EXPECT_EQ(got.busy, s.busy) << s.kind << " " << s.unit;
    }
}

// Random order lists on random units, in three families: main container
// orders, sub container orders (both with random targets), and lane orders
// of single units. In each, a unit's nodes start in list order, each after
// the unit's previous order has ended, and none before the gate made for its
// order has passed.
TEST(order_runner_property, UnitsKeepListOrderAndGates) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        const auto draw = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        recording_screen screen;
        const bool sub_family = seed % 3 == 0;
        const bool lanes = seed % 3 == 1;
        std::vector<std::shared_ptr<test_order>> orders;
        std::vector<std::pair<size_t, size_t>> made;  // record range of each order's run
        {
            runner_t runner(&screen);
            const int count = 5 + static_cast<int>(draw(25));
            for (int i = 0; i < count; ++i) {
                auto order = std::make_shared<test_order>(screen, "o" + std::to_string(i), 1 + draw(6),
                                                          static_cast<double>(draw(30)) / 60.0);
                order->in_sub = sub_family ? 1 : lanes ? static_cast<uint8_t>(draw(2)) : 0;
                order->use_lanes = lanes ? 1 : 0;
                if (!lanes && draw(4) == 0) order->targets = {1 + draw(6)};
                const size_t before = screen.records.size();
                order->run(runner);
                made.emplace_back(before, screen.records.size());
                orders.push_back(order);
            }
        }
        ASSERT_TRUE(screen.run()) << seed;
        std::map<uint32_t, int64_t> started_at;  // frame at which the unit's last command started
        std::map<uint32_t, int64_t> free_at;     // ... and ended
        for (size_t i = 0; i < orders.size(); ++i) {
            int64_t gate = 0;
            for (size_t k = made[i].first; k < made[i].second; ++k) {
                const auto& r = screen.records[k];
                if (r.op.rfind("wait_actor", 0) == 0) gate = std::max(gate, r.frame);
            }
            for (size_t k = made[i].first; k < made[i].second; ++k) {
                const auto& r = screen.records[k];
                if (r.op != orders[i]->name) continue;
                ASSERT_TRUE(r.started()) << seed << " " << r.op;
                EXPECT_GE(r.frame, gate) << seed << " " << r.op;
                if (const auto it = started_at.find(r.unit); it != started_at.end()) {
                    EXPECT_GE(r.frame, it->second) << seed << " " << r.op << " unit " << r.unit;
                }
                if (const auto it = free_at.find(r.unit); it != free_at.end()) {
                    EXPECT_GE(r.frame, it->second) << seed << " " << r.op << " unit " << r.unit;
                }
            }
            for (size_t k = made[i].first; k < made[i].second; ++k) {
                const auto& r = screen.records[k];
                if (r.op != orders[i]->name) continue;
                started_at[r.unit] = r.frame;
                free_at[r.unit] = r.frame + recording_screen::frames_of(orders[i]->seconds);
            }
        }
    }
}

}  // namespace
