// The aura sparks through their creator slots: how many ball particles each
// spawner makes, where on the ring they start, their colours, and that a
// spawner keeps nothing.
#include "skill_harness.h"

#include "effect/catalogue/shared_effects.h"
#include "effect/skills/skill_creators.h"
#include "effect/skills/particles.h"

#include <cmath>
#include <vector>

namespace sparks_test {

using namespace effecttest;

using Sparks = skill_harness;

// Runs a table of spawners one after another, with the same centre, radius and life given to each.
// A row spawns, collects the live billboards, checks their number, first colour and place, then
// lets them expire before the next row starts. The rows share one scene, so a particle left alive
// would be counted again in the row after it. Two colour lookups are then called directly.
const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

// Pass 5 is walked before pass 2, so front() is a pass 5 piece whenever there is one. A missing
// batcher and empty slots are skipped. The pointers are borrowed from the batchers, so use them
// before time is run on.
std::vector<const CBillboard*> sparks() {
    std::vector<const CBillboard*> out;
    for (int32_t pass : {5, 2})
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* b : batcher->billboards)
                if (b) out.push_back(b);
    return out;
}

TEST_F(Sparks, EachSpawnerPutsItsParticlesOnTheRingInItsColours) {
    efEffect::RegisterSkillEffectCreators();
    const struct {
        const char* name;
        void (*spawn)();
        size_t count;
        D3DCOLOR first;
    } rows[] = {
        {"burst", [] { efEffect::SpawnBlueSparkBurst(kAt, 2.0f, 0.7f); }, 20, 0x1E6464C8u},
        {"blue", [] { efEffect::SpawnBlueSparks(kAt, 2.0f, 0.7f); }, 10, 0x506464C8u},
        {"orange", [] { efEffect::SpawnOrangeSparks(kAt, 2.0f, 0.7f); }, 10, 0x3CC85032u},
        {"blue-white", [] { efEffect::SpawnBlueWhiteSparks(kAt, 2.0f, 0.7f); }, 10, 0x500000FFu},
        {"typed", [] { efEffect::SpawnTypedSparks(kAt, 12, 2.0f, 0.7f); }, 10, 0x3C000000u},
        {"coloured", [] { efEffect::SpawnColoredSparks(kAt, 3, 2.0f, 0.7f); }, 10, 0x78643296u},
        {"coloured out of range", [] { efEffect::SpawnColoredSparks(kAt, 8, 2.0f, 0.7f); }, 10, 0x78C85032u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int effects = effect_count();
        row.spawn();
        const std::vector<const CBillboard*> made = sparks();
        // Has to stop the test on a mismatch, as front() on an empty vector is undefined.
        ASSERT_EQ(made.size(), row.count);
        EXPECT_EQ(made.front()->colour, row.first);
        for (const CBillboard* b : made) {
            // The radius is measured in x and z alone: a particle at (3, y, 3) gives dx 2, dz 0
            // and so the 2.0 passed in. Height is checked separately, as the centre's own 2 or 0.6
            // above it.
            const float dx = b->position.x - kAt.x, dz = b->position.z - kAt.z;
            EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 2.0f, 1e-4f);
            EXPECT_TRUE(b->position.y == 2.0f || b->position.y == 2.6f);
        }
        EXPECT_EQ(effect_count(), effects);
        // 70 frames at 60 a second is about 1.17 s.
        run(60.0, 70);  // past their second
        EXPECT_TRUE(sparks().empty());
    }
    EXPECT_EQ(efEffect::TypedSparkColour(13), 0x32FFFFFFu);
    EXPECT_EQ(efEffect::ColoredSparkColour(-1), 0x00000000u) << "clamped to the first";
}

}  // namespace sparks_test
