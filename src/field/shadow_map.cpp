/*
 * Fits a light-space shadow map to the part of the scene the camera sees, then multiplies the
 * shadows onto the receivers. A frame runs RenderShadowMap, the depth pass between its Begin and
 * End, the receive pass between its own, and last EndShadowMap, which puts back the render states
 * saved at the start. Each Begin stores its view and projection in the context, and
 * SetShadowMatrices combines them with the current world matrix for each draw. The scene box that
 * drives the fit can be gathered beforehand with ShadowSceneBounds. The saved states and surfaces
 * are file-level variables shared by all contexts, so frames and passes of two contexts must not
 * overlap.
 */
#include "field/shadow_map.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "device/effect.h"
#include "device/plane.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/render_state.h"
#include "field/material_extension.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace dunvel::field {

namespace {

// saved_states matches this table by index, and the loops that save and restore run to 11, so a
// new state means changing all of them.
constexpr D3DRENDERSTATETYPE kSavedStates[11] = {
    D3DRS_FOGENABLE,       D3DRS_SPECULARENABLE,  D3DRS_LIGHTING, D3DRS_DITHERENABLE,
    D3DRS_ZENABLE,         D3DRS_ZWRITEENABLE,    D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,       D3DRS_DESTBLEND, D3DRS_CULLMODE};
DWORD saved_states[11] = {};

// What the depth sub-pass put aside.
IDirect3DSurface9* saved_target = nullptr;
// Non-null also marks a depth pass as open; EndShadowDepthPass tests it.
IDirect3DSurface9* saved_depth = nullptr;
D3DVIEWPORT9 saved_viewport{};

IDirect3DDevice9* device() { return graphic_services::d3d().device; }

ID3DXEffect* fx(ShadowMapContext* context) { return context->effect ? context->effect->effect : nullptr; }

void set_states(DWORD zwrite, DWORD src, DWORD dest) {
    IDirect3DDevice9* d = device();
    if (!d) return;
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, src);
    d->SetRenderState(D3DRS_DESTBLEND, dest);
}

// D3DXVec3TransformCoord divides by w, so a perspective matrix gives bounds as they are after the
// divide. With no points the box stays inside out, lo above hi.
void bounds_of(const std::vector<D3DXVECTOR3>& points, const D3DXMATRIX& m, D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
    *lo = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    *hi = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const D3DXVECTOR3& p : points) {
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &p, &m);
        lo->x = std::min(lo->x, q.x);
        lo->y = std::min(lo->y, q.y);
        lo->z = std::min(lo->z, q.z);
        hi->x = std::max(hi->x, q.x);
        hi->y = std::max(hi->y, q.y);
        hi->z = std::max(hi->z, q.z);
    }
}

// The tolerance is 0.001 up to a magnitude of 1 and a thousandth of a beyond it: 5000 matches 5004
// but not 5006.
bool near_equal(float a, float b) {
    if (a == b) return true;
    return std::fabs(a - b) <= std::max(0.001f, 0.001f * std::fabs(a));
}

}  // namespace

ShadowMapContext::ShadowMapContext()
    : sceneMin(FLT_MAX, FLT_MAX, FLT_MAX), sceneMax(-FLT_MAX, -FLT_MAX, -FLT_MAX) {
    D3DXMatrixIdentity(&lightProj);
    D3DXMatrixIdentity(&lightView);
    D3DXMatrixIdentity(&viewCopy);
    D3DXMatrixIdentity(&projCopy);
    D3DXMatrixIdentity(&viewProj);
}

// Deletes the context as well, so it must have come from new and its pointer is dead afterwards.
void ReleaseShadowMapContext(ShadowMapContext* context) {
    if (!context) return;
    if (context->map) context->map->Release();
    if (context->depth) context->depth->Release();
    if (context->effect) context->effect->Release();
    delete context;
}

