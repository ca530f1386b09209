#include "motion_support.h"

#include "mdl3write/morph_files.h"
#include "morph2d/app/breath_ex.h"
#include "morph2d/app/eye_blink_ex.h"
#include "morph2d/app/model_setting_json_ex.h"

#include "platform/crt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using morph2d_test::bytes_of;
using morph2d_test::size_of;

// Steps of 1/64 s keep the clock exact, so the schedule below is exact too.
constexpr float kStep = 1.0f / 64.0f;

class EyeBlinkBreathTest : public morph2d_test::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        make_model({{"EyeL", 0, 1, 1},
                    {"EyeR", 0, 1, 1},
                    {"ParamAngleX", -30, 30, 0},
                    {"ParamAngleY", -30, 30, 0},
                    {"ParamAngleZ", -30, 30, 0},
                    {"ParamBodyAngleX", -10, 10, 0},
                    {"ParamBreath", 0, 1, 0}},
                   {"PartA"}, {"ParamMissing"});
        model->SaveParameters();
        platform::crt_srand(1);
    }
    void TearDown() override {
        EyeBlinkEx::Delete(blink);
        BreathEx::Delete(breath);
        MorphDelete(setting);
        ModelFixture::TearDown();
    }
    ModelSettingJsonEx* setting_with(const std::vector<mdl3w::setting_group>& groups) {
        mdl3w::model_setting_file file;
        file.groups = groups;
        const std::string text = mdl3w::to_json(file);
        MorphDelete(setting);
        setting = MorphNew<ModelSettingJsonEx>(bytes_of(text), size_of(text));
        return setting;
    }
    // One frame as the application runs it: parameters back to the saved
    // ones, then the controller.
    void blink_frame() {
        model->LoadParameters();
        blink->Update(kStep, model);
    }

    ModelSettingJsonEx* setting = nullptr;
    EyeBlinkEx* blink = nullptr;
    BreathEx* breath = nullptr;
};

TEST_F(EyeBlinkBreathTest, OnlyASettingWithEyeParametersGetsABlink) {
    EXPECT_EQ(EyeBlinkEx::Create(setting_with({})), nullptr);
    EXPECT_EQ(EyeBlinkEx::Create(setting_with({{"LipSync", {"EyeL"}}})), nullptr);
    EXPECT_EQ(EyeBlinkEx::Create(setting_with({{"EyeBlink", {}}})), nullptr);
    blink = EyeBlinkEx::Create(setting_with({{"EyeBlink", {"EyeL", "EyeR"}}}));
    ASSERT_NE(blink, nullptr);
    ASSERT_EQ(blink->GetParameterIds().GetSize(), 2);
    EXPECT_EQ(blink->GetParameterIds()[1], id("EyeR"));
    EXPECT_TRUE(blink->IsEnabled());
    EXPECT_EQ(blink->GetState(), EyeBlinkEx::BlinkState_First);
}

// Gaps from the reseeded generator: 7 x 41 / 32767, 7 x 18467 / 32767,
// 7 x 6334 / 32767, 7 x 26500 / 32767 seconds (0.0088, 3.9451, 1.3531 and
// 5.6612); a blink closes in 7 steps, stays closed 4 and opens in 10, so the
// eyes are back open 21 steps (0.328 s) after it began.
TEST_F(EyeBlinkBreathTest, TheBlinkScheduleFollowsTheGenerator) {
    blink = EyeBlinkEx::Create(setting_with({{"EyeBlink", {"EyeL", "EyeR"}}}));
    ASSERT_NE(blink, nullptr);
    blink->CaptureOpenValues(model);
    std::vector<float> closing_starts, open_again;
    std::vector<float> first_blink;
    EyeBlinkEx::BlinkState before = blink->GetState();
    for (int step = 1; step <= 13 * 64; ++step) {
        blink_frame();
        const EyeBlinkEx::BlinkState now = blink->GetState();
        if (before == EyeBlinkEx::BlinkState_Interval && now == EyeBlinkEx::BlinkState_Closing) {
            closing_starts.push_back(blink->GetClock());
        }
        if (before == EyeBlinkEx::BlinkState_Opening && now == EyeBlinkEx::BlinkState_Interval) {
            open_again.push_back(blink->GetClock());
        }
        if (step <= 24) first_blink.push_back(value("EyeL"));
        EXPECT_EQ(value("EyeL"), value("EyeR"));
        before = now;
    }
    EXPECT_EQ(closing_starts, (std::vector<float>{0.03125f, 4.3125f, 6.0f, 12.0f}));
    EXPECT_EQ(open_again, (std::vector<float>{0.359375f, 4.640625f, 6.328125f, 12.328125f}));
    // The first blink frame by frame: open through the switch to closing,
    // closing at 1 - t, shut, then opening at t.
    ASSERT_EQ(first_blink.size(), 24u);
    EXPECT_EQ(first_blink[1], 1.0f);
    EXPECT_NEAR(first_blink[2], 1.0f - 0.15625f, 1e-5f);
    EXPECT_NEAR(first_blink[7], 1.0f - 0.9375f, 1e-5f);
    for (int i = 8; i <= 12; ++i) EXPECT_EQ(first_blink[static_cast<size_t>(i)], 0.0f) << i;
    EXPECT_NEAR(first_blink[13], 1.0f / 64.0f / 0.15f, 1e-5f);
    EXPECT_EQ(first_blink[22], 1.0f);
}

