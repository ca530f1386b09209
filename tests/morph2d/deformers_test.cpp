#include "core_support.h"

#include "morph2d/core/deformers.h"
#include "morph2d/core/model_instance.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace deformers_test {

using morph2d_test::CoreTest;
using morph2d_test::revived_model;

const morph2d::core::model_header& header(const mphModel* model) {
    return *reinterpret_cast<const morph2d::core::model_header*>(model);
}

// One part and no parameters; the canvas keeps y as it is.
mdl3w::model base_model() {
    mdl3w::model m;
    m.canvas.flags = 1;
    m.keyform_bindings = {{}};
    mdl3w::part root;
    root.id = "PartRoot";
    root.draw_orders = {500};
    m.parts = {root};
    m.groups = {mdl3w::group{}};
    return m;
}

// A 1 x 1 warp with corners (0, 0), (10, 0), (0, 10) and `far`.
mdl3w::deformer warp(float far_x, float far_y, bool quad) {
    mdl3w::deformer d;
    d.id = "Warp";
    d.parent_part = 0;
    d.quad = quad;
    mdl3w::warp_keyform k;
    k.positions = {0, 0, 10, 0, 0, 10, far_x, far_y};
    d.warp_keyforms = {k};
    return d;
}

mdl3w::deformer rotation(float angle, float scale, float x, float y, int parent = -1) {
    mdl3w::deformer d;
    d.id = "Rotation";
    d.type = 1;
    d.parent_part = 0;
    d.parent_deformer = parent;
    mdl3w::rotation_keyform k;
    k.angle = angle, k.scale = scale, k.origin_x = x, k.origin_y = y;
    d.rotation_keyforms = {k};
    return d;
}

void add_mesh(mdl3w::model& m, int deformer, std::vector<float> positions) {
    mdl3w::mesh a;
    a.id = "Mesh" + std::to_string(m.meshes.size());
    a.parent_part = 0;
    a.parent_deformer = deformer;
    a.uvs.assign(positions.size(), 0.5f);
    a.keyforms = {mdl3w::mesh_keyform{1, 500, std::move(positions), {}}};
    m.groups[0].objects.push_back({0, static_cast<int>(m.meshes.size()), -1});
    m.groups[0].slots += 1;
    m.meshes.push_back(a);
}

std::vector<float> positions(const mphModel* model, int mesh) {
    const float* p = mphGetDrawableVertexPositions(model)[mesh];
    return std::vector<float>(p, p + 2 * mphGetDrawableVertexCounts(model)[mesh]);
}

