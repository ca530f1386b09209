// The snow storms' ticks, reach and guide, the quiet quad, the inward
// vortex's counts and delays, the black hole's one-time pieces and end, the
// dot shapes' rows and colours and the random on-off easing.
#include "vortex_harness.h"

#include "effect/lightning.h"
#include "effect/skills/snowstorm.h"

#include <algorithm>
#include <cmath>

namespace snowstorm_test {

using namespace effecttest;
using namespace efEffect;

using Snowstorm = vortex_harness;

// The tests drive the effects by small steps, or read them right after creation, and check the
// pieces they hand over, their start delays and their lifetimes. A delay is read as a negative
// elapsed time throughout. Storm pieces are caught by a watcher that fills the list handed(),
// which has to be cleared between measurements, while the other effects are counted in the shared
// tables. The vortex path, the variant colours and the on-off easing are plain functions and are
// called directly with known inputs.
const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);
// The rotation in radians, about -110 degrees, shared by the right-hand streaks and the flakes;
// the left-hand streaks are turned by a further half circle.
constexpr float kSlant = -1.91986f;

TEST_F(Snowstorm, AFrameMakesFourStreaksAndOneFlakePerHundredthCrossed) {
    auto* storm = new CBlizzard(kAt, 1, 1, 3.0, 0.0, 8.0f, 10.0f);
    step(0.0);
    // Set only after the step of 0, so that the list holds just the pieces of the measured frames.
    watch_pieces();
    step(0.035);  // 0.01, 0.02 and 0.03 crossed
    int left = 0, right = 0, flakes = 0;
    for (const seen_piece& p : handed()) {
        if (std::fabs(p.rotation - (3.1415927f + kSlant)) < 1e-5f) ++left;
        // Flakes have the same rotation as the right-hand streaks, so shape tells them apart: a
        // flake's half size is exactly twice as high as wide.
        if (std::fabs(p.rotation - kSlant) < 1e-5f) (p.half_size.x * 2.0f == p.half_size.y ? ++flakes : ++right);
    }
    // Three hundredths were crossed, each giving two left streaks, two right streaks and one
    // flake: 3 × 5 = 15 pieces in all.
    EXPECT_EQ(left, 6);
    EXPECT_EQ(right, 6);
    EXPECT_EQ(flakes, 3);
    EXPECT_EQ(handed().size(), 15u);
    handed().clear();
    step(0.004);  // 0.039: nothing crossed
    EXPECT_TRUE(handed().empty());
    EXPECT_EQ(live<CBlizzard>().size(), 1u);
    EXPECT_EQ(storm->pass, kPassNone);
}

TEST_F(Snowstorm, AGuideKeepsTheStormInItsSquareAndAnInactiveLayerHoldsIt) {
    const float spread = 10.0f;
    for (const bool guided : {true, false}) {
        handed().clear();
        watch_pieces();
        // The second argument decides on the guide: 0 gives the storm one, 1 leaves it without.
        auto* storm = new CBlizzard(kAt, guided ? 0 : 1, 1, 3.0, 0.0, 8.0f, spread);
        float widest = 0.0f;
        for (int i = 0; i < 60; ++i) {
            // Update does not advance elapsed itself, so the test adds the same amount first, as a
            // normal step would.
            storm->elapsed += 1.0 / 60.0;
            ASSERT_TRUE(storm->Update(1.0 / 60.0));
        }
        for (const seen_piece& p : handed()) {
            if (p.half_size.x * 2.0f == p.half_size.y) {
                // A flake starts at the square's right edge with a guide.
                if (guided) {
                    EXPECT_NEAR(p.position.x, kAt.x + spread, 1e-4f);
                }
                continue;
            }
            // Only streaks count towards the width; flakes have been skipped above.
            widest = std::max(widest, std::fabs(p.position.x - kAt.x));
        }
        if (guided) {
            EXPECT_LE(widest, spread * 1.0001f);
        } else {
            // Without a guide some streaks must land beyond the spread, which shows that the limit
            // in the other case comes from the guide.
            EXPECT_GT(widest, spread);
        }
        if (guided) {
            // With no layer active the storm has to stay alive but stand still: Update returns
            // true, no piece is handed over and the guide does not age.
            SetActiveLayerMask(0);
            handed().clear();
            const double guide_age = storm->guide->elapsed;
            storm->elapsed += 0.05;
            EXPECT_TRUE(storm->Update(0.05));
            EXPECT_TRUE(handed().empty());
            EXPECT_EQ(storm->guide->elapsed, guide_age);
            // The mask is global, so it is put back before anything else runs.
            SetActiveLayerMask(0xFFFFFFFFu);
            std::vector<EffectScreenRect> rects;
            storm->GetScreenRects(&rects);
            EXPECT_EQ(rects.size(), 1u);
            delete storm;
        }
    }
}

