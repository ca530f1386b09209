/*
 * Checks the D3DX matrix, quaternion, plane and vector functions against results worked out by
 * hand. Points are row vectors multiplied from the left, so in a product the left matrix acts
 * first, and a positive quarter turn about z takes x to y. Tests build a matrix, send points
 * through it with `transform` and compare with a tolerance; exact comparison is kept for results
 * that floats hold exactly or that must be left untouched. Several tests also check that the
 * output may be one of the inputs, and what is returned and left unwritten on failure. The tests
 * share constants and helpers but no changing state.
 */
#include "platform/d3dx9.h"
#include "platform/d3dx9/d3dx9_quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// Allows for float rounding on values of about one to ten. Tests with larger numbers pass a wider
// tolerance.
constexpr float eps = 1e-5f;

// Compares element by element and labels a mismatch counting from one, so row 0, column 3 is
// reported as _14. A tolerance of 0 demands equal values.
void expect_matrix(const D3DXMATRIX& got, const D3DXMATRIX& want, float tolerance = eps) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(got.m[i][j], want.m[i][j], tolerance) << "element _" << i + 1 << j + 1;
        }
    }
}

void expect_vector(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tolerance = eps) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Gives the result by value, so a point can be sent through a matrix inside an expression. The
// homogeneous divide of TransformCoord applies here too, which the projection tests rely on.
D3DXVECTOR3 transform(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    return *D3DXVec3TransformCoord(&out, &v, &m);
}

TEST(D3DXMatrix, MultiplyAppliesTheLeftMatrixFirst) {
    const D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const D3DXMATRIX b(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1);
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, &a, &b);
    // Row 1 of a times b: (1*2 + 4*1, 2*3 + 4*1, 3*4 + 4*1, 4*1).
    EXPECT_EQ(r, D3DXMATRIX(6, 10, 16, 4, 18, 26, 36, 8, 30, 42, 56, 12, 42, 58, 76, 16));
    // The operator and the function must agree on the order of the factors.
    EXPECT_EQ(a * b, r);

    // Output aliasing an input.
    D3DXMATRIX c = a;
    // If results were written straight into the output, later elements of a row would be computed
    // from entries already overwritten.
    D3DXMatrixMultiply(&c, &c, &b);
    EXPECT_EQ(c, r);

    // Translate, then scale: the translation is scaled too.
    D3DXMATRIX t, s;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXMatrixScaling(&s, 2, 2, 2);
    // With t * s the origin first moves to (1,2,3) and is then doubled to (2,4,6). With s * t the
    // scaling leaves the origin in place and just the move remains.
    expect_vector(transform({0, 0, 0}, t * s), {2, 4, 6});
    expect_vector(transform({0, 0, 0}, s * t), {1, 2, 3});
}

TEST(D3DXVec3TransformCoordArray, TransformsEachPointWithItsOwnStridesInPlaceToo) {
    // The shadow quad's layout: a point, then a colour and texture coordinates.
    struct vertex_t {
        D3DXVECTOR3 p;
        uint32_t colour;
        float u, v;
    };
    // The third vertex lies past the count of 2 passed below and shows that the call stops in
    // time.
    vertex_t quad[3] = {{{-0.5f, 0, -0.5f}, 7u, 0, 0}, {{0.5f, 0, -0.5f}, 7u, 1, 0}, {{0.5f, 2, 0.5f}, 7u, 1, 1}};
    D3DXMATRIX scaling, translation, m;
    // A y scale of 0 flattens the quad, and the translation then lifts it to 0.2. The first corner
    // goes (-0.5, 0, -0.5) to (-2, 0, -2) to (8, 0.2, -5).
    D3DXMatrixScaling(&scaling, 4, 0, 4);
    D3DXMatrixTranslation(&translation, 10, 0.2f, -3);
    D3DXMatrixMultiply(&m, &scaling, &translation);
    EXPECT_EQ(D3DXVec3TransformCoordArray(&quad[0].p, sizeof(vertex_t), &quad[0].p, sizeof(vertex_t), &m, 2), &quad[0].p);
    expect_vector(quad[0].p, {8.0f, 0.2f, -5.0f});
    expect_vector(quad[1].p, {12.0f, 0.2f, -5.0f});
    expect_vector(quad[2].p, {0.5f, 2.0f, 0.5f});  // past the count: untouched
    // Output with a stride must write just the 12 bytes of each point and leave the fields between
    // them alone.
    EXPECT_EQ(quad[1].colour, 7u);
    EXPECT_EQ(quad[1].u, 1.0f);

    // Packed output from a strided input, divided by w.
    D3DXMATRIX half;
    D3DXMatrixIdentity(&half);
    // With _44 = 2 each point ends up with w = 2, so the divide halves it: (12, 0.2, -5) becomes
    // (6, 0.1, -2.5).
    half._44 = 2.0f;
    D3DXVECTOR3 packed[2];
    D3DXVec3TransformCoordArray(packed, sizeof(D3DXVECTOR3), &quad[1].p, sizeof(vertex_t), &half, 2);
    expect_vector(packed[0], {6.0f, 0.1f, -2.5f});
    expect_vector(packed[1], {0.25f, 1.0f, 0.25f});
}

