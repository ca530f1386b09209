/*
 * Drives the script host through the interfaces the rest of the program sees: the startup hooks,
 * the engine's script services, the frame hooks and the window menu. The fixture registers the
 * services, and tests that start the host first write small Lua scripts. They then look at the
 * shared process stack, the script variables and the host to see what the calls did. Starting the
 * host runs init from _global, which names the script to start. After a scene reset, a further
 * start makes a new Lua state.
 */
#include "message_fixture.h"
#include "script_fixture.h"

#include "app/frame/frame_services.h"
#include "app/start/startup_services.h"
#include "app/window/main_window_menu.h"
#include "app/window/main_window_services.h"
#include "engine/hook_slot.h"
#include "engine/script_services.h"
#include "script/message/page_commands.h"
#include "script/scene/save_snapshot.h"
#include "script/bindings/script_api.h"
#include "script/host/script_process.h"
#include "script/host/script_registration.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "script/message/message_log.h"

#include <lua.hpp>

namespace scripttest {
namespace {

// Registration replaces process-wide pointers, so the fixture remembers the earlier ones and puts
// them back; otherwise later tests would run against the services registered here.
class ScriptRegistration : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Both pointers have to be read before RegisterScriptServices, which overwrites them.
        previous_engine_ = dunvel::script::services();
        previous_startup_ = dunvel::startup::services().script;
        RegisterScriptServices();
    }
    void TearDown() override {
        // The base class cleans up while the registered services are still in place; only then do
        // the old pointers return.
        ScriptTest::TearDown();
        (void)dunvel::script::set_services(previous_engine_);
        dunvel::startup::services().script = previous_startup_;
    }
    dunvel::script::services_t* previous_engine_ = nullptr;
    dunvel::startup::script_host_i* previous_startup_ = nullptr;
};

TEST_F(ScriptRegistration, StartUpRunsTheStartScriptAndShutdownResetsTheScene) {
    // The string returned by init picks the start script, so 'story' leads to the script written
    // next, whose functions carry its name.
    script("_global", "function init() return 'story' end\n");
    script("story",
           "steps = 0\n"
           "function _story_jump_(label) entered = label end\n"
           "function _story_loop_(label) steps = steps + 1 return nil, nil, nil end\n");
    dunvel::startup::script_host_i& startup = *dunvel::startup::services().script;
    // A leftover variable, so that the empty map below shows InitScriptVariables clearing it.
    SetScriptVar("old", 1);
    startup.InitScriptVariables();
    ASSERT_NE(GetScriptHost(), nullptr);
    EXPECT_TRUE(ScriptVariables().empty());
    EXPECT_FALSE(dunvel::script::has_call_frame());

    startup.InitScriptHost();
    EXPECT_TRUE(dunvel::script::has_call_frame());
    ASSERT_EQ(ProcessStack().size(), 1u);
    CProcess* process = ProcessStack().back();
    EXPECT_EQ(process->name, "Script");
    lua_State* L = dunvel::script::host_state();
    lua_getglobal(L, "entered");
    // The start script is entered at the label top, which _story_jump_ stored in a Lua global.
    EXPECT_STREQ(lua_tostring(L, -1), "top");
    lua_pop(L, 1);

    // The process steps the script once per update.
    process->Update(1.0 / 60);
    process->Update(1.0 / 60);
    lua_getglobal(L, "steps");
    // Exactly two: a higher count would mean that starting the host had already stepped the
    // script.
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pop(L, 1);

    // The engine's view: the host, its scripts, signed variables.
    SetScriptVar("Difficulty", -3);
    EXPECT_EQ(dunvel::script::GetScriptVar("Difficulty"), -3);
    EXPECT_EQ(dunvel::script::script_host(), GetScriptHost());
    // The two loaded scripts are _global and story.
    EXPECT_EQ(dunvel::script::script_host()->loaded_scripts().size(), 2u);

    // With a second process on the stack, Shutdown has to empty the whole stack and not just
    // remove the script's own process.
    new CProcess("Camp");
    startup.Shutdown();
    EXPECT_TRUE(ProcessStack().empty());
    EXPECT_EQ(GetScriptHost(), nullptr);
    EXPECT_FALSE(dunvel::script::has_call_frame());
    EXPECT_TRUE(ScriptVariables().empty());
}

TEST_F(ScriptRegistration, WithoutAStartScriptNothingRuns) {
    // This init returns nothing, so there is no name to start from: neither a process nor a call
    // frame is made.
    script("_global", "function init() end\n");
    dunvel::startup::services().script->InitScriptHost();
    EXPECT_TRUE(ProcessStack().empty());
    EXPECT_FALSE(dunvel::script::has_call_frame());
}

