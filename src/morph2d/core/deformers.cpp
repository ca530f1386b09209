#include "morph2d/core/deformers.h"

#include "morph2d/core/core_log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace morph2d::core {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

struct point {
    float x, y;
};

point add(point a, point b) { return {a.x + b.x, a.y + b.y}; }
point sub(point a, point b) { return {a.x - b.x, a.y - b.y}; }
point scale(point a, float s) { return {a.x * s, a.y * s}; }

// The linear frame around a grid: L(u, v) = O + u X + v Y, which meets the
// grid's corners when the grid is a parallelogram.
struct frame {
    point o, x, y;
    point at(float u, float v) const { return add(add(o, scale(x, u)), scale(y, v)); }
};

// One side of the cell a near point falls in: a grid column (or row) when the
// side lies on the grid, -1 when it lies in the frame around it.
struct band {
    float t;
    float side[2];
    int32_t line[2];
};

// x <= 0 and x >= 1 take the bands two units wide around the square; inside,
// the grid's own cells. Only called for -2 < x < 3.
band band_of(float x, int32_t cells) {
    if (x <= 0) return band{(x + 2) / 2, {-2, 0}, {-1, 0}};
    if (x >= 1) return band{(x - 1) / 2, {1, 3}, {cells, -1}};
    const float scaled = x * static_cast<float>(cells);
    const int32_t i = std::min(static_cast<int32_t>(scaled), cells - 1);
    return band{scaled - static_cast<float>(i),
                {static_cast<float>(i) / static_cast<float>(cells), static_cast<float>(i + 1) / static_cast<float>(cells)},
                {i, i + 1}};
}

struct grid {
    const float* points;
    int32_t columns, rows;
    point at(int32_t c, int32_t r) const {
        const float* p = points + 2 * (c + (columns + 1) * r);
        return {p[0], p[1]};
    }
    frame make_frame() const {
        const point a = at(0, 0), b = at(columns, 0), d = at(0, rows), e = at(columns, rows);
        const point diagonal = sub(e, a), cross = sub(b, d);
        const point centre = scale(add(add(add(a, b), d), e), 0.25f);
        return frame{sub(centre, scale(diagonal, 0.5f)), scale(add(cross, diagonal), 0.5f),
                     scale(sub(diagonal, cross), 0.5f)};
    }
};

point triangle_rule(point p00, point p10, point p01, point p11, float tx, float ty) {
    if (tx + ty <= 1) return add(add(p00, scale(sub(p10, p00), tx)), scale(sub(p01, p00), ty));
    return add(add(p11, scale(sub(p01, p11), 1 - tx)), scale(sub(p10, p11), 1 - ty));
}

point inside(const grid& g, bool quad, float x, float y) {
    const float cx = x * static_cast<float>(g.columns), cy = y * static_cast<float>(g.rows);
    // x and y are below 1, so these stay inside; the bound keeps it so.
    const int32_t ix = std::min(static_cast<int32_t>(cx), g.columns - 1);
    const int32_t iy = std::min(static_cast<int32_t>(cy), g.rows - 1);
    const float tx = cx - static_cast<float>(ix), ty = cy - static_cast<float>(iy);
    const point p00 = g.at(ix, iy), p10 = g.at(ix + 1, iy), p01 = g.at(ix, iy + 1), p11 = g.at(ix + 1, iy + 1);
    if (quad) {
        const float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
        return add(add(add(scale(p00, w00), scale(p10, w10)), scale(p01, w01)), scale(p11, w11));
    }
    if (tx + ty <= 1) {
        const float w00 = 1 - tx - ty;
        return add(add(scale(p00, w00), scale(p10, tx)), scale(p01, ty));
    }
    return add(add(scale(p11, tx + ty - 1), scale(p01, 1 - tx)), scale(p10, 1 - ty));
}

point near(const grid& g, const frame& f, float x, float y) {
    const band bx = band_of(x, g.columns), by = band_of(y, g.rows);
    auto corner = [&](int a, int b) {
        if (bx.line[a] >= 0 && by.line[b] >= 0) return g.at(bx.line[a], by.line[b]);
        return f.at(bx.side[a], by.side[b]);
    };
    return triangle_rule(corner(0, 0), corner(1, 0), corner(0, 1), corner(1, 1), bx.t, by.t);
}

void set_rgba(float* rgba, const float* rgb) {
    rgba[0] = rgb[0], rgba[1] = rgb[1], rgba[2] = rgb[2], rgba[3] = 1;
}

