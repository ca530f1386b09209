// The fixture of the drain, summon, rock thrust, trap web and capture
// tests: the blow harness with the further textures those effects load.
#pragma once

#include "blow_harness.h"

namespace effecttest {

class drain_harness : public blow_harness {
protected:
    void SetUp() override {
        blow_harness::SetUp();
        for (const char* name : {"par01", "shikigami", "musical01", "stone_01", "s_spiderweb", "fuda", "s_ring0",
                                 "effect01", "wind_00", "cross_01", "spark_ball", "explo_00"})
            write_texture(name);
    }
};

}  // namespace effecttest
