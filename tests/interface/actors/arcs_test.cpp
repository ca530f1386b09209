// Vertical moves, arcs and steps: the parabola fit and its shift, the
// interpolation, launch speeds, the gravity fall (60 units in 38 steps),
// the drop's floor clip, toss portions, the step's phases, floors and
// directions, and the step back.
#include "actor_fixture.h"

#include "interface/actors/arcs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace arcs_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using namespace dunvel::Interface;

// Drives an actor through movement commands and compares its position, height and facing with
// values worked out by hand. The fixture loads two race rows, and make() places unit 7 on cell
// (2,3), which is x -15, z 0 in the world. A command finds its actor by that unit number, so
// make() has to come before start(). After that step() advances time, run_out() steps until the
// command finishes, and the result is read from the actor's logical position. Tests that only read
// what a command works out when it is made need no actor.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// The rows differ in their third field and in the last one, where race 2 has 0x08. The facing test
// uses race 2 for a figure whose yaw face() leaves unchanged.
struct arcs_fixture : actor_fixture {
    arcs_fixture() {
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"
             "2 \"S\" 8 \"\" \"\" 0 0 1 0 0 0 1 1 0x08\n");
    }
    std::shared_ptr<actor_t> actor;
    void make(int32_t race = 1) { actor = add(7, race, 2, 3); }
};

TEST(arcs, ParabolaFitShiftsTheTimesAwayFromZero) {
    struct Case {
        float t0, t1, t2, shift;
    };
    // The shift brings the first time to 1: 0 needs 1, 1 needs 0, and -1 needs 2. at() still takes
    // the unshifted time, as the checks below show.
    const Case cases[] = {{0.0f, 0.5f, 1.0f, 1.0f}, {1.0f, 2.0f, 3.0f, 0.0f}, {-1.0f, 0.0f, 1.0f, 2.0f}};
    for (const Case& c : cases) {
        const arc_t arc = fit_parabola3(c.t0, 0.0f, c.t1, 4.0f, c.t2, 0.0f);
        EXPECT_EQ(arc.s, c.shift) << c.t0;
        EXPECT_NEAR(arc.at(c.t0), 0.0f, 1e-4f) << c.t0;
        EXPECT_NEAR(arc.at(c.t1), 4.0f, 1e-4f) << c.t0;
        EXPECT_NEAR(arc.at(c.t2), 0.0f, 1e-4f) << c.t0;
    }
    // Through (0,0), (0.5,h), (1,0) shifted to 1, 1.5, 2: -4h u² + 12h u - 8h.
    const arc_d_t d = fit_parabola3_d(0.0, 0.0, 0.5, 2.0, 1.0, 0.0);
    // With h = 2 the formula gives a = -4·2 = -8, b = 12·2 = 24 and c = -8·2 = -16. These
    // coefficients belong to the shifted time u = t + 1, not to t.
    EXPECT_EQ(d.s, 1.0);
    EXPECT_NEAR(d.a, -8.0, 1e-12);
    EXPECT_NEAR(d.b, 24.0, 1e-12);
    EXPECT_NEAR(d.c, -16.0, 1e-12);
}

TEST(arcs, InterpolationKeepsEqualEndsEvenForANanRatio) {
    const D3DXVECTOR3 a{1.0f, 2.0f, 3.0f};
    // A component whose ends are equal is returned as it is, without using the ratio. A NaN ratio
    // can therefore not spoil an axis that does not move.
    EXPECT_EQ(move_interpolate(nan_f, a, a), a);
    // At ratio 0.25, x is 1 + 0.25·4 = 2, y stays 2, and z is 3 - 0.25·4 = 2.
    EXPECT_EQ(move_interpolate(0.25f, a, D3DXVECTOR3(5.0f, 2.0f, -1.0f)), D3DXVECTOR3(2.0f, 2.0f, 2.0f));
    // NaN counts as unequal: the NaN end is interpolated.
    const D3DXVECTOR3 n{nan_f, 0.0f, 0.0f};
    EXPECT_TRUE(std::isnan(move_interpolate(0.5f, n, n).x));
    // NaN has to give the floor as well. Every ordered comparison with NaN is false, so the order
    // of the operands inside floor_at matters.
    EXPECT_EQ(floor_at(nan_d, DBL_EPSILON), DBL_EPSILON);
    EXPECT_EQ(floor_at(-1.0, DBL_EPSILON), DBL_EPSILON);
    EXPECT_EQ(floor_at(2.0, DBL_EPSILON), 2.0);
}