// Version 4: a deformer's colours are its own, combined with its parent's.
void accumulate_colours(model_header& h, int32_t deformer, const float* multiply, const float* screen) {
    float* m = h.deformer_multiply + 4 * deformer;
    float* s = h.deformer_screen + 4 * deformer;
    const int32_t parent = h.deformers[deformer].parent_deformer;
    if (parent < 0) {
        set_rgba(m, multiply);
        set_rgba(s, screen);
        return;
    }
    const float* pm = h.deformer_multiply + 4 * parent;
    const float* ps = h.deformer_screen + 4 * parent;
    for (int c = 0; c < 3; ++c) {
        m[c] = multiply[c] * pm[c];
        s[c] = ps[c] + screen[c] - ps[c] * screen[c];
    }
    m[3] = s[3] = 1;
}

point transform_one(const model_header& h, int32_t deformer, point p) {
    const float in[2] = {p.x, p.y};
    float out[2];
    deformer_transform(h, deformer, in, out, 1);
    return {out[0], out[1]};
}

float angle_of(point p) { return static_cast<float>(std::atan2(static_cast<double>(p.y), static_cast<double>(p.x))); }

// The general mapping of one point: inside the square through its cell,
// around it through the bands of the frame (made on first need), far out
// through the frame alone.
point map_point(const grid& g, bool quad, frame& f, bool& framed, float x, float y) {
    if (!(x < 0 || y < 0 || x >= 1 || y >= 1)) {
        // A not-a-number coordinate lands here too: it names no cell.
        if (std::isnan(x) || std::isnan(y)) return {x, y};
        return inside(g, quad, x, y);
    }
    if (!framed) f = g.make_frame(), framed = true;
    if (-2 < x && x < 3 && -2 < y && y < 3) return near(g, f, x, y);
    return f.at(x, y);
}

[[gnu::noinline]] point map_point_apart(const grid& g, bool quad, frame& f, bool& framed, float x, float y) {
    return map_point(g, quad, f, framed, x, y);
}

// Maps a run of points. A point inside the square (the common case) takes
// `inside`'s arithmetic, operation for operation, without a branch on its
// place in the cell; any other point takes the general mapping.
template <bool Quad>
void map_points(const grid& g, const float* in, float* out, int32_t count) {
    const float columns = static_cast<float>(g.columns), rows = static_cast<float>(g.rows);
    const int32_t last_column = g.columns - 1, last_row = g.rows - 1;
    const std::ptrdiff_t row = 2 * (std::ptrdiff_t{g.columns} + 1);
    frame f{};
    bool framed = false;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[2 * i], y = in[2 * i + 1];
        // False for a not-a-number coordinate as well.
        if (!(x >= 0 && y >= 0 && x < 1 && y < 1)) [[unlikely]] {
            const point p = map_point_apart(g, Quad, f, framed, x, y);
            out[2 * i] = p.x, out[2 * i + 1] = p.y;
            continue;
        }
        const float cx = x * columns, cy = y * rows;
        const int32_t ix = std::min(static_cast<int32_t>(cx), last_column);
        const int32_t iy = std::min(static_cast<int32_t>(cy), last_row);
        const float tx = cx - static_cast<float>(ix), ty = cy - static_cast<float>(iy);
        const float* p00 = g.points + 2 * std::ptrdiff_t{ix} + row * iy;
        float rx, ry;
        if constexpr (Quad) {
            const float* p10 = p00 + 2;
            const float* p01 = p00 + row;
            const float* p11 = p01 + 2;
            const float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
            rx = p00[0] * w00 + p10[0] * w10 + p01[0] * w01 + p11[0] * w11;
            ry = p00[1] * w00 + p10[1] * w10 + p01[1] * w01 + p11[1] * w11;
        } else {
            // Both triangles weigh three corners in the same order of sums
            // (p00, p10, p01 below the diagonal; p11, p01, p10 above it), so
            // the point's triangle picks the corners by a mask and the
            // weights by an index rather than by a branch, which the points'
            // places in their cells would make unpredictable.
            const float sum = tx + ty;
            const std::ptrdiff_t above = sum <= 1 ? 0 : -1;
            const std::ptrdiff_t side = above & 1;
            const float* a = p00 + (above & (row + 2));
            const float* b = p00 + 2 + (above & (row - 2));
            const float* c = p00 + row + (above & (2 - row));
            const float was[2] = {1 - tx - ty, sum - 1}, wbs[2] = {tx, 1 - tx}, wcs[2] = {ty, 1 - ty};
            const float wa = was[side], wb = wbs[side], wc = wcs[side];
            rx = a[0] * wa + b[0] * wb + c[0] * wc;
            ry = a[1] * wa + b[1] * wb + c[1] * wc;
        }
        out[2 * i] = rx, out[2 * i + 1] = ry;
    }
}

}  // namespace

void WarpDeformer::TransformTarget(const model_header& h, int32_t warp, const float* in, float* out, int32_t count) {
    const warp_record& r = h.warps[warp];
    const grid g{h.warp_positions[warp], r.columns, r.rows};
    if (r.quad != 0)
        map_points<true>(g, in, out, count);
    else
        map_points<false>(g, in, out, count);
}

