#include "camp/solid_flash.h"

#include "engine/graphic_services.h"
#include "engine/pre_shared.h"
#include "engine/render_state.h"

#include <algorithm>
#include <cmath>

namespace dunvel::camp {

namespace solid_flash_detail {

// A pre-transformed vertex with a colour (FVF 0x44), 20 bytes.
struct flash_vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(flash_vertex_t) == 20);

// The drawn area: the back buffer, or the design screen before one exists.
std::pair<float, float> screen_size() {
    const D3DApplication& d3d = graphic_services::d3d();
    const UINT w = d3d.back_buffer_width ? d3d.back_buffer_width : 1280u;
    const UINT h = d3d.back_buffer_height ? d3d.back_buffer_height : 720u;
    return {float(w), float(h)};
}

}  // namespace solid_flash_detail

using namespace solid_flash_detail;

solid_flash_t::solid_flash_t(const std::shared_ptr<solid_flash_t>& self, system_t& system) : advancer::node_t(0) {
    has_toplevel_draw_t::enroll(this, toplevel_order);
    duration = 0.5;
    colour = 0xFFFFFFFF;
    elapsed = 0.0;
    try {
        (void)system.advancers().push(self);
        suicider::adopt(system.keep_alive(), self);
    } catch (...) {
        // The destructor will not run for a flash that was never made.
        (void)has_toplevel_draw_t::unregister(this);
        throw;
    }
}

solid_flash_t::~solid_flash_t() { (void)has_toplevel_draw_t::unregister(this); }

void solid_flash_t::advance(const advance_info& info) {
    if (!info.running) return;
    elapsed += info.dt;
    if (duration > elapsed) return;
    (void)suicider::suicide(*this);
}

int32_t solid_flash_t::alpha() const {
    const double t = elapsed / duration;
    const double a = std::trunc(double(colour >> 24) * (1.0 - t));
    // NaN (no duration) counts as the end.
    if (!(a > 0.0)) return 0;
    return a > 255.0 ? 255 : int32_t(a);
}

uint32_t solid_flash_t::draw_colour() const { return (uint32_t(alpha()) << 24) | (colour & 0x00FFFFFFu); }

void solid_flash_t::draw_toplevel() {
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device) return;
    const D3DCOLOR c = draw_colour();
    const auto [w, h] = screen_size();
    const flash_vertex_t fan[4] = {
        {0.0f, 0.0f, 1.0f, 1.0f, c}, {w, 0.0f, 1.0f, 1.0f, c}, {w, h, 1.0f, 1.0f, c}, {0.0f, h, 1.0f, 1.0f, c}};
    graphic::device_state_snapshot state;
    // The vertex colour alone, whatever the stage held before.
    graphic::texture_stage_state_guard colour_op(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    graphic::texture_stage_state_guard colour_arg(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    graphic::texture_stage_state_guard alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    graphic::texture_stage_state_guard alpha_arg(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    (void)device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(flash_vertex_t));
}

std::shared_ptr<solid_flash_t> make_solid_flash(system_t& system) { return pre_shared::make_self<solid_flash_t>(system); }

}  // namespace dunvel::camp
