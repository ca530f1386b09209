// The field test scene on the null device over the demo archive: the
// operations driven from a test-only Lua table, the scene's frame step, the
// process's drawing of the processes below it, and the player's control
// step driven through the input devices, the cursor and the typed keys.
#include "app/frame/cursor.h"
#include "effect/effect.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "engine/script_services.h"
#include "field/field_map.h"
#include "field/figure_objects.h"
#include "field/object_timeline.h"
#include "fuzz/script_api_driver.h"
#include "platform/win32.h"
#include "script/debug/eff_test.h"
#include "script/scene/scene_objects.h"
#include "script/scene/scene_reset.h"
#include "support/d3d_app_fixture.h"
#include "support/demo_archive.h"
#include "support/fake_core_services.h"
#include "support/fake_input.h"
#include "support/fake_script_host.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace eff_test_test {

using namespace dunvel::field;

// One step at 60 frames a second. Expected timers and distances below are written as multiples of
// it, so 30 frames make half a second.
constexpr double kFrame = 1.0 / 60.0;
constexpr char kField[] = "map\\field01\\field01";

// A listed object that records what the scene asks of it.
class recording_object final : public CObject {
public:
    explicit recording_object(int32_t kind) { desc.kind = kind; }
    // The step is noted before the hook runs, so it is recorded even when the hook changes the
    // process stack in the middle of the scene's update.
    void Update(double dt) override {
        steps.push_back(dt);
        if (on_update) on_update();
    }
    void SetMotion(const char* name, bool loop, double) override { motions.emplace_back(name, loop); }
    // Notes the exact name asked for, with a null name stored as an empty string, and answers the
    // same length for every motion.
    double GetMotionLength(const char* name) const override {
        asked.emplace_back(name ? name : "");
        return motion_length;
    }

    std::vector<double> steps;
    std::vector<std::pair<std::string, bool>> motions;
    // Mutable because GetMotionLength is const and still has to record its argument.
    mutable std::vector<std::string> asked;
    double motion_length = 0.5;
    // A plain function pointer, so a lambda given to it cannot capture. The test that uses it
    // keeps its state in a static variable for that reason.
    void (*on_update)() = nullptr;
};

// A process that counts its draws.
class counting_process final : public CProcess {
public:
    // The log is borrowed, not owned. Several processes share one vector, so the order of its
    // entries is the order in which they were drawn.
    explicit counting_process(const char* name, std::vector<std::string>* log) : CProcess(name), log_(log) {}
    int Draw() override {
        log_->push_back(name);
        return 1;
    }

private:
    std::vector<std::string>* log_;
};

// Global because the sound watch is a plain function pointer and has no place for a test's own
// data. SetUp empties it for each test.
std::vector<std::string> g_sounds;
void eff_note_sound(const char* name, int32_t, double) { g_sounds.emplace_back(name ? name : ""); }

