// Owner-held emitters: the circle trap's pre-emitted second, alpha 0 and
// later scales; the smoke source's rate; the trap glow's periods, level,
// dark form and domes; the barrier's pre-made rings and pause; the
// encounter's four streams.
#include "emitter_harness.h"

#include "effect/catalogue/upper_recipes.h"
#include "effect/skills/emitters.h"

#include <algorithm>
#include <map>

namespace emitters_test {

using namespace effecttest;
using namespace efEffect;

using Emitters = emitter_harness;

// Plays held emitters and counts, ages or measures the pieces each update leaves. Two ways of
// driving them recur: an emitter held through the harness is advanced with step, which begins a
// fresh count and whose first step passes dt 0, while a glow under close test gets its elapsed
// time set by hand, then mark_pieces, then a direct Update. In the second way elapsed is the end
// of the window and the argument its length, so elapsed must be moved first. The tests own what
// they hold and delete it, and ReleaseAllEffects clears leftover pieces between the cases of a
// loop.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Sorting through reverse iterators puts the oldest piece first, so front() is the oldest and
// back() the youngest.
std::vector<double> ages(const std::vector<CBillboard*>& pieces) {
    std::vector<double> out;
    for (const CBillboard* b : pieces) out.push_back(b->elapsed);
    std::sort(out.rbegin(), out.rend());
    return out;
}

// The constructor alone makes the pieces, before any owner holds the trap. Shadows 0.2 s apart
// give the ages 1.0, 0.8, 0.6, 0.4 and 0.2; rings 0.1 s apart give ten, from 1.0 down to 0.1.
TEST_F(Emitters, ANewCircleTrapShowsOneSecondOfItsStreamsAtOnce) {
    auto* trap = new CCircleTrap(kAt, 1.0f);
    const std::vector<double> shadows = ages(pieces(2, "circle_02"));
    ASSERT_EQ(shadows.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(shadows[i], 1.0 - 0.2 * static_cast<double>(i), 1e-9);
    const std::vector<double> rings = ages(pieces(5, "s_ring0"));
    ASSERT_EQ(rings.size(), 10u);
    EXPECT_NEAR(rings.front(), 1.0, 1e-9);
    EXPECT_NEAR(rings.back(), 0.1, 1e-9);
    EXPECT_EQ(pieces(5, "ball_02").size(), 10u);
    EXPECT_EQ(pieces(5, "circle_04").size(), 1u);

    hold(trap, kAt, 1.0f);
    // This step clears the pieces that were born too old and adds none, so the counts below are
    // survivors of the constructor's set.
    step(1.0 / 60.0);
    EXPECT_EQ(pieces(2, "circle_02").size(), 2u) << "three shadow rings were past their life";
    EXPECT_EQ(pieces(5, "s_ring0").size(), 4u) << "six spinning rings were at or past their life";
    EXPECT_EQ(pieces(5, "ball_02").size(), 10u);
    EXPECT_EQ(fresh_all(), 0) << "the owner's first update runs with dt 0";
    delete trap;
}

// Alpha 0 must silence an emitter without ending it: after 2 s of silence it is still registered,
// and raising the alpha makes it emit again within 0.25 s.
TEST_F(Emitters, AnEmitterAtAlphaZeroEmitsNothingAndLives) {
    for (const int32_t number : {705, 706}) {
        CEffect* emitter = play_held(number, kAt);
        ASSERT_NE(emitter, nullptr) << number;
        emitter->SetParam3(0);
        for (int i = 0; i < 60; ++i) {
            step(1.0 / 30.0);
            EXPECT_EQ(fresh_all(), 0) << number;
        }
        EXPECT_TRUE(emitter->flags & CEffect::flag_registered) << number;
        emitter->SetParam3(255);
        step(0.25);
        EXPECT_GT(fresh_all(), 0) << number;
        delete emitter;
        // Pieces outlive their emitter, so they are cleared before the next number is counted.
        ReleaseAllEffects();
    }
}

TEST_F(Emitters, AScaleChangesLaterPiecesOnly) {
    CEffect* trap = play_held(706, kAt, 1.0f);
    // Uses up the dt 0 update, so that the next step of 0.1 s crosses exactly one ring mark.
    step(0.0);
    step(0.1);
    const std::vector<CBillboard*> before = fresh_of(5, "s_ring0");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_FLOAT_EQ(before[0]->param.half_size.x, 0.9f);
    trap->SetParam1(2.0f);
    step(0.1);
    const std::vector<CBillboard*> after = fresh_of(5, "s_ring0");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FLOAT_EQ(after[0]->param.half_size.x, 1.8f);
    // The first ring is read again through its old pointer: it keeps 0.9 although the trap's scale
    // is now 2, because a piece takes its size when it is made.
    EXPECT_FLOAT_EQ(before[0]->param.half_size.x, 0.9f);
    delete trap;
}

// Marks lie 0.06 s apart, so a 0.2 s frame crosses 0.06, 0.12 and 0.18 and makes three trios, nine
// pieces.
TEST_F(Emitters, TheSmokeSourceMakesATrioEverySixHundredthsOfASecond) {
    CEffect* smoke = hold(CreateSmokeTest(kAt, 1.0f), kAt, 1.0f);
    step(0.0);
    step(0.2);
    EXPECT_EQ(fresh(2, "smoke_00"), 9) << "three trios in one 0.2 s frame";
    int trios = 0;
    for (int i = 0; i < 60; ++i) {
        step(1.0 / 60.0);
        trios += fresh(2, "smoke_00");
    }
    // The sum counts pieces, hence the division by 3. Twenty marks fit in 1.2 s and three are
    // already spent, which leaves 17; the last falls on the final frame, so a rounding change in
    // the mark count shows here.
    EXPECT_EQ(trios / 3, 17) << "from 0.2 s to 1.2 s: the marks 0.24 .. 1.2";
    delete smoke;
}

TEST_F(Emitters, ATrapGlowFramesPiecesByPeriod) {
    auto* trap = new CTrap(kAt, 1.0f, 0xB4F01414u, false, false);
    // With the 0.4 passed below, the window runs from 0.05 to 0.45, which keeps the marks 0.1 to
    // 0.4 clear of both ends.
    trap->elapsed = 0.45;
    mark_pieces();
    ASSERT_TRUE(trap->Update(0.4));
    EXPECT_EQ(fresh(2, "circle_02"), 2) << "0.2 and 0.4";
    EXPECT_EQ(fresh(5, "s_ring0"), 4) << "0.1 .. 0.4";
    EXPECT_EQ(fresh(5, "ball_02"), 4);
    EXPECT_EQ(fresh(5, "circle_04"), 0) << "no halo before 0.6";
    // The discs are black: the glow's red does not reach them, only an alpha of 120 out of its
    // 180.
    for (const CBillboard* disc : pieces(2, "circle_02")) EXPECT_EQ(disc->param.colour, 0x78000000u);
    for (const CBillboard* ring : pieces(5, "s_ring0")) EXPECT_EQ(ring->param.colour, 0x6CF01414u) << "180 × 0.6";
    delete trap;
}

// The level is applied before each piece's own share: 180 × 128 / 255 is cut to 90, and 0.6 of
// that is 54. Level 0 makes no pieces at all, instead of clear ones.
TEST_F(Emitters, ATrapGlowsLevelScalesEveryAlpha) {
    struct Case {
        int32_t level;
        int rings;
        uint32_t ring_alpha, mote_alpha;
    };
    // A = 180 × level / 255: 90 at 128, 180 at 255.
    const Case cases[] = {{0, 0, 0, 0}, {128, 1, 54, 54}, {255, 1, 108, 108}};
    for (const Case& c : cases) {
        auto* trap = new CTrap(kAt, 1.0f, 0xB4F01414u, false, false);
        trap->SetParam3(static_cast<uint32_t>(c.level));
        trap->elapsed = 0.1;
        mark_pieces();
        ASSERT_TRUE(trap->Update(0.1));
        ASSERT_EQ(fresh(5, "s_ring0"), c.rings) << c.level;
        // At 0.1 s no disc is due yet, since discs come every 0.2 s, so this sum is the single
        // mote.
        EXPECT_EQ(fresh(2, "circle_02") + fresh(5, "ball_02"), c.rings) << c.level;
        for (const CBillboard* b : fresh_of(5, "s_ring0")) EXPECT_EQ(b->param.colour >> 24, c.ring_alpha) << c.level;
        for (const CBillboard* b : fresh_of(5, "ball_02")) EXPECT_EQ(b->param.colour >> 24, c.mote_alpha) << c.level;
        delete trap;
        ReleaseAllEffects();
    }
}

// A glow colour with no red, green or blue selects the dark form. Its rings move from pass 5 to
// pass 6 and are tinted white, keeping only the alpha: 120 × 0.6 is 72, or 0x48.
TEST_F(Emitters, ABlackTrapGlowIsADarkGlowInPassSix) {
    auto* trap = new CTrap(kAt, 1.0f, 0x78000000u, false, false);
    trap->elapsed = 0.2;
    mark_pieces();
    ASSERT_TRUE(trap->Update(0.2));
    EXPECT_EQ(fresh(6, "s_ring0"), 2);
    EXPECT_EQ(fresh(6, "ball_03"), 2) << "dark motes take the plain glow";
    for (const CBillboard* b : fresh_of(6, "s_ring0")) EXPECT_EQ(b->param.colour, 0x48FFFFFFu) << "120 × 0.6";
    const std::vector<CBillboard*> discs = fresh_of(2, "circle_02");
    ASSERT_EQ(discs.size(), 1u);
    EXPECT_EQ(discs[0]->param.colour, 0x3C000000u);
    delete trap;
}

// The first pair does not wait for a full period; it comes as soon as time moves. The next is due
// at 0.5 s on the trap's own clock.
TEST_F(Emitters, DomesComeInPairsAtTheFirstAdvancingFrameThenEveryHalfSecond) {
    CEffect* trap = play_held(479, kAt);
    ASSERT_NE(dynamic_cast<CTrap*>(trap), nullptr);
    step(1.0 / 60.0);
    EXPECT_EQ(model_count(), 0) << "dt 0 advances nothing";
    step(1.0 / 60.0);
    EXPECT_EQ(model_count(), 2);
    std::vector<int> counts;
    for (int i = 0; i < 40; ++i) {
        step(1.0 / 60.0);
        counts.push_back(model_count());
    }
    // The clock already stands at 1/60 s when the loop starts, so counts[i] belongs to (i + 2)/60
    // s and index 28 is the frame that reaches 0.5 s.
    EXPECT_EQ(counts[27], 2) << "at 29/60 s";
    EXPECT_EQ(counts[28], 4) << "at 30/60 s";
    EXPECT_EQ(fresh(5, "circle_04"), 0) << "domes take the halo's place";
    delete trap;
}

// The marker is a global hook and must be set before number 480 is played.
TEST_F(Emitters, NumberFourEightyMarksItsTrapGlowWithBigMotes) {
    SetTrapBigMotesMarker(&MarkTrapBigMotes);
    auto* trap = dynamic_cast<CTrap*>(play_held(480, kAt));
    ASSERT_NE(trap, nullptr);
    EXPECT_TRUE(trap->big_motes);
    EXPECT_TRUE(trap->sparkles);
    // Clearing the hook does not undo the mark: big_motes stays on this trap, and the update below
    // still makes motes four times as tall as wide.
    SetTrapBigMotesMarker(nullptr);
    trap->elapsed = 0.1;
    mark_pieces();
    ASSERT_TRUE(trap->Update(0.1));
    const std::vector<CBillboard*> motes = fresh_of(5, "ball_02");
    ASSERT_EQ(motes.size(), 1u);
    EXPECT_FLOAT_EQ(motes[0]->param.half_size.y, 4.0f * motes[0]->param.half_size.x);
    delete trap;
}

// The barrier starts with 60 rings, most of them already too old to show. A 0.3 s step makes one
// ring, and at that spacing the six survivors run from 1.5 s down to 0; the next older, 1.8 s, is
// past the 1.6 s life.
TEST_F(Emitters, ANewBarrierShowsSixRingsAndPausesAtAlphaZero) {
    CEffect* barrier = play_held(707, kAt, 2.0f);
    ASSERT_NE(dynamic_cast<CMagicBarrier*>(barrier), nullptr);
    EXPECT_EQ(pieces(5, "mag_deff").size(), 60u);
    step(1.0 / 60.0);
    const std::vector<double> left = ages(pieces(5, "mag_deff"));
    ASSERT_EQ(left.size(), 6u) << "54 were past their 1.6 s";
    EXPECT_NEAR(left.front(), 1.5, 1e-9);
    // At scale 2 the rings hang 2 above the barrier's point.
    for (const CBillboard* ring : pieces(5, "mag_deff")) EXPECT_EQ(ring->param.position, D3DXVECTOR3(0, 2, 0));
    barrier->SetParam3(0);
    for (int i = 0; i < 3; ++i) {
        step(1.0 / 60.0);
        EXPECT_EQ(fresh(5, "mag_deff"), 0);
    }
    EXPECT_EQ(pieces(5, "mag_deff").size(), 6u) << "the rings out live on";
    barrier->SetParam3(255);
    step(0.3);
    EXPECT_EQ(fresh(5, "mag_deff"), 1);
    delete barrier;
}

// The streams are told apart by the height of their sparks, since all are looked for in pass 2.
// The keys are hundredths: 60, 140, 125 and 115.
TEST_F(Emitters, TheEncounterRunsFourStreams) {
    CEffect* encounter = play_held(708, kAt);
    ASSERT_NE(dynamic_cast<CEncount*>(encounter), nullptr);
    step(0.0);
    // Sparks rise 0.6 above each stream's centre: y 0.6, 1.4, 1.25, 1.15.
    auto bursts = [] {
        std::map<int, int> by_height;
        for (const CBillboard* b : all(2))
            if (is_fresh(b)) ++by_height[static_cast<int>(std::lround(b->param.position.y * 100.0f))];
        // A burst is ten sparks at one height, so this turns pieces into bursts.
        for (auto& [height, count] : by_height) count /= 10;
        return by_height;
    };
    std::map<int, int> second;
    for (int i = 0; i < 60; ++i) {
        step(1.0 / 60.0);
        for (const auto& [height, count] : bursts()) second[height] += count;
    }
    EXPECT_EQ(second[60], 20);
    EXPECT_EQ(second[140], 10);
    // At one burst per 0.15 s a second holds 6.67 of them, so either whole number is right.
    EXPECT_TRUE(second[125] == 6 || second[125] == 7) << second[125];
    EXPECT_EQ(second[115], 5);
    step(0.4);
    const std::map<int, int> long_frame = bursts();
    // 0.4 s at one burst per 0.05 s is 8, and at one per 0.2 s is 2.
    EXPECT_EQ(long_frame.at(60), 8) << "a long frame makes its window's bursts at once";
    EXPECT_EQ(long_frame.at(115), 2);
    delete encounter;
}

// Each number runs for 10 s twice, in 600 short frames and in 150 long ones, then is deleted to
// show that the effect table drops it and that no piece, texture or mesh stays behind.
TEST_F(Emitters, HeldForTenSecondsTheyEmitAtTheSameRateAtAnyFrameRateAndLetGo) {
    const int32_t numbers[] = {705, 706, 469, 472, 473, 479, 480, 707, 708, 597, 598, 402, 282, 283, 715};
    SetTrapBigMotesMarker(&MarkTrapBigMotes);
    for (const int32_t number : numbers) {
        int made[2] = {};
        for (const int rate : {0, 1}) {
            const double fps = rate == 0 ? 60.0 : 15.0;
            // The same seed for both rates keeps the random draws from adding a difference of
            // their own.
            seed(1);
            CEffect* owned = play_held(number, kAt);
            ASSERT_NE(owned, nullptr) << number;
            // Kept as an integer because the pointer may not be used after the delete, while the
            // table must still be searched for its address.
            const auto address = reinterpret_cast<uintptr_t>(owned);
            for (int i = 0; i < static_cast<int>(10.0 * fps); ++i) {
                mark_pieces();
                UpdateAllEffects(1.0 / fps);
                made[rate] += fresh_all();
            }
            EXPECT_TRUE(owned->flags & CEffect::flag_registered) << number << " never ends by itself";
            delete owned;
            for (const CEffect* e : GetEffectTable().entries)
                EXPECT_NE(reinterpret_cast<uintptr_t>(e), address) << number;
            // Models such as the domes may outlive the emitter that made them, so they are taken
            // off the count.
            EXPECT_EQ(effect_count() - static_cast<int>(live<CEffectModel>().size()), 0) << number;
            ReleaseAllEffects();
            EXPECT_EQ(billboard_count(), 0) << number;
            EXPECT_EQ(texture_refs(), 0) << number;
            EXPECT_EQ(mesh_count(), 0u) << number;
        }
        EXPECT_GT(made[0], 0) << number;
        // The dt 0 update costs one frame, leaving 9.98 s of emission at 60 fps and 9.93 s at 15,
        // so the totals may differ a little. The margin is 2 pieces up to 100 made and 2% above
        // that.
        EXPECT_NEAR(made[1], made[0], std::max(2.0, 0.02 * made[0])) << number << ": 15 against 60 fps";
    }
    SetTrapBigMotesMarker(nullptr);
    EXPECT_TRUE(sounds().empty());
}

}  // namespace emitters_test
