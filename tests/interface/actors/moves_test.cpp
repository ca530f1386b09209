// Sustained actor commands and the horizontal moves: start without an actor,
// durations, the boost, carried time, the run motion and the stop.
#include "actor_fixture.h"

#include "interface/actors/moves.h"

#include <cmath>

namespace {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::make_fly_command;
using Interface::make_run_command;

struct moves_test : actor_fixture {
    moves_test() {
        // Race 1 starts the run as a passive; race 2 plays it fitted to the run.
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"
             "2 \"S\" 8 \"\" \"\" 0 0 1 0 0 0 1 1 0x02\n");
    }
    std::shared_ptr<Interface::actor_t> actor = nullptr;
    void make(int32_t race = 1, int x = 2, int y = 3) { actor = add(7, race, x, y); }
    bool registered(const advancer::node_t& node) {
        for (const auto& entry : core->advancers().entries)
            if (const auto live = entry.lock(); live.get() == &node) return true;
        return false;
    }
};

TEST_F(moves_test, WithoutAnActorTheMoveFinishesAtStartAndItsSuccessorsRun) {
    const size_t before = core->advancers().live_count();
    auto run = make_run_command(ui->implement.get(), 7, {3, 3}, 0.25);
    ui->main_driver()->push(run)->push(note("after"));
    EXPECT_TRUE(run->finished());
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
    EXPECT_EQ(core->advancers().live_count(), before);
    EXPECT_FALSE(run->move_token);
}

