// The spinning strikes: the smoke spiral laying each step of a long frame at
// its own place, the lightning spin's thirty runs spread over 0.8 s and
// bent a quarter to a third of the scale off their middles, and the smoke
// emitters of the skill hit that skip 0.2 s of their timeline.
#include "blow_harness.h"

#include "effect/lightning.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spin_attack.h"
#include "effect/skills/sword_skill05.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <cmath>

namespace sword_skill05_test {

using namespace effecttest;
using namespace efEffect;

using SwordSkill05 = blow_harness;

const D3DXVECTOR3 kAt(1.0f, 0.0f, 2.0f);

TEST_F(SwordSkill05, ALongFrameLaysEachSpiralStepAtItsOwnPlace) {
    testsupport::effect_creator_recorder recorder;
    auto* spiral = new CSwordSkill05(kAt, 2.0f);
    step(0.0);
    EXPECT_TRUE(recorder.calls.empty());
    step(1.0 / 15.0);
    const auto puffs = recorder.calls_of(EffectCreator::SpawnSmokeCloud);
    EXPECT_TRUE(spiral->steps_made == 13 || spiral->steps_made == 14) << spiral->steps_made;
    ASSERT_EQ(puffs.size(), 2u * spiral->steps_made);
    // Step 0 at f = 0: radius s / 2 straight ahead; step 10 at f = 0.05:
    // radius 1.05, a tenth of a turn twice over.
    const struct {
        size_t step;
        float x, z;
    } known[] = {{0, 0.0f, 1.0f}, {10, 0.6171745f, 0.8494678f}};
    for (const auto& k : known) {
        const D3DXVECTOR3& a = puffs[2 * k.step].record.position;
        const D3DXVECTOR3& b = puffs[2 * k.step + 1].record.position;
        EXPECT_NEAR(a.x - kAt.x, k.x, 1e-5);
        EXPECT_NEAR(a.z - kAt.z, k.z, 1e-5);
        EXPECT_NEAR(b.x - kAt.x, -k.x, 1e-5) << "the second arm opposite";
        EXPECT_NEAR(b.z - kAt.z, -k.z, 1e-5);
    }
    for (const auto& puff : puffs) {
        EXPECT_EQ(puff.args.values[0], 0.4f);
        EXPECT_EQ(puff.args.values[1], 0.5f);
        EXPECT_EQ(puff.args.values[2], 5.0f);
        EXPECT_EQ(puff.args.colours[0], 0xC8C85032u);
        EXPECT_EQ(puff.args.ints[0], 5);
        EXPECT_EQ(puff.args.ints[1], 0);
    }
    // It ends once its time reaches its second.
    for (int i = 0; i < 14; ++i) step(1.0 / 15.0);
    EXPECT_TRUE(live<CSwordSkill05>().empty());
    EXPECT_EQ(recorder.calls_of(EffectCreator::SpawnSmokeCloud).size(), 400u);
}

TEST_F(SwordSkill05, TheLightningSpinsThirtyRunsSpreadOverEightTenthsAndBendWithinBounds) {
    const float s = 3.0f;
    SpawnLightningSpin(kAt, s);
    const auto runs = live<CLightningRun>();
    ASSERT_EQ(runs.size(), 30u);
    double earliest = 1.0, latest = 0.0;
    for (const CLightningRun* run : runs) {
        const double wait = -run->elapsed;
        earliest = std::min(earliest, wait);
        latest = std::max(latest, wait);
        EXPECT_GE(wait, 0.0);
        EXPECT_LT(wait, 0.8);
        EXPECT_GE(run->lifetime, 0.2);
        EXPECT_LT(run->lifetime, 0.35);
        EXPECT_EQ(run->z_enable, 0);
        EXPECT_EQ(run->start, kAt);
        const D3DXVECTOR3 reach = run->end - kAt;
        EXPECT_NEAR(D3DXVec3Length(&reach), 2.0f * s, 1e-4);
        const D3DXVECTOR3 bend = run->middle - (run->start + run->end) / 2.0f;
        EXPECT_GE(D3DXVec3Length(&bend), s / 4.0f - 1e-5f);
        EXPECT_LE(D3DXVec3Length(&bend), s / 3.0f + 1e-5f);
    }
    EXPECT_GT(latest - earliest, 0.4) << "spread over the 0.8 s";
    EXPECT_EQ(live<CRotateAttack>().size(), 1u);
    EXPECT_EQ(live<CThunderBall>().size(), 1u);
}

TEST_F(SwordSkill05, TheSkillHitsSmokeSkipsTwoTenthsYetFirstRunsWithoutATimeStep) {
    SpawnSkillHitSmoke(kAt, 4.0f);
    auto smokes = live<CSmoke>();
    ASSERT_EQ(smokes.size(), 2u);
    for (const CSmoke* smoke : smokes) {
        EXPECT_EQ(smoke->elapsed, 0.2);
        EXPECT_EQ(smoke->position, kAt + D3DXVECTOR3(0.0f, 0.5f, 0.0f));
        EXPECT_EQ(smoke->size, 4.0f);
    }
    step(1.0 / 60.0);
    for (const CSmoke* smoke : live<CSmoke>()) EXPECT_EQ(smoke->elapsed, 0.2) << "the first run sees dt 0";
    step(1.0 / 60.0);
    for (const CSmoke* smoke : live<CSmoke>()) EXPECT_NEAR(smoke->elapsed, 0.2 + 1.0 / 60.0, 1e-12);
}

}  // namespace sword_skill05_test
