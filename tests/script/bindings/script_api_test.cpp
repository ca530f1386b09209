/*
 * Checks how script calls reach C++ operations: which bindings exist and in what order, how
 * arguments are tested and converted, and what the variable, flag and party bindings store. A
 * probe binding records what arrives after the argument tests, and a hook records which memory
 * variables a script asks to redefine. Most checks run Lua text in a state opened for the test and
 * then look at the answer or at the C++ data behind it. The last test calls every registered
 * binding with random arguments, which touches much of the game's global state; that is why the
 * fixture's cleanup reaches so far.
 */
#include "script/bindings/script_api.h"
#include "script/bindings/model_bindings.h"
#include "script/scene/scene_update.h"
#include "script/scene/back_voices.h"
#include "script/message/select_menu.h"
#include "script/bindings/sound_bindings.h"
#include "script/host/story_state.h"
#include "script/message/message_window.h"
#include "script/scene/scene_commands.h"
#include "script/host/system_flags.h"

#include "data/sections.h"
#include "effect/scene_particles.h"
#include "engine/hook_slot.h"
#include "fuzz/script_api_driver.h"
#include "platform/win32.h"
#include "script/debug/eff_test.h"
#include "recording_battle_link.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A binding with every argument kind, to see what reaches an operation.
struct probe_seen {
    // Starts as true so that a nil argument arriving as false is visible.
    bool flag = true;
    const char* text = "unset";
    bool text_null = false;
    int32_t number = 0;
    // Stays 0 while calls are refused, which proves that the argument tests run before the
    // operation.
    int calls = 0;
};
// Global because the binding is built from a plain function pointer, which can carry no state of
// its own.
probe_seen g_probe;
void probe(bool flag, const char* text, int32_t number) {
    g_probe.flag = flag;
    // Only whether the text was null is kept; the characters belong to Lua and may be gone once
    // the call returns.
    g_probe.text_null = text == nullptr;
    g_probe.number = number;
    ++g_probe.calls;
}
constexpr script_api::row_t kProbe = DV_BINDING("probe", &probe);

std::vector<std::string> g_redefined;
// A null name stands for all variables and is noted as "(every one)", apart from the empty name
// "".
void record_redefine(const char* name) { g_redefined.push_back(name ? name : "(every one)"); }

