// The explosion: its colour sets, the flash by strength (held at full
// alpha above 1), the wind ring pairs per 0.1 s crossed (also in a long
// frame and in the last update) and its sounds.
#include "impact_harness.h"

#include "effect/skills/explosion.h"

namespace effecttest {
namespace explosion_test {

// Checks the explosion's colours as a plain lookup, then runs whole explosions and counts what
// they leave. An explosion is created with new and never held: it enters the effect table by
// itself, does nothing until its first update, and leaves the table when its time is up, so the
// tests follow it through live and step, and use ReleaseAllEffects to start each case empty. A
// step of 0 comes first to run that opening update without moving the clock.
TEST(ExplosionColours, OneFourFiveAndSevenHaveTheirOwnSetsEveryOtherVariantTheGreenOne) {
    const struct {
        int32_t variant;
        D3DCOLOR c1, c2, c3, c4, c5;
    } cases[] = {
        {1, 0x64C89664, 0xC8C86432, 0xFAC85032, 0x64643296, 0x7DC83232},
        {4, 0x64502814, 0xC8FFD700, 0xFAC86432, 0x64969632, 0x7D3C3C14},
        {5, 0x64502814, 0xC8C86496, 0xFAFFE6B4, 0x64643296, 0x7D28143C},
        {7, 0x6428143C, 0xC887CDEB, 0xFA5FBEFF, 0x646464C8, 0x7D3232C8},
    };
    for (const auto& c : cases) {
        const efEffect::ExplosionColours k = efEffect::ExplosionColourSet(c.variant);
        EXPECT_EQ(k.c1, c.c1) << c.variant;
        EXPECT_EQ(k.c2, c.c2) << c.variant;
        EXPECT_EQ(k.c3, c.c3) << c.variant;
        EXPECT_EQ(k.c4, c.c4) << c.variant;
        EXPECT_EQ(k.c5, c.c5) << c.variant;
    }
    // The list takes in the gaps between the named variants, the first number past them, a
    // negative and a large one, so the fallback is shown to need no range check by the caller.
    for (const int32_t green : {0, 2, 3, 6, 8, -1, 100}) {
        const efEffect::ExplosionColours k = efEffect::ExplosionColourSet(green);
        EXPECT_EQ(k.c1, 0x64145014u) << green;
        EXPECT_EQ(k.c2, 0xC864FA14u) << green;
        EXPECT_EQ(k.c3, 0xFA32C832u) << green;
        EXPECT_EQ(k.c4, 0x6464F064u) << green;
        EXPECT_EQ(k.c5, 0x7D3C3C14u) << green;
    }
}

// Adds the two textures these tests need on top of the impact harness's own.
class Explosion : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"effect06", "wind_00"}) write_texture(name);
    }
    // Models carry no name to search by, so the flash cylinders are picked out by their lifetime
    // of 0.9 s, compared with a small margin. Another model given that lifetime would be counted
    // too.
    static std::vector<CEffectModel*> cylinder_flashes() {
        std::vector<CEffectModel*> out;
        for (CEffectModel* m : live<CEffectModel>())
            if (std::abs(m->lifetime - 0.9) < 1e-9) out.push_back(m);
        return out;
    }
};

TEST_F(Explosion, TheFlashFollowsItsStrengthHeldToFullAlpha) {
    const struct {
        float strength;
        int flashes;
        uint32_t alpha, last_ring;
    } cases[] = {{0.0f, 0, 0, 0}, {-0.5f, 0, 0, 0}, {1.0f, 1, 255, 60}, {0.5f, 1, 127, 30}, {1.2f, 1, 255, 72},
                 {5.0f, 1, 255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        new efEffect::CExplosion(D3DXVECTOR3(0, 0, 0), 2.0f, false, c.strength, 1);
        EXPECT_TRUE(pieces(5, "circle_18").empty()) << "nothing before the first update";
        step(0.0);
        EXPECT_EQ(pieces(5, "circle_18").size(), 1u);
        const auto flashes = pieces(5, "circle_11");
        ASSERT_EQ(static_cast<int>(flashes.size()), c.flashes);
        ASSERT_EQ(static_cast<int>(cylinder_flashes().size()), c.flashes);
        if (c.flashes > 0) {
            EXPECT_EQ(flashes[0]->param.colour, (c.alpha << 24) | 0xC86432u);
            EXPECT_EQ(cylinder_flashes()[0]->param.colour_b, (c.last_ring << 24) | 0x6464C8u);
        }
        ReleaseAllEffects();
    }
}

// A pair is one wind ring in pass 5 and one in pass 2, so the two counts must agree in every
// frame.
TEST_F(Explosion, ARingPairForEachTenthOfASecondAlsoInLongAndLastFrames) {
    const auto pairs_made = [] { return std::make_pair(fresh(5, "wind_00"), fresh(2, "wind_00")); };
    // At 60 frames a second: the marks 0.1 .. 0.7, the effect ending at 0.75.
    new efEffect::CExplosion(D3DXVECTOR3(0, 0, 0), 1.0f, false, 0.0f, 4);
    step(0.0);
    int pairs = 0, frames = 0;
    while (!live<efEffect::CExplosion>().empty()) {
        step(1.0 / 60.0);
        ++frames;
        const auto made = pairs_made();
        EXPECT_EQ(made.first, made.second);
        pairs += made.first;
    }
    EXPECT_EQ(pairs, 7);
    // 45 frames of 1/60 s are the 0.75 s the explosion lasts.
    EXPECT_EQ(frames, 45);
    // A long frame makes the pairs of every mark it crosses; so does the
    // update that ends the explosion.
    new efEffect::CExplosion(D3DXVECTOR3(0, 0, 0), 1.0f, false, 0.0f, 4);
    step(0.0);
    step(0.35);
    // The step from 0 to 0.35 crosses the marks 0.1, 0.2 and 0.3.
    EXPECT_EQ(pairs_made().first, 3);
    step(0.5);
    // This step ends at 0.85 and crosses 0.4 to 0.8. The mark at 0.8 counts although the explosion
    // lasts 0.75 s, because the window is not cut at the end of its life.
    EXPECT_EQ(pairs_made().first, 5);
    EXPECT_TRUE(live<efEffect::CExplosion>().empty());
}

TEST_F(Explosion, SoundsOnlyWhenAsked) {
    for (const bool with : {false, true}) {
        // The list of sounds keeps growing across effects, so each case starts it empty.
        sounds().clear();
        new efEffect::CExplosion(D3DXVECTOR3(0, 0, 0), 1.0f, with, 1.0f, 1);
        EXPECT_TRUE(sounds().empty()) << "nothing before the first update";
        step(0.0);
        step(0.5);
        const std::vector<std::string> expected =
            with ? std::vector<std::string>{"ef929b", "ef078b", "ef079"} : std::vector<std::string>{};
        EXPECT_EQ(sounds(), expected);
        ReleaseAllEffects();
    }
}

}  // namespace explosion_test
}  // namespace effecttest
