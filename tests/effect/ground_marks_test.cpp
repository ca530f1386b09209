// Lasting ground marks: the square trap's end, hide and show and passes;
// the flower light's sizes; the ground fire's end values and run-ahead;
// the bubble's sway and the bubble burst; the yin-yang circle's alternation,
// copies and held angle.
#include "emitter_harness.h"

#include "effect/skills/ground_marks.h"
#include "effect/tracks.h"

#include <algorithm>

namespace ground_marks_test {

using namespace effecttest;
using namespace efEffect;

using GroundMarks = emitter_harness;

// With the marks at the origin, positions and offsets are the same numbers.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(GroundMarks, ASquareTrapEndsOnlyWhenTheLastValueIsZero) {
    // The test holds this effect and deletes it itself. The cast below proves that the number led
    // to the expected class.
    CEffect* square = play_held(597, kAt);
    ASSERT_NE(dynamic_cast<CSquareTrap*>(square), nullptr);
    step(0.0);
    // The zero is overwritten before an update sees it, so it must not end the trap. The value
    // counts when the update reads it, not when it is set.
    square->SetParam3(0);
    square->SetParam3(5);
    step(1.0 / 60.0);
    EXPECT_TRUE(square->flags & CEffect::flag_registered);
    square->SetParam3(0);
    step(1.0 / 60.0);
    // Ending only clears the registered flag. The object still exists, which is why its flags can
    // be read here and why the delete below is needed.
    EXPECT_FALSE(square->flags & CEffect::flag_registered) << "ended, left to its owner";
    delete square;
}

TEST_F(GroundMarks, AHiddenMarkResumesAtItsNextMarkWithoutABurst) {
    for (const int32_t number : {597, 402}) {
        // Each mark is followed through one texture: 597 makes one pale square at a time, 402 a
        // pair of circles, one flat and one facing.
        const char* pale = number == 597 ? "square03" : "circle_02";
        CEffect* mark = play_held(number, kAt);
        step(0.0);
        mark->SetParam4(0, 0);
        // One second hidden, long enough for several marks to pass unmade.
        for (int i = 0; i < 60; ++i) {
            step(1.0 / 60.0);
            EXPECT_EQ(fresh_all(), 0) << number;
        }
        mark->SetParam4(1, 0);
        int made = 0;
        for (int i = 0; i < 6; ++i) {
            step(1.0 / 60.0);
            // Marks missed while hidden must not be made up at once, so no single frame may hold
            // more than one mark's pieces.
            EXPECT_LE(fresh(5, pale), number == 597 ? 1 : 2) << number;
            made += fresh(5, pale);
        }
        // Six frames run from 1.0 to 1.1 s, so exactly one mark falls among them.
        EXPECT_EQ(made, number == 597 ? 1 : 2) << number << ": the mark at 1.1 s";
        delete mark;
        // Pieces already made outlive the mark that made them, so they are cleared before the next
        // number is counted.
        ReleaseAllEffects();
    }
}

TEST_F(GroundMarks, ASquareTrapsDarkSquareGoesInAnEarlierPass) {
    CEffect* square = play_held(597, kAt);
    step(0.0);
    // One long step passes marks of all three kinds of square, so a single look covers them.
    step(0.9);
    const std::vector<CBillboard*> dark = fresh_of(2, "square01");
    const std::vector<CBillboard*> pale = fresh_of(5, "square03");
    const std::vector<CBillboard*> growing = fresh_of(5, "square02");
    ASSERT_FALSE(dark.empty());
    ASSERT_FALSE(pale.empty());
    ASSERT_EQ(growing.size(), 1u);
    // A = 200: 200 × 120 / 255, 200 × 0.3, 200 × 0.7.
    EXPECT_EQ(dark[0]->param.colour, 0x5E000000u);
    // In the top byte, 94.1 is cut to 94 or 0x5E, 60 is 0x3C and 140 is 0x8C. The two pale squares
    // share one colour and differ only in alpha.
    EXPECT_EQ(pale[0]->param.colour, 0x3C32C832u);
    EXPECT_EQ(growing[0]->param.colour, 0x8C32C832u);
    // The dark square must not be drawn a second time among the pale ones.
    EXPECT_EQ(fresh_of(5, "square01").size(), 0u);
    delete square;
}

TEST_F(GroundMarks, TwiceTheSizeDoublesLaterPiecesOnly) {
    CEffect* flower = play_held(402, kAt);
    step(0.0);
    step(0.1);
    const std::vector<CBillboard*> before = fresh_of(5, "circle_02");
    ASSERT_EQ(before.size(), 2u) << "one flat, one facing";
    flower->SetParam1(2.0f);
    step(0.1);
    // Size is taken when a piece is made: new circles double from 0.9 to 1.8, and those made
    // before the change keep 0.9.
    for (const CBillboard* b : fresh_of(5, "circle_02")) EXPECT_FLOAT_EQ(b->param.half_size.x, 1.8f);
    for (const CBillboard* b : before) EXPECT_FLOAT_EQ(b->param.half_size.x, 0.9f);
    delete flower;
}

