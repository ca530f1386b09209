// The resonance steps (several in one frame, in order; the seventh shifting
// to colour 0), the circle flashes' blinks and the shock hit played twice.
#include "spell_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/resonance.h"
#include "support/effect_creator_recorder.h"

#include <vector>

namespace resonance_test {

using namespace effecttest;
using namespace efEffect;

using Resonance = spell_harness;

// Checks the timing and colours of the resonance steps, the circle flashes and the shock hit. This
// helper gives the numbered effects a record with a fixed position and an even scale, leaving the
// other fields at their defaults. The resonance test puts a recorder in the creator slots so that
// the arguments of each growing circle can be read, and drives the clock itself. The other two
// only spawn and read the waits: a piece with a negative elapsed time starts that many seconds
// later.
EffectParam record_of(int32_t number, float scale = 1.0f) {
    EffectParam record;
    record.number = number;
    record.position = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

TEST_F(Resonance, ALongFrameMakesItsStepsInTableOrderAndTheSeventhShiftsToColourZero) {
    // Has to exist before the first update, or the circles made by the early steps would not be
    // recorded.
    testsupport::effect_creator_recorder recorder;
    static_cast<void>(BuildResonance(record_of(584, 2.0f)));
    ASSERT_EQ(live<CResonance>().size(), 1u);
    UpdateAllEffects(0.0);
    UpdateAllEffects(0.3);
    auto rings = recorder.calls_of(EffectCreator::CreateGrowingCircle);
    ASSERT_EQ(rings.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rings[k].args.colours[0], ResonanceColour(k)) << k;
    // Both sizes follow the record's scale of 2: 0.64 * 2 = 1.28 and 3.2 * 2 = 6.4.
    EXPECT_FLOAT_EQ(rings[0].args.values[0], 1.28f);
    EXPECT_FLOAT_EQ(rings[0].args.values[1], 6.4f);
    EXPECT_EQ(rings[0].args.ints[0], 5);
    EXPECT_EQ(model_count(), 3) << "a band each";
    // The state counts the steps already made, so it is also the index of the next one.
    EXPECT_EQ(live<CResonance>()[0]->state, 3);
    run(60.0, 30);
    // Fetched again, since the list now has to include the circles made since the first look.
    rings = recorder.calls_of(EffectCreator::CreateGrowingCircle);
    ASSERT_EQ(rings.size(), 7u);
    EXPECT_EQ(rings[6].args.colours[0], 0xC8643296u);
    EXPECT_EQ(rings[6].args.colours[1], 0x7DC83232u) << "colour 0 at the band's alpha";
    EXPECT_TRUE(live<CResonance>().empty()) << "ends with its seventh step";
}

TEST_F(Resonance, TheCircleBlinksSixTimes) {
    SpawnCircleFlashes(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 3.0f);
    const auto white = pieces(5, "circle_02"), faint = pieces(5, "circle_11");
    ASSERT_EQ(white.size(), 3u);
    ASSERT_EQ(faint.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The white circles start at 0, 0.043 and 0.087 s, the faint ones at 0.104, 0.147 and
        // 0.191 s, so all the white ones have started before the first faint one.
        EXPECT_NEAR(white[i]->elapsed, -0.043333 * i, 1e-9);
        EXPECT_NEAR(faint[i]->elapsed, -(0.104 + 0.043333 * i), 1e-9);
        EXPECT_EQ(faint[i]->param.colour, 0xA0FFFFFFu);
    }
}

TEST_F(Resonance, TheShockHitsSecondComes015Later) {
    static_cast<void>(play_effect_by_number(record_of(585)));
    const auto flashes = pieces(5, "hit1");
    ASSERT_EQ(flashes.size(), 4u);
    std::vector<double> starts;
    for (const CBillboard* b : flashes) starts.push_back(-b->elapsed);
    // The starts are left unsorted, so the order of creation is tested too: both flashes of the
    // first hit, then the same two 0.15 s later, 0.1 becoming 0.25 and 0.15 becoming 0.3.
    EXPECT_NEAR(starts[0], 0.1, 1e-9);
    EXPECT_NEAR(starts[1], 0.15, 1e-9);
    EXPECT_NEAR(starts[2], 0.25, 1e-9) << "the second hit's pieces start at 0.25 s";
    EXPECT_NEAR(starts[3], 0.3, 1e-9);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef044", "ef048", "ef044", "ef048"}));
    // Index 2 is the second ef044, which must be delayed along with the flashes of its own hit.
    EXPECT_NEAR(timed()[2].second, 0.25, 1e-9);
}

}  // namespace resonance_test