// Prefers a 16-bit float map and falls back to 32-bit. The formats are checked before anything is
// released, so a device with neither keeps its old targets. Both targets are default-pool
// resources: they must be released before a device Reset and made again after it.
HRESULT CreateShadowTargets(ShadowMapContext* context, UINT width, UINT height) {
    D3DApp* app = D3DApp::instance();
    if (!app || !app->d3d) return E_FAIL;
    const D3DFORMAT display = app->present_parameters.BackBufferFormat == D3DFMT_UNKNOWN
                                  ? D3DFMT_X8R8G8B8
                                  : app->present_parameters.BackBufferFormat;
    D3DFORMAT format = D3DFMT_R16F;
    HRESULT hr = app->d3d->CheckDeviceFormat(app->adapter, app->device_type, display, D3DUSAGE_RENDERTARGET,
                                             D3DRTYPE_TEXTURE, D3DFMT_R16F);
    if (FAILED(hr)) {
        format = D3DFMT_R32F;
        hr = app->d3d->CheckDeviceFormat(app->adapter, app->device_type, display, D3DUSAGE_RENDERTARGET,
                                         D3DRTYPE_TEXTURE, D3DFMT_R32F);
        if (FAILED(hr)) return hr;
    }
    if (context->map) context->map->Release();
    context->map = nullptr;
    hr = D3DTexture::CreateEmpty(width, height, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &context->map);
    if (FAILED(hr)) return hr;
    (void)context->map->SetName("SHADOWMAP");
    if (context->depth) context->depth->Release();
    context->depth = nullptr;
    if (!device()) return E_FAIL;
    // The depth surface logs its own failure ("D3DSurface::CreateDepthStencilSurface: <error>").
    return D3DSurface::CreateDepthStencil(width, height, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, TRUE, "SHADOWDEPTH",
                                          &context->depth);
}

namespace shadow_detail {

bool SamePoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return near_equal(a.x, b.x) && near_equal(a.y, b.y) && near_equal(a.z, b.z);
}

// Takes the corners of clip space, x and y from -1 to 1 and z from 0 to 1, back to world space and
// joins them into six faces. A matrix without an inverse gives an empty body, which leads to no
// focus points and an unusable light view.
body_t ViewVolume(const D3DXMATRIX& viewProj) {
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProj)) return {};
    const D3DXVECTOR3 cube[8] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                 {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    D3DXVECTOR3 p[8];
    for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&p[i], &cube[i], &inverse);
    return {{p[0], p[1], p[2], p[3]}, {p[7], p[6], p[5], p[4]}, {p[0], p[3], p[7], p[4]},
            {p[1], p[5], p[6], p[2]}, {p[4], p[5], p[1], p[0]}, {p[6], p[7], p[3], p[2]}};
}

// Keeps the side where the dot product of n and p is at most d. Each face that is cut leaves one
// edge lying on the plane, and these edges, joined end to end, form the new face that closes the
// hole.
void ClipBody(body_t* body, const D3DXVECTOR3& n, float d) {
    using edge_t = std::pair<D3DXVECTOR3, D3DXVECTOR3>;
    std::vector<edge_t> edges;
    for (polygon_t& polygon : *body) {
        if (polygon.size() < 3) continue;
        polygon_t clipped;
        std::vector<D3DXVECTOR3> cuts;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const D3DXVECTOR3& a = polygon[i];
            const D3DXVECTOR3& b = polygon[(i + 1) % polygon.size()];
            const float da = D3DXVec3Dot(&n, &a) - d;
            const float db = D3DXVec3Dot(&n, &b) - d;
            if (da <= 0.0f) clipped.push_back(a);
            // A point on the plane counts as inside, by the same test that keeps points. With da =
            // -2 and db = 3 the denominator is 5 and t = 2 / 5, so the cut lies 0.4 of the way
            // from a to b.
            if ((da <= 0.0f) != (db <= 0.0f)) {
                const D3DXVECTOR3 ab = b - a;
                const float denominator = D3DXVec3Dot(&n, &ab);
                if (denominator == 0.0f) continue;
                const float t = (d - D3DXVec3Dot(&n, &a)) / denominator;
                if (t < 0.0f || t > 1.0f) continue;
                const D3DXVECTOR3 cut = a + ab * t;
                clipped.push_back(cut);
                cuts.push_back(cut);
            }
        }
        if (cuts.size() >= 2) edges.emplace_back(cuts[0], cuts[1]);
        polygon = std::move(clipped);
    }
    body->erase(std::remove_if(body->begin(), body->end(), [](const polygon_t& p) { return p.empty(); }),
                body->end());
    // Fewer than three edges cannot bound a face, as when the plane misses the body.
    if (edges.size() <= 2) return;
    polygon_t closing{edges.back().first, edges.back().second};
    edges.pop_back();
    // Each round takes out one edge, so the loop ends. Edges ab, bc, ca start the face as c, a; ab
    // then adds b and bc adds c. The ends are compared with a tolerance because neighbouring faces
    // compute the same cut separately.
    while (!edges.empty()) {
        bool matched = false;
        for (size_t i = edges.size(); i-- > 0;) {
            const D3DXVECTOR3 end = closing.back();
            if (SamePoint(edges[i].first, end) || SamePoint(edges[i].second, end)) {
                const D3DXVECTOR3 other = SamePoint(edges[i].first, end) ? edges[i].second : edges[i].first;
                std::swap(edges[i], edges.back());
                closing.push_back(other);
                matched = true;
                break;
            }
        }
        (void)matched;  // an edge without a match is dropped without a point
        edges.pop_back();
    }
    // A closed chain ends on the point it began with, so the repeat is dropped.
    closing.pop_back();
    body->push_back(std::move(closing));
}

