// The rising column: the height scale (0 counts as 1), a long frame's
// streaks and columns and the 60th streak ending it mid-frame, the colour
// cycle of black in pass 5 (and not in pass 2) shared by two columns, the
// alphas of columns and streaks, and the wave spawners' delays and sounds.
#include "column_harness.h"

#include "effect/skills/upper.h"

namespace upper_test {

using namespace effecttest;
using namespace efEffect;

using Upper = column_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Covers a zero, a neutral and a shrinking factor, all at size 2. The column's y scale is 4 × size
// × height, so 0.3 gives 2.4 while 0 and 1 both give 8; x stays at 1.4 whatever the height.
TEST_F(Upper, AHeightScaleOfZeroCountsAsOneAndScalesColumnsAndStreakRises) {
    struct Case {
        float given, used;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 1.0f}, Case{0.3f, 0.3f}}) {
        auto* upper = new CUpper(kAt, 0xC8FFFFFFu, c.given, false, 5, 2.0f);
        EXPECT_EQ(upper->height_scale, c.used);
        // The first run sees a dt of 0 and makes nothing, so a zero step goes first and the 0.05 s
        // step after it produces the pieces that are measured.
        step(0.0);
        step(0.05);
        const auto columns = fresh_models();
        ASSERT_EQ(columns.size(), 1u) << c.given;
        EXPECT_FLOAT_EQ(columns[0]->param.scale.y, 4.0f * 2.0f * c.used);
        EXPECT_FLOAT_EQ(columns[0]->param.scale.x, 1.4f);
        // The streak flies to 3 × its rise, the rise (1 .. 1.5) × size × height.
        for (const CBillboard* b : pieces(5, "ball_02")) {
            // At height 1 the target lies between 6 and 9, at 0.3 between 1.8 and 2.7; the 1e-4
            // absorbs float rounding at both ends.
            EXPECT_GE(b->tracks[kTrackPosition].a[1], 3.0f * 2.0f * c.used - 1e-4f);
            EXPECT_LT(b->tracks[kTrackPosition].a[1], 4.5f * 2.0f * c.used + 1e-4f);
        }
        // Clears this case's column and streaks, so the next turn of the loop measures only its
        // own.
        ReleaseAllEffects();
    }
}

TEST_F(Upper, ALongFrameMakesThirteenOrFourteenStreaksAndTheSixtiethEndsIt) {
    new CUpper(kAt, 0xC8FFFFFFu, 1.0f, false, 5, 1.0f);
    step(1.0 / 60.0);
    EXPECT_EQ(fresh(5, "ball_02"), 0) << "the first run sees dt 0";
    step(1.0 / 15.0);
    // Sixty ticks in 0.3 s are one per 5 ms, so a frame of 1/15 s holds 13.3 of them and either
    // neighbour is accepted. One column per ten ticks gives the one or two models.
    EXPECT_GE(fresh(5, "ball_02"), 13);
    EXPECT_LE(fresh(5, "ball_02"), 14);
    EXPECT_GE(fresh_models().size(), 1u);
    EXPECT_LE(fresh_models().size(), 2u);
    // Starts at 1 because the 1/15 s step above already counts. Four such frames reach 0.267 s,
    // about 53 ticks, and the fifth supplies the rest.
    int frames = 1;
    while (!live<CUpper>().empty()) {
        step(1.0 / 15.0);
        ++frames;
    }
    EXPECT_EQ(frames, 5) << "0.333 s crosses the 60th tick at 0.3 s";
    EXPECT_EQ(pieces(5, "ball_02").size(), 60u) << "the rest of the last frame's ticks dropped";
    // Sixty ticks at one column per ten make six, still live although the CUpper that made them
    // has ended.
    EXPECT_EQ(live<CEffectModel>().size(), 6u);
}

