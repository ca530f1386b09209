// A test effect that records its updates and draws, and the fixture every
// effect test starts from: an empty table, every layer active, no view, the
// volume percent at 100 and the shared scene state reset.
#pragma once

#include "effect/effect.h"
#include "effect/effect_step.h"
#include "engine/scene_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace effecttest {

class probe_effect : public CEffect {
public:
    probe_effect(int32_t pass, uint32_t layer_mask, double start_time, int mode, int* destroyed = nullptr)
        : CEffect(pass, layer_mask, 1, start_time, mode), destroyed(destroyed) {}
    ~probe_effect() override {
        if (destroyed) ++*destroyed;
    }

    bool Update(double dt) override {
        dts.push_back(dt);
        elapsed_seen.push_back(elapsed);
        if (on_update) return on_update(dt);
        return alive;
    }
    bool Draw() override {
        ++draws;
        if (on_draw) on_draw();
        return true;
    }

    int* destroyed;
    bool alive = true;
    int draws = 0;
    std::vector<double> dts;
    std::vector<double> elapsed_seen;
    std::function<bool(double)> on_update;
    std::function<void()> on_draw;
};

// Resets the framework before and after each test.
class effect_test : public ::testing::Test {
public:
    static void reset_framework() {
        ReleaseAllEffects();
        EffectTable& table = GetEffectTable();
        for (int32_t& count : table.pass_counts) count = 0;
        dunvel::scene_services::reset();
    }

protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { reset_framework(); }
    static const std::vector<CEffect*>& entries() { return GetEffectTable().entries; }
    static const FreeSlotList& free_slots() { return GetEffectTable().free_slots; }
};

}  // namespace effecttest
