/*
 * Wraps the Direct3D calls that drawing code repeats: switching the render target, filling
 * rectangles, setting the camera and reading fog state. The target and fill helpers need a manager
 * with a device, while the camera helpers need just the manager, whose cache they write. The
 * camera setters leave the derived matrices as they were, so D3D_UpdateScreenTransform has to run
 * after the view, projection and viewport are set.
 */
#include "device/d3d_helpers.h"

#include "device/d3d_app.h"
#include "engine/log.h"

#include <cstring>

namespace {

D3DApp* manager_with_device() {
    D3DApp* app = D3DApp::instance();
    return app && app->device ? app : nullptr;
}

}  // namespace

// Both ways of getting the surface add a reference, which is dropped here once the device has been
// given it. A cube texture fails and leaves the current target bound. The viewport is read back
// even then.
HRESULT D3D_SetRenderTarget(D3DTexture* texture) {
    D3DApp* app = manager_with_device();
    if (!app) return E_FAIL;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr;
    if (!texture)
        hr = app->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    else if (!texture->texture || (texture->flags & D3DTexture::flag_cube))
        hr = E_FAIL;
    else
        hr = static_cast<IDirect3DTexture9*>(texture->texture)->GetSurfaceLevel(0, &surface);
    if (SUCCEEDED(hr)) hr = app->device->SetRenderTarget(0, surface);
    app->device->GetViewport(&app->viewport);
    if (surface) surface->Release();
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetRenderTarget", GetErrorText(hr));
    return hr;
}

HRESULT D3D_ColorFill(const RECTF* rect, D3DCOLOR colour) {
    D3DApp* app = manager_with_device();
    if (!app) return E_FAIL;
    RECTF r{};
    if (rect) {
        r = *rect;
    } else {
        IDirect3DSurface9* back = nullptr;
        D3DSURFACE_DESC desc{};
        HRESULT hr = app->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        if (SUCCEEDED(hr)) hr = back->GetDesc(&desc);
        if (back) back->Release();
        if (FAILED(hr)) {
            DebugPrintA("%s: %s", "D3D_ColorFill", GetErrorText(hr));
            return hr;
        }
        // Direct3D 9 puts pixel centres at whole numbers, so pixel 0 spans -0.5 to 0.5. A 640x480
        // back buffer gets a quad from -0.5 to 639.5 by -0.5 to 479.5.
        r = {-0.5f, -0.5f, static_cast<float>(desc.Width) - 0.5f, static_cast<float>(desc.Height) - 0.5f};
    }
    const ColorVertex quad[4] = {
        {r.left, r.top, D3D_ScreenZ, 1.0f, colour},
        {r.right, r.top, D3D_ScreenZ, 1.0f, colour},
        {r.left, r.bottom, D3D_ScreenZ, 1.0f, colour},
        {r.right, r.bottom, D3D_ScreenZ, 1.0f, colour},
    };
    HRESULT hr = app->device->SetFVF(ColorVertex_FVF);
    if (SUCCEEDED(hr)) {
        // The fill leaves its vertex format set and stage 0 without a texture, so callers that
        // still need the old ones must restore them. A failure here is logged but does not stop
        // the draw.
        const HRESULT texture_hr = app->device->SetTexture(0, nullptr);
        if (FAILED(texture_hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(texture_hr));
        hr = app->device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex));
    }
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_ColorFill", GetErrorText(hr));
    return hr;
}

HRESULT D3D_ColorFillRect(const RECT* rect, D3DCOLOR colour) {
    if (!rect) return D3D_ColorFill(nullptr, colour);
    const RECTF r{static_cast<float>(rect->left), static_cast<float>(rect->top), static_cast<float>(rect->right),
                  static_cast<float>(rect->bottom)};
    return D3D_ColorFill(&r, colour);
}

