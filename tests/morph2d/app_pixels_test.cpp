// The demo character drawn on a headless OpenGL device, through the shared
// frame and the screen sprite, against golden images at two placements; at
// half alpha the model fades as one image (no part shows through another);
// a lost and restored device draws the same pixels. Every test skips,
// saying why, where no headless OpenGL exists.
#include "app_support.h"

#include "platform/win32/crt.h"
#include "support/golden_image.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using dunvel::testing_support::expect_like_golden;

constexpr int kWidth = 480, kHeight = 270;
// The colour is in ARGB order: opaque, red 0x30, green 0x60, blue 0x80. The half-alpha test
// repeats these three bytes, so both must change together.
constexpr D3DCOLOR kBackground = 0xFF306080;

class AppPixels : public morph2d_test::AppFixture {
protected:
    void SetUp() override {
        // Skips AppFixture's own set-up because the layer is started here, at this size and on the
        // OpenGL device. The skip has to come before the load, which needs a running layer.
        morph2d_test::FrameworkTest::SetUp();
        if (!start_layer(kWidth, kHeight, true)) GTEST_SKIP() << skipped;
        // A fixed seed and a fixed 0.5 s give the same pose in each run. The tests do not advance
        // time afterwards, so their frames differ only by placement, alpha or device loss.
        platform::crt_srand(1);
        model = load("hina.morph.json");
        ASSERT_NE(model, nullptr);
        model->PlayMotionByName("Idle", 2);
        run(0.5);
    }

    platform::testing::rgba_image frame() {
        device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        device()->BeginScene();
        model->Draw();
        device()->EndScene();
        registry()->DrainReleaseQueue();
        return platform::testing::d3d9_read_render_target(device());
    }

    void centred(float alpha) {
        model->SetPosition(kWidth / 2.0f, kHeight / 2.0f);
        model->SetAlpha(alpha);
    }

    MAppModel* model = nullptr;
};

TEST_F(AppPixels, TheModelAtFullAlphaInTheCentre) {
    centred(1.0f);
    expect_like_golden(frame(), "morph2d_model_centre.png");
}

TEST_F(AppPixels, TheModelAtHalfAlphaMovedTurnedAndScaled) {
    model->SetPosition(330.0f, 150.0f);
    model->SetPivot(0.0f, 20.0f);
    model->SetScale(0.8f, 0.8f);
    model->SetRotation(0.3f);
    model->SetAlpha(0.5f);
    expect_like_golden(frame(), "morph2d_model_half_alpha.png");
}

TEST_F(AppPixels, AtHalfAlphaTheWholeImageFadesAndNoPartShowsThroughAnother) {
    centred(1.0f);
    const platform::testing::rgba_image full = frame();
    centred(0.5f);
    const platform::testing::rgba_image half = frame();
    ASSERT_EQ(full.pixels.size(), half.pixels.size());
    const uint8_t background[3] = {0x30, 0x60, 0x80};
    size_t off = 0, covered = 0;
    for (size_t i = 0; i < full.pixels.size(); i += 4) {
        bool differs = false;
        for (int c = 0; c < 3; ++c) {
            // At half alpha each channel is the rounded mean of model and background: 200 over
            // 0x30 (48) gives (200 + 48 + 1) / 2 = 124. Parts blended one by one would let lower
            // parts through and miss this by more than the tolerance of 3.
            const int expected = (full.pixels[i + c] + background[c] + 1) / 2;
            if (std::abs(expected - int(half.pixels[i + c])) > 3) differs = true;
            if (full.pixels[i + c] != background[c]) ++covered;
        }
        if (differs) ++off;
    }
    // Guards against an empty picture, which would pass the comparison below. The count is of
    // colour channels, not pixels.
    EXPECT_GT(covered, 1000u);
    EXPECT_EQ(off, 0u);
}

TEST_F(AppPixels, ALostAndRestoredDeviceDrawsTheSamePixels) {
    centred(1.0f);
    const platform::testing::rgba_image before = frame();
    for (int loss = 0; loss < 2; ++loss) {
        platform::testing::d3d9_lose_device(device());
        platform::testing::d3d9_restore_device(device());
        ASSERT_EQ(D3DApp::instance()->Reset(nullptr), S_OK);
    }
    const platform::testing::rgba_image after = frame();
    // No tolerance here: the pose is unchanged, so the rebuilt resources must give identical
    // bytes.
    EXPECT_TRUE(before.pixels == after.pixels);
}

}  // namespace
