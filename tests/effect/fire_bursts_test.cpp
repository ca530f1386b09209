// The fire bursts, fire rings and the smoke screen: the burst's glows
// (sizes, fade, distance), the smoke burst's start base, what 286 and 289
// add to 285 and 288, the helix track, the fire bottles through their slot
// and the smoke screen's 600 puffs.
#include "impact_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/skills/fire_bursts.h"
#include "effect/skills/fire_storm.h"
#include "effect/skills/skill_creators.h"
#include "effect/skills/smoke.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <cmath>

namespace effecttest {
namespace fire_bursts_test {

using testsupport::effect_creator_recorder;

// Spawns bursts, rings and smoke with the textures they need on disk, then reads back the
// billboards left alive, found by number and texture name. Where only the call matters, a recorder
// stands in for the creators and keeps the arguments and start times. The derived fixture
// registers the real creators instead, plays effects by number and compares what two numbers leave
// behind. Effects stay alive between steps of a test, so counts hold only after a release or a
// fresh mark.
class FireBursts : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"smoke_00", "hit2", "explo_00", "effect06", "hit1"}) write_texture(name);
    }
};

// The distance is a factor of the size, so size zero puts the glows exactly on p, while their own
// half sizes and lifetime do not shrink with it.
TEST_F(FireBursts, AFireBurstOfSizeZeroStillShowsItsTwentyGlowsAtThePoint) {
    const D3DXVECTOR3 p(1, 2, 3);
    efEffect::SpawnFireBurst(p, 0.0f);
    const auto glows = pieces(5, "ball_02");
    ASSERT_EQ(glows.size(), 20u);
    for (size_t i = 0; i < glows.size(); ++i) {
        const CBillboard* g = glows[i];
        // The first ten twice the size of the last ten for the same draw.
        const float lo = i < 10 ? 0.28f : 0.14f, hi = i < 10 ? 0.42f : 0.21f;
        // The half size is a random draw, so only its range can be checked; the 1e-6 margin lets a
        // draw at either end survive float rounding.
        EXPECT_GE(g->param.half_size.x, lo - 1e-6f) << i;
        EXPECT_LE(g->param.half_size.x, hi + 1e-6f) << i;
        EXPECT_EQ(D3DXVECTOR3(g->tracks[kTrackPosition].a[0], g->tracks[kTrackPosition].a[1],
                              g->tracks[kTrackPosition].a[2]),
                  p)
            << i;
        // This comes to 0.49 s.
        EXPECT_DOUBLE_EQ(g->lifetime, 0.7 * 0.7);
        EXPECT_FLOAT_EQ(g->tracks[kTrackAlpha].b[0], 0.9f);
        // A negative elapsed is a delay still to run, so the glows appear spread over the first
        // 0.07 s.
        EXPECT_LE(g->elapsed, 0.0);
        EXPECT_GE(g->elapsed, -0.07);
    }
    // Drops the first burst's twenty glows; otherwise pieces() would return them again and their
    // zero distance would fail the range below.
    ReleaseAllEffects();
    // With a size the glows fly 1.2 .. 1.8 × 1.4 × the size away.
    efEffect::SpawnFireBurst(p, 1.0f);
    for (const CBillboard* g : pieces(5, "ball_02")) {
        const D3DXVECTOR3 to(g->tracks[kTrackPosition].a[0], g->tracks[kTrackPosition].a[1],
                             g->tracks[kTrackPosition].a[2]);
        const D3DXVECTOR3 d = to - p;
        // For size 1 the bounds are 1.2 × 1.4 = 1.68 and 1.8 × 1.4 = 2.52.
        EXPECT_GE(D3DXVec3Length(&d), 1.68f - 1e-4f);
        EXPECT_LE(D3DXVec3Length(&d), 2.52f + 1e-4f);
    }
}

// The start handed to the creator is base - 0.4. Base 0.4 gives 0, base 0.3 gives -0.1, a short
// wait, and base 1.0 gives 0.6, a puff that is already well into its life.
TEST_F(FireBursts, ASmokeBurstsPuffsStartItsBaseLessFourTenthsIntoTheirLife) {
    effect_creator_recorder recorder;
    for (const double base : {0.4, 0.3, 1.0}) {
        // The recorder keeps adding calls, so without this the second base would find forty puffs
        // instead of twenty.
        recorder.calls.clear();
        efEffect::fire_bursts::SpawnSmokeBurst(D3DXVECTOR3(0, 0, 0), 2.0f, 0.5, base);
        const auto puffs = recorder.calls_of(EffectCreator::SpawnSmokeCloud);
        ASSERT_EQ(puffs.size(), 20u);
        for (const auto& puff : puffs) {
            EXPECT_NEAR(puff.record.start, base - 0.4, 1e-12) << base;
            // For the size 2.0 passed in, the range is 0.8 to 1.2 times the size, with the upper
            // end excluded.
            EXPECT_GE(puff.args.values[0], 1.6f);
            EXPECT_LT(puff.args.values[0], 2.4f);
            EXPECT_FLOAT_EQ(puff.args.values[1], 0.5f);
            EXPECT_EQ(puff.args.colours[0], 0xA0C85032u);
        }
    }
}