void D3D_SetPerspective(float fov, float aspect, float near_z, float far_z) {
    D3DApp* app = D3DApp::instance();
    if (!app) return;
    app->perspective[0] = fov;
    app->perspective[1] = aspect;
    app->perspective[2] = near_z;
    app->perspective[3] = far_z;
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, fov, aspect, near_z, far_z);
    if (m._34 != 0.0f && m._34 != 1.0f) {
        // Dividing the whole matrix by _34 keeps projected positions, as x, y, z and w shrink
        // alike. The factor is taken first because the third loop rewrites _34.
        const float scale = 1.0f / m._34;
        for (float& element : m.m[0]) element *= scale;
        for (float& element : m.m[1]) element *= scale;
        for (float& element : m.m[2]) element *= scale;
        for (float& element : m.m[3]) element *= scale;
    }
    app->SetTransform(D3DTS_PROJECTION, &m);
}

void D3D_SetViewLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up) {
    D3DApp* app = D3DApp::instance();
    if (!app) return;
    app->eye = eye;
    app->at = at;
    app->up = up;
    D3DXMATRIX m;
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    app->SetTransform(D3DTS_VIEW, &m);
}

void D3D_UpdateScreenTransform() {
    D3DApp* app = D3DApp::instance();
    if (!app) return;
    const D3DXVECTOR3 direction(app->at.x - app->eye.x, app->at.y - app->eye.y, app->at.z - app->eye.z);
    D3DXVec3Normalize(&app->view_direction, &direction);

    const D3DXMATRIX& p = app->projection();
    const D3DVIEWPORT9& vp = app->viewport;
    const float w = static_cast<float>(vp.Width), h = static_cast<float>(vp.Height);
    // Projects the view-space point (1, 1, 1/_34) and scales its x by half the viewport width.
    // With _11 = 1.5, the usual zeros and a width of 640, the result is 480.
    app->pixel_scale = ((p._11 + p._21 + p._31 / p._34 + p._41) / (p._14 + p._24 + 1.0f + p._44)) * w / 2.0f;

    D3DXMATRIX& v = app->viewport_matrix;
    v = D3DXMATRIX{};
    // y is negated because screen rows grow downwards: in a 640x480 viewport at the origin, (-1,
    // 1) lands on (0, 0) and (1, -1) on (640, 480).
    v._11 = w / 2.0f;
    v._22 = -h / 2.0f;
    v._33 = vp.MaxZ - vp.MinZ;
    v._41 = static_cast<float>(vp.X) + w / 2.0f;
    v._42 = static_cast<float>(vp.Y) + h / 2.0f;
    v._43 = vp.MinZ;
    v._44 = 1.0f;

    D3DXMatrixMultiply(&app->view_projection, &app->view(), &app->projection());
    D3DXMatrixMultiply(&app->view_projection_viewport, &app->view_projection, &app->viewport_matrix);
    D3DXMatrixInverse(&app->view_projection_viewport_inverse, &app->view_projection_viewport_determinant,
                      &app->view_projection_viewport);
}

void CaptureFogState(FogRecord& fog) {
    // Cleared first and set last, so an early return below leaves the record disabled, though
    // other fields may already hold new values.
    fog.enabled = 0;
    IDirect3DDevice9* d = dunvel::graphic_services::d3d().device;
    if (!d) return;
    DWORD on = 0, range = 0, mode = 0, colour = 0;
    if (FAILED(d->GetRenderState(D3DRS_FOGENABLE, &on)) || !on) return;
    if (FAILED(d->GetRenderState(D3DRS_RANGEFOGENABLE, &range))) return;
    fog.mode_state = range ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE;
    if (FAILED(d->GetRenderState(fog.mode_state, &mode))) return;
    fog.mode = mode;
    auto read_float = [d](D3DRENDERSTATETYPE state, float& out) {
        DWORD bits = 0;
        if (FAILED(d->GetRenderState(state, &bits))) return false;
        // Float render states travel as DWORD bit patterns, so the bits are copied, not converted.
        std::memcpy(&out, &bits, sizeof out);
        return true;
    };
    if (mode == D3DFOG_EXP || mode == D3DFOG_EXP2) {
        if (!read_float(D3DRS_FOGDENSITY, fog.density)) return;
    } else if (mode == D3DFOG_LINEAR) {
        if (!read_float(D3DRS_FOGSTART, fog.density) || !read_float(D3DRS_FOGEND, fog.end)) return;
    }
    if (FAILED(d->GetRenderState(D3DRS_FOGCOLOR, &colour))) return;
    fog.colour = colour;
    fog.enabled = 1;
}
