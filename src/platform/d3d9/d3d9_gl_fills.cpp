/*
 * Measures how much of the screen clears and draws fill. A draw's vertices are projected to target
 * pixels for its extent, and its triangles are cut to the viewport and scissor for the area they
 * cover; clears bring their rectangles, and both end in one shared tally. That tally is changed,
 * read and zeroed under a lock, while the on switch is an atomic of its own, so asking it takes no
 * lock. The counting functions do not look at the switch themselves, so the caller has to ask it
 * first.
 */
#include "platform/d3d9/d3d9_gl_fills.h"

#include "platform/d3d9/d3d9_gl_context.h"
#include "platform/d3d9/d3d9_gl_matrix.h"
#include "platform/testing.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <mutex>

namespace platform::d3d9::gl {
namespace {

// Read with relaxed order: a draw racing with the switch may be counted or missed, and nothing
// else relies on the order.
std::atomic<bool> counting{false};
double screen_area = 0;  // pixels of the screen the counts are in
// Held for every access to `counts`.
std::mutex counts_lock;
// Adds up until d3d9_take_fill_counts() zeroes it; switching the counting on or off keeps what is
// there.
testing::d3d9_fill_counts counts;

// A rectangle in target pixels, y growing down. Where two rectangles do not meet, their
// intersection has right below left or bottom above top, and whoever takes its size must clamp at
// zero.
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

// Adds one clear or draw of extent `e` to the tally; `covered` is the pixel area its primitives
// fill and matters for draws only.
void add(const device_state_t& state, extent_t e, bool draw, double covered = 0) {
    const D3DVIEWPORT9& vp = state.viewport;
    const extent_t b = bound_of(state);
    // Half a pixel either way: a quad drawn over the screen's pixel centres
    // starts half a pixel outside it.
    const double viewport_area = double(vp.Width) * double(vp.Height);
    // Full means three things: the viewport has at least the screen's area, the extent reaches its
    // edges to within a pixel, and the scissor cuts nothing off. On a 640 by 480 screen a quad
    // from -0.5 to 639.5 across and -0.5 to 479.5 down passes; one filling a 320 by 480 viewport
    // does not.
    const bool full = viewport_area >= screen_area && e.left <= float(vp.X) + 1.0f && e.top <= float(vp.Y) + 1.0f &&
                      e.right >= float(vp.X + vp.Width) - 1.0f && e.bottom >= float(vp.Y + vp.Height) - 1.0f &&
                      b.left <= float(vp.X) && b.top <= float(vp.Y) && b.right >= float(vp.X + vp.Width) &&
                      b.bottom >= float(vp.Y + vp.Height);
    // Clamped one side at a time: two negative sides would otherwise multiply to a positive area.
    const float w = std::max(0.0f, std::min(e.right, b.right) - std::max(e.left, b.left));
    const float h = std::max(0.0f, std::min(e.bottom, b.bottom) - std::max(e.top, b.top));
    std::lock_guard hold(counts_lock);
    if (draw) {
        ++counts.draws;
        if (full) ++counts.full_screen;
        // With no screen size given there is nothing to divide by. A triangle that is half of a
        // screen-sized quad adds 1 to `screens`, by its extent, but only 0.5 to `covered`.
        if (screen_area > 0) {
            counts.screens += double(w) * double(h) / screen_area;
            counts.covered += covered / screen_area;
        }
    } else if (full) {
        ++counts.clears;
    }
}

// The area of a convex polygon of up to four corners inside rectangle r
// (Sutherland-Hodgman, one edge of the rectangle at a time), signed:
// positive where the corners run clockwise on the target (y grows down).
double signed_area_within(const float (*corners)[2], int n, const extent_t& r) {
    // Two buffers take turns as input and output. Cutting a convex polygon along one line adds at
    // most one corner, so four corners grow to eight at most after the four edges.
    float poly[2][9][2];
    std::memcpy(poly[0], corners, sizeof(float) * 2 * size_t(n));
    int from = 0;
    for (int edge = 0; edge < 4 && n > 0; ++edge) {
        const int axis = edge & 1;  // left, top, right, bottom
        const float limit = edge == 0 ? r.left : edge == 1 ? r.top : edge == 2 ? r.right : r.bottom;
        // The first two edges are lower limits and the last two upper ones. A corner exactly on an
        // edge counts as inside.
        const bool keep_above = edge < 2;
        auto inside = [&](const float* p) { return keep_above ? p[axis] >= limit : p[axis] <= limit; };
        const auto& in = poly[from];
        auto& out = poly[from ^ 1];
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const float* p = in[i];
            const float* q = in[(i + 1) % n];
            if (inside(p)) {
                out[m][0] = p[0];
                out[m][1] = p[1];
                ++m;
            }
            if (inside(p) != inside(q)) {
                // The two ends lie on different sides, so the divisor is never zero. With the
                // limit at 0, going from -10 to 30 gives t = 10 / 40 = 0.25.
                const float t = (limit - p[axis]) / (q[axis] - p[axis]);
                out[m][0] = p[0] + t * (q[0] - p[0]);
                out[m][1] = p[1] + t * (q[1] - p[1]);
                // Rounding could leave the cut a little off the edge, so the coordinate is set to
                // the limit itself.
                out[m][axis] = limit;
                ++m;
            }
        }
        n = m;
        from ^= 1;
    }
    double twice = 0;
    for (int i = 0; i < n; ++i) {
        const float* p = poly[from][i];
        const float* q = poly[from][(i + 1) % n];
        // The shoelace sum, twice the area: corners (0,0), (10,0), (10,10) add 0, 100 and 0, which
        // gives an area of +50 for a clockwise triangle. A polygon clipped away altogether gives
        // 0.
        twice += double(p[0]) * double(q[1]) - double(q[0]) * double(p[1]);
    }
    return twice * 0.5;
}

}  // namespace