class FireNumbers : public FireBursts {
protected:
    void SetUp() override {
        FireBursts::SetUp();
        efEffect::RegisterSkillEffectCreators();
    }
    void TearDown() override {
        // Undoes the set-up in reverse order: the creators go first, then the base fixture, so no
        // registration reaches the next test.
        ClearEffectCreators();
        FireBursts::TearDown();
    }
    // What one play left behind: the sound names in order and the number of new billboards by
    // texture. It holds copies, so two plays can be compared after their effects are gone.
    struct made {
        std::vector<std::string> sounds;
        size_t sparks, glows, rings;
    };
    // Clears the sounds and marks the existing pieces first, so fresh() counts only what this
    // number made. The counts must be taken before the release, which removes the pieces being
    // counted.
    made play(int32_t number) {
        sounds().clear();
        mark_pieces();
        static_cast<void>(play_effect_toward(number, D3DXVECTOR3(0, 0, 0), nullptr, 2.0f));
        made out{sounds(), static_cast<size_t>(fresh(5, "hit2")), static_cast<size_t>(fresh(5, "ball_02")),
                 static_cast<size_t>(fresh(5, "circle_11"))};
        ReleaseAllEffects();
        return out;
    }
};

TEST_F(FireNumbers, TwoEightySixAndTwoEightyNineAddTwelveSparksAndOneSound) {
    // Plays both numbers of a pair under the same conditions, so any difference comes from the
    // number alone.
    for (const auto& [plain, with_sparks] : {std::pair{285, 286}, std::pair{288, 289}}) {
        SCOPED_TRACE(plain);
        const made a = play(plain), b = play(with_sparks);
        EXPECT_EQ(b.sparks, a.sparks + 12);
        EXPECT_EQ(b.glows, a.glows);
        EXPECT_EQ(b.rings, a.rings);
        // This has to be an ASSERT: it proves that b has at least one sound, which back() and
        // end() - 1 below rely on.
        ASSERT_EQ(b.sounds.size(), a.sounds.size() + 1);
        EXPECT_EQ(b.sounds.back(), "ef060");
        // Without its last name b's list must equal a's, so the extra sound comes at the end and
        // the shared ones keep their order.
        EXPECT_EQ(std::vector<std::string>(b.sounds.begin(), b.sounds.end() - 1), a.sounds);
    }
    EXPECT_EQ(play(288).sounds, (std::vector<std::string>{"sb002", "sb005", "ef061"}));
}

