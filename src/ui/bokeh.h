// The blurred background behind balloons, framed text menus and frames: the
// back-buffer region is copied into a shared render target and drawn back
// over the same place nine times with small offsets and falling weights,
// slightly darkened.
//
// The render target is one per process, shared by every effect object, grown
// in powers of two when a larger region is needed and made again after a
// device reset. Main thread only.
#pragma once

#include "platform/d3d9.h"

#include <memory>

class D3DTexture;

namespace menu2 {

// The root of objects a caller keeps for the toolkit between frames.
class CVirtual {
public:
    virtual ~CVirtual() = default;
};

class bokeh_t : public CVirtual {
public:
    class shared_t {
    public:
        shared_t();
        ~shared_t();
        shared_t(const shared_t&) = delete;
        shared_t& operator=(const shared_t&) = delete;

        // The live instance, made when none is alive.
        [[nodiscard]] static std::shared_ptr<shared_t> get();
        // What the device-reset callback does: drop the texture and make it
        // again at the next draw.
        void on_reset();

        std::shared_ptr<D3DTexture> texture;
        bool needs_recreate = true;
        int needed_width = 0;
        int needed_height = 0;
    };

    bokeh_t() : shared(shared_t::get()) {}
    bokeh_t(const bokeh_t&) = delete;
    bokeh_t& operator=(const bokeh_t&) = delete;

    // The draw for a screen rectangle at an opacity; false when nothing was drawn.
    bool draw(const RECT& rect, float alpha);

    std::shared_ptr<shared_t> shared;
};

// One tap of the blur: offset in interface-scale units times the scale, and colour.
struct bokeh_tap_t {
    float dx, dy;
    D3DCOLOR colour;
};
// The nine taps at the current interface scale (computed once).
[[nodiscard]] const bokeh_tap_t* bokeh_taps();

// Makes a blur object in `holder` when it holds none, then draws it.
bool DrawBokeh(std::shared_ptr<CVirtual>& holder, const RECT& rect, float alpha);

// Lets the shared render target go, as a device reset does; the next draw
// makes it again. The device's destruction releases every texture, and blur
// objects kept past it (a program started again in one process) must not
// hold one that is gone.
void ReleaseBokehTarget();

}  // namespace menu2
