// The facade's operations on actors: facing and lean, placing, scaling,
// poses, markers, fades, smoke, and the world stop a new actor joins.
#include "actor_fixture.h"
#include "engine/view_snapshot.h"
#include "interface/actors/markers.h"
#include "support/effect_creator_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace actor_ops_test {

using namespace dunvel;
using namespace dunvel::screen_testing;

// Race 1 plain, race 2 of fixed facing.
const char* const rows =
    "1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 0\n"
    "2 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 8\n";
// As a height argument NaN stands for no given height; the placing and drop calls that receive it
// below end at height 0.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Both races are loaded before each test body, so add() finds their records. The tests read
// results right after run() without a step, so they rely on a node that needs no time doing its
// work during the push.
struct actor_ops_test : actor_fixture {
    actor_ops_test() { load(rows); }
    void run(const std::shared_ptr<driver::node_t>& node) { ui->main_driver()->push(node); }
};

TEST_F(actor_ops_test, TurnSetsTheFacingByEighthsAndDirectionEightChangesNothing) {
    auto actor = add(1, 1);
    // The actor's own yaw is an offset added to the facing on the figure only. Direction 2 is 2 x
    // 45 degrees, so facing is 1.5707964 while the figure gets 1.8207964.
    actor->yaw = 0.25f;
    dunvel::testing::recording_figure& figure = figure_of(*actor);
    const float yaw_before = figure.yaw, tilt_before = figure.tilt;
    // Directions 0 to 7 are the eighths of a turn; 8 is one past them and leaves the figure as it
    // was.
    run(ui->turn(1, 8, false, true));
    EXPECT_EQ(figure.yaw, yaw_before);
    EXPECT_EQ(figure.tilt, tilt_before);
    run(ui->turn(1, 2, false, true));
    EXPECT_FLOAT_EQ(actor->facing, 1.5707964f);
    EXPECT_FLOAT_EQ(figure.yaw, 1.5707964f + 0.25f);
}

TEST_F(actor_ops_test, FixedFacingAndCarriedActorsKeepTheirFigureButStoreFacingAndLean) {
    auto fixed = add(1, 2);
    auto carried = add(2, 1, 5, 3);
    auto hug = std::make_shared<int>(0);
    carried->hug = hug;
    carried->carried = 1;
    auto& view = graphic::shared_view_snapshot();
    // The snapshot is shared beyond this test, so it is copied here and put back at the end. Only
    // EXPECT checks stand in between, since a failing ASSERT would return before the restore.
    const graphic::view_snapshot_t saved = view;
    view.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With identity view and projection a world point is its own clip point, so the signs of x and
    // y alone tell which side of the screen centre an actor is on.
    view.captured.view = identity;
    view.captured.projection = identity;
    for (const auto& actor : {fixed, carried}) {
        dunvel::testing::recording_figure& figure = figure_of(*actor);
        const float yaw = figure.yaw, tilt = figure.tilt;
        run(ui->turn(actor->unit, 4, true, true));
        EXPECT_EQ(figure.yaw, yaw) << actor->unit;
        EXPECT_EQ(figure.tilt, tilt) << actor->unit;
        // Direction 4 is 4 x 45 degrees, half a turn. It is stored on the actor even though the
        // figure is not turned.
        EXPECT_FLOAT_EQ(actor->facing, 3.1415927f) << actor->unit;
        EXPECT_NE(actor->tilt, 0.0f) << actor->unit;
    }
    // x -15 lies left of the centre and y 0 on the middle row (not upper):
    // left differs from upper, so the lean is +1 degree.
    EXPECT_FLOAT_EQ(fixed->tilt, 0.017453292f);
    view = saved;
}

TEST_F(actor_ops_test, PlacingKeepsOrSetsTheHeightAndDropsRoundHalvesToEven) {
    auto actor = add(1, 1);
    // Height starts at 2 so that a call that keeps it can be told from one that sets it to 0.
    actor->set_position(actor->logical + D3DXVECTOR3(0.0f, 2.0f, 0.0f));
    run(ui->place_actor(1, {4, 5}));
    // Cells are 5 wide and z falls as the row grows: cell (4, 5) gives x (4 - 5) x 5 = -5 and z (3
    // - 5) x 5 = -10.
    EXPECT_EQ(actor->logical, D3DXVECTOR3(-5.0f, 2.0f, -10.0f));
    EXPECT_EQ(actor->marker.cell, (horizontal_t<int>{4, 5}));
    run(ui->make_place_actor_callback_b(1, {3, 5}, nan_f));
    EXPECT_EQ(actor->logical, D3DXVECTOR3(-10.0f, 0.0f, -10.0f));
    // One missing coordinate is enough to make the placing do nothing, so the actor stays on (3,
    // 5).
    run(ui->make_place_actor_callback(1, {stratum::no_cell_coord, 1}));
    EXPECT_EQ(actor->marker.cell, (horizontal_t<int>{3, 5}));
    // The height is already 0 here, so this shows only that NaN does not end up in the position.
    run(ui->make_move_actor_callback(1, nan_f));
    EXPECT_EQ(actor->logical.y, 0.0f);
    run(ui->make_move_actor_callback(1, 1.5f));
    EXPECT_EQ(actor->logical, D3DXVECTOR3(-10.0f, 1.5f, -10.0f));
    run(ui->make_drop_position_callback(1, {2.5f, 3.5f}, nan_f));
    // Only the marker's cell is rounded: 2.5 goes to 2 and 3.5 to 4. The position keeps the
    // fractions, so x is (2.5 - 5) x 5 = -12.5.
    EXPECT_EQ(actor->marker.cell, (horizontal_t<int>{2, 4}));
    EXPECT_EQ(actor->logical, D3DXVECTOR3(-12.5f, 0.0f, -2.5f));
}

