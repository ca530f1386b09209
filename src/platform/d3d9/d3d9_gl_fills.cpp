#include "platform/d3d9/d3d9_gl_fills.h"

#include "platform/d3d9/d3d9_gl_context.h"
#include "platform/d3d9/d3d9_gl_matrix.h"
#include "platform/testing.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace platform::d3d9::gl {
namespace {

std::atomic<bool> counting{false};
double screen_area = 0;  // pixels of the screen the counts are in
std::mutex counts_lock;
testing::d3d9_fill_counts counts;

struct extent_t {
    float left, top, right, bottom;
};

// The viewport, narrowed by the scissor rectangle while the test is on.
extent_t bound_of(const device_state_t& state) {
    const D3DVIEWPORT9& vp = state.viewport;
    extent_t b{float(vp.X), float(vp.Y), float(vp.X + vp.Width), float(vp.Y + vp.Height)};
    if (state.render[D3DRS_SCISSORTESTENABLE]) {
        b.left = std::max(b.left, float(state.scissor.left));
        b.top = std::max(b.top, float(state.scissor.top));
        b.right = std::min(b.right, float(state.scissor.right));
        b.bottom = std::min(b.bottom, float(state.scissor.bottom));
    }
    return b;
}

void add(const device_state_t& state, extent_t e, bool draw) {
    const D3DVIEWPORT9& vp = state.viewport;
    const extent_t b = bound_of(state);
    // Half a pixel either way: a quad drawn over the screen's pixel centres
    // starts half a pixel outside it.
    const double viewport_area = double(vp.Width) * double(vp.Height);
    const bool full = viewport_area >= screen_area && e.left <= float(vp.X) + 1.0f && e.top <= float(vp.Y) + 1.0f &&
                      e.right >= float(vp.X + vp.Width) - 1.0f && e.bottom >= float(vp.Y + vp.Height) - 1.0f &&
                      b.left <= float(vp.X) && b.top <= float(vp.Y) && b.right >= float(vp.X + vp.Width) &&
                      b.bottom >= float(vp.Y + vp.Height);
    const float w = std::max(0.0f, std::min(e.right, b.right) - std::max(e.left, b.left));
    const float h = std::max(0.0f, std::min(e.bottom, b.bottom) - std::max(e.top, b.top));
    std::lock_guard hold(counts_lock);
    if (draw) {
        ++counts.draws;
        if (full) ++counts.full_screen;
        if (screen_area > 0) counts.screens += double(w) * double(h) / screen_area;
    } else if (full) {
        ++counts.clears;
    }
}

}  // namespace

bool counting_fills() { return counting.load(std::memory_order_relaxed); }

void count_clear_fill(const device_state_t& state, const clear_call_t& call) {
    if (!(call.flags & D3DCLEAR_TARGET)) return;
    if (call.rects.empty()) {
        const extent_t b = bound_of(state);
        add(state, b, false);
        return;
    }
    for (const D3DRECT& r : call.rects) add(state, {float(r.x1), float(r.y1), float(r.x2), float(r.y2)}, false);
}

void count_draw_fill(const device_state_t& state, const draw_call_t& call, const vertex_layout& layout) {
    if (layout.position < 0 || call.stride == 0) return;
    const D3DVIEWPORT9& vp = state.viewport;
    const size_t first = call.min_vertex;
    const size_t end = std::min<size_t>(first + call.vertex_count, call.vertices.size() / call.stride);
    const size_t floats = layout.rhw ? 4 : layout.position_size;
    if (first >= end || layout.position + floats * sizeof(float) > call.stride) return;
    mat4 wvp{};
    if (!layout.rhw)
        wvp = multiply(multiply(to_array(state.transform[D3DTS_WORLD]), to_array(state.transform[D3DTS_VIEW])),
                       to_array(state.transform[D3DTS_PROJECTION]));
    extent_t e{1e30f, 1e30f, -1e30f, -1e30f};
    for (size_t i = first; i < end; ++i) {
        float p[4] = {0, 0, 0, 1};
        std::memcpy(p, call.vertices.data() + i * call.stride + size_t(layout.position), floats * sizeof(float));
        float x = p[0], y = p[1];
        if (!layout.rhw) {
            if (floats < 3) p[2] = 0;
            p[3] = 1;
            float c[4];
            for (int k = 0; k < 4; ++k) c[k] = p[0] * wvp[k] + p[1] * wvp[4 + k] + p[2] * wvp[8 + k] + p[3] * wvp[12 + k];
            if (c[3] <= 1e-6f) {
                e = {-1e30f, -1e30f, 1e30f, 1e30f};
                break;
            }
            x = float(vp.X) + (c[0] / c[3] + 1.0f) * 0.5f * float(vp.Width);
            y = float(vp.Y) + (1.0f - c[1] / c[3]) * 0.5f * float(vp.Height);
        }
        e.left = std::min(e.left, x);
        e.top = std::min(e.top, y);
        e.right = std::max(e.right, x);
        e.bottom = std::max(e.bottom, y);
    }
    add(state, e, true);
}

}  // namespace platform::d3d9::gl

namespace platform::testing {

void d3d9_count_fills(bool on, unsigned screen_width, unsigned screen_height) {
    {
        std::lock_guard hold(d3d9::gl::counts_lock);
        d3d9::gl::screen_area = double(screen_width) * double(screen_height);
    }
    d3d9::gl::counting.store(on);
}

d3d9_fill_counts d3d9_take_fill_counts() {
    std::lock_guard hold(d3d9::gl::counts_lock);
    const d3d9_fill_counts taken = d3d9::gl::counts;
    d3d9::gl::counts = {};
    return taken;
}

void d3d9_finish_drawing() {
    const std::shared_ptr<d3d9::gl::gl_context> context = d3d9::gl::headless_context(nullptr);
    if (!context || !context->make_current()) return;
    context->flush();
    glFinish();
}

}  // namespace platform::testing