TEST_F(GroundMarks, TheGroundFireEndsOnItsValues) {
    struct Case {
        int setter;
        uint32_t value;
        bool ends;
    };
    // Setter 2 takes a whole colour and looks only at its top byte: 0x00FFFFFF ends the fire
    // although its colour is white, and 0x01000000 keeps it at alpha 1. Setter 3 ends it on a
    // plain zero.
    const Case cases[] = {{2, 0x00FFFFFFu, true}, {2, 0x01000000u, false}, {2, 0u, true},
                          {3, 1u, false},         {3, 0u, true}};
    for (const Case& c : cases) {
        // A new fire for each case keeps an earlier value from deciding a later one.
        CGroundFire fire(kAt, 1.0f, 4.0f, 0xA0C85032u, true);
        if (c.setter == 2)
            fire.SetParam2(c.value);
        else
            fire.SetParam3(c.value);
        // Update returns false once the fire has ended, so the result is negated to compare with
        // the expected end.
        EXPECT_EQ(!fire.Update(0.0), c.ends) << c.setter << " " << std::hex << c.value;
    }
}

TEST_F(GroundMarks, TheCatalogueRunsTheGroundFireAheadByOnePuffsLife) {
    struct Case {
        int32_t number;
        int32_t pass;
        size_t puffs;
        double oldest, youngest;
    };
    // The first puff at the 0.06 mark (step 3), the last at 0.6 (step 35)
    // or 2.94 (step 176).
    const Case cases[] = {{282, 5, 10, 0.55, 1.0 / 60.0}, {283, 2, 49, 2.95, 3.0 - 176.0 / 60.0}};
    // With a mark each 0.06 s, 0.06 to 0.6 gives 10 puffs and 0.06 to 2.94 gives 49. An age is the
    // time run ahead less the puff's step: 0.6 - 3 / 60 = 0.55 for the oldest of 282, and 3.0 - 3
    // / 60 = 2.95 for that of 283.
    for (const Case& c : cases) {
        CEffect* fire = play_held(c.number, kAt);
        ASSERT_NE(dynamic_cast<CGroundFire*>(fire), nullptr) << c.number;
        EXPECT_EQ(fire->spare[1], 0u) << "the spawn age is back to 0";
        std::vector<double> ages;
        for (const CBillboard* puff : pieces(c.pass, "smoke_00")) ages.push_back(puff->elapsed);
        ASSERT_EQ(ages.size(), c.puffs) << c.number;
        std::sort(ages.begin(), ages.end());
        EXPECT_NEAR(ages.back(), c.oldest, 1e-6) << c.number;
        EXPECT_NEAR(ages.front(), c.youngest, 1e-6) << c.number;
        // The puffs from the run-ahead are marked as seen, so only one made by the next update
        // would count as fresh.
        mark_pieces();
        EXPECT_TRUE(fire->Update(0.0));
        EXPECT_EQ(fresh_all(), 0) << "dt 0 makes no puff";
        delete fire;
        ReleaseAllEffects();
    }
}

TEST_F(GroundMarks, ABubbleSwaysFromZeroToZero) {
    struct Case {
        double elapsed;
        float x;
    };
    // Base 0, A = base, B = (1, 0, 0): the sway alone, (0.2 + 0.8u)·sin 3πu.
    const Case cases[] = {{0.0, 0.0f}, {0.5, -0.6f}, {1.0, 0.0f}, {1.0 / 6.0, 1.0f / 3.0f}};
    const float base[3] = {0.0f, 0.0f, 0.0f};
    const float a[3] = {0.0f, 0.0f, 0.0f};
    const float b[3] = {1.0f, 0.0f, 0.0f};
    for (const Case& c : cases) {
        float out[3];
        // A duration of 1 and the linear easing make the elapsed time equal to u.
        ASSERT_TRUE(TrackSway3(out, base, c.elapsed, 1.0, EaseLinear, a, b));
        EXPECT_NEAR(out[0], c.x, 1e-5) << c.elapsed;
    }
    SpawnBubble(kAt, 1.0f);
    const std::vector<CBillboard*> bubbles = pieces(5, "bubble_00");
    ASSERT_EQ(bubbles.size(), 1u);
    auto* bubble = dynamic_cast<CBBSprite*>(bubbles[0]);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->sheet.frame_count, 4u);
    // The bubble must use the very function checked above, so those values hold for it too.
    EXPECT_EQ(bubble->tracks[kTrackPosition].callback, &TrackSway3);
    // The sway may go to either side, so only its size is bounded.
    const float sway = std::fabs(bubble->tracks[kTrackPosition].b[0]);
    EXPECT_TRUE(sway >= 0.6f && sway < 1.0f) << sway;
    EXPECT_FLOAT_EQ(bubble->tracks[kTrackPosition].a[1], 4.0f);
}

