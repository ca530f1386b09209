// The still behind the top-level menus: the back buffer as it was when the
// first menu opened, kept at half the screen resolution in a plane scaled to
// cover the screen, drawn five times at alpha 0x20 (once in place, then
// displaced down, up, right and left) over opaque black, which gives a soft
// picture at about half brightness.
//
// Main thread only; needs the application's Direct3D device.
#pragma once

#include "platform/d3d9.h"

class D3DPlane;

namespace dunvel::system_menu {

class toplevel_still_t {
public:
    toplevel_still_t() = default;
    ~toplevel_still_t() { release(); }
    toplevel_still_t(const toplevel_still_t&) = delete;
    toplevel_still_t& operator=(const toplevel_still_t&) = delete;

    // Copies the whole back buffer into the render-target texture of a plane
    // named "System menu BG", half the screen size, with a linear-filtered
    // stretch; false (and no still) when the capture fails.
    bool capture(UINT screen_width, UINT screen_height);
    // Clears the target to opaque black and draws the still, the displaced
    // passes `scale` × 1.875 pixels away; without a still only the clear.
    void draw(float scale);
    void release();
    [[nodiscard]] bool captured() const { return plane_ != nullptr; }
    [[nodiscard]] const D3DPlane* plane() const { return plane_; }

private:
    D3DPlane* plane_ = nullptr;
};

}  // namespace dunvel::system_menu
