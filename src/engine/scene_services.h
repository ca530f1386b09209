// What the 3D layer (engine/has_3d.h) needs of the modules above the engine:
// the effect framework (its view refresh, its lights, its per-frame update
// and its passes) and the 3D field scene (field maps, models, the model
// clock and the field renderer).
//
// The effect framework and the field scene register their objects at
// start-up; until then effects do nothing and no field map can be made (a
// layer then renders without a field). The state both sides share lives
// here: the effect layer flag, the effect update mask and the two per-frame
// flag bytes of the effect view, and the callback the field renderer calls at
// its stages.
//
// `CFieldMap` and `CModel` are the bases of the field scene's mesh and model
// classes: what the 3D layer does with them, nothing more.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>

struct FieldViewSettings;

// A loaded field mesh, counted intrusively: made with one reference.
class CFieldMap {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~CFieldMap() = default;
};

// An animated mesh instance, counted intrusively.
class CModel {
public:
    // The per-part draw callback (`flag` set when the part begins) and its user pointer.
    using part_callback_t = int (*)(bool flag, int part, void* user);

    virtual ULONG AddRef() = 0;
    // Lowers the count by one and destroys the model when it was 1.
    virtual ULONG Release() = 0;
    // The model's mesh has an animation controller.
    [[nodiscard]] virtual bool HasAnimationController() const = 0;
    // Selects animation set `index` of the mesh's controller; negative on failure.
    [[nodiscard]] virtual HRESULT SetAnimation(UINT index) = 0;
    // May be null or empty.
    [[nodiscard]] virtual const char* Name() const = 0;

    part_callback_t part_callback = nullptr;
    void* part_user = nullptr;

protected:
    virtual ~CModel() = default;
};

namespace dunvel::scene_services {

class effects_i {
public:
    // Refreshes the effect view record from the device.
    virtual void RefreshEffectView() = 0;
    // Sets every effect light on the device again.
    virtual void ApplyEffectLights() = 0;
    // Advances every effect by the frame time.
    virtual void UpdateAllEffects() = 0;
    // Draws the effects of `pass` whose masks match `mask`.
    virtual void DrawEffectPass(int pass, uint32_t mask) = 0;

protected:
    ~effects_i() = default;
};

// The back buffer's size as the field renderer takes it.
struct back_buffer_size_t {
    UINT width, height;
};

class field_i {
public:
    // A new field map, registered in the scene's map list, with one reference
    // for the caller; null when none can be made.
    [[nodiscard]] virtual CFieldMap* NewFieldMap() = 0;
    // Advances the model clock and every animating model, then flushes
    // deferred mesh work.
    virtual void AdvanceAllModels(double dt) = 0;
    // Renders one frame of the field, calling render_callback() at its stages.
    virtual void RenderField(const FieldViewSettings& settings, const back_buffer_size_t& size, CFieldMap* map) = 0;

protected:
    ~field_i() = default;
};

// Shared between the 3D layer and the effect framework.
struct effect_state_t {
    int layer_flag = 0;                  // 1 while a 3D layer draws or updates
    uint32_t update_mask = 0xFFFFFFFFu;  // which effects advance: every layer at rest
    uint8_t frame_flags[2] = {};         // the effect view's per-frame flags
    double frame_step = 0.0;  // seconds the next UpdateAllEffects() advances by, set by its caller
};
effect_state_t& effect_state();
// One step of every effect outside a layer's own update (the story's frame,
// its skipped time): the effect view and lights renewed, then every effect
// advanced by `seconds` whatever layer it belongs to; the layers' mask and
// step are put back after, and the view's per-frame flags cleared.
void step_all_effects(double seconds);

// The field renderer calls this at each stage of a frame (stage: the field
// pass; flags: the renderer's pass flags, 0 for the frame's own scene); null
// while no layer has loaded a field. An answer of 0 ends the scene pass.
using render_callback_t = int (*)(int stage, unsigned flags);
render_callback_t set_render_callback(render_callback_t callback);
render_callback_t render_callback();

// Register (null: none) and return the previous registration. A registered
// object must outlive its registration.
effects_i* set_effects(effects_i* effects);
field_i* set_field(field_i* field);
effects_i& effects();
field_i& field();

// The shared state and the render callback back to their start (tests).
void reset();

}  // namespace dunvel::scene_services
