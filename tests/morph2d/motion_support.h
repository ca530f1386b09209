// Helpers of the motion, expression, pose and physics tests: a writer model
// with the parameters and parts a test names, made into a Framework model,
// and the Framework's view of JSON texts as bytes.
#pragma once

#include "framework_support.h"
#include "mdl3write/morph_files.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_model.h"

#include <string>
#include <vector>

namespace morph2d_test {

struct parameter_spec {
    std::string id;
    float minimum = -10, maximum = 10, default_value = 0;
};

// A model with the given parameters and parts (the first part holds one
// triangle, so that the model draws something).
inline mdl3w::model model_with(const std::vector<parameter_spec>& parameters, const std::vector<std::string>& parts) {
    mdl3w::model m;
    m.canvas.pixels_per_unit = 100;
    m.canvas.width = 200;
    m.canvas.height = 200;
    for (const parameter_spec& p : parameters) {
        mdl3w::parameter parameter;
        parameter.id = p.id;
        parameter.minimum = p.minimum;
        parameter.maximum = p.maximum;
        parameter.default_value = p.default_value;
        m.parameters.push_back(parameter);
    }
    m.keyform_bindings = {{}};
    for (const std::string& id : parts) {
        mdl3w::part part;
        part.id = id;
        part.draw_orders = {500};
        m.parts.push_back(part);
    }
    m.groups = {mdl3w::group{}};
    mdl3w::mesh mesh;
    mesh.id = "MotionTestMesh";
    mesh.parent_part = 0;
    mesh.uvs = {0, 0, 1, 0, 0, 1};
    mesh.indices = {0, 1, 2};
    mesh.keyforms = {mdl3w::mesh_keyform{1, 500, {0, 0, 1, 0, 0, 1}, {}}};
    m.groups[0].objects.push_back({0, 0, -1});
    m.groups[0].slots = 1;
    m.meshes.push_back(mesh);
    return m;
}

inline const uint8_t* bytes_of(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }
inline uint32_t size_of(const std::string& text) { return static_cast<uint32_t>(text.size()); }

// The Framework started, one model made from model_with, and a check that
// every block a test took came back.
class ModelFixture : public FrameworkTest {
protected:
    // Ids stay registered until Dispose: a test names every further id its
    // files use, so that only its own blocks are counted.
    void make_model(const std::vector<parameter_spec>& parameters, const std::vector<std::string>& parts,
                    const std::vector<std::string>& other_ids = {}) {
        for (const parameter_spec& p : parameters) MorphFramework::GetIdRegistry()->GetId(p.id.c_str());
        for (const std::string& p : parts) MorphFramework::GetIdRegistry()->GetId(p.c_str());
        for (const std::string& p : other_ids) MorphFramework::GetIdRegistry()->GetId(p.c_str());
        for (const char* text : {"EyeBlink", "LipSync", "Opacity", "MotionTestMesh", "NullValue"}) {
            MorphFramework::GetIdRegistry()->GetId(text);
        }
        live_at_start = test_allocator().live;
        const auto image = mdl3w::write(model_with(parameters, parts), 4, false);
        mdl = MorphMdl::Create(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), true);
        ASSERT_NE(mdl, nullptr) << (log_lines().empty() ? "" : log_lines()[0]);
        model = mdl->CreateModel();
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override {
        if (mdl) {
            mdl->DeleteModel(model);
            MorphMdl::Delete(mdl);
        }
        EXPECT_EQ(blocks_since_start(live_at_start), 0);
        FrameworkTest::TearDown();
    }
    MorphId* id(const char* text) { return MorphFramework::GetIdRegistry()->GetId(text); }
    float value(const char* parameter) { return model->GetParameterValue(id(parameter)); }
    void set(const char* parameter, float v) { model->SetParameter(id(parameter), v); }
    float part_opacity(const char* part) { return model->GetPartOpacity(model->GetPartIndex(id(part))); }

    MorphMdl* mdl = nullptr;
    MorphModel* model = nullptr;
};

}  // namespace morph2d_test
