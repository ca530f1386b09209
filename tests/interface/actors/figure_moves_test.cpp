// The other figure commands: move2's dust and hop, recipro's phases,
// dynamic's followed point, blur's after-images, hiscale, unit_wait and
// the swap's swing.
#include "actor_fixture.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/effect.h"
#include "interface/actors/figure_moves.h"

#include <cmath>
#include <vector>

namespace figure_moves_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using namespace dunvel::Interface;

// Runs the figure commands on a recording figure and compares positions, scales and visibility
// with values worked out by hand. Each test places unit 7, starts a command and advances it in
// chosen steps, some of which end a phase exactly or leap over several. Smoke puffs are caught by
// a creator function that the fixture installs in place of the usual one and takes out again at
// teardown; it writes into a list shared by the whole file, so the list is cleared before and
// after each test.
struct puff_t {
    D3DXVECTOR3 at;
    float size;
    D3DCOLOR colour;
    bool layer;
};
// At namespace scope because record_puff is a free function and has no fixture to write to.
std::vector<puff_t> puffs;

// The layer flag is read here because it is set just while the puff is being created. Returning
// null means that no effect comes to life, so the arguments are all that remains of it.
CEffect* record_puff(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    puffs.push_back({record.position, args.values[0], args.colours[0], InheritLayerFlag()});
    return nullptr;
}

struct moves_fixture : actor_fixture {
    // The initializer swaps the recorder in and keeps the creator that was there, which the
    // destructor must put back, or later tests would go on recording.
    EffectCreatorFunction previous = SetEffectCreator(EffectCreator::SmokePuff, record_puff);
    moves_fixture() {
        puffs.clear();
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
    }
    ~moves_fixture() override {
        SetEffectCreator(EffectCreator::SmokePuff, previous);
        puffs.clear();
    }
    std::shared_ptr<actor_t> actor;
    void make() { actor = add(7, 1, 2, 3); }
};

