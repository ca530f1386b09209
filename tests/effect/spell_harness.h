// The fixture of the spell circle, byako, element burst, resonance, fire
// vortex and wind burst tests: the galaxy harness with the further textures
// those effects load, and a list of the sounds played with their delays.
#pragma once

#include "galaxy_harness.h"

#include "effect/effect_sound.h"

#include <string>
#include <utility>
#include <vector>

namespace effecttest {

class spell_harness : public galaxy_harness {
protected:
    void SetUp() override {
        galaxy_harness::SetUp();
        for (const char* name : {"magic_00", "magic_01", "magic_02", "smoke_00", "ice_00", "ice_01", "effect06",
                                 "wind_03", "explo_16", "thunder_01", "thunder_02", "thunder_03", "galaxy01",
                                 "hit_00", "ring00", "dome_00", "circle_02"})
            write_texture(name);
        timed().clear();
        PlaySEWatch() = [](const char* name, int32_t, double delay) {
            sounds().push_back(name ? name : "");
            timed().emplace_back(name ? name : "", delay);
        };
    }

    // Every sound asked for, with its delay.
    static std::vector<std::pair<std::string, double>>& timed() {
        static std::vector<std::pair<std::string, double>> played;
        return played;
    }
    static int times_played(const std::string& name) {
        int n = 0;
        for (const auto& [played, delay] : timed()) n += played == name;
        return n;
    }
};

}  // namespace effecttest
