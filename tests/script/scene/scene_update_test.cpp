// The scene frame's arithmetic and its walk: the curtain, the threshold
// rule's reference, the rule fitted to 16:9, and the removal of objects
// whose command lists end.
#include "app/start/startup.h"
#include "script/scene/scene_update.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The reference is (1 - value / 255) * 256 with the fraction cut off. At 0 it becomes 256, one
// above the largest 8-bit alpha, which is why no pixel can reach it.
TEST(SceneRule, ThresholdReference) {
    EXPECT_EQ(RuleAlphaReference(255), 0u);    // every rule pixel passes
    EXPECT_EQ(RuleAlphaReference(0), 256u);    // none does
    EXPECT_EQ(RuleAlphaReference(128), 127u);  // (1 - 128/255) * 256 = 127.49
}

TEST(SceneRule, FittedToSixteenByNine) {
    float uv[4][2];
    // At 16:9 nothing is added, and the two extents passed in come back as the far edges. The
    // corners run top left, top right, bottom left, bottom right, an order the later checks rely
    // on when they pick single corners.
    FitRuleCoordinates(1280, 720, 1.0f, 0.5f, uv);
    const float plain[4][2] = {{0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(uv[i][0], plain[i][0]) << i;
        EXPECT_EQ(uv[i][1], plain[i][1]) << i;
    }
    // 4:3: r = 4/3, d = ((1 - 0.75) * 0.5) / (4/3) = 0.09375 on v.
    FitRuleCoordinates(1024, 768, 1.0f, 1.0f, uv);
    // The overhang is shared equally: v runs from -0.09375 to 1.09375, a span of 1.1875, while u
    // keeps its range up to 1.
    EXPECT_FLOAT_EQ(uv[0][1], -0.09375f);
    EXPECT_FLOAT_EQ(uv[1][1], -0.09375f);
    EXPECT_FLOAT_EQ(uv[2][1], 1.09375f);
    EXPECT_FLOAT_EQ(uv[3][0], 1.0f);
    // 21:9 (2520 x 1080): r / (16/9) = 1.3125, d = 0.15625 on u.
    FitRuleCoordinates(2520, 1080, 1.0f, 1.0f, uv);
    // A wider screen moves the overhang to the other axis: (1.3125 - 1) / 2 = 0.15625 on each
    // side, so u spans 1.3125 and v still ends at 1.
    EXPECT_FLOAT_EQ(uv[0][0], -0.15625f);
    EXPECT_FLOAT_EQ(uv[2][0], -0.15625f);
    EXPECT_FLOAT_EQ(uv[1][0], 1.15625f);
    EXPECT_FLOAT_EQ(uv[3][1], 1.0f);
}

TEST(SceneCurtain, BarsAndAlpha) {
    const RECT pillar{160, 0, 1120, 720};  // 960 x 720 area on 1280 x 720
    const RECT letter{0, 60, 1280, 780};   // 1280 x 720 area on 1280 x 840
    struct Case {
        double time;
        bool closing;
        RECT area;
        float height;
        D3DCOLOR colour;
        std::vector<RECTF> bars;
    };
    // Alpha grows over half a second: 0.125 / 0.5 * 255 = 63.75, cut to 0x3f. The bars grow twice
    // as fast: at 0.125 they cover half of the 160 pixel margin, or 80, and at 0.25 all of it.
    // They grow inwards from the screen's edges, so the right one starts at 1280 - 80 = 1200. A
    // closing curtain is at full size and alpha even at time 0.
    const Case cases[] = {
        {0.0, false, pillar, 720, 0, {}},  // an open curtain at 0 draws nothing
        {0.0, true, pillar, 720, 0xff000000, {{0, 0, 160, 720}, {1120, 0, 1280, 720}}},
        {0.25, false, pillar, 720, 0x7f000000, {{0, 0, 160, 720}, {1120, 0, 1280, 720}}},
        {0.125, false, pillar, 720, 0x3f000000, {{0, 0, 80, 720}, {1200, 0, 1280, 720}}},
        // Longer than half a second: alpha stays at 255 instead of wrapping.
        {2.0, false, pillar, 720, 0xff000000, {{0, 0, 160, 720}, {1120, 0, 1280, 720}}},
        {0.5, false, letter, 840, 0xff000000, {{0, 0, 1280, 60}, {0, 780, 1280, 840}}},
        {0.5, false, RECT{0, 0, 1280, 720}, 720, 0xff000000, {}},
    };
    for (const Case& c : cases) {
        const CurtainBars out = CurtainFor(c.time, c.closing, c.area, 1280, c.height);
        const std::string what = std::to_string(c.time) + (c.closing ? " closing" : "");
        // Colour matters only where something is drawn, so rows without bars leave it out of the
        // comparison.
        if (!c.bars.empty()) {
            EXPECT_EQ(out.colour, c.colour) << what;
        }
        // This must stop the test on a mismatch, because the loop below indexes both lists with
        // the same counter.
        ASSERT_EQ(out.bars.size(), c.bars.size()) << what;
        for (size_t i = 0; i < c.bars.size(); ++i) {
            EXPECT_FLOAT_EQ(out.bars[i].left, c.bars[i].left) << what;
            EXPECT_FLOAT_EQ(out.bars[i].top, c.bars[i].top) << what;
            EXPECT_FLOAT_EQ(out.bars[i].right, c.bars[i].right) << what;
            EXPECT_FLOAT_EQ(out.bars[i].bottom, c.bars[i].bottom) << what;
        }
    }
}

// Runs the scene on the fixture's Direct3D device with no hooks installed, so a test adds just the
// ones it needs. The base is set up first and torn down last, which keeps the device there while
// the layers are cleared.
class SceneUpdate : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        ResetSystemFlags();
        GetSceneHooks() = {};
        auto& state = dunvel::startup::AppState();
        // Writes the scale, rectangle and aspect for a 1280 x 720 screen into the shared
        // application state. TearDown sets the rectangle and scale back to zero.
        dunvel::startup::ComputeContentRect(1280, 720, state.content_scale, state.content_rect, state.content_aspect);
    }
    void TearDown() override {
        // Must replace a test's own hooks before anything else runs: the lambda in the first test
        // refers to a local list that is gone once its body has ended.
        UseProgramSceneHooks();
        CmdClear(nullptr);
        ResetSceneState();
        Story().curtain_timer = 0.0;
        ResetSystemFlags();
        dunvel::startup::AppState().content_rect = RECT{};
        dunvel::startup::AppState().content_scale = 0.0;
        d3d_app_test::TearDown();
    }
};

