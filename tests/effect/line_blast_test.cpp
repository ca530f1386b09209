// The line blast: reach and heading, the glows lit along the line, the
// smoke of number 622, the cone pairs' march and the streaks along the
// blast.
#include "impact_harness.h"

#include "effect/skills/line_blast.h"
#include "platform/testing.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <cmath>

namespace effecttest {
namespace line_blast_test {

using testsupport::effect_creator_recorder;

// Adds the effect06 texture to the harness's own set-up, which runs first. The streak test looks
// its pieces up by that name.
class LineBlast : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        write_texture("effect06");
    }
};

TEST_F(LineBlast, ReachAndAngleGiveTheBlastsSizeAndWay) {
    struct Case {
        float angle, reach;
        D3DXVECTOR3 way;
        float size;  // 5 × the reach, 0 counting as 6
    };
    // The way is (sin angle, 0, cos angle), so 0 heads along +z and a quarter turn along +x. A
    // reach of 0 counts as 6 and gives 5 × 6 = 30, while a reach of 2 gives 10.
    const Case cases[] = {{0.0f, 0.0f, {0, 0, 1}, 30.0f}, {1.5707964f, 2.0f, {1, 0, 0}, 10.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        efEffect::SpawnLineBlast(D3DXVECTOR3(1, 0, 2), false, c.angle, c.reach);
        const auto blasts = live<efEffect::CPellaSkill7>();
        ASSERT_EQ(blasts.size(), 1u);
        EXPECT_FLOAT_EQ(blasts[0]->size, c.size);
        EXPECT_NEAR(blasts[0]->direction.x, c.way.x, 1e-6f);
        EXPECT_NEAR(blasts[0]->direction.z, c.way.z, 1e-6f);
        // The orientation turns the world's y axis onto the way.
        D3DXVECTOR3 turned;
        const D3DXVECTOR3 y(0, 1, 0);
        // Transforming as a normal ignores any translation in the matrix, so only the turn is
        // compared.
        D3DXVec3TransformNormal(&turned, &y, &blasts[0]->orientation);
        EXPECT_NEAR(turned.x, c.way.x, 1e-5f);
        EXPECT_NEAR(turned.y, 0.0f, 1e-5f);
        EXPECT_NEAR(turned.z, c.way.z, 1e-5f);
        // Each case expects exactly one live blast, so the one just checked has to go before the
        // next is spawned.
        ReleaseAllEffects();
    }
}

TEST_F(LineBlast, TheGlowsLightUpAlongTheLineWithinAThirdOfASecond) {
    const D3DXVECTOR3 p(0, 0, 0);
    efEffect::SpawnLineBlast(p, false, 0.0f, 2.0f);
    const auto glows = pieces(5, "ball_02");
    ASSERT_EQ(glows.size(), 256u);
    double latest = 0.0;
    for (size_t i = 0; i < glows.size(); ++i) {
        // A piece that waits has a negative elapsed time, so its negation is the delay until it
        // lights.
        const double lit = -glows[i]->elapsed;
        const double t = static_cast<double>(i) / 256.0;
        EXPECT_GE(lit, 0.2 * t - 1e-9) << i;
        // Glow i waits 0.2 × i / 256 s plus up to 0.1 s more: glow 128 lights between 0.1 and 0.2
        // s. The index stands for the place in the line, so this relies on pieces() keeping the
        // order of creation.
        EXPECT_LE(lit, 0.2 * t + 0.1 + 1e-9) << i;
        latest = std::max(latest, lit);
        // Inside the ball of 1.7 × the reach round the line 5 × the reach long.
        const D3DXVECTOR3 at = glows[i]->param.position;
        // Clamping z to the line's 0 to 10 finds the nearest point on it. A glow at z = -1 is
        // measured from z = 0, which rounds off both ends; the bound is 1.7 × 2 = 3.4.
        const float along = std::clamp(at.z, 0.0f, 10.0f);
        EXPECT_LE(std::hypot(at.x, at.y, at.z - along), 3.4f + 1e-4f) << i;
    }
    EXPECT_GT(latest, 0.2 * 255.0 / 256.0);
    // The last glow has i = 255 and waits at most 0.1992 + 0.1 s, just under 0.3.
    EXPECT_LT(latest, 0.3);
}

TEST_F(LineBlast, OnlyTheSmokyBlastPutsAPuffOnEveryEighthGlow) {
    effect_creator_recorder recorder;
    efEffect::SpawnLineBlast(D3DXVECTOR3(0, 0, 0), false, 0.0f, 0.0f);
    // The recorder is not reset between the two calls, so this empty list also proves that the
    // puffs counted below come from the smoky blast.
    EXPECT_TRUE(recorder.calls_of(EffectCreator::SpawnSmokeCloud).empty());
    efEffect::SpawnLineBlast(D3DXVECTOR3(0, 0, 0), true, 0.0f, 0.0f);
    const auto puffs = recorder.calls_of(EffectCreator::SpawnSmokeCloud);
    // 256 glows with a puff on every eighth make 32. The start has no random part: puff 4 goes
    // with i = 32 and starts at exactly -0.025 s.
    ASSERT_EQ(puffs.size(), 32u);
    for (size_t m = 0; m < puffs.size(); ++m) {
        // Lit with its glow (i = 8 m), sized by the reach, 0.4 s, spread 5, pass 5.
        EXPECT_NEAR(puffs[m].record.start, -0.2 * (8.0 * m) / 256.0, 1e-7) << m;
        EXPECT_FLOAT_EQ(puffs[m].args.values[0], 6.0f);
        EXPECT_FLOAT_EQ(puffs[m].args.values[1], 0.4f);
        EXPECT_FLOAT_EQ(puffs[m].args.values[2], 5.0f);
        EXPECT_EQ(puffs[m].args.colours[0], 0xC8C85032u);
        EXPECT_EQ(puffs[m].args.ints[0], 5);
        EXPECT_EQ(puffs[m].args.ints[1], 0);
    }
}

TEST_F(LineBlast, TenConePairsMarchFromAFifthToElevenTenthsOfTheSizeAndStreaksFlyAlong) {
    const D3DXVECTOR3 way(0, 0, 1);
    new efEffect::CPellaSkill7(D3DXVECTOR3(0, 0, 0), way, 10.0f);
    // Checked before the first update, so the constructor itself plays all six sounds.
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef073", "ef044", "ef082", "ef703", "ef810", "ef933"}));
    int frames = 0, streaks = 0;
    step(0.0);
    while (!live<efEffect::CPellaSkill7>().empty() && frames < 100) {
        step(1.0 / 60.0);
        ++frames;
        for (CBillboard* b : pieces(5, "effect06")) {
            // A streak lives on through later frames, so it is counted only in the frame that made
            // it; two for each of the ten pairs give 20.
            if (!is_fresh(b)) continue;
            ++streaks;
            // The cast is unchecked and holds only because the streaks are built as CPrimitive.
            const auto* streak = static_cast<CPrimitive*>(b);
            EXPECT_NEAR(streak->axis.z, 1.0f, 1e-5f);
            EXPECT_TRUE(streak->up_axis && streak->camera_facing);
        }
    }
    // The pairs come 0.02 s apart, so the tenth falls at 0.2 s, which is 12 frames of a sixtieth,
    // and the blast ends with it.
    EXPECT_EQ(frames, 12);  // the tenth pair at 0.2 s
    EXPECT_EQ(streaks, 20);
    std::vector<float> bases;
    // The lifetime of 0.4 s picks out the cones of the pairs from other models. It also outlasts
    // the blast's 0.2 s, so even the first pair is still there to be counted.
    for (CEffectModel* m : live<CEffectModel>())
        if (m->lifetime == 0.4) bases.push_back(m->position_track.a[2]);
    ASSERT_EQ(bases.size(), 20u);
    // For size 10 the pairs run from 0.2 × 10 = 2 to 1.1 × 10 = 11, one unit further each time.
    EXPECT_FLOAT_EQ(*std::min_element(bases.begin(), bases.end()), 2.0f);
    EXPECT_FLOAT_EQ(*std::max_element(bases.begin(), bases.end()), 11.0f);
}

TEST_F(LineBlast, AFirstConeThatCannotBeBuiltIsDroppedALaterOneEndsTheBlast) {
    using platform::testing::d3d9_buffer_step;
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::create);
    new efEffect::CPellaSkill7(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 10.0f);
    EXPECT_EQ(model_count(), 0) << "the first cone is left out";
    EXPECT_EQ(sounds().size(), 6u) << "and the blast goes on";
    UpdateAllEffects(0.0);
    // Stops at 0.015 s, short of the first pair's mark at 0.02 s, to show that the blast outlives
    // its missing first cone.
    UpdateAllEffects(0.015);
    ASSERT_EQ(live<efEffect::CPellaSkill7>().size(), 1u);
    // Armed only now, so that the buffer that fails is one of the first pair's; the next step
    // reaches 0.025 s and crosses the mark.
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::create);
    UpdateAllEffects(0.01);  // the first pair's mark
    EXPECT_TRUE(live<efEffect::CPellaSkill7>().empty());
    // Leaves no armed failure behind for the tests that follow.
    platform::testing::d3d9_clear_buffer_failures();
}

}  // namespace line_blast_test
}  // namespace effecttest
