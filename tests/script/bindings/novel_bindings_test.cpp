// The novel command bindings as scripts call them: speaker names, the
// background colour, colour layers, waits, the strict wait, fonts, link
// queries and the link wait answered during a replay.
#include "app/settings.h"
#include "app/start/startup.h"
#include "engine/path.h"
#include "fuzz/script_api_driver.h"
#include "platform/testing.h"
#include "script/message/message_window.h"
#include "script/bindings/model_bindings.h"
#include "script/bindings/novel_bindings.h"
#include "script/scene/scene_commands.h"
#include "script/scene/scene_restore.h"
#include "script/scene/scene_update.h"
#include "script/host/script_vars.h"
#include "script/message/select_menu.h"
#include "script/scene/story_scene.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace novel_bindings_test {

// Runs the commands against the real story scene on the base fixture's device. The commands write
// to state shared by the process, such as scene, links, replay, flags and message windows, so
// tests check that state directly and TearDown resets it piece by piece.
class NovelBindings_ : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        auto& state = dunvel::startup::AppState();
        // Sets the content area to 1280 by 720, which layers without a size of their own take
        // over.
        dunvel::startup::ComputeContentRect(1280, 720, state.content_scale, state.content_rect, state.content_aspect);
        dunvel::settings::ResetSettings();
        ResetSystemFlags();
        ResetStoryState();
        // The scene in use before is kept so that TearDown can put it back.
        previous_ = story_services::set_scene(&ProgramStoryScene());
        L = testsupport::open_api_state();
    }
    void TearDown() override {
        lua_close(L);
        CmdClear(nullptr);
        CurrentTargetName().clear();
        ResetSceneState();
        ResetStoryState();
        ResetReplayState();
        ResetSelectMenuState();
        ResetSystemFlags();
        ScriptVariables().clear();
        for (int w = 0; w < 2; ++w) MessageWindowRecord(w).Reset();
        (void)story_services::set_scene(previous_);
        dunvel::startup::AppState().content_rect = RECT{};
        dunvel::startup::AppState().content_scale = 0.0;
        d3d_app_test::TearDown();
    }
    // The ASSERT leaves only this function. After a failed chunk the failure is recorded, but the
    // caller goes on and may read an old result.
    void run(const std::string& chunk) {
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    }
    // The chunk's one result as a number.
    double number(const std::string& expression) {
        run("result = " + expression);
        lua_getglobal(L, "result");
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    // Follows Lua's rule: only nil and false are false, so a result of 0 would count as true.
    bool boolean(const std::string& expression) {
        run("result = " + expression);
        lua_getglobal(L, "result");
        const bool value = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return value;
    }

    lua_State* L = nullptr;
    story_services::scene_i* previous_ = nullptr;
};

TEST_F(NovelBindings_, SpeakerNamesFromResultVariablesAndNone) {
    SetScriptVar("Code", -1);
    struct Case {
        const char* given;
        const char* name;
    };
    // "#3" and "#1" print the same 32 bits of the variable, unsigned and signed. A leading "*"
    // leaves the name empty, and other text is used as given.
    const Case cases[] = {{"#3", "4294967295"}, {"#1", "-1"}, {"*Hidden", ""}, {"Guide", "Guide"}};
    for (const Case& c : cases) {
        run(std::string("_name('") + c.given + "')");
        EXPECT_EQ(MessageWindowRecord(0).speaker_name, c.name) << c.given;
        EXPECT_EQ(MessageWindowRecord(0).line_count, -1) << c.given;
    }
}

TEST_F(NovelBindings_, BackgroundColourComponentsWrap) {
    run("_setbgcolor(300, -1, 16)");
    // Each component keeps its low eight bits: 300 - 256 = 44 is 2C, and -1 is FF. The alpha is
    // full.
    EXPECT_EQ(GetSceneState().background, 0xFF2CFF10u);
    run("_clear('')");
    EXPECT_EQ(GetSceneState().background, 0xFF000000u);
}

TEST_F(NovelBindings_, ColourLayersTakeTheirDefaults) {
    // An empty name becomes "BG", priority -1 takes the next free one, and sizes below zero take
    // the content area.
    run("_layer('', '', 255, 10, 20, 30, -1, -5, -5)");
    // Read only before the next _layer, after which back() is another object.
    const SceneObject& bg = SceneObjects().back();
    EXPECT_EQ(bg.name, "BG");
    EXPECT_EQ(bg.priority, 0);
    EXPECT_EQ(bg.layer->drawn_width, 1280.0f);
    EXPECT_EQ(bg.layer->drawn_height, 720.0f);
    EXPECT_EQ(bg.layer->colour, 0xFF0A141Eu);
    run("_layer('', 'sky', 128, 0, 0, 0, -1, 64, 32)");
    EXPECT_EQ(SceneObjects().back().priority, 1);
    EXPECT_EQ(SceneObjects().back().layer->drawn_width, 64.0f);
    EXPECT_EQ(CurrentTargetName(), "sky");
}