// Gives each test a state with the probe and the recording hook in it, and afterwards resets the
// global state the bindings may have changed.
class ScriptApi : public ::testing::Test {
protected:
    void SetUp() override {
        L = testsupport::open_api_state();
        // The probe is in none of the registered runs, so it is made a global by hand.
        lua_pushcfunction(L, kProbe.function);
        lua_setglobal(L, "probe");
        g_probe = {};
        // Held in an optional so that the replacement starts here and ends with the reset in
        // TearDown, within one test.
        redefine_memory_vars_hook.emplace(&SetRedefineMemoryVars, &record_redefine);
        g_redefined.clear();
    }
    void TearDown() override {
        // Closed first, so that finalizers still pending in the script run before the game's state
        // is cleared.
        lua_close(L);
        // The random calls reach the choice bindings too.
        ResetFramedMenusForTest();
        ResetSelectMenuState();
        ScriptVariables().clear();
        VolatileVarMap().clear();
        ModelInteractions().clear();
        CurrentTargetName().clear();
        redefine_memory_vars_hook.reset();
        dunvel::data::kdl_party_get().value.clear();
        ClearBackVoiceChannels();
        WeightedDrawList().clear();
        ResetSystemFlags();
        // The scene commands and links the random calls reach.
        ResetStoryState();
        ResetSceneState();
        PendingObjectCommands().clear();
        CmdClear(nullptr);
        for (int w = 0; w < 2; ++w) MessageWindowRecord(w).Reset();
        // And the ambient scene and the field test process.
        delete GetSceneMgr();
        dunvel::field::EffTestRelease();
    }
    // Runs the chunk; "" when it succeeded, else its error text.
    std::string run(const std::string& chunk) {
        if (luaL_dostring(L, chunk.c_str()) == 0) return "";
        // An error value need not be text; lua_tostring then gives null and "?" stands for it.
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return text;
    }
    // Evaluates through the global "result". lua_tonumber turns a boolean into 0, so callers write
    // "and 1 or 0" to tell true from false.
    double number(const std::string& expression) {
        EXPECT_EQ(run("result = " + expression), "");
        lua_getglobal(L, "result");
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    // Builds the whole expected message, down to its closing newline; arguments count from 1.
    static std::string report(const char* function, int index, const char* given, const char* expected) {
        return std::string("error in function '") + function + "'.\n     argument #" + std::to_string(index) +
               " is '" + given + "'; '" + expected + "' expected.\n";
    }

    lua_State* L = nullptr;
    std::optional<dunvel::scoped_hook> redefine_memory_vars_hook;
};

TEST_F(ScriptApi, VariableBindingsAreRegisteredInTheirOrder) {
    // The comparison is for the entire list, so a new binding must be added here at the place
    // where it is registered.
    const std::vector<std::string> expected = {
        "GetVar", "GetVarF", "_GetVarB1st", "_GetVarB2nd", "SetVar", "SetVarF", "_SetVarB", "HasVar", "EraseVar",
        "InitGlobalVar", "GetGlobalVar", "SetGlobalVar", "HasGlobalVar", "_AddMemoryVerName",
        "_RedefinitionMemoryVar",
        "_text", "_page", "_name", "_face",
        "_include", "_font", "_frame", "_setbgcolor", "_effect", "_layer", "_skip", "_wait", "_strict_wait", "_patch",
        "_sprite", "_rename", "_block_thumbnail", "_trans", "_stand", "_capture", "_clear", "_priority", "_haslink",
        "_clearlink", "_setlink", "_startlink",
        "_playmusic", "_stopmusic", "_playsound", "_stopsound", "_fadesound", "_volume", "_getregistry", "_setregistry",
        "_random", "_frandom", "_clearlot", "_setlot", "_totallot", "_getlot", "_playvoice", "_stopvoice",
        "_getvoicetime", "_is_onceplayvoice", "_getvoicevolume", "_fadevoice", "_backvoice", "_stopbackvoice",
        "_select", "_param", "_branch", "_save",
        "_ClientWidth", "_ClientHeight", "_ClientWidthBase", "_ClientHeightBase", "_VisualWidth", "_VisualHeight",
        "_GetVersion", "_GetLoginParam", "_IsEffectSkip", "_IsHSceneSkip", "_IsFullScreen", "_ResetSystemFlag",
        "_SetSystemFlag", "_GetSystemFlag", "_SetMemory", "_InitVar", "_QuitGame", "_FromStartScript", "_OpenConfig",
        "_ChangeScreen", "_RecordLog", "_Message", "_SetEnterCursor", "_GetTextFontSizeBase", "_GetTextHeightBase",
        "_GetTextFontSize", "_GetTextHeight", "_SetTextDrawTime", "_SetTextDrawPoint", "_SetTextColumn",
        "_GetTextColumn", "_GetMsgLength", "_SetMenuPos", "_SetMenuColor", "_SetMenuDefaultFrame", "_SetCancelLabel",
        "_GetCancelLabel", "_IsCancelInput", "_DispDebugMsg", "GetTimer",
        "_SaveMenu", "_LoadMenu", "_ImportMenu", "_ExportMenu", "_SetImportSource", "_ApplyImportData",
        "_ResetImportData", "_IsAvailableImport", "_IsAvailableExport", "_SaveGameFile", "_LoadGameFile",
        "_LoadGameData", "_LoadUserIcon", "_ReleaseUserIcon", "_GetUserIconPath", "_GetUserIconInfo",
        "_saved_label", "_abort_save_point", "_curtain", "_playmovie",
        "_waitmovie", "_stopmovie", "_is_exist_label", "_is_exist", "_request_snapshot_for_save", "_snapshot_for_save",
        "_m2d_layer", "_m2d_motion", "_m2d_motion_memo", "_m2d_express", "_m2d_speed", "_m2d_lipsync", "_m2d_stand",
        "_m2d_eyes", "_m2d_touch", "_m2d_free",
        "_SceneIsActive", "_SceneIsVisible", "_SceneSetActive", "_SceneSetVisible", "_SceneRelease", "_SceneExec",
        "_SceneSetInfo", "_SceneSetArea", "_SceneSetCamera", "_SceneSetFov", "EFFTEST_SetEnable", "EFFTEST_Release",
        "EFFTEST_Create", "_EFFTEST_AddObject", "EFFTEST_Capture", "EFFTEST_Begin",
        "IsDebug", "IsLeague", "IsStreaming", "IsLogin", "_RequestGameServer", "_EncodeBase64", "_UrlEncode",
        "_ShowWebSite", "_QueryName", "CheckUpdate", "set_btlskipmode_id", "get_btlskipmode_id",
        "get_btlskipmode_text", "IsSkipBattle", "IsSkipTrain", "IsEntryRanking", "_IsSteam", "_GetTrelvash",
        "_GetBrunteval", "_GetOsquerin"};
    std::vector<std::string> names;
    for (const script_api_run_t& run : ScriptApiRuns()) {
        // The party, item and dungeon families have their own tests
        // (party_bindings_test.cpp, item_bindings_test.cpp, dungeon_bindings_test.cpp).
        const std::string family = run.family;
        if (family == "party" || family == "valets" || family == "items" || family == "floors" || family == "battle") continue;
        for (const script_api::row_t& row : run.rows) names.push_back(row.name);
    }
    EXPECT_EQ(names, expected);
    // Being listed in a run is not enough; each name must also be a C function among the state's
    // globals.
    for (const std::string& name : names) {
        lua_getglobal(L, name.c_str());
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

// A unit enters the party once, whatever the number of calls; id 0 never does.
TEST_F(ScriptApi, PartyBindingsEnterAndAskAboutMembers) {
    auto& party = dunvel::data::kdl_party_get();
    party.value.clear();
    // Set by hand so that the drop to 0 after a real entry can be told from the refused one, which
    // leaves it at 1.
    party.blob_valid = 1;
    EXPECT_EQ(number("BTL_EnterPlayer(0) and 1 or 0"), 0);
    EXPECT_TRUE(party.value.empty());
    EXPECT_EQ(party.blob_valid, 1) << "a refused entry leaves the saved copy valid";
    EXPECT_EQ(number("BTL_EnterPlayer(3) and 1 or 0"), 1);
    EXPECT_EQ(number("BTL_EnterPlayer(3) and 1 or 0"), 1) << "a member entering again";
    // The second entry also answered true, yet the set holds the unit once.
    EXPECT_EQ(party.value, (std::set<int32_t>{3}));
    EXPECT_EQ(party.blob_valid, 0) << "the next save writes the party again";
    EXPECT_EQ(number("BTL_IsExistPlayer(3) and 1 or 0"), 1);
    EXPECT_EQ(number("BTL_IsExistPlayer(4) and 1 or 0"), 0);
}

// The flags by number: the setter answers whether the flag was set before.
TEST_F(ScriptApi, SystemFlagBindingsSetAndGetByNumber) {
    ResetSystemFlags();
    EXPECT_EQ(number("_GetSystemFlag(1) and 1 or 0"), 0) << "saving starts off";
    // The answer is the earlier state: 0 here because the flag was off, and 1 two calls later
    // because this call turned it on.
    EXPECT_EQ(number("_SetSystemFlag(1, true) and 1 or 0"), 0);
    EXPECT_EQ(number("_GetSystemFlag(1) and 1 or 0"), 1);
    EXPECT_EQ(number("_SetSystemFlag(1, false) and 1 or 0"), 1);
    // Flag 1 is read from the C++ side too, which shows that script and game share one value.
    EXPECT_FALSE(GetSystemFlagValue(SaveEnable));
    EXPECT_EQ(number("_SetSystemFlag(7, true) and 1 or 0"), 0) << "a flag that cannot be set";
    EXPECT_FALSE(GetSystemFlagValue(DisableSystemMenu));
    ResetSystemFlags();
}

// A new game from the script: the script process's update ends with a restart.
TEST_F(ScriptApi, FromStartScriptRequestsTheRestart) {
    ResetStoryState();
    EXPECT_EQ(run("_FromStartScript()"), "");
    // The call only leaves a request behind; nothing restarts inside the binding.
    EXPECT_EQ(Story().restart_request, 1);
    ResetStoryState();
}

TEST_F(ScriptApi, ArgumentTestsReportWhatWasGivenAndExpected) {
    struct Case {
        const char* chunk;
        std::string error;
    };
    // The report names the first argument that fails. "[no object]" is what was given when one is
    // missing, and what was expected when there is one too many. nil passes as a boolean and as
    // text, so probe(nil, nil) fails only at argument 3, but a written nil past the end still
    // counts as an extra argument. Numbers never pass as booleans, not even 0 and 1.
    const Case cases[] = {
        {"GetVar()", report("GetVar", 1, "[no object]", "string")},
        {"GetVar('a', 1)", report("GetVar", 2, "number", "[no object]")},
        {"SetVar('a', 'x')", report("SetVar", 2, "string", "number")},
        {"SetVar('a')", report("SetVar", 2, "[no object]", "number")},
        {"InitGlobalVar(1)", report("InitGlobalVar", 1, "number", "[no object]")},
        {"probe(0, 'a', 1)", report("probe", 1, "number", "boolean")},
        {"probe(1, 'a', 1)", report("probe", 1, "number", "boolean")},
        {"probe('true', 'a', 1)", report("probe", 1, "string", "boolean")},
        {"probe(nil, nil)", report("probe", 3, "[no object]", "number")},
        // Earlier arguments that pass (a number as text among them) do not change the report.
        {"probe(true, 12, {})", report("probe", 3, "table", "number")},
        {"probe(false, 'a', 1, nil)", report("probe", 4, "nil", "[no object]")},
        {"SetVar(12, '3', 1)", report("SetVar", 3, "number", "[no object]")},
        {"GetVar({})", report("GetVar", 1, "table", "string")},
        {"GetVar(print)", report("GetVar", 1, "function", "string")},
        {"GetVar(USERICONINF)", report("GetVar", 1, "class USERICONINF", "string")},
        {"GetVar(io.stdout)", report("GetVar", 1, "[undefined]", "string")},
        {"GetVar(newproxy(false))", report("GetVar", 1, "userdata", "string")},
        {"GetVar(coroutine.create(function() end))", report("GetVar", 1, "thread", "string")},
        {"GetVar(true)", report("GetVar", 1, "boolean", "string")},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.chunk), c.error) << c.chunk;
    // Several rows pass the first one or two tests, but a call that fails later must not reach the
    // operation either.
    EXPECT_EQ(g_probe.calls, 0);
    EXPECT_TRUE(ScriptVariables().empty());  // a failed test changes nothing
}

TEST_F(ScriptApi, ArgumentsThatPassAndWhatTheOperationSees) {
    // Set under the text '12' and read with the number 12: both name the same variable.
    EXPECT_EQ(run("SetVar('12', 5)"), "");
    EXPECT_EQ(number("GetVar(12)"), 5);  // the number reaches the operation as the text "12"
    // Text that reads as a number is accepted where a number is expected.
    EXPECT_EQ(run("SetVar('x', '3')"), "");
    EXPECT_EQ(GetScriptVar("x"), 3);
    // nil arrives as false for the flag and as null for the text, while -2.9 is cut toward zero to
    // -2, not rounded down to -3.
    EXPECT_EQ(run("probe(nil, nil, -2.9)"), "");
    EXPECT_FALSE(g_probe.flag);
    EXPECT_TRUE(g_probe.text_null);
    EXPECT_EQ(g_probe.number, -2);
    EXPECT_EQ(run("probe(true, 'a', 1)"), "");
    EXPECT_TRUE(g_probe.flag);
    EXPECT_FALSE(g_probe.text_null);
    EXPECT_EQ(run("probe(false, 7, '-3.5')"), "");  // a numeric text among other arguments
    EXPECT_FALSE(g_probe.flag);
    EXPECT_FALSE(g_probe.text_null);
    EXPECT_EQ(g_probe.number, -3);
    EXPECT_EQ(run("SetVar(nil, 4)"), "");  // an absent name is the empty one
    EXPECT_EQ(GetScriptVar(""), 4);
}

TEST_F(ScriptApi, ConversionsSaturate) {
    namespace bind = dunvel::lua::bind;
    const double nan = std::nan("");
    // The fraction is dropped first, so 2147483647.9 still fits. Whatever lies outside the range,
    // on either side, and NaN as well, gives INT32_MIN; 2147483648.0 therefore turns negative
    // instead of stopping at the largest value. A plain C++ cast of such values would be
    // undefined.
    const std::pair<double, int32_t> signed_cases[] = {
        {-2.9, -2}, {2.9, 2}, {2147483647.9, 2147483647}, {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN}, {-2147483648.9, INT32_MIN}, {nan, INT32_MIN},
        {1e300, INT32_MIN}};
    for (const auto& [in, out] : signed_cases) EXPECT_EQ(bind::to_int32(in), out) << in;
    // Here the one answer for NaN and for values out of range is 4294967295, so -1.0 gives it as
    // well, while -0.5 is cut to 0 and fits.
    const std::pair<double, uint32_t> unsigned_cases[] = {
        {-0.5, 0u},          {0.0, 0u},          {4294967295.5, 4294967295u}, {-1.0, 4294967295u},
        {4294967296.0, 4294967295u}, {nan, 4294967295u}, {3.99, 3u}};
    for (const auto& [in, out] : unsigned_cases) EXPECT_EQ(bind::to_uint32(in), out) << in;
}

TEST_F(ScriptApi, QuietNaNAndConstants) {
    // NaN is the only kind of number that differs from itself, which is what the assertion relies
    // on.
    EXPECT_EQ(run("assert(QuietNaN ~= QuietNaN)"), "");
    // It is an ordinary global, so a script can overwrite it.
    EXPECT_EQ(run("QuietNaN = 5"), "");
    EXPECT_EQ(number("QuietNaN"), 5);
    const std::pair<const char*, double> constants[] = {
        {"EFFTEST_H", 1}, {"EFFRSL_NONE", 0}, {"EFFRSL_MENU", 1}, {"EFFRSL_EVENT", 2},
        {"EFFRSL_DEBUG", 99}, {"TAG_Map", -1}, {"TAG_Player", -10}, {"TAG_Camera", -20}};
    for (const auto& [name, value] : constants) EXPECT_EQ(number(name), value) << name;
}

TEST_F(ScriptApi, VariableViews) {
    EXPECT_EQ(number("GetVar('never')"), 0);
    EXPECT_EQ(run("assert(HasVar('never') == false)"), "");
    // Reading a missing variable answers 0 without creating it.
    EXPECT_TRUE(ScriptVariables().empty());

    EXPECT_EQ(run("SetVar('a', -2.9)"), "");
    EXPECT_EQ(number("GetVar('a')"), -2);
    // An integer fills only the first 32 bits; the second half is 0 even for -2, with no sign
    // carried into it.
    EXPECT_EQ(number("_GetVarB2nd('a')"), 0);
    // Writes the two halves separately; GetVar reads the first.
    EXPECT_EQ(run("_SetVarB('b', 5, -1)"), "");
    EXPECT_EQ(number("GetVar('b')"), 5);
    EXPECT_EQ(number("_GetVarB1st('b')"), 5);
    EXPECT_EQ(number("_GetVarB2nd('b')"), -1);
    EXPECT_EQ(run("SetVarF('f', 1.5)"), "");
    EXPECT_EQ(number("GetVarF('f')"), 1.5);
    EXPECT_EQ(number("GetVar('f')"), 0);
    // The double 1.5 has the bits 0x3FF8000000000000. Its low half is 0, which is what GetVar
    // gives above, and its high half 0x3FF80000 is 1073217536.
    EXPECT_EQ(number("_GetVarB2nd('f')"), 1073217536);
    EXPECT_EQ(run("SetVar('s', 7)"), "");
    // The real view reads the same 64 bits without converting them, so an integer 7 comes out as a
    // tiny fraction, not as 7.0.
    EXPECT_EQ(number("GetVarF('s')"), std::bit_cast<double>(uint64_t{7}));

    EXPECT_EQ(run("EraseVar('absent')"), "");
    // Just a, b, f and s are left: erasing an absent name neither fails nor adds an entry.
    EXPECT_EQ(ScriptVariables().size(), 4u);
    EXPECT_EQ(run("EraseVar('a') assert(not HasVar('a'))"), "");
    EXPECT_EQ(number("GetVar('a')"), 0);
}

TEST_F(ScriptApi, VolatileVariablesAreKeptApartAndSurviveALoad) {
    EXPECT_EQ(run("SetGlobalVar('g', 3)"), "");
    EXPECT_EQ(run("assert(HasGlobalVar('g') and not HasVar('g'))"), "");
    std::vector<uint8_t> chunk;
    // An empty set of variables written out serves as the save; loading it touches the ordinary
    // variables and leaves the volatile ones.
    WriteScriptVars({}, chunk);
    ASSERT_TRUE(LoadScriptVars(ScriptVariables(), chunk));  // a save is loaded
    EXPECT_EQ(number("GetGlobalVar('g')"), 3);
    EXPECT_EQ(run("InitGlobalVar() assert(not HasGlobalVar('g'))"), "");
    EXPECT_EQ(number("GetGlobalVar('g')"), 0);
}

TEST_F(ScriptApi, MemoryVariableNamesAndStores) {
    EXPECT_EQ(run("_AddMemoryVerName('ApiSeen') _AddMemoryVerName('ApiSeen')"), "");
    // The name was added twice but is kept once.
    EXPECT_EQ(std::count(MemoryVarNames().begin(), MemoryVarNames().end(), "ApiSeen"), 1);
    EXPECT_EQ(run("_RedefinitionMemoryVar('*') _RedefinitionMemoryVar('*x') "
                  "_RedefinitionMemoryVar('') _RedefinitionMemoryVar('Result')"),
              "");
    ASSERT_EQ(g_redefined.size(), 4u);
    // A leading star asks for every variable whatever follows it, so '*x' acts like '*'. The empty
    // text is passed on as a name of its own.
    EXPECT_EQ(g_redefined, (std::vector<std::string>{"(every one)", "(every one)", "", "Result"}));
}

TEST_F(ScriptApi, OwnedIconRecordsAreFreedByTheirCollector) {
    for (int i = 0; i < 100; ++i) {
        // The last argument hands the record to Lua, so nothing here deletes it. Popping it at
        // once leaves a hundred records for the collector.
        dunvel::lua::bind::push_usertype(L, new USERICONINF{i, i, 16}, "USERICONINF", true);
        lua_pop(L, 1);
    }
    dunvel::lua::bind::push_usertype(L, new USERICONINF{1, 2, 3}, "USERICONINF", true);
    lua_getglobal(L, "type");
    // The record lies below the function just pushed, so a copy goes on top as the argument and
    // the original stays on the stack.
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "userdata");
    // Drops the last reference to the record; otherwise the full collection below could not free
    // it.
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);  // the sanitizers see a leak or a bad free
}