TEST_F(arcs_fixture, WithoutAnActorEveryCommandFinishesAtStart) {
    // make() has not been called, so no unit 7 exists. Each command must be finished as soon as it
    // is pushed, or a queue waiting on it would stall.
    const std::shared_ptr<driver::node_t> commands[] = {
        make_launch_command(impl(), 7, 1.0), make_subside_command(impl(), 7, 1.0),
        make_drop_command(impl(), 7, 1.0), make_toss_command(impl(), 7, 2.0f, 0.5, 1.0),
        make_plain_step_command(impl(), 7, {2, 3}, 2, {}, {0.1, 0.1}, 1.0f, std::nullopt, 0.1),
        make_stepback_command(impl(), 7, {2.0f, 4.0f}, 0, 1.0f, 0.3)};
    for (const auto& command : commands) {
        ui->main_driver()->push(command);
        EXPECT_TRUE(command->finished());
    }
}

TEST_F(arcs_fixture, LaunchRisesLinearlyAtItsSpeed) {
    make();
    struct Case {
        double speed;
        double expected_speed;
    };
    // Zero, negative and NaN speeds are all raised to DBL_EPSILON, which keeps the speed positive.
    // The duration stays the same for each of them.
    const Case cases[] = {{1.0, 1.0}, {2.0, 2.0}, {0.0, DBL_EPSILON}, {-3.0, DBL_EPSILON}, {nan_d, DBL_EPSILON}};
    for (const Case& c : cases) {
        auto launch = make_launch_command(impl(), 7, c.speed);
        EXPECT_EQ(launch->duration, 0.1549193338482967);
        EXPECT_EQ(launch->speed, c.expected_speed) << c.speed;
    }
    // The rise is checked as an absolute height, so the actor is first set to y 0.
    actor->set_position({actor->logical.x, 0.0f, actor->logical.z});
    auto launch = start(make_launch_command(impl(), 7, 2.0));
    step(0.1549193338482967 / 4.0);  // half the way at speed 2
    EXPECT_NEAR(actor->logical.y, 30.0f, 1e-3f);
    step(0.1549193338482967 / 4.0);
    EXPECT_TRUE(launch->finished());
    EXPECT_EQ(actor->logical.y, 60.0f);
    // The x and z of the actor stay.
    EXPECT_EQ(actor->logical.x, -15.0f);
}

TEST_F(arcs_fixture, SixtyUnitFallTakesThirtyEightIntegrationSteps) {
    make();
    actor->set_position({actor->logical.x, 60.0f, actor->logical.z});
    auto fall = start(make_subside_command(impl(), 7, 1.0));
    // After n steps the fall is 9.80665·n(n+1)/240. For n = 38 that is about 60.56, the first
    // value past 60, and the actor is then set to exactly 0.
    EXPECT_EQ(run_out(*fall, 1.0 / 120.0), 38);
    EXPECT_EQ(actor->logical.y, 0.0f);
    // After 37 steps it was 9.80665 * 37 * 38 / 240 lower: not yet down.
    EXPECT_LT(9.80665 * 37 * 38 / 240, 60.0);
}

TEST_F(arcs_fixture, SubsideFromTheFloorEndsAtItsFirstIntegrationStep) {
    make();
    auto fall = start(make_subside_command(impl(), 7, 1.0));
    step(1.0 / 240.0);  // shorter than a step: time is only kept
    EXPECT_FALSE(fall->finished());
    // Half a step changes neither velocity nor height. The second half completes 1/120 s, and that
    // single integration step reaches the floor.
    EXPECT_EQ(fall->velocity, 0.0);
    step(1.0 / 240.0);
    EXPECT_TRUE(fall->finished());
    EXPECT_EQ(actor->logical.y, 0.0f);
}

TEST_F(arcs_fixture, DropClipsTheBodyOnceAndStopsBelowTheFloor) {
    make();
    auto& figure = figure_of(*actor);
    actor->set_position({actor->logical.x, 1.0f, actor->logical.z});
    auto drop = start(make_drop_command(impl(), 7, 1.0));
    step(1.0 / 120.0);
    EXPECT_GT(actor->logical.y, 0.0f);
    // No clip exists while the body is above the floor. It is made once on the way down, not anew
    // in each step.
    EXPECT_FALSE(drop->floor_clip);
    run_out(*drop, 1.0 / 60.0);
    EXPECT_EQ(actor->logical.y, -52.5f);
    EXPECT_EQ(std::count(figure.calls.begin(), figure.calls.end(), "clip"), 1);
    // The clip lapses with the drop.
    ASSERT_EQ(figure.clips.size(), 1u);
    // The variable drop is still in scope here, so the clip has to be released when the drop ends
    // rather than when the command is destroyed.
    EXPECT_TRUE(figure.clips[0].expired());
}

