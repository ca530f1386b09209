// The Bézier path starts at its base, ends at B and bends towards A without
// passing through it; curling pieces of no lifetime end on their first
// update; the tornado at scale 0 still builds its column; rising streaks lie
// along their flight (upright with none); 404 and 405 take their sounds
// from different places.
#include "slash_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/curling_sprites.h"
#include "effect/skills/upper.h"
#include "effect/tracks.h"

#include <cmath>

namespace curling_sprites_test {

using namespace effecttest;
using namespace efEffect;

using CurlingSprites = slash_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// The cases put the curve parameter p at 0, 0.5 and 1, since elapsed is divided by a duration of
// 2. A lies off the straight line between the ends, so a track that went straight, or that ran
// through A, would miss the middle case.
TEST(BezierTrack, StartsAtTheBaseEndsAtBAndBendsTowardsA) {
    const float base[3] = {0.0f, 0.0f, 0.0f};
    const float a[3] = {2.0f, 4.0f, 0.0f};  // off the line from base to B
    const float b[3] = {4.0f, 0.0f, 2.0f};
    struct Case {
        double elapsed;
        float x, y, z;  // (1 - p)² base + 2p(1 - p) A + p² B, by hand
    };
    // At elapsed 1.0, p is 0.5 and the weights are 0.25, 0.5 and 0.25. That gives x = 0.5 * 2 +
    // 0.25 * 4 = 2, y = 0.5 * 4 = 2 and z = 0.25 * 2 = 0.5.
    const Case cases[] = {{0.0, 0.0f, 0.0f, 0.0f}, {1.0, 2.0f, 2.0f, 0.5f}, {2.0, 4.0f, 0.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        // The expected start is all zeros, so the output begins at -1; a call that wrote nothing
        // would otherwise pass the first case.
        float out[3] = {-1.0f, -1.0f, -1.0f};
        EXPECT_TRUE(TrackBezier3(out, base, c.elapsed, 2.0, EaseLinear, a, b));
        EXPECT_FLOAT_EQ(out[0], c.x);
        EXPECT_FLOAT_EQ(out[1], c.y);
        EXPECT_FLOAT_EQ(out[2], c.z);
    }
    // Halfway it is only half as high as A: the path never reaches it.
    float mid[3];
    static_cast<void>(TrackBezier3(mid, base, 1.0, 2.0, EaseLinear, a, b));  // always running
    EXPECT_LT(mid[1], a[1]);
}

TEST_F(CurlingSprites, PiecesOfNoLifetimeEndOnTheirFirstUpdate) {
    SpawnCurlingSprites(kAt, 0.6f, 2.0f, 2.0f, 0.0, 0.0);
    const std::vector<CBillboard*> made = pieces(2, "kyper0");
    ASSERT_EQ(made.size(), 30u);
    // A negative elapsed is time still to wait. The pieces are staggered over the 0.6 s passed as
    // the second argument, so a piece may start at once or as late as 0.6 s.
    for (const CBillboard* piece : made) {
        EXPECT_EQ(piece->lifetime, 0.0);
        EXPECT_LE(piece->elapsed, 0.0);
        EXPECT_GE(piece->elapsed, -0.6);
    }
    // The first step advances no time and the other 39 add 39 / 60 = 0.65 s, just past the longest
    // wait of 0.6 s, so even the last piece has had its first update by the end.
    for (int i = 0; i < 40; ++i) {
        step(i == 0 ? 0.0 : 1.0 / 60.0);
        // A piece still in the table must be waiting. One whose elapsed has reached 0 has been
        // updated and, having no lifetime, should have gone in that same step.
        for (const CBillboard* piece : pieces(2, "kyper0")) EXPECT_LT(piece->elapsed, 0.0) << "updated and still here";
    }
    EXPECT_TRUE(pieces(2, "kyper0").empty());
}

TEST_F(CurlingSprites, CurlingPiecesStartHighOnTheInnerRingAndEndOnTheOuter) {
    SpawnCurlingSprites(kAt, 0.6f, 2.0f, 3.0f, 1.0, 0.5);
    for (const CBillboard* piece : pieces(2, "kyper0")) {
        const float inner = std::hypot(piece->position.x, piece->position.z);
        EXPECT_GE(inner, 0.45f * 2.0f - 1e-4f);
        EXPECT_LE(inner, 0.55f * 2.0f + 1e-4f);
        EXPECT_GE(piece->position.y, 1.4f * 3.0f - 1e-4f);
        // The start is the piece's own position, while the end is read from point b of its
        // position track.
        const float* end = piece->tracks[kTrackPosition].b;
        EXPECT_GE(std::hypot(end[0], end[2]), 1.3f * 2.0f - 1e-4f);
        EXPECT_LE(end[1], 0.6f * 3.0f + 1e-4f);
        // The last argument, 0.5, is a delay on top of the stagger, so no piece may start sooner
        // than that.
        EXPECT_LE(piece->elapsed, -0.5);
        EXPECT_EQ(piece->uv[1], 0.25f);
        EXPECT_EQ(piece->uv[3], 0.5f);
    }
}

TEST_F(CurlingSprites, TheTornadoAtScaleZeroStillBuildsItsColumn) {
    SpawnTornado(kAt, 0.0f);
    int rings = 0;
    double last = 0.0;
    for (CBillboard* b : pieces(5, "wind_00")) {
        auto* quad = dynamic_cast<CPrimitive*>(b);
        // The column's rings and the whirlwind's wisps share pass and texture, so up_axis is what
        // tells them apart. The cast comes first because a billboard that is not a CPrimitive has
        // no such member.
        if (!quad || !quad->up_axis) continue;  // the whirlwind's wisps stand up
        ++rings;
        EXPECT_EQ(quad->half_size, D3DXVECTOR2(0.0f, 0.0f));
        EXPECT_LE(quad->position.y, 3.3f);
        // Elapsed counts up from a negative wait, so the smallest value belongs to the ring that
        // starts last; here that is -1.25.
        last = std::min(last, quad->elapsed);
    }
    EXPECT_EQ(rings, 40);
    EXPECT_NEAR(last, -(0.95 + 0.3), 1e-6) << "the top level's second ring";
    EXPECT_EQ(pieces(2, "kyper0").size(), 90u) << "three curling swirls";
    EXPECT_EQ(pieces(5, "wind_00").size(), 40u + 120u) << "and the whirlwind column";
    const std::vector<std::string> own{"ef073", "ef810", "ef098", "ef703"};
    // The next line steps back four places from the end of the list, which is valid only if it
    // holds at least four sounds.
    ASSERT_GE(sounds().size(), 4u);
    EXPECT_EQ(std::vector<std::string>(sounds().end() - 4, sounds().end()), own);
    for (const auto& [name, delay] : timed_sounds()) EXPECT_EQ(delay, 0.2) << name;
}

TEST_F(CurlingSprites, RisingStreaksLieAlongTheirFlightOrStandUpright) {
    // Radius 0 is the case where the streaks stand upright, so their axis can be compared exactly
    // there, while radius 2 checks it against the flight.
    for (const float radius : {2.0f, 0.0f}) {
        SCOPED_TRACE(radius);
        ReleaseAllEffects();
        SpawnRisingStreaks(kAt, 0.4f, radius, 0.0);
        const std::vector<CBillboard*> streaks = pieces(5, "ball_03");
        ASSERT_EQ(streaks.size(), 30u);
        for (CBillboard* b : streaks) {
            auto* streak = dynamic_cast<CPrimitive*>(b);
            ASSERT_NE(streak, nullptr);
            EXPECT_TRUE(streak->up_axis && streak->camera_facing);
            EXPECT_NEAR(D3DXVec3Length(&streak->axis), 1.0f, 1e-5f);
            if (radius == 0.0f) {
                EXPECT_EQ(streak->axis, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
            }
            // Point a of the position track is where the streak flies to, so subtracting its
            // present position gives the flight's direction and length.
            const D3DXVECTOR3 flight = D3DXVECTOR3(streak->tracks[kTrackPosition].a[0], streak->tracks[kTrackPosition].a[1],
                                                   streak->tracks[kTrackPosition].a[2]) -
                                       streak->position;
            if (radius > 0.0f) {
                // The axis has length 1, so the dot product equals the flight's length only if
                // both point the same way. A flight of (0, 3, 4) with axis (0, 0.6, 0.8) gives 5;
                // a reversed axis would give -5.
                EXPECT_NEAR(D3DXVec3Dot(&flight, &streak->axis), D3DXVec3Length(&flight), 1e-4f);
            }
        }
    }
}

TEST_F(CurlingSprites, FourOFourPlaysTheCataloguesSoundsAndFourOFiveTheUppers) {
    std::vector<std::string> upper_sounds;
    {
        sounds().clear();
        new CUpper(kAt, 0xC864FA14u, 1.0f, true, 5, 2.0f);  // the table owns it
        // The sounds are copied from a CUpper built directly, so the comparison for 405 follows
        // whatever that class plays instead of repeating its names.
        upper_sounds = sounds();
        ReleaseAllEffects();
    }
    ASSERT_EQ(upper_sounds.size(), 3u);
    EffectParam record;
    record.position = kAt;
    record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
    for (const int32_t number : {404, 405}) {
        SCOPED_TRACE(number);
        ReleaseAllEffects();
        sounds().clear();
        record.number = number;
        static_cast<void>(play_effect_by_number(record));  // the table holds them
        const std::vector<std::string> catalogues{"ef064", "ef109"};
        EXPECT_EQ(sounds(), number == 404 ? catalogues : upper_sounds);
        ASSERT_EQ(live<CUpper>().size(), 1u);
        // For a record scale of 2, 404 makes its upper at 1.6 and 405 at the full 2.
        EXPECT_EQ(live<CUpper>()[0]->size, number == 404 ? 1.6f : 2.0f);
        EXPECT_EQ(pieces(2, "kyper0").size(), number == 404 ? 30u : 90u);
        // Both sides are booleans: 405 must make at least the 30 streaks, and 404 must stay below
        // that number.
        EXPECT_EQ(pieces(5, "ball_03").size() >= 30u, number == 405);
    }
}

}  // namespace curling_sprites_test