class EffTestScene : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        // Set before the window is created, so that creation already happens in headless mode.
        platform::set_headless_windows(true);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "EffTestWindow";
        (void)RegisterClassExA(&wc);
        // The 1280 by 720 size matters to the cursor tests: with identity matrices the world's
        // origin projects to its centre, (640, 360).
        core.window = CreateWindowExA(0, "EffTestWindow", "", 0, 0, 0, 1280, 720, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(core.window, nullptr);
        RegisterPathTables(u"Maker\\trelvash");
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        saved_effects_ = dunvel::scene_services::set_effects(nullptr);
        saved_field_ = dunvel::scene_services::set_field(nullptr);
        RegisterFieldScene();
        RegisterEffectScene();
        ResetModels();
        FieldView().Reset();
        // The control state lives outside the scene, so a test mode or action index left by one
        // test would otherwise carry over into the next.
        EffTestControl() = {};
        dunvel::cursor::CursorState() = {};
        g_sounds.clear();
        PlaySEWatch() = &eff_note_sound;
        RecentSoundNames().clear();
        // Constructing a process puts it on the stack, which is why other tests can write a bare
        // new. This one is the process that a cancel in the test scene hands back to.
        script_ = new CProcess("Script");
        platform::testing::set_cursor_position(100, 100);
        shell.mouse = {100, 100};
        // The camera's heading and the projection as plain as they come.
        D3DApplication& d3d = dunvel::graphic_services::d3d();
        // Identity matrices make the expected screen positions easy to work out by hand and keep
        // an earlier test's camera from leaking in.
        D3DXMatrixIdentity(&d3d.view);
        D3DXMatrixIdentity(&d3d.projection);
    }
    void TearDown() override {
        EffTestRelease();
        // Iterates over a copy, because Release takes the process off the very stack being walked.
        for (CProcess* p : std::vector<CProcess*>(ProcessStack())) p->Release();
        PlaySEWatch() = nullptr;
        CmdClear(nullptr);
        ReleaseAllEffects();
        FieldObjectList().clear();
        ObjectTimelineList().clear();
        while (!FieldMapList().empty()) FieldMapList().front()->Release();
        ResetModels();
        FieldView().Reset();
        dunvel::scene_services::set_effects(saved_effects_);
        dunvel::scene_services::set_field(saved_field_);
        dunvel::scene_services::set_render_callback(nullptr);
        // The handle is null when SetUp failed before or at the window's creation.
        if (core.window) DestroyWindow(core.window);
        ResetArchives();
        ResetPathTables();
        d3d_app_test::TearDown();
    }

    static std::vector<std::string> stack_names() {
        // Names run from the bottom of the stack to the top, so the last entry is the process in
        // front.
        std::vector<std::string> names;
        for (const CProcess* p : ProcessStack()) names.push_back(p->name);
        return names;
    }
    static std::shared_ptr<CEffTest> scene() {
        // Returns null when no test process exists. A test must not keep using the result of an
        // earlier call as if it were still current after a release or a new Create.
        EffTestProcess* p = CurrentEffTestProcess();
        return p ? p->scene : nullptr;
    }

    // One frame of the top test process: the input as the test left it,
    // then a poll's turn of the previous state.
    void frame(double dt = kFrame) {
        if (EffTestProcess* p = CurrentEffTestProcess()) (void)p->Update(dt);
        // Turning the input after the update makes a key pressed before frame() count as newly
        // pressed in that one step. In later frames it is merely held until it is released.
        input.next_frame();
        // The wheel value is a movement, not a position, so it must not be applied again in the
        // next frame.
        input.wheel_delta = 0;
    }
    void cursor_at(int x, int y) {
        // The system cursor and the shell's mouse are two separate sources, and they are moved
        // together so that code reading either one sees the same point.
        platform::testing::set_cursor_position(x, y);
        shell.mouse = {x, y};
    }
    // A test scene on top whose figure is a recording object of `kind`.
    std::shared_ptr<recording_object> scene_with_recorder(int32_t kind) {
        (void)EffTestCreate("none", "none");
        // Creating with names that load nothing answers false but still leaves a process, so Begin
        // succeeds and the scene starts without a field or a figure of its own.
        EXPECT_TRUE(EffTestBegin());
        auto figure = std::make_shared<recording_object>(kind);
        // This is the id that Create gives its own figure and that its camera targets, so the
        // recorder takes the figure's place in lookups too.
        figure->id = -10;
        // The list entry is what gets the figure stepped. The scene's player reference is weak and
        // would not keep the object alive by itself.
        FieldObjectList().push_back(figure);
        scene()->player = figure;
        return figure;
    }

    dunvel::testing::fake_core_shell core;
    dunvel::testing::fake_input_devices input;
    dunvel::testing::fake_shell shell;
    dunvel::testing::fake_script_host host;
    CProcess* script_ = nullptr;
    dunvel::scene_services::effects_i* saved_effects_ = nullptr;
    dunvel::scene_services::field_i* saved_field_ = nullptr;
};

// ---------------------------------------------------------------- driver

int lua_create(lua_State* L) {
    lua_pushboolean(L, EffTestCreate(luaL_checkstring(L, 1), luaL_checkstring(L, 2)));
    return 1;
}
int lua_add_object(lua_State* L) {
    float v[9];
    // The path is Lua argument 1, so the nine numbers are arguments 2 to 10. A missing or wrong
    // one raises a Lua error, which run_lua turns into text.
    for (int i = 0; i < 9; ++i) v[i] = static_cast<float>(luaL_checknumber(L, i + 2));
    lua_pushboolean(L, EffTestAddObject(luaL_checkstring(L, 1), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]));
    return 1;
}
int lua_begin(lua_State* L) {
    lua_pushboolean(L, EffTestBegin());
    return 1;
}
int lua_set_enable(lua_State* L) {
    EffTestSetEnable(lua_toboolean(L, 1) != 0);
    return 0;
}
int lua_capture(lua_State* L) {
    lua_pushboolean(L, EffTestCapture());
    return 1;
}
int lua_release(lua_State*) {
    EffTestRelease();
    return 0;
}

