// The device the font fuzz targets draw on: a device manager over the null
// backend with a 1280 x 720 back buffer, and GDI+ running.
#pragma once

#include "device/d3d_app.h"
#include "device/font.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

inline bool font_fuzz_device() {
    static const bool ready = [] {
        platform::testing::use_null_d3d9(true);
        if (!D3DApp::Create(false)) return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 1280;
        pp.BackBufferHeight = 720;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (FAILED(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL))) return false;
        GdiPlusStartUp();
        return true;
    }();
    return ready;
}

inline platform::d3d9::null_backend_t& font_fuzz_backend() {
    return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(D3DApp::instance()->device));
}
