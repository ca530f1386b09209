// Stand-ins for the effect framework and the 3D field scene of
// engine/scene_services.h. The services write every call, in order, to one
// log of short lines ("update flag 1 mask 2", "effect pass 8", "models
// 0.016667", "render field"), so that a test can hold the order of a frame
// against its expectation; a test may add its own lines to the same log.
// The fake field renderer calls the render callback with a scripted list of
// (stage, phase) pairs. Models and field maps count their references and
// report their destruction.
//
// The services register themselves for their lifetime and leave the shared
// state reset.
//
// Inline on purpose: the support library comes before the engine library on a
// test's link line.
#pragma once

#include "engine/scene_services.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::testing {

class fake_model final : public CModel {
public:
    explicit fake_model(int* destroyed = nullptr, std::string name = {}, bool controller = false)
        : destroyed(destroyed), name(std::move(name)), controller(controller) {}

    ULONG AddRef() override { return static_cast<ULONG>(++count); }
    ULONG Release() override {
        const int left = --count;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    bool HasAnimationController() const override { return controller; }
    HRESULT SetAnimation(UINT index) override {
        animation_sets.push_back(index);
        return animation_result;
    }
    const char* Name() const override { return name.c_str(); }

    int count = 1;
    int* destroyed;
    std::string name;
    bool controller;
    HRESULT animation_result = S_OK;
    std::vector<UINT> animation_sets;

private:
    ~fake_model() override {
        if (destroyed) ++*destroyed;
    }
};

class fake_field_map final : public CFieldMap {
public:
    explicit fake_field_map(int* destroyed) : destroyed(destroyed) {}
    ULONG AddRef() override { return static_cast<ULONG>(++count); }
    ULONG Release() override {
        const int left = --count;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    int count = 1;
    int* destroyed;

private:
    ~fake_field_map() override {
        if (destroyed) ++*destroyed;
    }
};

class fake_scene_services final : public scene_services::effects_i, public scene_services::field_i {
public:
    fake_scene_services()
        : previous_effects_(scene_services::set_effects(this)), previous_field_(scene_services::set_field(this)) {
        scene_services::reset();
    }
    ~fake_scene_services() {
        scene_services::set_effects(previous_effects_);
        scene_services::set_field(previous_field_);
        scene_services::reset();
    }

    void RefreshEffectView() override { log.push_back("refresh view"); }
    void ApplyEffectLights() override { log.push_back("effect lights"); }
    void UpdateAllEffects() override {
        const auto& state = scene_services::effect_state();
        log.push_back("update flag " + std::to_string(state.layer_flag) + " mask " +
                      std::to_string(state.update_mask));
    }
    void DrawEffectPass(int pass, uint32_t mask) override {
        char text[48];
        std::snprintf(text, sizeof text, "effect pass %d%s", pass, mask == 0xFFFFFFFFu ? "" : " (partial mask)");
        log.push_back(text);
    }

    CFieldMap* NewFieldMap() override {
        if (!make_maps) return nullptr;
        ++maps_made;
        return last_map = new fake_field_map(&maps_destroyed);
    }
    void AdvanceAllModels(double dt) override {
        char text[48];
        std::snprintf(text, sizeof text, "models %f", dt);
        log.push_back(text);
    }
    void RenderField(const FieldViewSettings& settings, const scene_services::back_buffer_size_t& size,
                     CFieldMap* map) override {
        log.push_back("render field");
        rendered_settings = &settings;
        rendered_size = size;
        rendered_map = map;
        for (const auto& [stage, phase] : stages) {
            if (scene_services::render_callback_t callback = scene_services::render_callback())
                callback(stage, phase);
        }
    }

    std::vector<std::string> log;
    bool make_maps = true;
    int maps_made = 0, maps_destroyed = 0;
    fake_field_map* last_map = nullptr;
    // The stages RenderField calls back, in order.
    std::vector<std::pair<int, unsigned>> stages;
    const FieldViewSettings* rendered_settings = nullptr;
    scene_services::back_buffer_size_t rendered_size{0, 0};
    CFieldMap* rendered_map = nullptr;

private:
    scene_services::effects_i* previous_effects_;
    scene_services::field_i* previous_field_;
};

}  // namespace dunvel::testing