std::string run_lua(lua_State* L, const std::string& chunk) {
    // The added "return" turns the chunk into an expression with a readable result. Asking pcall
    // for exactly one result pads with nil when the function returns nothing, so the stack always
    // holds one value to pop.
    if (luaL_loadstring(L, ("return " + chunk).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return "error: " + error;
    }
    // Only booleans are told apart; a result of any other type also reads as "nil".
    std::string out = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "nil";
    lua_pop(L, 1);
    return out;
}

TEST_F(EffTestScene, ScriptsDriveTheSceneThroughItsOperations) {
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    const luaL_Reg driver[] = {{"Create", &lua_create},   {"AddObject", &lua_add_object}, {"Begin", &lua_begin},
                               {"SetEnable", &lua_set_enable}, {"Capture", &lua_capture},    {"Release", &lua_release},
                               {nullptr, nullptr}};
    // luaL_register creates the global table and leaves it on the Lua stack, so the next line pops
    // it to keep the stack balanced.
    luaL_register(L, "Driver", driver);
    lua_pop(L, 1);

    // A figure the sprite folder has: a sprite facing index 4, standing by direction set.
    EXPECT_EQ(run_lua(L, "Driver.Create('map\\\\field01\\\\field01', 'walker')"), "true");
    ASSERT_NE(scene(), nullptr);
    // The scene refers to its figure weakly. The lock gives the test a strong handle, so the
    // checks below work on an object that cannot vanish between them.
    const ObjectHandle sprite = scene()->player.lock();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->desc.kind, 2);
    EXPECT_EQ(sprite->desc.directions, 4);
    EXPECT_EQ(sprite->desc.shadowRadius, 2.0f);
    EXPECT_EQ(sprite->desc.height, 8.0f);
    EXPECT_EQ(sprite->GetHeadingIndex(), 4);
    EXPECT_EQ(static_cast<CSpriteObj&>(*sprite).requestedMotion, "STAND_%d");
    EXPECT_EQ(FindObjectById(-10), sprite);
    // Beside the figure at -10, Create lists an object under id -1, and the camera checked below
    // has id -20. The camera follows the figure by id, not by pointer.
    ASSERT_NE(FindObjectById(-1), nullptr);
    EXPECT_EQ(FindObjectById(-1)->desc.kind, 5);
    const std::shared_ptr<CCameraObj> camera = scene()->camera.lock();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->id, -20);
    EXPECT_EQ(camera->GetTargetId(), -10);
    ASSERT_NE(scene()->collision, nullptr);
    EXPECT_EQ(scene()->body.radius, 0.1f);
    // The new process waits below the script until it begins.
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"EffTest", "Script"}));
    EXPECT_EQ(run_lua(L, "Driver.AddObject('map\\\\field01\\\\field01_01a', 1, 0, 2, 1, 1, 1, 0, 1.5, 0)"), "true");
    // A path that the archive lacks answers false without disturbing the process: Begin still
    // succeeds on the next line.
    EXPECT_EQ(run_lua(L, "Driver.AddObject('map\\\\none', 0, 0, 0, 1, 1, 1, 0, 0, 0)"), "false");
    EXPECT_EQ(run_lua(L, "Driver.Begin()"), "true");
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Script", "EffTest"}));

    // A figure it does not have: a model at index 2 standing by name; the
    // old process is dropped.
    EXPECT_EQ(run_lua(L, "Driver.Create('map\\\\field01\\\\field01', 'chara\\\\puppet')"), "true");
    const ObjectHandle model = scene()->player.lock();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->desc.kind, 3);
    EXPECT_EQ(model->desc.directions, 0);
    EXPECT_EQ(model->desc.shadowRadius, 1.0f);
    EXPECT_EQ(model->GetHeadingIndex(), 2);
    EXPECT_EQ(static_cast<CModelObj&>(*model).requestedMotion, "STAND");
    // The second Create replaces a process that was on top, yet the new one again starts below the
    // script and needs its own Begin.
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"EffTest", "Script"}));

    EXPECT_EQ(run_lua(L, "Driver.SetEnable(false)"), "nil");
    // One call clears both flags, so a disabled process is neither stepped nor drawn.
    EXPECT_EQ(CurrentEffTestProcess()->update_enabled, 0);
    EXPECT_EQ(CurrentEffTestProcess()->draw_enabled, 0);
    // Capture works on the disabled process too. Its visible result is a scene layer registered
    // under the process's name.
    EXPECT_EQ(run_lua(L, "Driver.Capture()"), "true");
    EXPECT_NE(FindSceneLayer("EffTest"), nullptr);
    EXPECT_EQ(run_lua(L, "Driver.Release()"), "nil");
    EXPECT_EQ(CurrentEffTestProcess(), nullptr);
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Script"}));
    // Release also empties the object list: the figure, the camera and the added object go with
    // the process.
    EXPECT_TRUE(FieldObjectList().empty());

    // Without a process every call is harmless and answers false.
    for (const char* call : {"Driver.Begin()", "Driver.Capture()",
                             "Driver.AddObject('map\\\\field01\\\\field01_01a', 0, 0, 0, 1, 1, 1, 0, 0, 0)"})
        EXPECT_EQ(run_lua(L, call), "false") << call;
    EXPECT_EQ(run_lua(L, "Driver.SetEnable(true)"), "nil");

    // Nothing to load: false with the log line, and the process stays current.
    take_log();
    EXPECT_EQ(run_lua(L, "Driver.Create('map\\\\none', 'nobody')"), "false");
    EXPECT_NE(take_log().find("error: is not 3d-data."), std::string::npos);
    // A failed load is not a failed creation: the caller is told false but still has a process
    // that must be released.
    EXPECT_NE(CurrentEffTestProcess(), nullptr);
    lua_close(L);
}

