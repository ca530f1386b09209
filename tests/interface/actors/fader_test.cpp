// The fader (ramps, keys, holds, restore times, its end), the dead command,
// the warp executor (the copy and the grower, facings, the way back) and the
// effects sweep.
#include "actor_fixture.h"

#include "interface/actors/fader.h"
#include "interface/actors/warp.h"
#include "support/fake_core_services.h"
#include "support/fake_scene_services.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace fader_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using namespace dunvel::Interface;

// Drives the fader, the dead command, the warp executor and the effects sweep with hand-made time
// steps and reads back levels, scales and positions. A fade request lives as long as the counter
// it was pushed with, so the tests end one by resetting the counter and stepping, which lets the
// fader notice. The fader turns the live requests into one level, and the figure sees that level
// as an entry in its visibility list. A warp builds on this: its executor shows a hidden actor for
// as long as the executor itself lives.
struct fader_fixture : actor_fixture {
    fader_fixture() { load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"); }
    std::shared_ptr<actor_t> actor;
    void make() { actor = add(7, 1, 2, 3); }
    // With no fader, or a fader without a level, the actor counts as fully visible.
    double level() const { return actor->fader && actor->fader->level ? *actor->fader->level : 1.0; }
    static std::shared_ptr<int> counter() { return std::make_shared<int>(0); }
};

TEST_F(fader_fixture, AnInstantHideComesBackOverTheDefaultTimeWhenReleased) {
    make();
    auto held = counter();
    // An instant request takes effect inside the push, so the level is 0 before any step.
    push_fade(*actor, held, fade_time::at_once(), fade_time::by_default(), 0, 0.0);
    EXPECT_EQ(level(), 0.0);
    EXPECT_EQ(figure_of(*actor).visibility(), (std::vector<double>{0.0}));
    held.reset();
    // The default way back takes 0.25 s, so half of it gives 0.5. This differs from the 0.15 s
    // that a default ramp down with key 0 takes.
    step(0.125);
    EXPECT_DOUBLE_EQ(level(), 0.5);
    step(0.125);
    EXPECT_EQ(level(), 1.0);
    // Back at 1 with no request left: the fader goes with its level.
    std::weak_ptr<actor_t::fader_t> fader = actor->fader;
    step(0.01);
    EXPECT_TRUE(fader.expired());
    EXPECT_TRUE(figure_of(*actor).visibility().empty());
}

TEST_F(fader_fixture, DefaultRampsDependOnTheKeysSign) {
    make();
    struct Case {
        int32_t key;
        double seconds;
    };
    // Key 0 gives 0.15 s and key -1 gives 0.25 s. The ramp is linear, so half the time gives half
    // the level.
    for (const Case c : {Case{0, 0.15}, Case{-1, 0.25}}) {
        auto held = counter();
        push_fade(*actor, held, fade_time::by_default(), fade_time::by_default(), c.key, 0.0);
        EXPECT_EQ(actor->fader->duration(), c.seconds);
        step(c.seconds / 2);
        EXPECT_NEAR(level(), 0.5, 1e-12) << c.key;
        step(c.seconds / 2);
        EXPECT_NEAR(level(), 0.0, 1e-12) << c.key;
        held.reset();
        // Drops the fader so that the next case starts again from full visibility.
        actor->fader.reset();
    }
}

TEST_F(fader_fixture, TheLowestLiveKeyRules) {
    make();
    auto one = counter(), zero = counter();
    push_fade(*actor, one, fade_time::at_once(), fade_time::at_once(), 1, 0.5);
    // Key 0 is below key 1, so its level 0.2 replaces 0.5 at once; the other request stays in the
    // list and rules again when this one is released.
    push_fade(*actor, zero, fade_time::at_once(), fade_time::at_once(), 0, 0.2);
    EXPECT_EQ(level(), 0.2);
    zero.reset();
    step(0.01);
    EXPECT_EQ(level(), 0.5);
}

TEST_F(fader_fixture, AShowRequestInFrontKeepsTheActorVisible) {
    make();
    auto hide = counter(), show = counter();
    push_fade(*actor, hide, fade_time::at_once(), fade_time::at_once(), 0, 0.0);
    // Key -2 lies before the hide's key 0, so the show wins while its counter lives. The hide is
    // still waiting behind it and takes the level back to 0 once the show is released.
    actor->push_show(show, fade_time::at_once(), fade_time::at_once(), -2);
    step(0.01);
    EXPECT_EQ(level(), 1.0);
    EXPECT_FALSE(actor->fader->is_holding());
    show.reset();
    step(0.01);
    EXPECT_EQ(level(), 0.0);
    // A show whose counter is already gone does nothing.
    actor->push_show(std::weak_ptr<const void>(), fade_time::at_once(), fade_time::at_once(), -2);
    EXPECT_EQ(actor->fader->entries.size(), 1u);
}

TEST_F(fader_fixture, AnInstantRestoreTimeMakesLaterRampsInstant) {
    make();
    auto held = counter();
    // One second down and an instant restore: the first advance of 0.1 s gives 0.9, and the
    // second, now under the restore time, jumps straight to 0 instead of reaching 0.8.
    push_fade(*actor, held, fade_time::in(1.0), fade_time::at_once(), 0, 0.0);
    EXPECT_FALSE(actor->fader->is_instant());
    step(0.1);  // the first advance ramps, then keeps the restore time
    EXPECT_NEAR(level(), 0.9, 1e-12);
    EXPECT_TRUE(actor->fader->is_instant());
    step(0.1);
    EXPECT_EQ(level(), 0.0);
}

TEST_F(fader_fixture, LevelsAreClampedAndNanIsZero) {
    make();
    auto held = counter();
    push_fade(*actor, held, fade_time::at_once(), fade_time::at_once(), 0, 0.5);
    struct Case {
        double given, kept;
    };
    for (const Case c : {Case{std::numeric_limits<double>::quiet_NaN(), 0.0}, Case{-2.0, 0.0}, Case{7.0, 1.0}}) {
        // Key -5 lies before the 0 already there, and a later push with the same key must be found
        // at the front: the last case reads 1.0 although the two before it left 0.0. NaN needs its
        // own case because comparisons with it are false, so a plain clamp can let it through.
        actor->fader->push(held, -5, true, fade_time::at_once(), fade_time::at_once(), c.given);
        EXPECT_EQ(actor->fader->entries.front().level, c.kept) << c.given;
    }
}

TEST_F(fader_fixture, AFaderWithoutItsActorStillEnds) {
    make();
    auto held = counter();
    push_fade(*actor, held, fade_time::at_once(), fade_time::by_default(), 0, 0.0);
    // This reference keeps the fader alive after the actor is erased and released, so that its
    // last ramp runs with no actor to act on.
    std::shared_ptr<actor_t::fader_t> fader = actor->fader;
    ui->implement->erase_actor(7);
    actor.reset();
    held.reset();
    // 1.5 s is well beyond the 0.25 s default way back.
    for (int i = 0; i < 30; ++i) step(0.05);
    EXPECT_FALSE(fader->level);
}

TEST_F(fader_fixture, DeadFadesOutInHalfASecondThenErases) {
    make();
    auto dead = ui->dead(7, false);
    ui->main_driver()->push(dead);
    step(0.25);
    EXPECT_NEAR(*dead->level, 0.5, 1e-12);
    EXPECT_TRUE(ui->implement->find_actor(7));
    // Erasure falls on the same step that finishes the fade. The test's own reference to the actor
    // keeps the figure readable afterwards.
    step(0.25);
    EXPECT_TRUE(dead->finished());
    EXPECT_FALSE(ui->implement->find_actor(7));
    // The figure stays invisible until the core lets the level go.
    EXPECT_FALSE(core->deferred.empty());
    EXPECT_LE(figure_of(*actor).visibility().back(), 0.0);
}

TEST_F(fader_fixture, ImmediateDeadErasesOnTheFirstRunningAdvance) {
    make();
    auto dead = ui->dead(7, true);
    ui->main_driver()->push(dead);
    // DBL_MIN is the smallest positive normal double: practically invisible, yet above 0, so the
    // fade is not over until time runs. The paused step therefore leaves the actor, and a
    // millionth of a second is enough to erase it.
    EXPECT_EQ(*dead->level, DBL_MIN);
    step(0.01, false);
    EXPECT_TRUE(ui->implement->find_actor(7));
    step(1e-6);
    EXPECT_FALSE(ui->implement->find_actor(7));
    // Without an actor the command finishes at start.
    auto none = ui->dead(8, true);
    ui->main_driver()->push(none);
    EXPECT_TRUE(none->finished());
}

struct warp_fixture : fader_fixture {
    // The origin is the cell where make() puts unit 7, with direction 2 to face on the way back;
    // the direction at the destination is what the tests vary.
    std::shared_ptr<warp_t> record(int32_t destination_direction) {
        auto made = std::make_shared<warp_t>();
        made->actor_id = 7;
        auto path = std::make_shared<warp_path_t>();
        path->origin = {2, 3};
        path->origin_direction = 2;
        path->destination = {5, 1};
        path->destination_direction = destination_direction;
        made->source = path;
        return made;
    }
};

TEST_F(warp_fixture, TheActorGrowsAtTheDestinationWhileACopyShrinks) {
    make();
    // Must exist before the executor is made, since the sound is played as it starts.
    dunvel::testing::fake_sound sound;
    actor->facing = 0.25f;
    auto warp = record(7);
    warp->ready = false;
    auto executor = executor_for(*warp, *actor);
    ASSERT_TRUE(executor);
    // Asking again for the same record returns the running executor; a second one would play the
    // sound twice and make another copy.
    EXPECT_EQ(executor_for(*warp, *actor), executor);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"sb036"}));
    EXPECT_EQ(actor->logical, stratum::point_to_world({5.0f, 1.0f}));
    // A direction counts eighths of a turn: 7 x 45 degrees is 315, kept as -45, which is -0.785 in
    // radians.
    EXPECT_NEAR(actor->facing, -0.78539816f, 1e-6f);
    EXPECT_EQ(figure_of(*actor).base_a, 2.0f);  // lift 2 + the record's base value 0
    // The copy starts at the actor's size and the actor at 0.
    dunvel::testing::recording_figure* copy = figures.last();
    ASSERT_NE(copy, &figure_of(*actor));
    EXPECT_EQ(figure_of(*actor).scale[0], 0.0f);
    // Both scales run over 0.2 s, so at 0.1 s the shrinking copy and the growing actor meet at
    // 0.5.
    step(0.1);
    EXPECT_NEAR(copy->scale[0], 0.5f, 1e-6f);
    EXPECT_NEAR(figure_of(*actor).scale[0], 0.5f, 1e-6f);
    step(0.1);
    EXPECT_EQ(figure_of(*actor).scale[0], 1.0f);
    // Another unit gets no executor.
    auto other = record(7);
    other->actor_id = 8;
    EXPECT_FALSE(executor_for(*other, *actor));
}

