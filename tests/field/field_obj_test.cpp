// The field object: its settings file, its maps, the frame update with the
// trail copies, the render with its viewport and trail overlay, and the
// work of the render stages.
#include "field/field_obj.h"

#include "device/d3d_app.h"
#include "device/d3d_object.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/scene_services.h"
#include "field/camera_object.h"
#include "field/model.h"
#include "model_fixtures.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace field_obj_test {

using dunvel::field::CFieldObj;
using dunvel::field::CObject;

// The effect framework's side of the scene services, writing its calls into
// a log (the objects below write theirs into the same one).
class logged_effects final : public dunvel::scene_services::effects_i {
public:
    // log is declared ahead of previous_, so it already exists when set_effects publishes this
    // object. The reset gives each test fresh service state.
    logged_effects() : previous_(dunvel::scene_services::set_effects(this)) { dunvel::scene_services::reset(); }
    // The earlier effects object goes back in first, so the services no longer point at this one
    // when it is gone.
    ~logged_effects() {
        dunvel::scene_services::set_effects(previous_);
        dunvel::scene_services::reset();
    }
    void RefreshEffectView() override { log.push_back("refresh view"); }
    void ApplyEffectLights() override { log.push_back("effect lights"); }
    void UpdateAllEffects() override {
        const auto& state = dunvel::scene_services::effect_state();
        // The mask is printed in decimal, so a full mask reads 4294967295 in the expected log.
        log.push_back("update flag " + std::to_string(state.layer_flag) + " mask " + std::to_string(state.update_mask));
    }
    void DrawEffectPass(int pass, uint32_t mask) override {
        // A full mask adds nothing to the text, so an expected entry such as "effect pass 0" also
        // checks that the mask was full.
        log.push_back("effect pass " + std::to_string(pass) + (mask == 0xFFFFFFFFu ? "" : " (partial mask)"));
    }
    std::vector<std::string> log;

private:
    dunvel::scene_services::effects_i* previous_;
};

// A listed object that writes its draws into the services' log, with the
// device's world matrix and the states of the opaque pass.
class recording_object final : public CObject {
public:
    explicit recording_object(std::vector<std::string>* log) : log_(log) {}
    void DrawPass(int pass, int layer) override {
        log_->push_back("objects pass " + std::to_string(pass) + " layer " + std::to_string(layer));
        IDirect3DDevice9* d = D3DApp::instance()->device;
        d->GetTransform(D3DTS_WORLD, &world);
        // Pass 0 belongs to the opaque stage. The states are read during the draw because the
        // stage restores them before it returns.
        if (pass == 0) {
            for (D3DRENDERSTATETYPE s : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC,
                                         D3DRS_ALPHAREF, D3DRS_FOGENABLE}) {
                DWORD v = 0;
                d->GetRenderState(s, &v);
                opaque.push_back(v);
            }
        }
    }
    void DrawShadow() override { log_->push_back("shadow"); }
    D3DMATRIX world{};
    // Values in the order of the loop in DrawPass: depth test, depth write, alpha test, alpha
    // function, alpha reference, fog. They are appended, so a second pass 0 would add six more.
    std::vector<DWORD> opaque;

private:
    // Not owned; the log must outlive the object.
    std::vector<std::string>* log_;
};

// Turns every stage down, to show what RunStage does around a refusal.
class refusing_field final : public CFieldObj {
public:
    bool AcceptStage(int, int, int) override { return false; }
};

// y and z are fixed and nonzero, so the result differs from the identity for any x.
D3DXMATRIX translation(float x) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, 2.0f, 3.0f);
    return m;
}

// Reads the matrix held by the device, which can differ from the one last given to
// set_world_transform; the stage tests depend on that difference.
D3DXMATRIX device_world() {
    D3DMATRIX m{};
    D3DApp::instance()->device->GetTransform(D3DTS_WORLD, &m);
    return D3DXMATRIX(m);
}

class FieldObj : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        dunvel::field::ResetModels();
        // The clock is global, so it starts from zero here; otherwise the trail copies would
        // depend on the tests run before.
        dunvel::field::TrailClock() = 0.0;
        mesh_ = (folder_.path() / "fld.x").string();
        write_skinned(mesh_);
    }
    // The listed objects go first, since they write through a pointer into the log of services_.
    // Maps, models and view settings follow while the device still exists.
    void TearDown() override {
        dunvel::field::FieldObjectList().clear();
        while (!dunvel::field::FieldMapList().empty()) dunvel::field::FieldMapList().front()->Release();
        dunvel::field::ResetModels();
        dunvel::field::FieldView().Reset();
        d3d_app_test::TearDown();
    }

    logged_effects services_;
    testsupport::temp_folder folder_;
    std::string mesh_;
};

