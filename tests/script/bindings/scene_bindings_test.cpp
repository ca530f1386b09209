// The ambient scene's bindings: the flags with and without a scene, the
// settings record and spawn box by type, the pre-run by type, the camera and
// its field of view; and the field test bindings without a test process.
#include "script/bindings/script_api.h"

#include "effect/effect.h"
#include "effect/scene_particles.h"
#include "fuzz/script_api_driver.h"
#include "script/debug/eff_test.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>

namespace scene_bindings_test {

// The scene, its settings, its camera and the field of view are globals shared by the whole
// process, so they are cleared before and after each test.
class SceneBindings : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        L = testsupport::open_api_state();
    }
    void TearDown() override {
        lua_close(L);
        reset();
    }
    static void reset() {
        // Without a scene the pointer is null, and deleting null does nothing.
        delete GetSceneMgr();
        GetSceneInfo() = SceneInfo{};
        GetSceneCamera() = SceneCamera{};
        SceneFieldOfView() = 0.0f;
    }
    // Gives the last result as text. No result and a nil result both read "nil", and a chunk that
    // fails gives its message after "error: ".
    std::string eval(const std::string& expression) {
        // The stack height before the call tells whether anything was returned, and lets all
        // results be dropped at once however many there are.
        const int top = lua_gettop(L);
        if (luaL_dostring(L, ("return " + expression).c_str()) != 0) {
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return "error: " + error;
        }
        if (lua_gettop(L) == top) return "nil";
        // Booleans and nil are handled first because lua_tostring gives null for them, which must
        // not reach std::string. For the same reason an expression must not yield a table or a
        // function.
        std::string out = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                          : lua_isnil(L, -1)   ? "nil"
                                               : lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }

    lua_State* L = nullptr;
};

TEST_F(SceneBindings, FlagsFollowTheSceneFromExecToRelease) {
    EXPECT_EQ(eval("_SceneIsActive()"), "false");
    EXPECT_EQ(eval("_SceneIsVisible()"), "false");
    EXPECT_EQ(eval("_SceneSetActive(true)"), "nil");  // nothing to switch
    EXPECT_EQ(GetSceneMgr(), nullptr);
    EXPECT_EQ(eval("_SceneExec(false)"), "nil");
    ASSERT_NE(GetSceneMgr(), nullptr);
    EXPECT_EQ(eval("_SceneIsActive()"), "true");
    EXPECT_EQ(eval("_SceneIsVisible()"), "true");
    // nil counts as false, and only the active flag falls; the visible flag is separate.
    EXPECT_EQ(eval("_SceneSetActive(nil)"), "nil");
    EXPECT_EQ(eval("_SceneIsActive()"), "false");
    EXPECT_EQ(eval("_SceneIsVisible()"), "true");
    EXPECT_EQ(eval("_SceneSetVisible(false)"), "nil");
    EXPECT_EQ(eval("_SceneIsVisible()"), "false");
    // A second start reuses the scene and sets both flags again.
    const CSceneMgr* first = GetSceneMgr();
    EXPECT_EQ(eval("_SceneExec(nil)"), "nil");
    EXPECT_EQ(GetSceneMgr(), first);
    EXPECT_EQ(eval("_SceneIsActive() and _SceneIsVisible()"), "true");
    EXPECT_EQ(eval("_SceneRelease()"), "nil");
    EXPECT_EQ(GetSceneMgr(), nullptr);
    EXPECT_EQ(eval("_SceneIsActive()"), "false");
    // Releasing again with no scene left is accepted and does nothing.
    EXPECT_EQ(eval("_SceneRelease()"), "nil");
}

TEST_F(SceneBindings, SettingsPickTheBoxAndTextureByType) {
    struct Case {
        const char* call;
        int32_t type;
        D3DXVECTOR3 box;
        float floor;
        const char* texture;
    };
    // A box that no type sets, so finding it afterwards proves that the call left the box alone.
    const D3DXVECTOR3 kept(7, 8, 9);
    // Types 0, 1 and 4 set the box and put the floor at minus its height, such as 20 and -20;
    // types 7 and -1 keep both. An empty texture or one starting with a star is replaced by the
    // type's own, so '*snow' gives "ball_02", while 'rain' is used as given.
    const Case cases[] = {
        {"_SceneSetInfo(1, 1.5, 2, 0.25, '*')", 1, {50, 20, 50}, -20, "firefly"},
        {"_SceneSetInfo(7, 1.5, 2, 0.25, '')", 7, kept, -3, "ball_02"},
        {"_SceneSetInfo(0, 1.5, 2, 0.25, '*snow')", 0, {50, 50, 50}, -50, "ball_02"},
        {"_SceneSetInfo(4, 1.5, 2, 0.25, 'rain')", 4, {50, 50, 50}, -50, "rain"},
        {"_SceneSetInfo(-1, 1.5, 2, 0.25, '')", -1, kept, -3, "ball_02"},
    };
    for (const Case& c : cases) {
        // Earlier rows overwrite the box and floor, so both are put back before each call.
        GetSceneInfo().box = kept;
        GetSceneInfo().floor = -3.0f;
        EXPECT_EQ(eval(c.call), "nil") << c.call;
        const SceneInfo& info = GetSceneInfo();
        EXPECT_EQ(info.type, c.type) << c.call;
        // 1.5, 2 and 0.25 are exact in binary, which makes plain equality safe in these checks.
        EXPECT_EQ(info.speed, 1.5f) << c.call;
        EXPECT_EQ(info.size, 2.0f) << c.call;
        EXPECT_EQ(info.rate, 0.25) << c.call;
        EXPECT_EQ(info.box, c.box) << c.call;
        EXPECT_EQ(info.floor, c.floor) << c.call;
        EXPECT_EQ(info.texture, c.texture) << c.call;
    }
    // The first number serves as both x and z, the second is the height, and the floor is taken as
    // given instead of following from the height.
    EXPECT_EQ(eval("_SceneSetArea(30, 10, -5)"), "nil");
    EXPECT_EQ(GetSceneInfo().box, D3DXVECTOR3(30, 10, 30));
    EXPECT_EQ(GetSceneInfo().floor, -5.0f);
}

