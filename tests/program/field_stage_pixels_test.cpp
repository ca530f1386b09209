// The demo field (content/demo/mesh/map/field01) held by a field object and
// rendered through it on the headless OpenGL device, with a sprite figure
// ("walker"), a model figure ("chara\puppet.x") and one effect, all drawn by
// the field object's stage hook between the field's passes, against a golden
// image. Skipped where no headless OpenGL context can be made.
#include "device/d3d_app.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "engine/scene_services.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "engine/render_state.h"
#include "field/camera_object.h"
#include "field/field_map.h"
#include "field/field_obj.h"
#include "field/model.h"
#include "platform/testing.h"
#include "support/demo_archive.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

namespace field_stage_pixels_test {

// Draws one fixed frame of a loaded field and compares the pixels read back with a stored image.
// The fixture makes the device, mounts the archive and registers the field and effect scenes; the
// test then places its objects, steps them by a fixed time and calls only the field's Render. The
// square is never drawn directly by the test: it reaches the picture through the effect table.
// Device, archives and registrations are process-wide, so TearDown has to undo them.
constexpr UINT width = 320, height = 240;

// A square of solid colour standing upright at a place, drawn in effect pass 0.
class square_effect final : public CEffect {
public:
    explicit square_effect(const D3DXVECTOR3& at) : CEffect(0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0, 1), at_(at) {}
    // Ignores the elapsed time, so the square's place and colour are the same on every run.
    bool Update(double) override { return true; }
    bool Draw() override {
        struct vertex_t {
            float x, y, z;
            D3DCOLOR colour;
        };
        const D3DCOLOR c = 0xFFE04020u;
        // Strip order, top pair then bottom pair, gives triangles 0-1-2 and 1-2-3. For the test's
        // place (-0.5, 0.5, -7) the square spans x -1.5 to 0.5 and y 0.5 to 2.5 at z -7.
        const vertex_t v[4] = {{at_.x - 1, at_.y + 2, at_.z, c},
                               {at_.x + 1, at_.y + 2, at_.z, c},
                               {at_.x - 1, at_.y, at_.z, c},
                               {at_.x + 1, at_.y, at_.z, c}};
        IDirect3DDevice9* d = D3DApp::instance()->device;
        // The format must match vertex_t: three floats of position, then the packed colour. The
        // guards are named locals so that they live until the draw call below has run.
        dunvel::graphic::fvf_guard fvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        // The vertices carry no normals, so with lighting off their own colour is used.
        dunvel::graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
        dunvel::graphic::render_state_guard cull(D3DRS_CULLMODE, D3DCULL_NONE);
        dunvel::graphic::texture_guard texture(0, nullptr);
        // Two triangles are read straight from the local array, so no vertex buffer is needed.
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(vertex_t));
        return true;
    }

private:
    D3DXVECTOR3 at_;
};

class FieldStagePixels : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp here, before any device is made, but TearDown still runs.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        dunvel::graphic_services::reset();
        dunvel::field::ResetModels();
        RegisterPathTables(u"Maker\\trelvash");
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width, height, true));
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        // The program's own registrations, when another test made them, come back afterwards.
        saved_effects_ = dunvel::scene_services::set_effects(nullptr);
        saved_field_ = dunvel::scene_services::set_field(nullptr);
        dunvel::field::RegisterFieldScene();
        RegisterEffectScene();
    }
    void TearDown() override {
        // Without a device, as after a skip, there is nothing to undo.
        if (!D3DApp::instance()) return;
        // Effects, objects, maps and models are dropped while the device still exists. The map
        // loop ends only because Release takes the front map off the list.
        ReleaseAllEffects();
        dunvel::field::FieldObjectList().clear();
        while (!dunvel::field::FieldMapList().empty()) dunvel::field::FieldMapList().front()->Release();
        dunvel::field::ResetModels();
        dunvel::field::FieldView().Reset();
        dunvel::scene_services::set_effects(saved_effects_);
        dunvel::scene_services::set_field(saved_field_);
        dunvel::scene_services::set_render_callback(nullptr);
        ResetArchives();
        ResetPathTables();
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
    }

    dunvel::scene_services::effects_i* saved_effects_ = nullptr;
    dunvel::scene_services::field_i* saved_field_ = nullptr;
};

TEST_F(FieldStagePixels, TheDemoFieldWithFiguresAndAnEffectAtTheStages) {
    auto field = std::make_shared<dunvel::field::CFieldObj>();
    ASSERT_TRUE(field->Load("map\\field01\\field01.x"));
    ASSERT_TRUE(dunvel::field::LoadSettingsForField("map\\field01\\field01.x"));
    dunvel::field::FieldObjectList().push_back(field);
    dunvel::field::ObjectHandle sprite = dunvel::field::CreateFieldObject(2, "walker");
    ASSERT_NE(sprite, nullptr);
    sprite->SetPosition(-4.0f, 0.0f, -4.0f);
    sprite->SetScale(5.0f, 5.0f, 5.0f);
    sprite->SetMotion("walk", true, 0.0);
    dunvel::field::ObjectHandle model = dunvel::field::CreateFieldObject(3, "chara\\puppet.x");
    ASSERT_NE(model, nullptr);
    model->SetPosition(3.0f, 0.0f, -3.0f);
    // No pointer is kept: constructing the effect enters it in the effect table, which the count
    // below confirms, and ReleaseAllEffects clears it in TearDown.
    new square_effect(D3DXVECTOR3(-0.5f, 0.5f, -7.0f));
    ASSERT_EQ(GetEffectTable().pass_counts[0], 1);

    FieldViewSettings& view = dunvel::field::FieldView();
    view.camera.distance = 40.0f;  // closer than the field's own view
    // A fixed quarter second, not real time, keeps the animation pose the same for the golden
    // image.
    for (const dunvel::field::ObjectHandle& o : {sprite, model}) o->Update(0.25);
    field->Update(0.25);
    IDirect3DDevice9* d = D3DApp::instance()->device;
    // Depth is cleared to 1.0, the farthest value, along with the opaque black background.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    d->BeginScene();
    field->Render(nullptr, nullptr);
    d->EndScene();
    // The stage hook must not stay registered once Render has returned.
    EXPECT_EQ(dunvel::scene_services::render_callback(), nullptr);
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d),
                                                "field_object_stages.png");
}

}  // namespace field_stage_pixels_test
