// The device the drawing benchmarks run on: the shell's D3DApp over the null
// backend, so a figure is the engine's own work and never the driver's.
#pragma once

#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "engine/system_report.h"
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace dunvel::bench {

// The machine the skinning pool sizes itself by: one processor for each of
// `workers` workers and one for the main thread.
inline void use_skinning_workers(int workers) {
    platform::testing::system_facts facts;
    facts.processors = static_cast<unsigned>(workers + 1);
    facts.affinity = (uint64_t{1} << (workers + 1)) - 1;
    platform::testing::set_system_facts(facts);
    ResetSystemReport();
}

// Aborts when the device cannot be made: a benchmark without one measures nothing.
inline void open_null_app_device(UINT width = 1280, UINT height = 720) {
    platform::testing::use_null_d3d9(true);
    if (!D3DApp::Create(false)) std::abort();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    if (FAILED(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL))) std::abort();
}

// The device of a 3D effect benchmark: software OpenGL when `opengl` (null,
// with the reason in `why`, where none can be made; `d3d` then holds the
// object to release), else a device drawing into `backend`. The shell's
// camera stands 20 units back looking at the origin; lighting is off and
// both faces draw.
inline IDirect3DDevice9Ex* open_effect_bench_device(bool opengl, UINT width, UINT height, bool depth,
                                                    std::unique_ptr<platform::d3d9::backend_t> backend,
                                                    IDirect3D9Ex** d3d, std::string* why) {
    IDirect3DDevice9Ex* device = nullptr;
    if (opengl) {
        if (!platform::testing::d3d9_pixels_available(why)) return nullptr;
        Direct3DCreate9Ex(D3D_SDK_VERSION, d3d);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        if (depth) {
            p.EnableAutoDepthStencil = TRUE;
            p.AutoDepthStencilFormat = D3DFMT_D24S8;
        }
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        (*d3d)->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr, &device);
    } else {
        device = static_cast<IDirect3DDevice9Ex*>(platform::d3d9::create_device(width, height, std::move(backend)));
    }
    if (!device) return nullptr;
    D3DApplication& app = dunvel::graphic_services::d3d();
    app.device = device;
    app.back_buffer_width = width;
    app.back_buffer_height = height;
    app.eye = D3DXVECTOR3(0, 0, -20);
    app.at = D3DXVECTOR3(0, 0, 0);
    app.up = D3DXVECTOR3(0, 1, 0);
    D3DXMatrixLookAtLH(&app.view, &app.eye, &app.at, &app.up);
    D3DXMatrixPerspectiveFovLH(&app.projection, D3DX_PI / 4, 16.0f / 9.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_VIEW, &app.view);
    device->SetTransform(D3DTS_PROJECTION, &app.projection);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    return device;
}

}  // namespace dunvel::bench