TEST_F(arcs_fixture, TossPortionEndsAtTheApexOrOnTheFloor) {
    make();
    auto half = start(make_toss_command(impl(), 7, 3.0f, 0.4, 0.5));
    step(0.1);
    EXPECT_NEAR(actor->logical.y, 3.0f * 4.0f * 0.125f * 0.875f, 1e-4f);  // 4h·t(1-t) at t = 0.125
    // In all 0.4 s have passed, which is the full duration. Portion 0.5 ends the parabola at t =
    // 0.5, where 4·3·0.5·0.5 = 3.
    step(0.3);
    EXPECT_TRUE(half->finished());
    EXPECT_NEAR(actor->logical.y, 3.0f, 1e-5f);
    // This toss starts with the actor still at height 3 and yet ends at 0, because the arc sets
    // the height instead of adding to it.
    auto whole = start(make_toss_command(impl(), 7, 3.0f, 0.4, 1.0));
    run_out(*whole, 0.1);
    EXPECT_NEAR(actor->logical.y, 0.0f, 1e-5f);
}

TEST_F(arcs_fixture, StepPointFollowsTheDirectionAndDiagonalDistance) {
    struct Case {
        int32_t direction;
        float dx, dy;  // in cells from the cell
    };
    // The distance is 0.5 cells along each axis, so diagonal direction 1 covers about 0.707 cells.
    // Direction 0 points to smaller grid y.
    const Case cases[] = {{0, 0.0f, -0.5f}, {1, 0.5f, -0.5f}, {2, 0.5f, 0.0f}, {6, -0.5f, 0.0f}};
    for (const Case& c : cases) {
        auto s = make_plain_step_command(impl(), 7, {2, 3}, c.direction, {}, {0.1, 0.1}, 0.5f, std::nullopt, 1.0);
        const D3DXVECTOR3 expected = stratum::point_to_world({2.0f + c.dx, 3.0f + c.dy});
        EXPECT_NEAR(s->step_point.x, expected.x, 1e-4f) << c.direction;
        EXPECT_NEAR(s->step_point.z, expected.z, 1e-4f) << c.direction;
    }
}

TEST_F(arcs_fixture, StepFloorsItsTimesAndHeightsAlsoForNan) {
    auto s = make_plain_step_command(impl(), 7, {2, 3}, 2, {2.0f, nan_f}, {nan_d, nan_d}, 1.0f, std::nullopt, nan_d);
    // DBL_MIN is the smallest positive normal double, so a ratio of elapsed time to go time never
    // divides by zero.
    EXPECT_EQ(s->go_time, DBL_MIN);
    // A NaN return time gives 0.1, whereas the negative one below is raised to DBL_MIN. NaN and
    // negative input are separate cases here.
    EXPECT_EQ(s->return_time, 0.1);
    EXPECT_EQ(s->return_at, DBL_MIN);
    EXPECT_EQ(s->return_height, 1.5f);
    auto t = make_plain_step_command(impl(), 7, {2, 3}, 2, {nan_f, -1.0f}, {-1.0, -1.0}, 1.0f, std::nullopt, -1.0);
    EXPECT_EQ(t->go_time, DBL_MIN);
    EXPECT_EQ(t->return_time, DBL_MIN);
    EXPECT_EQ(t->go_height, 0.0f);
    EXPECT_EQ(t->return_height, 0.0f);
}

TEST_F(arcs_fixture, StepWithReturnAtNanComesBackFromTheStepPointAtOnce) {
    make();
    auto s = start(make_plain_step_command(impl(), 7, {2, 3}, 2, {0.0f, 0.0f}, {0.1, 0.2}, 1.0f, std::nullopt,
                                           nan_d));
    // The NaN return-at became DBL_MIN, so the whole 0.1 s goes to the 0.2 s return and go_elapsed
    // stays 0. At r = 0.5 the easing 3r² - 2r³ gives 0.75 - 0.25 = 0.5.
    step(0.1);  // half the return: eased to k = 0.5
    const D3DXVECTOR3 mid = move_interpolate(0.5f, s->step_point, s->home);
    EXPECT_NEAR(actor->logical.x, mid.x, 1e-4f);
    EXPECT_EQ(s->go_elapsed, 0.0);
    step(0.1);
    EXPECT_TRUE(s->finished());
    EXPECT_EQ(actor->logical, s->home);
}

