// A window of the showcase's screen that draws a small 3D scene of its own:
// while the scope lives, the device draws 3D models (lit states, nothing
// bound, modulated stage 0) into `window`; at its end the viewport, every
// state it changed, the view and projection, and the device wrapper's copies
// of the camera are as they were before.
#pragma once

#include "engine/graphic_services.h"
#include "engine/render_state.h"

namespace dunvel::startup {

class showcase_window_scope {
public:
    // Check `active()` before drawing: false without a device.
    explicit showcase_window_scope(const D3DVIEWPORT9& window);
    ~showcase_window_scope();
    showcase_window_scope(const showcase_window_scope&) = delete;
    showcase_window_scope& operator=(const showcase_window_scope&) = delete;

    bool active() const { return device_ != nullptr; }
    IDirect3DDevice9* device() const { return device_; }

private:
    IDirect3DDevice9* device_ = nullptr;
    D3DVIEWPORT9 previous_{};
    D3DApplication camera_;
    graphic::device_state_snapshot_b states_;
    graphic::view_transform_guard view_;
    graphic::projection_transform_guard projection_;
    graphic::fvf_guard fvf_{0};
    graphic::texture_stage_state_guard colour_op_{0, D3DTSS_COLOROP, D3DTOP_MODULATE};
    graphic::texture_stage_state_guard alpha_op_{0, D3DTSS_ALPHAOP, D3DTOP_MODULATE};
};

}  // namespace dunvel::startup
