// The wind bursts: their start times, the flare left out, the flat form,
// and the grow-then-shrink track.
#include "spell_harness.h"

#include "effect/skills/wind_bursts.h"

#include <vector>

namespace wind_bursts_test {

using namespace effecttest;
using namespace efEffect;

using WindBursts = spell_harness;

const D3DXVECTOR3 kAt(0.0f, 2.0f, 0.0f);

// A piece that has yet to start carries a negative elapsed time, so flipping the sign gives its
// delay: -0.12 means it starts in 0.12 s.
std::vector<double> starts(const std::vector<CBillboard*>& pieces) {
    std::vector<double> out;
    for (const CBillboard* b : pieces) out.push_back(-b->elapsed);
    return out;
}

// Each swirl makes three pieces: the swirl and two echoes 0.12 s later. The second swirl therefore
// gives 0.05, 0.17 and 0.17.
TEST_F(WindBursts, SwirlsStart005ApartWithTheirEchoes012After) {
    SpawnWindBurst(kAt, 0xC8C85032u, 1.0f, 3, 3.2f);
    const auto all = pieces(5, "wind_00");
    ASSERT_EQ(all.size(), 9u);
    const std::vector<double> expected = {0.0, 0.12, 0.12, 0.05, 0.17, 0.17, 0.1, 0.22, 0.22};
    const std::vector<double> got = starts(all);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << i;
    // The alpha falls from 0xC8, 200, to 0x50, 80; the second echo has the same alpha but is
    // white.
    EXPECT_EQ(all[1]->param.colour, 0x50C85032u) << "the faint swirl at 0.4 of the alpha";
    EXPECT_EQ(all[2]->param.colour, 0x50FFFFFFu);
    ReleaseAllEffects();
    // Zero and negative flares both drop one piece of each three, leaving 6 of 9.
    for (const float flare : {0.0f, -1.0f}) {
        SpawnWindBurst(kAt, 0xC8C85032u, 1.0f, 3, flare);
        EXPECT_EQ(pieces(5, "wind_00").size(), 6u) << flare;
        ReleaseAllEffects();
    }
    // A count of zero makes nothing, even with a flare.
    SpawnWindBurst(kAt, 0xC8C85032u, 1.0f, 0, 3.2f);
    EXPECT_EQ(billboard_count(), 0);
}

// The flat form takes neither colour nor count, yet must give the same nine pieces, each a
// CPrimitive.
TEST_F(WindBursts, TheFlatFormLiesOnTheGround) {
    SpawnWindBurstFlat(kAt, 2.0f, 3.2f);
    const auto all = pieces(5, "wind_00");
    ASSERT_EQ(all.size(), 9u);
    for (const CBillboard* b : all) ASSERT_NE(dynamic_cast<const CPrimitive*>(b), nullptr);
    EXPECT_EQ(all[0]->param.colour, 0xC8C85032u);
    EXPECT_EQ(all[1]->param.colour, 0x50C85032u);
}

TEST(WindBurstTrack, GrowsToAAtTheSplitThenHeadsForBOne) {
    const float base[2] = {1.0f, 1.0f};
    const float a[2] = {4.0f, 4.0f};
    float out[2] = {};
    // shrink[0] is the split as a share of the life: 0.25 of 2.0 s is 0.5 s. Halfway there, at
    // 0.25 s, the value is midway from 1 to 4, so 2.5. By the end both axes head for the single
    // number shrink[1].
    const float shrink[2] = {0.25f, 2.0f};
    EXPECT_TRUE(TrackGrowShrink2(out, base, 0.5, 2.0, EaseLinear, a, shrink));
    EXPECT_FLOAT_EQ(out[0], 4.0f) << "A at t = m";
    EXPECT_TRUE(TrackGrowShrink2(out, base, 0.25, 2.0, EaseLinear, a, shrink));
    EXPECT_FLOAT_EQ(out[1], 2.5f);
    EXPECT_TRUE(TrackGrowShrink2(out, base, 2.0, 2.0, EaseLinear, a, shrink));
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    // With an end value equal to the peak, the track must stay at 4 from the split onwards.
    const float hold[2] = {0.25f, 4.0f};
    for (const double t : {0.5, 1.0, 1.7, 2.0}) {
        EXPECT_TRUE(TrackGrowShrink2(out, base, t, 2.0, EaseLinear, a, hold));
        EXPECT_FLOAT_EQ(out[0], 4.0f) << t;
        EXPECT_FLOAT_EQ(out[1], 4.0f) << t;
    }
}

}  // namespace wind_bursts_test