// The script API's own bindings over the same operations; a scene reset
// while the test process runs releases it, and nothing refers to it after.
TEST_F(EffTestScene, TheScriptBindingsRunTheSceneAndAResetLeavesNoReferenceBehind) {
    lua_State* L = testsupport::open_api_state();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(run_lua(L, "EFFTEST_Begin()"), "false");
    EXPECT_EQ(run_lua(L, "EFFTEST_Create('map\\\\field01\\\\field01', 'walker')"), "true");
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"EffTest", "Script"}));
    EXPECT_EQ(run_lua(L, "_EFFTEST_AddObject('map\\\\field01\\\\field01_01a', 1, 0, 2, 1, 1, 1, 0, 1.5, 0)"),
              "true");
    EXPECT_EQ(run_lua(L, "EFFTEST_SetEnable(false)"), "nil");
    EXPECT_EQ(CurrentEffTestProcess()->draw_enabled, 0);
    // Begin raises the process and also turns drawing back on after the SetEnable(false) above.
    EXPECT_EQ(run_lua(L, "EFFTEST_Begin()"), "true");
    EXPECT_EQ(CurrentEffTestProcess()->draw_enabled, 1);
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Script", "EffTest"}));
    // This binding returns nothing to Lua, unlike the test table's Capture, so the layer lookup is
    // what shows that it worked.
    EXPECT_EQ(run_lua(L, "EFFTEST_Capture()"), "nil");
    EXPECT_NE(FindSceneLayer("EffTest"), nullptr);

    script_ = nullptr;  // the reset releases it with the rest
    ResetScene();
    EXPECT_TRUE(ProcessStack().empty());
    // The accessor must answer null once the reset has released the process. The calls that follow
    // rely on that to end quietly instead of reaching a dead scene.
    EXPECT_EQ(CurrentEffTestProcess(), nullptr);
    for (const char* call : {"EFFTEST_Begin()", "_EFFTEST_AddObject('map', 0, 0, 0, 1, 1, 1, 0, 0, 0)"})
        EXPECT_EQ(run_lua(L, call), "false") << call;
    for (const char* call : {"EFFTEST_Capture()", "EFFTEST_SetEnable(true)", "EFFTEST_Release()"})
        EXPECT_EQ(run_lua(L, call), "nil") << call;
    lua_close(L);
}

// ---------------------------------------------------------------- scene

TEST_F(EffTestScene, CtrlRunsTheStepFourTimesAsFastUpToATwelfthOfASecond) {
    struct Case {
        bool ctrl;
        double dt, step;
    };
    // Ctrl at 1/60 gives 4/60, about 0.067, which is under the limit of 1/12, about 0.083. Ctrl at
    // 1/30 would give 0.133 and is cut to 1/12. The last row shows that the limit also holds
    // without Ctrl.
    const Case cases[] = {{false, kFrame, kFrame}, {true, kFrame, 4 * kFrame}, {true, 1.0 / 30.0, 1.0 / 12.0},
                          {false, 0.5, 1.0 / 12.0}};
    // The scene is used without a process here, which is enough for its update to step the listed
    // objects.
    CEffTest scene;
    auto object = std::make_shared<recording_object>(0);
    FieldObjectList().push_back(object);
    for (const Case& c : cases) {
        input.keys[VK_LCONTROL] = c.ctrl ? 0x80 : 0;
        object->steps.clear();
        (void)scene.Update(c.dt);
        ASSERT_EQ(object->steps.size(), 1u);
        EXPECT_DOUBLE_EQ(object->steps[0], c.step) << c.ctrl << " " << c.dt;
    }
}

TEST_F(EffTestScene, BeingCoveredMakesTheSceneWaitUntilEverythingIsReleased) {
    auto figure = scene_with_recorder(2);
    // An object whose update pushes another process over the scene.
    static CProcess* g_cover = nullptr;
    auto pusher = std::make_shared<recording_object>(0);
    pusher->on_update = [] {
        // Pushes the cover only once, however often the object is stepped.
        if (!g_cover) g_cover = new CProcess("Other");
    };
    FieldObjectList().push_back(pusher);
    // Any value other than -1 will do; it shows that being covered forgets a cancel that was under
    // way.
    scene()->cancelX = scene()->cancelY = 5;
    frame();
    EXPECT_TRUE(scene()->waitRelease);
    EXPECT_EQ(scene()->cancelX, -1);
    EXPECT_EQ(scene()->cancelY, -1);
    // The hook is removed before the cover goes, because the next step would otherwise push a new
    // cover once g_cover is null.
    pusher->on_update = nullptr;
    g_cover->Release();
    g_cover = nullptr;

    // The walk direction is worked out from the camera's pitch, so the tests that walk set a
    // definite one.
    FieldView().camera.pitch = 0.6f;
    const float start = figure->GetPosition()[2];
    input.press(VK_UP);
    // The key stays down for all three frames, and the wait does not end while it is held, even
    // though the scene is on top again.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(scene()->waitRelease);
    EXPECT_EQ(figure->GetPosition()[2], start);
    input.release_all();
    // One step with nothing held ends the wait. Only a press made after that moves the figure.
    frame();
    EXPECT_FALSE(scene()->waitRelease);
    input.press(VK_UP);
    frame();
    EXPECT_NE(figure->GetPosition()[2], start);
}

TEST_F(EffTestScene, TheCameraFollowsItsTargetAndTheStepDropsFlaggedObjects) {
    CEffTest scene;
    auto figure = std::make_shared<recording_object>(2);
    figure->id = -10;
    figure->SetPosition(3.0f, 1.0f, -2.0f);
    FieldObjectList().push_back(figure);
    scene.player = figure;
    std::shared_ptr<CCameraObj> camera = CreateCameraObject();
    scene.camera = camera;

    camera->SetTargetId(99);  // nobody
    FieldView().camera.targetX = 7.0f;
    (void)scene.Update(kFrame);
    // With no object of that id the camera's target keeps its old value instead of jumping to the
    // origin.
    EXPECT_EQ(FieldView().camera.targetX, 7.0f);

    camera->SetTargetId(-10);
    (void)scene.Update(kFrame);
    EXPECT_EQ(FieldView().camera.targetX, 3.0f);
    // The camera aims above the figure's position: y 1 plus 8/3 gives about 3.667, while x and z
    // are taken over unchanged.
    EXPECT_FLOAT_EQ(FieldView().camera.targetY, 1.0f + 8.0f / 3.0f);
    EXPECT_EQ(FieldView().camera.targetZ, -2.0f);
    EXPECT_EQ(camera->GetTarget()[0], 3.0f);  // adopted by the camera

    auto doomed = std::make_shared<recording_object>(0);
    FieldObjectList().push_back(doomed);
    doomed->flags |= CObject::kRemove;
    (void)scene.Update(kFrame);
    EXPECT_EQ(doomed->steps.size(), 1u);  // stepped once, then dropped
    // The test's own shared pointer keeps the object alive, so its recorded steps can still be
    // read after the list has dropped it.
    EXPECT_EQ(FindObject(doomed.get()), nullptr);
    EXPECT_NE(FindObject(figure.get()), nullptr);
}