TEST(D3DXVec3Project, MapsThroughTheWorldOntoTheViewportWithYDownwards) {
    D3DVIEWPORT9 viewport{};
    viewport.X = 10;
    viewport.Y = 20;
    viewport.Width = 200;
    viewport.Height = 100;
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    D3DXMATRIX world;
    // The doubled x tells a world matrix that is applied from one that is ignored: x = 0.5 has to
    // land on the right edge of the viewport.
    D3DXMatrixScaling(&world, 2.0f, 1.0f, 1.0f);
    struct Case {
        D3DXVECTOR3 in, want;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, {110.0f, 70.0f, 0.0f}},
        {{0.5f, 1.0f, 0.5f}, {210.0f, 20.0f, 0.5f}},
        {{-0.5f, -1.0f, 1.0f}, {10.0f, 120.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        D3DXVECTOR3 out;
        // Null projection and view matrices count as identity. For the second case x becomes 1,
        // giving 10 + (1 + 1) * 200 / 2 = 210, and y = 1 gives 20 + (1 - 1) * 100 / 2 = 20, the
        // top edge.
        EXPECT_EQ(D3DXVec3Project(&out, &c.in, &viewport, nullptr, nullptr, &world), &out);
        expect_vector(out, c.want);
    }
}

TEST(D3DXVec3Unproject, TakesViewportPixelsBackThroughTheInverse) {
    D3DVIEWPORT9 viewport{};
    viewport.X = 10;
    viewport.Y = 20;
    viewport.Width = 200;
    viewport.Height = 100;
    // MinZ stays 0 from the initialiser, so depth maps to itself as in the projection test.
    viewport.MaxZ = 1.0f;
    D3DXMATRIX world;
    D3DXMatrixScaling(&world, 2.0f, 1.0f, 1.0f);
    // The pixels of the projection test, back to where they came from.
    const D3DXVECTOR3 pixels[] = {{110.0f, 70.0f, 0.0f}, {210.0f, 20.0f, 0.5f}, {10.0f, 120.0f, 1.0f}};
    const D3DXVECTOR3 points[] = {{0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.5f}, {-0.5f, -1.0f, 1.0f}};
    for (size_t i = 0; i < 3; ++i) {
        D3DXVECTOR3 out;
        // The inverse path: pixel (210, 20) is the corner (1, 1) of the view volume, and undoing
        // the doubled x gives (0.5, 1).
        EXPECT_EQ(D3DXVec3Unproject(&out, &pixels[i], &viewport, nullptr, nullptr, &world), &out);
        expect_vector(out, points[i]);
    }
    // A y scale of 0 has no inverse, so there is no way back from the pixel and the call returns
    // null instead of the output pointer.
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1.0f, 0.0f, 1.0f);
    D3DXVECTOR3 out(7.0f, 7.0f, 7.0f);
    EXPECT_EQ(D3DXVec3Unproject(&out, &pixels[0], &viewport, nullptr, nullptr, &flat), nullptr);
}