// Calls the track function directly with a time and a duration, so no fixture or live effect is
// needed. The angle runs from a[0] through 3π, x takes its sine and z its cosine, both times the
// radius, and y takes the rise.
TEST(FireRings, TheHelixStartsOnItsRadiusAndEndsOneAndAHalfTurnsOnAtItsFullRise) {
    const float base[3] = {1.0f, 2.0f, 3.0f};
    const float a[3] = {0.5f, 2.0f, 10.0f};  // start angle, radius, rise
    float out[3];
    ASSERT_TRUE(efEffect::TrackHelix3(out, base, 0.0, 0.8, EaseLinear, a, nullptr));
    // At time 0 this is 1 + 2 × 0.479 = 1.959, with y still at the base height.
    EXPECT_NEAR(out[0], 1.0f + 2.0f * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(out[1], 2.0f, 1e-6f);
    EXPECT_NEAR(out[2], 3.0f + 2.0f * std::cos(0.5f), 1e-5f);
    ASSERT_TRUE(efEffect::TrackHelix3(out, base, 0.8, 0.8, EaseLinear, a, nullptr));
    // One and a half turns end on the opposite side of the axis, so x is 1 - 0.959 = 0.041. The
    // margin is wider than at the start because the larger angle costs float precision.
    EXPECT_NEAR(out[0], 1.0f + 2.0f * std::sin(0.5f + 3.0f * 3.14159265f), 1e-4f);
    EXPECT_NEAR(out[1], 12.0f, 1e-5f);
    EXPECT_NEAR(out[2], 3.0f + 2.0f * std::cos(0.5f + 3.0f * 3.14159265f), 1e-4f);
    // Halfway in time is a quarter of the rise: p is squared.
    ASSERT_TRUE(efEffect::TrackHelix3(out, base, 0.4, 0.8, EaseLinear, a, nullptr));
    // p is 0.4 / 0.8 = 0.5, its square 0.25, and 0.25 × 10 = 2.5 above the base height of 2.
    EXPECT_NEAR(out[1], 2.0f + 2.5f, 1e-5f);
}

// The recorder catches the bottle calls, while the storms and smoke puffs spawned beside them are
// really made and can be inspected. The storm is spawned before the ring burst, and the indices
// below follow that order.
TEST_F(FireBursts, TheFireBottlesGoThroughTheirSlotWithTheirValuesAndDelays) {
    effect_creator_recorder recorder;
    efEffect::SpawnMolotovStorm(D3DXVECTOR3(0, 0, 0));
    efEffect::SpawnFireRingBurst(D3DXVECTOR3(0, 0, 0), 2.0f);
    const auto bottles = recorder.calls_of(EffectCreator::CMolotov);
    ASSERT_EQ(bottles.size(), 2u);
    // One row per bottle in call order; only the colours, the size and the start differ between
    // the two.
    const struct {
        D3DCOLOR c1, c2;
        float size;
        double start;
    } expected[] = {{0x786464C8, 0xF03232C8, 3.5f, 0.0}, {0xA0C85032, 0xC8F0321F, 0.875f, -0.6}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& args = bottles[i].args;
        // The size stands twice in the values, at index 2 and 3, so a change to only one of them
        // fails here.
        EXPECT_EQ(std::vector<float>(args.values, args.values + 6),
                  (std::vector<float>{0.5f, 10.0f, expected[i].size, expected[i].size, 0.03f, 1.5f}));
        EXPECT_EQ(args.ints[0], 15);
        EXPECT_EQ(args.colours[0], expected[i].c1);
        EXPECT_EQ(args.colours[1], expected[i].c2);
        EXPECT_DOUBLE_EQ(bottles[i].record.start, expected[i].start);
    }
    const auto storms = live<efEffect::CFireStorm>();
    ASSERT_EQ(storms.size(), 2u);
    EXPECT_TRUE(storms[0]->blue);
    EXPECT_FALSE(storms[1]->blue);
    // The second storm waits the same 0.6 s as its bottle, so the two begin together.
    EXPECT_DOUBLE_EQ(storms[1]->elapsed, -0.6);
    // Sixty puffs spiralling from 0.3 s, twenty a column 0.02 s apart.
    const auto puffs = pieces(5, "smoke_00");
    // Three columns of twenty puffs.
    ASSERT_EQ(puffs.size(), 60u);
    EXPECT_DOUBLE_EQ(puffs.front()->elapsed, -0.3);
    // The last puff is the twentieth of its column, nineteen gaps after the first: 0.3 + 0.38 =
    // 0.68 s.
    EXPECT_DOUBLE_EQ(puffs.back()->elapsed, -(0.3 + 0.02 * 19));
    // Ties the puffs to the track function whose path is checked on its own above.
    EXPECT_EQ(puffs.front()->tracks[kTrackPosition].callback, efEffect::TrackHelix3);
}

TEST_F(FireBursts, TheSmokeScreenIsExactlySixHundredPuffsBuiltUpFromHalfASecond) {
    RefreshEffectView();
    efEffect::SpawnSmokeScreen(D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(live<efEffect::CSmokeBall>().size(), 1u);
    const auto puffs = pieces(2, "smoke_00");
    ASSERT_EQ(puffs.size(), 600u);
    for (const CBillboard* p : puffs) {
        // The delays lie between 0.5 and 1.5 s, so the screen thickens over a second rather than
        // appearing at once.
        EXPECT_LE(p->elapsed, -0.5);
        EXPECT_GE(p->elapsed, -1.5);
        // The top byte of a colour is its alpha. The billboard's current colour starts at alpha 0,
        // while param.colour already holds the alpha of 140 to 199 it is meant to have.
        EXPECT_EQ(p->colour >> 24, 0u) << "unseen until its first update";
        const uint32_t alpha = p->param.colour >> 24;
        EXPECT_GE(alpha, 140u);
        EXPECT_LT(alpha, 200u);
    }
}

}  // namespace fire_bursts_test
}  // namespace effecttest