// Finds where the ray leaves the box, by narrowing the range t0 to t1 one axis at a time. A
// negative q is a face the ray enters through and raises t0, a positive q one it leaves through
// and lowers t1. A zero q is a ray parallel to the face, which fails only if p lies outside it.
bool RayBox(const D3DXVECTOR3& p, const D3DXVECTOR3& dir, const D3DXVECTOR3& min, const D3DXVECTOR3& max,
            D3DXVECTOR3* hit) {
    double t0 = 0.0, t1 = std::numeric_limits<double>::max();
    auto clip = [&](double q, double r) {
        if (q < 0.0) {
            const double t = r / q;
            if (t > t1) return false;
            if (t > t0) t0 = t;
        } else if (q > 0.0) {
            const double t = r / q;
            if (t < t0) return false;
            if (t < t1) t1 = t;
        } else if (r < 0.0) {
            return false;
        }
        return true;
    };
    const float pv[3] = {p.x, p.y, p.z}, dv[3] = {dir.x, dir.y, dir.z};
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    for (int axis = 2; axis >= 0; --axis) {
        // For p.x = 2, dir.x = 1 and a box from -10 to 10, the first call gives t = -12, which
        // leaves t0 at 0, and the second gives t = 8, so on this axis the ray leaves at x = 10.
        if (!clip(-dv[axis], pv[axis] - lo[axis]) || !clip(dv[axis], hi[axis] - pv[axis])) return false;
    }
    double t;
    if (t1 >= 0.0) t = t1;
    else if (t0 >= 0.0) t = t0;
    else return false;
    *hit = D3DXVECTOR3(static_cast<float>(p.x + t * dir.x), static_cast<float>(p.y + t * dir.y),
                       static_cast<float>(p.z + t * dir.z));
    return true;
}

std::vector<D3DXVECTOR3> FocusPoints(const D3DXMATRIX& viewProj, const D3DXVECTOR3& min, const D3DXVECTOR3& max,
                                     const D3DXVECTOR3& l) {
    body_t body = ViewVolume(viewProj);
    // The planes sit at the absolute values of the box's coordinates, which
    // match its faces when the box holds the origin.
    ClipBody(&body, D3DXVECTOR3(0, -1, 0), std::fabs(min.y));
    ClipBody(&body, D3DXVECTOR3(0, 1, 0), std::fabs(max.y));
    ClipBody(&body, D3DXVECTOR3(-1, 0, 0), std::fabs(min.x));
    ClipBody(&body, D3DXVECTOR3(1, 0, 0), std::fabs(max.x));
    ClipBody(&body, D3DXVECTOR3(0, 0, 1), std::fabs(max.z));
    // The test is -z <= d, so a min.z of -5 keeps z >= -5.
    ClipBody(&body, D3DXVECTOR3(0, 0, -1), std::fabs(min.z));
    std::vector<D3DXVECTOR3> points;
    for (const polygon_t& polygon : body) points.insert(points.end(), polygon.begin(), polygon.end());
    const D3DXVECTOR3 towards_light = -l;
    // The count is fixed first so that added points are not cast again. The added points lie where
    // the rays towards the light leave the box; they bring casters outside the view, but between
    // it and the light, into the fit.
    const size_t own = points.size();
    for (size_t i = 0; i < own; ++i) {
        D3DXVECTOR3 hit;
        if (RayBox(points[i], towards_light, min, max, &hit)) points.push_back(hit);
    }
    return points;
}

}  // namespace shadow_detail

