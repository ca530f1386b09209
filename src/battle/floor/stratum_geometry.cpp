/*
 * Converts between cell numbers, grid points, world positions, directions and angles with plain
 * arithmetic over three global dimensions. set_floor_size has to run first: with a zero size every
 * cell lookup answers the sentinel. Invalid input travels through a chain of calls instead of
 * stopping it: from_grid_no(-1) gives the no-cell point, point_to_float turns that into NaN, and
 * grid_no_to_world ends with NaN in x and z and 0 in y.
 */
#include "battle/floor/stratum_geometry.h"

#include "engine/string.h"

#include <cmath>
#include <limits>

namespace dunvel {

namespace {

const float nan_f = std::numeric_limits<float>::quiet_NaN();

float coord_to_float(int32_t v) { return v == stratum::no_cell_coord ? nan_f : static_cast<float>(v); }

float axis_center(int32_t lo, int32_t end) {
    const float a = coord_to_float(lo);
    // The last cell is end - 1, computed unsigned because the sentinel minus 1 would overflow.
    // Cell centres lie on whole numbers: 3 to 6 covers cells 3, 4 and 5 and gives 4.
    const float b = coord_to_float(static_cast<int32_t>(static_cast<uint32_t>(end) - 1u));
    if (a == b) return a;
    return a + (b - a) * 0.5f;
}

float midpoint(float a, float b) {
    if (a == b) return a;
    return a + (b - a) * 0.5f;
}

}  // namespace

horizontal_t<float> h_rect_center(const h_rect_t<int>& r) { return {axis_center(r.x0, r.x1), axis_center(r.y0, r.y1)}; }

}  // namespace dunvel

