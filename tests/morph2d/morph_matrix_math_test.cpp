/*
 * Checks the matrix, target point, easing, cubic and string formatting code against values worked
 * out by hand. The matrix tests set factors and read the raw 16-float array, where elements 0 and
 * 5 hold the scale and 12 and 13 the translation. The target point tests feed fixed time steps,
 * because movement depends on the time between calls. Tests that build framework strings or maps
 * run on FrameworkTest, and the formatting test also counts blocks in the shared test allocator.
 */
#include "framework_support.h"

#include "morph2d/framework/morph_math.h"
#include "morph2d/framework/morph_matrix.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using morph2d_test::test_allocator;

// Copies the 16 floats behind the raw pointer into an array, so that one EXPECT_EQ compares whole
// matrices by value.
std::array<float, 16> values(const MorphMatrix44& m) {
    std::array<float, 16> out;
    for (int i = 0; i < 16; ++i) out[i] = m.GetArray()[i];
    return out;
}

TEST(MorphMatrix, PreTranslateThenPreScaleActBeforeTheExistingTransform) {
    MorphMatrix44 m;
    m.SetScale(2, 1);
    m.SetTranslateX(3);
    m.PreTranslate(1, 0);  // m12 += 1 x m0
    EXPECT_EQ(m.GetArray()[12], 5.0f);
    EXPECT_EQ(m.GetArray()[0], 2.0f);
    // The stored translation stays as it is: 4 x 1 + 5 = 9 below. Scaling after the move would
    // have doubled it to 10.
    m.PreScale(2, 1);  // row 0 doubles
    EXPECT_EQ(m.GetArray()[0], 4.0f);
    EXPECT_EQ(m.GetArray()[12], 5.0f);
    EXPECT_EQ(m.TransformX(1), 9.0f);
}

