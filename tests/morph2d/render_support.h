// Helpers of the renderer tests: writer models made of quads and triangles
// (each a drawable with its own texture number, flags, masks, colour and
// draw order), with an optional parameter that moves draw orders, and the
// Framework model made from them.
#pragma once

#include "motion_support.h"

#include "mdl3write/mdl3_writer.h"

#include <string>
#include <vector>

namespace morph2d_test {

struct drawable_spec {
    std::string id;
    std::vector<float> positions;  // x, y per vertex (model units)
    std::vector<float> uvs;
    std::vector<uint16_t> indices;
    int texture = 0;
    uint8_t flags = 0;  // 1 additive, 2 multiplicative, 4 no culling, 8 inverted mask
    std::vector<int> masks;
    float opacity = 1;
    float draw_order = 500;
    float draw_order_at_one = -1;  // >= 0: the order when "ParamOrder" is 1
    float multiply[3] = {1, 1, 1};
};

// A quad over (l, b) - (r, t), its texture filling it.
inline drawable_spec quad(const std::string& id, float l, float b, float r, float t) {
    drawable_spec d;
    d.id = id;
    d.positions = {l, b, r, b, l, t, r, t};
    d.uvs = {0, 0, 1, 0, 0, 1, 1, 1};
    d.indices = {0, 1, 2, 2, 1, 3};
    return d;
}

inline mdl3w::model model_of(const std::vector<drawable_spec>& drawables) {
    mdl3w::model m;
    m.canvas.pixels_per_unit = 1;
    m.canvas.width = 2;
    m.canvas.height = 2;
    mdl3w::parameter order;
    order.id = "ParamOrder";
    order.minimum = 0, order.maximum = 1, order.default_value = 0;
    order.keys = {0, 1};
    order.bindings = {{0, 1}};
    m.parameters = {order};
    m.keyform_bindings = {{}, {0}};
    mdl3w::part root;
    root.id = "PartRoot";
    root.draw_orders = {500};
    m.parts = {root};
    m.groups = {mdl3w::group{}};
    for (size_t i = 0; i < drawables.size(); ++i) {
        const drawable_spec& d = drawables[i];
        mdl3w::mesh mesh;
        mesh.id = d.id;
        mesh.parent_part = 0;
        mesh.texture = d.texture;
        mesh.flags = d.flags;
        mesh.uvs = d.uvs;
        mesh.indices = d.indices;
        mesh.masks = d.masks;
        mdl3w::mesh_keyform k{d.opacity, d.draw_order, d.positions, {}};
        for (int c = 0; c < 3; ++c) k.colours.multiply[c] = d.multiply[c];
        mesh.keyforms = {k};
        if (d.draw_order_at_one >= 0) {
            mesh.binding = 1;
            k.draw_order = d.draw_order_at_one;
            mesh.keyforms.push_back(k);
        }
        m.groups[0].objects.push_back({0, static_cast<int>(i), -1});
        m.meshes.push_back(mesh);
    }
    m.groups[0].slots = static_cast<int>(drawables.size());
    return m;
}

// The Framework started and a model made from drawables; every block a
// test took must come back.
class DrawableModelFixture : public FrameworkTest {
protected:
    void make_model(const std::vector<drawable_spec>& drawables) {
        for (const drawable_spec& d : drawables) MorphFramework::GetIdRegistry()->GetId(d.id.c_str());
        for (const char* text : {"ParamOrder", "PartRoot"}) MorphFramework::GetIdRegistry()->GetId(text);
        live_at_start = test_allocator().live;
        const auto image = mdl3w::write(model_of(drawables), 4, false);
        mdl = MorphMdl::Create(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), true);
        ASSERT_NE(mdl, nullptr) << (log_lines().empty() ? "" : log_lines()[0]);
        model = mdl->CreateModel();
        ASSERT_NE(model, nullptr);
        model->Update();
    }
    void drop_model() {
        if (mdl) {
            mdl->DeleteModel(model);
            MorphMdl::Delete(mdl);
        }
        mdl = nullptr;
        model = nullptr;
    }
    void TearDown() override {
        drop_model();
        EXPECT_EQ(blocks_since_start(live_at_start), 0);
        FrameworkTest::TearDown();
    }
    MorphId* id(const char* text) { return MorphFramework::GetIdRegistry()->GetId(text); }

    MorphMdl* mdl = nullptr;
    MorphModel* model = nullptr;
};

}  // namespace morph2d_test