TEST_F(CoreTest, WarpGridsMapTheUnitSquareAndTheFrameAroundIt) {
    const float nan = std::nanf("");
    // Inside both triangles, far out, on the right border, in the band below.
    const std::vector<float> points = {0.25f, 0.5f, 0.75f, 0.75f, 5, 0.5f, 1, 0.5f, 0.5f, -1};
    struct Case {
        float far;
        bool quad;
        std::vector<float> expected;
    };
    const Case cases[] = {
        // A square grid: its frame is the grid itself, O (0, 0), X (10, 0), Y (0, 10).
        {10, false, {2.5f, 5, 7.5f, 7.5f, 50, 5, 10, 5, 5, -10}},
        {10, true, {2.5f, 5, 7.5f, 7.5f, 50, 5, 10, 5, 5, -10}},
        // Corner at (20, 20): O (-2.5, -2.5), X (15, 5), Y (5, 15).
        {20, false, {2.5f, 5, 12.5f, 12.5f, 75, 30, 15, 10, 1.25f, -13.75f}},
        {20, true, {3.75f, 6.25f, 13.125f, 13.125f, 75, 30, 15, 10, 1.25f, -13.75f}},
    };
    for (const Case& c : cases) {
        mdl3w::model m = base_model();
        m.deformers = {warp(c.far, c.far, c.quad)};
        add_mesh(m, 0, points);
        add_mesh(m, 0, {nan, 0.5f, 0.5f, nan});
        revived_model revived(mdl3w::write(m, 2, false).bytes);
        ASSERT_NE(revived.model, nullptr);
        EXPECT_EQ(positions(revived.model, 0), c.expected) << c.far << (c.quad ? " quad" : " triangles");
        // A coordinate that is not a number names no cell: the point stays.
        const std::vector<float> kept = positions(revived.model, 1);
        EXPECT_TRUE(std::isnan(kept[0]));
        EXPECT_EQ(kept[1], 0.5f);
        EXPECT_EQ(kept[2], 0.5f);
        EXPECT_TRUE(std::isnan(kept[3]));
    }
    // Below version 2 a warp has no quad mode.
    mdl3w::model m = base_model();
    m.deformers = {warp(20, 20, true)};
    add_mesh(m, 0, {0.25f, 0.5f});
    revived_model revived(mdl3w::write(m, 1, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    EXPECT_EQ(positions(revived.model, 0), (std::vector<float>{2.5f, 5}));
    EXPECT_TRUE(take_log().empty());
}

// A run of points mapped at once takes a shorter way for the points inside
// the square than the one-point rule; both must give the same bits on an
// uneven 3 x 2 grid, in either mode, at the cell and square edges, on the
// diagonals, in the bands, far out and for special values, whether the run
// is mapped in place or not.
TEST_F(CoreTest, ARunOfPointsMapsAsEachPointAlone) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> coordinates = {-0.0f, std::nextafter(0.0f, 1.0f), std::nextafter(1.0f, 0.0f), 1.0f / 3, 2.0f / 3,
                                      1.0f / 6, std::nextafter(1.0f / 3, 0.0f), std::nextafter(-2.0f, 0.0f),
                                      std::nextafter(3.0f, 0.0f), -1e30f, 1e30f, inf, -inf, std::nanf("")};
    for (int k = -60; k <= 84; ++k) coordinates.push_back(static_cast<float>(k) / 24);
    std::vector<float> run;
    for (const float x : coordinates) {
        for (const float y : coordinates) run.insert(run.end(), {x, y});
    }
    const int32_t count = static_cast<int32_t>(run.size() / 2);
    for (const bool quad : {false, true}) {
        mdl3w::model m = base_model();
        mdl3w::deformer d = warp(0, 0, quad);
        d.columns = 3, d.rows = 2;
        d.warp_keyforms[0].positions.clear();
        for (int r = 0; r <= 2; ++r) {
            for (int c = 0; c <= 3; ++c) {
                d.warp_keyforms[0].positions.push_back(static_cast<float>(c) * 10.3f + static_cast<float>(r * r) * 1.7f);
                d.warp_keyforms[0].positions.push_back(static_cast<float>(r) * 7.1f - static_cast<float>(c * c) * 0.9f);
            }
        }
        m.deformers = {d};
        add_mesh(m, 0, {0.5f, 0.5f});
        revived_model revived(mdl3w::write(m, 2, false).bytes);
        ASSERT_NE(revived.model, nullptr);
        const auto& h = header(revived.model);
        std::vector<float> mapped(run.size());
        morph2d::core::WarpDeformer::TransformTarget(h, 0, run.data(), mapped.data(), count);
        std::vector<float> in_place = run;
        morph2d::core::WarpDeformer::TransformTarget(h, 0, in_place.data(), in_place.data(), count);
        int mismatches = 0;
        for (int32_t i = 0; i < count && mismatches < 5; ++i) {
            float alone[2];
            morph2d::core::WarpDeformer::map_one(h, 0, run[2 * i], run[2 * i + 1], alone);
            const bool same = std::memcmp(alone, &mapped[2 * i], sizeof alone) == 0 &&
                              std::memcmp(alone, &in_place[2 * i], sizeof alone) == 0;
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << (quad ? "quad" : "triangles") << " at (" << run[2 * i] << ", " << run[2 * i + 1]
                              << "): alone (" << alone[0] << ", " << alone[1] << "), in a run (" << mapped[2 * i]
                              << ", " << mapped[2 * i + 1] << "), in place (" << in_place[2 * i] << ", "
                              << in_place[2 * i + 1] << ")";
            }
        }
    }
}

TEST_F(CoreTest, RotationsReflectScaleTurnAndMove) {
    struct Case {
        bool reflect_x, reflect_y;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {false, false, {100, 2, 100, 0}},
        {true, false, {100, -2, 100, 0}},
        {false, true, {100, 2, 100, 0}},
    };
    for (const Case& c : cases) {
        mdl3w::model m = base_model();
        // 60 from the base, 30 from the keyform.
        m.deformers = {rotation(30, 2, 100, 0)};
        m.deformers[0].base_angle = 60;
        m.deformers[0].rotation_keyforms[0].reflect_x = c.reflect_x;
        m.deformers[0].rotation_keyforms[0].reflect_y = c.reflect_y;
        add_mesh(m, 0, {1, 0, 0, 0});
        revived_model revived(mdl3w::write(m, 3, false).bytes);
        ASSERT_NE(revived.model, nullptr);
        EXPECT_EQ(positions(revived.model, 0), c.expected) << c.reflect_x << c.reflect_y;
    }
}

