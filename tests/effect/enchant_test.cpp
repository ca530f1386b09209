// The enchant aura's shared palette, the aria's holder controls, colours
// and duration, and the combo flash's clocks and its glow's alpha.
#include "thunder_harness.h"

#include "effect/skills/enchant.h"

#include <set>

namespace enchant_test {

using namespace effecttest;
using namespace efEffect;

using Enchant = thunder_harness;

// Drives auras, arias and a combo flash by hand: the test moves elapsed forward, calls Update with
// the same step and reads the pieces that appeared. Colours are the main thread, taken from a
// palette index shared by all auras, from the aria's variant table, or from the two colours given
// to the combo. Update's result tells whether the effect goes on, and a direct call leaves a
// finished one in place, so the combo is still readable after its last update and is deleted by
// the test.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Bit 31 of the flags is set on pieces that were there at the last mark_pieces, so those are
// skipped. The alpha is dropped to compare colours alone.
std::vector<D3DCOLOR> fresh_colours(const std::vector<CBillboard*>& list) {
    std::vector<D3DCOLOR> out;
    for (const CBillboard* b : list)
        if (!(b->flags & (1u << 31))) out.push_back(b->colour & 0x00FFFFFFu);
    return out;
}

// A colour whose red, green and blue are 0 asks for the palette, and each such update that makes a
// mote moves the shared index on. The order a, b, a therefore gives entries 0, 1 and 2 and leaves
// the index at 3, whichever aura asks.
TEST_F(Enchant, TwoAurasTakeSuccessivePaletteColours) {
    CEffectEnchant a(kAt, 0x64000000u, 1.0f), b(D3DXVECTOR3(5, 0, 0), 0x64000000u, 1.0f);
    EXPECT_EQ(a.slot, -1) << "its holder keeps it";
    std::vector<D3DCOLOR> seen;
    for (CEffectEnchant* aura : {&a, &b, &a}) {
        mark_pieces();
        aura->elapsed += 0.05;
        EXPECT_TRUE(aura->Update(0.05));
        const auto colours = fresh_colours(pieces(5, "ball_02"));
        ASSERT_EQ(colours.size(), 1u);
        seen.push_back(colours[0]);
    }
    EXPECT_EQ(seen, (std::vector<D3DCOLOR>{0xC83232u, 0xC86432u, 0x969632u}));
    EXPECT_EQ(EnchantPaletteIndex(), 3);
    // A colour of its own keeps it and leaves the palette alone.
    CEffectEnchant red(kAt, 0x64FF0000u, 1.0f);
    mark_pieces();
    red.elapsed = 0.05;
    EXPECT_TRUE(red.Update(0.05));
    EXPECT_EQ(fresh_colours(pieces(5, "ball_02")), std::vector<D3DCOLOR>{0xFF0000u});
    EXPECT_EQ(EnchantPaletteIndex(), 3);
}

// The creator lowers z by 1, but SetPosition does not, so a holder that moves the aria must allow
// for that itself. SetParam3 sets alpha, SetParam1 size, and SetParam2 with 0 turns the circles
// off while the rays go on.
TEST_F(Enchant, TheAriasHolderDimsAndShrinksItsCirclesAndRays) {
    auto* aria = CreateAria(kAt, 1, 2.0f, 2.0);
    EXPECT_EQ(aria->position.z, -1.0f);
    const float to[3] = {5.0f, 6.0f, 7.0f};
    aria->SetPosition(to);
    EXPECT_EQ(aria->position, D3DXVECTOR3(5, 6, 7)) << "moved as given, z not lowered";
    aria->SetParam3(0);
    aria->elapsed = 0.5;
    EXPECT_TRUE(aria->Update(0.5));
    ASSERT_FALSE(pieces(5, "circle_17").empty());
    for (const CBillboard* b : pieces(5, "circle_17")) EXPECT_EQ(b->colour >> 24, 0u);
    ASSERT_FALSE(pieces(5, "spark_ball").empty());
    for (const CBillboard* b : pieces(5, "spark_ball")) EXPECT_EQ(b->colour >> 24, 0u);
    ReleaseAllEffects();

    // A new aria, so that the alpha of 0 set above does not carry over into the size checks.
    aria = CreateAria(kAt, 1, 2.0f, 2.0);
    aria->SetParam1(0.0f);
    aria->elapsed = 0.5;
    EXPECT_TRUE(aria->Update(0.5));
    for (const CBillboard* b : pieces(5, "circle_17")) EXPECT_EQ(b->tracks[kTrackHalfSize].a[0], 0.0f);
    for (const CBillboard* b : pieces(5, "spark_ball")) EXPECT_EQ(b->param.half_size, D3DXVECTOR2(0.0f, 0.0f));
    // Circles off: rays only.
    mark_pieces();
    aria->SetParam2(0);
    aria->elapsed = 1.0;
    EXPECT_TRUE(aria->Update(0.5));
    EXPECT_EQ(fresh(5, "circle_17"), 0);
    EXPECT_GT(fresh(5, "spark_ball"), 0);
    // Elapsed reaches the 2.0 s duration given at creation, and the update reports the end.
    aria->elapsed = 2.0;
    EXPECT_FALSE(aria->Update(1.0));
}

// Variants 1 and 7 are the ends of the table; 0, 8 and -1 lie just outside it and must fall back
// to white without an out-of-range read.
TEST_F(Enchant, AriaVariantsOutsideTheTableAreWhite) {
    struct Case {
        int32_t variant;
        D3DCOLOR a, b, f;
    };
    const Case cases[] = {{0, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu},
                          {1, 0xFF6446u, 0xC83232u, 0xC86432u},
                          {7, 0x5FBEFFu, 0x6464C8u, 0x3232C8u},
                          {8, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu},
                          {-1, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu}};
    for (const Case& c : cases) {
        D3DCOLOR a, b, f;
        AriaColours(c.variant, &a, &b, &f);
        EXPECT_EQ(a, c.a) << c.variant;
        EXPECT_EQ(b, c.b) << c.variant;
        EXPECT_EQ(f, c.f) << c.variant;
    }
    EffectParam record;
    record.position = kAt;
    record.scale = D3DXVECTOR3(2, 2, 2);
    // The variant travels as a float: 3.0 selects entry 3, whose first colour is the green checked
    // below.
    record.value = EffectValue::FromFloat(3.0f);
    CAria* aria = CreateAriaFromParam(record);
    EXPECT_EQ(aria->duration, 1.2) << "a second value of 0";
    EXPECT_EQ(aria->colour_a, 0x64F064u);
    EXPECT_EQ(aria->ring_size, 1.5f);
    // A second value above 0 replaces the 1.2 s fallback.
    record.value2 = EffectValue::FromFloat(0.5f);
    EXPECT_EQ(CreateAriaFromParam(record)->duration, 0.5);
}

// One 0.5 s update must catch up on everything the combo owes: 4 cones and 3 pulses, each with a
// band model and a flat circle, hence 7 of both.
TEST_F(Enchant, OneLongFrameMakesEveryComboPieceAndEndsIt) {
    auto* combo = new CCombo(kAt, 0x00C86432u, 0x78C83232u, 1, 5, 1.0f);
    // Cleared after construction, so only what the first update plays is compared.
    sounds().clear();
    EXPECT_TRUE(combo->Update(0.0));
    EXPECT_EQ(sounds(), std::vector<std::string>{"ef802"});
    const auto glows = pieces(5, "circle_02");
    ASSERT_EQ(glows.size(), 1u);
    EXPECT_EQ(glows[0]->colour >> 24, 255u) << "opaque whatever colour A's alpha";
    mark_pieces();
    const size_t models = live<CEffectModel>().size();
    combo->elapsed = 0.5;
    EXPECT_FALSE(combo->Update(0.5));
    EXPECT_EQ(fresh(5, "effect06"), 25);
    EXPECT_EQ(combo->cones, 4);
    EXPECT_EQ(combo->pulses, 3);
    EXPECT_EQ(fresh(5, "circle_18"), 7) << "a flat circle per cone and per pulse";
    const auto bands = live<CEffectModel>();
    EXPECT_EQ(bands.size() - models, 7u);
    int clear_cones = 0;
    // Colour A is 0x00C86432, with alpha 0, so a band that takes it is clear; the lifetime of 0.35
    // s narrows the count to the bands meant here.
    for (const CEffectModel* m : bands) clear_cones += m->lifetime == 0.35 && (m->colour_b >> 24) == 0u;
    EXPECT_GE(clear_cones, 4) << "the cones take colour A's alpha";
    delete combo;
}

// The rise is not linear: at 0.0375, a quarter of the way to 0.15, the value is already 0.5. The
// fall passes 0.5 at 0.8.
TEST_F(Enchant, TheFlashEnvelopeSwellsHoldsAndFades) {
    struct Case {
        double t;
        float v;
    };
    for (const Case c : {Case{0.0, 0.0f}, Case{0.0375, 0.5f}, Case{0.15, 1.0f}, Case{0.59, 1.0f}, Case{0.8, 0.5f},
                         Case{1.0, 0.0f}})
        EXPECT_NEAR(EaseFlashEnvelope(c.t), c.v, 1e-6f) << c.t;
    SpawnEnchantFlash(kAt, 0xC8FFFFFFu, 2.0f);
    EXPECT_EQ(pieces(5, "cross_01").size(), 1u);
    EXPECT_EQ(pieces(5, "shine_00").size(), 2u);
    const auto rings = pieces(5, "ring00");
    ASSERT_EQ(rings.size(), 1u);
    // The flash's alpha is 200: the ring takes half of it, 100, and circle_01 a third, 66.67 cut
    // to 66.
    EXPECT_EQ(rings[0]->colour >> 24, 100u);
    EXPECT_EQ(pieces(5, "circle_01")[0]->colour >> 24, 66u);
}

}  // namespace enchant_test
