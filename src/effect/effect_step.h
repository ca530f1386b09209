// The effect frame step and the pass drawer, the effect view record that
// effects project through, and the effect side of the scene seam
// (engine/scene_services.h).
//
// Once a frame the game advances every live effect (UpdateAllEffects); once
// or more a frame it draws the effects of one pass at a time
// (DrawEffectPass), each pass under its own few render states, which are set
// through guards that read the old value first and restore everything in
// reverse order. An empty pass returns before touching the device.
//
// Layers: an effect advances only while its layer mask shares a bit with the
// active layer mask (the scene's effect update mask, every bit at rest) and is
// drawn only when its draw mask shares a bit with the pass call's mask.
// An effect's first Update gets dt 0; an effect created inside an Update takes
// the running effect's volume percent, and layer 2 under a layer-2 parent.
//
// Main thread only.
#pragma once

#include "device/d3d_helpers.h"
#include "effect/effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

struct EffectView {
    FogRecord fog;
    float yaw = 0, pitch = 0, roll = 0;
    D3DXVECTOR3 direction{0, 0, 0};  // from the eye to the target, normalised
    D3DXVECTOR3 right{0, 0, 0};      // up × direction
    float distance = 0;
    D3DXMATRIX view_projection{};
    float pixel_scale = 0;  // screen half-size in pixels of a unit half-size at depth 1
    float half_width = 0, half_height = 0;
    float x_offset = 0, y_offset = 0;
};
EffectView& GetEffectView();
// The view's valid flag: the scene's two per-frame flag bytes.
bool EffectViewValid();
void SetEffectViewValid(bool valid);

// Fog, viewport and camera basis from the device; marks the view valid.
void RefreshEffectView();
// The camera basis and view-projection from the device wrapper's camera.
void ComputeEffectViewBasis();
// Reads the device's fog state into the view's record.
void CaptureFogState();
// The colour with alpha = the fog factor at depth w (modes 1 to 3, clamped to
// 0 .. 1; a factor that is not a number counts as 0); other modes leave the
// colour as it is.
D3DCOLOR FogFactorColor(const FogRecord& fog, float w, D3DCOLOR colour);

// An effect light's device light: index -1 while it has none.
struct EffectLight {
    D3DLIGHT9 light{};
    int32_t index = -1;
};
// Switches the record's device light off and forgets the index.
void DisableEffectLight(EffectLight& light);

// The frame's time step while UpdateAllEffects runs, else 0.
double EffectFrameStep();
// The active layer mask (the scene's effect update mask).
uint32_t ActiveLayerMask();
void SetActiveLayerMask(uint32_t mask);
// The pass and draw mask of the running (or last) DrawEffectPass.
int32_t CurrentEffectPass();
uint32_t CurrentDrawMask();

// Steps the camera animation, then every table entry by dt, then the sound
// guard times. Returns true.
bool UpdateAllEffects(double dt);
// One effect's step; false for a null effect or one that finished.
bool update_effect(CEffect* effect);
void draw_effect(CEffect* effect);
void DrawAllEffects(int32_t count);
// Returns true.
bool DrawEffectPass(int32_t pass, uint32_t draw_mask);
// Deletes every effect in the table, empties it, forgets the guarded sound
// names, puts the volume percent back to 100 and resets the camera animation.
void ReleaseAllEffects();

// Registers the effect framework with the scene seam. Its no-argument
// UpdateAllEffects advances by the scene's frame step.
void RegisterEffectScene();
