// The thrust strike's streak flies along its angle (mirrored and taken
// round as the table says, straight up for an angle that is no number); the
// cross slash doubles in its strong form and stands up in its vertical one;
// the converging ring is quiet or loud; the circle flash takes the
// variant's colour.
#include "slash_harness.h"

#include "effect/skills/cross_slash.h"
#include "effect/skills/explosion.h"
#include "effect/skills/smoke.h"
#include "effect/tracks.h"
#include "support/effect_creator_recorder.h"

#include <cmath>
#include <limits>

namespace cross_slash_test {

using namespace effecttest;
using namespace efEffect;

using CrossSlash = slash_harness;

const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);

// The streaks of a cross slash: "ball_03" quads turned by -0.1 (the
// sparkle's are not turned).
std::vector<CBillboard*> streaks_of(const std::vector<CBillboard*>& pieces) {
    // The comparison is exact, so it holds only while the streaks are given the very literal
    // -0.1f. A rotation reached by arithmetic could differ in its last bit and be left out.
    std::vector<CBillboard*> out;
    for (CBillboard* b : pieces)
        if (b->rotation == -0.1f) out.push_back(b);
    return out;
}

TEST_F(CrossSlash, TheThrustStreakFliesAlongItsAngle) {
    // The cosine of 30 degrees, needed for the two slanted headings.
    const float h = std::sqrt(3.0f) / 2.0f;
    struct Case {
        // The angle is measured from straight up towards +x, so the heading is (sin, cos), and a
        // flip of -1 negates x. For 30 degrees flipped that gives (-0.5, h); -90 flipped comes
        // back to (1, 0).
        float degrees, flip;
        float x, y;  // the streak's heading, worked by hand
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 1.0f},   {90.0f, 1.0f, 1.0f, 0.0f},   {180.0f, 1.0f, 0.0f, -1.0f},
        {-90.0f, 1.0f, -1.0f, 0.0f}, {90.0f, -1.0f, -1.0f, 0.0f}, {-90.0f, -1.0f, 1.0f, 0.0f},
        {30.0f, -1.0f, -0.5f, h},    {-30.0f, 1.0f, -0.5f, h},    {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        SCOPED_TRACE(c.flip);
        ReleaseAllEffects();
        // Marking after the release leaves only this case's pieces to count as fresh.
        mark_pieces();
        SpawnThrustStrike(kAt, 2.0f, c.degrees, c.flip, 1.0f, 0.25);
        const std::vector<CBillboard*> streaks = fresh_pieces(5, "ball_03");
        ASSERT_EQ(streaks.size(), 1u);
        // Pieces are listed as billboards, while the axis and the position tracks are read through
        // CPrimitive, so the streak has to be one.
        auto* streak = dynamic_cast<CPrimitive*>(streaks[0]);
        ASSERT_NE(streak, nullptr);
        EXPECT_NEAR(streak->axis.x, c.x, 1e-5f);
        EXPECT_NEAR(streak->axis.y, c.y, 1e-5f);
        EXPECT_EQ(streak->axis.z, 0.0f);
        EXPECT_TRUE(streak->up_axis && streak->camera_facing);
        // D = 5 (0.15 S + L) = 6.5 either side of the point.
        EXPECT_NEAR(streak->position.x, kAt.x - 6.5f * c.x, 1e-4f);
        // S is 2 and L is 1 here, so D = 5 * (0.3 + 1) = 6.5. At 0 degrees the streak starts at y
        // = 1 - 6.5 = -5.5; at 90 degrees it runs in x from -6.5 to 6.5.
        EXPECT_NEAR(streak->position.y, kAt.y - 6.5f * c.y, 1e-4f);
        EXPECT_NEAR(streak->tracks[kTrackPosition].a[0], kAt.x + 6.5f * c.x, 1e-4f);
        // The delay of 0.25 s is held as a negative clock.
        EXPECT_EQ(streak->elapsed, -0.25);
        EXPECT_EQ(streak->half_size, D3DXVECTOR2(0.06f, 0.06f));
    }
    // The sounds are not cleared between cases, so the last two belong to the last case, the angle
    // that is no number. The size must be asserted before stepping back two from the end.
    ASSERT_GE(timed_sounds().size(), 2u);
    const auto last = timed_sounds().end() - 2;
    EXPECT_EQ(last[0].first, "ef908");
    EXPECT_EQ(last[1].first, "ef703");
    EXPECT_NEAR(last[0].second, 0.35, 1e-12) << "0.1 s after the streak";
}

