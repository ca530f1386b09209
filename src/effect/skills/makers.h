// The makers most skill visuals are written with: each makes one
// short-lived piece that grows from nothing to its size and keeps its
// colour's alpha until 70 % of its life, then fades linearly to nothing.
//
//   quads (CBillboard / CPrimitive, handed to their pass's batcher):
//     CreateBillboardSoft    camera-facing, grows by the fourth root, no depth test
//     CreatePrimitive        flat world quad (axis 0, 1, 0), fourth root, depth test
//     CreateBillboard        camera-facing, grows by the square root, no depth test
//     CreatePrimitiveFading  world quad in pass 5, square root, depth test; turned
//                            to face along the axis when one is given
//   rings (CEffectModel in pass 5, texture "effect06", inner edge at half
//   the outer radius, the outer radius widening to `scale`):
//     CreateCylinderFlash    faces the camera, no depth test
//     CreateCylinderFlashB   lies flat on the ground, depth test
//
// Each answers the piece it made, or null when the batcher refused the quad
// or the ring's mesh could not be built (the ring is then deleted), so a
// caller can set a start delay (a negative elapsed) or change a track at
// once. A texture that does not load leaves the piece untextured.
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/effect_model.h"

#include <cstdint>
#include <optional>

namespace efEffect {

CBillboard* CreateBillboardSoft(const char* texture, const D3DXVECTOR3& position, double lifetime, float size,
                                D3DCOLOR colour, int32_t pass);
CPrimitive* CreatePrimitive(const char* texture, const D3DXVECTOR3& position, double lifetime, float size,
                            D3DCOLOR colour, int32_t pass);
CBillboard* CreateBillboard(const char* texture, const D3DXVECTOR3& position, double lifetime, float size,
                            D3DCOLOR colour, int32_t pass);
CPrimitive* CreatePrimitiveFading(const char* texture, const D3DXVECTOR3& position, double lifetime, float size,
                                  D3DCOLOR colour, const std::optional<D3DXVECTOR3>& axis = std::nullopt);

CEffectModel* CreateCylinderFlash(const D3DXVECTOR3& position, D3DCOLOR inner, float scale, D3DCOLOR outer,
                                  float ring_repeat, double lifetime);
CEffectModel* CreateCylinderFlashB(const D3DXVECTOR3& position, D3DCOLOR inner, float scale, D3DCOLOR outer,
                                   float ring_repeat, double lifetime);

}  // namespace efEffect