TEST(D3DXPlaneFromPoints, UnitNormalByTheWindingOfThePoints) {
    const D3DXVECTOR3 a(0.0f, 2.0f, 0.0f), b(1.0f, 2.0f, 0.0f), c(0.0f, 2.0f, 3.0f);
    D3DXPLANE plane;
    EXPECT_EQ(D3DXPlaneFromPoints(&plane, &a, &b, &c), &plane);
    // (1, 0, 0) x (0, 0, 3) = (0, -3, 0): the plane y = 2 facing down.
    EXPECT_FLOAT_EQ(plane.a, 0.0f);
    EXPECT_FLOAT_EQ(plane.b, -1.0f);
    EXPECT_FLOAT_EQ(plane.c, 0.0f);
    // d is minus the dot product of the unit normal and a point of the plane: -(-1 * 2) = 2.
    // Swapping the last two points reverses the winding, which negates both the normal and d.
    EXPECT_FLOAT_EQ(plane.d, 2.0f);
    D3DXPlaneFromPoints(&plane, &a, &c, &b);
    EXPECT_FLOAT_EQ(plane.b, 1.0f);
    EXPECT_FLOAT_EQ(plane.d, -2.0f);
}

TEST(D3DXMatrix, IdentityAndItsTest) {
    // Starts with nines everywhere, so an element that the identity call fails to write is
    // noticed.
    D3DXMATRIX m(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    D3DXMatrixIdentity(&m);
    EXPECT_EQ(m, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
    // The identity test is exact: even 1e-7 in one element makes it false.
    m._42 = 1e-7f;
    EXPECT_FALSE(D3DXMatrixIsIdentity(&m));
}

TEST(D3DXMatrix, RotationsAreLeftHanded) {
    struct Case { const char* name; D3DXMATRIX m; D3DXVECTOR3 in, out; };
    D3DXMATRIX x, y, z, axis_z, axis_diag;
    D3DXMatrixRotationX(&x, pi / 2);
    D3DXMatrixRotationY(&y, pi / 2);
    D3DXMatrixRotationZ(&z, pi / 2);
    // The axis has length 2, so a rotation that used it as it stands would distort the result.
    const D3DXVECTOR3 long_z(0, 0, 2), diag(1, 1, 1);
    D3DXMatrixRotationAxis(&axis_z, &long_z, pi / 2);
    // A third of a turn about the diagonal moves the axes round in a cycle, x to y and y to z,
    // which gives whole numbers to compare with.
    D3DXMatrixRotationAxis(&axis_diag, &diag, 2 * pi / 3);
    const Case cases[] = {
        {"x", x, {0, 1, 0}, {0, 0, 1}},
        {"y", y, {0, 0, 1}, {1, 0, 0}},
        {"z", z, {1, 0, 0}, {0, 1, 0}},
        {"axis z", axis_z, {1, 0, 0}, {0, 1, 0}},  // the axis is normalised first
        {"axis (1,1,1)", axis_diag, {1, 0, 0}, {0, 1, 0}},
        {"axis (1,1,1)", axis_diag, {0, 1, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_vector(transform(c.in, c.m), c.out);
    }
    // The rotation matrix itself: cos on the diagonal, +sin above it for z.
    D3DXMATRIX z30;
    // Thirty degrees tells sine (0.5) from cosine (0.866), which the quarter turns above cannot do
    // for the signs and places of all four elements.
    D3DXMatrixRotationZ(&z30, pi / 6);
    const float c30 = std::sqrt(3.0f) / 2;
    expect_matrix(z30, {c30, 0.5f, 0, 0, -0.5f, c30, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(D3DXMatrix, YawPitchRollRollsFirstThenPitchesThenYaws) {
    D3DXMATRIX m;
    // Two quarter turns in a row expose the order. If yaw came first it would leave y alone, and
    // the pitch would then give z instead of x.
    D3DXMatrixRotationYawPitchRoll(&m, pi / 2, pi / 2, 0);
    expect_vector(transform({0, 1, 0}, m), {1, 0, 0});  // pitch takes y to z, yaw takes z to x
    D3DXMatrixRotationYawPitchRoll(&m, pi / 2, 0, pi / 2);
    expect_vector(transform({1, 0, 0}, m), {0, 1, 0});  // roll takes x to y, yaw keeps y
    D3DXMatrixRotationYawPitchRoll(&m, 0, 0, 0);
    // Zero angles must give the identity exactly, so the tolerance is 0.
    expect_matrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);
}

TEST(D3DXMatrix, QuaternionRotationMatchesAxisRotation) {
    // A quaternion holds the sine and cosine of half the angle, so a turn of 90 degrees uses pi /
    // 4.
    const float h = std::sin(pi / 4);
    D3DXQUATERNION q(0, 0, h, std::cos(pi / 4));  // 90 degrees about z
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    expect_vector(transform({1, 0, 0}, m), {0, 1, 0});
}

TEST(D3DXMatrix, QuaternionOfYawPitchRollTurnsAsTheMatrix) {
    struct Case {
        float yaw, pitch, roll;
    };
    // Angles of mixed sign, single quarter turns, and a yaw and roll beyond a quarter turn. The
    // matrices are compared instead of the quaternions because q and -q describe the same turn.
    for (const Case& c : {Case{0.3f, -0.7f, 1.1f}, Case{pi / 2, 0, 0}, Case{0, pi / 2, 0}, Case{-2.5f, 0.4f, -pi}}) {
        D3DXQUATERNION q;
        ASSERT_EQ(D3DXQuaternionRotationYawPitchRoll(&q, c.yaw, c.pitch, c.roll), &q);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
        D3DXMATRIX from_q, from_angles;
        D3DXMatrixRotationQuaternion(&from_q, &q);
        D3DXMatrixRotationYawPitchRoll(&from_angles, c.yaw, c.pitch, c.roll);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(from_q.m[i / 4][i % 4], from_angles.m[i / 4][i % 4], 1e-6f) << c.yaw << " " << i;
    }
    // A quarter yaw: half of 90 degrees about y.
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, pi / 2, 0, 0);
    EXPECT_NEAR(q.y, std::sin(pi / 4), 1e-6f);
    EXPECT_NEAR(q.w, std::cos(pi / 4), 1e-6f);
}

TEST(D3DXMatrix, QuaternionSlerpBlendsTheTurnAlongTheShortWay) {
    const D3DXVECTOR3 y(0, 1, 0);
    D3DXQUATERNION none(0, 0, 0, 1), quarter, out;
    D3DXQuaternionRotationAxis(&quarter, &y, pi / 2);
    // Halfway along a 90 degree turn is 45 degrees, and the quaternion stores half of that, hence
    // pi / 8.
    ASSERT_EQ(D3DXQuaternionSlerp(&out, &none, &quarter, 0.5f), &out);
    EXPECT_NEAR(out.y, std::sin(pi / 8), 1e-6f);
    EXPECT_NEAR(out.w, std::cos(pi / 8), 1e-6f);
    D3DXQuaternionSlerp(&out, &none, &quarter, 0.0f);
    EXPECT_NEAR(out.w, 1.0f, 1e-6f);
    D3DXQuaternionSlerp(&out, &none, &quarter, 1.0f);
    EXPECT_NEAR(out.y, quarter.y, 1e-6f);
    EXPECT_NEAR(out.w, quarter.w, 1e-6f);
    // The negated quaternion is the same turn: the blend goes the short way.
    const D3DXQUATERNION negated(-quarter.x, -quarter.y, -quarter.z, -quarter.w);
    D3DXQuaternionSlerp(&out, &none, &negated, 0.5f);
    // The result may come out with either sign, since both signs are the same turn, so only the
    // sizes of the components are compared.
    EXPECT_NEAR(std::fabs(out.y), std::sin(pi / 8), 1e-6f);
    EXPECT_NEAR(std::fabs(out.w), std::cos(pi / 8), 1e-6f);
    // Equal turns blend to themselves; `out` may be an argument.
    out = quarter;
    // Between equal turns the angle is zero, and the usual slerp weights would divide zero by
    // zero. A correct result also shows that the output may be the first input.
    D3DXQuaternionSlerp(&out, &out, &quarter, 0.3f);
    EXPECT_NEAR(out.y, quarter.y, 1e-6f);
    EXPECT_NEAR(out.w, quarter.w, 1e-6f);
}

TEST(D3DXMatrix, QuaternionOfAnAxisTurnsAsTheAxisMatrix) {
    // An axis of any length; the quaternion comes out of unit length.
    const D3DXVECTOR3 axis(0, 0, 3);
    D3DXQUATERNION q;
    ASSERT_EQ(D3DXQuaternionRotationAxis(&q, &axis, pi / 2), &q);
    EXPECT_NEAR(q.z, std::sin(pi / 4), 1e-6f);
    EXPECT_NEAR(q.w, std::cos(pi / 4), 1e-6f);
    // A slanted axis of no special length, with an angle that is no simple fraction of a turn,
    // fills all nine rotation elements of both matrices.
    const D3DXVECTOR3 slanted(1, 2, -0.5f);
    D3DXQuaternionRotationAxis(&q, &slanted, 1.1f);
    D3DXMATRIX from_q, from_axis;
    D3DXMatrixRotationQuaternion(&from_q, &q);
    D3DXMatrixRotationAxis(&from_axis, &slanted, 1.1f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(from_q.m[i / 4][i % 4], from_axis.m[i / 4][i % 4], 1e-6f) << i;
}

TEST(D3DXMatrix, AQuaternionProductTurnsByTheFirstThenTheSecond) {
    const D3DXVECTOR3 a1(1, 2, -0.5f), a2(0, 1, 0);
    D3DXQUATERNION q1, q2, both;
    D3DXQuaternionRotationAxis(&q1, &a1, 1.1f);
    D3DXQuaternionRotationAxis(&q2, &a2, pi / 2);
    ASSERT_EQ(D3DXQuaternionMultiply(&both, &q1, &q2), &both);
    D3DXMATRIX m1, m2, m;
    D3DXMatrixRotationQuaternion(&m1, &q1);
    D3DXMatrixRotationQuaternion(&m2, &q2);
    D3DXMatrixRotationQuaternion(&m, &both);
    // The quaternion product has the order of the matrix product: q1 turns first, as m1 does in m1
    // * m2.
    const D3DXMATRIX expected = m1 * m2;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-6f) << i;
    // Multiplying in place must give the very same bits as the separate output, so this comparison
    // has no tolerance.
    D3DXQuaternionMultiply(&q1, &q1, &q2);  // in place
    EXPECT_EQ(q1, both);
}

TEST(D3DXMatrix, ATransformationScalesTurnsThenMoves) {
    const D3DXVECTOR3 scaling(2, 3, 4), translation(10, 20, 30), z(0, 0, 1);
    D3DXQUATERNION quarter;
    D3DXQuaternionRotationAxis(&quarter, &z, pi / 2);  // x onto y
    D3DXMATRIX m;
    ASSERT_EQ(D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, nullptr, &quarter, &translation), &m);
    // (1,0,0) is scaled to (2,0,0), turned to (0,2,0) and moved to (10,22,30). Turning before
    // scaling would give a y of 23.
    expect_vector(transform({1, 0, 0}, m), {10, 22, 30});
    expect_vector(transform({0, 0, 1}, m), {10, 20, 34});
    // Each part may be null and then has no effect; with all of them null the result is exactly
    // the identity.
    ASSERT_EQ(D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), &m);
    expect_matrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);
    const D3DXMATRIX before = m;
    // A scaling centre makes the call return null, and the matrix must still hold the identity
    // from the call before.
    EXPECT_EQ(D3DXMatrixTransformation(&m, &z, nullptr, &scaling, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(m, before) << "a centre is refused";
}

TEST(D3DXMatrix, InverseOfScaleAndTranslation) {
    D3DXMATRIX s, t;
    D3DXMatrixScaling(&s, 2, 4, 8);
    D3DXMatrixTranslation(&t, 1, 2, 3);
    const D3DXMATRIX m = s * t;
    D3DXMATRIX inv;
    float det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
    // The determinant is the product of the scales, 2 * 4 * 8. The translation does not enter into
    // it.
    EXPECT_EQ(det, 64.0f);
    // (v * S + T)^-1: subtract T, then divide by S.
    expect_matrix(inv, {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1});

    const D3DXMATRIX general(2, 1, 0, 0, 1, 3, 1, 0, 0, 1, 4, 0, 5, -2, 1, 1);
    // The determinant pointer may be null. Instead of a table of values, the inverse is checked by
    // multiplying it back to the identity.
    ASSERT_NE(D3DXMatrixInverse(&inv, nullptr, &general), nullptr);
    expect_matrix(general * inv, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    // A singular matrix gives null and leaves the output alone.
    const D3DXMATRIX flat(1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // The second row of `flat` is twice the first, so the matrix cannot be inverted. The output
    // starts as `general` to show that it is not written, while the determinant is still reported
    // as 0.
    D3DXMATRIX untouched = general;
    EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &flat), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(untouched, general);
}

TEST(D3DXMatrix, DecomposeSplitsScaleRotationTranslation) {
    struct Case { const char* name; D3DXVECTOR3 scale; D3DXQUATERNION rotation; D3DXVECTOR3 move; };
    // sin and cos of 45 degrees, the components of a quarter-turn quaternion.
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"identity rotation", {2, 3, 4}, {0, 0, 0, 1}, {5, 6, 7}},
        {"z quarter turn", {2, 3, 4}, {0, 0, h, h}, {5, 6, 7}},
        {"x half turn", {1, 1, 1}, {1, 0, 0, 0}, {0, 0, 0}},  // trace -1: the x branch
        {"y half turn", {1, 2, 1}, {0, 1, 0, 0}, {0, -1, 0}},
        {"z half turn", {1, 1, 0.5f}, {0, 0, 1, 0}, {3, 0, 0}},
    };
    // The half turns have w = 0, so the rotation has to be recovered from the largest of the other
    // three components, one case for each axis. Unequal scales show that each scale is taken from
    // its own row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX s, r, t;
        D3DXMatrixScaling(&s, c.scale.x, c.scale.y, c.scale.z);
        D3DXMatrixRotationQuaternion(&r, &c.rotation);
        D3DXMatrixTranslation(&t, c.move.x, c.move.y, c.move.z);
        // Scale, then rotation, then translation: the order that decomposing takes a matrix apart
        // in.
        const D3DXMATRIX m = s * r * t;
        D3DXVECTOR3 scale, move;
        D3DXQUATERNION q;
        ASSERT_EQ(D3DXMatrixDecompose(&scale, &q, &move, &m), D3D_OK);
        expect_vector(scale, c.scale);
        expect_vector(move, c.move);
        EXPECT_NEAR(q.x, c.rotation.x, eps);
        EXPECT_NEAR(q.y, c.rotation.y, eps);
        EXPECT_NEAR(q.z, c.rotation.z, eps);
        EXPECT_NEAR(q.w, c.rotation.w, eps);
    }

    // A pure translation decomposes exactly.
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 10, -20, 0);
    D3DXVECTOR3 scale, move;
    D3DXQUATERNION q;
    ASSERT_EQ(D3DXMatrixDecompose(&scale, &q, &move, &t), D3D_OK);
    // With no rotation or scaling there is nothing to round, so the parts are compared exactly.
    EXPECT_EQ(scale, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(q, D3DXQUATERNION(0, 0, 0, 1));

    // A zero scale cannot be split.
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    // Known values to show that a refused decomposition leaves the scale output as it was.
    scale = {9, 9, 9};
    EXPECT_EQ(D3DXMatrixDecompose(&scale, &q, &move, &flat), D3DERR_INVALIDCALL);
    EXPECT_EQ(scale, D3DXVECTOR3(9, 9, 9));
}

TEST(D3DXMatrix, LookAtMovesTheEyeToTheOriginFacingPlusZ) {
    const D3DXVECTOR3 eye(0, 100, -100), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX v;
    D3DXMatrixLookAtLH(&v, &eye, &at, &up);
    const float a = std::sqrt(0.5f);
    // Axes x (1,0,0), y (0,a,a), z (0,-a,a) in the columns; the eye's offset in the last row.
    expect_matrix(v, {1, 0, 0, 0, 0, a, -a, 0, 0, a, a, 0, 0, 0, 200 * a, 1}, 1e-4f);
    // The distances here are about 141, where float rounding is coarser than eps, hence the
    // tolerance of 1e-4. The eye lands on the origin and the target lies straight ahead at
    // sqrt(100^2 + 100^2).
    expect_vector(transform(eye, v), {0, 0, 0}, 1e-4f);
    expect_vector(transform(at, v), {0, 0, std::sqrt(20000.0f)}, 1e-4f);
}

TEST(D3DXMatrix, PerspectiveMapsNearToZeroAndFarToOne) {
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, pi / 2, 2.0f, 1.0f, 101.0f);
    // A 90 degree view gives a y scale of 1 / tan(45) = 1, and the aspect ratio of 2 halves it for
    // x. Depth uses far / (far - near) = 101 / 100 = 1.01, and the 1 in the third row copies z
    // into w.
    expect_matrix(p, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0});
    expect_vector(transform({0, 0, 1}, p), {0, 0, 0});
    expect_vector(transform({0, 0, 101}, p), {0, 0, 1});
    // Before the divide this is (2, 2, 2 * 1.01 - 1.01) with w = 2, which gives (1, 1, 0.505).
    expect_vector(transform({4, 2, 2}, p), {1, 1, 0.505f});  // the frustum's corner line: x = 2z, y = z
}