TEST_F(ScriptApi, RandomArgumentListsOnlyEverFailWithTheReport) {
    // The dungeon bindings reach a recording battle, not a real one; the
    // pages the web bindings open go nowhere.
    scripttest::recording_battle_link battle;
    // The replacement does nothing with the address it is given.
    platform::testing::set_shell_open_hook([](const std::string&) {});
    // A fixed seed, printed with each failure, so that a failing round can be run again.
    const uint32_t seed = 20261212;
    std::mt19937 random(seed);
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        // All bindings in a round get their arguments from the same 11 bytes, and the state is
        // shared throughout, so later calls also meet what earlier ones left behind.
        uint8_t bytes[11];
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        for (const script_api_run_t& run : ScriptApiRuns()) {
            for (const script_api::row_t& row : run.rows) {
                // An argument error comes back as text and is acceptable; the callback is reached
                // only for something worse and fails the test.
                const std::string text = testsupport::call_with_bytes(
                    L, row, bytes, sizeof bytes,
                    [&](const std::string& bad) { ADD_FAILURE() << "seed " << seed << " round " << round << ": " << bad; });
                // Adds one for each call that came back with an error text.
                failures += !text.empty();
            }
        }
    }
    // Without a single refusal the random arguments would not have tried the argument tests at
    // all.
    EXPECT_GT(failures, 0);
    // The hook is not tied to the script state, so it is taken out here by hand.
    platform::testing::set_shell_open_hook(nullptr);
}

}  // namespace
