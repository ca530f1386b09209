// The scene drawn on a headless device against golden images: the drawing
// order with both rules and a mosaic, the curtain over a 4:3 screen's
// margins, the demo character in a model layer at two scales, and the demo
// story's opening scene with its character.
#include "morph2d/app_support.h"
#include "platform/win32/crt.h"
#include "script/host/LuaScript.h"
#include "script/bindings/model_bindings.h"
#include "script/scene/scene_commands.h"
#include "script/scene/stand_pictures.h"
#include "script/scene/story_services.h"
#include "script/scene/scene_objects.h"
#include "script/scene/scene_update.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "support/demo_archive.h"
#include "support/golden_image.h"

#include "engine/archive.h"
#include "engine/hook_slot.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/system.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <optional>

namespace {

using dunvel::testing_support::expect_like_golden;

class ScenePixels : public morph2d_test::AppFixture {
protected:
    void SetUp() override { morph2d_test::FrameworkTest::SetUp(); }
    void start(int width, int height) {
        if (!start_layer(width, height, true)) GTEST_SKIP() << skipped;
        ResetSystemFlags();
        GetSceneHooks() = {};
    }
    void TearDown() override {
        UseProgramSceneHooks();
        CmdClear(nullptr);
        ResetSceneState();
        Story().curtain_timer = 0.0;
        CurrentTargetName().clear();
        ResetSystemFlags();
        AppFixture::TearDown();
    }
    platform::testing::rgba_image frame() {
        device()->BeginScene();
        ScriptSceneDraw(1.0f);
        device()->EndScene();
        return platform::testing::d3d9_read_render_target(device());
    }
    // A rule picture: its alpha rises in four bands from left to right.
    static D3DTexture* rule() {
        D3DTexture* t = nullptr;
        EXPECT_EQ(D3DTexture::CreateEmpty(64, 64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
        const D3DCOLOR bands[4] = {0x20ffffff, 0x60ffffff, 0xa0ffffff, 0xe0ffffff};
        for (int i = 0; i < 4; ++i) {
            const RECT r{i * 16, 0, i * 16 + 16, 64};
            EXPECT_EQ(t->ColorFill(&r, bands[i]), S_OK);
        }
        return t;
    }
    // The built demo content as the program's folder, its archive mounted,
    // the random seed fixed and a blue background.
    void open_demo() {
        program = GetModuleDirectory();
        const std::string demo = std::string(DV_BINARY_DIR) + "/demo";
        platform::set_program_folder(std::u16string(demo.begin(), demo.end()));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        platform::crt_srand(1);
        GetSceneState().background = 0xff306080;
    }
    // The scene cleared, its releases drained, and the program's own folder back.
    void close_demo() {
        CmdClear(nullptr);
        registry()->DrainReleaseQueue();
        registry()->DrainReleaseQueue();
        ResetArchives();
        ResetPathTables();
        platform::set_program_folder(program);
    }
    std::u16string program;
};

TEST_F(ScenePixels, DrawOrderRulesAndMosaic) {
    start(480, 270);
    GetSceneState().background = 0xff203040;
    ASSERT_EQ(CreateLayer("top", 0xffd04040, 5, 200, 200), S_OK);
    ASSERT_EQ(CreateLayer("under", 0xff40d040, 1, 640, 300), S_OK);
    FindSceneLayer("top")->x += 40;
    FindSceneLayer("top")->flags |= D3DPlane::flag_position_dirty;
    // Threshold rule at alpha 0x80: the bands above half pass.
    ASSERT_EQ(CreateLayer("threshold", 0x804040d0, 6, 400, 300), S_OK);
    FindSceneLayer("threshold")->x += 300;
    FindSceneLayer("threshold")->flags |= D3DPlane::flag_position_dirty;
    SceneObject* t = FindSceneObject("threshold");
    t->rule_texture = rule();
    t->transition_value = 0.0f;
    t->layer->transition_state = 1;
    // Multiplying rule.
    ASSERT_EQ(CreateLayer("multiply", 0xffffff80, 7, 400, 200), S_OK);
    FindSceneLayer("multiply")->y += 140;
    FindSceneLayer("multiply")->x += 100;
    FindSceneLayer("multiply")->flags |= D3DPlane::flag_position_dirty;
    SceneObject* m = FindSceneObject("multiply");
    m->rule_texture = rule();
    m->transition_value = -1.0f;
    m->layer->transition_state = 1;
    expect_like_golden(frame(), "scene_order_rules.png");

    // A mosaic of blocks of 40 pixels over the upper left part of the
    // screen, through a threshold rule at full alpha: every block opaque.
    ASSERT_EQ(CreateLayer("mosaic", 0xffffffff, 9, 400, 400), S_OK);
    SceneObject* mo = FindSceneObject("mosaic");
    mo->layer->mosaic_size = 40;
    mo->rule_texture = rule();
    mo->transition_value = 0.0f;
    const platform::testing::rgba_image with_mosaic = frame();
    expect_like_golden(with_mosaic, "scene_mosaic.png");
    // 400 x 400 at the display scale 0.375 is 150 pixels: ten blocks of 15.
    ASSERT_NE(mo->layer->texture, nullptr);
    EXPECT_EQ(mo->layer->texture->image_width, 10u);
    EXPECT_EQ(mo->layer->texture->image_height, 10u);
    EXPECT_FLOAT_EQ(mo->layer->scale_x, 15.0f);
    EXPECT_FLOAT_EQ(mo->layer->scale_y, 15.0f);
    EXPECT_EQ(mo->layer->filter, D3DTEXF_POINT);

    // A mosaic reaching past the left edge is cut there for good: the texture
    // and the copied rectangle cover the visible part only.
    ASSERT_EQ(CreateLayer("edge", 0xffffffff, 10, 400, 160), S_OK);
    SceneObject* edge = FindSceneObject("edge");
    edge->layer->x = -60.0f;
    edge->layer->mosaic_size = 40;
    edge->rule_texture = rule();
    edge->transition_value = 0.0f;
    (void)frame();
    EXPECT_EQ(edge->layer->x, 0.0f);
    EXPECT_FLOAT_EQ(edge->layer->drawn_width, 90.0f);
    ASSERT_NE(edge->layer->texture, nullptr);
    EXPECT_EQ(edge->layer->texture->image_width, 6u);
    EXPECT_EQ(edge->layer->texture->image_height, 4u);
    EXPECT_FLOAT_EQ(edge->layer->scale_x, 15.0f);
}

TEST_F(ScenePixels, TheRuleIsFittedToSixteenByNineOnOtherScreens) {
    struct Case {
        int width, height;
        const char* golden;
    };
    const Case cases[] = {{360, 270, "scene_rule_4_3.png"}, {630, 270, "scene_rule_21_9.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        if (running) stop_layer();
        start(c.width, c.height);
        if (!running) return;
        GetSceneState().background = 0xff203040;
        ASSERT_EQ(CreateLayer("ruled", 0xffe0e060, 0, 1280, 720), S_OK);
        SceneObject* r = FindSceneObject("ruled");
        r->rule_texture = rule();
        r->transition_value = -1.0f;
        r->layer->transition_state = 1;
        expect_like_golden(frame(), c.golden);
        CmdClear(nullptr);
    }
}

TEST_F(ScenePixels, CurtainOverTheMarginsOfAFourByThreeScreen) {
    start(360, 270);
    GetSceneState().background = 0xff80a0c0;
    Story().curtain_timer = 0.125;  // half-closed bars at alpha 63
    expect_like_golden(frame(), "scene_curtain.png");
}

TEST_F(ScenePixels, TheDemoCharacterInAModelLayerAtTwoScales) {
    start(480, 270);
    ASSERT_NO_FATAL_FAILURE(open_demo());
    CmdM2DLayer("hina", "ch", 5);
    CM2DModel* model = FindSceneModel("ch");
    ASSERT_NE(model, nullptr) << take_log();
    EXPECT_EQ(CurrentTargetName(), "ch");
    CmdM2DMotion("Idle", "", 2);
    for (int i = 0; i < 30; ++i) ScriptSceneUpdate(1.0 / 60);
    // At the layer's place, the drawing area's origin, the model's layout
    // stands it right of the centre; scaled about that origin, it is moved
    // back into the picture.
    expect_like_golden(frame(), "scene_model_1.png");
    model->SetScale(1.5f, 1.5f);
    model->SetPosition(-180.0f, -10.0f);
    expect_like_golden(frame(), "scene_model_1_5.png");
    close_demo();
}

// The page side of the story stands still: nothing is saved or shown, and
// the first closed page is counted.
int g_pages = 0;
int no_page_side(lua_State*) { return 0; }
int text_queued(lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}
int page_closed(lua_State*) {
    ++g_pages;
    return 0;
}

TEST_F(ScenePixels, TheDemoStoryOpensOnItsCharacter) {
    start(480, 270);
    if (!running) return;
    ASSERT_NO_FATAL_FAILURE(open_demo());
    g_pages = 0;
    ASSERT_TRUE(InitScriptHost()) << take_log();
    lua_State* L = GetScriptHost()->state();
    for (const char* name : {"_save", "_name", "_face"}) lua_register(L, name, &no_page_side);
    lua_register(L, "_text", &text_queued);
    lua_register(L, "_page", &page_closed);
    // Saving allowed, as after a new game: the story starts one first otherwise.
    StoreSystemFlagWord(SaveEnable, 1);
    ASSERT_TRUE(ExecScript(ScriptPath(StartScriptName()), "top")) << take_log();
    for (int frame = 0; frame < 10 && g_pages == 0; ++frame) ASSERT_TRUE(RunScript()) << take_log();
    ASSERT_EQ(g_pages, 1);

    // The scene the opening built: the character, its look, touch and idle reactions.
    CM2DModel* model = FindSceneModel("ch");
    ASSERT_NE(model, nullptr) << take_log();
    EXPECT_EQ(CurrentTargetName(), "ch");
    std::vector<int32_t> kinds;
    for (const ModelInteraction& m : ModelInteractions()) kinds.push_back(m.kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 2, 3}));
    // Half a second of frames as the script process runs them, then the frame drawn.
    for (int i = 0; i < 30; ++i) {
        ScriptUpdateModels(1.0 / 60);
        ScriptSceneUpdate(1.0 / 60);
    }
    expect_like_golden(frame(), "scene_story_character.png");

    while (!ProcessStack().empty()) ProcessStack().back()->Release();
    ShutdownScriptHost();
    ResetInitFlag();
    StartScriptName().clear();
    close_demo();
}


// The cross-fade's capture draws the scene as the story process does.
class drawing_scene final : public story_services::scene_i {
public:
    void ScriptSceneDraw(double alpha) override {
        IDirect3DDevice9Ex* d = D3DApp::instance()->device;
        d->BeginScene();
        ::ScriptSceneDraw(static_cast<float>(alpha));
        d->EndScene();
    }
};

TEST_F(ScenePixels, DemoStandsInTwoSlotsAndTheirCrossFade) {
    start(480, 270);
    if (!running) return;
    ASSERT_NO_FATAL_FAILURE(open_demo());
    UseProgramSceneHooks();
    drawing_scene scene;
    std::optional<dunvel::scoped_hook> scene_hook;
    scene_hook.emplace(&story_services::set_scene, &scene);
    ASSERT_NE(StandPictureCommand("s_traveller01", 4, 0.0f, 0, nullptr), nullptr) << take_log();
    ASSERT_NE(StandPictureCommand("s_traveller02", 5, 0.0f, 0, nullptr), nullptr) << take_log();
    ScriptSceneUpdate(0.0);
    expect_like_golden(frame(), "stand_slots_4_5.png");
    // The traveller's other picture takes slot 4's place over a second: half
    // way the old picture shows through at half its strength.
    CmdClear("s_traveller02");
    ASSERT_NE(StandPictureCommand("s_traveller02", 1, 1.0f, 0, nullptr), nullptr) << take_log();
    ScriptSceneUpdate(0.0);  // the commands start
    ScriptSceneUpdate(0.5);
    expect_like_golden(frame(), "stand_cross_fade.png");
    scene_hook.reset();
    close_demo();
}

TEST_F(ScenePixels, TheDemoWipeRuleHalfWay) {
    start(480, 270);
    if (!running) return;
    ASSERT_NO_FATAL_FAILURE(open_demo());
    // Without the transition shader the layer's alpha drives the rule: at
    // half alpha the wipe has crossed half the screen.
    ASSERT_EQ(CreateLayer("dusk", 0x80602010, 1, 1280, 720), S_OK);
    CmdTrans("dusk", "wipe", 0.5f);
    ASSERT_NE(FindSceneObject("dusk")->rule_texture, nullptr) << take_log();
    expect_like_golden(frame(), "rule_wipe_half.png");
    close_demo();
}

}  // namespace
