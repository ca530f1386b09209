// The scene's Morph2D models with the demo character: lip sync from fake
// voices, the release of dropped models, the model bindings, the touch and
// look interactions and the settling during skip.
#include "app/shell_state.h"
#include "fuzz/script_api_driver.h"
#include "morph2d/app_support.h"
#include "script/bindings/model_bindings.h"
#include "script/scene/scene_objects.h"
#include "script/scene/scene_update.h"
#include "script/host/system_flags.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

// Exercises scene models through Lua bindings, script commands, the per-frame update and the draw.
// A test puts models into the scene with add(), runs Lua text through run(), and replaces voices,
// cursor, clicks and activity by lambdas in GetSceneHooks(). It then steps time by hand and reads
// the result off the model. Hooks, system flags, the current target and the scene list are global,
// so TearDown resets them before the base fixture goes.
class SceneModels : public morph2d_test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ResetSystemFlags();
        GetSceneHooks() = {};
        L = testsupport::open_api_state();
    }
    void TearDown() override {
        lua_close(L);
        // Lambdas installed by a test may refer to locals of a body that has already returned, so
        // they are replaced before anything else here could call one.
        UseProgramSceneHooks();
        CmdClear(nullptr);
        ResetSceneState();
        CurrentTargetName().clear();
        ResetSystemFlags();
        AppFixture::TearDown();
    }
    // Inserts the record by hand, so no stand or layer command takes part. ASSERT macros need a
    // void function, hence EXPECT and an early null return when the load fails.
    CM2DModel* add(const char* name, int32_t kind) {
        CM2DModel* model = load<CM2DModel>("hina.morph.json");
        EXPECT_NE(model, nullptr);
        if (!model) return nullptr;
        model->name = name;
        SceneObject record;
        record.kind = kind;
        record.name = name;
        record.model = model;
        InsertSceneObject(record);
        return model;
    }
    // Gives "" when the chunk ran and the Lua error text otherwise, so one comparison both runs
    // the binding and prints its error. The text is copied before the pop, since Lua may free a
    // string that has left the stack.
    std::string run(const std::string& chunk) {
        if (luaL_dostring(L, chunk.c_str()) == 0) return "";
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return text;
    }
    lua_State* L = nullptr;
};

TEST_F(SceneModels, MouthFollowsTheMatchingVoiceLevel) {
    CM2DModel* stand = add("S_Orlethe2", kSceneStandModel);
    CM2DModel* layer = add("ch", kSceneModel);
    CM2DModel* other = add("st", kSceneStandModel);
    CM2DModel* off = add("s_orlethe", kSceneStandModel);
    off->SetVoiceLipSync(false);
    // No case below produces 0.7, so a write to this model would show.
    off->SetLastLipSyncValue(0.7f);
    struct Case {
        std::vector<PlayingVoice> voices;
        float mouth;  // of the matching models; the others get 0
    };
    // The mouth is twice the voice level over 32767, capped at 1: 8000 gives 0.488, and 30000
    // would give 1.83. In the last row the louder voice without a name is passed over, and "Or_2"
    // matches although its case differs from "or_0001".
    const Case cases[] = {
        {{{"or_0001", true, 8000}}, 16000.0f / 32767.0f},
        {{{"or_0001", true, 30000}}, 1.0f},
        {{{"or_0001", false, 8000}}, 0.0f},  // not playing
        {{{"xx_0001", true, 8000}}, 0.0f},   // no row's prefix
        {{{"", true, 8000}, {"Or_2", true, 100}}, 200.0f / 32767.0f},
    };
    for (const Case& c : cases) {
        GetSceneHooks().playing_voices = [&] { return c.voices; };
        UpdateModelLipSync();
        EXPECT_FLOAT_EQ(stand->GetLastLipSyncValue(), c.mouth);
        EXPECT_FLOAT_EQ(layer->GetLastLipSyncValue(), c.mouth);
        EXPECT_FLOAT_EQ(other->GetLastLipSyncValue(), 0.0f);
        EXPECT_FLOAT_EQ(off->GetLastLipSyncValue(), 0.7f);  // lip sync off: left alone
    }
}

TEST_F(SceneModels, AReplacedModelIsGoneAfterTwoDrains) {
    CM2DModel* first = add("ch", kSceneModel);
    const int32_t listed = registry()->GetModelCount();
    // The clear takes the model off the registry's list at once but only queues the object. The
    // first drain keeps the entry and the second removes it.
    CmdClear("ch");
    EXPECT_EQ(registry()->GetModelCount(), listed - 1);
    ASSERT_EQ(registry()->GetReleaseQueue().GetSize(), 1);
    EXPECT_EQ(registry()->GetReleaseQueue()[0].model, first);
    registry()->DrainReleaseQueue();
    EXPECT_EQ(registry()->GetReleaseQueue().GetSize(), 1);
    registry()->DrainReleaseQueue();
    EXPECT_EQ(registry()->GetReleaseQueue().GetSize(), 0);
}