TEST_F(CrossSlash, TheStrongFormDoublesAndTheVerticalOneStandsUp) {
    struct Case {
        bool strong, vertical;
        // The strong form has twice as many of each: 6 rings, 64 specks and 6 streaks.
        size_t rings, specks, streaks;
        // The strong form's pieces are fainter, with three quarters of the alpha: 0x64 becomes
        // 0x4B and 0x78 becomes 0x5A.
        D3DCOLOR ring, streak;
        float length;
    };
    const Case cases[] = {
        {false, false, 3, 32, 3, 0x64C86496u, 0x78C85032u, 7.5f},
        {false, true, 3, 32, 3, 0x64C86496u, 0x78C85032u, 7.5f},
        {true, false, 6, 64, 6, 0x4BC86496u, 0x5AC85032u, 10.0f},
        {true, true, 6, 64, 6, 0x4BC86496u, 0x5AC85032u, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strong);
        SCOPED_TRACE(c.vertical);
        ReleaseAllEffects();
        sounds().clear();
        mark_pieces();
        SpawnCrossSlash(kAt, c.strong, c.vertical, 2.0f);
        const std::vector<CBillboard*> rings = fresh_pieces(5, "circle_30");
        ASSERT_EQ(rings.size(), c.rings);
        EXPECT_EQ(rings[0]->colour, c.ring);
        EXPECT_EQ(fresh(5, "ball_02"), static_cast<int>(c.specks));
        // The sparkle uses the same texture, so the streaks have to be picked out by their
        // rotation before they are counted.
        const std::vector<CBillboard*> streaks = streaks_of(fresh_pieces(5, "ball_03"));
        ASSERT_EQ(streaks.size(), c.streaks);
        // The length is multiplied by the size of 2 passed above: 15 for the plain form, 20 for
        // the strong one.
        const float l = c.length * 2.0f;
        for (const CBillboard* s : streaks) {
            EXPECT_EQ(s->colour, c.streak);
            // A streak starts at a twentieth of its length with no extent on the other axis: 0.75
            // for the plain form, 1.0 for the strong. The vertical form swaps the two axes, here
            // and in the half-size track.
            const D3DXVECTOR2 start = c.vertical ? D3DXVECTOR2(l / 20.0f, 0.0f) : D3DXVECTOR2(0.0f, l / 20.0f);
            EXPECT_EQ(s->half_size, start);
            EXPECT_EQ(s->tracks[kTrackHalfSize].a[0], c.vertical ? 0.0f : l);
            EXPECT_EQ(s->tracks[kTrackHalfSize].a[1], c.vertical ? l : 0.0f);
        }
        EXPECT_EQ(live<CConcentrate>().size(), 1u);
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef909", "ef933", "ef044", "ef703", "sb022"}));
    }
}

TEST_F(CrossSlash, TheConvergingLinesGoThroughTheirSlotWithTheirSizes) {
    testsupport::effect_creator_recorder recorder;
    SpawnCrossSlashBright(kAt, 0.0f);
    const auto lines = recorder.calls_of(EffectCreator::CConcentrate);
    ASSERT_EQ(lines.size(), 2u);
    // The products are 63 and 49, although the call passes 0.0 as its last argument.
    const float expected[2][2] = {{9.0f * 7.0f, 0.2f}, {7.0f * 7.0f, 0.2f}};  // the bright lines, then the strong slash's
    const D3DCOLOR colours[2] = {0x78FFFFFFu, 0x78C85032u};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i].args.colours[0], colours[i]);
        EXPECT_EQ(lines[i].args.ints[0], 5);
        EXPECT_EQ(lines[i].args.values[0], 0.15f);
        EXPECT_EQ(lines[i].args.values[1], 0.005f);
        EXPECT_EQ(lines[i].args.values[2], expected[i][0]);
        EXPECT_EQ(lines[i].args.values[3], expected[i][1]);
    }
}

TEST_F(CrossSlash, TheConvergingRingIsQuietOrLoud) {
    for (const bool loud : {false, true}) {
        SCOPED_TRACE(loud);
        ReleaseAllEffects();
        heard_sounds().clear();
        mark_pieces();
        SpawnConvergeRing(kAt, 2.0f, loud);
        // Both forms play ef026 at 95; the loud one adds ef300 at 100, at the same moment.
        std::vector<heard> expected{{"ef026", 95, 0.0}};
        if (loud) expected.push_back({"ef300", 100, 0.0});
        EXPECT_EQ(heard_sounds(), expected);
        EXPECT_EQ(live<CConcentrate>().size(), 16u);
        const std::vector<CBillboard*> streaks = fresh_pieces(5, "hit2");
        ASSERT_EQ(streaks.size(), 128u);
        // Waiting streaks have negative clocks, so the smallest elapsed is the longest wait. The
        // last streak must start between 0.70 and 0.74 s from now.
        double latest = 0.0;
        for (const CBillboard* s : streaks) latest = std::min(latest, s->elapsed);
        EXPECT_LE(latest, -0.7);
        EXPECT_GE(latest, -0.74);
    }
}

TEST_F(CrossSlash, TheCircleFlashTakesTheVariantsColour) {
    // Variants 1, 4, 5 and 7 have colours of their own, while 0 and 3 share one.
    const std::pair<int32_t, D3DCOLOR> cases[] = {{1, 0x64C86432u}, {4, 0x64969632u}, {5, 0x64C86496u},
                                                  {7, 0x646464C8u}, {0, 0x6464FA14u}, {3, 0x6464FA14u}};
    for (const auto& [variant, colour] : cases) {
        SCOPED_TRACE(variant);
        ReleaseAllEffects();
        mark_pieces();
        SpawnCircleFlashEffect(kAt, variant, 2.0f, 0.3);
        std::vector<CBillboard*> rings = fresh_pieces(5, "circle_11");
        ASSERT_EQ(rings.size(), 2u);
        // Only the first of the two rings is held to the variant's colour.
        EXPECT_EQ(rings[0]->colour, colour);
        ASSERT_EQ(live<CExplosion>().size(), 1u);
        EXPECT_EQ(live<CExplosion>()[0]->variant, variant);
        EXPECT_EQ(live<CExplosion>()[0]->elapsed, -0.3);
    }
}

}  // namespace cross_slash_test