TEST_F(CoreTest, AChildRotationTurnsWithItsParent) {
    // Under a rotation of 30 at the canvas origin, the child's origin
    // (10, 0) moves to (10 cos 30, 10 sin 30) and its angle grows by 30.
    mdl3w::model m = base_model();
    m.deformers = {rotation(30, 1, 0, 0), rotation(0, 1, 10, 0, 0)};
    add_mesh(m, 1, {0, 0, 1, 0});
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    const auto& h = header(revived.model);
    EXPECT_NEAR(h.rotation_angles[1], 30.0f, 1e-4);
    EXPECT_NEAR(h.rotation_origin_x[1], 8.660254f, 1e-5);
    EXPECT_NEAR(h.rotation_origin_y[1], 5.0f, 1e-5);
    const std::vector<float> p = positions(revived.model, 0);
    EXPECT_NEAR(p[0], 8.660254f, 1e-5);
    EXPECT_NEAR(p[1], 5.0f, 1e-5);
    EXPECT_NEAR(p[2], 9.526279f, 1e-5);
    EXPECT_NEAR(p[3], 5.5f, 1e-5);
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, ARotationUnderAWarpTakesTheGridsPlace) {
    // The square warp scales by 10 and does not turn: the origin (0.5, 0.5)
    // lands on (5, 5) and the angle stays.
    mdl3w::model m = base_model();
    m.deformers = {warp(10, 10, false), rotation(0, 1, 0.5f, 0.5f, 0)};
    add_mesh(m, 1, {1, 0});
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    const auto& h = header(revived.model);
    EXPECT_EQ(h.rotation_angles[0], 0.0f);
    EXPECT_EQ(h.rotation_origin_x[0], 5.0f);
    EXPECT_EQ(h.rotation_origin_y[0], 5.0f);
    EXPECT_EQ(positions(revived.model, 0), (std::vector<float>{6, 5}));
}

TEST_F(CoreTest, ARotationWhoseParentCollapsesEverythingKeepsItsAngle) {
    // A parent of scale 0 maps every point to its origin: no direction.
    mdl3w::model m = base_model();
    m.deformers = {rotation(0, 0, 3, 4), rotation(10, 1, 1, 1, 0)};
    add_mesh(m, 1, {1, 0});
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    EXPECT_EQ(take_log(), std::vector<std::string>{"[MPH] [W]RotationDeformer: Not found transformed Direction.\n"});
    const auto& h = header(revived.model);
    EXPECT_EQ(h.rotation_angles[1], 10.0f);
    EXPECT_EQ(h.rotation_origin_x[1], 3.0f);
    EXPECT_EQ(h.rotation_origin_y[1], 4.0f);
    EXPECT_EQ(h.rotation_scales[1], 0.0f);
    EXPECT_EQ(positions(revived.model, 0), (std::vector<float>{3, 4}));
    mphUpdateModel(revived.model);
    EXPECT_EQ(take_log().size(), 1u);
}

