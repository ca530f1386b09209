// The fixture of the particle, smoke, hit and circle tests: the impact
// harness with every texture those effects load, the catalogue's creators
// registered, a batcher gate that can turn pieces away, and look-ups of the
// pieces of a pass by kind.
#pragma once

#include "impact_harness.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/effect_step.h"
#include "effect/skill_effect.h"
#include "effect/skills/skill_creators.h"

#include <cmath>
#include <vector>

namespace effecttest {

class particle_harness : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"hit1", "hit2", "shine_00", "cross_01", "circle_30", "spark_ball", "blood_00",
                                 "smoke", "smoke_00", "explo_00", "bubble_00", "wind_00", "effect01", "effect06",
                                 "s_ring0", "ice_01", "ball_05"})
            write_texture(name);
        efEffect::RegisterSkillEffectCreators();
    }
    void TearDown() override {
        efEffect::PieceGate() = nullptr;
        ClearEffectCreators();
        impact_harness::TearDown();
    }

    // Every piece of a pass, of any texture.
    static std::vector<CBillboard*> all(int32_t pass) {
        std::vector<CBillboard*> out;
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (CBillboard* b : batcher->billboards)
                if (b) out.push_back(b);
        return out;
    }
    // Models made since the last mark (their first update has not run).
    static int models_with_lifetime(double lifetime) {
        int n = 0;
        for (CEffectModel* m : live<CEffectModel>()) n += std::abs(m->lifetime - lifetime) < 1e-9;
        return n;
    }
    static float alpha_of(const CBillboard* b) { return static_cast<float>(b->colour >> 24); }
    // Every effect ends by itself within `seconds` at `fps`; then the whole
    // framework lets go of its textures and meshes.
    void expect_ends_and_releases(double fps, double seconds) {
        int frames = 0;
        while (effect_count() > 0 && frames < static_cast<int>(seconds * fps) + 2) {
            step(1.0 / fps);
            ++frames;
        }
        EXPECT_EQ(effect_count(), 0) << fps << " fps";
        ReleaseAllEffects();
        EXPECT_EQ(texture_refs(), 0);
        EXPECT_EQ(mesh_count(), 0u);
    }
};

}  // namespace effecttest
