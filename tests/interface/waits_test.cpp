// The waits: which sub-steps count, what they watch, the drive wait and the
// waits on actors.
#include "screen_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace dunvel;
using namespace dunvel::screen_testing;

using waits_test = screen_fixture;

TEST_F(waits_test, WaitTimeStandsStillWhilePausedAndCountsRunningTime) {
    auto wait = ui->wait_time(0.5);
    ui->main_driver()->push(wait)->push(note("done"));
    for (int i = 0; i < 100; ++i) step(0.1, false);  // paused: no step length, running clear
    EXPECT_FALSE(wait->finished());
    step(0.2);
    step(0.2);
    EXPECT_FALSE(wait->finished());
    // Not the top process: the game clock still runs.
    step(0.2, true, false);
    EXPECT_TRUE(wait->finished());
    EXPECT_EQ(log, (std::vector<std::string>{"done"}));
}

TEST_F(waits_test, WaitTimeOfNothingOrNotANumberEndsAtItsFirstCountingStep) {
    const double times[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()};
    for (const double t : times) {
        auto wait = ui->wait_time(t);
        ui->main_driver()->push(wait);
        step(0.0, false);
        EXPECT_FALSE(wait->finished()) << t;
        step();
        EXPECT_TRUE(wait->finished()) << t;
    }
}

TEST_F(waits_test, WatchesEndInARunningStepOnceTheirObjectsHaveGone) {
    auto a = std::make_shared<int>(0), b = std::make_shared<int>(0), c = std::make_shared<int>(0);
    auto single = ui->wait_watch(a);
    auto empty = ui->wait_watch({});
    auto many = ui->make_waits_watch({a, b, c});
    for (const auto& n : {Interface::node_ptr(single), Interface::node_ptr(empty), Interface::node_ptr(many)})
        ui->sub_driver()->push(n);
    step(0.0, false);
    EXPECT_FALSE(empty->finished());
    step();
    EXPECT_TRUE(empty->finished());
    a.reset();
    b.reset();
    step(0.0, false);
    EXPECT_FALSE(single->finished());
    step();
    EXPECT_TRUE(single->finished());
    // The last entry still lives: the list waits, however many have gone.
    EXPECT_FALSE(many->finished());
    EXPECT_EQ(many->watched.size(), 3u);
    c.reset();
    step();
    EXPECT_TRUE(many->finished());
}

TEST_F(waits_test, WaitAdvEndsOnlyOnTopWithAnEmptyRequestQueue) {
    auto wait = ui->make_wait_adv();
    requests.queue.push_back({});
    ui->main_driver()->push(wait);
    step();
    EXPECT_FALSE(wait->finished());
    requests.queue.clear();
    step(1.0 / 60.0, true, false);
    step(0.0, false, true);
    EXPECT_FALSE(wait->finished());
    step();
    EXPECT_TRUE(wait->finished());
}

TEST_F(waits_test, WaitDriveCallsOnceWhenTheMainContainerIsIdleAndLeaves) {
    int calls = 0;
    auto busy = ui->main_driver()->push(ui->wait_time(0.04));
    std::weak_ptr<void> drive = ui->wait_drive([&] { ++calls; });
    EXPECT_FALSE(drive.expired());
    // The wait ends in the third step, after the drive node looked.
    for (int i = 0; i < 3; ++i) step();
    EXPECT_TRUE(busy->finished());
    EXPECT_EQ(calls, 0);
    step();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(drive.expired());
    step();
    EXPECT_EQ(calls, 1);
    // On an idle container: the first step calls it.
    drive = ui->wait_drive([&] { ++calls; });
    step();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(drive.expired());
}

TEST_F(waits_test, WaitActorJoinsBehindTheUnitsRunningCommandsAndEveryOddWait) {
    auto token = std::make_shared<int>(0);
    auto main = ui->main_driver();
    // Unit 3: a command queued behind a half-second wait, and one that
    // finished (still held here). The join watches weakly, so only the
    // finished one is held.
    std::weak_ptr<driver::node_t> queued = main->push(ui->wait_time(0.5))->push(ui->actor_callback(3, {}));
    auto done = main->push(ui->actor_callback(3, {}));
    ASSERT_TRUE(done->finished());
    std::weak_ptr<driver::node_t> odd = main->push(ui->odd(token));
    auto other = main->push(ui->wait_time(0.02));
    auto joined = ui->wait_actor(3);
    ASSERT_NE(std::dynamic_pointer_cast<driver::stopper_t>(joined), nullptr);
    EXPECT_TRUE(done->successors().empty());
    EXPECT_TRUE(other->successors().empty());
    EXPECT_EQ(odd.lock()->successors().size(), 1u);
    EXPECT_EQ(queued.lock()->successors().size(), 1u);
    joined->push(note("joined"));
    step();
    step();
    EXPECT_TRUE(other->finished());
    // The odd wait holds the join after it, then the unit's chain.
    token.reset();
    step();
    EXPECT_TRUE(odd.expired());
    EXPECT_TRUE(log.empty());
    for (int i = 0; i < 40 && log.empty(); ++i) step(0.05);
    EXPECT_TRUE(queued.expired());
    EXPECT_EQ(log, (std::vector<std::string>{"joined"}));
    // With nothing running a placeholder comes back and ends in the next step.
    auto idle = ui->wait_actor_sub(3);
    EXPECT_NE(std::dynamic_pointer_cast<driver::dummy_t>(idle), nullptr);
    idle->push(note("idle"));
    step();
    EXPECT_EQ(log.back(), "idle");
}

TEST_F(waits_test, WaitActorsSelectOnlyTheirUnits) {
    auto main = ui->main_driver();
    std::weak_ptr<driver::node_t> unit5 = main->push(ui->wait_time(1.0))->push(ui->actor_callback(5, {}));
    std::weak_ptr<driver::node_t> unit6 = main->push(ui->wait_time(0.02))->push(ui->actor_callback(6, {}));
    ui->wait_actors({6, 0})->push(note("6"));
    ui->wait_actors_b(0, 6)->push(note("6 again"));
    ui->wait_actors_b(5, 6)->push(note("5 and 6"));
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(log, (std::vector<std::string>{"6", "6 again"}));
    for (int i = 0; i < 60; ++i) step();
    EXPECT_EQ(log.back(), "5 and 6");
    EXPECT_TRUE(unit5.expired() && unit6.expired());
}

}  // namespace