TEST_F(EffTestScene, TheProcessDrawsABackdropOnlyWhileOnTop) {
    std::vector<std::string> draws;
    // The stack bottom up: the script, a backdrop, the test process.
    script_->Release();
    script_ = nullptr;
    // These processes need no owner in the test: the stack holds them, and TearDown releases
    // whatever is still on it.
    new counting_process("Script", &draws);
    new counting_process("Backdrop", &draws);
    new counting_process("SystemMenu", &draws);
    ASSERT_FALSE(EffTestCreate("none", "none"));
    ASSERT_TRUE(EffTestBegin());
    EffTestProcess* process = CurrentEffTestProcess();
    // The script was pushed first but now stands third: Create and Begin between them raise it
    // above the two others and then put the test process on top.
    ASSERT_EQ(stack_names(), (std::vector<std::string>{"Backdrop", "SystemMenu", "Script", "EffTest"}));
    (void)process->Draw();
    // The backdrop, then the process after it: drawn first, then the backdrop.
    EXPECT_EQ(draws, (std::vector<std::string>{"Script", "Backdrop"}));
    // Drawing the processes below leaves the test process's own draw flag set. SystemMenu lies on
    // the stack as well but added nothing to the log.
    EXPECT_EQ(process->draw_enabled, 1);

    // Covered: nothing of the others.
    draws.clear();
    auto* cover = new counting_process("Cover", &draws);
    (void)process->Draw();
    EXPECT_TRUE(draws.empty());
    cover->Release();

    // Only the script below: it stands in for a backdrop.
    CProcess::FindProcess("Backdrop")->Release();
    (void)process->Draw();
    // SystemMenu is still on the stack, and it is neither drawn nor taken for a backdrop.
    EXPECT_EQ(draws, (std::vector<std::string>{"Script"}));
}

// An effect that lives a number of steps and records where it was put.
class counted_effect final : public CEffect {
public:
    explicit counted_effect(int steps, bool* deleted) : CEffect(0, 1, 1, 0.0, 0), left_(steps), deleted_(deleted) {}
    // Writes through a pointer to the test's flag, so the test can learn of the deletion without
    // touching the dead object.
    ~counted_effect() override { *deleted_ = true; }
    // The call that uses up the last step answers false. With 2 steps the first call leaves 1 and
    // answers true, and the second leaves 0 and ends the effect.
    bool Update(double) override { return --left_ > 0; }
    void SetPosition(const float* xyz) override { std::copy(xyz, xyz + 3, at); }
    float at[3] = {0, 0, 0};

private:
    int left_;
    bool* deleted_;
};

TEST_F(EffTestScene, SceneEffectsFollowTheFigureAndEndShiftHShowsTheirRectangles) {
    auto figure = scene_with_recorder(2);
    figure->SetPosition(4.0f, 0.0f, -1.0f);
    bool short_gone = false, follower_gone = false;
    auto* brief = new counted_effect(2, &short_gone);
    auto* follower = new counted_effect(100, &follower_gone);
    // The scene takes over the raw pointer and deletes the effect when it ends or when the scene
    // goes. The second argument chooses whether the effect is moved along with the figure.
    scene()->AddEffect(brief, false);
    scene()->AddEffect(follower, true);
    frame();
    EXPECT_FALSE(short_gone);
    EXPECT_EQ(follower->at[0], 4.0f);
    // The effect added without following is never given the figure's position, so it keeps its
    // starting zeros.
    EXPECT_EQ(brief->at[0], 0.0f);
    EXPECT_DOUBLE_EQ(follower->elapsed, kFrame);
    frame();
    EXPECT_TRUE(short_gone);
    // From here on the pointer to the brief effect is dangling; only its flag may be read.
    EXPECT_EQ(scene()->effects.size(), 1u);

    EXPECT_FALSE(scene()->debugRects);
    input.press(VK_LSHIFT);
    input.press('H');
    frame();
    EXPECT_TRUE(scene()->debugRects);
    frame();  // held, not pressed again
    EXPECT_TRUE(scene()->debugRects);
    // Releasing the scene must delete effects that still have steps left, as the follower has.
    EffTestRelease();
    EXPECT_TRUE(follower_gone);
}

