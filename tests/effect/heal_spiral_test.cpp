// The heal crosses' and healings' stops, bursts, waves and sounds, the
// helix closing on its axis, and the point cure's plain and star bursts.
#include "vortex_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/skills/heal_spiral.h"

#include <cmath>

namespace heal_spiral_test {

using namespace effecttest;
using namespace efEffect;

using HealSpiral = vortex_harness;

// Three different coordinates, so a mixed-up axis cannot pass the position checks.
const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

// Builds a record with one scale on all three axes, for an effect constructed straight from a
// record.
EffectParam record_at(float scale) {
    EffectParam record;
    record.number = 281;
    record.position = kAt;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

// Frames at `fps` until the effect leaves the table; the frames it took.
int frames_until_gone(CEffect* effect, double fps, int limit = 400) {
    int frames = 0;
    // Looks for the address in the table without reading through the pointer, which may no longer
    // be valid once the effect has ended.
    auto alive = [effect] {
        for (CEffect* e : GetEffectTable().entries)
            if (e == effect) return true;
        return false;
    };
    // The limit turns an effect that does not end into a wrong count instead of an endless loop.
    while (alive() && frames < limit) {
        // The first update passes no time, so the result is one more than the timed steps: 0.7 s
        // at 60 frames a second is 42 steps and returns 43.
        UpdateAllEffects(frames == 0 ? 0.0 : 1.0 / fps);
        ++frames;
    }
    return frames;
}

TEST_F(HealSpiral, AnAlphaOfZeroStopsEachAtItsNextUpdateAndAnyOtherLeavesItBe) {
    // CSimpleHeal is handed to its holder, who runs it.
    auto simple = std::make_unique<CSimpleHeal>(record_at(1.0f));
    // A value other than zero must leave the effect running, and the zero after it takes hold at
    // the next update.
    simple->SetParam3(80);
    EXPECT_TRUE(simple->Update(0.0));
    simple->SetParam3(0);
    EXPECT_FALSE(simple->Update(0.01));

    auto* heal = new CHeal(kAt, 0xC85050F0u, 0, 3, 1, 1.0f, 1.0f);
    step(0.0);
    heal->SetParam3(200);
    step(0.1);
    EXPECT_EQ(live<CHeal>().size(), 1u);
    // From here the effect is looked for only in the live list, because its pointer may not
    // outlive the step that ends it.
    heal->SetParam3(0);
    step(0.1);
    EXPECT_TRUE(live<CHeal>().empty());

    auto* healing = new CHealing(kAt, 1.0f, 0xC86464C8u, 0, 4, 0.0f, 2.0f, 3.0f);
    step(0.0);
    step(0.1);
    healing->SetParam3(0);
    step(0.1);
    EXPECT_TRUE(live<CHealing>().empty());
    // No burst: nothing starts at the top.
    int at_top = 0;
    // The last argument of 3 puts the burst 3 units above the point. Each cross lying exactly
    // there adds one to the count.
    for (const CBillboard* b : pieces(5, "cross_00")) at_top += b->position == kAt + D3DXVECTOR3(0, 3, 0);
    EXPECT_EQ(at_top, 0);
}

TEST_F(HealSpiral, ACrossHealWithoutWavesEndsAfterItsBurstWithoutTheWaveSound) {
    // Two frame rates show that the timing follows the clock and not the number of frames.
    for (const double fps : {60.0, 15.0}) {
        sounds().clear();
        auto* heal = new CHeal(kAt, 0xC85050F0u, 0, 0, 1, 1.0f, 1.0f);
        const int frames = frames_until_gone(heal, fps);
        // At 15 frames a second 0.7 s is 10.5 steps, rounded up to 11, and the frame without time
        // makes 12. The small subtraction keeps rounding error in a whole product from adding a
        // step.
        EXPECT_EQ(frames, static_cast<int>(std::ceil(0.7 * fps - 1e-6)) + 1) << fps;
        EXPECT_EQ(sounds(), std::vector<std::string>{"ef071"}) << fps;
        ReleaseAllEffects();

        sounds().clear();
        auto* waves = new CHeal(kAt, 0xC85050F0u, 0, 3, 1, 1.0f, 1.0f);
        // 0.7 s of helix, then three waves 0.05 s apart on a fresh clock.
        const int more = frames_until_gone(waves, fps);
        // The waves start on a new clock, so the total can shift by a frame. At 15 frames a second
        // 0.15 s is 2.25 steps, which allows 13 to 16 frames.
        EXPECT_GE(more, frames + static_cast<int>(0.15 * fps) - 1) << fps;
        EXPECT_LE(more, frames + static_cast<int>(std::ceil(0.15 * fps)) + 1) << fps;
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef071", "ef108"})) << fps;
        ReleaseAllEffects();
    }
}

TEST_F(HealSpiral, TheHelixEndsOnTheAxisFiveUnitsAbove) {
    const float a = 1.5f;
    new CHeal(kAt, 0xC828C828u, 0, 0, 0, a, 1.0f);
    step(0.0);
    // Stops at 0.6 s, short of the helix's end at 0.7 s, so that the next step alone carries it
    // over.
    for (int i = 0; i < 4; ++i) step(0.15);  // 0.6 s
    // Recording starts just before the last step, which keeps the earlier turns of the helix out
    // of the list.
    watch_pieces();
    step(0.15);  // 0.75: the last ticks are at u = 1
    EXPECT_TRUE(live<CHeal>().empty());
    // At least four entries are required before 4 is taken from an unsigned size, which would
    // otherwise wrap round.
    ASSERT_GE(handed().size(), 4u);
    for (size_t i = handed().size() - 4; i < handed().size(); ++i) {
        EXPECT_NEAR(handed()[i].position.x, kAt.x, 1e-5f);
        // The climb grows with the size: 5 × 1.5 = 7.5 above the point, so y is 9.5.
        EXPECT_NEAR(handed()[i].position.y, kAt.y + 5.0f * a, 1e-5f);
        EXPECT_NEAR(handed()[i].position.z, kAt.z, 1e-5f);
    }
}

TEST_F(HealSpiral, AHealingWithoutWavesEndsInItsBurstFrameWithoutEndCrossOrSound) {
    // Asking for an end cross must change nothing when there are no waves to end.
    for (const float end_cross : {0.0f, 3.0f}) {
        sounds().clear();
        auto* healing = new CHealing(kAt, 1.0f, 0xC86464C8u, 0, 0, end_cross, 2.0f, 3.0f);
        const int frames = frames_until_gone(healing, 60.0);
        // 28 steps of 1 / 60 s are exactly 7 / 15 s, and the first frame without time makes 29.
        EXPECT_EQ(frames, 29) << end_cross;  // 7/15 s is reached on the 28th step
        EXPECT_EQ(sounds(), std::vector<std::string>{"ef071"}) << end_cross;
        ReleaseAllEffects();
    }
}

TEST_F(HealSpiral, SixWavesSendTwelveCrossesTheLastInTheSixthStep) {
    for (const bool end_cross : {false, true}) {
        sounds().clear();
        auto* healing = new CHealing(kAt, 1.0f, 0xC86464C8u, 0, 6, end_cross ? 7.2f : 0.0f, 2.0f, 3.0f);
        step(0.0);
        int waves_seen = 0;
        int frames = 1;
        while (!live<CHealing>().empty() && frames < 200) {
            // The state is copied before each step, because the object may be gone after the one
            // that ends it.
            waves_seen = healing->waves_made;
            const double clock = healing->wave_clock;
            step(1.0 / 60.0);
            ++frames;
            if (live<CHealing>().empty()) {
                // It ends in the frame its clock crosses 0.3 s.
                EXPECT_LT(clock, 0.3);
                // The clock was below 0.3 s before the last step and reached it within that step.
                // The tiny allowance covers sums of 1 / 60.
                EXPECT_GE(clock + 1.0 / 60.0, 0.3 - 1e-9);
            }
        }
        // The last copy was taken before the final step, so it shows five waves and not six.
        EXPECT_EQ(waves_seen, 5);  // the sixth wave ends it
        // The end cross replaces the closing sound instead of adding one.
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef071", end_cross ? "ef112" : "ef108"}));
        ReleaseAllEffects();
    }
}

TEST_F(HealSpiral, ThePointCureBurstsAtFourTenthsPlainOrStar) {
    struct Case {
        uint8_t star;
        const char* sound;
        size_t crosses, rings;
    };
    const Case cases[] = {{0, "ef228", 1, 0}, {1, "ef014", 2, 1}};
    for (const Case& c : cases) {
        sounds().clear();
        auto* cure = new CPointCure(kAt, 0xC8C86496u, c.star, 1.0f, 2.0f);
        // Alpha 0x40 is set before the first update, so the burst at 0.4 s already uses it.
        cure->SetParam3(0x40);
        const int frames = frames_until_gone(cure, 60.0);
        EXPECT_EQ(frames, 25);  // 0.4 s reached on the 24th step
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef70z", c.sound}));
        EXPECT_EQ(pieces(5, "cross_01").size(), c.crosses);
        EXPECT_EQ(pieces(5, "circle_30").size(), c.rings);
        const auto sparks = pieces(5, "ball_03");
        // Plain and star bursts throw the same 32 sparks and differ only in crosses, rings and
        // sound.
        ASSERT_EQ(sparks.size(), 32u);
        EXPECT_FLOAT_EQ(sparks[0]->start_alpha, 0x20 / 255.0f);  // the set alpha, halved
        // The cross keeps full alpha whatever was set, unlike the sparks.
        EXPECT_FLOAT_EQ(pieces(5, "cross_01")[0]->start_alpha, 1.0f);
        ReleaseAllEffects();
    }
}

TEST_F(HealSpiral, TheTwinkleLevelScalesByTheAlpha) {
    struct Case {
        uint32_t next, alpha;
        float level;
    };
    // The level is 128 plus the remainder of next by 127, scaled by alpha / 255. So 0 gives 128,
    // 126 gives 254, and 127 wraps to 128, which at alpha 200 is 128 × 200 / 255 = 100.4, cut to
    // 100.
    const Case cases[] = {{0, 255, 128.0f / 255.0f}, {126, 255, 254.0f / 255.0f}, {127, 200, 100.0f / 255.0f},
                          {0, 0, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(TwinkleLevel(c.next, c.alpha), c.level) << c.next;
}

}  // namespace heal_spiral_test
