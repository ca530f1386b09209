// The order classes on the order runner: where an order's nodes go by its
// header, the discard's guard, and the turn end's move phase.
#include "battle/orders/act_orders.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

namespace act_orders_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// A record order whose body pushes one command and hands it back.
class probe_t final : public record_order_t {
public:
    explicit probe_t(recording_screen& screen) : screen(screen) {}
    // The returned node is what the order keeps as the lane of its units, so handing back the
    // pushed command lets the test find it there.
    push_target_t body(const screen_faces_t&, const push_target_t& target) override {
        return target->push(screen.actor_command("probe", 0, 0.5));
    }
    // Held by reference, so the screen has to outlive the order. The loop below declares the
    // screen first for that reason.
    recording_screen& screen;
};

TEST(ActOrders, HeaderDecidesWhereTheBodyPushes) {
    struct case_t {
        const char* name;
        uint32_t actor;
        std::vector<uint32_t> targets;
        uint8_t in_sub, use_lanes;
        bool main_busy, sub_busy;
        uint32_t actor_after;
        std::vector<uint32_t> targets_after;
        std::vector<uint32_t> lanes;  // units whose lane is the probe's node
    };
    const case_t cases[] = {
        {"no units, main", 0, {}, 0, 0, true, false, 0, {}, {}},
        {"no units, sub", 0, {}, 1, 0, false, true, 0, {}, {}},
        {"no units, lanes ignored", 0, {}, 1, 1, false, true, 0, {}, {}},
        {"actor joins targets", 5, {6}, 0, 1, true, false, 0, {6, 5}, {5, 6}},
        {"actor alone, no lanes", 5, {}, 0, 0, true, false, 5, {}, {}},
    };
    // With lanes in use, the actor is appended to the targets and its own field cleared: actor 5
    // with target 6 becomes actor 0 with targets 6 and 5. Without lanes the header stays as it
    // was, and without units the lane flag has no effect.
    for (const case_t& c : cases) {
        recording_screen screen;
        auto order = std::make_shared<probe_t>(screen);
        order->actor = c.actor;
        order->targets = c.targets;
        order->in_sub = c.in_sub;
        order->use_lanes = c.use_lanes;
        runner_t runner(&screen);
        order->run(runner);
        // Nothing runs the screen here, so the pushed command stays queued and a busy node shows
        // where it went.
        EXPECT_EQ(!screen.main->is_idle(), c.main_busy) << c.name;
        EXPECT_EQ(!screen.sub->is_idle(), c.sub_busy) << c.name;
        EXPECT_EQ(order->actor, c.actor_after) << c.name;
        EXPECT_EQ(order->targets, c.targets_after) << c.name;
        EXPECT_EQ(order->pending, 0) << c.name;
        EXPECT_EQ(runner.lanes.size(), c.lanes.size()) << c.name;
        for (const uint32_t id : c.lanes) {
            // Checked before indexing, because operator[] on a map would add the missing id and
            // hide the failure.
            ASSERT_TRUE(runner.lanes.contains(id)) << c.name;
            EXPECT_EQ(runner.lanes[id], runner.lanes[c.lanes.front()]) << c.name;
        }
    }
}

TEST(ActOrders, DiscardRunsOnlyWithObjects) {
    recording_screen screen;
    runner_t runner(&screen);
    discard_t empty;
    set_own_form(empty, 3);
    empty.run(runner);
    // With no objects the run does nothing, so the order stays pending.
    EXPECT_EQ(empty.pending, 1);
    EXPECT_TRUE(screen.records.empty());

    discard_t held;
    set_free_form(held);
    // A null entry still counts: the guard looks at whether the list is empty, not at what it
    // holds.
    held.objects.push_back(nullptr);
    EXPECT_TRUE(held.enabled());
    held.run(runner);
    EXPECT_EQ(held.pending, 0);
}

TEST(ActOrders, TurnEndResetsTheMovePhaseOnlyForAnExtraTurn) {
    struct case_t {
        bool player_ended, extra;
        int32_t phase_after;
    };
    for (const case_t c : {case_t{true, false, -1}, {false, false, -1}, {false, true, 0}, {true, true, 0}}) {
        recording_screen screen;
        runner_t runner(&screen);
        // The value is shared by all orders, so each case starts again from -1, which differs from
        // the 0 that a reset writes.
        move_parity() = -1;
        turnend_t order(c.player_ended, c.extra);
        order.run(runner);
        EXPECT_EQ(move_parity(), c.phase_after) << c.player_ended << c.extra;
    }
    // Puts the shared value back so that later tests do not start from what the last case left.
    move_parity() = 0;
}

}  // namespace
