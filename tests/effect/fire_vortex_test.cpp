// The fire vortex: the speed divides every delay, the last step stands on
// the centre, and the rings light after the arms have met.
#include "spell_harness.h"

#include "effect/skills/burning.h"
#include "effect/skills/fire_vortex.h"
#include "support/effect_creator_recorder.h"

#include <vector>

namespace fire_vortex_test {

using namespace effecttest;
using namespace efEffect;

using FireVortex = spell_harness;

// Spawns the vortex and checks where its fires stand and when they light, relying on their order
// in the live list: two to a step from the outside in, then the rings. Delays show as negative
// elapsed times, while queued sounds are read from timed() as pairs of name and delay. The centre
// lies off the origin, so positions are compared relative to it.
const D3DXVECTOR3 kAt(3.0f, 0.0f, -1.0f);

TEST_F(FireVortex, SpeedTwoHalvesEveryDelayAndTheLastStepStandsOnTheCentre) {
    testsupport::effect_creator_recorder recorder;
    recorder.answer_with(EffectCreator::CConcentrate, testsupport::effect_creator_recorder::answer::registered);
    SpawnFireVortex(kAt, 1.0f, 2.0);
    const auto fires = live<CFire>();
    // Fifty-one steps of two fires. The second step waits 0.02 s, so the fifty-first waits 50 ×
    // 0.02 = 1.0 s, and its pair shares the centre.
    ASSERT_EQ(fires.size(), 102u);
    EXPECT_NEAR(fires[2]->elapsed, -0.02, 1e-12);
    for (const CFire* centre : {fires[100], fires[101]}) {
        EXPECT_EQ(centre->position, kAt);
        EXPECT_DOUBLE_EQ(centre->elapsed, -1.0) << "the arms meet at 1.0 s";
        EXPECT_FLOAT_EQ(centre->smoke_size, 5.0f);
    }
    // The two fires of a step stand opposite each other about the centre.
    EXPECT_NEAR(fires[20]->position.x + fires[21]->position.x, 2.0f * kAt.x, 1e-4);
    // The first fire stands 23 units out along z.
    EXPECT_NEAR(fires[0]->position.z - kAt.z, 23.0f, 1e-4);
    std::vector<double> late;
    for (const auto& [name, delay] : timed())
        if (name == "ef147") late.push_back(delay);
    EXPECT_EQ(late, (std::vector<double>{0.0, 0.4}));
    // This sound falls together with the meeting of the arms.
    EXPECT_EQ(timed()[0], (std::pair<std::string, double>{"ef063", 1.0}));
    for (const CBillboard* ring : pieces(5, "wind_00")) {
        EXPECT_LE(ring->elapsed, -1.0);
        EXPECT_GE(ring->elapsed, -1.1);
    }
    const auto fountains = live<testsupport::recorded_effect>();
    ASSERT_EQ(fountains.size(), 2u);
    EXPECT_DOUBLE_EQ(fountains[0]->elapsed, -1.1);
    EXPECT_EQ(recorder.calls_of(EffectCreator::CConcentrate)[0].record.position, kAt + D3DXVECTOR3(0.0f, 3.0f, 0.0f));
}

TEST_F(FireVortex, TheRingsLightAfterTheArmsHaveMet) {
    SpawnFireVortexRings(kAt, 1.0f);
    const auto fires = live<CFire>();
    // The 102 fires of the arms come first, followed by three rings of eight.
    ASSERT_EQ(fires.size(), 102u + 24u);
    const double lit[] = {1.35, 1.5, 1.65};
    for (int j = 0; j < 3; ++j) {
        for (int m = 0; m < 8; ++m) {
            // The index depends on the rings being made one after another: ring 1 begins at 102 +
            // 8 = 110.
            const CFire* f = fires[102 + 8 * j + m];
            EXPECT_NEAR(f->elapsed, -lit[j], 1e-9) << j;
            const D3DXVECTOR3 o = f->position - kAt;
            // The radii are 6, 12 and 18, with 0.15 s between one ring and the next.
            EXPECT_NEAR(std::hypot(o.x, o.z), 6.0f * (j + 1), 1e-4) << j;
        }
    }
    // Unturned, the ring's first fire would have no z offset; turned it lies at 12 × 0.383 = 4.59.
    EXPECT_NEAR(fires[102 + 8]->position.z - kAt.z, 12.0f * std::sin(3.1415927f / 8.0f), 1e-4)
        << "the middle ring is turned by π/8";
    EXPECT_EQ(timed().back(), (std::pair<std::string, double>{"ef079", 1.0}));
}

}  // namespace fire_vortex_test