// Saves the render states and begins the effect; both stay open until EndShadowMap. The light
// matrices are computed even when there is no effect.
HRESULT RenderShadowMap(ShadowMapContext* context) {
    IDirect3DDevice9* d = device();
    if (d) {
        for (int i = 0; i < 11; ++i) d->GetRenderState(kSavedStates[i], &saved_states[i]);
    }
    if (ID3DXEffect* effect = fx(context)) (void)effect->SetTechnique("RenderShadowScene");

    const D3DApplication& app = graphic_services::d3d();
    const D3DXVECTOR3 eye = app.eye;
    D3DXVECTOR3 v = app.at - eye;
    D3DXVec3Normalize(&v, &v);
    D3DXVECTOR3 l(context->light.Direction.x, context->light.Direction.y, context->light.Direction.z);
    D3DXVec3Normalize(&l, &l);
    // The box is widened in the context itself, so this eye stays inside it until the bounds are
    // set again.
    context->sceneMin = D3DXVECTOR3(std::min(context->sceneMin.x, eye.x), std::min(context->sceneMin.y, eye.y),
                                    std::min(context->sceneMin.z, eye.z));
    context->sceneMax = D3DXVECTOR3(std::max(context->sceneMax.x, eye.x), std::max(context->sceneMax.y, eye.y),
                                    std::max(context->sceneMax.z, eye.z));
    const D3DXMATRIX view_proj = app.view * app.projection;
    const std::vector<D3DXVECTOR3> points = shadow_detail::FocusPoints(view_proj, context->sceneMin, context->sceneMax, l);

    D3DXVECTOR3 left, up;
    D3DXVec3Cross(&left, &l, &v);
    // up is the part of the view direction at right angles to the light. The warp runs along it,
    // from the eye into the scene.
    D3DXVec3Cross(&up, &left, &l);
    D3DXVec3Normalize(&up, &up);
    D3DXVECTOR3 at = eye + l;
    D3DXMatrixLookAtLH(&context->lightView, &eye, &at, &up);
    D3DXVECTOR3 lo, hi;
    bounds_of(points, context->lightView, &lo, &hi);

    D3DXMATRIX warp;
    D3DXMatrixIdentity(&warp);
    const double cos_gamma = D3DXVec3Dot(&v, &l);
    // Rounding can take cos_gamma just past 1; the max keeps the root from becoming NaN.
    const double sin_gamma = std::sqrt(std::max(0.0, 1.0 - cos_gamma * cos_gamma));
    // Looking along the light leaves the warp without finite distances, and
    // no focus point leaves nothing to fit: no shadow this frame.
    context->usable = !points.empty() && sin_gamma > 0.0 && D3DXVec3Dot(&up, &up) > 0.0f;
    if (context->usable) {
        // With sin_gamma = 1 and depth = 30, zn is 10, zf is 40, n is 10 + sqrt(400) = 30 and f is
        // 60. The light view then moves back by n - 10 = 20 along up, which puts the eye at y =
        // 20. A smaller sin_gamma makes n larger and the warp weaker.
        const double zn = 10.0 / sin_gamma;
        const double depth = std::fabs(static_cast<double>(hi.y) - lo.y);
        const double zf = zn + depth * sin_gamma;
        const double n = (zn + std::sqrt(zf * zn)) / sin_gamma;
        const double f = n + depth;
        const D3DXVECTOR3 pos = eye - up * static_cast<float>(n - 10.0);
        at = pos + l;
        D3DXMatrixLookAtLH(&context->lightView, &pos, &at, &up);
        // Vectors are rows, so _24 = 1 and _44 = 0 make w equal to y, and what is near the eye
        // gets more of the map. With n = 30 and f = 60, _22 is 3 and _42 is -120: y = 30 gives -30
        // / 30 = -1 and y = 60 gives 60 / 60 = 1.
        warp._22 = static_cast<float>((f + n) / (f - n));
        warp._24 = 1.0f;
        warp._42 = static_cast<float>(-2.0 * f * n / (f - n));
        warp._44 = 0.0f;
        // Measured again because the view has moved and the warp bends the points; the
        // orthographic matrix then stretches exactly this box over the map.
        bounds_of(points, context->lightView * warp, &lo, &hi);
        D3DXMATRIX ortho;
        D3DXMatrixOrthoOffCenterLH(&ortho, lo.x, hi.x, lo.y, hi.y, lo.z, hi.z);
        context->lightProj = warp * ortho;
    } else {
        // Everything lands beside the map: no caster is drawn into it and
        // every receiver reads as lit.
        context->lightProj = D3DXMATRIX{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1};
    }
    if (!context->effect) return E_FAIL;
    return context->effect->Begin();
}

