// The fixture of the burst slash, knife and leaf shower, cross slash,
// morning shot and tornado tests: the blow harness with the further
// textures those effects load and each sound kept with its volume and delay.
#pragma once

#include "blow_harness.h"

#include "effect/effect_sound.h"

#include <string>
#include <vector>

namespace effecttest {

struct heard {
    std::string name;
    int32_t percent;
    double delay;
    bool operator==(const heard&) const = default;
};

class slash_harness : public blow_harness {
protected:
    void SetUp() override {
        blow_harness::SetUp();
        for (const char* name : {"frypan", "maple", "sakura", "kyper0", "wind_00", "wind_03", "effect06", "smoke_00",
                                 "smoke", "explo_00", "ball_05"})
            write_texture(name);
        heard_sounds().clear();
        PlaySEWatch() = [](const char* name, int32_t percent, double delay) {
            const std::string n = name ? name : "";
            sounds().push_back(n);
            timed_sounds().emplace_back(n, delay);
            heard_sounds().push_back({n, percent, delay});
        };
    }

    static std::vector<heard>& heard_sounds() {
        static std::vector<heard> played;
        return played;
    }
    // The fresh pieces of a texture in a pass, in the order they were made.
    static std::vector<CBillboard*> fresh_pieces(int32_t pass, const char* name) {
        std::vector<CBillboard*> out;
        for (CBillboard* b : pieces(pass, name))
            if (is_fresh(b)) out.push_back(b);
        return out;
    }
};

}  // namespace effecttest