TEST(D3DXMatrix, OrthoOffCenterMapsTheBoxOntoTheUnitCube) {
    D3DXMATRIX o;
    D3DXMatrixOrthoOffCenterLH(&o, -2.0f, 6.0f, 1.0f, 5.0f, 10.0f, 30.0f);
    // The arguments are left, right, bottom, top, near and far. The near lower left corner goes to
    // (-1,-1,0) and the middle of the box to depth 0.5, as depth runs from 0 to 1 and not from -1.
    expect_vector(transform({-2, 1, 10}, o), {-1, -1, 0});
    expect_vector(transform({6, 5, 30}, o), {1, 1, 1});
    expect_vector(transform({2, 3, 20}, o), {0, 0, 0.5f});
}

TEST(D3DXVector, BasicOperations) {
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
    D3DXVECTOR3 r;
    EXPECT_EQ(*D3DXVec3Cross(&r, &x, &y), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(*D3DXVec3Cross(&r, &y, &x), D3DXVECTOR3(0, 0, -1));
    const D3DXVECTOR3 v(3, 4, 12);
    EXPECT_EQ(D3DXVec3Length(&v), 13.0f);
    EXPECT_EQ(D3DXVec3Dot(&v, &v), 169.0f);
    const D3DXVECTOR3 w(3, 4, 0);
    EXPECT_EQ(*D3DXVec3Normalize(&r, &w), D3DXVECTOR3(0.6f, 0.8f, 0));
    const D3DXVECTOR3 zero(0, 0, 0);
    r = {5, 5, 5};
    // A zero vector has no direction. It normalises to zero instead of dividing by its length, and
    // the old (5,5,5) must be overwritten.
    EXPECT_EQ(*D3DXVec3Normalize(&r, &zero), zero);

    // A translation moves points but not directions; TransformCoord divides by w.
    const D3DXMATRIX m(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 20, 30, 2);
    const D3DXVECTOR3 p(1, 2, 3);
    // x is (1 * 2 + 10) / 2 = 6, the divide coming from _44 = 2. The normal leaves out the last
    // row and the divide, so it is simply doubled.
    EXPECT_EQ(*D3DXVec3TransformCoord(&r, &p, &m), D3DXVECTOR3(6, 12, 18));
    EXPECT_EQ(*D3DXVec3TransformNormal(&r, &p, &m), D3DXVECTOR3(2, 4, 6));
    r = p;
    EXPECT_EQ(*D3DXVec3TransformNormal(&r, &r, &m), D3DXVECTOR3(2, 4, 6));  // output aliasing input
}

TEST(D3DXMatrix, AlignedMatrixIsAlignedOnTheHeap) {
    for (int i = 0; i < 8; ++i) {
        auto p = std::make_unique<D3DXMATRIXA16>();
        // Instructions that load four floats at once from aligned memory fault on an address that
        // is not a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.get()) % 16, 0u);
    }
}

}  // namespace
