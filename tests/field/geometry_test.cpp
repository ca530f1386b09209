#include "field/geometry.h"

#include "device/d3d_object.h"
#include "engine/graphic_services.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace geometry_test {

using namespace dunvel::field;

constexpr double kPi = 3.14159265358979323846;

void expect_near(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

D3DXVECTOR3 turn(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

TEST(Geometry, AlignMatrixTurnsEachVectorOntoItsTarget) {
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    D3DXMATRIX m;
    AlignMatrix(&m, x, x, z, z);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m(r, c), r == c ? 1.0f : 0.0f, 1e-6f) << r << "," << c;
    }

    // Opposite vectors: half a turn about Y x from1 = (0, 0, -1), so x and y
    // flip and z stays.
    AlignMatrix(&m, x, -x, z, z);
    expect_near(turn(x, m), -x);
    expect_near(turn(y, m), -y);
    expect_near(turn(z, m), z);

    // A general case: x onto y, then the turned z onto x. The angle comes
    // from the arcsine of a float near 1, good to a few 1e-4 there.
    AlignMatrix(&m, x, y, z, x);
    expect_near(turn(x, m), y, 1e-3f);
    expect_near(turn(z, m), x, 1e-3f);

    D3DXVECTOR3 axis;
    float angle = 0;
    EXPECT_EQ(AxisAngleBetween(y, y, &axis, &angle), &axis);
    expect_near(axis, D3DXVECTOR3(-1, 0, 0));  // Y x y vanishes: Z x y
    EXPECT_EQ(angle, 0.0f);
}

TEST(Geometry, PerpendicularUnitFallsBackToZForAVectorAlongY) {
    const D3DXVECTOR3 n(0, 1, 0);
    D3DXVECTOR3 out;
    expect_near(*PerpendicularUnit(&out, n, D3DXVECTOR3(0, 3, 0)), D3DXVECTOR3(0, 0, 1));
    expect_near(*PerpendicularUnit(&out, n, D3DXVECTOR3(2, 5, 0)), D3DXVECTOR3(1, 0, 0));
    // An axis along X and a hint along X: Y stands in.
    expect_near(*PerpendicularUnit(&out, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(-4, 0, 0)), D3DXVECTOR3(0, 1, 0));
}

TEST(Geometry, PointInTriangleSeesOnlyXAndZ) {
    const D3DXVECTOR3 a(0, 0, 0), b(2, 0, 0), c(0, 1, 2);
    struct Case {
        D3DXVECTOR3 p;
        int inside;
    };
    const Case cases[] = {
        {{0.5f, 9.0f, 0.5f}, 1},   // inside, far above
        {{1.0f, -3.0f, 0.0f}, 1},  // on edge a-b
        {{1.0f, 0.0f, 1.0f}, 1},   // on edge b-c
        {{0.0f, 0.0f, 0.0f}, 1},   // a corner
        {{1.5f, 0.0f, 1.5f}, 0},   // beyond b-c
        {{-0.1f, 0.0f, 0.5f}, 0},  // left of a-c
    };
    for (const Case& k : cases) EXPECT_EQ(PointInTriangleXZ(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.z;
    // A triangle standing upright along x has no area seen from above.
    EXPECT_EQ(PointInTriangleXZ(D3DXVECTOR3(1, 0, 0), a, b, D3DXVECTOR3(1, 2, 0)), 0);
}

TEST(Geometry, ClosestPointsOfLines) {
    D3DXVECTOR3 on1, on2;
    float s = 0, t = 0;
    // Crossing lines: the crossing twice.
    EXPECT_EQ(ClosestPointsOfLines(&on1, &on2, &s, &t, {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}), 1);
    expect_near(on1, D3DXVECTOR3(1, 1, 0));
    expect_near(on2, D3DXVECTOR3(1, 1, 0));
    EXPECT_NEAR(s, 0.5f, 1e-6f);
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    // Skew lines, beyond the segments' ends.
    EXPECT_EQ(ClosestPointsOfLines(&on1, &on2, &s, &t, {0, 0, 0}, {1, 0, 0}, {3, 1, 1}, {3, 2, 1}), 1);
    expect_near(on1, D3DXVECTOR3(3, 0, 0));
    expect_near(on2, D3DXVECTOR3(3, 0, 1));
    EXPECT_NEAR(s, 3.0f, 1e-6f);
    EXPECT_NEAR(t, -1.0f, 1e-6f);
    // Parallel lines.
    EXPECT_EQ(ClosestPointsOfLines(&on1, &on2, &s, &t, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {4, 1, 0}), 0);
}

TEST(Geometry, AnglesOnTheGround) {
    struct Yaw {
        D3DXVECTOR3 v;
        double angle;
    };
    const Yaw yaws[] = {
        {{1, 0, 0}, 0.0}, {{0, 0, 1}, kPi / 2}, {{-1, 0, 0}, kPi}, {{0, 0, -1}, 3 * kPi / 2}, {{1, 7, -1}, 7 * kPi / 4},
    };
    for (const Yaw& y : yaws) {
        const double got = YawOfVector(y.v);
        EXPECT_NEAR(got, y.angle, 1e-6) << y.v.x << "," << y.v.z;
        EXPECT_GE(got, 0.0);
        EXPECT_LT(got, 2 * kPi);
    }
    struct Difference {
        double a, b, d;
    };
    const Difference differences[] = {
        {0.1, 2 * kPi - 0.1, 0.2}, {2 * kPi - 0.1, 0.1, 0.2}, {0.0, kPi, kPi}, {-kPi / 2, kPi / 2, kPi},
        {1.0, 1.0 + 4 * kPi, 0.0}, {3.0, 1.0, 2.0},
    };
    for (const Difference& d : differences) {
        EXPECT_NEAR(AngleDifference(d.a, d.b), d.d, 1e-6) << d.a << " " << d.b;
    }
}

TEST(Geometry, ScreenRayThroughTheCentreRunsAlongTheView) {
    D3DApplication& app = dunvel::graphic_services::d3d();
    const D3DApplication saved = app;
    app.back_buffer_width = 1280;
    app.back_buffer_height = 720;
    const D3DXVECTOR3 eye(3, 4, -5), at(1, 1, 1), up(0, 1, 0);
    D3DXMatrixLookAtLH(&app.view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&app.projection, 0.8f, 1280.0f / 720.0f, 0.1f, 100.0f);
    D3DXMatrixIdentity(&app.world);

    D3DXVECTOR3 origin, direction;
    EXPECT_EQ(ScreenRay(&origin, &direction, 640, 360, nullptr), 1);
    expect_near(origin, eye, 1e-4f);
    D3DXVECTOR3 along = at - eye, unit;
    D3DXVec3Normalize(&along, &along);
    D3DXVec3Normalize(&unit, &direction);
    expect_near(unit, along, 1e-5f);

    // The rectangle's size stands in for the back buffer's; its corner maps
    // to the edge of the view cone.
    const RECT area{0, 0, 200, 100};
    EXPECT_EQ(ScreenRay(&origin, &direction, 100, 50, &area), 1);
    D3DXVec3Normalize(&unit, &direction);
    expect_near(unit, along, 1e-5f);
    EXPECT_EQ(ScreenRay(&origin, &direction, 200, 50, &area), 1);
    D3DXVECTOR3 in_view;
    D3DXVec3TransformNormal(&in_view, &direction, &app.view);
    EXPECT_NEAR(in_view.x / in_view.z, 1.0f / app.projection._11, 1e-5f);
    app = saved;
}

}  // namespace
