// The battle screen's actor and screen makers act on the real actor when
// they run: turning, placing, lifting, scaling, fading and showing, poses,
// markers and their blind switch, the camera shake and the time stop's handle.
#include "actor_fixture.h"

#include "interface/actors/fader.h"
#include "interface/actors/markers.h"
#include "interface/screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace screen_makers_test {

using namespace dunvel;
using namespace dunvel::screen_testing;

// The base fixture already has its own facade in ui; the actor here belongs to the second screen's
// implement, so the tests must go through screen to reach it.
struct screen_makers : actor_fixture {
    std::shared_ptr<Interface::screen_t> screen =
        std::make_shared<Interface::screen_t>(core.get(), core.get(), &requests, nullptr);
    std::shared_ptr<Interface::actor_t> actor;

    screen_makers() {
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
        // Unit 7 on cell (2, 3): world (-15, 0, 0) on the 10 x 8 floor.
        actor = screen->facade().implement->add_actor(init(7, 1, 2, 3));
    }
    // Both go before the base fixture's core and requests, which the screen was given as raw
    // pointers.
    ~screen_makers() override {
        actor.reset();
        screen.reset();
    }
    // Pushes the node on the main lane and steps until it has finished.
    void play(const battle::command_t& command) {
        screen->facade().main_driver()->push(command);
        // Up to 600 steps, ten seconds of play. A command that finishes during the push takes no
        // step at all, and a failed assertion below leaves only this helper, not the test.
        for (int i = 0; i < 600 && !command->finished(); ++i) step(1.0 / 60.0);
        ASSERT_TRUE(command->finished());
    }
};

TEST_F(screen_makers, TurningFacesTheDirectionAndEightOrMoreKeepsIt) {
    ASSERT_TRUE(actor && actor->puppet);
    play(screen->turn(7, 2, 0, 0));
    // Direction 2 of 8 is a quarter of a full turn, about 1.5708 radians.
    EXPECT_FLOAT_EQ(actor->facing, 6.2831855f * 0.25f);
    // The puppet's yaw is the facing plus the actor's own yaw offset, so both must be kept in
    // step.
    EXPECT_FLOAT_EQ(actor->puppet->yaw, actor->facing + actor->yaw);
    const float yaw = actor->puppet->yaw;
    play(screen->turn(7, 8, 0, 0));
    EXPECT_FLOAT_EQ(actor->puppet->yaw, yaw);
    EXPECT_FLOAT_EQ(actor->tilt, 0.0f);
    // The third argument asks for the lean: one degree, 0.017453 radians. Its sign is left open by
    // the fabs.
    play(screen->turn(7, 8, 1, 0));
    EXPECT_FLOAT_EQ(std::fabs(actor->tilt), 0.017453292f) << "only the lean toward the screen";
}

TEST_F(screen_makers, PlacingKeepsOrSetsTheHeightAndLiftingLeavesTheCell) {
    ASSERT_TRUE(actor);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    play(screen->make_move_actor_callback(7, 4.0f));
    EXPECT_FLOAT_EQ(actor->logical.y, 4.0f);
    play(screen->make_move_actor_callback(7, nan));
    EXPECT_FLOAT_EQ(actor->logical.y, 4.0f) << "NaN lifts nothing";
    // Two columns of 5 units each take x from -15 to -5.
    play(screen->place_actor(7, 4, 3));
    EXPECT_FLOAT_EQ(actor->logical.x, -5.0f) << "two cells east";
    EXPECT_FLOAT_EQ(actor->logical.y, 4.0f) << "the height kept";
    EXPECT_EQ(actor->marker.cell, (horizontal_t<int>{4, 3}));
    // Unlike place_actor, this maker resets the height to the floor.
    play(screen->make_place_actor_callback_b(7, 5, 3));
    EXPECT_FLOAT_EQ(actor->logical.y, 0.0f) << "on the floor";
    // The position is exact while the marker needs a whole cell: x = (2.5 - 5) x 5 = -12.5, and
    // the marker's column 2.5 rounds to 2.
    play(screen->make_drop_position_callback(7, {2.5f, 3.0f}, nan));
    EXPECT_FLOAT_EQ(actor->logical.x, -12.5f);
    EXPECT_EQ(actor->marker.cell, (horizontal_t<int>{2, 3})) << "halves round to even";
    const D3DXVECTOR3 before = actor->logical;
    // The row is valid, but a missing column alone is enough to drop the whole placing.
    play(screen->place_actor(7, static_cast<int32_t>(0x80000000u), 3));
    EXPECT_EQ(actor->logical, before) << "no cell: not moved";
}

