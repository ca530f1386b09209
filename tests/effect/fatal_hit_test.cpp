// The fatal hit and the ring flash burst: the X stamped on each 0.04 s tick,
// never more than three times even in a long frame; the alphas 4·(A div 5)
// and 3·(A div 5); the spark colour reaching only the spark burst; the ring
// burst's flashes and sparks with their delays.
#include "particle_harness.h"

#include "effect/skills/fatal_hit.h"

#include <algorithm>
#include <cmath>

namespace fatal_hit_test {

using namespace effecttest;
using namespace efEffect;

using FatalHit = particle_harness;

// Looks at a hit and a ring burst through the billboards they leave, telling the parts apart by
// pass, texture and lifetime. The fatal hit is followed over several steps, since its X is stamped
// by later updates, while the flashes, rings and sparks of CreateFatalHit and the whole ring burst
// are read straight after the call. A piece that is to appear later exists at once with a negative
// elapsed time, which is how the delays are measured.
const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);

// An X is two ball_03 pieces, and one is due for each 0.04 s passed. A frame of 0.085 s crosses
// 0.04 and 0.08 and stamps two; one of 0.5 s crosses twelve marks but stops at three.
TEST_F(FatalHit, ALongFrameStampsSeveralXsButNeverMoreThanThree) {
    const struct {
        std::vector<double> frames;
        std::vector<int> stamps_after;
        bool ends;
    } cases[] = {
        {{0.0, 0.05, 0.05}, {0, 1, 2}, false},
        {{0.0, 0.085}, {0, 2}, false},
        {{0.0, 0.5}, {0, 3}, true},
        {{0.0, 0.05, 0.3}, {0, 1, 3}, true},
    };
    for (const auto& c : cases) {
        ReleaseAllEffects();
        auto* hit = new CFatalHit(kAt, 6.0f, 0x99C83232u, -0.1f, 1.0f);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            step(c.frames[i]);
            int n = 0;
            // The lifetime of 0.2 s singles out the pieces of the X from other pieces with this
            // texture.
            for (const CBillboard* b : pieces(5, "ball_03")) n += std::abs(b->lifetime - 0.2) < 1e-9;
            EXPECT_EQ(n, 2 * c.stamps_after[i]) << "frame " << i;
        }
        EXPECT_EQ(live<CFatalHit>().empty(), c.ends);
        // Once the hit has ended it is gone from the table, so its pointer may be read only in the
        // cases that go on.
        if (!c.ends) {
            EXPECT_EQ(hit->count, c.stamps_after.back());
        }
    }
}

// The alpha is divided by 5 before it is multiplied: 255 gives 51, then 204 or 153. An alpha of 4
// therefore gives 0, where multiplying first would give 3 or 2.
TEST_F(FatalHit, AlphasAreFifthsOfTheColoursAndTheSparkColourReachesOnlyTheSparks) {
    EXPECT_EQ(FifthsOfAlpha(0xFFC83232u, 4), 0xCCC83232u);  // 204
    EXPECT_EQ(FifthsOfAlpha(0xFFC83232u, 3), 0x99C83232u);  // 153
    EXPECT_EQ(FifthsOfAlpha(0x04C83232u, 4), 0x00C83232u);
    EXPECT_EQ(FifthsOfAlpha(0x04C83232u, 3), 0x00C83232u);

    CFatalHit* hit = CreateFatalHit(kAt, 0xFFC83232u, 0xC812AB34u, 1.0f);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->colour, 0x99C83232u);
    EXPECT_FLOAT_EQ(hit->length, 6.0f);
    for (const CBillboard* flash : pieces(5, "hit1")) EXPECT_EQ(flash->param.colour, 0xCCC83232u);
    for (const CBillboard* ring : pieces(5, "circle_11")) EXPECT_EQ(ring->param.colour, 0x7FC83232u);
    int sparks = 0;
    for (const CBillboard* spark : pieces(5, "hit2")) {
        EXPECT_EQ(spark->param.colour & 0x00FFFFFFu, 0x0012AB34u);
        ++sparks;
    }
    EXPECT_EQ(sparks, 12);
    // No other textured piece may carry the spark colour, in either of these passes.
    for (int32_t pass : {5, 6})
        for (const CBillboard* b : all(pass))
            if (b->texture && stem(b->texture->path) != "hit2") {
                EXPECT_NE(b->param.colour & 0x00FFFFFFu, 0x0012AB34u) << stem(b->texture->path);
            }
    EXPECT_EQ(sounds(), (std::vector<std::string>{"sb021", "sb023"}));
}

TEST_F(FatalHit, TheRingBurstStacksItsFlashesAndDelaysItsSparks) {
    write_texture("circle_02");
    SpawnRingFlashBurst(kAt, 1.0f);
    auto delays = [](const std::vector<CBillboard*>& list) {
        std::vector<double> out;
        // The delay is the elapsed time with its sign turned; adding 0.0 makes a negative zero
        // plain.
        for (const CBillboard* b : list) out.push_back(-b->elapsed + 0.0);
        std::sort(out.begin(), out.end());
        return out;
    };
    // The size check leaves only this lambda when it fails, which keeps the loop from reading past
    // the shorter list.
    const auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    };
    near(delays(pieces(5, "circle_11")), {0.0, 0.05, 0.1, 0.15, 0.2, 0.25});
    near(delays(pieces(6, "circle_02")), {0.0, 0.05, 0.1, 0.15, 0.2, 0.25});
    near(delays(pieces(5, "circle_04")), {0.0, 0.08, 0.16, 0.24});
    near(delays(pieces(5, "circle_30")), {0.0, 0.05, 0.1});
    const std::vector<CBillboard*> sparks = pieces(5, "ball_02");
    ASSERT_EQ(sparks.size(), 32u);
    for (const CBillboard* spark : sparks) {
        EXPECT_GT(spark->elapsed, -0.2 - 1e-12);
        EXPECT_LE(spark->elapsed, 0.0);
        const D3DXVECTOR3 from = spark->param.position - kAt;
        // The track holds places in the world, so the burst's centre is taken off to compare
        // distances. A spark flies to 1.8 times its starting distance, at most 0.72 out, which
        // means it starts within 0.4.
        const D3DXVECTOR3 to(spark->tracks[kTrackPosition].a[0] - kAt.x, spark->tracks[kTrackPosition].a[1] - kAt.y,
                             spark->tracks[kTrackPosition].a[2] - kAt.z);
        EXPECT_NEAR(D3DXVec3Length(&to), 1.8f * D3DXVec3Length(&from), 1e-4f);
        EXPECT_LE(D3DXVec3Length(&to), 0.9f * 0.8f + 1e-5f);
    }
    // The hit2 sparks start at least 0.1 s after the burst.
    for (const CBillboard* spark : pieces(5, "hit2")) EXPECT_LE(spark->elapsed, -0.1 + 1e-12);
}

}  // namespace fatal_hit_test
