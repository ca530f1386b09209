// The ground rings' easings at their corners and the spiral track at its
// start; the webs opening in turn with their sounds, and each ring stack's
// pieces, sizes and sounds.
#include "affliction_harness.h"

#include "effect/easing.h"
#include "effect/skills/ground_rings.h"
#include "effect/tracks.h"

#include <cmath>

namespace ground_rings_test {

using namespace effecttest;
using namespace efEffect;

using GroundRings = affliction_harness;

// The point lies at height 0, away from the origin in x and z, so the distances below have to be
// measured from it.
const D3DXVECTOR3 kAt(2.0f, 0.0f, 1.0f);

TEST(RingEasings, TheCornersAndMiddles) {
    struct Case {
        EaseFunction ease;
        const char* name;
        double x;
        float y;
    };
    // The points fix each curve's shape. Hold-fall stays at 1 up to 0.2 and drops to 0 at 0.6,
    // passing (0.6 - 0.4) / 0.4 = 0.5 midway. Late 30 gives (0.65 - 0.3) / 0.7 = 0.5. The pulse
    // peaks at 0.4, returns to 0 at 0.6, climbs again by 0.8 and stays up.
    const Case cases[] = {
        {EaseHoldFall, "hold-fall", 0.0, 1.0f},       {EaseHoldFall, "hold-fall", 0.2, 1.0f},
        {EaseHoldFall, "hold-fall", 0.4, 0.5f},       {EaseHoldFall, "hold-fall", 0.6, 0.0f},
        {EaseHoldFall, "hold-fall", 1.0, 0.0f},       {EaseLateRise65, "late 65", 0.5, 0.0f},
        {EaseLateRise65, "late 65", 0.65, 0.0f},      {EaseLateRise65, "late 65", 1.0, 1.0f},
        {EaseLateRise30, "late 30", 0.3, 0.0f},       {EaseLateRise30, "late 30", 0.65, 0.5f},
        {EaseLateRise30, "late 30", 1.0, 1.0f},       {EaseDoublePulse, "pulse", 0.1, 0.0f},
        {EaseDoublePulse, "pulse", 0.2, 0.0f},        {EaseDoublePulse, "pulse", 0.4, 1.0f},
        {EaseDoublePulse, "pulse", 0.6, 0.0f},        {EaseDoublePulse, "pulse", 0.8, 1.0f},
        {EaseDoublePulse, "pulse", 0.9, 1.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.ease(c.x), c.y, 1e-6f) << c.name << " at " << c.x;
    // Continuous where the pulse's pieces meet.
    for (const double x : {0.2, 0.6, 0.8})
        EXPECT_NEAR(EaseDoublePulse(x - 1e-7), EaseDoublePulse(x), 1e-5f) << x;
}

TEST(RingTracks, TheSpiralStartsAtItsBaseAndWindsInFromItsRadius) {
    const float base[3] = {1.0f, 2.0f, 3.0f};
    // The values are the radius, the starting angle and the angle turned through, here 4 units,
    // 0.5 radian and one full turn.
    const float a[3] = {4.0f, 0.5f, 6.2831855f};
    float out[3] = {};
    // The identity easing: p = 0 at the start, 1 at the end.
    EXPECT_TRUE(TrackSpiral3(out, base, 0.0, 2.0, nullptr, a, nullptr));
    // At p = 0 the radius is scaled to nothing, so the base comes back exactly, whatever the
    // starting angle.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_TRUE(TrackSpiral3(out, base, 2.0, 2.0, nullptr, a, nullptr));
    // At p = 1 the full radius applies, at the starting angle plus the whole turn: sine for x and
    // cosine for z.
    EXPECT_NEAR(out[0], 1.0f + 4.0f * std::sin(0.5f + 6.2831855f), 1e-5f);
    // The spiral is flat, so the height keeps its base value.
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_NEAR(out[2], 3.0f + 4.0f * std::cos(0.5f + 6.2831855f), 1e-5f);
    // Eased by the hold-fall, a ring starts off centre and ends in it.
    EXPECT_TRUE(TrackSpiral3(out, base, 0.0, 2.0, EaseHoldFall, a, nullptr));
    // Hold-fall starts at 1, which turns the track round: the ring begins at the full radius of 4.
    EXPECT_NEAR(std::hypot(out[0] - 1.0f, out[2] - 3.0f), 4.0f, 1e-5f);
    // 1.3 of 2 s is 0.65, past the fall's end at 0.6. The easing is exactly 0 there, which allows
    // the exact comparisons below.
    EXPECT_TRUE(TrackSpiral3(out, base, 1.3, 2.0, EaseHoldFall, a, nullptr));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 3.0f);
}

TEST_F(GroundRings, WebsOpenInTurnAndSoundWithEveryOther) {
    SpawnSpiderWeb(kAt, 2.0f);
    const auto webs = pieces(5, "s_spiderweb");
    ASSERT_EQ(webs.size(), 5u);
    for (size_t i = 0; i < webs.size(); ++i) {
        // The five webs start at 0, -0.07, -0.14, -0.21 and -0.28, each waiting 0.07 s longer than
        // the one before.
        EXPECT_NEAR(webs[i]->elapsed, -0.07 * static_cast<double>(i), 1e-12);
        // A web begins with no size and grows through its track, so its final size is read from
        // the track's target instead.
        EXPECT_EQ(webs[i]->param.half_size, D3DXVECTOR2(0.0f, 0.0f));
        // The target varies from web to web, so only its range of 2.4 to 3.6 is checked.
        EXPECT_GE(webs[i]->tracks[kTrackHalfSize].a[0], 0.8f * 3.0f);
        EXPECT_LE(webs[i]->tracks[kTrackHalfSize].a[0], 1.2f * 3.0f);
    }
    // Three ef044 for five webs correspond to the first, third and fifth, and ef048 sounds once.
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef044", "ef044", "ef044", "ef048"}));
}

TEST_F(GroundRings, EachStackLiesFlatAtTheFeetWithItsSounds) {
    struct Case {
        // The spawners share one signature, so a plain function pointer is enough to run them
        // through the same checks.
        void (*spawn)(const D3DXVECTOR3&, float);
        const char* name;
        size_t outer, inner;
        float end_size;
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        {SpawnSpiralRings, "spiral", 3, 0, 0.0f, {"ef075", "ef075b", "ef075b", "ef098", "ef103"}},
        {SpawnShrinkingRings, "shrinking", 3, 3, 0.0f, {"ef098", "ef103"}},
        {SpawnPulsingRings, "pulsing", 3, 3, 1.0f, {"ef098", "se027", "se027"}},
    };
    for (const Case& c : cases) {
        // The sound log keeps growing, so it is emptied before each stack to compare it whole.
        sounds().clear();
        c.spawn(kAt, 2.0f);
        const auto outer = pieces(5, "circle_17");
        ASSERT_EQ(outer.size(), c.outer) << c.name;
        EXPECT_EQ(pieces(5, "circle_11").size(), c.inner) << c.name;
        for (size_t i = 0; i < outer.size(); ++i) {
            // The two flags that lay a ring flat are read through CPrimitive, so a ring that is
            // only a billboard fails here.
            const auto* ring = dynamic_cast<const CPrimitive*>(outer[i]);
            ASSERT_NE(ring, nullptr);
            EXPECT_FALSE(ring->up_axis);
            EXPECT_FALSE(ring->camera_facing);
            // The rings are stacked 0.5 apart from the feet up: heights 0, 0.5 and 1.
            EXPECT_FLOAT_EQ(ring->param.position.y, kAt.y + static_cast<float>(i) * 0.5f) << c.name;
            EXPECT_EQ(ring->param.half_size, D3DXVECTOR2(2.0f, 2.0f));
            // This is the size the track leads to: zero for the spiral and shrinking rings, 1 for
            // the pulsing ones, all starting from 2.
            EXPECT_EQ(ring->tracks[kTrackHalfSize].a[0], c.end_size) << c.name;
        }
        EXPECT_EQ(sounds(), c.sounds) << c.name;
        ReleaseAllEffects();
    }
}

TEST_F(GroundRings, SpiralRingsHoldThenWindIntoTheCentre) {
    SpawnSpiralRings(kAt, 1.0f);
    // An update without time still applies the tracks, which moves the rings from the centre out
    // to their starting radius.
    step(0.0);
    const auto rings = pieces(5, "circle_17");
    ASSERT_EQ(rings.size(), 3u);
    // Only x and z enter the distance, because the rings sit at different heights.
    for (const CBillboard* r : rings) EXPECT_NEAR(std::hypot(r->position.x - kAt.x, r->position.z - kAt.z), 2.0f, 1e-5f);
    // The same pointers are read after these steps, so the rings must still be alive at 1.3 s,
    // with their winding already over.
    for (int i = 0; i < 78; ++i) step(1.0 / 60.0);  // 1.3 s
    for (const CBillboard* r : rings) {
        EXPECT_NEAR(r->position.x, kAt.x, 1e-5f);
        EXPECT_NEAR(r->position.z, kAt.z, 1e-5f);
    }
}

}  // namespace ground_rings_test
