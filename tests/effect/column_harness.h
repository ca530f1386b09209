// The fixture of the column, thrust, laser, storm, sword beam and hit flash
// tests: the particle harness with the further textures those effects load,
// the column cycle put back to its start, and counts of the models made.
#pragma once

#include "particle_harness.h"

#include "effect/skills/upper.h"

#include <vector>

namespace effecttest {

class column_harness : public particle_harness {
protected:
    void SetUp() override {
        particle_harness::SetUp();
        for (const char* name : {"beam_02", "circle_02", "circle_17", "ring00"}) write_texture(name);
        saved_cycle_ = efEffect::GetUpperCycle();
        efEffect::GetUpperCycle() = {};
    }
    void TearDown() override {
        efEffect::GetUpperCycle() = saved_cycle_;
        particle_harness::TearDown();
    }

    // One frame as the impact harness steps it, the models alive before it
    // marked, so that fresh_models() names those the frame made.
    static void step(double dt, bool draw_pass_0 = true) {
        for (CEffectModel* m : live<CEffectModel>()) m->spare[2] = kModelSeen;
        impact_harness::step(dt, draw_pass_0);
    }
    static std::vector<CEffectModel*> fresh_models() {
        std::vector<CEffectModel*> out;
        for (CEffectModel* m : live<CEffectModel>())
            if (m->spare[2] != kModelSeen) out.push_back(m);
        return out;
    }

private:
    static constexpr uint32_t kModelSeen = 0x5EE1u;  // a word effect models leave alone
    efEffect::UpperCycle saved_cycle_;
};

}  // namespace effecttest