namespace dunvel::stratum {

uint32_t floor_width = 0;
uint32_t floor_height = 0;
uint32_t floor_cell_count = 0;

void set_floor_size(uint32_t width, uint32_t height) {
    floor_width = width;
    floor_height = height;
    floor_cell_count = width * height;
}

grid_no to_grid_no(horizontal_t<int> p) {
    // Negative and sentinel coordinates become huge unsigned values, so one comparison per axis
    // rejects them.
    const uint32_t x = static_cast<uint32_t>(p.x), y = static_cast<uint32_t>(p.y);
    if (x < floor_width && y < floor_height) return static_cast<grid_no>(x + y * floor_width);
    return no_grid;
}

int32_t round_coord(float v) {
    if (std::isnan(v)) return no_cell_coord;
    const float r = round_half_even(v);
    // The test comes before the cast because converting a float outside the int range is
    // undefined. The upper bound is exclusive since 2147483648 is exact as a float and the largest
    // int is not.
    if (!(r >= -2147483648.0f && r < 2147483648.0f)) return no_cell_coord;
    return static_cast<int32_t>(r);
}

grid_no float_to_grid_no(horizontal_t<float> p) { return to_grid_no(point_from_float(p)); }

horizontal_t<int> from_grid_no(grid_no n) {
    const uint32_t u = static_cast<uint32_t>(n);
    // A zero cell count also keeps the division from a zero width. At width 25, cell 57 is (7, 2).
    if (u < floor_cell_count) return {static_cast<int>(u % floor_width), static_cast<int>(u / floor_width)};
    return no_cell_point;
}

horizontal_t<float> point_to_float(horizontal_t<int> p) { return {coord_to_float(p.x), coord_to_float(p.y)}; }

horizontal_t<int> point_from_float(horizontal_t<float> p) { return {round_coord(p.x), round_coord(p.y)}; }

horizontal_t<float> rects_midpoint(const h_rect_t<int>& a, const h_rect_t<int>& b) {
    const horizontal_t<float> ca = h_rect_center(a);
    if (a == b) return ca;
    const horizontal_t<float> cb = h_rect_center(b);
    return {midpoint(ca.x, cb.x), midpoint(ca.y, cb.y)};
}

float grid_x_to_world(float x) { return (x - static_cast<float>(floor_width) * 0.5f) * world_cell_size; }

float grid_y_to_world(float y) {
    const float h = static_cast<float>(floor_height);
    // Rows run against z. At height 20, row 0 lands at 45 and row 19 at -50.
    return (((h - 1.0f) - y) - h * 0.5f) * world_cell_size;
}

float world_x_to_grid(float x) { return x / world_cell_size + static_cast<float>(floor_width) * 0.5f; }

float world_z_to_grid(float z) {
    const float h = static_cast<float>(floor_height);
    return (h - 1.0f) - (z / world_cell_size + h * 0.5f);
}

D3DXVECTOR3 point_to_world(horizontal_t<float> p) { return {grid_x_to_world(p.x), 0.0f, grid_y_to_world(p.y)}; }

D3DXVECTOR3 point_to_world_at(horizontal_t<float> p, float height) {
    D3DXVECTOR3 v = point_to_world(p);
    if (!std::isnan(height)) v.y = 0.0f + height;
    return v;
}

D3DXVECTOR3 int_point_to_world(horizontal_t<int> p) { return point_to_world(point_to_float(p)); }

D3DXVECTOR3 grid_no_to_world(grid_no n) { return int_point_to_world(from_grid_no(n)); }

D3DXVECTOR3 cell_to_world(const h_rect_t<int>& r) { return point_to_world(h_rect_center(r)); }

namespace {

constexpr horizontal_t<int> offsets[8] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
constexpr float half_pi = 1.5707964f;

}  // namespace

horizontal_t<int> dir_offset(int d) {
    if (static_cast<unsigned>(d) > 7u) return {};
    return offsets[d];
}

horizontal_t<float> dir_unit_vector(int d) {
    static const horizontal_t<float>* table = [] {
        static horizontal_t<float> t[8];
        const float k = static_cast<float>(1.0 / std::sqrt(2.0));
        t[0] = {0.0f, -1.0f};
        t[1] = {k, -k};
        t[2] = {1.0f, 0.0f};
        t[3] = {k, k};
        t[4] = {0.0f, 1.0f};
        t[5] = {-k, k};
        t[6] = {-1.0f, 0.0f};
        t[7] = {-k, -k};
        return t;
    }();
    if (static_cast<unsigned>(d) > 7u) return {};
    return table[d];
}

float vector_angle(const D3DXVECTOR3& v) {
    if (v.x == 0.0f && v.z == 0.0f) return nan_f;
    // The minus turns z into the downward grid axis, and the quarter turn makes "up" the zero
    // angle: (0, 0, 1) gives -pi/2 + pi/2 = 0.
    return std::atan2(-v.z, v.x) + half_pi;
}

float offset_angle(horizontal_t<int> d) {
    if (d.x == 0 && d.y == 0) return nan_f;
    return std::atan2(static_cast<float>(d.y), static_cast<float>(d.x)) + half_pi;
}

int angle_to_dir(float a) {
    if (!std::isfinite(a)) return -1;
    const double two_pi = 6.283185307179586;
    double v = a;
    // Negative angles are lifted by whole turns: -pi/2 becomes 3pi/2, which is direction 6.
    if (v < 0.0) v += two_pi * std::ceil(-v / two_pi);
    v = std::fmod(v, two_pi);
    v = v * 8.0 / two_pi;
    // Nearest, ties to even: add a half, truncate, and step back from an odd tie.
    double r = std::floor(v + 0.5);
    // 0.5 rounds to 1 and steps back to 0, while 1.5 gives 2 and stays.
    if (v - std::floor(v) == 0.5 && std::fmod(r, 2.0) != 0.0) r -= 1.0;
    const int n = static_cast<int>(r);
    // A value just under 8 rounds to 8, which is direction 0 again.
    return ((n % 8) + 8) % 8;
}

int rotate_dir(int d, int n) {
    if (static_cast<unsigned>(d) > 7u) return -1;
    // The sum is 64-bit so a large n cannot overflow, and the added 8 lifts a negative remainder:
    // 1 turned by -3 is -2, then 6.
    const int64_t s = static_cast<int64_t>(d) + n;
    return static_cast<int>(((s % 8) + 8) % 8);
}

}  // namespace dunvel::stratum