TEST_F(EffTestScene, AJumpRisesToItsHeightAndLands) {
    auto figure = scene_with_recorder(2);
    struct Case {
        int32_t state;
        float height;
    };
    for (const Case& c : {Case{1, 9.0f}, Case{2, 12.0f}}) {
        scene()->jumpState = c.state;
        scene()->jumpTime = 0.0;
        scene()->jumpBase = 1.0f;
        float top = 0.0f;
        int frames = 0;
        // The limit of 200 frames, over three seconds, ends the loop should a jump never land.
        for (; scene()->jumpState != 0 && frames < 200; ++frames) {
            frame();
            top = std::max(top, figure->GetPosition()[1]);
        }
        // The height counts from the jump's base: 9 + 1 gives a top of 10, and 12 + 1 gives 13.
        // The landing is at 0, below the base of 1.
        EXPECT_NEAR(top, c.height + 1.0f, 0.05f) << c.state;
        EXPECT_EQ(figure->GetPosition()[1], 0.0f);
        // Half a second up, then a longer fall because the ground lies 1 below the base. For
        // height 9 that is 0.5 + 0.5 * sqrt(10/9), about 1.027 seconds or 62 frames; two frames of
        // slack cover the stepping.
        EXPECT_NEAR(frames * kFrame, 0.5 + 0.5 * std::sqrt(1.0 + 1.0 / c.height), 2 * kFrame) << c.state;
    }
}

TEST_F(EffTestScene, AMouseMoveOnTopShowsAHiddenCursor) {
    (void)scene_with_recorder(2);
    EffTestProcess* process = CurrentEffTestProcess();
    struct Case {
        bool on_top;
        int32_t kind, after;
    };
    // Only a hidden cursor, kind 0, under the topmost process becomes 1. A cursor of another kind
    // is left alone, and a covered process changes nothing.
    for (const Case& c : {Case{true, 0, 1}, Case{true, 3, 3}, Case{false, 0, 0}}) {
        CProcess* cover = c.on_top ? nullptr : new CProcess("Other");
        dunvel::cursor::CursorState().pending_kind = c.kind;
        // The answer is 1 in every case, so it does not tell whether the cursor was changed.
        EXPECT_EQ(process->OnMessage(nullptr, 0x0200, 0, 0), 1);
        EXPECT_EQ(dunvel::cursor::CursorState().pending_kind, c.after) << c.on_top << " " << c.kind;
        if (cover) cover->Release();
    }
}

// ---------------------------------------------------------------- control

TEST_F(EffTestScene, ARightClickHandsBackToTheScriptAndADragOnlyTurnsTheCamera) {
    auto figure = scene_with_recorder(2);
    struct Case {
        int release_x, release_y;
        bool cancels;
    };
    // The press is at (100, 100). A release 2 pixels away on both axes still counts as a click, 3
    // pixels on one axis is already a drag, and so is a purely vertical move.
    const Case cases[] = {{102, 98, true}, {103, 100, false}, {100, 140, false}};
    for (const Case& c : cases) {
        // A case that cancelled leaves the script on top, so each case has to bring the test
        // process back first.
        ASSERT_TRUE(EffTestBegin());
        cursor_at(100, 100);
        frame();  // a step with nothing held ends the wait a cancel leaves
        host.variables.clear();
        g_sounds.clear();
        RecentSoundNames().clear();
        const FieldCamera before = FieldView().camera;
        input.mouse_buttons[1] = 0x80;
        frame();
        cursor_at(c.release_x, c.release_y);
        frame();
        // The cancel is decided on the release, once the distance from the press is known, so the
        // two frames before it must not hand back.
        input.mouse_buttons[1] = 0;
        frame();
        EXPECT_EQ(CProcess::IsTopProcess("Script"), c.cancels) << c.release_x;
        // A missing variable counts as 0, because a drag never sets it.
        EXPECT_EQ(host.variables.count("Result") ? host.variables["Result"] : 0, c.cancels ? 1 : 0);
        EXPECT_EQ(g_sounds, c.cancels ? std::vector<std::string>{"se001"} : std::vector<std::string>{});
        EXPECT_EQ(figure->motions.back(), (std::pair<std::string, bool>{"STAND_%d", true}));
        if (!c.cancels) {
            EXPECT_TRUE(FieldView().camera.yaw != before.yaw || FieldView().camera.pitch != before.pitch)
                << "the drag turns the camera";
        }
    }
}

TEST_F(EffTestScene, EscapeCancelsUnlessTheLeftButtonIsHeld) {
    (void)scene_with_recorder(3);
    input.mouse_buttons[0] = 0x80;
    input.press(VK_ESCAPE);
    frame();
    EXPECT_TRUE(CProcess::IsTopProcess("EffTest"));
    input.release_all();
    input.mouse_buttons[0] = 0;
    // A step with everything released lets the next Escape count as a new press and not as the old
    // one still held.
    frame();
    input.press(VK_ESCAPE);
    frame();
    EXPECT_TRUE(CProcess::IsTopProcess("Script"));
    EXPECT_EQ(host.variables["Result"], 1);
}

TEST_F(EffTestScene, AReleaseWhosePressCameWhileCoveredDoesNotCancel) {
    (void)scene_with_recorder(2);
    auto* cover = new CProcess("Other");
    input.mouse_buttons[1] = 0x80;
    frame();  // pressed while covered
    cover->Release();
    ASSERT_TRUE(CProcess::IsTopProcess("EffTest"));
    // The button is still down, but the scene did not see it go down while on top, so no press is
    // recorded for the release to complete.
    frame();
    input.mouse_buttons[1] = 0;
    frame();
    EXPECT_TRUE(CProcess::IsTopProcess("EffTest"));
    EXPECT_EQ(host.variables.count("Result"), 0u);
}