TEST_F(arcs_fixture, StepCutShortByReturnAtReturnsFromTheStepPoint) {
    make();
    auto s = start(make_plain_step_command(impl(), 7, {2, 3}, 2, {0.0f, 0.0f}, {1.0, 0.4}, 1.0f, std::nullopt, 0.2));
    step(0.1);
    // Going out: r = √(0.1 / 1).
    EXPECT_NEAR(actor->logical.x, -15.0f + 5.0f * std::sqrt(0.1f), 1e-4f);
    step(0.1);  // return-at reached: the return starts from the step point
    // The step that reaches return-at counts fully toward the return: 0.1 / 0.4 = 0.25. Then k =
    // 0.1875 - 0.03125 = 0.15625 and x is about -10.78, a jump from about -13.42 on the way out.
    const double r = 0.25;
    const float k = static_cast<float>(3 * r * r - 2 * r * r * r);
    EXPECT_NEAR(actor->logical.x, -10.0f + (-15.0f + 10.0f) * k, 1e-4f);
    run_out(*s, 0.1);
    EXPECT_EQ(actor->logical, D3DXVECTOR3(-15.0f, 0.0f, 0.0f));
}

TEST_F(arcs_fixture, StepWithoutADirectionStaysHomeAndKeepsTheFacing) {
    make();
    actor->facing = 1.0f;
    // Neither 9 nor 8 is a direction: 9 leaves the step point at home, and 8 has a NaN facing that
    // must reach neither the actor nor its figure.
    auto s = start(make_step_command(impl(), 7, {2, 3}, 9, return_placement_t{{4.0f, 3.0f}, 8}, {1.0f, nan_f},
                                     {0.1, 0.1}, 1.0f, nullptr, std::nullopt, 0.1));
    EXPECT_EQ(s->step_point, s->home);
    run_out(*s, 0.05);
    EXPECT_FALSE(std::isnan(actor->logical.x));
    EXPECT_EQ(actor->logical, stratum::point_to_world({4.0f, 3.0f}));
    EXPECT_EQ(actor->facing, 1.0f);
    EXPECT_FALSE(std::isnan(figure_of(*actor).yaw));
}

TEST_F(arcs_fixture, StepEndsOnTheReturnPlacementFacingItsDirection) {
    make();
    auto s = start(make_step_command(impl(), 7, {2, 3}, 2, return_placement_t{{3.0f, 3.0f}, 7}, {1.0f, nan_f},
                                     {0.1, 0.1}, 1.0f, nullptr, std::nullopt, 0.1));
    run_out(*s, 0.05);
    // The actor started on cell (2,3), so the return ends on the given placement and not at its
    // home.
    EXPECT_EQ(actor->logical, stratum::point_to_world({3.0f, 3.0f}));
    EXPECT_NEAR(actor->facing, -0.78539816f, 1e-6f);
    // The figure's yaw is the facing plus the actor's own yaw offset, so the two need not be
    // equal.
    EXPECT_NEAR(figure_of(*actor).yaw, actor->facing + actor->yaw, 1e-6f);
}

TEST_F(arcs_fixture, StepbackLooksAwayThenFacesItsDirectionAtTheTarget) {
    make();
    auto back = start(make_stepback_command(impl(), 7, {2.0f, 4.0f}, 2, 1.0f, 0.2));
    step(0.1);
    // Moving toward +y on the grid (-z in the world) while facing away from it.
    EXPECT_NEAR(actor->facing, 0.0f, 1e-6f);
    // Halfway through the 0.2 s the arc is at its top, which is the given height 1. One cell is 5
    // world units, so half of it is z -2.5.
    EXPECT_NEAR(actor->logical.y, 1.0f, 1e-3f);
    EXPECT_NEAR(actor->logical.z, -2.5f, 1e-4f);
    step(0.1);
    EXPECT_TRUE(back->finished());
    EXPECT_EQ(actor->logical, stratum::point_to_world({2.0f, 4.0f}));
    // The facing of direction 2, a quarter turn, is applied only at the end and replaces the one
    // used while moving.
    EXPECT_NEAR(actor->facing, 1.5707964f, 1e-6f);
}

TEST_F(arcs_fixture, FacingLeavesAFixedRaceFigureAlone) {
    make(2);
    auto& figure = figure_of(*actor);
    figure.yaw = 0.5f;
    // face() still records the new facing on the actor, but the figure of race 2 keeps the yaw it
    // had.
    face(*actor, 1.0f);
    EXPECT_EQ(actor->facing, 1.0f);
    EXPECT_EQ(figure.yaw, 0.5f);
    EXPECT_TRUE(std::isnan(direction_facing(8)));
    EXPECT_NEAR(direction_facing(7), -0.78539816f, 1e-6f);
}

}  // namespace arcs_test
