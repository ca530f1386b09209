/*
 * Makes short-lived quads and rings that open from zero size and fade out late in life. The quad
 * makers share QuadParam and AddQuad, the flat ones going through AddFlatQuad, and both ring
 * makers share AddRing; the public functions choose the easing, pass, facing and depth test. Null
 * from a helper is passed straight up, so settings made after creation are guarded by a test.
 */
#include "effect/skills/makers.h"

#include "effect/skill_effect.h"
#include "effect/tracks.h"

namespace efEffect {
namespace {

// A fraction of the lifetime, not seconds: a piece of 0.4 s starts to fade at 0.28 s.
constexpr float kFadeFrom = 0.7f;

BillboardParam QuadParam(const D3DXVECTOR3& position, D3DCOLOR colour) {
    BillboardParam param;
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The half size starts at zero because the size track grows from the piece's own starting
    // value; a size given here would make the quad pop in.
    SetBillboardParam(&param, position, D3DXVECTOR2(0.0f, 0.0f), colour, uv, 0.0f);
    return param;
}

// Hands the quad over with its growth and fade tracks. The fade-in of 0 gives full alpha from the
// start. Use only the answer afterwards, not the pointer passed in, as a refused quad comes back
// as null.
CBillboard* AddQuad(CBillboard* quad, const char* texture, float size, EaseFunction growth, bool depth_test) {
    return AddPiece(quad, texture,
                    {{kTrackHalfSize, TrackLerp2, growth, {size, size}},
                     {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {kFadeFrom}}},
                    depth_test);
}

CPrimitive* AddFlatQuad(const char* texture, const D3DXVECTOR3& position, double lifetime, float size,
                        D3DCOLOR colour, int32_t pass, EaseFunction growth) {
    auto* quad = new CPrimitive(QuadParam(position, colour), pass, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), lifetime);
    return static_cast<CPrimitive*>(AddQuad(quad, texture, size, growth, true));
}

// Picks one byte of the packed colour as 0 to 1: for 0x64FF6446 a shift of 16 gives 1.0 and a
// shift of 24 gives 100 / 255, about 0.39.
float Channel(D3DCOLOR colour, int shift) { return static_cast<float>((colour >> shift) & 0xFFu) / 255.0f; }

// Builds a ring by squashing a cylinder with end radii of 0.5 and 1 flat.
CEffectModel* AddRing(const D3DXVECTOR3& position, D3DCOLOR inner, float scale, D3DCOLOR outer, float ring_repeat,
                      double lifetime) {
    EffectModelParam param{};
    param.position = position;
    param.scale = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    param.rotation = 0.0f;
    param.colour_a = inner;
    param.colour_b = outer;
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = 8.0f;
    param.uv[3] = ring_repeat;
    auto* ring = new CEffectModel(lifetime, param, 5);
    if (!ring->model.CreateCylinder(32, 0.5f, 1.0f)) {
        // The ring is dropped before any texture or track is set, and the caller gets null.
        delete ring;
        return nullptr;
    }
    TakeModelTexture(ring, "effect06");
    // Height stays at zero while x and z grow, which keeps the ring flat. A scale of 4 ends with
    // an inner radius of 2 and an outer one of 4.
    SetTrack(ring->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {scale, 0.0f, scale}});
    SetTrack(ring->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {kFadeFrom}});
    // The colours reach the vertices through the gradient alone; a failed
    // lock leaves the ring white, which still draws.
    static_cast<void>(ring->model.SetColorGradient(Channel(inner, 16), Channel(inner, 8), Channel(inner, 0),
                                                   Channel(inner, 24), Channel(outer, 16), Channel(outer, 8),
                                                   Channel(outer, 0), Channel(outer, 24), EaseLinear));
    return ring;
}

}  // namespace

CBillboard* CreateBillboardSoft(const char* texture, const D3DXVECTOR3& position, double lifetime, float size,
                                D3DCOLOR colour, int32_t pass) {
    return AddQuad(new CBillboard(lifetime, QuadParam(position, colour), pass), texture, size, EaseRoot4, false);
}

CPrimitive* CreatePrimitive(const char* texture, const D3DXVECTOR3& position, double lifetime, float size,
                            D3DCOLOR colour, int32_t pass) {
    return AddFlatQuad(texture, position, lifetime, size, colour, pass, EaseRoot4);
}

CBillboard* CreateBillboard(const char* texture, const D3DXVECTOR3& position, double lifetime, float size,
                            D3DCOLOR colour, int32_t pass) {
    return AddQuad(new CBillboard(lifetime, QuadParam(position, colour), pass), texture, size, EaseSqrt, false);
}

CPrimitive* CreatePrimitiveFading(const char* texture, const D3DXVECTOR3& position, double lifetime, float size,
                                  D3DCOLOR colour, const std::optional<D3DXVECTOR3>& axis) {
    CPrimitive* quad = AddFlatQuad(texture, position, lifetime, size, colour, 5, EaseSqrt);
    // Without an axis the quad keeps the upward one from AddFlatQuad and lies flat. An axis must
    // be set only on an accepted quad.
    if (quad && axis) {
        quad->axis = *axis;
        quad->up_axis = 1;
    }
    return quad;
}

CEffectModel* CreateCylinderFlash(const D3DXVECTOR3& position, D3DCOLOR inner, float scale, D3DCOLOR outer,
                                  float ring_repeat, double lifetime) {
    CEffectModel* ring = AddRing(position, inner, scale, outer, ring_repeat, lifetime);
    if (ring) {
        // Facing and depth test are the only differences from CreateCylinderFlashB, which keeps
        // what AddRing made.
        ring->camera_facing = 1;
        ring->z_enable = 0;
    }
    return ring;
}

CEffectModel* CreateCylinderFlashB(const D3DXVECTOR3& position, D3DCOLOR inner, float scale, D3DCOLOR outer,
                                   float ring_repeat, double lifetime) {
    return AddRing(position, inner, scale, outer, ring_repeat, lifetime);
}

}  // namespace efEffect
