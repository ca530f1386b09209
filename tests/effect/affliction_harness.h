// The fixture of the poison, blindness, stat-down, ring, cure, revival,
// blessing, leaf and healing tests: the particle harness with the further
// textures these effects load and counts of the pieces a frame made.
#pragma once

#include "particle_harness.h"

#include <vector>

namespace effecttest {

class affliction_harness : public particle_harness {
protected:
    void SetUp() override {
        particle_harness::SetUp();
        for (const char* name : {"s_spiderweb", "sakura", "maple", "ginkgo", "plume", "leaf00", "circle_17"})
            write_texture(name);
    }

    // Pieces of a texture on any pass.
    static std::vector<CBillboard*> anywhere(const char* name) {
        std::vector<CBillboard*> out;
        for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
            for (CBillboard* b : pieces(pass, name)) out.push_back(b);
        return out;
    }
    static int fresh_anywhere(const char* name) {
        int n = 0;
        for (const CBillboard* b : anywhere(name)) n += is_fresh(b);
        return n;
    }
    static int count_of(const std::vector<std::string>& list, const char* name) {
        int n = 0;
        for (const std::string& s : list) n += s == name;
        return n;
    }
};

}  // namespace effecttest