TEST(MorphMatrix, MultiplyMayWriteOverEitherOperand) {
    // A scales by (2, 3) then moves by (5, 7); B moves by (10, 20).
    const std::array<float, 16> a = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 7, 0, 1};
    const std::array<float, 16> b = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1};
    // The first operand acts first. a then b moves by 5 + 10 and 7 + 20; b then a scales b's move
    // before adding its own, 2 x 10 + 5 = 25 and 3 x 20 + 7 = 67.
    const std::array<float, 16> ab = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 15, 27, 0, 1};
    const std::array<float, 16> ba = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 25, 67, 0, 1};

    std::array<float, 16> out{}, left = a, right = b;
    MorphMatrix44::Multiply(a.data(), b.data(), out.data());
    EXPECT_EQ(out, ab);
    // The output is also an input here, so a cell written too early would spoil later sums. left
    // is set back to a afterwards because this call leaves the product in it.
    MorphMatrix44::Multiply(left.data(), right.data(), left.data());
    EXPECT_EQ(left, ab);
    left = a;
    MorphMatrix44::Multiply(right.data(), left.data(), right.data());
    EXPECT_EQ(right, ba);

    MorphMatrix44 m;
    m.CopyFrom(a.data());
    EXPECT_EQ(values(m), a);
    m.LoadIdentity();
    EXPECT_EQ(values(m), (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(MorphMatrix, InvertTransformUndoesTransform) {
    // Columns are scale x, scale y, translate x, translate y. No scale is zero, since it could not
    // be inverted. Second case, x = 12: 0.25 x 12 + 7 = 10, and (10 - 7) / 0.25 = 12.
    const float cases[][4] = {{2, 3, -1, 0.5f}, {0.25f, -4, 7, -2}, {-1.5f, 0.75f, 0, 100}};
    for (const auto& c : cases) {
        MorphMatrix44 m;
        m.SetScale(c[0], c[1]);
        m.SetTranslateX(c[2]);
        m.SetTranslateY(c[3]);
        for (float x : {-3.0f, 0.0f, 0.5f, 12.0f}) {
            EXPECT_NEAR(m.InvertTransformX(m.TransformX(x)), x, 1e-5f);
            EXPECT_NEAR(m.InvertTransformY(m.TransformY(x)), x, 1e-5f);
        }
    }
}

TEST(MorphMatrix, ViewRectanglesTakeTheBottomBeforeTheTop) {
    MorphViewMatrix view;
    EXPECT_EQ(view.GetScreenRight(), 0.0f);
    // The order is left, right, bottom, top. The wider maximum rectangle set next must not change
    // this one: the right edge stays 1.5, not 2.
    view.SetScreenRect(-1.5f, 1.5f, -1, 1);
    view.SetMaxScreenRect(-2, 2, -2, 2);
    view.SetMaxScale(4);
    view.SetMinScale(0.5f);
    EXPECT_EQ(view.GetScreenRight(), 1.5f);
    EXPECT_EQ(view.GetScreenBottom(), -1.0f);
    EXPECT_EQ(view.GetScreenTop(), 1.0f);

    mphRectF rect(1, 2, 10, 20);
    // Both opposite edges move outwards, so the size grows by twice the amount: X = 1 - 0.5, Width
    // = 10 + 2 x 0.5.
    rect.Grow(0.5f, 1);
    EXPECT_EQ(rect.X, 0.5f);
    EXPECT_EQ(rect.Y, 1.0f);
    EXPECT_EQ(rect.Width, 11.0f);
    EXPECT_EQ(rect.Height, 22.0f);
}

TEST(MorphTargetPoint, TheFirstAdvanceOnlyStartsTheClock) {
    MorphTargetPoint point;
    point.SetTarget(1, 0);
    point.Advance(1.0f / 30);
    EXPECT_EQ(point.GetX(), 0.0f);
    EXPECT_EQ(point.GetY(), 0.0f);
    // One frame later: the acceleration limit (4/30 over 4.5 frames) is the step.
    point.Advance(1.0f / 30);
    EXPECT_NEAR(point.GetX(), 4.0 / 30 / 4.5, 1e-6);
    EXPECT_EQ(point.GetY(), 0.0f);
}

TEST(MorphTargetPoint, SpeedIsBoundedAndFallsNearTheTarget) {
    MorphTargetPoint point;
    point.SetTarget(3, 4);
    // Kept out of the loop because this call only starts the clock and would record a step of
    // zero.
    point.Advance(1.0f / 30);
    std::vector<float> steps;
    for (int frame = 0; frame < 300; ++frame) {
        const float x = point.GetX(), y = point.GetY();
        point.Advance(1.0f / 30);
        steps.push_back(std::hypot(point.GetX() - x, point.GetY() - y));
    }
    float fastest = 0;
    for (float s : steps) fastest = std::max(fastest, s);
    EXPECT_LE(fastest, 0.13333334f + 1e-6f);
    EXPECT_GT(fastest, 0.13f);  // it does reach full speed over 5 units
    EXPECT_NEAR(point.GetX(), 3.0f, 0.01f);
    EXPECT_NEAR(point.GetY(), 4.0f, 0.01f);
    // Slowing down: the last moving steps shrink.
    size_t last = steps.size() - 1;
    while (last > 0 && steps[last] == 0) --last;
    // last is unsigned, so last - 3 would wrap round for a smaller value; the fatal assert ends
    // the test before that index is used.
    ASSERT_GT(last, 3u);
    EXPECT_LT(steps[last], steps[last - 3]);
    EXPECT_LT(steps[last - 3], fastest);
}

TEST(MorphTargetPoint, ATargetWithinTheEpsilonStopsButKeepsTheVelocity) {
    MorphTargetPoint point;
    point.SetTarget(1, 0);
    point.Advance(0.1f);
    point.Advance(1.0f / 30);
    point.Advance(1.0f / 30);
    const float vx = point.GetVelocityX();
    ASSERT_GT(vx, 0.0f);
    const float x = point.GetX();
    // The new target is 0.01 and 0.005 away, near enough to count as reached, so the position must
    // stay exactly equal.
    point.SetTarget(x + 0.01f, 0.005f);
    point.Advance(1.0f / 30);
    EXPECT_EQ(point.GetX(), x);
    EXPECT_EQ(point.GetVelocityX(), vx);
}

class MorphModelLayout : public morph2d_test::FrameworkTest {};

TEST_F(MorphModelLayout, LayoutKeysPlaceTheCanvas) {
    // A canvas 4 wide and 2 high starts at 2 / height per unit.
    struct row {
        std::vector<std::pair<const char*, float>> layout;
        float scale, tx, ty;
    };
    // Worked rows: width 2 gives scale 2 / 4 = 0.5, and center_x 0 then moves by 0 - 4 x 0.5 / 2 =
    // -1. height 1 gives 1 / 2 = 0.5, and center_y 1 gives 1 - 2 x 0.5 / 2 = 0.5. Where two keys
    // set the same value, the result depends on the map handing keys back in the order they were
    // added.
    const row rows[] = {
        {{}, 1.0f, 0, 0},
        {{{"width", 2}, {"center_x", 0}}, 0.5f, -1, 0},   // the canvas centre (x 2) lands on 0
        {{{"center_x", 0}, {"width", 2}}, 0.5f, -1, 0},   // scales come first whatever the order
        {{{"height", 4}, {"width", 2}}, 0.5f, 0, 0},      // the later key wins
        {{{"width", 2}, {"height", 4}}, 2.0f, 0, 0},
        {{{"x", 1}, {"right", 3}}, 1.0f, -1, 0},           // right: 3 - 4 x 1
        {{{"y", 5}, {"top", 2}, {"bottom", 1}}, 1.0f, 0, -1},
        {{{"height", 1}, {"center_y", 1}, {"left", 7}}, 0.5f, 7, 0.5f},
        {{{"unknown", 9}}, 1.0f, 0, 0},
    };
    for (const auto& r : rows) {
        MorphModelMatrix m(4, 2);
        mphMap<mphString, float> layout;
        for (const auto& [key, value] : r.layout) layout[key] = value;
        m.ApplyLayout(layout);
        const std::string shown = r.layout.empty() ? "" : r.layout[0].first;
        EXPECT_EQ(m.GetScaleX(), r.scale) << shown;
        EXPECT_EQ(m.GetScaleY(), r.scale) << shown;
        EXPECT_EQ(m.GetArray()[12], r.tx) << shown;
        EXPECT_EQ(m.GetArray()[13], r.ty) << shown;
    }
    MorphModelMatrix centred(4, 2);
    mphMap<mphString, float> layout;
    layout["width"] = 2;
    layout["center_x"] = 0;
    centred.ApplyLayout(layout);
    EXPECT_EQ(centred.TransformX(2), 0.0f);
}

TEST(MorphMath, AnglesAndEasing) {
    EXPECT_FLOAT_EQ(MorphMath::AngleBetweenDirections({0, 1}, {1, 0}), -MorphMath::Pi / 2);
    EXPECT_EQ(MorphMath::AngleBetweenDirections({0.6f, 0.8f}, {0.6f, 0.8f}), 0.0f);
    // From 170 degrees to -170 degrees is +20, not -340.
    const float a = MorphMath::DegToRad(170), b = MorphMath::DegToRad(-170);
    EXPECT_NEAR(MorphMath::AngleBetweenDirections({std::cos(a), std::sin(a)}, {std::cos(b), std::sin(b)}),
                20.0 / 180 * 3.14159265358979, 1e-5);
    // Input outside 0 to 1 is clamped. Inside, the curve is 0.5 - 0.5 cos(pi t), so a quarter
    // gives about 0.146.
    EXPECT_EQ(MorphMath::EaseSine(-0.5f), 0.0f);
    EXPECT_EQ(MorphMath::EaseSine(1.5f), 1.0f);
    EXPECT_NEAR(MorphMath::EaseSine(0.5f), 0.5f, 1e-7);
    EXPECT_NEAR(MorphMath::EaseSine(0.25f), 0.5 - 0.5 * std::sqrt(0.5), 1e-6);
    // X follows the sine: a cosine in X would give (0, 1) for this quarter turn.
    const Vector2 down = MorphMath::AngleToDirection(MorphMath::Pi / 2);
    EXPECT_NEAR(down.X, 1.0f, 1e-6);
    EXPECT_NEAR(down.Y, 0.0f, 1e-6);
    Vector2 v(3, 4);
    v.Normalize();
    EXPECT_FLOAT_EQ(v.X, 0.6f);
    EXPECT_FLOAT_EQ(v.Y, 0.8f);
}

TEST(MorphMath, CubicSolver) {
    // A linear time curve (control points 0, 1/3, 2/3, 1) gives back the time.
    const float p0 = 0, p1 = 1.0f / 3, p2 = 2.0f / 3, p3 = 1;
    // These points give a = b = 0 and c = 1 up to rounding, so the solver must cope with a
    // vanishing leading coefficient instead of dividing by it.
    const float a = p3 - 3 * p2 + 3 * p1 - p0, b = 3 * p2 - 6 * p1 + 3 * p0, c = 3 * p1 - 3 * p0;
    for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        EXPECT_NEAR(MorphMath::SolveCubicForBezier(a, b, c, p0 - t), t, 1e-6f) << t;
    }
    // t^3 = 1/8 (one real root): 0.5.
    EXPECT_NEAR(MorphMath::SolveCubicForBezier(1, 0, 0, -0.125f), 0.5f, 1e-6f);
    // (t - 0.25)(t - 2)(t + 3) = t^3 + 0.75 t^2 - 6.25 t + 1.5: three real roots, the one in range.
    EXPECT_NEAR(MorphMath::SolveCubicForBezier(1, 0.75f, -6.25f, 1.5f), 0.25f, 1e-5f);
    // Out of range results are clamped.
    EXPECT_EQ(MorphMath::SolveCubicForBezier(0, 0, 1, -3), 1.0f);
    // No term in t is left, so there is no root; the result is still a plain 0.
    EXPECT_EQ(MorphMath::SolveCubicForBezier(0, 0, 0, 2), 0.0f);
}

class MorphFormat : public morph2d_test::FrameworkTest {};

TEST_F(MorphFormat, ALongResultRetriesOnceWithTwiceTheBuffer) {
    const std::string long_text(300, 'q');
    {
        const mphString text = FormatString("%s", long_text.c_str());
        EXPECT_EQ(std::string(text.GetText()), long_text);
        // One 512-byte retry buffer, then the string's own block.
        EXPECT_EQ(test_allocator().sizes, (std::vector<uint32_t>{512, 301}));
    }
    // Cleared so that the list below holds only the blocks of the second scope.
    test_allocator().sizes.clear();
    {
        const mphString text = FormatString("%d-%s", 42, "x");
        EXPECT_STREQ(text.GetText(), "42-x");
        EXPECT_TRUE(test_allocator().sizes.empty());
        // 255 characters and the terminator just fill 256 bytes, so no retry buffer is taken.
        const mphString edge = FormatString("%s", std::string(255, 'e').c_str());
        EXPECT_EQ(edge.GetLength(), 255);
        EXPECT_EQ(test_allocator().sizes, std::vector<uint32_t>{256});  // the string's block only
    }
    // The inner scopes have destroyed their strings by now; one still alive would show up in this
    // count.
    EXPECT_EQ(blocks_since_start(live_at_start), 0);
}

}  // namespace