TEST_F(EffTestScene, ShiftAndANumberPlayAMotionOnceOrInALoop) {
    auto figure = scene_with_recorder(2);
    input.press(VK_LSHIFT);
    input.press('1');
    frame();
    EXPECT_EQ(figure->motions.back(), (std::pair<std::string, bool>{"ATTACK0_%d", false}));
    // The motion is set by its pattern, but the length is asked for with the direction filled in,
    // since a length belongs to one concrete motion.
    EXPECT_EQ(figure->asked.back(), "ATTACK0_1");
    // The timer starts at the motion's length and has already lost the step in which it was
    // chosen.
    EXPECT_DOUBLE_EQ(scene()->actionTimer, 0.5 - kFrame);
    EXPECT_EQ(EffTestControl().actionIndex, 0);
    input.release_all();
    const size_t chosen = figure->motions.size();
    // Eleven frames after the choice, about 0.18 seconds, the 0.5 second motion still runs, so
    // standing must not replace it yet.
    for (int i = 0; i < 10; ++i) frame();  // the motion blocks the next choice
    EXPECT_EQ(figure->motions.size(), chosen);
    // Now 41 frames have passed, about 0.68 seconds, and the figure is back to its looping stand.
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(figure->motions.back(), (std::pair<std::string, bool>{"STAND_%d", true}));

    // With Z: a loop until the figure walks.
    input.press(VK_LSHIFT);
    input.press('Z');
    input.press('1');
    frame();
    input.release_all();
    frame();
    frame();
    EXPECT_EQ(figure->motions.back(), (std::pair<std::string, bool>{"ATTACK0_%d", true}));
    // A looped motion sets no timer, so nothing blocks the walk that ends it.
    EXPECT_EQ(scene()->actionTimer, 0.0);
    FieldView().camera.pitch = 0.6f;
    input.press(VK_UP);
    frame();
    EXPECT_EQ(figure->motions.back(), (std::pair<std::string, bool>{"RUN_%d", true}));
    EXPECT_TRUE(scene()->moved);
    EXPECT_EQ(EffTestControl().actionIndex, 0);
}

TEST_F(EffTestScene, ShiftEightOnAModelBlocksForTheDefaultMotion) {
    auto figure = scene_with_recorder(3);
    // Differs from the recorder's usual 0.5, so the timer check shows that the length really comes
    // from the figure.
    figure->motion_length = 0.75;
    input.press(VK_RSHIFT);
    input.press('8');
    frame();
    // A figure of kind 3 plays motions by bare name, without a direction pattern. The false marks
    // a single run, where ordinary standing loops.
    EXPECT_EQ(figure->motions.back(), (std::pair<std::string, bool>{"STAND", false}));
    EXPECT_EQ(figure->asked.back(), "STAND");
    EXPECT_DOUBLE_EQ(scene()->actionTimer, 0.75 - kFrame);
}

TEST_F(EffTestScene, BothButtonsZoomAndDoNotWalkUntilBothAreReleased) {
    auto figure = scene_with_recorder(2);
    cursor_at(900, 100);  // away from the figure's place on the screen
    const float start[3] = {figure->GetPosition()[0], figure->GetPosition()[1], figure->GetPosition()[2]};
    // Compares exactly, without a tolerance: even the smallest walking step would be a failure.
    auto still = [&] {
        for (int i = 0; i < 3; ++i)
            if (figure->GetPosition()[i] != start[i]) return false;
        return true;
    };
    input.mouse_buttons[1] = 0x80;
    frame();
    input.mouse_buttons[0] = 0x80;
    frame();
    // Taken after the frame that saw both buttons go down, so only the 60 pixel cursor move that
    // follows can account for the change.
    const float distance = FieldView().camera.distance;
    cursor_at(900, 160);
    frame();
    EXPECT_NE(FieldView().camera.distance, distance);
    EXPECT_TRUE(still());
    input.mouse_buttons[1] = 0;  // left still held
    frame();
    // Left alone would normally walk. The latch set while the right button was down blocks that
    // until the left is up as well.
    frame();
    EXPECT_TRUE(still());
    EXPECT_TRUE(scene()->rightDragLatch);
    input.mouse_buttons[0] = 0;
    frame();
    EXPECT_FALSE(scene()->rightDragLatch);
    input.mouse_buttons[0] = 0x80;  // the left alone walks towards the cursor
    frame();
    frame();
    EXPECT_FALSE(still());
}

