// The fixture of the galaxy ball, charm, spear and curse rain tests: the
// drain harness with the further textures those effects load.
#pragma once

#include "drain_harness.h"

namespace effecttest {

class galaxy_harness : public drain_harness {
protected:
    void SetUp() override {
        drain_harness::SetUp();
        for (const char* name : {"ball_05", "galaxy01", "heart_01", "spear_p", "spear_n", "spear_f", "sword_n",
                                 "thunder_10"})
            write_texture(name);
    }
};

}  // namespace effecttest
