/*
 * Checks the conversions between cell coordinates, grid numbers, floating points and world
 * positions, and the eight-way direction helpers. Grid numbers and world positions depend on a
 * floor size held as shared state, so the fixture sets 21 x 15 before each test and clears it
 * afterwards. Values without a cell travel as sentinels: S in integer coordinates, NaN in floats
 * and -1 for grid numbers and directions.
 */
#include "battle/floor/stratum_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace dunvel;
using namespace dunvel::stratum;

constexpr int S = no_cell_coord;
const float nan_f = std::numeric_limits<float>::quiet_NaN();

class GridGeometry : public ::testing::Test {
protected:
    void SetUp() override { set_floor_size(21, 15); }
    void TearDown() override { set_floor_size(0, 0); }
};

TEST_F(GridGeometry, GridNumbersAndTheirSentinels) {
    struct Case {
        horizontal_t<int> p;
        grid_no n;
    };
    // A number is x + y * 21, so the last cell is 20 + 14 * 21 = 314. Each axis is checked by
    // itself: {21, 0} would otherwise pass as 21, the number of cell {0, 1}.
    const Case to[] = {{{0, 0}, 0}, {{20, 14}, 314}, {{21, 0}, -1}, {{0, 15}, -1}, {{-1, 3}, -1}, {{S, S}, -1}};
    for (const auto& c : to) EXPECT_EQ(to_grid_no(c.p), c.n) << c.p.x << "," << c.p.y;

    const Case from[] = {{{20, 14}, 314}, {{0, 1}, 21}, {{S, S}, 315}, {{S, S}, -1}, {{S, S}, INT32_MIN}};
    for (const auto& c : from) EXPECT_EQ(from_grid_no(c.n), c.p) << c.n;

    set_floor_size(0, 0);
    EXPECT_EQ(from_grid_no(0), no_cell_point) << "no floor: no cell, and no division by zero";
    EXPECT_EQ(to_grid_no({0, 0}), -1);
}