TEST_F(FieldObj, SettingsFileBesideTheField) {
    struct Case {
        const char* field;
        const char* settings;
    };
    const Case cases[] = {
        {"abc.x", "abc_env.txt"},
        {"mesh\\map\\field02\\field02.x", "mesh\\map\\field02\\field02_env.txt"},
        {"C:\\maps\\Cave.X", "C:\\maps\\Cave_env.txt"},
        {"plain", "plain_env.txt"},
    };
    // The ending after the last dot is replaced by _env.txt whatever its case, and the folder is
    // kept; a name without an ending just gets the suffix.
    for (const Case& c : cases) EXPECT_EQ(dunvel::field::FieldSettingsPath(c.field), c.settings) << c.field;

    // Taken before any settings file is loaded, to compare with the value after the failed load
    // below.
    const uint32_t ambient_default = dunvel::field::FieldView().ambientColor;
    folder_.write("fld_env.txt", "@ambient 80 80 96\n@specular\n");
    EXPECT_TRUE(dunvel::field::LoadSettingsForField(mesh_.c_str()));
    // 80 80 96 is 50 50 60 in hexadecimal. The top byte is masked off because the file gives only
    // three components.
    EXPECT_EQ(dunvel::field::FieldView().ambientColor & 0xFFFFFFu, 0x505060u);
    // A field without its file: the defaults, and false.
    EXPECT_FALSE(dunvel::field::LoadSettingsForField((folder_.path() / "other.x").string().c_str()));
    // The colour read from the first file does not linger: a failed load also puts the defaults
    // back.
    EXPECT_EQ(dunvel::field::FieldView().ambientColor, ambient_default);
}

TEST_F(FieldObj, LoadStartsTheFirstAnimationAndAddMapKeepsAWeakHandle) {
    CFieldObj field;
    EXPECT_EQ(field.desc.kind, 5);
    EXPECT_FALSE(field.Load((folder_.path() / "none.x").string().c_str()));
    EXPECT_TRUE(field.maps.empty());
    ASSERT_TRUE(field.Load(mesh_.c_str()));
    ASSERT_EQ(field.maps.size(), 1u);
    ASSERT_NE(field.maps[0]->model, nullptr);
    // Set 0 is the first animation, started by Load without a further call.
    EXPECT_EQ(field.maps[0]->model->mesh->current_set, 0);

    // A failed load gives an expired handle and leaves the list as it was.
    EXPECT_TRUE(field.AddMap((folder_.path() / "none.x").string().c_str(), nullptr).expired());
    EXPECT_EQ(field.maps.size(), 1u);
    const D3DXMATRIX placed = translation(5.0f);
    // The path is already loaded, yet a second map is made and appended, with a placement of its
    // own.
    const std::weak_ptr<dunvel::field::CFieldMap> added = field.AddMap(mesh_.c_str(), &placed);
    ASSERT_FALSE(added.expired());
    EXPECT_EQ(field.maps.size(), 2u);
    EXPECT_EQ(field.maps[1], added.lock());
    // The field holds the owning pointers. Releasing it ends the maps, and the handle from AddMap
    // expires because it does not keep its map alive.
    field.Release();
    EXPECT_TRUE(added.expired());
    EXPECT_TRUE(field.maps.empty());
}