// First closes a depth pass left open, so the saved surfaces are not overwritten while still
// referenced; with none open that call does nothing.
HRESULT BeginShadowDepthPass(ShadowMapContext* context) {
    if (!context->map) return E_FAIL;
    (void)EndShadowDepthPass(context);
    IDirect3DDevice9* d = device();
    if (!d || !context->depth) return E_FAIL;
    d->GetViewport(&saved_viewport);
    // This and the next call add a reference to each surface, which EndShadowDepthPass releases.
    HRESULT hr = d->GetRenderTarget(0, &saved_target);
    if (SUCCEEDED(hr)) hr = d->GetDepthStencilSurface(&saved_depth);
    if (FAILED(hr)) {
        if (saved_target) saved_target->Release();
        if (saved_depth) saved_depth->Release();
        saved_target = saved_depth = nullptr;
        return hr;
    }
    (void)D3D_SetRenderTarget(context->map);
    d->SetDepthStencilSurface(context->depth->surface);
    const D3DVIEWPORT9 viewport{0, 0, context->depth->desc.Width, context->depth->desc.Height, 0.0f, 1.0f};
    // Must follow the change of target, since SetRenderTarget resets the viewport to the whole
    // surface.
    d->SetViewport(&viewport);
    // A frame without a usable light view leaves the map at the far depth:
    // every receiver then stands in front of it.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFF, 1.0f, 0);
    set_states(TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    // Casters are drawn with the light's matrices, so SetShadowMatrices finds those here; the
    // receive pass puts the camera's in their place.
    context->projCopy = context->lightProj;
    context->viewCopy = context->lightView;
    context->viewProj = context->viewCopy * context->projCopy;
    ID3DXEffect* effect = fx(context);
    // The targets are already switched here, so EndShadowDepthPass is still needed after this
    // failure.
    if (!effect) return E_FAIL;
    (void)effect->SetMatrix("mP", &context->lightProj);
    return effect->BeginPass(0);
}

HRESULT EndShadowDepthPass(ShadowMapContext* context) {
    if (!saved_depth) return E_FAIL;
    IDirect3DDevice9* d = device();
    if (d) {
        d->SetRenderTarget(0, saved_target);
        d->SetDepthStencilSurface(saved_depth);
        d->SetViewport(&saved_viewport);
    }
    if (D3DApp* app = D3DApp::instance()) app->viewport = saved_viewport;
    if (saved_target) saved_target->Release();
    saved_depth->Release();
    saved_target = saved_depth = nullptr;
    ID3DXEffect* effect = fx(context);
    return effect ? effect->EndPass() : E_FAIL;
}

HRESULT BeginShadowReceivePass(ShadowMapContext* context) {
    if (!context->map) return E_FAIL;
    // ZERO with SRCCOLOR multiplies the picture by the pass's output: white leaves it as it is,
    // 0.5 halves it. Depth is tested but not written.
    set_states(FALSE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
    ID3DXEffect* effect = fx(context);
    const D3DApplication& app = graphic_services::d3d();
    context->viewCopy = app.view;
    context->projCopy = app.projection;
    context->viewProj = context->viewCopy * context->projCopy;
    if (!effect) return E_FAIL;
    (void)effect->SetTexture("ShadowTex", context->map->texture);
    (void)effect->SetFloat("TexSize", static_cast<float>(context->map->texture_width));
    // Has no world matrix in it; SetShadowMatrices replaces it for each draw that asks for
    // bindLight.
    const D3DXMATRIX lvp = context->lightView * context->lightProj;
    (void)effect->SetMatrix("mLVP", &lvp);
    (void)effect->SetMatrix("mP", &context->projCopy);
    (void)effect->SetFloat("Bias", context->bias);
    return effect->BeginPass(1);
}

HRESULT EndShadowReceivePass(ShadowMapContext* context) {
    ID3DXEffect* effect = fx(context);
    return effect ? effect->EndPass() : E_FAIL;
}

HRESULT EndShadowMap(ShadowMapContext* context) {
    // Comes before the effect check so that the states are put back even without an effect.
    if (IDirect3DDevice9* d = device()) {
        for (int i = 0; i < 11; ++i) d->SetRenderState(kSavedStates[i], saved_states[i]);
    }
    if (!context->effect) return E_FAIL;
    return context->effect->End();  // forgets it as the current effect under the resource lock
}

// Call it after a Begin, which sets the view and projection copies, and after the world matrix is
// set for the draw. Without bindWorldViewProj only world x view is sent, as mWV, and the
// projection stays in the mP that the Begin set. It returns 0 in every case.
int SetShadowMatrices(ShadowMapContext* context, bool bindWorldViewProj, bool bindLight) {
    ID3DXEffect* effect = fx(context);
    if (!effect) return 0;
    const D3DXMATRIX& world = graphic_services::d3d().world;
    if (bindLight) {
        const D3DXMATRIX m = world * context->lightView * context->lightProj;
        (void)effect->SetMatrix("mLVP", &m);
    }
    if (bindWorldViewProj) {
        const D3DXMATRIX m = world * context->viewProj;
        (void)effect->SetMatrix("mWVP", &m);
    } else {
        const D3DXMATRIX m = world * context->viewCopy;
        (void)effect->SetMatrix("mWV", &m);
    }
    D3DXMATRIX tex0;
    D3DXMatrixIdentity(&tex0);
    if (IDirect3DDevice9* d = device()) {
        DWORD flags = 0;
        // Zero flags mean stage 0 transforms no coordinates, so mTex0 stays the identity.
        if (SUCCEEDED(d->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &flags)) && flags != 0) {
            d->GetTransform(D3DTS_TEXTURE0, &tex0);
        }
    }
    (void)effect->SetMatrix("mTex0", &tex0);
    return 0;
}

// box points to two vectors, minimum then maximum, which are only ever widened, so they must start
// inside out or hold earlier bounds. Positions are taken as stored in the mesh, with no world
// matrix applied. It returns 1 whether or not the record counted.
int ShadowSceneBounds(CModel*, D3DFrame*, D3DMesh* container, SSubsetDraw* record, void* box) {
    if (!container || !record || !record->extend || !(record->flags & kMatReceiver)) return 1;
    const int pass = record->pass;
    if (pass != 1 && pass != 2 && pass != 3 && pass != 4 && pass != 7) return 1;
    ID3DXMesh* mesh = container->MeshData.pMesh;
    if (!mesh) return 1;
    auto* bounds = static_cast<D3DXVECTOR3*>(box);
    void* data = nullptr;
    if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) return 1;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (DWORD v : record->vertexIndices) {
        if (v >= mesh->GetNumVertices()) continue;
        D3DXVECTOR3 p;
        // Reads the position from the start of each vertex, whatever the stride.
        std::memcpy(&p, static_cast<uint8_t*>(data) + size_t{v} * stride, sizeof p);
        bounds[0] = D3DXVECTOR3(std::min(bounds[0].x, p.x), std::min(bounds[0].y, p.y), std::min(bounds[0].z, p.z));
        bounds[1] = D3DXVECTOR3(std::max(bounds[1].x, p.x), std::max(bounds[1].y, p.y), std::max(bounds[1].z, p.z));
    }
    mesh->UnlockVertexBuffer();
    return 1;
}

}  // namespace dunvel::field
