// Thrust skill hits: a long frame's head rings at their own travel
// fractions, the head held at 0.9 L as the thrust ends, the origin tubes
// stopping at 0.3 s, the row's fixed side offsets, the ring's seven thrusts
// and the catalogue's numbers 181, 184, 224 and 433.
#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/skill_hit10.h"

#include <algorithm>
#include <cmath>

namespace skill_hit10_test {

using namespace effecttest;
using namespace efEffect;

using SkillHit10 = particle_harness;

// Tests drive CSkillHit10 in two ways: some set elapsed by hand and call Update once, so that a
// single frame spans chosen times, while others step the effects frame by frame or spawn thrusts
// through the row function and the catalogue. In both, elapsed is the time at the frame's end, so
// an update covers elapsed - dt to elapsed. Results are read back from the live pieces, models and
// thrusts, so a test that loops over cases releases the effects before each one.
const D3DXVECTOR3 kAt(1.0f, 0.0f, 2.0f);
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

// With elapsed and dt both 0.25 the one update covers 0 to 0.25 s and makes three rings at once.
// They must not bunch at the head's final place: the expected heights come to -0.2, about 2.27 and
// about 4.74.
TEST_F(SkillHit10, ALongFrameSpreadsItsHeadRingsAlongThePath) {
    auto* thrust = new CSkillHit10(kAt, kUp, 0, 1.0f);  // L = 12
    thrust->elapsed = 0.25;
    mark_pieces();
    ASSERT_TRUE(thrust->Update(0.25));  // crosses 0.08, 0.16 and 0.24
    std::vector<float> heights;
    for (const CBillboard* ring : pieces(5, "circle_11"))
        if (ring->param.colour == 0xC83232C8u) heights.push_back(ring->param.position.y);  // not the origin's
    std::sort(heights.begin(), heights.end());
    // τ = 0, 0.08, 0.16: 0.9 × 12 × τ / 0.35, less 0.2 × scale.
    const float want[3] = {-0.2f, 0.9f * 12.0f * 0.08f / 0.35f - 0.2f, 0.9f * 12.0f * 0.16f / 0.35f - 0.2f};
    ASSERT_EQ(heights.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(heights[static_cast<size_t>(i)], want[i], 1e-4f) << i;
    EXPECT_EQ(models_with_lifetime(0.37), 3);
    EXPECT_EQ(models_with_lifetime(0.42), 2) << "the cones of 0.01";
}

// Head clamps its time at 0.35, so both calls give a point 5.4 above kAt. The end is inclusive: an
// update at 0.349 goes on, one at exactly 0.35 answers false.
TEST_F(SkillHit10, TheHeadHoldsAtNineTenthsAndTheThrustEndsAtThirtyFiveHundredths) {
    auto* live_one = new CSkillHit10(kAt, kUp, 0, 0.5f);  // L = 6
    EXPECT_EQ(live_one->Head(0.35), kAt + 0.9f * 6.0f * kUp);
    EXPECT_EQ(live_one->Head(2.0), kAt + 0.9f * 6.0f * kUp);
    live_one->elapsed = 0.349;
    EXPECT_TRUE(live_one->Update(0.01));
    live_one->elapsed = 0.35;
    EXPECT_FALSE(live_one->Update(0.001));
}

TEST_F(SkillHit10, OriginTubesStopAtThreeTenths) {
    new CSkillHit10(kAt, kUp, 0, 1.0f);
    std::vector<int> tubes;  // "effect01" tubes made in each frame, 60 a second
    // Uses up the run with no time step, so that frame n of the loop ends at n/60 s.
    step(0.0);
    for (int frame = 1; frame <= 21; ++frame) {
        // The difference counts only new tubes. The first come in frame 5 (0.083 s) and live 0.29
        // s, past frame 21, so no expiry lowers it.
        const int before = models_with_lifetime(0.29);
        step(1.0 / 60.0);
        tubes.push_back(models_with_lifetime(0.29) - before);
    }
    int made = 0;
    for (int frame = 1; frame <= 21; ++frame) {
        made += tubes[static_cast<size_t>(frame - 1)] > 0;
        // At a spacing of 0.08 the next tube would fall at 0.32, in frame 20, so the loop has to
        // run beyond 0.3 to see that it is not made.
        if (frame >= 18) {
            EXPECT_EQ(tubes[static_cast<size_t>(frame - 1)], 0) << frame;  // 18/60 = 0.3
        }
    }
    EXPECT_EQ(made, 3) << "0.08, 0.16 and 0.24";
}

// Only the thrusts' own scales follow s: at s = 4 the nearest side thrusts have scale 0.32 but
// still stand 5 units out. The whole row plays one sound, not one per thrust.
TEST_F(SkillHit10, TheRowPlacesItsSideThrustsFiveTenAndFifteenUnitsOutWhateverTheScale) {
    for (const float s : {1.0f, 4.0f}) {
        SCOPED_TRACE(s);
        ReleaseAllEffects();
        sounds().clear();
        SpawnSkillHit10Row(kAt, s);
        std::vector<std::pair<float, float>> offsets;  // x offset, scale
        for (const CSkillHit10* t : live<CSkillHit10>()) offsets.emplace_back(t->position.x - kAt.x, t->scale);
        std::sort(offsets.begin(), offsets.end());
        const std::vector<std::pair<float, float>> want = {{-15.0f, 0.06f * s}, {-10.0f, 0.07f * s},
                                                           {-5.0f, 0.08f * s},  {0.0f, 0.1f * s},
                                                           {5.0f, 0.08f * s},   {10.0f, 0.07f * s},
                                                           {15.0f, 0.06f * s}};
        ASSERT_EQ(offsets.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_FLOAT_EQ(offsets[i].first, want[i].first);
            EXPECT_FLOAT_EQ(offsets[i].second, want[i].second);
        }
        EXPECT_EQ(sounds(), std::vector<std::string>{"ef933"});
    }
}

TEST_F(SkillHit10, CatalogueNumbersMakeTheirThrusts) {
    const struct {
        int32_t number;
        size_t thrusts;
    } cases[] = {{181, 1}, {184, 7}, {224, 7}, {433, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Without this the counts would add up: the single thrust of 181 would make 184 read 8.
        ReleaseAllEffects();
        EffectParam record;
        record.number = c.number;
        record.position = kAt;
        record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
        static_cast<void>(play_effect_by_number(record));  // nothing handed back
        EXPECT_EQ(live<CSkillHit10>().size(), c.thrusts);
    }
}

// The alpha passed in, 0x12, is dropped: colour starts at alpha 0, while param.colour keeps the
// same RGB with an alpha of at least 128. The position track's a value must lie 0.8 to 1.2 from
// kAt, with a small slack for float rounding.
TEST_F(SkillHit10, GlowSparksStartUnseenInTheirColour) {
    CBillboard* spark = SpawnGlowSpark(kAt, 0x12C86432u, 0.3, 2.0f, 1.0f, true);
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->colour, 0x00C86432u);
    EXPECT_EQ(spark->param.colour & 0x00FFFFFFu, 0x00C86432u);
    EXPECT_GE(spark->param.colour >> 24, 128u);
    EXPECT_EQ(spark->z_enable, 1);
    const D3DXVECTOR3 to(spark->tracks[kTrackPosition].a[0] - kAt.x, spark->tracks[kTrackPosition].a[1] - kAt.y,
                         spark->tracks[kTrackPosition].a[2] - kAt.z);
    EXPECT_GE(D3DXVec3Length(&to), 0.8f - 1e-5f);
    EXPECT_LE(D3DXVec3Length(&to), 1.2f + 1e-5f);
}

}  // namespace skill_hit10_test