TEST_F(warp_fixture, ASecondJumpStartsTheCopyAtTheGrowersSize) {
    make();
    auto warp = record(4);
    auto executor = executor_for(*warp, *actor);
    // 0.05 of 0.2 s gives 0.25. The next copy must start from this size, not from 1, or the figure
    // would visibly jump.
    step(0.05);  // the grower is at a quarter
    (void)executor->jump(*actor, stratum::point_to_world({3.0f, 3.0f}), 8, 0.0f);
    dunvel::testing::recording_figure* copy = figures.last();
    step(0.1);  // half of the 0.2 s shrink from 0.25
    EXPECT_NEAR(copy->scale[0], 0.125f, 1e-6f);
    // Direction 8 keeps the facing.
    EXPECT_NEAR(actor->facing, 3.14159265f, 1e-6f);
    EXPECT_FALSE(std::isnan(figure_of(*actor).yaw));
}

TEST_F(warp_fixture, AHiddenActorIsShownWhileTheExecutorLivesAndWarpsBack) {
    make();
    auto hide = counter();
    push_fade(*actor, hide, fade_time::at_once(), fade_time::at_once(), 0, 0.0);
    auto warp = record(0);
    auto executor = executor_for(*warp, *actor);
    step(0.01);
    // The executor's show request outranks the hide of key 0, although the hide is still held.
    EXPECT_EQ(level(), 1.0);
    // The copy left behind stays invisible.
    EXPECT_EQ(figures.last()->visibility().back(), 0.0);
    // Ending the executor does two things at the next step: the hide rules again, and the actor
    // returns to its origin.
    executor.reset();
    step(0.01);
    EXPECT_EQ(level(), 0.0);
    // The way back: at the origin facing direction 2.
    EXPECT_EQ(actor->logical, stratum::point_to_world({2.0f, 3.0f}));
    EXPECT_NEAR(actor->facing, 1.5707964f, 1e-6f);
}

