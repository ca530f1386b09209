// The floor grid's shared vocabulary: cell numbers, integer and floating grid
// points, cell rectangles, the mapping between the grid and 3D world space,
// and the eight directions with their offsets, unit vectors and angles.
//
// Promises:
//   - Cell n of a W x H floor is x + y * W; -1 means "outside the grid" and is
//     what every conversion answers for a point outside 0 <= x < W, 0 <= y < H.
//   - The no-cell sentinel of an integer coordinate is 0x80000000 (the most
//     negative int); of a floating one, NaN. Conversions carry one into the
//     other.
//   - Rounding is to nearest with ties to even (2.5 -> 2, 3.5 -> 4); a value
//     that does not fit in an int becomes the sentinel.
//   - One cell is 5 world units; the grid is centred on the world origin and
//     row 0 lies at the largest z.
//   - Direction d (0..7) runs clockwise from "up" (towards row 0) and faces
//     the yaw angle d * pi/4; any other value is invalid.
//
// Everything reads the dimensions of the one current floor, which the floor
// map writes when it is built or restored. No operation has side effects.
#pragma once

#include "platform/d3dx9/d3dx9_math.h"

#include <cstdint>

namespace dunvel {

template <class T> struct horizontal_t {
    T x{}, y{};
    friend bool operator==(const horizontal_t&, const horizontal_t&) = default;
};

// Cells x0 <= x < x1, y0 <= y < y1; a single cell (x, y) is {x, y, x + 1, y + 1}.
template <class T> struct h_rect_t {
    T x0{}, y0{}, x1{}, y1{};
    friend bool operator==(const h_rect_t&, const h_rect_t&) = default;
};

// The centre of a cell rectangle (sentinel coordinates give NaN).
horizontal_t<float> h_rect_center(const h_rect_t<int>& r);

}  // namespace dunvel

namespace dunvel::stratum {

using grid_no = int32_t;

inline constexpr grid_no no_grid = -1;
inline constexpr int32_t no_cell_coord = INT32_MIN;  // 0x80000000
inline constexpr horizontal_t<int> no_cell_point{no_cell_coord, no_cell_coord};
inline constexpr float world_cell_size = 5.0f;

// The current floor's size: zero at start, kept between floors.
extern uint32_t floor_width;
extern uint32_t floor_height;
extern uint32_t floor_cell_count;
// Writes all three together.
void set_floor_size(uint32_t width, uint32_t height);

// Grid numbers and points.
grid_no to_grid_no(horizontal_t<int> p);
grid_no float_to_grid_no(horizontal_t<float> p);
horizontal_t<int> from_grid_no(grid_no n);
horizontal_t<float> point_to_float(horizontal_t<int> p);
horizontal_t<int> point_from_float(horizontal_t<float> p);
// One coordinate: nearest integer, ties to even; NaN or out of range -> 0x80000000.
int32_t round_coord(float v);

// The point between two rectangles' centres (the centre of a when a == b).
horizontal_t<float> rects_midpoint(const h_rect_t<int>& a, const h_rect_t<int>& b);

// One axis between grid and world; NaN stays NaN.
float grid_x_to_world(float x);
float grid_y_to_world(float y);
float world_x_to_grid(float x);
float world_z_to_grid(float z);

D3DXVECTOR3 point_to_world(horizontal_t<float> p);
// As point_to_world, at the given height (a NaN height leaves y at 0).
D3DXVECTOR3 point_to_world_at(horizontal_t<float> p, float height);
D3DXVECTOR3 int_point_to_world(horizontal_t<int> p);
D3DXVECTOR3 grid_no_to_world(grid_no n);
D3DXVECTOR3 cell_to_world(const h_rect_t<int>& r);

// Directions; both tables answer the zero entry outside 0..7.
horizontal_t<int> dir_offset(int d);
horizontal_t<float> dir_unit_vector(int d);
// Yaw of a world vector (y ignored); NaN for a vector with x = z = 0.
float vector_angle(const D3DXVECTOR3& v);
// Yaw of a grid offset; NaN for (0, 0).
float offset_angle(horizontal_t<int> d);
// Nearest direction to a yaw angle; -1 for NaN (or an infinite angle).
int angle_to_dir(float a);
// d turned by n eighths, for any sign of n; -1 when d is not 0..7.
int rotate_dir(int d, int n);

}  // namespace dunvel::stratum