TEST_F(GridGeometry, FloatingPointsRoundHalfToEvenAndCarryTheSentinel) {
    struct Case {
        horizontal_t<float> p;
        horizontal_t<int> q;
    };
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. NaN and values too large for
    // an int become S, on their own axis alone.
    const Case cases[] = {
        {{2.5f, -0.5f}, {2, 0}},   {{3.5f, -2.5f}, {4, -2}}, {{nan_f, 1.49f}, {S, 1}},
        {{1e20f, -1e20f}, {S, S}}, {{-1.5f, 0.51f}, {-2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(point_from_float(c.p), c.q) << c.p.x << "," << c.p.y;

    const horizontal_t<float> f = point_to_float({S, 7});
    EXPECT_TRUE(std::isnan(f.x));
    EXPECT_EQ(f.y, 7.0f);
    EXPECT_EQ(float_to_grid_no({20.4f, 13.5f}), 314);
    EXPECT_EQ(float_to_grid_no({nan_f, 0.0f}), -1);
}

TEST_F(GridGeometry, RectangleCentresAndMidpoints) {
    // The far edges are excluded, so a centre is (x0 + x1 - 1) / 2: here (4 + 6 - 1) / 2 = 4.5. A
    // one-cell rectangle has its own cell as centre.
    const auto c = h_rect_center({4, 6, 6, 8});
    EXPECT_EQ(c.x, 4.5f);
    EXPECT_EQ(c.y, 6.5f);
    const auto one = h_rect_center({3, 5, 4, 6});
    EXPECT_EQ(one.x, 3.0f);
    EXPECT_EQ(one.y, 5.0f);
    const auto sentinel = h_rect_center({S, 2, static_cast<int>(0x80000001u), 3});
    EXPECT_TRUE(std::isnan(sentinel.x));
    EXPECT_EQ(sentinel.y, 2.0f);

    const auto same = rects_midpoint({4, 6, 6, 8}, {4, 6, 6, 8});
    EXPECT_EQ(same.x, 4.5f);
    const auto mid = rects_midpoint({0, 0, 1, 1}, {4, 2, 5, 3});
    EXPECT_EQ(mid.x, 2.0f);
    EXPECT_EQ(mid.y, 1.0f);
}

TEST_F(GridGeometry, WorldMappingIsCentredWithRowZeroFarthest) {
    set_floor_size(20, 10);
    struct Case {
        horizontal_t<int> cell;
        D3DXVECTOR3 world;
    };
    // Cells are 5 units wide. On 20 x 10, x maps to (x - 10) * 5 and row y to (4 - y) * 5, so row
    // 9 lies at -25.
    const Case cases[] = {{{0, 0}, {-50, 0, 20}}, {{19, 9}, {45, 0, -25}}, {{10, 4}, {0, 0, 0}}};
    for (const auto& c : cases) EXPECT_EQ(int_point_to_world(c.cell), c.world) << c.cell.x << "," << c.cell.y;
    EXPECT_EQ(grid_no_to_world(0), (D3DXVECTOR3{-50, 0, 20}));
    EXPECT_EQ(cell_to_world({10, 4, 11, 5}), (D3DXVECTOR3{0, 0, 0}));
    EXPECT_EQ(world_x_to_grid(-50.0f), 0.0f);
    EXPECT_EQ(world_z_to_grid(20.0f), 0.0f);
    EXPECT_EQ(world_z_to_grid(-25.0f), 9.0f);
    EXPECT_EQ(point_to_world_at({10, 4}, 2.5f).y, 2.5f);
    EXPECT_EQ(point_to_world_at({10, 4}, nan_f).y, 0.0f);
    EXPECT_TRUE(std::isnan(grid_x_to_world(nan_f)));
}

TEST(GridDirections, TablesAnglesAndRotation) {
    EXPECT_EQ(dir_offset(3), (horizontal_t<int>{1, 1}));
    EXPECT_EQ(dir_offset(8), (horizontal_t<int>{}));
    EXPECT_EQ(dir_unit_vector(-1), (horizontal_t<float>{}));
    EXPECT_EQ(dir_unit_vector(7).x, static_cast<float>(-1.0 / std::sqrt(2.0)));
    EXPECT_EQ(dir_unit_vector(2), (horizontal_t<float>{1.0f, 0.0f}));

    const float pi = std::numbers::pi_v<float>;
    struct Angle {
        float a;
        int dir;
    };
    // Directions are 45 degree sectors, taken to the nearest. Just under a full turn wraps to 0,
    // and -405 degrees equals 315, which is direction 7.
    const Angle angles[] = {{0.0f, 0},      {pi / 2, 2},           {-pi / 4, 7}, {nan_f, -1},
                            {2 * pi - 1e-6f, 0}, {-9 * pi / 4, 7}, {pi, 4},      {std::numeric_limits<float>::infinity(), -1}};
    for (const auto& c : angles) EXPECT_EQ(angle_to_dir(c.a), c.dir) << c.a;

    struct Rotate {
        int d, n, out;
    };
    // Turns count modulo 8, negative ones included: -17 ends at 7. INT32_MAX leaves 7, and 3 + 7
    // wraps to 2, though adding first would overflow. An invalid direction stays -1 even for a
    // turn of 0.
    const Rotate rotations[] = {{7, 1, 0}, {0, -1, 7}, {0, -17, 7}, {8, 0, -1}, {-1, 1, -1}, {3, INT32_MAX, 2}};
    for (const auto& c : rotations) EXPECT_EQ(rotate_dir(c.d, c.n), c.out) << c.d << " " << c.n;

    // A purely vertical vector has no heading, so the result is NaN, not 0, which would mean
    // direction 0.
    EXPECT_TRUE(std::isnan(vector_angle({0, 3, 0})));
    EXPECT_EQ(vector_angle({1, 0, 0}), 1.5707964f);
    EXPECT_EQ(angle_to_dir(vector_angle({0, 0, 1})), 0) << "+z faces row 0";
    EXPECT_TRUE(std::isnan(offset_angle({0, 0})));
    for (int d = 0; d < 8; ++d) EXPECT_EQ(angle_to_dir(offset_angle(dir_offset(d))), d) << d;
}

}  // namespace