TEST_F(EyeBlinkBreathTest, EachEyeBlinksFromItsOpenValue) {
    blink = EyeBlinkEx::Create(setting_with({{"EyeBlink", {"EyeL", "EyeR"}}}));
    ASSERT_NE(blink, nullptr);
    set("EyeL", 0.0f);
    set("EyeR", 0.5f);
    blink->CaptureOpenValues(model);
    ASSERT_EQ(blink->GetOpenValues().GetSize(), 2);
    float lowest_right = 1.0f, highest_right = 0.0f;
    for (int step = 0; step < 7 * 64; ++step) {
        blink_frame();
        ASSERT_EQ(value("EyeL"), 0.0f) << "step " << step;
        lowest_right = std::min(lowest_right, value("EyeR"));
        highest_right = std::max(highest_right, value("EyeR"));
    }
    EXPECT_EQ(lowest_right, 0.0f);
    EXPECT_EQ(highest_right, 0.5f);
}

TEST_F(EyeBlinkBreathTest, ABlinkCutByAMotionRestartsFromFirstWithAFreshGap) {
    blink = EyeBlinkEx::Create(setting_with({{"EyeBlink", {"EyeL"}}}));
    ASSERT_NE(blink, nullptr);
    blink->CaptureOpenValues(model);
    // Into the second blink's closing (it began at 4.3125 s).
    while (blink->GetClock() < 4.375f) blink_frame();
    ASSERT_EQ(blink->GetState(), EyeBlinkEx::BlinkState_Closing);
    const float cut_value = value("EyeL");
    ASSERT_LT(cut_value, 1.0f);
    // A motion starts: the blink stands where it is.
    blink->SetEnabled(false);
    const float clock = blink->GetClock();
    for (int i = 0; i < 30; ++i) blink->Update(kStep, model);
    EXPECT_EQ(blink->GetClock(), clock);
    EXPECT_EQ(blink->GetState(), EyeBlinkEx::BlinkState_Closing);
    EXPECT_EQ(value("EyeL"), cut_value);
    // Idle again: captured, reset and enabled; the next gap is the third
    // draw, 7 x 6334 / 32767 s after the first idle step.
    model->LoadParameters();
    blink->CaptureOpenValues(model);
    blink->Reset();
    blink->SetEnabled(true);
    EXPECT_EQ(blink->GetClock(), 0.0f);
    blink_frame();
    EXPECT_EQ(blink->GetState(), EyeBlinkEx::BlinkState_Interval);
    EXPECT_NEAR(blink->GetNextBlinkingTime(), kStep + 1.3531297f, 1e-5f);
    EXPECT_EQ(value("EyeL"), 1.0f);
}

TEST_F(EyeBlinkBreathTest, OpenValuesAreFreedWithoutEyeIds) {
    EyeBlinkEx none(nullptr);
    none.CaptureOpenValues(model);
    EXPECT_EQ(none.GetOpenValues().GetSize(), 0);
    EXPECT_EQ(none.GetOpenValues().GetCapacity(), 0);
    none.Update(kStep, model);
    EXPECT_EQ(none.GetState(), EyeBlinkEx::BlinkState_Interval);
}