TEST_F(EffTestScene, TheWalkThroughKeyLeavesTheBodyToBePlacedAgain) {
    ASSERT_TRUE(EffTestCreate(kField, "walker"));
    ASSERT_TRUE(EffTestBegin());
    const ObjectHandle figure = scene()->player.lock();
    ASSERT_NE(figure, nullptr);
    // The walk-through key means nothing without collision data, so this test loads the real field
    // instead of using the recorder.
    ASSERT_NE(scene()->collision, nullptr);
    FieldView().camera.pitch = 0.6f;
    const D3DXVECTOR3 body = scene()->body.position;
    input.press('C');
    input.press(VK_DOWN);
    // With C held the figure moves by itself and the collision body stays behind. The dirty flag
    // records that the two no longer agree.
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_TRUE(scene()->bodyDirty);
    EXPECT_EQ(scene()->body.position, body);
    const float walked = figure->GetPosition()[2];
    // 24 units a second over ten frames of 1/60 is 4 units, measured from the body because that
    // still stands where the figure started.
    EXPECT_NEAR(std::fabs(walked - body.z), 24.0f * 10 * kFrame, 1e-3f);
    input.release('C');
    frame();
    EXPECT_FALSE(scene()->bodyDirty);
    // Placed where the figure stood, then moved one step on.
    EXPECT_NEAR(scene()->body.position.z, walked, 24.0f * kFrame + 0.2f);
    // Once the key is up, the figure's place comes from the body again, so the two match exactly.
    EXPECT_EQ(figure->GetPosition()[2], scene()->body.position.z);
}

TEST_F(EffTestScene, TheTypedKeywordTogglesTheTestMode) {
    (void)scene_with_recorder(2);
    // The first entry has other letters before the word and mixed case, the second is all
    // capitals, and the third lacks the last letter.
    for (const char* typed : {"xxQuiBravo", "QUIBRAVO", "quibrav"}) {
        const bool before = EffTestControl().testMode;
        core.type(typed);
        frame();
        // Length can stand in for a full match here, because the keyword has 8 letters and the
        // only entry without it has 7.
        const bool whole = std::string(typed).size() >= 8;
        EXPECT_EQ(EffTestControl().testMode, whole ? !before : before) << typed;
        // A match also empties the typed text, so one typing cannot toggle twice. An unfinished
        // word stays, as more letters may follow.
        EXPECT_EQ(std::string(core.typed).empty(), whole) << typed;
        std::memset(core.typed, 0, sizeof core.typed);
    }
    // Two of the three entries toggled, on and then off again.
    EXPECT_FALSE(EffTestControl().testMode);
}

TEST_F(EffTestScene, CursorDirectionNeedsAClientArea) {
    D3DApplication& app = dunvel::graphic_services::d3d();
    D3DXMatrixIdentity(&app.view);
    D3DXMatrixIdentity(&app.projection);
    // The origin projects to the viewport's centre (640, 360); the cursor to its right.
    cursor_at(1000, 360);
    const auto right = CursorToWorldDirection(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(right.has_value());
    EXPECT_NEAR(right->x, 1.0f, 1e-5f);
    EXPECT_NEAR(right->z, 0.0f, 1e-5f);
    cursor_at(640, 100);  // above: away from the camera
    const auto up = CursorToWorldDirection(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(up.has_value());
    // A point higher on the screen maps to positive z, so the vertical screen axis becomes depth
    // in the world and not height.
    EXPECT_NEAR(up->z, 1.0f, 1e-5f);

    DestroyWindow(core.window);
    // The new window has no client area to measure the cursor against, so there is no direction to
    // give. The handle goes back into core.window for TearDown to destroy.
    core.window = CreateWindowExA(0, "EffTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(CursorToWorldDirection(D3DXVECTOR3(0.0f, 0.0f, 0.0f)).has_value());
}

TEST_F(EffTestScene, TheStickHasASquareDeadZoneAndTheKeysAddToIt) {
    struct Case {
        LONG x, y;
        std::vector<BYTE> keys;
        bool some;
        int32_t sx, sy;
    };
    // Below 500 on both axes the stick counts as still, but one axis at 500 lets both through
    // unchanged. Each key adds 1000 per axis without a limit, so Up and numpad 9 reach -2000. The
    // dead zone applies to the stick before the keys: -600 plus 1000 gives 400, which still
    // counts.
    const Case cases[] = {
        {499, -499, {}, false, 0, 0},
        {499, 500, {}, true, 499, 500},
        {0, 0, {VK_UP, VK_NUMPAD9}, true, 1000, -2000},
        {-600, 0, {VK_RIGHT}, true, 400, 0},
        {0, 0, {VK_LEFT, VK_RIGHT}, false, 0, 0},
        {0, 0, {VK_NUMPAD5}, true, 0, 1000},
    };
    for (const Case& c : cases) {
        input.release_all();
        input.pad.stick_x = c.x;
        input.pad.stick_y = c.y;
        for (BYTE k : c.keys) input.press(k);
        const auto got = ReadMoveStick();
        // Opposite keys sum to zero and give no value, so a caller never receives a stick of (0,
        // 0).
        ASSERT_EQ(got.has_value(), c.some) << c.x << " " << c.y;
        if (got) {
            EXPECT_EQ(*got, (std::pair<int32_t, int32_t>{c.sx, c.sy}));
        }
    }
    // Straight down the tangent is huge: the direction still comes out whole.
    FieldView().camera.pitch = 1.5707963f;
    const auto down = StickToWorldDirection(0, 1000);
    ASSERT_TRUE(down.has_value());
    EXPECT_NEAR(down->z, -1.0f, 1e-5f);
    // A zero stick has no direction, so it yields an empty result and not a zero vector.
    EXPECT_FALSE(StickToWorldDirection(0, 0).has_value());
}

}  // namespace eff_test_test