TEST_F(moves_fixture, Move2WithoutArcLeavesAShrinkingDustTrail) {
    make();
    auto move = start(make_move2_command(impl(), 7, {4, 3}, 2, 0.125, true, 0.0f));
    // Eight advances of 1/64 s make 0.125 s. Puffs fall due at 0.025, 0.05, 0.075 and 0.1 s, first
    // passed at advances 2 (0.031), 4 (0.063), 5 (0.078) and 7 (0.109).
    EXPECT_EQ(run_out(*move, 1.0 / 64.0), 8);
    // One at the first advance, then one each time 0.025 s more have passed
    // (advances 1, 2, 4, 5 and 7 of 8): sizes 6 - 5√r.
    ASSERT_EQ(puffs.size(), 5u);
    // r is the share of the way done: advance 1 of 8 gives 0.125 and a size of about 4.23, advance
    // 4 about 2.46, advance 7 about 1.32.
    EXPECT_NEAR(puffs[0].size, 6.0f - 5.0f * std::sqrt(0.125f), 1e-5f);
    EXPECT_NEAR(puffs[2].size, 6.0f - 5.0f * std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(puffs[4].size, 6.0f - 5.0f * std::sqrt(0.875f), 1e-5f);
    EXPECT_EQ(puffs[0].colour, 0xA0F0F0F0u);
    EXPECT_TRUE(puffs[0].layer);
    // The command must switch the flag off again, or effects made afterwards would inherit the
    // layer.
    EXPECT_FALSE(InheritLayerFlag());
    EXPECT_EQ(actor->logical, stratum::point_to_world({4.0f, 3.0f}));
    EXPECT_NEAR(actor->facing, 1.5707964f, 1e-6f);
}

TEST_F(moves_fixture, Move2WithArcPuffsAtTakeOffAndLandingOnly) {
    make();
    auto move = start(make_move2_command(impl(), 7, {4, 3}, -1, 0.2, true, 2.0f));
    // Half of the 0.2 s is the top of the arc, so the height is the full 2.0 given.
    step(0.1);
    EXPECT_NEAR(actor->logical.y, 2.0f, 1e-4f);
    run_out(*move, 0.05);
    ASSERT_EQ(puffs.size(), 2u);
    EXPECT_EQ(puffs[0].size, 6.0f);
    EXPECT_EQ(puffs[0].at, stratum::point_to_world({2.0f, 3.0f}));
    EXPECT_EQ(puffs[1].at, stratum::point_to_world({4.0f, 3.0f}));
}

TEST_F(moves_fixture, ReciproSetsItsEndsOnceEvenWhenAStepSkipsAPhase) {
    make();
    // Way out 0.2 s, hold 0, way back 0.2 s. Columns are 5 units apart, with column 2 at x = -15
    // and column 4 at -5, so halfway is -10.
    auto recipro = start(make_recipro_command(impl(), 7, {2, 3}, {4.0f, 3.0f}, 0.2, 0.0, 0.2));
    step(0.1);
    EXPECT_EQ(recipro->phase, 1);
    EXPECT_NEAR(actor->logical.x, -10.0f, 1e-5f);
    // Elapsed is 0.3 s: the way out ended at 0.2, and 0.1 of the way back leads to -10 again, this
    // time in phase 3.
    step(0.2);  // no hold: straight into the way back
    EXPECT_EQ(recipro->phase, 3);
    EXPECT_NEAR(actor->logical.x, -10.0f, 1e-5f);
    step(0.5);
    EXPECT_EQ(recipro->phase, 4);
    EXPECT_TRUE(recipro->finished());
    EXPECT_EQ(actor->logical, stratum::point_to_world({2.0f, 3.0f}));
    // A step over phases 1 to 3 sets the return point once.
    auto quick = start(make_recipro_command(impl(), 7, {3, 3}, {4.0f, 3.0f}, 0.1, 0.1, 0.1));
    actor->position_watch = std::make_shared<uint8_t>(0);
    // One step covers the 0.3 s of all three phases. The watch counts position changes, and was
    // put in after the start so that nothing from the start is counted.
    step(1.0);
    EXPECT_TRUE(quick->finished());
    EXPECT_EQ(*actor->position_watch, 1);
    EXPECT_EQ(actor->logical, stratum::point_to_world({3.0f, 3.0f}));
}

TEST_F(moves_fixture, DynamicFollowsTheOtherUnitsPoint) {
    auto other = add(8, 1, 6, 3);
    auto& point = figure_of(*other).points[3];
    point = std::make_shared<D3DXVECTOR3>(5.0f, 4.0f, 0.0f);
    make();
    auto dynamic = start(make_dynamic_command(impl(), 7, 8, 3, 0.2, 1.0f));
    EXPECT_EQ(dynamic->target, D3DXVECTOR3(5.0f, 4.0f, 0.0f));
    // From x = -15 to 5, halfway is -5; the height is the end's 4 plus the arc's 1.
    step(0.1);
    // Halfway, at the arc height above the end height.
    EXPECT_NEAR(actor->logical.x, -5.0f, 1e-4f);
    EXPECT_NEAR(actor->logical.y, 5.0f, 1e-4f);
    point->x = 10.0f;  // the point moves: the target follows
    step(0.1);
    EXPECT_TRUE(dynamic->finished());
    EXPECT_EQ(actor->logical, D3DXVECTOR3(10.0f, 4.0f, 0.0f));
}

TEST_F(moves_fixture, BlurMakesFadingAfterImagesWhileItsObjectLives) {
    make();
    auto watched = std::make_shared<int>(0);
    auto blur = start(make_blur_command(impl(), 7, watched));
    // The core owns the after-images until their fades end.
    const size_t before = core->keep_alive().size();
    std::vector<size_t> made;
    for (int i = 0; i < 6; ++i) {
        // A step is about 0.017 s, and images after the first fall due at multiples of 0.025 s.
        // The fourth step ends at 0.068, before 0.075, so it adds none. The run lasts about 0.1 s,
        // too short for an image to fade away and lower the count.
        step(1.0 / 59.0);
        made.push_back(core->keep_alive().size() - before);
    }
    // The first at once, then one per 0.025 s, at most one a sub-step.
    EXPECT_EQ(made, (std::vector<size_t>{1, 2, 3, 3, 4, 5}));
    watched.reset();
    step(1.0 / 59.0);
    step(1.0 / 59.0);
    EXPECT_TRUE(blur->finished());
}

TEST_F(moves_fixture, AfterImageFadesAndTurnsBlueInAThirdOfASecond) {
    make();
    auto copy = figure_of(*actor).clone();
    // The reference points into copy, which the test keeps, so the figure can still be read after
    // the image is gone.
    auto& image_figure = static_cast<dunvel::testing::recording_figure&>(*copy);
    auto image = std::make_shared<blur_t::fadeout_t>(copy);
    core->advancers().push(image);
    // The core now owns the image until its fade ends. Once the test drops its own pointer, the
    // end of the fade is what frees it, along with the tint that the figure watches.
    suicider::adopt(core->keep_alive(), image);
    EXPECT_EQ(*image->opacity, 0.75);
    EXPECT_EQ(image->tint->r, 128.0f / 255.0f);
    EXPECT_EQ(image->tint->b, 1.0f);
    // Half of the 0.3 s fade: opacity falls from 0.75 to 0.375 and red from 128 to 88.
    step(0.15);
    EXPECT_NEAR(*image->opacity, 0.375, 1e-12);
    EXPECT_EQ(image->tint->r, 88.0f / 255.0f);
    std::weak_ptr<blur_t::fadeout_t> weak = image;
    image.reset();
    step(0.15);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(image_figure.tints.back().expired());
}

TEST_F(moves_fixture, HiscaleGrowsWithTheRootOfTheHeight) {
    make();
    auto watched = std::make_shared<int>(0);
    // Full scale 2 is reached at height 60. At 15 the root of 15/60 is 0.5, which gives 1 + 0.5 x
    // (2 - 1) = 1.5.
    auto hiscale = start(make_hiscale_command(impl(), 7, watched, 60.0f, 2.0f));
    actor->set_position({actor->logical.x, 15.0f, actor->logical.z});
    step(0.01);
    EXPECT_NEAR(actor->scale_base, 1.5f, 1e-6f);
    actor->set_position({actor->logical.x, 60.0f, actor->logical.z});
    step(0.01);
    EXPECT_NEAR(figure_of(*actor).scale[0], 2.0f, 1e-6f);
    // Below the floor the scale is the floor's, never NaN.
    actor->set_position({actor->logical.x, -5.0f, actor->logical.z});
    step(0.01);
    EXPECT_EQ(actor->scale_base, 1.0f);
    watched.reset();
    step(0.01);
    EXPECT_EQ(actor->scale_base, 1.0f);
    EXPECT_TRUE(hiscale->finished());
}

TEST_F(moves_fixture, UnitWaitOnNothingEndsEvenWhilePaused) {
    make();
    // An empty object counts as already released. The wait looks at the object and not at the
    // clock, so it also ends on steps in which time does not run.
    auto wait = start(make_unit_wait_command(impl(), 7, {}));
    step(0.01, false);
    EXPECT_TRUE(wait->finished());
    auto held = std::make_shared<int>(0);
    auto other = start(make_unit_wait_command(impl(), 7, held));
    step(0.01, false);
    EXPECT_FALSE(other->finished());
    held.reset();
    step(0.01, false);
    EXPECT_TRUE(other->finished());
}

TEST_F(moves_fixture, SwapAppearsSwingingThroughTheSmallerXSide) {
    make();
    auto watched = std::make_shared<int>(0);
    // The way in is a half circle around (2, 2.8) with radius 0.2: from (2, 2.6) through (1.8,
    // 2.8) to the cell (2, 3).
    auto swap = start(make_swap_command(impl(), 7, true, {2.0f, 3.0f}, 0.4, watched));
    step(0.1);  // waits for its object
    EXPECT_EQ(swap->elapsed, 0.0);
    watched.reset();
    // Long enough to start the swing, too short to move the figure measurably from its first
    // point.
    step(1e-9);
    auto& figure = figure_of(*actor);
    ASSERT_EQ(figure.visibility().size(), 1u);
    const D3DXVECTOR3 from = stratum::point_to_world({2.0f, 2.6f});
    EXPECT_NEAR(figure.position.x, from.x, 1e-3f);
    EXPECT_NEAR(figure.position.z, from.z, 1e-3f);
    // 0.2 of 0.4 s is half the swing, and the visibility has climbed to the same half.
    step(0.2);
    // Half way: the side of smaller x, half visible.
    EXPECT_NEAR(figure.position.x, stratum::point_to_world({1.8f, 2.8f}).x, 1e-3f);
    EXPECT_NEAR(figure.visibility()[0], 0.5, 1e-6);
    step(0.2);
    EXPECT_TRUE(swap->finished());
    EXPECT_EQ(figure.position, stratum::point_to_world({2.0f, 3.0f}));
    EXPECT_NEAR(figure.visibility()[0], 0.5, 1e-6);  // keeps its last value
    // The actor's own position never moved.
    EXPECT_EQ(actor->logical, stratum::point_to_world({2.0f, 3.0f}));
}

TEST_F(moves_fixture, SwapLeavesTheOtherWayAndFadesOut) {
    make();
    // With no object to wait for, the swing starts on the first step.
    auto swap = start(make_swap_command(impl(), 7, false, {2.0f, 3.0f}, 0.4, {}));
    step(1e-9);
    auto& figure = figure_of(*actor);
    EXPECT_NEAR(figure.position.z, stratum::point_to_world({2.0f, 3.0f}).z, 1e-3f);
    step(0.2);
    // Leaving passes the side of larger x, opposite to the way in, so two units changing places do
    // not cross on the same side.
    EXPECT_NEAR(figure.position.x, stratum::point_to_world({2.2f, 2.8f}).x, 1e-3f);
    EXPECT_NEAR(figure.visibility()[0], 0.5, 1e-6);
    step(0.2);
    EXPECT_TRUE(swap->finished());
    // The figure is set back on its cell when the command ends, not left at the far end of the
    // swing.
    EXPECT_EQ(figure.position, stratum::point_to_world({2.0f, 3.0f}));
}

}  // namespace figure_moves_test