TEST_F(moves_test, RunTakesItsTimePerCellOverTheDistance) {
    make();
    auto run = make_run_command(ui->implement.get(), 7, {4, 5}, 0.25);
    ui->main_driver()->push(run);
    EXPECT_NEAR(run->duration, 0.25 * 2.0 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(run->duration, 0.7071, 1e-4);
    // Logically at the target from the start, before the figure moves.
    EXPECT_EQ(actor->marker.cell, (horizontal_t<int>{4, 5}));
    EXPECT_EQ(actor->logical, D3DXVECTOR3(-15.0f, 0.0f, 0.0f));
    EXPECT_EQ(actor->move_tokens.size(), 1u);
    EXPECT_FALSE(actor->move_tokens[0].expired());
    step(0.25);
    // Halfway on x and z at a third of the time; the height stays.
    EXPECT_NEAR(actor->logical.x, -15.0f + 10.0f * (0.25 / run->duration), 1e-4);
    EXPECT_NEAR(actor->logical.z, -10.0f * (0.25 / run->duration), 1e-4);
    run_out(*run, 0.25);
    EXPECT_EQ(actor->logical, D3DXVECTOR3(-5.0f, 0.0f, -10.0f));
    EXPECT_TRUE(actor->move_tokens[0].expired());
}

TEST_F(moves_test, ZeroTimesLandOnTheFirstAdvance) {
    make();
    for (auto cmd : std::initializer_list<std::shared_ptr<Interface::horizontal_move_t>>{
             make_run_command(ui->implement.get(), 7, {5, 3}, 0.0), make_run_command(ui->implement.get(), 7, {6, 3}, -1.0),
             make_fly_command(ui->implement.get(), 7, {7, 3}, 0.0)}) {
        ui->main_driver()->push(cmd);
        EXPECT_EQ(cmd->duration, 0.0);
        EXPECT_FALSE(std::signbit(cmd->duration));
        step(1.0 / 60.0);
        EXPECT_TRUE(cmd->finished());
        EXPECT_EQ(actor->logical, cmd->target);
        actor->carried_time = 0.0;
    }
    // The zero-time fly asked for 0.2 s of fine stepping.
    EXPECT_TRUE(core->boosting());
}

TEST_F(moves_test, BoostIsAskedOnceNearTheEnd) {
    make();
    auto fly = make_fly_command(ui->implement.get(), 7, {2, 1}, 0.5);
    ui->main_driver()->push(fly);
    EXPECT_EQ(fly->boost_time, 0.4);
    for (int i = 0; i < 3; ++i) step(0.125);
    EXPECT_FALSE(core->boosting());
    step(0.125);  // elapsed 0.5
    EXPECT_TRUE(core->boosting());
    EXPECT_TRUE(std::isinf(fly->boost_time));
    EXPECT_TRUE(fly->finished());
    // The x that does not change is copied, not interpolated.
    EXPECT_EQ(actor->logical.x, -15.0f);
}

TEST_F(moves_test, CarriedTimeIsUsedUpToAThirtiethOfASecond) {
    make();
    auto first = make_fly_command(ui->implement.get(), 7, {3, 3}, 0.1);
    ui->main_driver()->push(first);
    // 1/59 s steps: the sixth passes the end by 6/59 - 0.1 s.
    const int steps = run_out(*first, 1.0 / 59.0);
    EXPECT_EQ(steps, 6);
    EXPECT_NEAR(actor->carried_time, 6.0 / 59.0 - 0.1, 1e-12);
    core->more_steps = 0;
    auto second = make_fly_command(ui->implement.get(), 7, {4, 3}, 0.1);
    ui->main_driver()->push(second);
    EXPECT_NEAR(second->elapsed, 6.0 / 59.0 - 0.1, 1e-12);
    EXPECT_EQ(actor->carried_time, 0.0);
    EXPECT_EQ(core->more_steps, 1);
    second->finish();
    // A carried 0.1 s is used only up to 1/30 s.
    actor->carried_time = 0.1;
    auto third = make_fly_command(ui->implement.get(), 7, {5, 3}, 1.0);
    ui->main_driver()->push(third);
    EXPECT_EQ(third->elapsed, 1.0 / 30.0);
    EXPECT_EQ(actor->carried_time, 0.0);
}

TEST_F(moves_test, StoppedMoveNoLongerAdvances) {
    make();
    auto fly = make_fly_command(ui->implement.get(), 7, {2, 5}, 0.1);
    ui->main_driver()->push(fly);
    EXPECT_TRUE(registered(*fly));
    run_out(*fly, 0.05);
    EXPECT_TRUE(fly->finished());
    // Still held here, but out of the core's list: it no longer pins the actor.
    EXPECT_FALSE(registered(*fly));
    actor->carried_time = 0.0;
    actor->set_position(D3DXVECTOR3(1.0f, 0.0f, 1.0f));
    step(0.05);
    EXPECT_EQ(actor->logical, D3DXVECTOR3(1.0f, 0.0f, 1.0f));
    EXPECT_EQ(actor->carried_time, 0.0);
}

TEST_F(moves_test, ActorGoneWhileMovingFinishesWithoutMoving) {
    make();
    auto fly = make_fly_command(ui->implement.get(), 7, {2, 5}, 1.0);
    ui->main_driver()->push(fly);
    ui->implement->erase_actor(7);
    const auto weak = std::weak_ptr<Interface::actor_t>(actor);
    actor.reset();
    ASSERT_TRUE(weak.expired());
    step(0.1);
    EXPECT_TRUE(fly->finished());
    EXPECT_EQ(fly->elapsed, 0.0);
}

TEST_F(moves_test, RunStartsTheRunPassiveAndLetsItGoAMomentAfter) {
    make();
    auto& figure = figure_of(*actor);
    actor->held.push_back(std::make_shared<int>(1));
    auto run = make_run_command(ui->implement.get(), 7, {3, 3}, 0.1);
    ui->main_driver()->push(run);
    EXPECT_EQ(figure.calls.back(), "passive RUN 109 0");
    EXPECT_TRUE(actor->held.empty());
    run_out(*run, 0.05);
    EXPECT_FALSE(run->running_motion);
    // The passive stays for 0.1 s of running sub-steps.
    EXPECT_EQ(figure.live_passives(), 1u);
    step(0.05, false);
    step(0.04);
    EXPECT_EQ(figure.live_passives(), 1u);
    step(0.07);
    EXPECT_EQ(figure.live_passives(), 0u);
}

TEST_F(moves_test, FittedRunPlaysTheMotionForTheRunTime) {
    figures.motions["RUN"] = {{0.6, 0.0, 0.0, 0.0}, false};
    make(2);
    auto& figure = figure_of(*actor);
    auto run = make_run_command(ui->implement.get(), 7, {3, 3}, 0.5);
    ui->main_driver()->push(run);
    EXPECT_EQ(figure.calls.back(), "play RUN 0.5");
    EXPECT_FALSE(run->running_motion);
    // A played motion is current: the next run starts the passive instead.
    run_out(*run, 0.1);
    auto next = make_run_command(ui->implement.get(), 7, {4, 3}, 0.5);
    ui->main_driver()->push(next);
    EXPECT_EQ(figure.calls.back(), "passive RUN 109 0");
    // Without such a motion the run falls back to the passive as well.
    figures.motions.clear();
    make(2);
    auto plain = make_run_command(ui->implement.get(), 7, {4, 3}, 0.5);
    ui->main_driver()->push(plain);
    EXPECT_EQ(figure_of(*actor).calls.back(), "passive RUN 109 0");
}

}  // namespace