TEST_F(actor_ops_test, ScaleAtTimeZeroSetsTheBaseAndATimeStartsATimedScale) {
    auto actor = add(1, 1);
    dunvel::testing::recording_figure& figure = figure_of(*actor);
    // Written straight to the figure, past the actor, so any scale update would overwrite the 9
    // and show up.
    figure.scale[0] = 9.0f;
    run(ui->make_scale_callback(1, 1.0f, 0.0));
    EXPECT_EQ(figure.scale[0], 9.0f);  // the same base: no update
    run(ui->make_scale_callback(1, 2.0f, 0.0));
    EXPECT_EQ(figure.scale[0], 2.0f);
    run(ui->make_scale_callback(1, 4.0f, 0.5));
    EXPECT_EQ(actor->scale_base, 2.0f);
    // The base still reads 2 right after the push, so the steps must cover the whole 0.5 before it
    // can read 4.
    for (int i = 0; i < 60; ++i) step();
    EXPECT_EQ(actor->scale_base, 4.0f);
}

TEST_F(actor_ops_test, APoseWithAnExpiredLifetimeStartsNoPassiveButReplacesTheHeldList) {
    auto actor = add(1, 1);
    actor->held.push_back(std::make_shared<int>(1));
    auto held = std::make_shared<int>(2);
    const size_t passives = figure_of(*actor).passives.size();
    // A default weak pointer counts as expired, yet the old held entry must still give way to the
    // new one.
    run(ui->set_pose(1, 3, std::weak_ptr<const void>(), held));
    EXPECT_EQ(figure_of(*actor).passives.size(), passives);
    ASSERT_EQ(actor->held.size(), 1u);
    EXPECT_EQ(actor->held[0], held);
    auto lifetime = std::make_shared<int>(0);
    run(ui->set_pose(1, 3, lifetime, nullptr));
    EXPECT_EQ(figure_of(*actor).calls.back(), "passive FREEZE 3 0");
    EXPECT_TRUE(actor->held.empty());
    // The passive lives as long as the lifetime.
    const std::weak_ptr<void> passive = figure_of(*actor).passives.back();
    // The test keeps only a weak pointer to the passive, so it does not prolong its life. After
    // the reset another step runs before the check: the passive has to be gone by then, not at the
    // reset itself.
    step();
    EXPECT_FALSE(passive.expired());
    lifetime.reset();
    step();
    EXPECT_TRUE(passive.expired());
}

TEST_F(actor_ops_test, MarkingAnEmptySetClearsEveryMarker) {
    auto a = add(1, 1), b = add(2, 1, 5, 3);
    a->marker.marked = b->marker.marked = 1;
    run(ui->mark_units({}));
    EXPECT_EQ(a->marker.marked, 0);
    EXPECT_EQ(b->marker.marked, 0);
    // The set replaces the earlier marks: units in it are marked and the others cleared.
    run(ui->mark_units({2}));
    EXPECT_EQ(a->marker.marked, 0);
    EXPECT_EQ(b->marker.marked, 1);
    run(ui->make_marker_blind_callback(true));
    EXPECT_EQ(Interface::marker_hold(), 1);
    run(ui->make_marker_blind_callback(false));
    EXPECT_EQ(Interface::marker_hold(), 0);
}

TEST_F(actor_ops_test, FadingHoldsWhileItsCounterLivesAndSmokeMakesEightPuffs) {
    auto actor = add(1, 1);
    auto counter = std::make_shared<int>(0);
    run(ui->fade(1, counter, Interface::fade_time::at_once(), Interface::fade_time::at_once(), 0, 0.0));
    EXPECT_TRUE(ui->is_fading(1));
    counter.reset();
    // No step is needed, because the fade counts as running only while the caller's counter lives.
    // Unit 7 was never added and simply reads as not fading.
    EXPECT_FALSE(ui->is_fading(1));
    EXPECT_FALSE(ui->is_fading(7));
    // The recorder has to exist before the smoke callback runs, or the puffs would not be
    // recorded.
    testsupport::effect_creator_recorder recorder;
    run(ui->make_smoke_callback(1, 2));
    EXPECT_EQ(recorder.calls_of(EffectCreator::SmokePuff).size(), 8u);
    EXPECT_EQ(recorder.calls.front().args.values[0], 20.0f);
}

TEST_F(actor_ops_test, AnActorAddedDuringATimeStopJoinsItAndOneAfterItDoesNot) {
    auto stop = std::make_shared<int>(0);
    ui->implement->world_stop = stop;
    auto during = add(1, 1);
    auto during_unstoppable = ui->implement->add_actor([&] {
        auto made = init(2, 1, 5, 3);
        // With enemy at 0 the new actor stays out of the stop although it is added while the stop
        // is on.
        made->enemy = 0;
        return made;
    }());
    EXPECT_TRUE(during->is_stopped());
    EXPECT_FALSE(during_unstoppable->is_stopped());
    // The test's pointer keeps the stop alive, so dropping it also frees the actor that had
    // joined, without a step.
    stop.reset();
    auto after = add(3, 1, 6, 3);
    EXPECT_FALSE(after->is_stopped());
    EXPECT_FALSE(during->is_stopped());
}

}  // namespace actor_ops_test
