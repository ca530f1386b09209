// The story process over the program's story scene on a null device: the
// typewriter reveals queued characters as the frames' time passes, the
// enter cursor waits for the last one, an advance finishes the text and the
// next ends the page with the windows hidden, and the window fade counts
// down with the frames.
#include "engine/hook_slot.h"
#include "message_fixture.h"
#include "story_fixture.h"
#include "script/scene/story_scene.h"
#include "support/present_parameters.h"

#include <gtest/gtest.h>
#include <optional>

namespace scripttest {
namespace {

class cursor_scene final : public StoryScene {
public:
    void ShowEnterCursor(bool show) override { cursor_shown = show; }
    bool cursor_shown = false;
};

class StorySceneTest : public StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        platform::testing::use_null_d3d9(true);
        ASSERT_TRUE(D3DApp::Create(false));
        D3DPRESENT_PARAMETERS pp = dunvel::testing_support::windowed_parameters();
        ASSERT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
        env_ = std::make_unique<message_environment>();
        scene_hook.emplace(&story_services::set_scene, &story_);
        dunvel::settings::Settings().TextSpeed = 8;  // 0.015 s a character
    }
    void TearDown() override {
        scene_hook.reset();
        env_.reset();
        D3DApp::Destroy();
        platform::testing::use_null_d3d9(false);
        StoryTest::TearDown();
    }

    cursor_scene story_;
    std::unique_ptr<message_environment> env_;
    std::optional<dunvel::scoped_hook> scene_hook;
};

TEST_F(StorySceneTest, TypewriterRevealsWithTheFramesAndAdvancesEndThePage) {
    new CScriptProcess;
    for (const char* c : {"a", "b", "c", "d"}) QueueCharacterDraw(&record_draw, 10, 20, nullptr, 0xFFFFFFFF, c, true);
    MessageWindowRecord(0).line_count = 1;
    ShowMessageWindowNow();
    Story().click_wait = 1;
    step_ = 0.02;
    frame();  // clock 0.02: a (0) and b (0.015)
    ASSERT_EQ(drawn().size(), 2u);
    EXPECT_EQ(drawn()[1].text, "b");
    EXPECT_FALSE(story_.cursor_shown);
    // The first advance shows the rest at once.
    frame([](auto& in) { in.press(VK_RETURN); });
    EXPECT_EQ(drawn().size(), 4u);
    EXPECT_TRUE(story_.cursor_shown);
    EXPECT_EQ(Story().click_wait, 1);
    // The next ends the page: the window hides at once and the next line starts a message.
    frame([](auto& in) { in.release(VK_RETURN); });
    frame([](auto& in) { in.press(VK_RETURN); });
    EXPECT_EQ(Story().click_wait, 0);
    EXPECT_EQ(MessageWindowRecord(0).state, 0);
    EXPECT_EQ(MessageWindowRecord(0).line_count, -1);
}

TEST_F(StorySceneTest, WindowFadeCountsDownWithTheFrames) {
    new CScriptProcess;
    ShowMessageWindow();
    EXPECT_FLOAT_EQ(MessageText().fade_timer, 0.2f);
    step_ = 0.05;
    frame();
    EXPECT_NEAR(MessageText().fade_timer, 0.15f, 1e-6);
    // Skipping puts the windows in place at once.
    StoreSystemFlagWord(MsgSkipMode, 1);
    frame();
    EXPECT_EQ(MessageText().fade_timer, 0.0f);
}

}  // namespace
}  // namespace scripttest
