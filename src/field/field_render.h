// One complete frame of a 3D field: the render targets from the field's
// settings, the reflection of the scene in the water plane (mirrored camera,
// sky plane, fog veil, clip plane 0), the under-water view, the background
// (a clear, or a flat, pipe, sphere or landscape image), the scene itself and,
// when glare is on, the scene composed with rings or rays of its blurred copy.
// The render callback of the scene services is called once more at the end
// (stage 15). Main thread only.
#pragma once

#include "device/d3d_helpers.h"
#include "engine/field_view.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <vector>

class D3DTexture;

namespace dunvel::field {

class CFieldMap;

// The frame into `target` (null: the back buffer) over `rect` (null: the
// whole frame target or back buffer); without settings no target is set up
// and, without a background image, nothing is cleared; a null map stands for
// the first field map. Returns 0.
int RenderField(D3DTexture* target, const FieldViewSettings* settings, const RECT* rect, CFieldMap* map);

// The ground plane background from the view up to the horizon, with the
// device's fog in the specular alpha of its vertices.
void LandscapeGround(const RECT& rect, D3DCOLOR colour, const FieldViewSettings& settings);

// A colour channel packed into a byte: 255 at 1 or more, 0 at 0 or less,
// else trunc(value × 255).
uint32_t PackChannel(float value);

// The reflection camera: eye and look-at mirrored in the water plane, the up
// vector turned for it, and the axis and (undoubled) angle that also turn
// the sky plane. False when the water normal is zero or the points cannot
// be mirrored: the frame then skips its reflection.
struct MirrorView {
    D3DXVECTOR3 eye, at, up, axis;
    float angle;
};
bool MirrorCamera(const D3DXPLANE& plane, const D3DXVECTOR3& normal, const D3DXVECTOR3& eye, const D3DXVECTOR3& at,
                  MirrorView& out);

// The sky strip's texture origin at model time t.
D3DXVECTOR2 SkyOrigin(const FieldViewSettings& settings, double t);

// Texture coordinates of the pipe and sphere backgrounds for a view
// direction d: u0/u1 left and right, v0/v1 top and bottom. us and vs are the
// image's share of the texture times the background values.
struct BackgroundUV {
    float u0, u1, v0, v1;
};
BackgroundUV PipeUV(const D3DXVECTOR3& d, float us, float fov);
BackgroundUV SphereUV(const D3DXVECTOR3& d, float us, float vs, float fov, float aspect);

// The destinations of the glare copies for a frame rect and back buffer, and
// the grey level each is drawn with.
struct GlareCopies {
    std::vector<RECT> destinations;
    uint32_t grey = 0;
};
GlareCopies GlareLayout(const FieldViewSettings& settings, const RECT& rect, UINT width, UINT height);

// The glare's composition over `rect` of the current target: the scene
// copied at `grey` (opaque), the sum stretched over it and added, then, at
// an `alpha` above 0, the scene blended over that at `alpha`; the scene's
// copies take its nearest texels, the sum's stretch the filter of sampler
// stage 0. ComposeGlare draws it in one pass of a program that rounds each
// step to 8 bits as the target and its blending do, so the bytes equal the
// three passes' on the software renderer; false when the device has no
// such program (nothing is drawn). Both leave the target and the render
// states as the passes do, with the scene on stage 0.
bool ComposeGlare(D3DTexture* scene, D3DTexture* sum, const RECT& rect, D3DCOLOR grey, uint32_t alpha);
void DrawGlarePasses(D3DTexture* scene, D3DTexture* sum, const RECT& rect, D3DCOLOR grey, uint32_t alpha);

// The horizon row of the landscape background in `rect` for the cached
// camera; rect.top when it cannot be projected (the whole rect is ground).
int LandscapeHorizon(const RECT& rect, const FieldViewSettings& settings);

// The fog factor at depth w for a fog record (modes EXP, EXP2, LINEAR),
// clamped to 0 .. 1; -1 for other modes.
float GroundFogFactor(const FogRecord& fog, float w);

}  // namespace dunvel::field
