// The demo character from the packed demo content, played for 300 frames
// by a driver that calls the layer as the story's scene will: update, draw
// and drain every frame, a touch on the body, the script's speed and lip
// sync switches, and the scene's teardown. It blinks, breathes, moves its
// mouth in the lip-sync window and swings its fringe.
#include "app_support.h"

#include "engine/archive.h"
#include "engine/path.h"
#include "morph2d/app/eye_blink_ex.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_model.h"
#include "platform/win32.h"
#include "platform/win32/crt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

class DemoCharacter : public morph2d_test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ResetArchives();
        // The program folder is the demo's, as in a run of the program.
        program_folder = GetModuleDirectory();
        const std::string demo = std::string(DV_BINARY_DIR) + "/demo";
        platform::set_program_folder(std::u16string(demo.begin(), demo.end()));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        const std::string pak = demo + "/data.pak";
        ASSERT_TRUE(MountArchive(std::u16string(pak.begin(), pak.end()).c_str(), nullptr)) << pak;
    }
    void TearDown() override {
        AppFixture::TearDown();
        ResetArchives();
        ResetPathTables();
        platform::set_program_folder(program_folder);
    }
    std::u16string program_folder;
    float value(MAppModel* m, const char* parameter) {
        return m->GetModel()->GetParameterValue(MorphFramework::GetIdRegistry()->GetId(parameter));
    }
};

TEST_F(DemoCharacter, PlaysThreeHundredFramesThroughTheScenesCalls) {
    const char* path = MakePathA(16, "hina");
    ASSERT_NE(path, nullptr);
    platform::crt_srand(3);
    bool deleted = false;
    auto* model = new morph2d_test::TrackedModel(&deleted, nullptr);
    ASSERT_TRUE(model->LoadAssets(path, 3)) << take_log();
    EXPECT_EQ(model->GetBoundTextureIds().GetSize(), 1);
    ASSERT_NE(model->GetPose(), nullptr);
    ASSERT_NE(model->GetPhysics(), nullptr);
    ASSERT_NE(model->GetUserData(), nullptr);
    ASSERT_NE(model->GetEyeBlink(), nullptr);

    model->SetPosition(640.0f, 360.0f);
    model->SetLastLipSyncValue(0.6f);
    model->PlayMotionByName("Idle", 2);
    model->SetExpression("smile");

    float eyeLeast = 1.0f, breathLeast = 1.0f, breathMost = 0.0f, hairLeast = 0.0f, hairMost = 0.0f;
    float mouthEarly = 0.0f, mouthLate = 1.0f;
    bool touched = false, waved = false;
    for (int frame = 0; frame < 300; ++frame) {
        registry()->OnUpdate(1.0 / 60.0);
        device()->BeginScene();
        model->Draw();
        device()->EndScene();
        registry()->DrainReleaseQueue();

        if (frame < 270) eyeLeast = std::min(eyeLeast, value(model, "ParamEyeLOpen"));
        breathLeast = std::min(breathLeast, value(model, "ParamBreath"));
        breathMost = std::max(breathMost, value(model, "ParamBreath"));
        hairLeast = std::min(hairLeast, value(model, "ParamHairFront"));
        hairMost = std::max(hairMost, value(model, "ParamHairFront"));
        // The first idle motion opens the mouth for its first 1.5 s.
        if (frame == 30) mouthEarly = value(model, "ParamMouthOpenY");
        if (frame == 120) mouthLate = value(model, "ParamMouthOpenY");
        // A touch on the body, as the scene's input handling makes it.
        if (frame == 270) {
            float l = 0, t = 0, r = 0, b = 0;
            ASSERT_TRUE(model->GetHitAreaRect("Body", &l, &t, &r, &b));
            touched = l < 640.0f && 640.0f < r && t < 600.0f && 600.0f < b;
            if (touched) model->PlayMotionByName("TapBody", 1);
        }
        if (frame > 270 && model->GetLastGroup() == "TapBody") waved = true;
        // The script's "*" speed: twice as fast for ten frames.
        if (frame == 280) GetMorph2DClock()->speed = 2.0;
        if (frame == 290) GetMorph2DClock()->speed = 1.0;
    }
    EXPECT_LT(eyeLeast, 0.1f) << "no blink in 5 s";
    // Blinking and breathing fill the hold after the first idle motion.
    EXPECT_GT(breathMost - breathLeast, 0.3f);
    EXPECT_LT(hairLeast, -0.01f);
    EXPECT_GT(hairMost, 0.01f);
    // The smile closes the eyes to 0.6 of their value; lip sync adds 0.6.
    EXPECT_NEAR(mouthEarly, 0.6f, 1e-4);
    EXPECT_NEAR(mouthLate, 0.0f, 1e-4);
    EXPECT_TRUE(touched);
    EXPECT_TRUE(waved);
    EXPECT_LT(value(model, "ParamEyeROpen"), 1.0f);

    // The scene's teardown: the model goes two drains later.
    model->SetVoiceLipSync(false);
    Morph2DReleaseSceneModels();
    EXPECT_EQ(GetMorph2DClock()->speed, 1.0);
    EXPECT_EQ(view()->GetSprite(), nullptr);
    EXPECT_TRUE(view()->GetRecreateSprite());
    EXPECT_FALSE(D3DApp::RemoveResetCallback(&Morph2DView::OnDeviceReset, view()));
    registry()->DrainReleaseQueue();
    EXPECT_FALSE(deleted);
    registry()->DrainReleaseQueue();
    EXPECT_TRUE(deleted);
}

}  // namespace
