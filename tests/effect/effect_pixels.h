// The device the effect pixel tests draw on: the headless pixel device,
// unlit, drawing both faces, with source-alpha blending where asked, and the
// engine's graphic defaults reset first so no earlier test's state shows.
#pragma once

#include "device/d3d_app.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "support/pixel_device.h"

namespace effecttest {

inline bool open_effect_pixel_device(UINT width, UINT height, bool blended) {
    dunvel::graphic_services::reset();
    dunvel::graphic::reset_defaults();
    if (!dunvel::testing_support::make_pixel_device(width, height, false)) return false;
    IDirect3DDevice9* device = D3DApp::instance()->device;
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (blended) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    return true;
}

}  // namespace effecttest