void WarpDeformer::map_one(const model_header& h, int32_t warp, float x, float y, float* out) {
    const warp_record& r = h.warps[warp];
    const grid g{h.warp_positions[warp], r.columns, r.rows};
    frame f{};
    bool framed = false;
    const point p = map_point(g, r.quad != 0, f, framed, x, y);
    out[0] = p.x, out[1] = p.y;
}

void RotationDeformer::TransformTarget(const model_header& h, int32_t rotation, const float* in, float* out, int32_t count) {
    const float theta = (h.rotations[rotation].base_angle + h.rotation_angles[rotation]) * kPi / 180;
    const float sin_t = static_cast<float>(std::sin(static_cast<double>(theta)));
    const float cos_t = static_cast<float>(std::cos(static_cast<double>(theta)));
    const float s = h.rotation_scales[rotation];
    const float rx = h.rotation_reflect_x[rotation] ? -1.0f : 1.0f;
    const float ry = h.rotation_reflect_y[rotation] ? -1.0f : 1.0f;
    const float a = s * cos_t * rx, b = -s * sin_t * ry, c = s * sin_t * rx, d = s * cos_t * ry;
    const float ox = h.rotation_origin_x[rotation], oy = h.rotation_origin_y[rotation];
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[2 * i], y = in[2 * i + 1];
        out[2 * i] = x * a + y * b + ox;
        out[2 * i + 1] = x * c + y * d + oy;
    }
}

void deformer_transform(const model_header& h, int32_t deformer, const float* in, float* out, int32_t count) {
    const deformer_record& d = h.deformers[deformer];
    if (d.operations == warp_operations)
        WarpDeformer::TransformTarget(h, d.type_index, in, out, count);
    else if (d.operations == rotation_operations)
        RotationDeformer::TransformTarget(h, d.type_index, in, out, count);
    else if (in != out)
        std::copy(in, in + 2 * count, out);
}

void WarpDeformer::hierarchy_step(model_header& h, int32_t deformer) {
    const int32_t w = h.deformers[deformer].type_index;
    const int32_t parent = h.deformers[deformer].parent_deformer;
    if (parent < 0) {
        h.deformer_opacities[deformer] = h.warp_opacities[w];
        h.deformer_scales[deformer] = 1;
    } else {
        float* points = h.warp_positions[w];
        deformer_transform(h, parent, points, points, h.warps[w].grid_count);
        h.deformer_opacities[deformer] = h.warp_opacities[w] * h.deformer_opacities[parent];
        h.deformer_scales[deformer] = h.deformer_scales[parent];
    }
    if (h.version >= 4) accumulate_colours(h, deformer, h.warp_multiply + 4 * w, h.warp_screen + 4 * w);
}

void RotationDeformer::hierarchy_step(model_header& h, int32_t deformer) {
    const int32_t r = h.deformers[deformer].type_index;
    const int32_t parent = h.deformers[deformer].parent_deformer;
    if (parent < 0) {
        h.deformer_opacities[deformer] = h.rotation_opacities[r];
        h.deformer_scales[deformer] = h.rotation_scales[r];
    } else {
        // The parent's local turn at the origin: compare a short step from the
        // origin before and after the parent's transform.
        const point o{h.rotation_origin_x[r], h.rotation_origin_y[r]};
        const float d = h.deformers[parent].operations == rotation_operations ? -10.0f : -0.1f;
        const point reference{0, d};
        const point t = transform_one(h, parent, o);
        point direction = reference;
        bool found = false;
        float e = 1;
        for (int round = 0; round < 10 && !found; ++round) {
            point moved = transform_one(h, parent, point{o.x, o.y + d * e});
            if (moved.x != t.x || moved.y != t.y) {
                direction = sub(moved, t);
                found = true;
                break;
            }
            moved = transform_one(h, parent, point{o.x, o.y - d * e});
            if (moved.x != t.x || moved.y != t.y) {
                direction = sub(t, moved);
                found = true;
                break;
            }
            e *= 0.1f;
        }
        // Without a direction the reference stands, and the parent adds no turn.
        if (!found) log_line("[MPH] [W]RotationDeformer: Not found transformed Direction.\n");
        float delta = angle_of(reference) - angle_of(direction);
        while (delta < -kPi) delta += kTwoPi;
        while (delta > kPi) delta -= kTwoPi;
        h.rotation_origin_x[r] = t.x;
        h.rotation_origin_y[r] = t.y;
        h.rotation_angles[r] -= delta * 180 / kPi;
        h.deformer_opacities[deformer] = h.rotation_opacities[r] * h.deformer_opacities[parent];
        h.deformer_scales[deformer] = h.deformer_scales[parent] * h.rotation_scales[r];
        h.rotation_scales[r] = h.deformer_scales[deformer];
    }
    if (h.version >= 4) accumulate_colours(h, deformer, h.rotation_multiply + 4 * r, h.rotation_screen + 4 * r);
}

}  // namespace morph2d::core