TEST_F(ScriptRegistration, EngineCallsAndRestartsReachTheHost) {
    script("_global", "function init() return 'story' end\n");
    script("story",
           "function _story_jump_(label) entered = label end\n"
           "function _story_loop_(label) return nil, nil, nil end\n");
    EXPECT_EQ(dunvel::script::CallScript(ScriptPath("story").c_str(), "side"), 1);  // makes the host
    EXPECT_EQ(dunvel::script::CallScript("", "again"), 1);  // the current script
    // The calls nest: side and again each add a frame.
    EXPECT_EQ(GetScriptHost()->frames.size(), 2u);
    dunvel::script::restart_script();
    // Restarting replaces both frames with a single one and leaves a single process.
    ASSERT_EQ(GetScriptHost()->frames.size(), 1u);
    EXPECT_EQ(GetScriptHost()->frames[0].label, "restart");
    EXPECT_EQ(ProcessStack().size(), 1u);
}

// The frame step takes the story's save snapshot at the end of a frame that
// asked for one.
TEST_F(ScriptRegistration, TheFrameStepTakesThePendingSnapshot) {
    auto& hooks = dunvel::frame_services::hooks();
    Snapshot().pending = 0;
    EXPECT_FALSE(hooks.save_snapshot_pending());
    Snapshot().pending = 1;
    // Taking the snapshot copies the current page text, so this string must turn up in
    // SaveSnapshot().
    PageCommands().current_page_text = "On the pass.";
    ASSERT_TRUE(hooks.save_snapshot_pending());
    hooks.TakeSaveSnapshot();
    EXPECT_EQ(Snapshot().pending, 0);
    EXPECT_EQ(SaveSnapshot().text, "On the pass.");
    // Snapshot and page state outlive the test, so both go back to their defaults.
    ResetSaveSnapshot();
    PageCommands() = PageCommandState{};
}

int g_battle_registrations = 0;
void count_battle_registration(lua_State*) { ++g_battle_registrations; }

TEST_F(ScriptRegistration, TheBattlesGlobalsAreRegisteredOncePerState) {
    script("_global", "-- nothing\n");
    const dunvel::scoped_hook battle_script_registrant_hook(&SetBattleScriptRegistrant, &count_battle_registration);
    g_battle_registrations = 0;
    InitScriptHost();
    EXPECT_EQ(g_battle_registrations, 1);
    // The state already has its battle globals, so binding again by hand must not call the
    // registrant.
    BindToGlobalForLua(GetScriptHost()->state(), "_dunvel::bind_to_global_for_lua", &count_battle_registration);
    EXPECT_EQ(g_battle_registrations, 1);
    ResetScene();
    InitScriptHost();  // a new state
    EXPECT_EQ(g_battle_registrations, 2);
}

// The window menu's skip (41017), auto (41018) and backlog (41019) items ask
// the registered script engine whether it is busy: its input ignored greys
// all three, a barred backlog and the open backlog view grey skip and auto,
// and barred skipping greys skip alone.
TEST_F(ScriptRegistration, TheWindowMenuGreysWhatTheBusyStoryRefuses) {
    const message_environment environment;
    (void)new CProcess("Script");
    GetMessageLog().Clear();
    GetMessageLog().AddEntry("On the pass.", "Ann", nullptr, nullptr);
    HMENU menu = dunvel::main_window::build_main_menu();
    // The menu states are worked out afresh before each query. GetMenuState returns -1 for an
    // unknown item, which has the grayed bit set too, so the "free" row also proves that all three
    // items exist.
    const auto grayed = [menu](UINT item) {
        dunvel::main_window::init_menu_states(menu);
        return (GetMenuState(menu, item, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    struct case_t {
        const char* what;
        int32_t flag;  // -1: none
        bool backlog;
        bool skip, automatic, backlog_item;  // grayed
    };
    const case_t cases[] = {
        {"free", -1, false, false, false, false},
        {"input ignored", DisableInput, false, true, true, true},
        {"backlog barred", DisableLog, false, true, true, true},
        {"skipping barred", DisableSkip, false, true, false, false},
        {"backlog open", -1, true, true, true, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the flag set by the row before, so that each row tests one cause alone.
        ResetSystemFlags();
        if (c.flag >= 0) (void)SetSystemFlag(c.flag, true);
        if (c.backlog) GetMessageLog().OpenBacklog(false);
        EXPECT_EQ(grayed(41017), c.skip);
        EXPECT_EQ(grayed(41018), c.automatic);
        EXPECT_EQ(grayed(41019), c.backlog_item);
        if (c.backlog) (void)GetMessageLog().CloseBacklog();
    }
    ResetSystemFlags();
    GetMessageLog().Clear();
    DestroyMenu(menu);
}

}  // namespace
}  // namespace scripttest