TEST_F(FieldObj, UpdateAdvancesEffectsAndCopiesTheTrailAtMostSixtyTimesASecond) {
    CFieldObj field;
    ASSERT_TRUE(field.Load(mesh_.c_str()));
    field.SetShake(0.25f);
    field.Update(0.5);
    // The amplitude given to the field reaches the shared view through Update.
    EXPECT_FLOAT_EQ(dunvel::field::FieldView().shakeAmplitude, 0.25f);
    // The order matters: the view and the lights are brought up to date before the effects
    // advance.
    const std::vector<std::string> frame = {"refresh view", "effect lights", "update flag 0 mask 4294967295"};
    EXPECT_EQ(services_.log, frame);
    EXPECT_DOUBLE_EQ(dunvel::scene_services::effect_state().frame_step, 0.5);
    // No trail: no texture.
    EXPECT_EQ(field.trailTexture, nullptr);
    EXPECT_EQ(field.renderFlags & CFieldObj::kTrailCopied, 0);

    field.SetTrail(0.5f, 1.02f, 0.5f, 0.5f);
    struct Case {
        double fps;
        std::vector<bool> copies;
    };
    const Case cases[] = {{120.0, {false, true, false, true}}, {30.0, {true, true, true, true}}};
    for (const Case& c : cases) {
        // Starting between two boundaries keeps rounding out of the result. At 120 frames a second
        // each step is half a period, so the clock goes 0.25, 0.75, 1.25, 1.75, 2.25 and passes a
        // boundary on the second and fourth update. At 30 a step spans two periods, so each update
        // copies.
        dunvel::field::TrailClock() = 0.25 / 60.0;  // a quarter period in
        for (bool want : c.copies) {
            field.Update(1.0 / c.fps);
            ASSERT_NE(field.trailTexture, nullptr);
            EXPECT_EQ((field.renderFlags & CFieldObj::kTrailCopied) != 0, want) << c.fps;
            // Render is what normally uses up the flag; as it does not run here, the flag is
            // cleared by hand so that the next update shows its own result.
            field.renderFlags = 0;
        }
    }
    EXPECT_EQ(field.trailTexture->texture_width, dunvel::graphic_services::d3d().back_buffer_width);
    // The trail texture belongs to the field and goes with it.
    field.Release();
    EXPECT_EQ(field.trailTexture, nullptr);
}

TEST_F(FieldObj, RenderClearsAnOffsetViewportAndOverlaysTheTrail) {
    CFieldObj field;
    ASSERT_TRUE(field.Load(mesh_.c_str()));
    // The test binaries keep the null device's records (test_home.cpp).
    auto& backend = static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    // 320 by 240 and away from the origin, which gives the aspect expected after the loop.
    const RECT window{10, 10, 330, 250};
    for (const RECT* viewport : {static_cast<const RECT*>(nullptr), &window}) {
        // Emptied for each round, so the front record is the first thing this render did.
        backend.log.clear();
        field.Render(viewport, nullptr);
        ASSERT_FALSE(backend.log.empty());
        // The whole target goes black first only for a viewport off the origin.
        const auto& first = backend.log.front();
        // No rectangles and a viewport of full width at X 0 mean the clear covers the whole
        // target, and the colour is opaque black.
        const bool black_whole = first.kind == platform::d3d9::draw_record_t::kind_t::clear && first.rects.empty() &&
                                 first.color == 0xFF000000u && first.state && first.state->viewport.X == 0 &&
                                 first.state->viewport.Width == dunvel::graphic_services::d3d().back_buffer_width;
        EXPECT_EQ(black_whole, viewport != nullptr);
    }
    EXPECT_FLOAT_EQ(dunvel::field::FieldView().perspective.aspect, 320.0f / 240.0f);
    EXPECT_EQ(app().viewport.Width, dunvel::graphic_services::d3d().back_buffer_width);  // the viewport before is back
    EXPECT_EQ(dunvel::scene_services::render_callback(), nullptr);

    // A copied frame is laid over the next one, once.
    field.SetTrail(0.5f, 1.0f, 0.5f, 0.5f);
    // A thirtieth of a second spans two copy periods, so this single update is certain to make a
    // copy.
    field.Update(1.0 / 30.0);
    ASSERT_TRUE(field.renderFlags & CFieldObj::kTrailCopied);
    field.Render(nullptr, nullptr);
    // The render consumes the copy: without a new one from Update, the next frame has nothing to
    // overlay.
    EXPECT_EQ(field.renderFlags & CFieldObj::kTrailCopied, 0);
}

TEST_F(FieldObj, TrailRectangleGrowsAboutThePivot) {
    struct Case {
        float zoom, px, py;
        RECTF want;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 0.5f, {0.0f, 0.0f, 1280.0f, 720.0f}},
        {1.02f, 0.5f, 0.5f, {-12.8f, -7.2f, 1292.8f, 727.2f}},
        {1.5f, 0.0f, 1.0f, {0.0f, -360.0f, 1920.0f, 720.0f}},
    };
    for (const Case& c : cases) {
        // The pivot, given as a fraction of the size, stays in place while the edges move away
        // from it. For zoom 1.02 about the middle, left is 640 * (1 - 1.02) = -12.8 and right is
        // -12.8 + 1280 * 1.02 = 1292.8. A pivot at the bottom left keeps those two edges and moves
        // only the top and right.
        const RECTF r = dunvel::field::TrailRect(1280.0f, 720.0f, c.zoom, c.px, c.py);
        EXPECT_NEAR(r.left, c.want.left, 1e-3f);
        EXPECT_NEAR(r.top, c.want.top, 1e-3f);
        EXPECT_NEAR(r.right, c.want.right, 1e-3f);
        EXPECT_NEAR(r.bottom, c.want.bottom, 1e-3f);
    }
}