// The pre-run steps 0.1 s at a time, by type; a type outside the table
// starts empty.
TEST_F(SceneBindings, ThePreRunDependsOnTheType) {
    // Each pair is a type and the seconds run in advance; 15.0 means 150 steps.
    const std::pair<int, double> cases[] = {{0, 15.0}, {1, 5.0}, {2, 15.0}, {3, 1.0}, {4, 1.0}, {5, 0.0}, {9, 0.0}};
    for (const auto& [type, seconds] : cases) {
        EXPECT_EQ(eval("_SceneSetInfo(" + std::to_string(type) + ", 0, 1, 1, '')"), "nil");
        EXPECT_EQ(eval("_SceneExec(true)"), "nil");
        ASSERT_NE(GetSceneMgr(), nullptr);
        // 0.1 has no exact binary form, so the summed steps are compared with a small tolerance.
        EXPECT_NEAR(GetSceneMgr()->elapsed, seconds, 1e-9) << type;
        // A scene still present would be reused by the next start, so each type gets a new one.
        EXPECT_EQ(eval("_SceneRelease()"), "nil");
    }
}

TEST_F(SceneBindings, TheCameraJumpsWithoutATimeAndOtherwiseTurnsFromItsTarget) {
    // Pi / 180 as a float; the expected angles are worked out in float as well so that they can
    // match exactly.
    const float degree = 0.017453292f;
    EXPECT_EQ(eval("_SceneSetCamera(0, 90, -45, 10)"), "nil");
    // A reference to the global camera, so the checks further down see what the second call
    // changes.
    const SceneCamera& camera = GetSceneCamera();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(camera.current[i], camera.target[i]) << i;
    EXPECT_EQ(camera.target[0], 90.0f * degree);
    EXPECT_EQ(camera.target[1], -45.0f * degree);
    EXPECT_EQ(camera.target[2], 10.0f * degree);
    EXPECT_EQ(camera.duration, 0.0);
    // A leftover time, to show that the next call starts its count again from 0.
    GetSceneCamera().elapsed = 1.0;
    // With a time given, current stays at the old 90 and -45 degrees and only the target moves;
    // the turn is then spread over 2.5 seconds.
    EXPECT_EQ(eval("_SceneSetCamera(2.5, 0, 30, 0)"), "nil");
    EXPECT_EQ(camera.current[0], 90.0f * degree);
    EXPECT_EQ(camera.current[1], -45.0f * degree);
    EXPECT_EQ(camera.target[1], 30.0f * degree);
    EXPECT_EQ(camera.duration, 2.5);
    EXPECT_EQ(camera.elapsed, 0.0);
    EXPECT_EQ(eval("_SceneSetFov(60)"), "nil");
    EXPECT_EQ(SceneFieldOfView(), 60.0f * degree);
}

// Without a process the bindings that answer at all give false, the others give nil, and none of
// them creates a process on the way.
TEST_F(SceneBindings, FieldTestBindingsWithoutAProcessDoNothing) {
    ASSERT_EQ(dunvel::field::CurrentEffTestProcess(), nullptr);
    EXPECT_EQ(eval("EFFTEST_Begin()"), "false");
    EXPECT_EQ(eval("_EFFTEST_AddObject('map', 0, 0, 0, 1, 1, 1, 0, 0, 0)"), "false");
    EXPECT_EQ(eval("EFFTEST_Capture()"), "nil");
    EXPECT_EQ(eval("EFFTEST_SetEnable(true)"), "nil");
    EXPECT_EQ(eval("EFFTEST_Release()"), "nil");
    EXPECT_EQ(eval("QuietNaN ~= QuietNaN"), "true");
    EXPECT_EQ(dunvel::field::CurrentEffTestProcess(), nullptr);
}

}  // namespace scene_bindings_test
