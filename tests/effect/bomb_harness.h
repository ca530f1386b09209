// The fixture of the bomb, ice crystal, glow grid and dark magic tests: the
// impact harness with every texture these effects load, the sounds played
// with their delays, and no gate left on the meteors' trails.
#pragma once

#include "impact_harness.h"

#include "effect/skills/lime_bomb.h"

#include <string>
#include <utility>
#include <vector>

namespace effecttest {

class bomb_harness : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"beam_00", "ice_00", "ice_01", "ball_05", "circle_02", "circle_19", "effect06",
                                 "s_ring0", "stone_01", "explo_00", "wind_00", "cross_01", "explo_16"})
            write_texture(name);
        timed().clear();
        PlaySEWatch() = [](const char* name, int32_t, double delay) {
            sounds().push_back(name ? name : "");
            timed().emplace_back(name ? name : "", delay);
        };
        RefreshEffectView();
    }
    void TearDown() override {
        efEffect::MeteorTrailGate() = nullptr;
        impact_harness::TearDown();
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