TEST_F(FieldObj, StagesDrawObjectsAndEffectPassesAtIdentity) {
    CFieldObj field;
    auto object = std::make_shared<recording_object>(&services_.log);
    dunvel::field::FieldObjectList().push_back(object);
    // Both object passes run between the two effect passes.
    const std::vector<std::string> opaque = {"effect pass 0", "objects pass 0 layer 1", "objects pass 1 layer 1",
                                             "effect pass 2"};
    struct Case {
        int stage;
        unsigned flags;
        std::vector<std::string> log;
        bool world_kept;  // the stage leaves the device's world matrix alone
    };
    // The last two rows repeat stages 13 and 9 with a flag that skips them: nothing is logged and
    // the device's matrix is not touched, though RunStage still answers 1.
    const Case cases[] = {
        {8, 0, {"effect pass 1"}, false},
        {9, 0, opaque, false},
        {10, 0, {}, false},
        {11, 0, {}, false},
        {12, 0, {"effect pass 4"}, false},
        {13, 0, {"objects pass 2 layer 1", "effect pass 5"}, false},
        {14, 0, {"objects pass 3 layer 1", "shadow", "effect pass 6"}, false},
        {15, 0x20, {"effect pass 8"}, false},
        {13, 0x10000000, {}, true},
        {9, 0x20000000, {}, true},
    };
    // kept is the engine's world matrix and other is what the device is given behind its back. A
    // stage that ran must leave kept on the device, which shows that it restores the engine's
    // matrix and not the one it found there.
    const D3DXMATRIX kept = translation(1.0f), other = translation(7.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const Case& c : cases) {
        dunvel::graphic::set_world_transform(kept);
        // This comes after set_world_transform so that the device ends up with other, whatever
        // that call does to it.
        device()->SetTransform(D3DTS_WORLD, &other);
        // Zeroed so that an identity found later must come from this round's draw.
        object->world = {};
        services_.log.clear();
        EXPECT_EQ(field.RunStage(c.stage, c.flags), 1);
        EXPECT_EQ(services_.log, c.log) << c.stage;
        EXPECT_EQ(device_world(), c.world_kept ? other : kept) << c.stage;
        // Objects draw at the origin.
        const bool drew =
            std::any_of(c.log.begin(), c.log.end(), [](const std::string& l) { return l.starts_with("objects"); });
        if (drew) {
            EXPECT_EQ(D3DXMATRIX(object->world), identity) << c.stage;
        }
    }

    // An object that refuses a stage gets its world back and draws nothing.
    refusing_field refusing;
    services_.log.clear();
    dunvel::graphic::set_world_transform(kept);
    device()->SetTransform(D3DTS_WORLD, &other);
    // A refusal differs from a skip by flag: the call still answers 1 and draws nothing, but the
    // device's matrix changes from other to kept.
    EXPECT_EQ(refusing.RunStage(9, 0), 1);
    EXPECT_TRUE(services_.log.empty());
    EXPECT_EQ(device_world(), kept);
}

TEST_F(FieldObj, OpaqueStageRestoresEveryStateItSaved) {
    CFieldObj field;
    auto object = std::make_shared<recording_object>(&services_.log);
    dunvel::field::FieldObjectList().push_back(object);
    IDirect3DDevice9* d = device();
    // Apart from the alpha test switch, these values differ from the ones the stage sets, so a
    // state it failed to put back would show in the comparison.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_EQUAL);
    d->SetRenderState(D3DRS_ALPHAREF, 7);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // A copy of the whole render state table, so the comparison also catches states changed by the
    // stage that are not among the six set above.
    const auto before = platform::d3d9::state_of(d).render;
    EXPECT_EQ(field.RunStage(9, 0), 1);
    const auto after = platform::d3d9::state_of(d).render;
    for (size_t s = 0; s < before.size(); ++s) EXPECT_EQ(after[s], before[s]) << "render state " << s;
    // Opaque objects: depth on, alpha test >= 96, no fog.
    EXPECT_EQ(object->opaque, (std::vector<DWORD>{D3DZB_TRUE, TRUE, TRUE, D3DCMP_GREATEREQUAL, 96, FALSE}));
}

}  // namespace field_obj_test