TEST_F(CoreTest, TheHierarchyAccumulatesOpacityScaleAndColours) {
    // Rotation (opacity 0.5, scale 2) > warp (0.5) > rotation (0.5, scale 3) > art mesh.
    mdl3w::model m = base_model();
    m.deformers = {rotation(0, 2, 0, 0), warp(10, 10, false), rotation(0, 3, 0.5f, 0.5f, 1)};
    m.deformers[1].parent_deformer = 0;
    m.deformers[0].rotation_keyforms[0].opacity = 0.5f;
    m.deformers[1].warp_keyforms[0].opacity = 0.5f;
    m.deformers[2].rotation_keyforms[0].opacity = 0.5f;
    auto set = [](mdl3w::colour& c, std::array<float, 3> multiply, std::array<float, 3> screen) {
        for (int i = 0; i < 3; ++i) c.multiply[i] = multiply[static_cast<size_t>(i)], c.screen[i] = screen[static_cast<size_t>(i)];
    };
    set(m.deformers[1].warp_keyforms[0].colours, {0.5f, 1, 1}, {0.5f, 0, 0});
    set(m.deformers[2].rotation_keyforms[0].colours, {0.5f, 0.5f, 1}, {0.5f, 0, 0});
    add_mesh(m, 2, {0, 0});
    add_mesh(m, -1, {0, 0});
    for (auto& a : m.meshes) set(a.keyforms[0].colours, {2, 1, 1}, {0.5f, 0, 0});
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    const auto& h = header(revived.model);
    EXPECT_EQ(h.deformer_opacities[2], 0.125f);
    EXPECT_EQ(h.deformer_scales[1], 2.0f);
    EXPECT_EQ(h.deformer_scales[2], 6.0f);
    EXPECT_EQ(h.rotation_scales[1], 6.0f);
    EXPECT_EQ(mphGetDrawableOpacities(revived.model)[0], 0.125f);
    // The first rotation is white and black, so the warp keeps its colours;
    // the second rotation multiplies and screens them with its own.
    EXPECT_EQ(std::vector<float>(h.deformer_multiply + 8, h.deformer_multiply + 12), (std::vector<float>{0.25f, 0.5f, 1, 1}));
    EXPECT_EQ(std::vector<float>(h.deformer_screen + 8, h.deformer_screen + 12), (std::vector<float>{0.75f, 0, 0, 1}));
    // Under a deformer an art mesh's colours are combined and clamped;
    // without one they stay as interpolated.
    const float* multiply = mphGetDrawableMultiplyColors(revived.model);
    const float* screen = mphGetDrawableScreenColors(revived.model);
    EXPECT_EQ(std::vector<float>(multiply, multiply + 4), (std::vector<float>{0.5f, 0.5f, 1, 1}));
    EXPECT_EQ(std::vector<float>(screen, screen + 4), (std::vector<float>{0.875f, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(multiply + 4, multiply + 8), (std::vector<float>{2, 1, 1, 1}));
    EXPECT_EQ(std::vector<float>(screen + 4, screen + 8), (std::vector<float>{0.5f, 0, 0, 1}));
}

// Art meshes that no parameter moves directly still follow their deformers:
// a rotation turned by a parameter carries a mesh under it and, through a
// warp under it, a mesh under the warp; a mesh beside them keeps its place.
// After each turn the positions equal those of a fresh model at that angle.
TEST_F(CoreTest, MeshesFollowADeformerAParameterMovesAnywhereAboveThem) {
    mdl3w::model m = base_model();
    m.keyform_bindings = {{}, {0}};
    mdl3w::parameter turn;
    turn.id = "Turn";
    turn.minimum = 0, turn.maximum = 1;
    turn.bindings = {{0, 1}};
    m.parameters = {turn};
    mdl3w::deformer turner = rotation(0, 1, 1, 1);
    turner.binding = 1;
    mdl3w::rotation_keyform quarter = turner.rotation_keyforms[0];
    quarter.angle = 90;
    turner.rotation_keyforms.push_back(quarter);
    mdl3w::deformer grid = warp(10, 10, true);
    grid.parent_deformer = 0;
    m.deformers = {turner, grid};
    add_mesh(m, 1, {0.5f, 0.25f});
    add_mesh(m, 0, {2, 1});
    add_mesh(m, -1, {3, 4});
    const std::vector<uint8_t> bytes = mdl3w::write(m, 4, false).bytes;
    revived_model stepped(bytes);
    ASSERT_NE(stepped.model, nullptr);
    for (const float value : {0.5f, 1.0f, 0.25f}) {
        SCOPED_TRACE(value);
        mphGetParameterValues(stepped.model)[0] = value;
        mphUpdateModel(stepped.model);
        revived_model fresh(bytes);
        ASSERT_NE(fresh.model, nullptr);
        mphGetParameterValues(fresh.model)[0] = value;
        // Everything computed again, as on the model's first update.
        reinterpret_cast<morph2d::core::model_header*>(fresh.model)->first_update = 1;
        mphUpdateModel(fresh.model);
        for (int mesh = 0; mesh < 3; ++mesh) EXPECT_EQ(positions(stepped.model, mesh), positions(fresh.model, mesh)) << mesh;
        EXPECT_EQ(positions(stepped.model, 2), (std::vector<float>{3, 4}));
    }
    EXPECT_NE(positions(stepped.model, 1), std::vector<float>({3, 2})) << "the rotation's mesh turned";
}

}  // namespace
