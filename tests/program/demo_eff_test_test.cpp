// The field test scene in the running demo: Shift+Z in the showcase opens it
// on the demo field with the demo's model figure on top of the stack; the
// arrow keys walk the figure over the field's collision mesh, and a right
// click hands control back to the "Script" process with "Result" set to 1.
// The program runs as in the end-to-end play (demo_program.h), driven
// through the platform's key and mouse events.
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/sound_showcase.h"
#include "engine/process.h"
#include "engine/script_services.h"
#include "platform/testing.h"
#include "script/debug/eff_test.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace demo_eff_test_test {

using namespace playtest;

constexpr int kSecond = 60;
constexpr int kZ = 0x1D, kLeftShift = 0xE1, kDown = 0x51;  // keyboard usage codes

// The null device keeps no record of the draws: a field a frame for seconds
// would pile them up.
class DemoEffTest : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        platform::testing::record_null_draws(false);
    }
    void TearDown() override {
        platform::testing::record_null_draws(true);
        demo_program_test::TearDown();
    }
};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t open_walk_and_cancel(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    EXPECT_EQ(dunvel::field::CurrentEffTestProcess(), nullptr);
    d.press(kLeftShift);
    d.tap(kZ);
    co_await d.frame();
    d.release(kLeftShift);
    co_await d.frame();
    dunvel::field::EffTestProcess* process = dunvel::field::CurrentEffTestProcess();
    EXPECT_NE(process, nullptr);
    if (!process) co_return;
    EXPECT_TRUE(CProcess::IsTopProcess("EffTest"));
    const std::shared_ptr<dunvel::field::CEffTest> scene = process->scene;
    const dunvel::field::ObjectHandle figure = scene->player.lock();
    const std::shared_ptr<dunvel::field::CEffFieldObj> field = scene->field.lock();
    if (!figure || !field || !scene->collision) {
        ADD_FAILURE() << "the scene lacks its figure, its field or its collision mesh";
        co_return;
    }
    EXPECT_EQ(figure->desc.kind, 3);
    EXPECT_EQ(field->maps.size(), 1u);

    // Down walks towards the camera over the collision mesh.
    const float start_z = figure->GetPosition()[2];
    d.press(kDown);
    for (int i = 0; i < kSecond / 2; ++i) co_await d.frame();
    d.release(kDown);
    co_await d.frame();
    EXPECT_TRUE(scene->collision->ValidFace(scene->body.face));
    EXPECT_GT(std::fabs(figure->GetPosition()[2] - start_z), 1.0f);
    EXPECT_TRUE(CProcess::IsTopProcess("EffTest"));

    d.click(400, 300, 3);
    co_await d.frame();
    co_await d.frame();
    EXPECT_TRUE(CProcess::IsTopProcess("Script"));
    EXPECT_EQ(dunvel::script::GetScriptVar("Result"), 1);
    // The scene stays below, waiting for everything to be released.
    EXPECT_EQ(dunvel::field::CurrentEffTestProcess(), process);
    EXPECT_TRUE(scene->waitRelease);
}

TEST_F(DemoEffTest, ShiftZOpensTheTestSceneAndARightClickHandsBackToTheScript) {
    driver_t driver(&open_walk_and_cancel);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_eff_test_test