TEST(effects_sweep, ThirtyUpdatesWithTheSecondLayerHeldThenTheMaskComesBack) {
    dunvel::testing::fake_scene_services scene;
    scene_services::effect_state_t& state = scene_services::effect_state();
    // Unusual values, so that the checks at the end can tell restored state from state that was
    // merely reset.
    state.update_mask = 0x12u;
    state.frame_step = 0.5;
    state.frame_flags[0] = state.frame_flags[1] = 1;
    effects_sweep();
    // Thirty updates with three entries each. Entry 89 is the last of the thirtieth update, and
    // its mask 4294967293 is 0xFFFFFFFD, which has every bit set but bit 1.
    ASSERT_EQ(scene.log.size(), 90u);
    EXPECT_EQ(scene.log[0], "refresh view");
    EXPECT_EQ(scene.log[1], "effect lights");
    EXPECT_EQ(scene.log[89], "update flag 0 mask 4294967293");
    EXPECT_EQ(state.update_mask, 0x12u);
    EXPECT_EQ(state.frame_step, 0.5);
    // Unlike the mask and the step, the frame flags are not restored: both end at 0.
    EXPECT_EQ(state.frame_flags[0], 0);
    EXPECT_EQ(state.frame_flags[1], 0);
}

}  // namespace fader_test
