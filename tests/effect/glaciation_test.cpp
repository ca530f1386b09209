// Glaciation and ice spikes: the closing sounds at T and the end at
// T + 1.9 s, five spikes in a long first step ending with the ground-level
// entry 24, the two timer billboards, a tilted spike with its dressing
// straight above the foot, a spike without sparkles, the heal cross's ring
// alpha, and a spike whose mesh fails: skipped, counted, dressed.
#include "element_harness.h"

#include "effect/skills/glaciation.h"

#include <cmath>

namespace glaciation_test {

using namespace effecttest;
using namespace efEffect;

using Glaciation = element_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(Glaciation, ClosesAtItsDurationAndEndsOnePointNineLater) {
    // The end is always the duration plus 1.9: 0.6 gives 2.5 and 1.3 gives 3.2. Both durations are
    // whole multiples of the 0.05 s step, so closing and end fall on a step and not between two.
    const struct {
        double duration, closes, ends;
    } cases[] = {{0.6, 0.6, 2.5}, {1.3, 1.3, 3.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        ReleaseAllEffects();
        sounds().clear();
        new CGlaciation(&kAt, c.duration, 0.0, 1.0f);
        // Both opening sounds come from the constructor, before any update has run.
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef376", "ef051"}));
        double closed = -1.0, t = 0.0;
        UpdateAllEffects(0.0);
        while (!live<CGlaciation>().empty() && t < 5.0) {
            UpdateAllEffects(0.05);
            t += 0.05;
            // "ef803" is the last of the four closing sounds. The test for a negative value keeps
            // the first time it is seen, since the loop runs on for another 1.9 s.
            if (closed < 0.0 && played("ef803") == 1) closed = t;
        }
        EXPECT_NEAR(closed, c.closes, 1e-6);
        EXPECT_NEAR(t, c.ends, 1e-6);
        // Two opening and four closing sounds; nothing more is played between closing and end.
        EXPECT_EQ(sounds().size(), 6u);
        EXPECT_EQ(std::vector<std::string>(sounds().end() - 4, sounds().end()),
                  (std::vector<std::string>{"ef095", "ef376", "ef806", "ef803"}));
    }
}

TEST_F(Glaciation, AFiftiethStepMakesFiveSpikesAndTheLastIsOnTheGround) {
    auto* glaciation = new CGlaciation(&kAt, 0.6, 0.0, 1.0f);
    UpdateAllEffects(0.0);
    UpdateAllEffects(0.05);
    // One spike is due every 0.01 s, so a step of 0.05 s has to make five.
    EXPECT_EQ(glaciation->spikes, 5);
    // The spikes made in this step get the time left until T as their lifetime: 0.6 - 0.05 = 0.55.
    EXPECT_EQ(models_with_lifetime(0.55), 5) << "each lives until T";
    for (int i = 0; i < 4; ++i) UpdateAllEffects(0.05);
    // Four more steps bring the time to 0.25 s and the count to 25, which uses table entries 0 to
    // 24.
    EXPECT_EQ(glaciation->spikes, 25);
    const auto& directions = GlaciationSpikeDirections();
    EXPECT_EQ(directions[0], D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(directions[24].y, 0.0f);
    // The angle is 20 + 300 = 320 degrees. atan2 answers between -180 and 180, so a full turn is
    // taken off to compare with -40.
    EXPECT_NEAR(std::atan2(directions[24].z, directions[24].x), 3.1415927f / 9.0f + 5.0f * 3.1415927f / 3.0f -
                                                                     2.0f * 3.1415927f, 1e-5);
    // Entry 1 is raised 67.5 degrees above the ground, so its y is about 0.924.
    EXPECT_NEAR(directions[1].y, std::sin(3.0f * 3.1415927f / 8.0f), 1e-6);
}

TEST_F(Glaciation, TheTimerBillboardIsWholeAtScaleOneAndGrowsBelowIt) {
    CGlaciation whole(&kAt, 1.3, 0.0, 1.0f);
    EXPECT_EQ(whole.timer->half_size, D3DXVECTOR2(100.0f, 100.0f));
    EXPECT_EQ(whole.timer->anchor, D3DXVECTOR2(0.0f, 0.0f));

    CGlaciation growing(&kAt, 1.3, 0.0, 0.26f);  // effect 101 at scale 2
    EXPECT_EQ(growing.timer->half_size, D3DXVECTOR2(0.0f, 0.0f));
    EXPECT_EQ(growing.timer->anchor, D3DXVECTOR2(0.0f, 1.0f));
    // Update is called directly, so the time must be set first. At 0.15 of the duration the half
    // size is 3.12, which is 12 times the scale of 0.26.
    growing.elapsed = 0.15 * 1.3;
    ASSERT_TRUE(growing.Update(0.15 * 1.3));
    EXPECT_NEAR(growing.timer->half_size.x, 3.12f, 1e-5);
    EXPECT_NEAR(growing.timer->half_size.y, 3.12f, 1e-5);
    std::vector<EffectScreenRect> rects;
    growing.GetScreenRects(&rects);
    EXPECT_EQ(rects.size(), 1u);
}

TEST_F(Glaciation, ATiltLeansTheSpikeWhileItsGlowsAndCrossStayAboveTheFoot) {
    const D3DXVECTOR3 foot(1.0f, 0.0f, 2.0f), tilt(0.3f, 0.0f, 0.0f);
    CEffectModel* spike = SpawnIceSpike(&foot, &tilt, 0.5f);
    ASSERT_NE(spike, nullptr);
    EXPECT_EQ(spike->up_axis, 1);
    EXPECT_GT(spike->axis.x, 0.0f);
    // The tilt is added to the upright direction, giving (0.3, 1, 0). Comparing x / y makes the
    // check hold whether or not the axis is normalised.
    EXPECT_NEAR(spike->axis.x / spike->axis.y, 0.3f, 1e-5);
    EXPECT_EQ(spike->lifetime, 0.8);
    for (const char* name : {"ball_02", "cross_01", "circle_01"})
        for (CBillboard* b : pieces(5, name)) {
            // Compared exactly: the dressing takes the foot's own x and z and is not shifted along
            // the lean. The height is left unchecked.
            EXPECT_EQ(b->param.position.x, foot.x) << name;
            EXPECT_EQ(b->param.position.z, foot.z) << name;
        }
    EXPECT_EQ(static_cast<int>(pieces(5, "ball_02").size()), 3);
    EXPECT_EQ(static_cast<int>(pieces(2, "wind_00").size()), 4);
}

TEST_F(Glaciation, ASpikeWithoutAShatterCountBreaksWithoutSparkles) {
    for (const uint32_t n : {0u, 3u}) {
        SCOPED_TRACE(n);
        ReleaseAllEffects();
        CEffectModel* spike = MakeIceSpike(kAt, 1.0f, 4.0f, 0.5, std::nullopt, n, -240, 4);
        ASSERT_NE(spike, nullptr);
        EXPECT_EQ(spike->model.segments, 4u);
        EXPECT_FALSE(ShatterIceSpike(spike));
        int sparkles = 0;
        // Only CBBAfter pieces count as sparkles, so any other kind of billboard with the same
        // texture is left out.
        for (CBillboard* b : pieces(5, "cross_00")) sparkles += dynamic_cast<CBBAfter*>(b) != nullptr;
        // A count of 3 gives two sparkles, not three; the ice shards below must come with either
        // count.
        EXPECT_EQ(sparkles, n == 0 ? 0 : 2);
        EXPECT_GT(static_cast<int>(pieces(5, "ice_00").size()), 0);
    }
}

TEST_F(Glaciation, AHealCrossRingTakesAThirdOfTheCrossAlpha) {
    const D3DXVECTOR3 at(0.0f, 1.0f, 0.0f);
    SpawnHealCross(&at, 0xFF6464C8u, 1.5, 2.0f, 0.7853982f, 0.25);
    ASSERT_EQ(pieces(5, "cross_01").size(), 1u);
    ASSERT_EQ(pieces(5, "circle_01").size(), 1u);
    const CBillboard* cross = pieces(5, "cross_01")[0];
    const CBillboard* ring = pieces(5, "circle_01")[0];
    EXPECT_EQ(cross->param.colour, 0xFF6464C8u);
    // Only the alpha changes: 0xFF is 255, a third of it is 85, which is 0x55.
    EXPECT_EQ(ring->param.colour, 0x556464C8u);
    EXPECT_EQ(cross->half_size, D3DXVECTOR2(0.0f, 0.0f));
    EXPECT_FLOAT_EQ(ring->half_size.x, 0.6f);
    // The last argument is a delay, held as a negative elapsed. Cross and ring get the same one,
    // so they start together.
    EXPECT_EQ(cross->elapsed, -0.25);
    EXPECT_EQ(ring->elapsed, -0.25);
}

TEST_F(Glaciation, ASpikeWhoseMeshFailsIsSkippedButCountedAndDressed) {
    auto* glaciation = new CGlaciation(&kAt, 0.6, 0.0, 1.0f);
    UpdateAllEffects(0.0);
    mark_pieces();
    // Armed after the first update and just before a step of 0.01 s, which makes a single spike,
    // so the failure can only hit that one.
    platform::testing::d3d9_fail_next_buffer(platform::testing::d3d9_buffer_step::create);
    UpdateAllEffects(0.01);
    // Cleared at once so that the next spike's mesh can be built.
    platform::testing::d3d9_clear_buffer_failures();
    // The counter moves on despite the failure, so the next step goes on to the next direction and
    // does not try this one again.
    EXPECT_EQ(glaciation->spikes, 1);
    EXPECT_EQ(model_count(), 0);
    EXPECT_EQ(fresh(5, "ball_02"), 0) << "no glows without the spike";
    EXPECT_EQ(fresh(5, "cross_01"), 1) << "its cross still comes";
    UpdateAllEffects(0.01);
    EXPECT_EQ(glaciation->spikes, 2);
    EXPECT_EQ(model_count(), 1);
    // Still counted from the same mark; as the failed spike added no glows, both belong to the
    // second spike.
    EXPECT_EQ(fresh(5, "ball_02"), 2);
}

}  // namespace glaciation_test
