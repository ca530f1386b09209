// The cure's counts and shapes by spread and its pass by colour; the
// revival's beams, its burst at 1.2 s once however long the frame, its
// zero cases and its ring pairs stopping at the tenth; the blessing's tint
// bytes, cross alpha and the trio's starts.
#include "affliction_harness.h"

#include "device/d3d_app.h"
#include "effect/skills/recovery.h"

#include <cmath>

namespace recovery_test {

using namespace effecttest;
using namespace efEffect;

using Recovery = affliction_harness;

// Builds the cure, revival, blessing and cross burst effects directly or through their spawn
// functions, moves time with step(), then counts the billboards by pass and texture and compares
// the sounds heard. The effects are created with a bare new because the effect table owns and
// deletes them. Tests that advance time begin with a step of 0.0, and the real steps are counted
// from there. The table and the sound list are shared state, so loops over several cases clear
// them between cases, or one case's pieces would be counted in the next.
const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);

TEST_F(Recovery, TheCureMakesThreeTimesThePiecesFromADiscWhenSpreadOut) {
    struct Case {
        float spread;
        int per_tick;
    };
    for (const Case& c : {Case{1.0f, 1}, Case{1.5f, 3}}) {
        sounds().clear();
        new CCureBadStatus(kAt, 4.0f, 0x78FFFFFFu, c.spread);
        EXPECT_EQ(sounds(), std::vector<std::string>{"ef109"});
        step(0.0);
        // The extra 1e-4 puts the clock just beyond the second tick, so rounding cannot leave it
        // at one. Two ticks then give 2 pieces of each texture at spread 1 and 6 at spread 1.5.
        step(2.0 * CCureBadStatus::kTick + 1e-4);
        EXPECT_EQ(fresh(5, "cross_00"), 2 * c.per_tick) << c.spread;
        EXPECT_EQ(fresh(5, "ball_03"), 2 * c.per_tick) << c.spread;
        for (const CBillboard* b : pieces(5, "cross_00")) {
            const D3DXVECTOR3 d = b->param.position - kAt - D3DXVECTOR3(0.0f, 2.8f, 0.0f);  // raised by 2.8 z, z = 1
            if (c.spread > 1.0f) {
                // Spread out, the pieces start within a flat distance of 1.5, the spread itself,
                // and not below the raised centre.
                EXPECT_LE(std::hypot(d.x, d.z), c.spread + 1e-5f);
                EXPECT_GE(d.y, 0.0f);
            } else {
                // At spread 1 the bound is a ball around the same centre, its radius the 4.0
                // handed to the constructor.
                EXPECT_LE(D3DXVec3Length(&d), 4.0f + 1e-5f);
            }
            EXPECT_NE(dynamic_cast<const CBBAfter*>(b), nullptr);
        }
        // 0.7/1.7 is about 0.412 s, so this step relies on the two ticks already run to carry the
        // clock past the end.
        step(0.4);
        EXPECT_TRUE(live<CCureBadStatus>().empty()) << "ends at 0.7/1.7 s";
        ReleaseAllEffects();
    }
}

TEST_F(Recovery, ABlackCureDrawsOnPassTwo) {
    struct Case {
        D3DCOLOR colour;
        int32_t pass;
    };
    // The first and last colours share the alpha 0x78 and differ only in red, green and blue, so
    // it is those channels being zero that selects pass 2, not the alpha.
    for (const Case& c : {Case{0x78000000u, 2}, Case{0xA0C83232u, 5}, Case{0x78FFFFFFu, 5}}) {
        new CCureBadStatus(kAt, 4.0f, c.colour, 1.0f);
        step(0.0);
        step(0.05);
        EXPECT_EQ(pieces(c.pass, "cross_00").size(), 2u) << std::hex << c.colour;
        // Looks in the pass that was not expected, so that crosses drawn on both passes would also
        // fail.
        EXPECT_EQ(pieces(c.pass == 2 ? 5 : 2, "cross_00").size(), 0u) << std::hex << c.colour;
        ReleaseAllEffects();
    }
}