TEST_F(GroundMarks, ABubbleBurstSplashesAndSounds) {
    EffectParam record;
    record.number = 287;
    record.scale = D3DXVECTOR3(1, 1, 1);
    // Nothing is handed back to hold, so the burst is recognised by the pieces and sounds it
    // leaves.
    EXPECT_EQ(play_effect_by_number(record), nullptr);
    EXPECT_EQ(pieces(5, "Bubble_add").size(), 20u);
    EXPECT_EQ(pieces(5, "ball_03").size(), 8u);
    EXPECT_EQ(pieces(5, "circle_11").size(), 2u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"sb002", "sb005"}));
}

TEST_F(GroundMarks, TheYinYangRingsAlternateBrightAndFaint) {
    CEffect* circle = play_held(715, kAt);
    ASSERT_NE(dynamic_cast<CYinyang*>(circle), nullptr);
    step(0.0);
    std::vector<std::pair<int32_t, uint32_t>> rings;
    for (int i = 0; i < 90; ++i) {
        step(1.0 / 60.0);
        // Both passes are looked at after each frame, so rings from different frames are listed in
        // the order they were made.
        for (const int32_t pass : {5, 6})
            for (const CBillboard* b : fresh_of(pass, "circle_04")) rings.emplace_back(pass, b->param.colour);
    }
    ASSERT_EQ(rings.size(), 2u);
    // The bright ring is drawn in pass 6, and the faint one in pass 5 at half its alpha, 0x70
    // against 0xE0.
    EXPECT_EQ(rings[0], std::make_pair(6, 0xE0808080u));
    EXPECT_EQ(rings[1], std::make_pair(5, 0x70808080u));
    delete circle;
}

TEST_F(GroundMarks, ALongFrameMakesSymbolCopiesAFifteenthOfARadianApart) {
    CEffect* circle = play_held(715, kAt);
    auto* yinyang = dynamic_cast<CYinyang*>(circle);
    ASSERT_NE(yinyang, nullptr);
    // The clock is set by hand to the end of the frame, so the update covers 0.2 to 0.267 s.
    // Symbol marks come 0.03 s apart, and 0.27 is just outside.
    yinyang->elapsed = 0.2 + 1.0 / 15.0;
    mark_pieces();
    ASSERT_TRUE(yinyang->Update(1.0 / 15.0));
    std::vector<float> angles;
    for (const CBillboard* b : fresh_of(2, "yinyang")) angles.push_back(b->param.rotation);
    std::sort(angles.begin(), angles.end());
    ASSERT_EQ(angles.size(), 2u) << "0.21 and 0.24";
    // The symbol turns 0.5 radian a second, counted from the frame's start: 0.5 × 0.2 = 0.1, and
    // 0.015 more for the copy 0.03 s later.
    EXPECT_NEAR(angles[0], 0.1f, 1e-6);
    EXPECT_NEAR(angles[1], 0.115f, 1e-6);
    // A streak (a quad) and a glow (a billboard), both bright, per 0.05 s.
    int streaks = 0, glows = 0;
    // Both kinds share a texture and a pass, so the cast to CPrimitive is what tells a quad from a
    // billboard. Only the mark at 0.25 s falls in this frame.
    for (const CBillboard* b : fresh_of(6, "ball_03")) (dynamic_cast<const CPrimitive*>(b) ? streaks : glows)++;
    EXPECT_EQ(streaks, 1);
    EXPECT_EQ(glows, 1);
    delete circle;
}

TEST_F(GroundMarks, AnInactiveLayerHoldsTheYinYangsAngle) {
    CEffect* circle = play_held(715, kAt);
    step(0.0);
    run(60.0, 30);
    const double held = circle->elapsed;
    SetActiveLayerMask(0);
    for (int i = 0; i < 30; ++i) {
        step(1.0 / 60.0);
        EXPECT_EQ(fresh(2, "yinyang"), 0);
    }
    // Exact equality is right here, because a held clock has nothing added to it.
    EXPECT_EQ(circle->elapsed, held);
    // The mask applies beyond this one effect, so it has to be set back before stepping on.
    SetActiveLayerMask(0xFFFFFFFFu);
    // A step as long as the gap between symbols makes just one copy, at the angle the clock held
    // before the step.
    step(0.03);
    const std::vector<CBillboard*> copies = fresh_of(2, "yinyang");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NEAR(copies[0]->param.rotation, 0.5 * held, 1e-6) << "the turn resumes where it stopped";
    delete circle;
}

}  // namespace ground_marks_test
