// A fresh 1280 x 720 device over the null backend as the shell's device,
// with the graphic settings and first-use defaults reset before it is made.
//
// Inline on purpose: the support library comes before the module libraries
// on a link line.
#pragma once

#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "platform/d3d9/d3d9_backend.h"

namespace dunvel::testing_support {

inline IDirect3DDevice9* open_null_shell_device(platform::d3d9::null_backend_t** backend) {
    graphic_services::reset();
    graphic::reset_defaults();
    IDirect3DDevice9* device = platform::d3d9::create_null_device(1280, 720, backend);
    D3DApplication& app = graphic_services::d3d();
    app.device = device;
    app.back_buffer_width = 1280;
    app.back_buffer_height = 720;
    return device;
}

}  // namespace dunvel::testing_support