bool counting_fills() { return counting.load(std::memory_order_relaxed); }

void count_clear_fill(const device_state_t& state, const clear_call_t& call) {
    // Clearing only depth or stencil fills no colour pixels.
    if (!(call.flags & D3DCLEAR_TARGET)) return;
    if (call.rects.empty()) {
        const extent_t b = bound_of(state);
        add(state, b, false);
        return;
    }
    // Each rectangle is judged alone: two halves that together cover the screen count as no full
    // clear.
    for (const D3DRECT& r : call.rects) add(state, {float(r.x1), float(r.y1), float(r.x2), float(r.y2)}, false);
}

void count_draw_fill(const device_state_t& state, const draw_call_t& call, const vertex_layout& layout) {
    if (layout.position < 0 || call.stride == 0) return;
    const D3DVIEWPORT9& vp = state.viewport;
    const size_t vertices = call.vertices.size() / call.stride;
    const size_t first = call.min_vertex;
    // The vertex range the call names is held to the vertices really there, so a count that is too
    // large reads nothing past the data.
    const size_t end = std::min<size_t>(first + call.vertex_count, vertices);
    const size_t floats = layout.rhw ? 4 : layout.position_size;
    if (first >= end || layout.position + floats * sizeof(float) > call.stride) return;
    mat4 wvp{};
    if (!layout.rhw)
        wvp = multiply(multiply(to_array(state.transform[D3DTS_WORLD]), to_array(state.transform[D3DTS_VIEW])),
                       to_array(state.transform[D3DTS_PROJECTION]));
    // Vertex i in clip space; pre-transformed vertices as they are, with w 1.
    auto clip = [&](size_t i, float (&c)[4]) {
        float p[4] = {0, 0, 0, 1};
        std::memcpy(p, call.vertices.data() + i * call.stride + size_t(layout.position), floats * sizeof(float));
        if (layout.rhw) {
            c[0] = p[0];
            c[1] = p[1];
            c[2] = 0;
            c[3] = 1;
            return;
        }
        if (floats < 3) p[2] = 0;
        p[3] = 1;
        // A row vector times the matrix: wvp[row * 4 + column], with the translation in elements
        // 12 to 14.
        for (int k = 0; k < 4; ++k) c[k] = p[0] * wvp[k] + p[1] * wvp[4 + k] + p[2] * wvp[8 + k] + p[3] * wvp[12 + k];
    };
    auto on_target = [&](const float (&c)[4], float (&at)[2]) {
        if (layout.rhw) {
            at[0] = c[0];
            at[1] = c[1];
            return;
        }
        // Divides by w, so the caller must have made sure w is above zero. On a 640 by 480
        // viewport at the origin, clip position (0, 0) with w 1 lands at (320, 240); y is turned
        // over because it grows upwards in clip space.
        at[0] = float(vp.X) + (c[0] / c[3] + 1.0f) * 0.5f * float(vp.Width);
        at[1] = float(vp.Y) + (1.0f - c[1] / c[3]) * 0.5f * float(vp.Height);
    };
    constexpr float near_w = 1e-6f;
    // Vertex i on the target; false at or behind the eye.
    auto place = [&](size_t i, float (&at)[2]) {
        float c[4];
        clip(i, c);
        if (c[3] <= near_w) return false;
        on_target(c, at);
        return true;
    };
    // Starts inside out, so the first vertex sets all four sides.
    extent_t e{1e30f, 1e30f, -1e30f, -1e30f};
    for (size_t i = first; i < end; ++i) {
        float at[2];
        if (!place(i, at)) {
            e = {-1e30f, -1e30f, 1e30f, 1e30f};
            break;
        }
        e.left = std::min(e.left, at[0]);
        e.top = std::min(e.top, at[1]);
        e.right = std::max(e.right, at[0]);
        e.bottom = std::max(e.bottom, at[1]);
    }
    // The triangles one by one: pieces of a draw that overlap count each
    // time, as the renderer fills them each time. Other primitives count
    // their extent.
    const extent_t b = bound_of(state);
    const bool wide = call.index_format != D3DFMT_INDEX16;
    const size_t index_count = call.indices.size() / (wide ? 4 : 2);
    // Turns the draw's n-th corner into a vertex number, through the indices when there are any.
    // False when the index list or the vertex data ends before it.
    auto vertex = [&](size_t n, size_t& out) {
        if (call.indices.empty()) {
            out = n;
        } else if (n >= index_count) {
            return false;
        } else if (wide) {
            uint32_t v;
            std::memcpy(&v, call.indices.data() + n * 4, 4);
            out = v;
        } else {
            uint16_t v;
            std::memcpy(&v, call.indices.data() + n * 2, 2);
            out = v;
        }
        return out < vertices;
    };
    double covered = 0;
    const bool triangles =
        call.type == D3DPT_TRIANGLELIST || call.type == D3DPT_TRIANGLESTRIP || call.type == D3DPT_TRIANGLEFAN;
    if (!triangles) {
        covered = double(std::max(0.0f, std::min(e.right, b.right) - std::max(e.left, b.left))) *
                  double(std::max(0.0f, std::min(e.bottom, b.bottom) - std::max(e.top, b.top)));
    }
    // The renderer fills no triangle the cull mode turns away: clockwise ones
    // under D3DCULL_CW, counter-clockwise ones under D3DCULL_CCW. A strip's
    // odd triangles run the other way round from their vertices' order.
    const DWORD cull = state.render[D3DRS_CULLMODE];
    for (size_t t = 0; triangles && t < call.primitive_count; ++t) {
        // Triangle 2 has corners 6, 7, 8 in a list, 2, 3, 4 in a strip and 0, 3, 4 in a fan.
        const size_t n[3] = {call.type == D3DPT_TRIANGLELIST ? 3 * t : call.type == D3DPT_TRIANGLESTRIP ? t : 0,
                             call.type == D3DPT_TRIANGLELIST ? 3 * t + 1 : t + 1,
                             call.type == D3DPT_TRIANGLELIST ? 3 * t + 2 : t + 2};
        size_t v[3];
        bool known = true;
        for (int k = 0; k < 3 && known; ++k) known = vertex(n[k], v[k]);
        // A triangle naming a missing vertex is left out, and the others still count.
        if (!known) continue;
        float c[3][4];
        for (int k = 0; k < 3; ++k) clip(v[k], c[k]);
        // The part in front of the eye: the triangle cut where w reaches near_w.
        float corners[4][2];
        int m = 0;
        for (int k = 0; k < 3; ++k) {
            const float (&p)[4] = c[k];
            const float (&q)[4] = c[(k + 1) % 3];
            if (p[3] > near_w) on_target(p, corners[m++]);
            if ((p[3] > near_w) != (q[3] > near_w)) {
                // How far along the edge w falls to near_w: from w 1 to w -1 that is about 0.5. A
                // triangle with one corner in front stays a triangle, and one with two becomes a
                // quad, hence room for four corners.
                const float f = (near_w - p[3]) / (q[3] - p[3]);
                float cut[4];
                for (int j = 0; j < 4; ++j) cut[j] = p[j] + f * (q[j] - p[j]);
                cut[3] = near_w;
                on_target(cut, corners[m++]);
            }
        }
        // Wholly behind the eye.
        if (m < 3) continue;
        double area = signed_area_within(corners, m, b);
        if (call.type == D3DPT_TRIANGLESTRIP && (t & 1)) area = -area;
        if ((cull == D3DCULL_CW && area > 0) || (cull == D3DCULL_CCW && area < 0)) continue;
        covered += std::abs(area);
    }
    // Culling lowers only `covered`: the extent and the number of draws take in culled triangles
    // too.
    add(state, e, true, covered);
}

}  // namespace platform::d3d9::gl

namespace platform::testing {

void d3d9_count_fills(bool on, unsigned screen_width, unsigned screen_height) {
    {
        std::lock_guard hold(d3d9::gl::counts_lock);
        d3d9::gl::screen_area = double(screen_width) * double(screen_height);
    }
    // Switched on after the screen size is stored, so the first draw counted is measured against
    // the new size.
    d3d9::gl::counting.store(on);
}

d3d9_fill_counts d3d9_take_fill_counts() {
    // Reading and zeroing under one lock loses no draw counted in between.
    std::lock_guard hold(d3d9::gl::counts_lock);
    const d3d9_fill_counts taken = d3d9::gl::counts;
    d3d9::gl::counts = {};
    return taken;
}

void d3d9_finish_drawing() {
    const std::shared_ptr<d3d9::gl::gl_context> context = d3d9::gl::headless_context(nullptr);
    if (!context || !context->make_current()) return;
    // glFinish() waits only for work GL has been given, so draws still queued in memory have to be
    // handed over first.
    context->flush();
    glFinish();
}

}  // namespace platform::testing
