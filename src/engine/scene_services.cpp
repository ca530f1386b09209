#include "engine/scene_services.h"

namespace dunvel::scene_services {
namespace {

class idle_effects_t final : public effects_i {
public:
    void RefreshEffectView() override {}
    void ApplyEffectLights() override {}
    void UpdateAllEffects() override {}
    void DrawEffectPass(int, uint32_t) override {}
};

class idle_field_t final : public field_i {
public:
    CFieldMap* NewFieldMap() override { return nullptr; }
    void AdvanceAllModels(double) override {}
    void RenderField(const FieldViewSettings&, const back_buffer_size_t&, CFieldMap*) override {}
};

effects_i* registered_effects = nullptr;
field_i* registered_field = nullptr;
render_callback_t installed_callback = nullptr;
effect_state_t state;

}  // namespace

effect_state_t& effect_state() { return state; }

render_callback_t set_render_callback(render_callback_t callback) {
    const render_callback_t previous = installed_callback;
    installed_callback = callback;
    return previous;
}

render_callback_t render_callback() { return installed_callback; }

effects_i* set_effects(effects_i* effects) {
    effects_i* previous = registered_effects;
    registered_effects = effects;
    return previous;
}

field_i* set_field(field_i* field) {
    field_i* previous = registered_field;
    registered_field = field;
    return previous;
}

effects_i& effects() {
    static idle_effects_t idle;
    return registered_effects ? *registered_effects : idle;
}

field_i& field() {
    static idle_field_t idle;
    return registered_field ? *registered_field : idle;
}

void reset() {
    state = effect_state_t();
    installed_callback = nullptr;
}

}  // namespace dunvel::scene_services
