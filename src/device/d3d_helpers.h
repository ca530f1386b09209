// Device-state scope guards of the device layer, and the small device helpers
// every drawing routine uses: render-target switching, screen-rectangle
// colour fills, and the cached camera and screen transform of the manager
// (device/d3d_app.h).
//
// The guards are the engine's (engine/render_state.h) fixed to one state, with
// one difference that drawing code of this layer relies on: the new value is
// set even when the current one could not be read. Such a guard is unarmed:
// it restores nothing at its end. An armed guard writes the saved value back;
// references a guard holds are released at its end, armed or not.
//
// Main thread only; nothing here takes a lock. Without a manager or device
// the helpers do nothing (those with a result give E_FAIL).
#pragma once

#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "platform/d3dx9.h"

template <D3DRENDERSTATETYPE S> class RenderStateGuard : public dunvel::graphic::render_state_guard {
public:
    explicit RenderStateGuard(DWORD value) : render_state_guard(S, value) {
        if (!armed) {
            if (IDirect3DDevice9* d = dunvel::graphic_services::d3d().device) d->SetRenderState(S, value);
        }
    }
};

// On sampler 0.
template <D3DSAMPLERSTATETYPE S> class SamplerStateGuard : public dunvel::graphic::sampler_state_guard {
public:
    explicit SamplerStateGuard(DWORD value) : sampler_state_guard(0, S, value) {
        if (!armed) {
            if (IDirect3DDevice9* d = dunvel::graphic_services::d3d().device) d->SetSamplerState(0, S, value);
        }
    }
};

// The texture of stage 0.
class TextureStageGuard : public dunvel::graphic::texture_guard {
public:
    explicit TextureStageGuard(IDirect3DBaseTexture9* texture) : texture_guard(0, texture) {
        if (!armed) {
            if (IDirect3DDevice9* d = dunvel::graphic_services::d3d().device) d->SetTexture(0, texture);
        }
    }
};

// Stream 0.
class StreamSourceGuard : public dunvel::graphic::stream_source_guard {
public:
    StreamSourceGuard(IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
        : stream_source_guard(0, buffer, offset, stride) {
        if (!armed) {
            if (IDirect3DDevice9* d = dunvel::graphic_services::d3d().device)
                d->SetStreamSource(0, buffer, offset, stride);
        }
    }
};

// The pre-transformed coloured vertex of fills: FVF 0x44, 20 bytes.
struct ColorVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};
static_assert(sizeof(ColorVertex) == 20);
constexpr DWORD ColorVertex_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Render target 0 becomes level 0 of the texture (null: the back buffer); the
// cached viewport is read back from the device, which sets it to the
// target's size.
[[nodiscard]] HRESULT D3D_SetRenderTarget(D3DTexture* texture);
// Fills a rectangle of screen pixels with a colour, untextured; null: the
// whole back buffer, with pixel centres at whole numbers.
[[nodiscard]] HRESULT D3D_ColorFill(const RECTF* rect, D3DCOLOR colour);
[[nodiscard]] HRESULT D3D_ColorFillRect(const RECT* rect, D3DCOLOR colour);

// A left-handed perspective (_34 brought to 1), kept as the cached projection.
void D3D_SetPerspective(float fov, float aspect, float near_z, float far_z);
// A left-handed look-at view, kept as the cached view.
void D3D_SetViewLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up);
// Recomputes the view direction, pixel scale, viewport matrix and the
// view-projection-viewport matrix with its inverse, after the camera or the
// viewport changed.
void D3D_UpdateScreenTransform();

// The device's fog state as effects and field backgrounds read it.
struct FogRecord {
    uint8_t enabled = 0;  // set only when every read succeeded and fog is on
    D3DRENDERSTATETYPE mode_state = D3DRS_FOGTABLEMODE;  // the state the mode was read from
    DWORD mode = 0;     // 1 exponential, 2 exponential squared, 3 linear
    float density = 0;  // modes 1 and 2; the start in mode 3
    float end = 0;      // mode 3
    DWORD colour = 0;
};
// Reads the device's fog state into `fog` (range fog reads the vertex mode,
// else the table mode).
void CaptureFogState(FogRecord& fog);