TEST_F(NovelBindings_, WaitsOnObjectsAndOnThePage) {
    ASSERT_EQ(CreateLayer("busy", 0xFF000000u, 0, 8, 8), S_OK);
    // A pending command is what makes this layer count as busy.
    FindSceneLayer("busy")->commands.emplace_back(4, CommandValue::Int(0), 1.0);
    ASSERT_EQ(CreateLayer("idle", 0xFF000000u, 0, 8, 8), S_OK);
    // A value no call here would set, so the waits on objects can be seen to leave the page's wait
    // alone.
    Story().page_wait = 7;
    EXPECT_EQ(number("_wait('nothing', 1, false)"), 0);
    EXPECT_EQ(number("_wait('busy', 1, false)"), 2);
    EXPECT_EQ(number("_wait('idle', 1, false)"), 1);
    EXPECT_EQ(Story().page_wait, 7u);
    // An empty name waits on the page: 1.5 seconds are stored as 1500.
    EXPECT_EQ(number("_wait('', 1.5, false)"), 0);
    EXPECT_EQ(Story().page_wait, 1500u);
    StoreSystemFlagWord(MsgSkipFlag, 1);
    // While messages are skipped, four seconds shrink to 1 instead of 4000.
    run("_wait('', 4, false)");
    EXPECT_EQ(Story().page_wait, 1u);
    // Skipping is turned off again first, so the 0 below comes from the effect flag alone.
    StoreSystemFlagWord(MsgSkipFlag, 0);
    StoreSystemFlagWord(AdvEffectFlag, 0);
    run("_wait('', 4, false)");
    EXPECT_EQ(Story().page_wait, 0u);
}

TEST_F(NovelBindings_, StrictWaitModes) {
    // A time of 0 gives mode -1 even with true; with a time set, the second argument chooses
    // between 1 and 0.
    run("_strict_wait(0, true)");
    EXPECT_EQ(Story().strict_wait_mode, -1);
    run("_strict_wait(12.5, true)");
    EXPECT_EQ(Story().strict_wait_mode, 1);
    EXPECT_EQ(Story().strict_wait_time, 12.5);
    run("_strict_wait(12.5, false)");
    EXPECT_EQ(Story().strict_wait_mode, 0);
}

TEST_F(NovelBindings_, FontsCutLongFacesAndScaleTheCell) {
    platform::testing::capture_debug_output(true);
    (void)take_log();
    run("_font(2, 700, true, false, true, 'A Very Long Face Name That Goes On And On', 255, 257, -1)");
    const MessageWindow& w = MessageWindowRecord(0);
    // A LOGFONT face name holds 32 characters with its terminator, so 31 are left.
    EXPECT_EQ(std::string(w.font_desc.logfont.lfFaceName), "A Very Long Face Name That Goes");
    EXPECT_NE(take_log().find("_font"), std::string::npos);
    // The cut comes before the doubling: 27.5 becomes 27 and then 54, where cutting last would
    // give 55.
    EXPECT_EQ(w.font_desc.logfont.lfHeight, 54);  // trunc(25 x 1.1) x 2
    EXPECT_EQ(w.font_desc.logfont.lfWeight, 700);
    EXPECT_EQ(w.font_desc.logfont.lfItalic, 1);
    EXPECT_EQ(w.font_desc.logfont.lfUnderline, 0);
    // Components wrap as they do for the background: 257 becomes 01 and -1 becomes FF.
    EXPECT_EQ(w.text_colour, 0xFFFF01FFu);
    EXPECT_EQ(w.byte_flag, 0);
    run("_font(1, -1, false, false, false, '', 0, 0, 0)");
    EXPECT_EQ(MessageWindowRecord(0).byte_flag, 1);
}

TEST_F(NovelBindings_, HasLinkIgnoresCase) {
    EXPECT_FALSE(boolean("_haslink('')"));
    Links().links.push_back(SceneLink{"abc", 1, {}});
    EXPECT_TRUE(boolean("_haslink('ABC')"));
    // Without a name the question is whether there is any link at all, so the answer is false
    // before the link is added and true after it.
    EXPECT_TRUE(boolean("_haslink(nil)"));
    EXPECT_FALSE(boolean("_haslink('abd')"));
    run("_clearlink()");
    EXPECT_FALSE(boolean("_haslink('')"));
}

TEST_F(NovelBindings_, TheLinkWaitHoldsTheScriptOrIsAnsweredDuringAReplay) {
    run("_startlink(true, '', 'door')");
    EXPECT_EQ(Links().active, 1);
    EXPECT_EQ(Links().cancel_allowed, 1);
    EXPECT_EQ(Links().default_name, "door");
    EXPECT_EQ(Links().pending_animations, 1);

    ResetStoryState();
    Replay().script_loading = 1;
    // The replay answers from this history; its 40 matches the number of the link added next.
    SelectMenus().history = {{2, 40}};
    Links().links.push_back(SceneLink{"door", 40, {}});
    // The recorded choice goes straight into "Code", the links are cleared and nothing is left to
    // wait for.
    run("_startlink(false, '', '')");
    EXPECT_EQ(GetScriptVar("Code"), 40);
    EXPECT_TRUE(Links().links.empty());
    EXPECT_EQ(Links().pending_animations, 0);
    platform::testing::capture_debug_output(true);
    (void)take_log();
    // No link is left after the first answer, so a second wait in the replay logs an error.
    run("_startlink(false, '', '')");
    EXPECT_NE(take_log().find("Script Loading Error. startlink"), std::string::npos);
}

}  // namespace novel_bindings_test