TEST_F(SceneModels, SpeedBindingNamesAllModelsOrOne) {
    CM2DModel* model = add("ch", kSceneModel);
    CurrentTargetName() = "ch";
    // '*' sets the speed of the shared clock and leaves the model's own at 1. A name, or '' for
    // the current target, does the reverse, and an unknown name changes neither and raises no
    // error.
    EXPECT_EQ(run("_m2d_speed(2.5, '*')"), "");
    EXPECT_EQ(GetMorph2DClock()->speed, 2.5);
    EXPECT_EQ(model->GetSpeed(), 1.0);
    EXPECT_EQ(run("_m2d_speed(0.5, '')"), "");  // the current target
    EXPECT_EQ(model->GetSpeed(), 0.5);
    EXPECT_EQ(GetMorph2DClock()->speed, 2.5);
    EXPECT_EQ(run("_m2d_speed(3, 'none')"), "");
    EXPECT_EQ(model->GetSpeed(), 0.5);
}

TEST_F(SceneModels, MotionMemoAndExpressionThroughTheCurrentTarget) {
    CM2DModel* model = add("ch", kSceneModel);
    CurrentTargetName() = "ch";
    EXPECT_STREQ(CmdM2DMotionMemo("TapBody", ""), "touch: wave");
    EXPECT_STREQ(CmdM2DMotionMemo("TapBody", "none"), "");
    // Set to 1 as if the model had been on screen. A new motion or expression puts it back to 0,
    // which lets a draw during skip advance the model again.
    model->drawn = 1;
    CmdM2DMotion("Idle", "", 2);
    EXPECT_EQ(model->drawn, 0);
    EXPECT_EQ(model->GetIdleGroup(), "Idle");
    EXPECT_STREQ(CmdM2DMotionMemo("", "ch"), "idle: look right");
    model->drawn = 1;
    CmdM2DExpress("smile", "CH");
    EXPECT_EQ(model->drawn, 0);
    EXPECT_EQ(model->GetLayerExpressionName(1), "smile");
}

TEST_F(SceneModels, EyesAppendTheSameLookForTrueAndFalse) {
    CurrentTargetName() = "ch";
    // The binding records names without needing a model in the scene, and '' is replaced by the
    // current target.
    EXPECT_EQ(run("_m2d_eyes(true, '') _m2d_eyes(false, 'other')"), "");
    ASSERT_EQ(ModelInteractions().size(), 2u);
    EXPECT_EQ(ModelInteractions()[0].model, "ch");
    EXPECT_EQ(ModelInteractions()[1].model, "other");
    for (const ModelInteraction& m : ModelInteractions()) {
        EXPECT_EQ(m.kind, 1);
        EXPECT_EQ(m.timer, 0.0);
    }
}

TEST_F(SceneModels, StandWithoutANameRemovesStandModelsOrCallsTheStandCommand) {
    add("a", kSceneStandModel);
    add("b", kSceneModel);
    add("c", kSceneStandModel);
    std::vector<std::string> stands;
    GetSceneHooks().stand_model = [&](const std::string& name, int32_t slot, double, int32_t) {
        stands.push_back(name + ":" + std::to_string(slot));
    };
    // An empty name with 1 as the second argument removes the records of kind kSceneStandModel
    // without calling the hook; with 2 it goes on to the hook, the name still empty.
    EXPECT_EQ(run("_m2d_stand('', 1, 0, 0)"), "");
    // The stand models go behind the cross-fade's frozen screen.
    ASSERT_EQ(SceneObjects().size(), 2u);
    EXPECT_EQ(SceneObjects().front().name, "b");
    EXPECT_EQ(SceneObjects().back().name, "FADE");
    EXPECT_EQ(SceneObjects().back().priority, 199);
    EXPECT_TRUE(stands.empty());
    EXPECT_EQ(run("_m2d_stand('', 2, 0, 0)"), "");
    EXPECT_EQ(stands, (std::vector<std::string>{":2"}));
    EXPECT_EQ(SceneObjects().size(), 2u);
}

TEST_F(SceneModels, AVisibleStandFadeRunsTheNextTwoFramesWithAZeroStep) {
    GetSceneHooks().stand_model = [](const std::string&, int32_t, double, int32_t) {};
    struct Case {
        const char* chunk;
        bool fades, skipping;
        int32_t before, after;
    };
    // A fade raises the count to at least 2: 0 and 1 become 2, while 5 stays 5. The count is left
    // alone for a fade as short as 0.03 s, when flag word 9 is 0, and while skipping.
    const Case cases[] = {
        {"_m2d_stand('st', 1, 0.5, 0)", true, false, 0, 2},
        {"_m2d_stand('st', 1, -1, 0)", true, false, 1, 2},   // the default 0.3 s
        {"_m2d_stand('st', 1, 0.5, 0)", true, false, 5, 5},  // never lowered
        {"_m2d_stand('st', 1, 0.03, 0)", true, false, 0, 0},
        {"_m2d_stand('st', 1, 0.5, 0)", false, false, 0, 0},
        {"_m2d_stand('st', 1, 0.5, 0)", true, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chunk) + (c.fades ? " fades" : "") + (c.skipping ? " skipping" : ""));
        StoreSystemFlagWord(9, c.fades ? 1 : 0);
        StoreSystemFlagWord(MsgSkipFlag, c.skipping ? 1 : 0);
        RunState().timing_restart_count = c.before;
        EXPECT_EQ(run(c.chunk), "");
        EXPECT_EQ(RunState().timing_restart_count, c.after);
        EXPECT_EQ(CurrentTargetName(), "st");
    }
    RunState().timing_restart_count = 0;
}