TEST_F(SceneUpdate, EndedObjectsLeaveAndTheCopyClockAdvances) {
    for (const char* n : {"a", "b", "c"}) ASSERT_EQ(CreateLayer(n, 0xffffffff, 0, 8, 8), S_OK);
    std::vector<std::string> ran;
    GetSceneHooks().run_layer_commands = [&](SceneObject& r, double step) {
        ran.push_back(r.name + ":" + std::to_string(step));
        // False means that the object's command list has ended. Only b answers so, and being the
        // middle one it also shows that its removal does not make the walk skip c.
        return r.name != "b";
    };
    GetSceneState().copy_interval = 1.0;
    ScriptSceneUpdate(0.5);
    EXPECT_EQ(ran, (std::vector<std::string>{"a:0.500000", "b:0.500000", "c:0.500000"}));
    ASSERT_EQ(SceneObjects().size(), 2u);
    EXPECT_EQ(FindSceneLayer("b"), nullptr);
    // One step of 0.5 against an interval of 1.0 stays below the limit, so the clock holds the
    // whole step.
    EXPECT_EQ(GetSceneState().copy_accumulator, 0.5);
}

TEST_F(SceneUpdate, DrawRunsOverEveryKindOfRecord) {
    ASSERT_EQ(CreateLayer("plain", 0xff00ff00, 0, 64, 64), S_OK);
    ASSERT_EQ(CreateLayer("ruled", 0x80ffffff, 1, 64, 64), S_OK);
    D3DTexture* rule = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &rule), S_OK);
    // The record created last is "ruled", so back() must be used before another layer is added.
    SceneObjects().back().rule_texture = rule;
    SceneObjects().back().layer->transition_state = 1;
    // A time above 0 is needed here, since an open curtain at 0 draws nothing.
    Story().curtain_timer = 0.2;
    ScriptSceneDraw(1.0f);
    // The threshold rule leaves the layer's colour as it was.
    EXPECT_EQ(FindSceneLayer("ruled")->colour, 0x80ffffffu);
    // The state was set to 1 above, so -1 shows that drawing the record ended its transition.
    EXPECT_EQ(FindSceneLayer("ruled")->transition_state, -1);
    EXPECT_EQ(take_log().find("SetTexture"), std::string::npos);
}

}  // namespace