TEST_F(Recovery, RevivalWithoutBurstsOrHealSizeMakesNeitherNorTheirSounds) {
    struct Case {
        int32_t bursts;
        float heal;
        size_t heal_crosses;
        std::vector<std::string> sounds;
    };
    // Each burst gives two crosses and a heal size above zero gives one more: 3 bursts with heal
    // 2.0 make 3 * 2 + 1 = 7. The sounds ef108 and ef112 depend on the bursts alone, as the second
    // row shows: its heal cross adds no sound.
    const Case cases[] = {{0, 0.0f, 0, {"ef107"}},
                          {0, 1.0f, 1, {"ef107"}},
                          {2, 0.0f, 4, {"ef107", "ef108", "ef112"}},
                          {3, 2.0f, 7, {"ef107", "ef108", "ef112"}}};
    for (const Case& c : cases) {
        sounds().clear();
        new CRevival(kAt, 1.0f, c.bursts, c.heal, true);
        // Checked before any step: the two beams must come from the constructor, not from the
        // first update.
        EXPECT_EQ(pieces(5, "effect01").size(), 2u);
        step(0.0);
        for (int i = 0; i < 80; ++i) step(1.0 / 60.0);  // 1.33 s
        EXPECT_EQ(anywhere("cross_01").size(), c.heal_crosses) << c.bursts << " " << c.heal;
        EXPECT_EQ(sounds(), c.sounds) << c.bursts << " " << c.heal;
        ReleaseAllEffects();
    }
}

TEST_F(Recovery, AFrameJumpingPastTheBurstMakesItOnceAndStopsAtTheTenthRingPair) {
    auto* revival = new CRevival(kAt, 1.0f, 1, 0.0f, false);
    step(0.0);
    step(0.5);
    EXPECT_EQ(pieces(5, "cross_00").size(), 25u);
    for (const CBillboard* b : pieces(5, "cross_00")) EXPECT_EQ(b->param.colour, 0xC83232C8u) << "the dim set";
    // The clock goes from 0.5 to 1.1 s. Part of this frame lies before 1.0 s, yet no crosses are
    // expected for it, and 1.1 s is still short of the first ring mark at 1.2 s.
    step(0.6);  // past 1.0 s: no more crosses
    EXPECT_EQ(fresh(5, "cross_00"), 0);
    EXPECT_EQ(anywhere("wind_00").size(), 0u);
    step(2.0);  // 3.1 s: the marks 1.2 .. 3.1, twenty, cut at ten
    EXPECT_EQ(anywhere("cross_01").size(), 2u) << "one burst";
    // The marks are 0.1 s apart with two rings each, so a single frame has to catch up on all ten
    // pairs and drop the ten later marks.
    EXPECT_EQ(anywhere("wind_00").size(), 2u * CRevival::kRings);
    EXPECT_TRUE(live<CRevival>().empty());
    // The object is already gone here, so the pointer must not be followed; the cast only keeps
    // the variable from counting as unused.
    static_cast<void>(revival);  // deleted by the table
}

TEST_F(Recovery, RevivalRingsComeFromTheBurstOn) {
    new CRevival(kAt, 1.0f, 0, 0.0f, true);
    step(0.0);
    for (int i = 0; i < 72; ++i) step(1.0 / 60.0);  // 1.2 s
    EXPECT_EQ(anywhere("wind_00").size(), 2u) << "the 1.2 s mark";
    int frames = 72;
    // The limit of 300 frames, 5 s, ends the loop if the effect never finishes.
    while (!live<CRevival>().empty() && frames < 300) {
        step(1.0 / 60.0);
        ++frames;
    }
    // The tenth pair falls at 1.2 + 9 * 0.1 = 2.1 s and the effect ends with it, even with no
    // bursts asked for. The tolerance of one and a half frames allows for rounding in the summed
    // steps.
    EXPECT_NEAR(frames / 60.0, 2.1, 1.5 / 60.0);
}

