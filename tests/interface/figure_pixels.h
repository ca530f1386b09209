// The figure pixel tests' scene: a 320 x 160 headless OpenGL device cleared
// to a dark blue, blending by alpha, seen from `eye` towards `at`; and the
// render parameter of a figure drawn without its second look.
#pragma once

#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "puppet/sprite_body.h"
#include "support/pixel_device.h"

namespace screen_testing_pixels {

struct no_second_t final : dunvel::puppet::render_param_t {
    bool has_second() const override { return false; }
    void second(D3DXVECTOR3*, float*, float*) const override {}
};

// Null where the device cannot be made.
inline IDirect3DDevice9Ex* start_figure_scene(bool depth, const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
    platform::testing::use_null_d3d9(false);
    dunvel::graphic_services::reset();
    if (!dunvel::testing_support::make_pixel_device(320, 160, true)) return nullptr;
    IDirect3DDevice9Ex* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, depth ? TRUE : FALSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view, projection, world;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 320.0f / 160.0f, 0.5f, 100.0f);
    D3DXMatrixIdentity(&world);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetTransform(D3DTS_WORLD, &world);
    return d;
}

}  // namespace screen_testing_pixels