TEST_F(screen_makers, ScalingWithoutTimeSetsTheBaseAtOnce) {
    ASSERT_TRUE(actor);
    play(screen->make_scale_callback(7, 1.5f, 0.0));
    EXPECT_FLOAT_EQ(actor->scale_base, 1.5f);
}

TEST_F(screen_makers, AFadeHoldsWhileItsTokenLivesAndAShowLetsItGo) {
    ASSERT_TRUE(actor);
    auto token = std::make_shared<int>(0);
    // The caller keeps the token here, and the actor counts as fading only while it lives.
    play(screen->make_actor_fade_callback(7, token, -1, 0.25));
    EXPECT_TRUE(screen->is_fading(7));
    token.reset();
    EXPECT_FALSE(screen->is_fading(7)) << "the request goes with its token";
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    // The holder is moved in, so the command is its only owner and the weak pointer shows when it
    // is released.
    play(screen->fade(7, std::move(held), -1, 0.0));
    EXPECT_TRUE(watched.expired()) << "the fade lets its holder go once it ran";
}

// An action whose user was concealed shows it again: the show outranks the
// concealing fade while the action lives, and the fade rules once it is over.
TEST_F(screen_makers, AConcealedActorIsShownWhileTheActionThatRevealsItLives) {
    ASSERT_TRUE(actor);
    // An actor without a fader or a level counts as fully shown.
    const auto level = [&] { return actor->fader && actor->fader->level ? *actor->fader->level : 1.0; };
    // One second of steps: a finished command has only placed its request, and the level follows
    // in later steps.
    const auto settle = [&] {
        for (int i = 0; i < 60; ++i) step(1.0 / 60.0);
    };
    auto concealed = std::make_shared<int>(0);
    // This token must outlive every settle below; if it expired, the last check could not tell a
    // returning fade from one that was gone.
    play(screen->make_actor_fade_callback(7, concealed, 5, 0.0));
    settle();
    EXPECT_EQ(level(), 0.0);
    auto action = std::make_shared<int>(0);
    // The show is a second request beside the fade and does not remove it, which is why the level
    // falls back to 0 when the action ends.
    play(screen->show_actor(7, action));
    settle();
    EXPECT_EQ(level(), 1.0) << "shown while the action lives";
    action.reset();
    settle();
    EXPECT_EQ(level(), 0.0) << "concealed again once it is over";
    concealed.reset();
}

TEST_F(screen_makers, PosesHoldTheirPassiveAndMotionsKeepWhatTheyAreGiven) {
    ASSERT_TRUE(actor && actor->puppet);
    auto keep = std::make_shared<int>(0);
    // The actor owns what the motion was given, and the next pose or motion replaces that entry
    // instead of adding one.
    play(screen->puppet_motion(7, string_t("ENTRY"), false, keep, 0.0));
    ASSERT_EQ(actor->held.size(), 1u);
    EXPECT_EQ(actor->held[0], keep);
    play(screen->set_pose(7, 5));
    EXPECT_EQ(actor->held.size(), 1u) << "the pose's passive replaces the motion's keep";
    EXPECT_NE(actor->held[0], keep);
}

TEST_F(screen_makers, ShakeAndTimeStopReachTheLayerAndTheImplement) {
    play(screen->make_shake_callback(0.5f, 0.4));
    ASSERT_EQ(core->view->shakes.size(), 1u);
    std::shared_ptr<void> kept;
    // The callback receives the only owning handle. The implement merely watches it, so the time
    // stop lasts exactly as long as somebody keeps the handle.
    play(screen->the_world([&kept](std::shared_ptr<void> handle) { kept = std::move(handle); }));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(screen->facade().implement->world_stop.expired());
    kept.reset();
    EXPECT_TRUE(screen->facade().implement->world_stop.expired());
}

TEST_F(screen_makers, MarkersAreWatchedAndHidden) {
    ASSERT_TRUE(actor);
    auto blocker = std::make_shared<int>(0);
    play(screen->make_marker_watch_callback(7, blocker));
    EXPECT_EQ(actor->marker.blockers.size(), 1u);
    // Set by hand so that hide_markers has something to clear.
    actor->marker.visible = 1;
    play(screen->hide_markers({7}));
    EXPECT_EQ(actor->marker.visible, 0);
    // The hold is shared by all screens, so its value is saved here and put back at the end.
    const uint8_t held = Interface::marker_hold();
    play(screen->make_marker_blind_callback(true));
    EXPECT_EQ(Interface::marker_hold(), 1);
    play(screen->make_marker_blind_callback(false));
    EXPECT_EQ(Interface::marker_hold(), 0);
    Interface::marker_hold() = held;
}

}  // namespace screen_makers_test