TEST_F(Recovery, TintBytesSaturateAndTheCrossesKeepTheirOwnAlpha) {
    struct Case {
        float first, second, v;
        uint8_t byte;
    };
    // The byte is the blend of first and second by v, times 255, rounded and held to 0..255. For
    // 0.3 and 0.5 at v = 0.5 that is 0.4 * 255 = 102; 0.3 alone gives 76.5, rounded to 77; a blend
    // of -0.15 gives 0 instead of wrapping round.
    const Case cases[] = {{0.3f, 1.3f, 0.0f, 77},  {0.3f, 1.3f, 0.99999994f, 255}, {1.0f, 0.3f, 0.0f, 255},
                          {1.2f, 1.5f, 0.5f, 255}, {0.3f, 0.5f, 0.5f, 102},        {-0.1f, -0.2f, 0.5f, 0}};
    for (const Case& c : cases) EXPECT_EQ(CFortune::TintByte(c.first, c.second, c.v), c.byte) << c.first << " " << c.v;
    new CFortune(kAt, 2.0f, 0x50C83200u, 0x20C8FF00u, 0.8);
    step(0.0);
    EXPECT_EQ(sounds(), std::vector<std::string>{"ef107"});
    step(0.1);
    const auto crosses = pieces(5, "cross_00");
    ASSERT_EQ(crosses.size(), 5u);
    // Red and blue are the same in both colours given, so their results hold wherever the blend
    // falls. Green differs, 0x32 against 0xFF, and is not checked. The alpha 0xC8 comes from
    // neither colour; theirs are 0x50 and 0x20.
    for (const CBillboard* b : crosses) {
        EXPECT_EQ(b->param.colour >> 24, 0xC8u);
        EXPECT_EQ((b->param.colour >> 16) & 0xFF, 0xFFu) << "0xC8 + 0.3 above 1";
        EXPECT_EQ(b->param.colour & 0xFF, 0x4Du) << "0 + 0.3 for both";
    }
    const auto beams = pieces(5, "effect01");
    ASSERT_EQ(beams.size(), 2u);
    EXPECT_FLOAT_EQ(beams[0]->tracks[kTrackColour].a[1], 1.0f);
    // The two steps bracket the end: alive at 0.39 s, gone at 0.41 s, around half of the 0.8
    // passed in.
    step(0.29);
    EXPECT_FALSE(live<CFortune>().empty());
    step(0.02);
    EXPECT_TRUE(live<CFortune>().empty());
}

TEST_F(Recovery, TheTrioStartsAtZeroThreeAndSixTenthsEachWithItsSound) {
    SpawnFortuneTrio(kAt, 1.0f);
    std::vector<double> started;
    for (int frame = 0; frame < 60; ++frame) {
        // Sounds added during this step are dated to this frame. One played inside the spawn call
        // itself would be missed, so the first start has to come from the update at frame 0.
        const size_t before = sounds().size();
        step(frame == 0 ? 0.0 : 1.0 / 60.0);
        for (size_t i = before; i < sounds().size(); ++i) {
            EXPECT_EQ(sounds()[i], "ef107");
            started.push_back(frame / 60.0);
        }
    }
    ASSERT_EQ(started.size(), 3u);
    EXPECT_NEAR(started[0], 0.0, 1e-9);
    EXPECT_NEAR(started[1], 0.3, 1.5 / 60.0);
    EXPECT_NEAR(started[2], 0.6, 1.5 / 60.0);
}

TEST_F(Recovery, TheCrossBurstFliesTowardsTheCamera) {
    SpawnCrossBurst(kAt, 2.0f);
    EXPECT_EQ(pieces(5, "circle_11").size(), 1u);
    const auto sparks = pieces(5, "cross_00");
    ASSERT_EQ(sparks.size(), 32u);
    const D3DXVECTOR3 eye = D3DApp::instance()->eye, at = D3DApp::instance()->at;
    // Points from the spot looked at back to the eye. A dot product of zero or more with it keeps
    // a spark in the half of space facing the camera; the -1e-4 allows for rounding.
    D3DXVECTOR3 back = eye - at;
    D3DXVec3Normalize(&back, &back);
    for (const CBillboard* b : sparks) {
        const D3DXVECTOR3 to(b->tracks[kTrackPosition].a[0] - kAt.x, b->tracks[kTrackPosition].a[1] - kAt.y,
                             b->tracks[kTrackPosition].a[2] - kAt.z);
        EXPECT_GE(D3DXVec3Dot(&to, &back), -1e-4f);
        EXPECT_EQ(b->param.colour, 0x00FFFFFFu);
    }
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef906", "se070"}));
}

}  // namespace recovery_test
