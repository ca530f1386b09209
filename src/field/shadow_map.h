// Real-time shadows from light 0: a light-space perspective shadow map. The
// part of the camera's view volume inside the scene box, with everything
// between it and the light, is fitted into a perspective-warped light view;
// the casters are drawn into a floating-point depth map (effect pass 0), then
// the receivers are drawn again with the map projected onto them, the frame
// multiplied by the pass's output (pass 1).
//
// One context lives while shadows are on; the render-target set-up creates
// and replaces it, the last field map releases it. The pass functions answer
// E_FAIL without a map, and a frame whose light view has no extent (the
// camera looking along the light, or no part of the view in the scene box)
// draws no shadow.
//
// Main thread only.
#pragma once

#include "field/model.h"
#include "platform/d3dx9.h"

#include <vector>

class D3DEffect;
class D3DSurface;
class D3DTexture;

namespace dunvel::field {

struct alignas(16) ShadowMapContext {
    ShadowMapContext();

    D3DTexture* map = nullptr;    // "SHADOWMAP"
    D3DSurface* depth = nullptr;  // "SHADOWDEPTH"
    D3DEffect* effect = nullptr;  // "ShadowMap"
    float density = 0.7f;
    float bias = 0.01f;
    D3DLIGHT9 light{};
    D3DXVECTOR3 sceneMin, sceneMax;
    D3DXMATRIXA16 lightProj, lightView;
    D3DXMATRIXA16 viewCopy, projCopy, viewProj;
    // False when this frame's light view has no extent: the light projection
    // then puts everything beside the map and nothing is shadowed.
    bool usable = false;
};

// Releases the map, the depth surface and the effect, then frees it.
void ReleaseShadowMapContext(ShadowMapContext* context);

// The map (R16F where the adapter renders to it, else R32F) and its depth
// surface (D24X8), both width x height.
HRESULT CreateShadowTargets(ShadowMapContext* context, UINT width, UINT height);
HRESULT RenderShadowMap(ShadowMapContext* context);
HRESULT BeginShadowDepthPass(ShadowMapContext* context);
HRESULT EndShadowDepthPass(ShadowMapContext* context);
HRESULT BeginShadowReceivePass(ShadowMapContext* context);
HRESULT EndShadowReceivePass(ShadowMapContext* context);
HRESULT EndShadowMap(ShadowMapContext* context);
// The per-subset matrices from the device world transform.
int SetShadowMatrices(ShadowMapContext* context, bool bindWorldViewProj, bool bindLight);
// A subset walk (argument: two D3DXVECTOR3, min then max) that widens the box
// by the mesh-space vertices of the opaque shadow receivers.
int ShadowSceneBounds(CModel* model, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* box);

// The pieces of the light fit, open for tests.
namespace shadow_detail {

using polygon_t = std::vector<D3DXVECTOR3>;
using body_t = std::vector<polygon_t>;

// The view volume of view x projection, as six quads.
body_t ViewVolume(const D3DXMATRIX& viewProj);
// Clips the body by the plane n.p - d <= 0 (inside), closing the cut with
// one polygon when more than two cut edges were made.
void ClipBody(body_t* body, const D3DXVECTOR3& normal, float distance);
// The focus points of the view volume in the box (min, max) for the light
// direction `l`.
std::vector<D3DXVECTOR3> FocusPoints(const D3DXMATRIX& viewProj, const D3DXVECTOR3& min, const D3DXVECTOR3& max,
                                     const D3DXVECTOR3& l);
// Where the ray from `p` along `dir` meets the box; false when it misses.
bool RayBox(const D3DXVECTOR3& p, const D3DXVECTOR3& dir, const D3DXVECTOR3& min, const D3DXVECTOR3& max,
            D3DXVECTOR3* hit);
bool SamePoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

}  // namespace shadow_detail

}  // namespace dunvel::field
