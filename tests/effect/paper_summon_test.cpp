// The summon, note and swirl spawners: the overshoot easing, the note's
// cell, the hop tube's culling and delay, the swirl's rings and spray, the
// paper figure's pieces and their delays.
#include "drain_harness.h"

#include "effect/skills/enchant.h"
#include "effect/skills/paper_summon.h"
#include "effect/tracks.h"
#include "support/effect_creator_recorder.h"

namespace paper_summon_test {

using namespace effecttest;
using namespace efEffect;

using PaperSummon = drain_harness;

// The case at 0.15 pins the shape of the rise as well as its ends: halfway to the peak at 0.3 the
// value is 3 times the sine of 45 degrees, 2.1213, where a straight line would give 1.5.
TEST(PaperSummonEasing, TheOvershootRisesToThreeAndSettlesAtOne) {
    const std::pair<double, float> cases[] = {{0.0, 0.0f}, {0.3, 3.0f}, {0.6, 1.0f}, {1.0, 1.0f}, {0.15, 2.1213203f}};
    for (const auto& [x, want] : cases) EXPECT_FLOAT_EQ(EaseOvershoot3(x), want) << x;
}

// The sheet is four cells by four, counted row by row, and uv holds left, top, right and bottom.
// Index 5 is column 1 of row 1, so it starts at 0.25, 0.25. Indices past the sheet, such as 16 and
// 99, show the last cell, number 15.
TEST_F(PaperSummon, ANoteShowsItsCellOfTheSheetAndTheLastPastIt) {
    struct Case {
        int32_t index;
        float uv[4];
    };
    const Case cases[] = {{0, {0.0f, 0.0f, 0.25f, 0.25f}},
                          {5, {0.25f, 0.25f, 0.5f, 0.5f}},
                          {11, {0.75f, 0.5f, 1.0f, 0.75f}},
                          {16, {0.75f, 0.75f, 1.0f, 1.0f}},
                          {99, {0.75f, 0.75f, 1.0f, 1.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SpawnMusicalNote(D3DXVECTOR3(0.0f, 0.0f, 0.0f), c.index, 1.0f);
        const std::vector<CBillboard*> notes = pieces(2, "musical01");
        ASSERT_EQ(notes.size(), 1u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(notes[0]->uv[i], c.uv[i]) << i;
        EXPECT_EQ(notes[0]->lifetime, 0.8);
        // Notes left from one case would break the count of one in the next.
        ReleaseAllEffects();
    }
}

TEST_F(PaperSummon, AHopTubeIsTwoSidedOnlyInPassTwo) {
    for (const int32_t pass : {2, 5}) {
        CEffectModel* tube = CreateHopCylinder(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0xFF5AC8FFu, 1.0f, 4.0f, 2.0f, pass,
                                               0.5, 0.2);
        ASSERT_NE(tube, nullptr);
        // Zero turns culling off, so both sides of the tube are drawn.
        EXPECT_EQ(tube->cull, pass == 2 ? 0 : 1) << pass;
        EXPECT_EQ(tube->elapsed, -0.2);
        EXPECT_EQ(tube->scale_track.callback, TrackHop3);
        // The colour passed in with its alpha byte cleared; the other end keeps it whole, so the
        // tube fades along its length.
        EXPECT_EQ(tube->param.colour_a, 0x005AC8FFu) << "clear at the first ring";
        EXPECT_EQ(tube->param.colour_b, 0xFF5AC8FFu);
    }
}

TEST_F(PaperSummon, TheSwirlsRingsComeAQuarterSecondInEightHundredthsApart) {
    // Must exist before the spawn, or the spray call would not be recorded.
    testsupport::effect_creator_recorder recorder;
    SpawnBallSwirl(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 2.0f, 0.1);
    const std::vector<CBillboard*> rings = pieces(5, "wind_00");
    ASSERT_EQ(rings.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        // The caller's delay of 0.1 is added to each ring's own: the first waits 0.35 s and the
        // sixth 0.25 + 0.4 + 0.1 = 0.75 s. The tolerance allows for the sum being rounded
        // differently.
        EXPECT_NEAR(rings[i]->elapsed, -(0.25 + 0.08 * i + 0.1), 1e-12) << i;
        EXPECT_EQ(rings[i]->lifetime, 0.6);
        EXPECT_EQ(rings[i]->colour, i % 2 == 0 ? 0xA0FFFFFFu : 0xA087CDEBu) << i;
    }
    EXPECT_EQ(live<CEffectModel>().size(), 4u);
    const auto sprays = recorder.calls_of(EffectCreator::SpawnSprayBurst);
    ASSERT_EQ(sprays.size(), 1u);
    const auto& spray = sprays[0];
    EXPECT_STREQ(spray.args.name, "ball_03");
    EXPECT_EQ(spray.args.values[0], 0.4f);
    EXPECT_EQ(spray.args.values[1], 2.4f);
    EXPECT_EQ(spray.args.values[2], 16.0f);
    EXPECT_EQ(spray.args.colours[0], 0x6487CDEBu);
    EXPECT_EQ(spray.args.ints[0], 5);
    EXPECT_EQ(spray.args.ints[1], 12);
    EXPECT_EQ(spray.args.ints[2], 0);
    // The delay reaches the spray's creator negated, in the same form as a piece's elapsed time.
    EXPECT_EQ(spray.record.start, -0.1);
}

TEST_F(PaperSummon, TheFigurePopsUpAndItsFlashesFountainAndSoundsComeLater) {
    // The height is zero here, so the figure's y position below is the rise alone.
    const D3DXVECTOR3 at(1.0f, 0.0f, 0.0f);
    SpawnPaperSummon(at, 2.0f);
    const std::vector<CBillboard*> figure = pieces(2, "shikigami");
    ASSERT_EQ(figure.size(), 1u);
    EXPECT_EQ(figure[0]->tracks[kTrackPosition].ease, EaseOvershoot3);
    // The track holds the height at which the figure settles, equal to the scale of 2. The easing
    // multiplies it, which is what lifts the figure higher on the way.
    EXPECT_EQ(figure[0]->tracks[kTrackPosition].a[1], 2.0f);
    EXPECT_EQ(figure[0]->tracks[kTrackHalfSize].a[0], 1.0f);
    ASSERT_EQ(live<CCombo>().size(), 2u);
    for (const CCombo* combo : live<CCombo>()) EXPECT_EQ(combo->elapsed, -0.7);
    const std::vector<CBillboard*> fountain = pieces(5, "ball_02");
    ASSERT_FALSE(fountain.empty());
    EXPECT_LE(fountain[0]->elapsed, -0.7);
    EXPECT_EQ(timed_sounds(), (std::vector<std::pair<std::string, double>>{{"ef082", 0.7}, {"ef109", 0.7}}));
    // Up to three times its height, then settled at the scale above.
    run(60.0, 1 + 18);
    // The first frame steps nothing, so 19 frames make 18/60 = 0.3 s, the peak of the easing: 3
    // times 2 is 6.
    EXPECT_NEAR(figure[0]->position.y, 6.0f, 1e-3f);
    // Thirty more frames reach 0.8 s, past the 0.6 where the easing has come down to 1, so the
    // height is 2 again.
    run(60.0, 30);
    EXPECT_NEAR(figure[0]->position.y, 2.0f, 1e-3f);
}

}  // namespace paper_summon_test
