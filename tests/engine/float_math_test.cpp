// The float helpers: the wrap's edge table, the placement by two angles and
// a distance under both its names, and the double-precision trigonometry.
#include "engine/float_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace dunvel;

constexpr float pi = 3.14159265358979f;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

TEST(FloatMath, WrapModKeepsValuesInsideThePeriodAndNamesItsEdges) {
    struct Case {
        float x, period, expected;
    };
    const float two_pi = 2 * pi;
    // Negative values wrap upwards: -7.5 + 4 * 2 = 0.5. A zero or negative period gives 0 instead
    // of a division error. An infinite x goes to an edge, and +inf gives the period itself, so
    // callers can't rely on a result strictly below the period.
    const Case cases[] = {{-pi / 2, two_pi, 3 * pi / 2}, {two_pi, two_pi, 0.0f}, {-two_pi, two_pi, 0.0f},
                          {7.0f, 0.0f, 0.0f},           {1.0f, -1.0f, 0.0f},     {inf, two_pi, two_pi},
                          {-inf, two_pi, 0.0f},         {7.5f, 2.0f, 1.5f},      {-7.5f, 2.0f, 0.5f}};
    for (const Case& c : cases) EXPECT_NEAR(float_wrap_mod(c.x, c.period), c.expected, 1e-6f) << c.x << " " << c.period;
    // NaN cases stand apart because EXPECT_NEAR fails on a NaN. An infinite period also gives NaN,
    // even for a finite x.
    EXPECT_TRUE(std::isnan(float_wrap_mod(nan_value, two_pi)));
    EXPECT_TRUE(std::isnan(float_wrap_mod(1.0f, nan_value)));
    EXPECT_TRUE(std::isnan(float_wrap_mod(1.0f, inf)));
}

TEST(FloatMath, PolarOffsetAndTransformAxisByAnglesAreOneTurn) {
    D3DXVECTOR3 v;
    polar_offset(&v, 0.0f, 0.0f, 2.0f);
    EXPECT_EQ(v, D3DXVECTOR3(0, 0, 2));
    polar_offset(&v, pi / 2, 0.0f, 2.0f);
    EXPECT_NEAR(v.x, 2.0f, 1e-6f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
    const D3DXVECTOR3 t = transform_axis_by_angles(pi / 2, 0.0f, 1.75f);
    EXPECT_NEAR(t.x, 1.75f, 1e-6f);
    EXPECT_NEAR(t.y, 0.0f, 1e-6f);
    EXPECT_NEAR(t.z, 0.0f, 1e-6f);
    // A table of angles against the closed form and against polar_offset.
    const float angles[] = {0.0f, 0.3f, -1.2f, pi, 2.5f, -pi / 2};
    for (float yaw : angles) {
        for (float pitch : angles) {
            const float d = 3.0f;
            const D3DXVECTOR3 a = transform_axis_by_angles(yaw, pitch, d);
            polar_offset(&v, yaw, pitch, d);
            // Compared exactly: the two names must give the same floats, while the closed form
            // below is only met within rounding. Positive pitch points down, hence the minus sign
            // in y.
            EXPECT_EQ(a, v) << yaw << " " << pitch;
            EXPECT_NEAR(a.x, d * std::cos(pitch) * std::sin(yaw), 1e-5f) << yaw << " " << pitch;
            EXPECT_NEAR(a.y, -d * std::sin(pitch), 1e-5f) << yaw << " " << pitch;
            EXPECT_NEAR(a.z, d * std::cos(pitch) * std::cos(yaw), 1e-5f) << yaw << " " << pitch;
        }
    }
    D3DXMATRIX m, identity;
    D3DXMatrixIdentity(&identity);
    // The function returns its output pointer, which is dereferenced here. Zero angles must give
    // the exact identity, with no rounding residue.
    EXPECT_EQ(*rotation_matrix_xy(&m, 0.0f, 0.0f, 0.0f), identity);
}

TEST(FloatMath, TrigonometryRoundsTheDoubleResult) {
    // The expected value is computed in double and rounded to float once. A single-precision
    // routine may differ in the last bit and fail these exact checks.
    EXPECT_EQ(sinf_sse(0.5f), static_cast<float>(std::sin(0.5)));
    EXPECT_EQ(cosf_sse(0.5f), static_cast<float>(std::cos(0.5)));
    EXPECT_EQ(asinf_sse(0.5f), static_cast<float>(std::asin(0.5)));
    EXPECT_NEAR(asinf_sse(1.0f), pi / 2, 1e-6f);
    EXPECT_TRUE(std::isnan(asinf_sse(1.5f)));
    // Negative exponents give the reciprocal, 1 / (2 * 2). Both results are exact in binary, so no
    // tolerance is needed.
    EXPECT_EQ(powf_int(2.0f, -2), 0.25);
    EXPECT_EQ(powf_int(1.5f, 3), 3.375);
}

}  // namespace
