// The fixture of the wind, fire and ice effect tests: the particle harness
// with the textures these effects load and the sounds played with their
// delays.
#pragma once

#include "particle_harness.h"

#include "effect/effect_sound.h"

#include <string>
#include <utility>
#include <vector>

namespace effecttest {

class element_harness : public particle_harness {
protected:
    void SetUp() override {
        particle_harness::SetUp();
        for (const char* name : {"wind_03", "ice_00"}) write_texture(name);
        timed().clear();
        PlaySEWatch() = [](const char* name, int32_t, double delay) {
            sounds().push_back(name ? name : "");
            timed().emplace_back(name ? name : "", delay);
        };
    }

    // Every PlaySE call in order: the name and its delay.
    static std::vector<std::pair<std::string, double>>& timed() {
        static std::vector<std::pair<std::string, double>> played;
        return played;
    }
    static int played(const std::string& name) {
        int n = 0;
        for (const auto& s : sounds()) n += s == name;
        return n;
    }
};

}  // namespace effecttest
