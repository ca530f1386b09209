// The actor's timed parts: the visibility pulse, the floating bob, the show
// and hide fades (with the marker they block), the scale change, and the
// take-along holders behind inverted colours and frozen motion.
#include "actor_fixture.h"
#include "interface/actors/markers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace timed_parts_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::actor_t;

// Checks the effects that run on an actor over time by stepping the core and reading the recording
// figure. Pulses and fades act through visibility modifiers, where an empty list means fully
// visible with nothing attached. Inverting and freezing hang on objects the caller owns: each
// effect lasts while its object lives, and the newest living one decides whether the actor is
// stopped. Some results change as soon as an owner is released, others are checked only after a
// step.
struct timed_parts_test : actor_fixture {
    timed_parts_test() { load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"); }

    std::shared_ptr<actor_t> add_actor(int32_t unit, bool hideable = true, int32_t kind = 0) {
        auto made = init(unit, 1);
        // This flag decides whether ignite may fade the actor; with 0 it does nothing.
        made->flag_a = hideable ? 1 : 0;
        made->appearance = kind;
        return ui->implement->add_actor(made);
    }
};

TEST_F(timed_parts_test, PulseRisesHoldsAndFallsThenLetsGo) {
    struct Case {
        // `end` is the whole length counted from the start, including the fall, so the hold is end
        // - rise - fall. In the first case that is 0.5 s: the value stays at 0.5 until 0.5 s, is
        // halfway back at 0.75 s (0.75) and reaches 1.0 at 1 s.
        double to, end, rise, fall;
        std::vector<double> seen;  // the modifier after each quarter second; -1: released
    };
    const Case cases[] = {
        {0.5, 1.0, 0.0, 0.5, {0.5, 0.5, 0.75, 1.0, -1}},  // no rise: at `to` on the first step
        {0.0, 1.0, 0.5, 0.5, {0.5, 0.0, 0.5, 1.0, -1}},   // no hold
        {1.0, 0.5, 0.25, 0.25, {1.0, 1.0, -1}},
    };
    for (const Case& c : cases) {
        auto actor = add_actor(10);
        auto& figure = figure_of(*actor);
        actor->time_alpha(c.to, c.end, c.rise, c.fall);
        for (size_t i = 0; i < c.seen.size(); ++i) {
            step(0.25);
            const std::vector<double> values = figure.visibility();
            // Released means that no modifier is left on the figure. That comes one step after the
            // value has returned to 1.0.
            if (c.seen[i] < 0.0)
                EXPECT_TRUE(values.empty()) << c.to << " step " << i;
            else
                EXPECT_EQ(values, std::vector<double>{c.seen[i]}) << c.to << " step " << i;
        }
        // The unit is removed so that the next case starts with a fresh actor under the same id.
        ui->implement->erase_actor(10);
    }
}

TEST_F(timed_parts_test, FloatingBobsAndKeepsItsHeightWhileStopped) {
    auto actor = add_actor(10);
    actor->floating(true);
    step(0.5);
    // The height follows 1 - sin(t) + 0.1, with t the time spent bobbing: about 0.62 at 0.5 s.
    const float first = static_cast<float>(1.0 - std::sin(0.5) + 0.1);
    EXPECT_FLOAT_EQ(actor->offset.y, first);
    EXPECT_FLOAT_EQ(figure_of(*actor).position.y, actor->logical.y + first);
    step(0.5, false);
    EXPECT_FLOAT_EQ(actor->offset.y, first);

    auto stopper = std::make_shared<int>(0);
    actor->invert_color(stopper, true);
    EXPECT_TRUE(actor->is_stopped());
    step(0.5);
    EXPECT_FLOAT_EQ(actor->offset.y, first);
    stopper.reset();
    EXPECT_FALSE(actor->is_stopped());
    // Neither the non-running step nor the stopped one counted, so the bob goes on from 0.5 to 1.0
    // s and not to 2.0, without a jump.
    step(0.5);
    EXPECT_FLOAT_EQ(actor->offset.y, static_cast<float>(1.0 - std::sin(1.0) + 0.1));

    // Switching the bob off leaves the actor at its present height; it is not brought back down.
    actor->floating(false);
    step(0.5);
    EXPECT_FLOAT_EQ(actor->offset.y, static_cast<float>(1.0 - std::sin(1.0) + 0.1));
}

TEST_F(timed_parts_test, HideThenShowTurnsBackFromWhereTheFadeWas) {
    auto actor = add_actor(10, true, 2);
    auto& figure = figure_of(*actor);
    actor->marker.marked = 1;
    actor->ignite(false, false);
    EXPECT_EQ(actor->marker.done, 0);  // the hiding modifier blocks it
    // A full fade takes 0.5 s, so a quarter second of hiding gets halfway.
    step(0.25);
    EXPECT_EQ(figure.visibility(), std::vector<double>{0.5});
    // Showing starts from the present 0.5, not from 0: 0.125 s adds a quarter, and after 0.25 s
    // the modifier is gone.
    actor->ignite(true, false);
    EXPECT_EQ(actor->fade_alpha, nullptr);
    step(0.125);
    EXPECT_EQ(figure.visibility(), std::vector<double>{0.75});
    step(0.125);
    EXPECT_TRUE(figure.visibility().empty());
    step();  // the watcher sees the blocker gone
    EXPECT_EQ(actor->marker.done, 1);

    // Hidden at once, then shown at once.
    actor->ignite(false, true);
    // No step in between: the at-once form acts within the call, in both directions.
    EXPECT_EQ(figure.visibility(), std::vector<double>{0.0});
    actor->ignite(true, true);
    EXPECT_TRUE(figure.visibility().empty());
}

TEST_F(timed_parts_test, IgniteLeavesUnhideableAndNeverHiddenActorsAlone) {
    auto fixed = add_actor(10, false);
    fixed->ignite(false, false);
    step(0.25);
    EXPECT_TRUE(figure_of(*fixed).visibility().empty());
    EXPECT_EQ(fixed->fade_alpha, nullptr);
    auto shown = add_actor(11);
    // There is no hiding to undo, so no fade node is started.
    shown->ignite(true, false);
    step(0.25);
    EXPECT_TRUE(figure_of(*shown).visibility().empty());
    EXPECT_TRUE(shown->fade_node.expired());
}

TEST_F(timed_parts_test, ScaleMovesTheBaseOverItsDuration) {
    auto actor = add_actor(10);
    auto& figure = figure_of(*actor);
    actor->scale(3.0f, 1.0);
    // From 1 to 3 in one second is 0.5 for each quarter second, and the figure's own scale follows
    // in the same step.
    const float seen[] = {1.5f, 2.0f, 2.5f, 3.0f};
    for (const float s : seen) {
        step(0.25);
        EXPECT_FLOAT_EQ(actor->scale_base, s);
        EXPECT_FLOAT_EQ(figure.scale[1], s);
    }
    actor->scale(0.5f, 0.0);  // no duration: the target on the first step
    step(0.25);
    EXPECT_FLOAT_EQ(actor->scale_base, 0.5f);
}

TEST_F(timed_parts_test, NewestLiveInvertEntryDecidesAndStopsFreezeTheFigure) {
    auto actor = add_actor(10);
    auto& figure = figure_of(*actor);
    // Passives are counted against this starting number, so whatever the figure already carries
    // does not matter.
    const size_t passives = figure.live_passives();
    auto older = std::make_shared<int>(1);
    auto newer = std::make_shared<int>(2);
    EXPECT_FALSE(figure.inverted());
    actor->invert_color(older, true);
    actor->invert_color(newer, false);
    EXPECT_FALSE(actor->is_stopped());
    EXPECT_TRUE(figure.inverted()) << "an entry that does not stop still inverts";
    // Only the stopping entry adds a passive; the one that merely inverts does not.
    EXPECT_EQ(figure.live_passives(), passives + 1);
    // With the newer entry gone the decision falls back to the older one, at once and without a
    // step.
    newer.reset();
    EXPECT_TRUE(actor->is_stopped());
    EXPECT_TRUE(figure.inverted()) << "the older entry still lives";
    older.reset();
    step();  // the take-along service purges the holders
    EXPECT_FALSE(actor->is_stopped());
    EXPECT_FALSE(figure.inverted());
    EXPECT_EQ(figure.live_passives(), passives);
    EXPECT_TRUE(actor->invert_holder.expired());
    // With no owner there is nothing to tie the effect to, so no holder is made.
    actor->invert_color(nullptr, true);
    EXPECT_TRUE(actor->invert_holder.expired());
}

TEST_F(timed_parts_test, LiveHolderEntriesMoveOntoARebuiltFigure) {
    // The second race gives the rebuild below something to change to, and with it a new figure.
    load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n2 \"S\" 8 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
    auto actor = add_actor(10);
    auto& old_figure = figure_of(*actor);
    const size_t before = old_figure.live_passives();
    auto kept = std::make_shared<int>(1);
    auto gone = std::make_shared<int>(2);
    actor->invert_color(kept, true);
    actor->invert_color(gone, true);
    // Released before the rebuild, so just one of the two entries may move: the new figure must
    // receive exactly one FREEZE passive.
    gone.reset();
    actor->rebuild(static_cast<gameid::RACE_ID>(2), 1.0f, 1.0f, 0);
    auto& new_figure = figure_of(*actor);
    ASSERT_NE(&new_figure, &old_figure);
    EXPECT_EQ(old_figure.live_passives(), before);
    EXPECT_EQ(std::count(new_figure.calls.begin(), new_figure.calls.end(), std::string("passive FREEZE 3 0")), 1);
    EXPECT_TRUE(actor->is_stopped());
    EXPECT_TRUE(new_figure.inverted());
    EXPECT_FALSE(old_figure.inverted()) << "the old figure's request went with its entry";
    kept.reset();
    step();  // the take-along service purges the holders
    EXPECT_FALSE(new_figure.inverted());
}

}  // namespace timed_parts_test