TEST_F(SceneModels, NoTouchWhileANamedMotionPlays) {
    CM2DModel* model = add("ch", kSceneModel);
    (void)model->PlayMotionByName("Idle", 2);
    ModelInteraction touch;
    touch.model = "ch";
    touch.kind = 2;
    touch.hit_area = "Body";
    touch.group = "TapBody";
    touch.voices = "v1,v2";
    ModelInteractions().push_back(touch);
    std::vector<std::string> voices;
    GetSceneHooks().play_voice = [&](const std::string& v) { voices.push_back(v); };
    GetSceneHooks().clicked = [] { return true; };
    // The qualifier is needed because run(const std::string&) above hides the base class's run.
    AppFixture::run(0.1);
    float l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(model->GetHitAreaRect("Body", &l, &t, &r, &b));
    const POINT at{static_cast<LONG>((l + r) / 2), static_cast<LONG>((t + b) / 2)};
    GetSceneHooks().cursor = [at] { return at; };
    // A script's one-shot group is playing: the click does nothing.
    (void)model->PlayMotionByName("TapBody", 1);
    ScriptUpdateModels(1.0 / 60);
    EXPECT_TRUE(voices.empty());
    // Once idle again the same click plays a voice and the touch group.
    for (int i = 0; i < 600 && !model->GetSequenceGroup().empty(); ++i) registry()->OnUpdate(1.0 / 30);
    ASSERT_TRUE(model->GetSequenceGroup().empty());
    model->drawn = 1;
    ScriptUpdateModels(1.0 / 60);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_TRUE(voices[0] == "v1" || voices[0] == "v2") << voices[0];
    EXPECT_EQ(model->GetSequenceGroup(), "TapBody");
    EXPECT_EQ(model->drawn, 0);
}

TEST_F(SceneModels, ALookFadesFromThreeSecondsAndEndsAtEight) {
    CM2DModel* model = add("ch", kSceneModel);
    (void)model->PlayMotionByName("Idle", 2);
    ModelInteraction look;
    look.model = "ch";
    look.kind = 1;
    ModelInteractions().push_back(look);
    bool active = true;
    GetSceneHooks().active = [&] { return active; };
    GetSceneHooks().cursor = [] { return POINT{1200, 100}; };
    ScriptUpdateModels(0.5);
    EXPECT_EQ(ModelInteractions()[0].timer, 8.0);
    EXPECT_FLOAT_EQ(model->GetLookWeight(), 0.4f);
    EXPECT_GT(model->look_x, 0.0f);  // right of centre
    EXPECT_GT(model->look_y, 0.0f);  // above it
    active = false;
    struct Step {
        double seconds;  // since the last activity
        float weight;
    };
    // The weight is 0.4 times the time left over 5 seconds, at most 0.4. At 5.5 s the timer holds
    // 8 - 5.5 = 2.5, so the weight is 0.2; at 3 s exactly 5 are left and it is still full.
    const Step steps[] = {{2.5, 0.4f}, {3.0, 0.4f}, {5.5, 0.4f * 2.5f / 5.0f}, {8.0, 0.0f}};
    double at = 0.0;
    for (const Step& s : steps) {
        ScriptUpdateModels(s.seconds - at);
        at = s.seconds;
        EXPECT_NEAR(model->GetLookWeight(), s.weight, 1e-6) << s.seconds;
    }
    // The target drifts back to the centre once the timer is out.
    for (int i = 0; i < 200; ++i) ScriptUpdateModels(1.0 / 60);
    EXPECT_NEAR(model->look_x, 0.0f, 1e-3);
    EXPECT_NEAR(model->look_y, 0.0f, 1e-3);
}

TEST_F(SceneModels, SkipAdvancesANewModelOneSecondBeforeItsFirstDraw) {
    CM2DModel* model = add("ch", kSceneModel);
    (void)model->PlayMotionByName("Idle", 2);
    StoreSystemFlagWord(MsgSkipFlag, 1);
    const float before = model->GetModelClock();
    ScriptSceneDraw(1.0f);
    // The draw itself moves the clock by a second because drawn is still 0. It then sets drawn to
    // 1, and the second draw leaves the clock exactly where it was.
    EXPECT_NEAR(model->GetModelClock() - before, 1.0f, 1e-4);
    EXPECT_EQ(model->drawn, 1);
    // Drawn once: the next skipping draw does not advance it.
    const float after = model->GetModelClock();
    ScriptSceneDraw(1.0f);
    EXPECT_EQ(model->GetModelClock(), after);
}

}  // namespace