TEST_F(Snowstorm, TheQuietQuadMakesTheSameStormsWithoutCirclesOrSound) {
    CreateBlizzardQuad(kAt, 1.0f);
    EXPECT_EQ(live<CBlizzard>().size(), 4u);
    EXPECT_EQ(pieces(5, "circle_11").size(), 4u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef077b", "ef117c", "ef121", "ef075"}));
    std::vector<float> loud;
    for (const CBlizzard* b : live<CBlizzard>()) loud.push_back(b->spread);
    // Without this and the cleared sound list, the loud storms' circles and sounds would be found
    // in the checks of the quiet ones.
    ReleaseAllEffects();
    sounds().clear();
    CreateBlizzardQuadQuiet(kAt, 1.0f);
    std::vector<float> quiet;
    for (const CBlizzard* b : live<CBlizzard>()) quiet.push_back(b->spread);
    // Compared exactly and in order, since both versions must work out their spreads in the same
    // way.
    EXPECT_EQ(quiet, loud);
    const float spreads[] = {12.0f, 16.5f, 15.6f, 21.45f};
    ASSERT_EQ(loud.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(loud[i], spreads[i], 1e-5f) << i;
    EXPECT_TRUE(pieces(5, "circle_11").empty());
    EXPECT_TRUE(sounds().empty());
}

TEST_F(Snowstorm, TheInwardVortexMakesItsRingsPuffsAndSparklesWithTheirDelays) {
    SpawnInwardVortex(kAt, 1.0f);
    const auto rings = live<CEffectModel>();
    ASSERT_EQ(rings.size(), 10u);
    double last_ring = 0.0;
    // The longest wait is the most negative elapsed time, so the smallest value is kept, starting
    // from 0.
    for (const CEffectModel* m : rings) last_ring = std::min(last_ring, m->elapsed);
    EXPECT_NEAR(last_ring, -0.9, 1e-9);
    const auto puffs = pieces(2, "smoke");
    const auto sparkles = pieces(5, "cross_01");
    ASSERT_EQ(puffs.size(), 300u);
    ASSERT_EQ(sparkles.size(), 25u);
    double last_puff = 0.0, last_sparkle = 0.0;
    for (const CBillboard* b : puffs) last_puff = std::min(last_puff, b->elapsed);
    for (const CBillboard* b : sparkles) last_sparkle = std::min(last_sparkle, b->elapsed);
    EXPECT_NEAR(last_puff, -0.98, 1e-9);
    EXPECT_NEAR(last_sparkle, -1.36, 1e-9);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef048", "ef075", "ef098", "ef112", "ef077"}));
    // The last sparkle starts only after 1.36 s, so the 2 s limit has to cover that wait as well
    // as the piece's life.
    expect_ends_and_releases(60.0, 2.0);
}

TEST_F(Snowstorm, TheVortexPathClosesOnTheAxisTurningTwiceAndRising) {
    // The three arguments are the starting angle, the starting radius and the height to rise.
    const float a[3] = {0.5f, 6.0f, 5.0f};
    const float base[3] = {1.0f, 2.0f, 3.0f};
    float out[3];
    // At time 0 the point lies on the full radius of 6 at the starting angle, level with the base.
    ASSERT_TRUE(TrackVortex(out, base, 0.0, 0.8, EaseLinear, a, nullptr));
    EXPECT_NEAR(out[0], 1.0f + 6.0f * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(out[1], 2.0f, 1e-6f);
    EXPECT_NEAR(out[2], 3.0f + 6.0f * std::cos(0.5f), 1e-5f);
    // At the end the radius is 0, so x and z are back at the base and y has risen by 5, from 2 to
    // 7.
    ASSERT_TRUE(TrackVortex(out, base, 0.8, 0.8, EaseLinear, a, nullptr));
    EXPECT_NEAR(out[0], 1.0f, 1e-5f);
    EXPECT_NEAR(out[1], 7.0f, 1e-5f);
    EXPECT_NEAR(out[2], 3.0f, 1e-5f);
    // Half way: l = 0.5, radius 6 (1 - 0.5^0.25), angle φ + π.
    ASSERT_TRUE(TrackVortex(out, base, 0.4, 0.8, EaseLinear, a, nullptr));
    // 0.5 to the power 0.25 is about 0.841, so the radius is still about 0.95 of the original 6
    // and most of the closing in happens early.
    const float rho = 6.0f * (1.0f - std::pow(0.5f, 0.25f));
    EXPECT_NEAR(out[0], 1.0f + rho * std::sin(0.5f + 3.1415927f), 1e-4f);
    // The rise follows the cube of the progress: 0.5 cubed is 0.125, so y is 2.625 half way.
    EXPECT_NEAR(out[1], 2.0f + 5.0f * 0.125f, 1e-5f);
}

TEST_F(Snowstorm, TheBlackHoleMakesItsPiecesOnceAtAHundredthAndEndsWithItsGuide) {
    new CBlackHole(kAt, 0.0, 2.0f, 0.5);
    int frames_with_pieces = 0;
    int frames = 0;
    while (!live<CBlackHole>().empty() && frames < 40) {
        step(frames == 0 ? 0.0 : 1.0 / 60.0);
        // Adds 1 for a frame that made any pieces, however many, so the total counts frames and
        // must come to one.
        frames_with_pieces += fresh(5, "circle_19") > 0;
        ++frames;
    }
    EXPECT_EQ(frames_with_pieces, 1);
    // 0.5 s at 60 a second: the guide ends after 30 steps (31 with the
    // rounding of the summed steps).
    EXPECT_GE(frames, 31);
    // The opening step of 0 counts as a frame too, which makes 1 + 30 or 1 + 31.
    EXPECT_LE(frames, 32);
    // The cores, made a frame later with the same life, follow it at once.
    step(1.0 / 60.0);
    step(1.0 / 60.0);
    EXPECT_EQ(pieces(6, "circle_02").size(), 0u);
    ReleaseAllEffects();

    // Started past its hundredth: the guide alone.
    new CBlackHole(kAt, 0.02, 2.0f, 0.5);
    // An age of 0.02 is already past 0.01, so that moment is never crossed. Nine steps of a
    // sixtieth follow the step of 0 and must make nothing.
    for (int i = 0; i < 10; ++i) step(i == 0 ? 0.0 : 1.0 / 60.0);
    EXPECT_TRUE(live<CThunderBall>().empty());
    EXPECT_EQ(billboard_count(), 0);
    std::vector<EffectScreenRect> rects;
    live<CBlackHole>().at(0)->GetScreenRects(&rects);
    EXPECT_EQ(rects.size(), 1u);
}

TEST_F(Snowstorm, TheDotSphereRowsAllVanishTogether) {
    SpawnDotSphere(kAt, 3, 2.0f);
    const auto dots = pieces(5, "ball_02");
    ASSERT_EQ(dots.size(), 180u);
    // Lifetime less elapsed is the time left until the dot goes, wait included. A dot that waits
    // 0.387 s therefore has a lifetime of only 1.213 s, and all of them go 1.6 s after the call.
    for (const CBillboard* b : dots) EXPECT_NEAR(b->lifetime - b->elapsed, 1.6, 1e-6);
    double latest = 0.0;
    for (const CBillboard* b : dots) latest = std::min(latest, b->elapsed);
    EXPECT_NEAR(latest, -0.4 * 29.0 / 30.0, 1e-6);  // the top row at 0.387 s
    EXPECT_EQ(pieces(5, "circle_11").size(), 3u);
    EXPECT_EQ(dots[0]->colour, 0xA064F064u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef048", "ef075b", "ef228", "ef109b"}));
}

TEST_F(Snowstorm, VariantColoursDifferOnlyForSevenAndTheDefault) {
    struct Case {
        int32_t variant;
        D3DCOLOR sphere, ring;
    };
    // Variant 7 pairs the default sphere colour with the ring colour of variant 2, while 0 and 8
    // lie outside the known variants and get both defaults.
    const Case cases[] = {{1, 0xE6C83232u, 0xE6C83232u}, {2, 0xFF3232C8u, 0xFF3232C8u},
                          {6, 0xB4C86432u, 0xB4C86432u}, {7, 0xA0FFFFFFu, 0xFF3232C8u},
                          {0, 0xA0FFFFFFu, 0xA06464C8u}, {8, 0xA0FFFFFFu, 0xA06464C8u}};
    for (const Case& c : cases) {
        EXPECT_EQ(DotSphereColour(c.variant), c.sphere) << c.variant;
        EXPECT_EQ(DotRingColour(c.variant), c.ring) << c.variant;
    }
    // The ring is laid out to face the camera, so the view has to be up to date before it is made.
    RefreshEffectView();
    SpawnDotRing(kAt, 7, 2.0f);
    const auto dots = pieces(5, "ball_02");
    ASSERT_EQ(dots.size(), 60u);
    // Facing the camera down z: the ring lies in the x-y plane round the point.
    for (const CBillboard* b : dots) {
        EXPECT_NEAR(std::hypot(b->position.x - kAt.x, b->position.y - kAt.y), 2.0f, 1e-3f);
        EXPECT_EQ(b->colour, 0xFF3232C8u);
    }
    EXPECT_EQ(pieces(5, "circle_11").size(), 3u);
}

TEST_F(Snowstorm, TheRandomOnOffCircleIsLitInAboutHalfTheFrames) {
    // A fixed seed makes the random sequence, and so the count, the same on each run.
    seed(12345);
    int lit = 0;
    for (int i = 0; i < 1000; ++i) {
        // The progress stays at 0.3 on purpose: any change between calls comes from the random
        // numbers alone.
        const float v = EaseRandomOnOff(0.3);
        ASSERT_TRUE(v == 0.0f || v == 1.0f);
        lit += v == 1.0f;
    }
    // For 1000 even draws 500 are expected with a standard deviation of about 16, so the limits of
    // 440 and 560 lie nearly four deviations out.
    EXPECT_GT(lit, 440);
    EXPECT_LT(lit, 560);
}

}  // namespace snowstorm_test