TEST_F(Upper, BlackWalksTheColourCycleInPassFiveOnlyAndTwoColumnsShareIt) {
    auto* upper = new CUpper(kAt, 0xC8000000u, 1.0f, false, 5, 1.0f);
    step(0.0);
    step(0.05);
    auto columns = fresh_models();
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0]->param.colour_b, 0xA0C83232u) << "80 % of the alpha, the cycle's first colour";
    EXPECT_EQ(columns[0]->param.colour_a, 0x00C83232u) << "transparent at the top";
    EXPECT_EQ(GetUpperCycle().column, 1);
    // Ten streaks run through a cycle of seven and wrap to index 3; columns advance an index of
    // their own, so one column leaves that at 1.
    EXPECT_EQ(GetUpperCycle().streak, 10 % 7);
    for (const CBillboard* b : pieces(5, "ball_02")) EXPECT_EQ(b->param.colour >> 24, 0xC8u);
    EXPECT_EQ(upper->particle_count, 10);
    ReleaseAllEffects();

    // The cycle is state shared by all columns and is not held in the effect itself. It starts
    // from zero here so that the zeros checked below show that pass 2 leaves both indexes alone.
    GetUpperCycle() = {};
    new CUpper(kAt, 0xC8000000u, 1.0f, false, 2, 1.0f);
    step(0.0);
    step(0.05);
    ASSERT_EQ(fresh_models().size(), 1u);
    EXPECT_EQ(fresh_models()[0]->param.colour_b, 0xA0000000u);
    for (const CBillboard* b : pieces(2, "ball_02")) EXPECT_EQ(b->param.colour, 0xC8000000u);
    EXPECT_EQ(GetUpperCycle().column, 0);
    EXPECT_EQ(GetUpperCycle().streak, 0);
    ReleaseAllEffects();

    new CUpper(kAt, 0xC8000000u, 1.0f, false, 5, 1.0f);
    new CUpper(kAt, 0xC8000000u, 1.0f, false, 5, 1.0f);
    step(0.0);
    step(0.05);
    columns = fresh_models();
    ASSERT_EQ(columns.size(), 2u);
    // The mask drops the alpha. The two columns must take the cycle's first two colours, one each,
    // but which of them runs first is left open.
    const D3DCOLOR first = columns[0]->param.colour_b & 0xFFFFFFu, second = columns[1]->param.colour_b & 0xFFFFFFu;
    EXPECT_TRUE((first == 0xC83232u && second == 0xC86432u) || (first == 0xC86432u && second == 0xC83232u))
        << std::hex << first << " " << second;
}

TEST_F(Upper, TheWaveSpawnersDelayThreePairsAndPlayTheirOwnSoundsOnce) {
    new CUpper(kAt, 0xC8FFFFFFu, 1.0f, true, 5, 1.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef064", "ef109", "ef802"})) << "at construction";
    ReleaseAllEffects();
    // Drops the sounds of the column built above, so the exact list below holds only what the
    // spawner plays. None of the single column's sounds may appear in it, and a sound repeated per
    // pair would fail too.
    sounds().clear();
    SpawnUpperWavesRed(kAt, 1.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef026", "ef098", "sb022", "sb023"}));
    const auto waves = live<CUpper>();
    ASSERT_EQ(waves.size(), 6u);
    const double delays[] = {0.0, 0.0, -0.3, -0.3, -0.6, -0.6};
    const D3DCOLOR colours[] = {0xC8000000u, 0xC8C83232u};
    // A negative elapsed is a delay still to run down, so the pairs start at 0, 0.3 and 0.6 s.
    // Matching by index relies on live returning the effects in spawn order, black before red in
    // each pair.
    for (size_t i = 0; i < waves.size(); ++i) {
        EXPECT_NEAR(waves[i]->elapsed, delays[i], 1e-12) << i;
        EXPECT_EQ(waves[i]->colour, colours[i % 2]) << i;
        EXPECT_EQ(waves[i]->piece_pass, 2);
        EXPECT_FLOAT_EQ(waves[i]->height_scale, 0.3f);
    }
}

TEST_F(Upper, AMovedColumnPlacesOnlyItsLaterPieces) {
    auto* upper = new CUpper(kAt, 0xC8FFFFFFu, 1.0f, false, 5, 1.0f);
    step(0.0);
    step(0.05);
    const float there[3] = {10.0f, 0.0f, 0.0f};
    upper->SetPosition(there);
    step(0.05);
    const auto later = fresh_models();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0]->param.position.x, 10.0f);
    EXPECT_EQ(live<CEffectModel>().size(), 2u);
    // The limit of 5 lies halfway between the old place at 0 and the new one at 10. A streak is
    // beyond it exactly when the last step made it, so earlier streaks must not follow the move.
    for (const CBillboard* b : pieces(5, "ball_02")) EXPECT_EQ(b->param.position.x > 5.0f, is_fresh(b));
}

}  // namespace upper_test
