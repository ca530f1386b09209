#include "core_support.h"

#include "morph2d/core/model_instance.h"

namespace {

using morph2d_test::CoreTest;
using morph2d_test::revived_model;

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

mdl3w::parameter shape_parameter(const char* id, float minimum, float maximum, std::vector<float> keys, int base) {
    mdl3w::parameter p;
    p.id = id;
    p.type = 1;
    p.minimum = minimum, p.maximum = maximum, p.default_value = 0;
    p.shape_bindings = {{std::move(keys), base}};
    return p;
}

mdl3w::parameter plain_parameter(const char* id) {
    mdl3w::parameter p;
    p.id = id;
    p.minimum = 0, p.maximum = 1, p.default_value = 0;
    return p;
}

void add_mesh(mdl3w::model& m, std::vector<float> positions, int deformer = -1) {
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

// Mesh 0: keys -1, 0, 1 with the base at key 1 (0); the base key's run is a
// marker that must never be added. Mesh 1: keys 0, 1, 2 with the base at 0.
mdl3w::model shaped_model() {
    mdl3w::model m = base_model();
    m.parameters = {shape_parameter("Shape", -1, 5, {-1, 0, 1}, 1), shape_parameter("Other", 0, 2, {0, 1, 2}, 0)};
    add_mesh(m, {0, 0});
    add_mesh(m, {0, 0});
    mdl3w::shape_binding first;
    first.parameter_binding = 0;
    first.keyforms = {{1, 2}, {100, 100}, {10, 20}};
    mdl3w::shape_binding second;
    second.parameter_binding = 1;
    second.keyforms = {{100, 100}, {2, 4}, {10, 20}};
    m.mesh_shapes = {{0, {first}}, {1, {second}}};
    return m;
}

TEST_F(CoreTest, BlendShapesAddTheirKeysAroundTheBaseKey) {
    revived_model revived(mdl3w::write(shaped_model(), 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphModel* model = revived.model;
    float* values = mphGetParameterValues(model);
    struct Step {
        float shape, other;
        std::vector<float> first, second;
    };
    // One instance walks every case, so each also follows the one before.
    const Step steps[] = {
        {-0.5f, 0, {0.5f, 1}, {0, 0}},  // s 0, t 0.5, next key is the base: shape(0) x 0.5
        {0.5f, 0.5f, {5, 10}, {1, 2}},  // at the base: shape(2) x 0.5; other: shape(1) x 0.5
        {0, 1.5f, {0, 0}, {6, 12}},     // at the base: nothing; other: two keys, half each
        {1, 1, {10, 20}, {2, 4}},       // the last key: shape(2) x 1
        {2, 2, {10, 20}, {10, 20}},     // beyond it: the same
        {-1, 0, {1, 2}, {0, 0}},        // the first key, apart from the base: shape(0) x 1
        {-0.5f, 0.25f, {0.5f, 1}, {0.5f, 1}},
    };
    for (const Step& s : steps) {
        values[0] = s.shape, values[1] = s.other;
        mphUpdateModel(model);
        EXPECT_EQ(positions(model, 0), s.first) << s.shape;
        EXPECT_EQ(positions(model, 1), s.second) << s.other;
    }
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, TheSmallestConstraintWeightDampsAShape) {
    mdl3w::model m = shaped_model();
    m.parameters.push_back(plain_parameter("Damp"));
    m.parameters.push_back(plain_parameter("Damp2"));
    m.constraints = {{2, {0, 1}, {1, 0}}, {3, {0, 1}, {1, 0}}, {-1, {}, {}}};
    m.mesh_shapes[0].bindings[0].constraints = {0, 2};
    m.mesh_shapes[1].bindings[0].constraints = {0, 1};
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphModel* model = revived.model;
    float* values = mphGetParameterValues(model);
    values[0] = 1, values[1] = 2, values[2] = 0.25f, values[3] = 0.5f;
    mphUpdateModel(model);
    // 0.75 from the first constraint (the one without a parameter weighs 1);
    // the smaller 0.5 of the second for mesh 1.
    EXPECT_EQ(positions(model, 0), (std::vector<float>{7.5f, 15}));
    EXPECT_EQ(positions(model, 1), (std::vector<float>{5, 10}));
    // Only a constraint's parameter changes: the weight follows.
    values[2] = 1;
    mphUpdateModel(model);
    EXPECT_EQ(positions(model, 0), (std::vector<float>{0, 0}));
    values[2] = 0, values[3] = 1;
    mphUpdateModel(model);
    EXPECT_EQ(positions(model, 0), (std::vector<float>{10, 20}));
    EXPECT_EQ(positions(model, 1), (std::vector<float>{0, 0}));
}

TEST_F(CoreTest, ShapesMoveWarpGridsAndVerticesBeforeTheHierarchyMapsThem) {
    mdl3w::model m = base_model();
    m.parameters = {shape_parameter("Shape", 0, 1, {0, 1}, 0)};
    mdl3w::deformer warp;
    warp.id = "Warp";
    warp.parent_part = 0;
    mdl3w::warp_keyform k;
    k.positions = {0, 0, 10, 0, 0, 10, 10, 10};
    warp.warp_keyforms = {k};
    m.deformers = {warp};
    add_mesh(m, {0.5f, 0.5f}, 0);
    mdl3w::shape_binding grid;
    grid.parameter_binding = 0;
    grid.keyforms = {std::vector<float>(8, 0), {1, 0, 1, 0, 1, 0, 1, 0}};
    m.warp_shapes = {{0, {grid}}};
    mdl3w::shape_binding vertex;
    vertex.parameter_binding = 0;
    vertex.keyforms = {{0, 0}, {0.25f, 0}};
    m.mesh_shapes = {{0, {vertex}}};
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    EXPECT_EQ(positions(revived.model, 0), (std::vector<float>{5, 5}));
    mphGetParameterValues(revived.model)[0] = 1;
    mphUpdateModel(revived.model);
    // (0.75, 0.5) on a grid ten wide moved right by 1.
    EXPECT_EQ(positions(revived.model, 0), (std::vector<float>{8.5f, 5}));
    // Shapes are added to fresh positions: a second update does not add again.
    mphUpdateModel(revived.model);
    EXPECT_EQ(positions(revived.model, 0), (std::vector<float>{8.5f, 5}));
}

TEST_F(CoreTest, AModelBeforeVersion4HasNoBlendShapes) {
    revived_model revived(mdl3w::write(shaped_model(), 3, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphGetParameterValues(revived.model)[0] = 1;
    mphGetParameterValues(revived.model)[1] = 1.5f;
    mphUpdateModel(revived.model);
    EXPECT_EQ(positions(revived.model, 0), (std::vector<float>{0, 0}));
    EXPECT_EQ(positions(revived.model, 1), (std::vector<float>{0, 0}));
}

}  // namespace
