// The coloured hit flashes: the combo flash's colour pairs (grey for 0 and
// 8, 2 and 7 the same blue) made in layer 2 with the flag cleared after,
// the ring pairs and colours of each burst, and an angle of 0 leaving the
// glow burst unturned.
#include "column_harness.h"

#include "effect/skills/hit_flashes.h"
#include "support/effect_creator_recorder.h"

namespace hit_flashes_test {

using namespace effecttest;
using namespace efEffect;
using namespace efEffect::hit_flashes;

using HitFlashes = column_harness;

const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);

// The colours come from a plain function, so this needs no fixture and no effect is made.
TEST(HitFlashColours, SevenPairsAndGreyForTheRest) {
    struct Case {
        int32_t variant;
        D3DCOLOR first, second;
    };
    // Variants 1 to 7 have entries of their own. 0, 8 and -1 stand just outside or below that
    // range and must fall back to the grey pair instead of reading past it.
    const Case cases[] = {{0, 0x46A0A0A0u, 0x54808080u}, {1, 0x64C85050u, 0x78C83232u}, {2, 0x646464C8u, 0x783232C8u},
                          {3, 0x5064FA14u, 0x60145014u}, {4, 0x64969632u, 0x783C3C14u}, {5, 0x78643296u, 0x9028143Cu},
                          {6, 0x64C86432u, 0x78502814u}, {7, 0x646464C8u, 0x783232C8u}, {8, 0x46A0A0A0u, 0x54808080u},
                          {-1, 0x46A0A0A0u, 0x54808080u}};
    for (const Case& c : cases) {
        const auto [first, second] = ComboFlashColours(c.variant);
        EXPECT_EQ(first, c.first) << c.variant;
        EXPECT_EQ(second, c.second) << c.variant;
    }
}

TEST_F(HitFlashes, TheComboFlashRunsInLayerTwoAndLeavesTheFlagClear) {
    testsupport::effect_creator_recorder recorder;
    // With this answer the slot registers a recorded effect in the effect table, which is what
    // lets live find it below and its layer mask be read.
    recorder.answer_with(EffectCreator::CCombo, testsupport::effect_creator_recorder::answer::registered);
    // Setting the flag first gives the check after the call its meaning: were it clear already, a
    // CreateComboFlash that never touched it would pass.
    SetInheritLayerFlag(true);
    CreateComboFlash(kAt, 3, 2.0f);
    EXPECT_FALSE(InheritLayerFlag());
    const auto combos = recorder.calls_of(EffectCreator::CCombo);
    ASSERT_EQ(combos.size(), 1u);
    EXPECT_EQ(combos[0].record.position, kAt);
    EXPECT_EQ(combos[0].record.scale.x, 2.0f);
    // Variant 3 was asked for, so these are the two colours of its row in the table above, first
    // and second in that order.
    EXPECT_EQ(combos[0].args.colours[0], 0x5064FA14u);
    EXPECT_EQ(combos[0].args.colours[1], 0x60145014u);
    EXPECT_EQ(combos[0].args.ints[0], 1) << "its sound on";
    EXPECT_EQ(combos[0].args.ints[1], 5) << "its pieces in pass 5";
    const auto made = live<testsupport::recorded_effect>();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->layer_mask, 2u);
}

TEST_F(HitFlashes, EachBurstMakesItsRingPairsInItsColour) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. They fix the
        // size at 1 and the angle at 0, and so also level out SpawnRedHitRing, which takes no
        // angle.
        void (*spawn)(const D3DXVECTOR3&);
        size_t rings;
        D3DCOLOR ring_colour;  // the ring pairs' colour with its alpha halved
    };
    // The plain blue and orange bursts give one circle_30 piece and their ring forms two, in the
    // same colour. The top byte is the halved alpha: 0x64, 0x6E and 0x78 are 100, 110 and 120.
    const Case cases[] = {
        {"blue", [](const D3DXVECTOR3& p) { SpawnBlueHit(p, 1.0f, 0.0f); }, 1, 0x645A5AE6u},
        {"blue rings", [](const D3DXVECTOR3& p) { SpawnBlueHitRings(p, 1.0f, 0.0f); }, 2, 0x645A5AE6u},
        {"orange", [](const D3DXVECTOR3& p) { SpawnOrangeHit(p, 1.0f, 0.0f); }, 1, 0x6EC85032u},
        {"orange rings", [](const D3DXVECTOR3& p) { SpawnOrangeHitRings(p, 1.0f, 0.0f); }, 2, 0x6EC85032u},
        {"red ring", [](const D3DXVECTOR3& p) { SpawnRedHitRing(p, 1.0f); }, 1, 0x78C85032u},
    };
    for (const Case& c : cases) {
        c.spawn(kAt);
        // No frame is stepped after the spawn, so the rings have to exist when the call returns.
        const auto rings = pieces(5, "circle_30");
        EXPECT_EQ(rings.size(), c.rings) << c.name;
        for (const CBillboard* b : rings) EXPECT_EQ(b->param.colour, c.ring_colour) << c.name;
        EXPECT_TRUE(sounds().empty()) << c.name;
        // The next case counts circle_30 pieces afresh, so those of this one must be gone.
        ReleaseAllEffects();
    }
}

TEST_F(HitFlashes, AnAngleOfZeroLeavesTheGlowBurstUnturned) {
    // 0.5 is the counterpart to 0: it shows that the rotation is the angle passed in, so that 0 is
    // taken as a real angle and not as a request for another one.
    for (const float angle : {0.0f, 0.5f}) {
        SpawnBlueHit(kAt, 1.0f, angle);
        SpawnOrangeHit(kAt, 1.0f, angle);
        const auto flashes = pieces(5, "hit1");
        // Without this the loop below would pass with no glow made at all.
        EXPECT_FALSE(flashes.empty());
        // The angle is compared exactly, so it must arrive unchanged, with no arithmetic that
        // could round it.
        for (const CBillboard* b : flashes) EXPECT_EQ(b->param.rotation, angle);
        ReleaseAllEffects();
    }
}

}  // namespace hit_flashes_test
