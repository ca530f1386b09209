// The fixture of the upper hit, slam, cone, fire, bubble, blood and sword
// hit tests: the drain harness with the further textures those effects
// load, and look-ups of the effects they leave in the table.
#pragma once

#include "drain_harness.h"

#include <string>
#include <vector>

namespace effecttest {

class launch_harness : public drain_harness {
protected:
    void SetUp() override {
        drain_harness::SetUp();
        for (const char* name : {"blood_01", "circle_30", "circle_18"}) write_texture(name);
    }

    // Every piece of a pass with a texture of `name` made since the last mark.
    static std::vector<CBillboard*> fresh_pieces(int32_t pass, const char* name) {
        std::vector<CBillboard*> out;
        for (CBillboard* b : pieces(pass, name))
            if (is_fresh(b)) out.push_back(b);
        return out;
    }
};

}  // namespace effecttest
