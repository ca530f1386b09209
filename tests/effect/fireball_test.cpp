// The fireball: fire smoke for every 0.025 s of its flight along the way,
// the end in the update that reaches its duration, a flight of no time or
// no way arriving at once without NaN, the fires at the target through
// their slot, and the small spawners of its block.
#include "impact_harness.h"

#include "effect/skills/fireball.h"
#include "effect/skills/thrust.h"
#include "support/effect_creator_recorder.h"

#include <cmath>

namespace effecttest {
namespace fireball_test {

using testsupport::effect_creator_recorder;

class Fireball : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"smoke", "shine_00", "heart_01"}) write_texture(name);
    }
    // The fire smoke of the path (0.4 s), not the head (its flight) nor
    // its after-images (0.3 s).
    static std::vector<CBillboard*> path_smoke() {
        std::vector<CBillboard*> out;
        for (CBillboard* b : pieces(5, "smoke"))
            if (b->lifetime == 0.4 && is_fresh(b)) out.push_back(b);
        return out;
    }
};

TEST_F(Fireball, FireSmokeForEveryFortiethOfASecondAlongTheWay) {
    for (const double fps : {60.0, 15.0}) {
        SCOPED_TRACE(fps);
        new efEffect::CFireball(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), 0xC8C85032u, 0.5, 1.0f);
        step(0.0);
        int puffs = 0, frames = 0;
        while (!live<efEffect::CFireball>().empty() && frames < 100) {
            step(1.0 / fps);
            ++frames;
            for (const CBillboard* b : path_smoke()) {
                ++puffs;
                // On the way, never beyond the point the head has reached.
                EXPECT_NEAR(b->param.position.y, 0.0f, 1e-5f);
                EXPECT_GE(b->param.position.x, 0.0f);
                EXPECT_LE(b->param.position.x, 10.0f * static_cast<float>(frames / fps / 0.5) + 1e-4f);
            }
        }
        // It ends in the frame that reaches 0.5 s, which still drops the
        // smoke of every tick it crossed.
        EXPECT_EQ(frames, static_cast<int>(std::ceil(0.5 * fps - 1e-9)));
        EXPECT_EQ(puffs, static_cast<int>(std::floor(frames / fps / 0.025 + 1e-9)));
        ReleaseAllEffects();
    }
}

TEST_F(Fireball, NoTimeOrNoWayArrivesAtOnceWithoutNaN) {
    effect_creator_recorder recorder;
    for (const auto& [to, flight] : {std::pair{D3DXVECTOR3(0, 0, 0), 0.5}, std::pair{D3DXVECTOR3(5, 0, 0), 0.0},
                                     std::pair{D3DXVECTOR3(5, 0, 0), -1.0}}) {
        SCOPED_TRACE(flight);
        recorder.calls.clear();
        sounds().clear();
        efEffect::CreateFireball(D3DXVECTOR3(0, 0, 0), to, 7, 3.0f, flight);
        for (const CBillboard* b : pieces(5, "smoke")) {
            for (int t = 0; t < kTrackCount; ++t)
                for (const float v : b->tracks[t].a) EXPECT_TRUE(std::isfinite(v));
        }
        const auto fires = recorder.calls_of(EffectCreator::CFire);
        ASSERT_EQ(fires.size(), 5u);
        const double t = flight > 0.0 ? flight : 0.0;
        EXPECT_DOUBLE_EQ(fires[0].record.start, -t);
        EXPECT_DOUBLE_EQ(fires[4].record.start, -(t + 0.3));
        EXPECT_EQ(fires[0].args.ints[0], 18);
        EXPECT_EQ(fires[1].args.ints[0], 0);
        EXPECT_FLOAT_EQ(fires[0].args.values[4], 4.0f);
        EXPECT_FLOAT_EQ(fires[1].args.values[4], 3.0f);
        EXPECT_EQ(fires[0].args.colours[0], 0x786464C8u);
        EXPECT_EQ(fires[0].args.colours[1], 0xC81F32F0u);
        EXPECT_FLOAT_EQ(fires[3].record.position.z, to.z + 14.0f);
        EXPECT_FLOAT_EQ(fires[4].record.position.z, to.z - 14.0f);
        step(0.0);
        step(1.0 / 60.0);
        if (flight <= 0.0) {
            EXPECT_TRUE(live<efEffect::CFireball>().empty()) << "arrived at once";
        }
        ASSERT_GE(sounds().size(), 6u);
        EXPECT_EQ(std::vector<std::string>(sounds().begin(), sounds().begin() + 6),
                  (std::vector<std::string>{"ef064", "ef063", "ef063", "ef064", "ef704", "ef703"}));
        ReleaseAllEffects();
    }
}

TEST_F(Fireball, TheBlockSmallSpawners) {
    efEffect::SpawnHeartPop(D3DXVECTOR3(0, 0, 0), 5.0f);
    const auto hearts = pieces(5, "heart_01");
    ASSERT_EQ(hearts.size(), 1u);
    EXPECT_GE(hearts[0]->param.half_size.x, 0.4f);  // whatever the scale
    EXPECT_LT(hearts[0]->param.half_size.x, 0.6f);
    EXPECT_FLOAT_EQ(hearts[0]->tracks[kTrackHalfSize].a[0], 3.0f * hearts[0]->param.half_size.x);
    sounds().clear();
    efEffect::SpawnSmallBlueHit(D3DXVECTOR3(0, 0, 0), 2.0f);
    efEffect::SpawnRotateHitBlue(D3DXVECTOR3(0, 0, 0), 2.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef014", "ef810", "ef061"}));
    const auto hits = live<efEffect::CRotateHit>();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->colour, 0xC86464C8u);
    EXPECT_DOUBLE_EQ(hits[0]->lifetime, 0.3);
}

}  // namespace fireball_test
}  // namespace effecttest
