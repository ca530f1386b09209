// The field test scene made on the demo field (content/demo/mesh/map/field01)
// with the demo's model figure, drawn after its warm-up steps on the headless
// OpenGL device, against a golden image. Skipped where no headless OpenGL
// context can be made.
#include "device/d3d_app.h"
#include "effect/effect_step.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "engine/scene_services.h"
#include "field/field_map.h"
#include "field/object_timeline.h"
#include "platform/testing.h"
#include "script/debug/eff_test.h"
#include "support/demo_archive.h"
#include "support/fake_input.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

namespace eff_test_pixels_test {

// SetUp hands this size to both the device and the shell's viewport, so the scene is drawn to fill
// the target that is compared with the golden image.
constexpr UINT width = 320, height = 240;

class EffTestPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp here, before any device exists. TearDown still runs after
        // a skip, which is why it checks for an application instance first.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        dunvel::graphic_services::reset();
        dunvel::field::ResetModels();
        RegisterPathTables(u"Maker\\trelvash");
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width, height, true));
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        // The previous services are kept and the slots emptied before the two Register calls
        // below, so TearDown can put back what stood here before the test.
        saved_effects_ = dunvel::scene_services::set_effects(nullptr);
        saved_field_ = dunvel::scene_services::set_field(nullptr);
        dunvel::field::RegisterFieldScene();
        RegisterEffectScene();
        shell_.viewport = {0, 0, static_cast<int>(width), static_cast<int>(height)};
    }
    void TearDown() override {
        // After a skip or a failed device there is no application, and the releases below are not
        // run.
        if (!D3DApp::instance()) return;
        dunvel::field::EffTestRelease();
        ReleaseAllEffects();
        dunvel::field::FieldObjectList().clear();
        dunvel::field::ObjectTimelineList().clear();
        while (!dunvel::field::FieldMapList().empty()) dunvel::field::FieldMapList().front()->Release();
        dunvel::field::ResetModels();
        dunvel::field::FieldView().Reset();
        dunvel::scene_services::set_effects(saved_effects_);
        dunvel::scene_services::set_field(saved_field_);
        dunvel::scene_services::set_render_callback(nullptr);
        ResetArchives();
        ResetPathTables();
        // The device goes only after the scene, effects, objects, maps and models have been
        // released.
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
    }

    dunvel::testing::fake_input_devices input_;
    dunvel::testing::fake_shell shell_;
    dunvel::scene_services::effects_i* saved_effects_ = nullptr;
    dunvel::scene_services::field_i* saved_field_ = nullptr;
};

TEST_F(EffTestPixels, TheDemoFieldWithItsFigureAfterTheWarmUp) {
    // Begin is not called: creating the process is enough, since the test draws its scene directly
    // instead of going through the process stack.
    ASSERT_TRUE(dunvel::field::EffTestCreate("map\\field01\\field01", "chara\\puppet"));
    dunvel::field::EffTestProcess* process = dunvel::field::CurrentEffTestProcess();
    ASSERT_NE(process, nullptr);
    IDirect3DDevice9* d = D3DApp::instance()->device;
    // Direct3D 9 expects drawing between BeginScene and EndScene, so the pixels are read back only
    // after the pair is closed.
    d->BeginScene();
    EXPECT_EQ(process->scene->Draw(), 1);
    d->EndScene();
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d),
                                                "eff_test_demo_field.png");
}

}  // namespace eff_test_pixels_test