// Breath values: offset + peak x sin(clock x 2 x 3.14159 / cycle), at clock
// 0.5 s: ParamAngleX 15 sin(pi / 6.5345) = 6.93693, ParamBreath
// 0.5 + 0.5 sin(pi / 3.2345) = 0.91280; at 1.5 s ParamBreath 0.61290.
TEST_F(EyeBlinkBreathTest, BreathRunsAtTheMotionWeightAndRampsTheBreathInWhenIdle) {
    breath = BreathEx::CreateStandard();
    ASSERT_EQ(breath->GetParameters().GetSize(), 5);
    EXPECT_EQ(breath->GetBreathId(), id("ParamBreath"));
    breath->SetMotionWeight(0.5f);
    for (int i = 0; i < 2; ++i) {
        model->LoadParameters();
        breath->Update(0.25f, model);
    }
    EXPECT_NEAR(value("ParamAngleX"), 6.93693f * 0.5f * 0.5f, 1e-4f);
    EXPECT_EQ(value("ParamBreath"), 0.0f);  // left to the motion

    BreathEx* idle = BreathEx::CreateStandard();
    idle->StartIdleRamp(1.0f);
    for (int i = 0; i < 2; ++i) {
        model->LoadParameters();
        idle->Update(0.25f, model);
    }
    EXPECT_NEAR(value("ParamBreath"), 0.91280f * 0.5f * 0.5f, 1e-4f);  // half way up the ramp
    EXPECT_NEAR(value("ParamAngleX"), 6.93693f * 0.5f, 1e-4f);
    for (int i = 0; i < 4; ++i) {
        model->LoadParameters();
        idle->Update(0.25f, model);
    }
    EXPECT_NEAR(value("ParamBreath"), 0.61290f * 0.5f, 1e-4f);  // the ramp stops at its weight
    BreathEx::Delete(idle);
}

TEST_F(EyeBlinkBreathTest, BreathWeightZeroKeepsEveryCurveStillThroughMotionAndIdle) {
    breath = BreathEx::CreateStandard();
    const char* const curves[] = {"ParamAngleX", "ParamAngleY", "ParamAngleZ", "ParamBodyAngleX", "ParamBreath"};
    const auto still = [&](const char* when) {
        for (const char* curve : curves) EXPECT_EQ(value(curve), 0.0f) << curve << " " << when;
    };
    breath->SetMotionWeight(0.0f);
    for (int i = 0; i < 40; ++i) {
        model->LoadParameters();
        breath->Update(0.1f, model);
        still("in the motion");
    }
    breath->StartIdleRamp(0.0f);
    for (int i = 0; i < 40; ++i) {
        model->LoadParameters();
        breath->Update(0.1f, model);
        still("in the idle");
    }
    breath->SetMotionWeight(1.0f);
    model->LoadParameters();
    breath->Update(0.1f, model);
    EXPECT_NE(value("ParamAngleX"), 0.0f);
}

// A curve of the breath id is skipped while not fading: the model is not
// even asked for the parameter (a parameter it lacks gets no stand-by slot).
TEST_F(EyeBlinkBreathTest, TheBreathCurveIsSkippedNotAddedWithWeightZero) {
    breath = BreathEx::Create();
    mphVector<BreathParameterData> curves;
    BreathParameterData missing;
    missing.ParameterId = id("ParamMissing");
    missing.Offset = 0.5f;
    missing.Peak = 0.5f;
    missing.Cycle = 3.2345f;
    missing.Weight = 0.5f;
    curves.Add(missing);
    breath->SetParameters(curves);
    breath->SetBreathId(id("ParamMissing"));
    const long blocks = morph2d_test::test_allocator().live;
    breath->Update(0.5f, model);
    EXPECT_EQ(morph2d_test::test_allocator().live, blocks);
    breath->StartIdleRamp(1.0f);
    breath->Update(0.5f, model);
    EXPECT_GT(morph2d_test::test_allocator().live, blocks);
    // At 1 s, half way up the ramp: (0.5 + 0.5 sin(2 pi / 3.2345)) x 0.5 x 0.5.
    EXPECT_NEAR(value("ParamMissing"), 0.96585f * 0.5f * 0.5f, 1e-4f);
}

}  // namespace
