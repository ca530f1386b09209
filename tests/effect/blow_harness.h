// The fixture of the god power, rotating blow, spinning strike, knife skill
// and pillar tests: the column harness with the further textures those
// effects load, and the sounds played kept with their delays.
#pragma once

#include "column_harness.h"

#include "effect/effect_sound.h"

#include <string>
#include <utility>
#include <vector>

namespace effecttest {

class blow_harness : public column_harness {
protected:
    void SetUp() override {
        column_harness::SetUp();
        for (const char* name : {"beam_00", "circle_19", "thunder_00", "thunder_04"}) write_texture(name);
        timed_sounds().clear();
        PlaySEWatch() = [](const char* name, int32_t, double delay) {
            sounds().push_back(name ? name : "");
            timed_sounds().emplace_back(name ? name : "", delay);
        };
    }

    static std::vector<std::pair<std::string, double>>& timed_sounds() {
        static std::vector<std::pair<std::string, double>> played;
        return played;
    }
};

}  // namespace effecttest
