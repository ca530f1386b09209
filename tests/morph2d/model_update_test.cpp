#include "core_support.h"

#include "morph2d/core/model_instance.h"

#include <bit>
#include <cmath>
#include <random>

namespace model_update_test {

using morph2d_test::aligned_block;
using morph2d_test::CoreTest;
using morph2d_test::revived_model;

const morph2d::core::model_header& header(const mphModel* model) {
    return *reinterpret_cast<const morph2d::core::model_header*>(model);
}

mdl3w::mesh_keyform keyform(float opacity, float draw_order, std::vector<float> positions) {
    return mdl3w::mesh_keyform{opacity, draw_order, std::move(positions), {}};
}

// One part; art meshes of one vertex each, listed in one group in order.
// The canvas keeps y as it is.
mdl3w::model flat_model() {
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

void add_mesh(mdl3w::model& m, int binding, std::vector<mdl3w::mesh_keyform> keyforms, int parent_part = 0) {
    mdl3w::mesh a;
    a.id = "Mesh" + std::to_string(m.meshes.size());
    a.binding = binding;
    a.parent_part = parent_part;
    a.uvs.assign(keyforms[0].positions.size(), 0.5f);
    a.keyforms = std::move(keyforms);
    m.groups[0].objects.push_back({0, static_cast<int>(m.meshes.size()), -1});
    m.groups[0].slots += 1;
    m.meshes.push_back(a);
}

mdl3w::parameter parameter(const char* id, float minimum, float maximum, std::vector<std::vector<float>> bindings,
                           int decimals = 1) {
    mdl3w::parameter p;
    p.id = id;
    p.minimum = minimum, p.maximum = maximum;
    p.default_value = minimum;
    p.decimals = decimals;
    p.bindings = std::move(bindings);
    return p;
}

std::vector<int> dynamic_flags(const mphModel* model) {
    std::vector<int> flags;
    for (int32_t i = 0; i < mphGetDrawableCount(model); ++i) flags.push_back(mphGetDrawableDynamicFlags(model)[i]);
    return flags;
}

std::vector<int> render_orders(const mphModel* model) {
    const int32_t* orders = mphGetDrawableRenderOrders(model);
    return std::vector<int>(orders, orders + mphGetDrawableCount(model));
}

TEST_F(CoreTest, SetUpEndsWithAnUpdateThatMarksEveryArtMeshChanged) {
    for (int version = 1; version <= 4; ++version) {
        revived_model revived(mdl3w::write(mdl3w::sample_model(), version, false).bytes);
        ASSERT_NE(revived.model, nullptr);
        // The hair's part is hidden: its opacity is 0, so it is not visible.
        EXPECT_EQ(dynamic_flags(revived.model), (std::vector<int>{0x7F, 0x7E, 0x7F})) << version;
        EXPECT_EQ(mphGetDrawableOpacities(revived.model)[1], 0.0f);
        EXPECT_EQ(mphGetDrawableOpacities(revived.model)[2], 0.5f);
    }
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, ParametersAreClampedOrRepeatInTheirRange) {
    mdl3w::model m = flat_model();
    m.parameters = {parameter("Clamped", -30, 30, {}), parameter("Turning", 0, 360, {})};
    m.parameters[1].repeat = true;
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    float* values = mphGetParameterValues(revived.model);
    const auto& h = header(revived.model);
    values[0] = 45, values[1] = 370;
    mphUpdateModel(revived.model);
    EXPECT_EQ(values[0], 30.0f);
    EXPECT_EQ(h.parameters[0].value, 30.0f);
    EXPECT_EQ(values[1], 370.0f);  // a repeating value is the caller's to keep
    // 370 / 360 rounds to 1 + 0x71C71C * 2^-23 (1.0277778); less one turn,
    // times 360, is 10 + 5 * 2^-20 exactly.
    EXPECT_EQ(h.parameters[1].value, 10.0f + 5.0f / 1048576.0f);
    EXPECT_EQ(h.parameters[1].changed, 1);

    values[0] = -45, values[1] = -90;
    mphUpdateModel(revived.model);
    EXPECT_EQ(values[0], -30.0f);
    EXPECT_EQ(h.parameters[1].value, 270.0f);  // -0.25 turns: 0.75 x 360
    mphUpdateModel(revived.model);
    EXPECT_EQ(h.parameters[0].changed, 0);
    EXPECT_EQ(h.parameters[1].changed, 0);
    // Not a number never equals what was stored; a clamped one takes the maximum.
    values[0] = values[1] = std::nanf("");
    mphUpdateModel(revived.model);
    EXPECT_EQ(values[0], 30.0f);
    EXPECT_TRUE(std::isnan(h.parameters[1].value));
    mphUpdateModel(revived.model);
    EXPECT_EQ(h.parameters[1].changed, 1);
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, KeysAreFoundWithTheParameterTolerance) {
    struct Case {
        std::vector<float> keys;
        float value;
        int index;
        float t;
        int out_of_range;
    };
    const Case cases[] = {
        {{0, 10}, 5, 0, 0.5f, 0},      {{0, 10}, 9.95f, 1, 0, 0},    {{0, 10}, 10.2f, 1, 0, 1},
        {{0, 10}, -0.05f, 0, 0, 0},    {{0, 10}, -0.2f, 0, 0, 1},    {{0, 0.1f}, 0.15f, 1, 0, 0},
        {{0, 0.1f}, 0.05f, 0, 0, 0},   {{0, 1, 3}, 2, 1, 0.5f, 0},   {{5}, 5.05f, 0, 0, 0},
        {{5}, 5.2f, 0, 0, 1},          {{}, 7, 0, 0, 0},
    };
    for (const Case& c : cases) {
        mdl3w::model m = flat_model();
        m.parameters = {parameter("Param", -100, 100, {c.keys})};
        revived_model revived(mdl3w::write(m, 4, false).bytes);
        ASSERT_NE(revived.model, nullptr);
        mphGetParameterValues(revived.model)[0] = c.value;
        mphUpdateModel(revived.model);
        const auto& b = header(revived.model).parameter_bindings[0];
        EXPECT_EQ(b.key_index, c.index) << c.value;
        EXPECT_EQ(b.t, c.t) << c.value;
        EXPECT_EQ(b.out_of_range, c.out_of_range) << c.value;
    }
}

TEST_F(CoreTest, AnArtMeshBoundOutOfRangeTurnsInvisibleAndKeepsItsOpacity) {
    mdl3w::model m = flat_model();
    m.parameters = {parameter("Param", -100, 100, {{0, 10}})};
    m.keyform_bindings = {{}, {0}};
    add_mesh(m, 1, {keyform(0.25f, 500, {0, 0}), keyform(0.75f, 500, {4, 8})});
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphModel* model = revived.model;
    float* values = mphGetParameterValues(model);
    values[0] = 5;
    mphUpdateModel(model);
    EXPECT_EQ(mphGetDrawableOpacities(model)[0], 0.5f);
    EXPECT_EQ(mphGetDrawableVertexPositions(model)[0][0], 2.0f);
    EXPECT_EQ(mphGetDrawableVertexPositions(model)[0][1], 4.0f);
    values[0] = 9.95f;
    mphUpdateModel(model);
    EXPECT_EQ(mphGetDrawableOpacities(model)[0], 0.75f);
    EXPECT_EQ(dynamic_flags(model), std::vector<int>{0x7F});
    values[0] = 10.2f;
    mphUpdateModel(model);
    EXPECT_EQ(dynamic_flags(model), std::vector<int>{0x7E});
    EXPECT_EQ(mphGetDrawableOpacities(model)[0], 0.75f);
    EXPECT_EQ(header(model).keyform_bindings[1].out_of_range, 1);
    // Back in range, both flags force the keyforms to be gathered again.
    values[0] = 5;
    mphUpdateModel(model);
    EXPECT_EQ(dynamic_flags(model), std::vector<int>{0x7F});
    EXPECT_EQ(mphGetDrawableOpacities(model)[0], 0.5f);
}

TEST_F(CoreTest, CombinationsVaryTheFirstBindingFastest) {
    struct Case {
        float first, second;
        std::vector<int> indices;
        std::vector<float> weights;
    };
    // First binding keys 0, 1, 2; second 0, 1.
    const Case cases[] = {
        {0.25f, 0.5f, {0, 1, 3, 4}, {0.375f, 0.125f, 0.375f, 0.125f}},
        {1.5f, 0, {1, 2}, {0.5f, 0.5f}},
        {2, 0.75f, {2, 5}, {0.25f, 0.75f}},
        {1, 1, {4}, {1}},
    };
    for (const Case& c : cases) {
        mdl3w::model m = flat_model();
        m.parameters = {parameter("First", 0, 2, {{0, 1, 2}}), parameter("Second", 0, 1, {{0, 1}})};
        m.keyform_bindings = {{}, {0, 1}};
        std::vector<mdl3w::mesh_keyform> keyforms;
        for (int k = 0; k < 6; ++k) keyforms.push_back(keyform(static_cast<float>(k) / 8, 500, {static_cast<float>(k), 0}));
        add_mesh(m, 1, keyforms);
        revived_model revived(mdl3w::write(m, 2, false).bytes);
        ASSERT_NE(revived.model, nullptr);
        mphGetParameterValues(revived.model)[0] = c.first;
        mphGetParameterValues(revived.model)[1] = c.second;
        mphUpdateModel(revived.model);
        const auto& kb = header(revived.model).keyform_bindings[1];
        ASSERT_EQ(kb.combinations, static_cast<int>(c.indices.size())) << c.first << " " << c.second;
        EXPECT_EQ(std::vector<int>(kb.keyform_indices, kb.keyform_indices + kb.combinations), c.indices);
        EXPECT_EQ(std::vector<float>(kb.weights, kb.weights + kb.combinations), c.weights);
    }
    // The first case's vertex x is 0 x 0.375 + 1 x 0.125 + 3 x 0.375 + 4 x 0.125.
    mdl3w::model m = flat_model();
    m.parameters = {parameter("First", 0, 2, {{0, 1, 2}}), parameter("Second", 0, 1, {{0, 1}})};
    m.keyform_bindings = {{}, {0, 1}};
    std::vector<mdl3w::mesh_keyform> keyforms;
    for (int k = 0; k < 6; ++k) keyforms.push_back(keyform(1, 500, {static_cast<float>(k), 0}));
    add_mesh(m, 1, keyforms);
    revived_model revived(mdl3w::write(m, 2, false).bytes);
    mphGetParameterValues(revived.model)[0] = 0.25f;
    mphGetParameterValues(revived.model)[1] = 0.5f;
    mphUpdateModel(revived.model);
    EXPECT_EQ(mphGetDrawableVertexPositions(revived.model)[0][0], 1.75f);
}

// A vertex float is the sum over the combinations, in slot order and begun
// at +0, of weight x keyform value, whatever the combination count, in the
// run's whole fours and in its tail: values far apart show a sum taken in
// another order, and keyform values of -0 show a sum not begun at +0.
TEST_F(CoreTest, PositionsSumTheirKeyformsInSlotOrderFromPlusZero) {
    mdl3w::model m = flat_model();
    m.parameters = {parameter("First", 0, 2, {{0, 1, 2}}), parameter("Second", 0, 1, {{0, 1}})};
    m.keyform_bindings = {{}, {0, 1}};
    // Three vertices: six floats, a whole four and a tail of two. Floats 0
    // and 5 cancel keyforms 0 and 3 in the four-combination cases (keyforms
    // 0, 1, 3, 4), which only the sum in slot order leaves at keyform 4's share.
    const std::vector<std::vector<float>> runs = {
        {1e8f, -0.0f, 3, 0.5f, -0.0f, 1e8f},   {1, -0.0f, 5, 0.25f, -0.0f, 1},
        {7, -0.0f, -2, 0.125f, -0.0f, 7},      {-1e8f, -0.0f, 11, 1.0f / 3, -0.0f, -1e8f},
        {1, -0.0f, 13, 0.2f, -0.0f, 1},        {9, -0.0f, 17, 0.1f, -0.0f, 9},
    };
    std::vector<mdl3w::mesh_keyform> keyforms;
    for (const auto& run : runs) keyforms.push_back(keyform(1, 500, run));
    add_mesh(m, 1, keyforms);
    revived_model revived(mdl3w::write(m, 2, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    const std::pair<float, float> values[] = {{0.25f, 0.5f}, {0.25f, 0}, {1, 1}, {0.75f, 0.125f}};
    const int counts[] = {4, 2, 1, 4};
    for (size_t c = 0; c < std::size(values); ++c) {
        mphGetParameterValues(revived.model)[0] = values[c].first;
        mphGetParameterValues(revived.model)[1] = values[c].second;
        mphUpdateModel(revived.model);
        const auto& kb = header(revived.model).keyform_bindings[1];
        ASSERT_EQ(kb.combinations, counts[c]);
        const float* got = mphGetDrawableVertexPositions(revived.model)[0];
        for (int f = 0; f < 6; ++f) {
            float sum = 0.0f;
            for (int32_t j = 0; j < kb.combinations; ++j)
                sum += kb.weights[j] * runs[static_cast<size_t>(kb.keyform_indices[j])][static_cast<size_t>(f)];
            EXPECT_EQ(std::bit_cast<uint32_t>(got[f]), std::bit_cast<uint32_t>(sum)) << "case " << c << " float " << f;
        }
        EXPECT_FALSE(std::signbit(got[1]));
        EXPECT_FALSE(std::signbit(got[4]));
    }
}

// Two parameters moving one binding in one update (as a binding shared by
// both would) leave it with new weights but no index change while its
// combination count grows: the new combinations still get their keyforms.
TEST_F(CoreTest, AGrowingCombinationCountCopiesTheKeyforms) {
    mdl3w::model m = flat_model();
    m.parameters = {parameter("First", 0, 1, {{0, 1}}), parameter("Second", 0, 1, {{0, 1}})};
    m.keyform_bindings = {{}, {0}};
    add_mesh(m, 1, {keyform(1, 500, {0, 0}), keyform(1, 500, {8, 0})});
    revived_model revived(mdl3w::write(m, 2, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    auto& h = const_cast<morph2d::core::model_header&>(header(revived.model));
    h.parameters[1].bindings = h.parameters[0].bindings;
    mphGetParameterValues(revived.model)[0] = 0.25f;
    mphGetParameterValues(revived.model)[1] = 0.5f;
    mphUpdateModel(revived.model);
    EXPECT_EQ(header(revived.model).keyform_bindings[1].combinations, 2);
    EXPECT_EQ(mphGetDrawableVertexPositions(revived.model)[0][0], 4.0f);
}

TEST_F(CoreTest, DrawOrdersRoundToTheNearestAndEqualOnesKeepObjectOrder) {
    mdl3w::model m = flat_model();
    add_mesh(m, 0, {keyform(1, 500.2f, {0, 0})});
    add_mesh(m, 0, {keyform(1, 499.9996f, {0, 0})});
    add_mesh(m, 0, {keyform(1, 499.9f, {0, 0})});
    // Listed in the group as 1, 0, 2.
    m.groups[0].objects = {{0, 1, -1}, {0, 0, -1}, {0, 2, -1}};
    revived_model revived(mdl3w::write(m, 1, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    const auto& h = header(revived.model);
    EXPECT_EQ(h.mesh_draw_orders[0], 500);
    EXPECT_EQ(h.mesh_draw_orders[1], 500);
    EXPECT_EQ(h.mesh_draw_orders[2], 499);
    EXPECT_EQ(render_orders(revived.model), (std::vector<int>{2, 1, 0}));
}

TEST_F(CoreTest, APartObjectHandsItsPlaceToTheGroupItOpens) {
    // The sample lists the face (500), the hidden part (opening the hair's
    // group) and the back (300); the part's draw order follows the angle:
    // 400, 500, 600 at -30, 0, 30.
    revived_model revived(mdl3w::write(mdl3w::sample_model(), 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphModel* model = revived.model;
    // At 0: back 0; face 1 then the part (equal draw orders keep object
    // order), whose group starts at 2 and holds the hair.
    EXPECT_EQ(render_orders(model), (std::vector<int>{1, 2, 0}));
    mphGetParameterValues(model)[0] = -30;
    mphUpdateModel(model);
    EXPECT_EQ(render_orders(model), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(header(model).groups[1].start_render_order, 1);
    // At 600 the part comes after the face again.
    mphGetParameterValues(model)[0] = 30;
    mphUpdateModel(model);
    EXPECT_EQ(render_orders(model), (std::vector<int>{1, 2, 0}));
}

TEST_F(CoreTest, DrawOrdersOutsideTheirGroupAreHeldAtItsEnds) {
    mdl3w::model m = flat_model();
    add_mesh(m, 0, {keyform(1, 2000, {0, 0})});
    add_mesh(m, 0, {keyform(1, 1000, {0, 0})});
    add_mesh(m, 0, {keyform(1, -50, {0, 0})});
    add_mesh(m, 0, {keyform(1, 0, {0, 0})});
    add_mesh(m, 0, {keyform(1, 3.0e9f, {0, 0})});
    m.groups[0].minimum = 0, m.groups[0].maximum = 1000;
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    // Buckets 0: meshes 2, 3; 1000: meshes 0, 1, 4.
    EXPECT_EQ(render_orders(revived.model), (std::vector<int>{2, 3, 0, 1, 4}));
    EXPECT_EQ(header(revived.model).mesh_draw_orders[4], 2147483647);
}

TEST_F(CoreTest, OpacitiesMultiplyDownThePartChain) {
    mdl3w::model m = flat_model();
    mdl3w::part child;
    child.id = "PartChild";
    child.parent = 0;
    child.draw_orders = {500};
    mdl3w::part off = child;
    off.id = "PartOff";
    off.enabled = false;
    mdl3w::part under_off = child;
    under_off.id = "PartUnderOff";
    under_off.parent = 2;
    m.parts.push_back(child);
    m.parts.push_back(off);
    m.parts.push_back(under_off);
    add_mesh(m, 0, {keyform(0.5f, 500, {0, 0})}, 1);
    add_mesh(m, 0, {keyform(1, 500, {0, 0})}, 3);
    add_mesh(m, 0, {keyform(1, 500, {0, 0})}, -1);
    revived_model revived(mdl3w::write(m, 3, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphModel* model = revived.model;
    float* parts = mphGetPartOpacities(model);
    parts[0] = 0.5f, parts[1] = 1.5f;
    mphUpdateModel(model);
    EXPECT_EQ(parts[1], 1.0f);  // clamped in place
    EXPECT_EQ(mphGetDrawableOpacities(model)[0], 0.25f);
    EXPECT_EQ(mphGetDrawableOpacities(model)[2], 1.0f);
    parts[1] = -2;
    mphUpdateModel(model);
    EXPECT_EQ(parts[1], 0.0f);
    EXPECT_EQ(mphGetDrawableOpacities(model)[0], 0.0f);
    // Below a disabled part nothing is active.
    EXPECT_EQ(dynamic_flags(model), (std::vector<int>{0x7E, 0x7E, 0x7F}));
    EXPECT_EQ(header(model).part_active[3], 0);
}

TEST_F(CoreTest, DynamicFlagsReportChangesOnlyAfterAReset) {
    mdl3w::model m = flat_model();
    add_mesh(m, 0, {keyform(1, 500, {0, 0})});
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphModel* model = revived.model;
    float* parts = mphGetPartOpacities(model);
    EXPECT_EQ(dynamic_flags(model), std::vector<int>{0x7F});
    // Without a reset, bits 1-6 stay and bit 0 follows visibility.
    mphUpdateModel(model);
    EXPECT_EQ(dynamic_flags(model), std::vector<int>{0x7F});
    parts[0] = 0;
    mphUpdateModel(model);
    EXPECT_EQ(dynamic_flags(model), std::vector<int>{0x7E});
    struct Step {
        float opacity;
        int flags;
    };
    const Step steps[] = {
        {0, 0x20},     // still hidden: only the active bit
        {1, 0x27},     // shown: visible, visibility and opacity changed
        {1, 0x21},     // nothing changed
        {0.5f, 0x25},  // opacity changed
    };
    for (const Step& s : steps) {
        mphResetDrawableDynamicFlags(model);
        parts[0] = s.opacity;
        mphUpdateModel(model);
        EXPECT_EQ(dynamic_flags(model), std::vector<int>{s.flags}) << s.opacity;
    }
}

TEST_F(CoreTest, DynamicFlagsReportOrderAndColourChanges) {
    revived_model revived(mdl3w::write(mdl3w::sample_model(), 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphModel* model = revived.model;
    // The warp's multiply red follows the angle and reaches the face through
    // the rotation and the hair directly; the hidden part moves from 500 to
    // 400, ahead of the face.
    mphResetDrawableDynamicFlags(model);
    mphGetParameterValues(model)[0] = -30;
    mphUpdateModel(model);
    // Face: visible, render order 1 -> 2, colour. Hair: hidden but active,
    // render order 2 -> 1, draw order 490 -> 480 (keyform 4 -> 3), colour.
    // Back: only active.
    EXPECT_EQ(dynamic_flags(model), (std::vector<int>{0x71, 0x78, 0x21}));
}

TEST_F(CoreTest, GluedVerticesMeetByTheirWeights) {
    mdl3w::model m = flat_model();
    add_mesh(m, 0, {keyform(1, 500, {0, 0, 1, 1})});
    add_mesh(m, 0, {keyform(1, 500, {10, 20})});
    mdl3w::glue g;
    g.id = "Glue";
    g.first = 0, g.second = 1;
    g.weights = {0.25f, 0.5f};
    g.indices = {1, 0};
    g.intensities = {1};
    m.glues = {g};
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    const float* const* positions = mphGetDrawableVertexPositions(revived.model);
    // A = (1, 1), B = (10, 20): A + (B - A) x 0.25, B + (A - B) x 0.5.
    EXPECT_EQ(std::vector<float>(positions[0], positions[0] + 4), (std::vector<float>{0, 0, 3.25f, 5.75f}));
    EXPECT_EQ(std::vector<float>(positions[1], positions[1] + 2), (std::vector<float>{5.5f, 10.5f}));
}

TEST_F(CoreTest, ACanvasWithoutItsFlagTurnsYDown) {
    for (uint8_t flags : {0, 1}) {
        mdl3w::model m = flat_model();
        m.canvas.flags = flags;
        add_mesh(m, 0, {keyform(1, 500, {1, 2, 3, -4})});
        revived_model revived(mdl3w::write(m, 1, false).bytes);
        ASSERT_NE(revived.model, nullptr);
        mphUpdateModel(revived.model);
        const float* p = mphGetDrawableVertexPositions(revived.model)[0];
        const float sign = flags ? 1.0f : -1.0f;
        EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{1, 2 * sign, 3, -4 * sign}));
    }
}

// After each write below the target path is reached once by an instance
// updated step by step; a fresh instance updated once with the same values
// must hold the same results.
TEST_F(CoreTest, IncrementalUpdatesEqualAFreshFullUpdate) {
    for (int version : {2, 4}) {
        aligned_block image(mdl3w::write(mdl3w::sample_model(), version, version == 4).bytes);
        mphMdl* mdl = mphReviveMdlInPlace(image.data, image.size32());
        ASSERT_NE(mdl, nullptr);
        const uint32_t size = mphGetSizeofModel(mdl);
        aligned_block stepped_block(size, 16), fresh_block(size, 16);
        const std::vector<uint8_t> revived_bytes = image.bytes();
        mphModel* stepped = mphInitializeModelInPlace(mdl, stepped_block.data, size);
        ASSERT_NE(stepped, nullptr);
        const uint32_t seed = 0x5eed0000u + static_cast<uint32_t>(version);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        const int32_t parameters = mphGetParameterCount(stepped);
        for (int step = 0; step < 300; ++step) {
            float* values = mphGetParameterValues(stepped);
            for (int32_t i = 0; i < parameters; ++i) {
                if (unit(random) < 0.4f) {
                    const float lo = mphGetParameterMinimumValues(stepped)[i], hi = mphGetParameterMaximumValues(stepped)[i];
                    // Now and then exactly on a key.
                    values[i] = unit(random) < 0.2f ? std::round(lo + (hi - lo) * unit(random)) : lo + (hi - lo) * unit(random);
                }
            }
            if (unit(random) < 0.3f) mphGetPartOpacities(stepped)[0] = unit(random);
            mphUpdateModel(stepped);
            mphResetDrawableDynamicFlags(stepped);
        }
        mphModel* fresh = mphInitializeModelInPlace(mdl, fresh_block.data, size);
        ASSERT_NE(fresh, nullptr);
        for (int32_t i = 0; i < parameters; ++i) mphGetParameterValues(fresh)[i] = mphGetParameterValues(stepped)[i];
        for (int32_t i = 0; i < mphGetPartCount(fresh); ++i) mphGetPartOpacities(fresh)[i] = mphGetPartOpacities(stepped)[i];
        // The whole model computed again, as on its first update.
        reinterpret_cast<morph2d::core::model_header*>(fresh)->first_update = 1;
        mphUpdateModel(fresh);
        // Models share their mdl: no update writes to it.
        EXPECT_TRUE(image.bytes() == revived_bytes);

        const auto& a = header(stepped);
        const auto& b = header(fresh);
        EXPECT_EQ(render_orders(stepped), render_orders(fresh));
        for (int32_t i = 0; i < mphGetDrawableCount(fresh); ++i) {
            SCOPED_TRACE("art mesh " + std::to_string(i));
            ASSERT_EQ(a.mesh_active[i], b.mesh_active[i]);
            EXPECT_EQ(mphGetDrawableDynamicFlags(stepped)[i] & 1, mphGetDrawableDynamicFlags(fresh)[i] & 1);
            if (!a.mesh_active[i]) continue;
            EXPECT_EQ(std::bit_cast<uint32_t>(a.mesh_opacities[i]), std::bit_cast<uint32_t>(b.mesh_opacities[i]));
            EXPECT_EQ(a.mesh_draw_orders[i], b.mesh_draw_orders[i]);
            const int32_t floats = 2 * a.meshes[i].vertex_count;
            for (int32_t k = 0; k < floats; ++k)
                EXPECT_EQ(std::bit_cast<uint32_t>(a.mesh_positions[i][k]), std::bit_cast<uint32_t>(b.mesh_positions[i][k]))
                    << k;
            for (int32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(std::bit_cast<uint32_t>(a.mesh_multiply[4 * i + c]), std::bit_cast<uint32_t>(b.mesh_multiply[4 * i + c]));
                EXPECT_EQ(std::bit_cast<uint32_t>(a.mesh_screen[4 * i + c]), std::bit_cast<uint32_t>(b.mesh_screen[4 * i + c]));
            }
        }
        for (int32_t i = 0; i < mphGetPartCount(fresh); ++i) {
            if (a.part_active[i]) {
                EXPECT_EQ(a.part_opacities[i], b.part_opacities[i]);
            }
        }
    }
    EXPECT_TRUE(take_log().empty());
}

// Every result of a model, bit for bit.
std::vector<uint32_t> results(const mphModel* model) {
    const auto& h = header(model);
    std::vector<uint32_t> r;
    const auto put = [&](float v) { r.push_back(std::bit_cast<uint32_t>(v)); };
    for (int32_t i = 0; i < mphGetDrawableCount(model); ++i) {
        r.push_back(static_cast<uint32_t>(h.mesh_active[i]));
        r.push_back(static_cast<uint32_t>(h.mesh_draw_orders[i]));
        r.push_back(static_cast<uint32_t>(h.mesh_render_orders[i]));
        put(h.mesh_opacities[i]);
        for (int32_t k = 0; k < 2 * h.meshes[i].vertex_count; ++k) put(h.mesh_positions[i][k]);
        for (int32_t c = 0; c < 4; ++c) put(h.mesh_multiply[4 * i + c]), put(h.mesh_screen[4 * i + c]);
    }
    for (int32_t i = 0; i < mphGetPartCount(model); ++i) put(h.part_opacities[i]);
    return r;
}

// An update with no input changed leaves every result as it was and reports
// no change; a change of a part's opacity alone, or of a parameter, still
// reaches the results.
TEST_F(CoreTest, AnUpdateWithNothingChangedLeavesTheResultsAndReportsNoChange) {
    for (int version : {2, 4}) {
        SCOPED_TRACE("version " + std::to_string(version));
        revived_model revived(mdl3w::write(mdl3w::sample_model(), version, false).bytes);
        ASSERT_NE(revived.model, nullptr);
        mphModel* model = revived.model;
        mphGetParameterValues(model)[0] = -12.5f;
        mphUpdateModel(model);
        const std::vector<uint32_t> before = results(model);
        for (int round = 0; round < 2; ++round) {
            mphResetDrawableDynamicFlags(model);
            mphUpdateModel(model);
            EXPECT_EQ(results(model), before);
            const auto& h = header(model);
            for (int32_t i = 0; i < mphGetDrawableCount(model); ++i) {
                const int visible = h.mesh_active[i] && h.mesh_opacities[i] != 0 ? 1 : 0;
                EXPECT_EQ(mphGetDrawableDynamicFlags(model)[i], (h.mesh_active[i] ? 0x20 : 0) | visible) << i;
            }
        }
        mphGetPartOpacities(model)[0] = 0.5f;
        mphUpdateModel(model);
        EXPECT_NE(results(model), before) << "a part's opacity alone";
        EXPECT_EQ(header(model).part_opacities[0], 0.5f);
        mphGetPartOpacities(model)[0] = 1;
        mphUpdateModel(model);
        EXPECT_EQ(results(model), before) << "the opacity back";
        mphGetParameterValues(model)[0] = 20;
        mphUpdateModel(model);
        EXPECT_NE(results(model), before) << "a parameter";
    }
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, ADeformerOfAnUnknownTypeKeepsItselfAndEverythingUnderItInactive) {
    const mdl3w::image written = mdl3w::write(mdl3w::sample_model(), 4, false);
    aligned_block image(written.bytes);
    mphMdl* mdl = mphReviveMdlInPlace(image.data, image.size32());
    ASSERT_NE(mdl, nullptr);
    // The warp (deformer 0) changes its type after the check.
    const int32_t unknown = 7;
    std::memcpy(image.data + written.offsets[17], &unknown, 4);
    const uint32_t size = mphGetSizeofModel(mdl);
    aligned_block block(size, 16);
    mphModel* model = mphInitializeModelInPlace(mdl, block.data, size);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"[MPH] [E]InitializeDeformers(): Unknown Deformer Type.\n",
                                                    "[MPH] [E]UpdateDeformerHierarchy(): Unknown Deformer Type.\n"}));
    // The face sits under the rotation under the warp, the hair under the warp.
    EXPECT_EQ(dynamic_flags(model), (std::vector<int>{0x7E, 0x7E, 0x7F}));
    const auto& h = header(model);
    EXPECT_EQ(h.deformer_active[0], 0);
    EXPECT_EQ(h.deformer_active[1], 0);
    EXPECT_EQ(h.warp_active[0], 0);
    mphUpdateModel(model);
    EXPECT_EQ(take_log(), std::vector<std::string>{"[MPH] [E]UpdateDeformerHierarchy(): Unknown Deformer Type.\n"});
}

}  // namespace model_update_test
