// The slash line and the sword hits: bars per frame and the end with the
// third, the zero-scale defaults of the small and large hits, and the
// grey-blue variant's pieces.
#include "launch_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/slash_bars.h"

namespace slash_bars_test {

using namespace effecttest;
using namespace efEffect;

// Checks the slash line on its own, by calling Update at chosen times, and then the sword hits
// that create it, through their play functions or catalogue numbers. The hits are told apart by
// what they leave alive: the line's width and colour, the rings, the flashes and the recorded
// sounds. Pieces of different spawners can share a texture, so they are picked out by colour and
// lifetime as well. Each case ends or begins with a release, since leftovers would be counted in
// the next one.
class SlashBars : public launch_harness {
protected:
    // The sword hit's own three rings (the spawners' pieces share the texture).
    static std::vector<CBillboard*> sword_rings() {
        std::vector<CBillboard*> out;
        for (CBillboard* b : pieces(5, "circle_30"))
            if (b->param.colour == 0x64C86496u && b->lifetime == 0.3) out.push_back(b);
        return out;
    }
};

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Bars fall due every 0.04 s. The frame from 0.05 to 0.13 crosses 0.08 and 0.12 and so makes two,
// while a first frame of 0.2 spans five periods but still stops at three bars.
TEST_F(SlashBars, TheLineEndsWithItsThirdBarHoweverTheFramesFall) {
    struct Case {
        std::vector<double> frames;  // elapsed at each update
        std::vector<int> bars;       // bars after each
        size_t alive_until;          // updates answering true
    };
    const Case cases[] = {
        {{0.12}, {3}, 0},
        {{0.2}, {3}, 0},
        {{0.05, 0.13}, {1, 3}, 1},
        {{0.04, 0.08, 0.12}, {1, 2, 3}, 2},
    };
    for (const Case& c : cases) {
        // Update is called directly, so its false answer does not delete the line, and bars can
        // still be read until ReleaseAllEffects.
        auto& line = *new CTeskSkill1(kAt, 0x786464C8u, -0.1f, 40.0f);  // the table holds it
        double before = 0.0;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            line.elapsed = c.frames[i];
            EXPECT_EQ(line.Update(c.frames[i] - before), i < c.alive_until) << c.frames[i];
            EXPECT_EQ(line.bars, c.bars[i]) << c.frames[i];
            before = c.frames[i];
        }
        const std::vector<CBillboard*> bars = pieces(5, "ball_03");
        ASSERT_EQ(bars.size(), 3u);
        for (const CBillboard* bar : bars) {
            // A bar starts with no width and its half-size track leads to the line's width, 40
            // here.
            EXPECT_EQ(bar->param.half_size, D3DXVECTOR2(0.0f, 3.0f));
            EXPECT_FLOAT_EQ(bar->param.rotation, -0.1f);
            EXPECT_EQ(bar->tracks[kTrackHalfSize].a[0], 40.0f);
        }
        ReleaseAllEffects();
    }
}

// The defaults are 6 for the small hit and 12 for the large, giving rings of 9 and 18. A negative
// scale is used as it stands, so -2 gives -3. The line's width depends on the kind of hit, not on
// the scale.
TEST_F(SlashBars, OnlyAnExactlyZeroScaleTakesTheDefault) {
    struct Case {
        bool large;
        float scale;
        float ring;  // the "circle_30" rings' size: 1.5 × the scale used
    };
    for (const Case c : {Case{false, 0.0f, 9.0f}, Case{false, -2.0f, -3.0f}, Case{true, 0.0f, 18.0f},
                         Case{true, 4.0f, 6.0f}}) {
        if (c.large) PlaySwordHitLarge(kAt, 0, c.scale);
        else PlaySwordHitSmall(kAt, 0, c.scale);
        const std::vector<CBillboard*> rings = sword_rings();
        ASSERT_EQ(rings.size(), 3u);
        EXPECT_FLOAT_EQ(rings[0]->tracks[kTrackHalfSize].a[0], c.ring) << c.scale;
        ASSERT_EQ(live<CTeskSkill1>().size(), 1u);
        EXPECT_EQ(live<CTeskSkill1>()[0]->width, c.large ? 80.0f : 40.0f);
        ReleaseAllEffects();
    }
}

TEST_F(SlashBars, TheGreyBlueVariantSwapsTheRingsSparksAndImpactForTheSparkImpact) {
    EffectParam record;
    record.position = kAt;
    record.scale = D3DXVECTOR3(6.0f, 6.0f, 6.0f);
    record.number = 542;
    static_cast<void>(play_effect_by_number(record));
    // This also shows that the filter in sword_rings finds the rings of 542, so the empty list for
    // 623 below means they were not made.
    EXPECT_EQ(sword_rings().size(), 3u);
    ASSERT_EQ(live<CTeskSkill1>().size(), 1u);
    EXPECT_EQ(live<CTeskSkill1>()[0]->colour, 0x78C85032u);
    const std::vector<std::string> orange = sounds();
    ReleaseAllEffects();
    // The list for 542 was copied above; clearing here keeps its sounds out of the list for 623.
    sounds().clear();
    record.number = 623;
    static_cast<void>(play_effect_by_number(record));
    EXPECT_TRUE(sword_rings().empty());
    ASSERT_EQ(live<CTeskSkill1>().size(), 1u);
    EXPECT_EQ(live<CTeskSkill1>()[0]->colour, 0x78969632u);
    for (const CBillboard* glow : pieces(5, "ball_02"))
        if (glow->lifetime == 0.4) {
            EXPECT_EQ(glow->param.colour, 0xC8969632u);
        }
    EXPECT_NE(sounds(), orange) << "the spark impact's own sounds";
}

// The record's scale of 20 must reach neither the line, which stays 70 wide, nor the flashes of
// this colour, which grow to 12.
TEST_F(SlashBars, TheBlueSlashHitKeepsItsFixedSizes) {
    EffectParam record;
    record.number = 541;
    record.position = kAt;
    record.scale = D3DXVECTOR3(20.0f, 20.0f, 20.0f);
    static_cast<void>(play_effect_by_number(record));
    ASSERT_EQ(live<CTeskSkill1>().size(), 1u);
    EXPECT_EQ(live<CTeskSkill1>()[0]->width, 70.0f);
    const std::vector<CBillboard*> flashes = pieces(5, "hit1");
    ASSERT_GE(flashes.size(), 2u);
    for (const CBillboard* f : flashes)
        if (f->param.colour == 0xA06464C8u) {
            EXPECT_EQ(f->tracks[kTrackHalfSize].a[0], 12.0f);
        }
}

}  // namespace slash_bars_test
