/*
 * Routes calls for effects and the field to whichever objects are registered, or to do-nothing
 * ones while a slot is null, so effects() and field() give callers an object either way. The
 * effect state is one shared record: effect_state() hands it out by reference, and
 * step_all_effects lends it other values for one update.
 */
#include "engine/scene_services.h"

#include "engine/hook_slot.h"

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
    // Null while no field is registered, so a caller must check the map.
    CFieldMap* NewFieldMap() override { return nullptr; }
    void AdvanceAllModels(double) override {}
    void RenderField(const FieldViewSettings&, const back_buffer_size_t&, CFieldMap*) override {}
};

dunvel::hook_slot<effects_i*> registered_effects{"engine/scene_services.effects"};
dunvel::hook_slot<field_i*> registered_field{"engine/scene_services.field"};
dunvel::hook_slot<render_callback_t> installed_callback{"engine/scene_services.render_callback"};
effect_state_t state;

}  // namespace

effect_state_t& effect_state() { return state; }

void step_all_effects(double seconds) {
    effects_i& all = effects();
    all.RefreshEffectView();
    all.ApplyEffectLights();
    // Saved only around the update: the view and light calls above still see the caller's mask and
    // step.
    const uint32_t mask = state.update_mask;
    const double step = state.frame_step;
    state.update_mask = 0x80000000u;
    state.frame_step = seconds;
    all.UpdateAllEffects();
    state.update_mask = mask;
    state.frame_step = step;
    // Unlike the mask and step, these flags end cleared, not restored.
    state.frame_flags[0] = state.frame_flags[1] = 0;
}

render_callback_t set_render_callback(render_callback_t callback) { return installed_callback.set(callback); }

render_callback_t render_callback() { return installed_callback.get(); }

effects_i* set_effects(effects_i* effects) { return registered_effects.set(effects); }

field_i* set_field(field_i* field) { return registered_field.set(field); }

effects_i& effects() {
    static idle_effects_t idle;
    return registered_effects.get() ? *registered_effects.get() : idle;
}

field_i& field() {
    static idle_field_t idle;
    return registered_field.get() ? *registered_field.get() : idle;
}

// The registered effects and field stay in place.
void reset() {
    state = effect_state_t();
    installed_callback.set(nullptr);
}

}  // namespace dunvel::scene_services
