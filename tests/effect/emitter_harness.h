// The fixture of the owner-held emitter and ground mark tests: the particle
// harness with the textures those effects load, an owner stub that keeps an
// effect the way a figure's effect body does, and a count of the pieces a
// frame made in every pass.
#pragma once

#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"

namespace effecttest {

class emitter_harness : public particle_harness {
protected:
    void SetUp() override {
        particle_harness::SetUp();
        for (const char* name : {"circle_02", "mag_deff", "square01", "square02", "square03", "yinyang", "Bubble_add"})
            write_texture(name);
    }

    // Registers the effect (mode 1) unless it is, keeps it, places it and
    // gives it its scale, as a figure's effect body does.
    static CEffect* hold(CEffect* effect, const D3DXVECTOR3& at, float scale) {
        if (!effect) return nullptr;
        if (!(effect->flags & CEffect::flag_registered)) effect->Register(1);
        effect->flags |= CEffect::flag_keep;
        const float xyz[3] = {at.x, at.y, at.z};
        effect->SetPosition(xyz);
        effect->SetParam1(scale);
        return effect;
    }
    static CEffect* play_held(int32_t number, const D3DXVECTOR3& at, float scale = 1.0f) {
        EffectParam record;
        record.number = number;
        record.position = at;
        record.scale = D3DXVECTOR3(scale, scale, scale);
        return hold(play_effect_by_number(record), at, scale);
    }

    // Pieces of every pass made since the last mark.
    static int fresh_all() {
        int n = 0;
        for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
            for (const CBillboard* b : all(pass)) n += is_fresh(b);
        return n;
    }
    static std::vector<CBillboard*> fresh_of(int32_t pass, const char* name) {
        std::vector<CBillboard*> out;
        for (CBillboard* b : pieces(pass, name))
            if (is_fresh(b)) out.push_back(b);
        return out;
    }
};

}  // namespace effecttest
