/*
 * Checks the script host around the label loop: starting it, loading scripts, calling Lua
 * functions with typed values, and what reaches the log when something fails. Each test writes its
 * scripts, starts the host and reads the log, which empties as it is read, so each check sees only
 * what came after the last one. Failed calls also raise an error count. The last tests show how a
 * script that never ends is stopped, either by a time budget or by a check that the program is to
 * close.
 */
#include "script_fixture.h"

#include "engine/hook_slot.h"
#include "engine/script_budget.h"
#include "script/scene/story_services.h"

#include <lua.hpp>

#include <chrono>

namespace scripttest {
namespace {

using ScriptHostTest = ScriptTest;

TEST_F(ScriptHostTest, ReloadRunsForEveryHostAndInitOncePerRun) {
    // The bare scene: the story's own would start the host again on the reset.
    const dunvel::scoped_hook bare_scene(&story_services::set_scene, nullptr);
    script("_global",
           "function reload() print('reload') end\n"
           "function init() print('init') return 'start' end\n");
    EXPECT_TRUE(InitScriptHost());
    EXPECT_TRUE(InitScriptHost());  // the host exists: nothing runs
    EXPECT_EQ(log(), "reload\r\ninit\r\n");
    EXPECT_EQ(StartScriptName(), "start");

    SetScriptVar("kept", 1);
    // The reset drops the host and the variables but not the fact that init has run, so the next
    // start logs "reload" alone.
    ResetScene();
    EXPECT_EQ(GetScriptHost(), nullptr);
    EXPECT_TRUE(ScriptVariables().empty());
    InitScriptHost();
    EXPECT_EQ(log(), "reload\r\n");
}

TEST_F(ScriptHostTest, PrintWritesTabsAndALineEnd) {
    script("_global",
           "function empty() print() end\n"
           "function two() print(1, 2) end\n"
           "function mixed() print(nil, true, 'x') end\n");
    InitScriptHost();
    (void)log();
    // Values are parted by one tab and the line ends in CR LF, even for a print without arguments.
    const std::pair<const char*, const char*> cases[] = {
        {"empty", "\r\n"}, {"two", "1\t2\r\n"}, {"mixed", "nil\ttrue\tx\r\n"}};
    for (const auto& [function, expected] : cases) {
        EXPECT_TRUE(call(function));
        EXPECT_EQ(log(), expected) << function;
    }
}

TEST_F(ScriptHostTest, MissingFunctionIsLoggedCountedAndLeavesTheStack) {
    script("_global", "-- nothing\n");
    InitScriptHost();
    (void)log();
    lua_State* L = GetScriptHost()->state();
    // A failed call must leave nothing behind, or the stack would grow with each missing function.
    const int top = lua_gettop(L);
    EXPECT_FALSE(call("nowhere"));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(ScriptErrorCount(), 1);
    EXPECT_EQ(log(), "script\\LuaScript : calling function<nowhere> : the function not found.\r\n");

    // Names are not cut short.
    const std::string long_name(400, 'f');
    script("long", "function " + long_name + "() print('ran') end\n");
    ASSERT_TRUE(LoadScript(ScriptPath("long")));
    EXPECT_TRUE(call(long_name));
    EXPECT_EQ(log(), "ran\r\n");
}

TEST_F(ScriptHostTest, ErrorsAreLoggedWithSlashesTurnedAndTheCallStack) {
    // Level 0 keeps Lua from putting a position before the message. The table holds itself, so a
    // dump that simply followed its entries would never end.
    script("_global",
           "local up = 'u'\n"
           "function fail()\n"
           "  local t = {1, 2, n = 'x'}\n"
           "  t.self = t\n"
           "  local b, n, f, _hidden = true, 1.5, print, 1\n"
           "  local seen = up\n"
           "  error('a/b/\\\\c', 0)\n"
           "end\n");
    InitScriptHost();
    (void)log();
    EXPECT_FALSE(call("fail"));
    EXPECT_EQ(ScriptErrorCount(), 1);
    const std::string text = log();
    expect_in_order(text, {"script\\LuaScript : calling function<fail> : SCRIPT RUNTIME ERROR : a\\b\\c\r\n",
                           "-- Lua call stack\r\n", "(7): up=\"u\" t={1,2, ", "\"self\"={0x", "}",
                           " b=true n=1.5 f=fun(0x", ") seen=\"u\"--\r\n"});
    EXPECT_EQ(text.find("a/b"), std::string::npos) << text;
    // Locals whose names begin with an underscore are left out of the dump.
    EXPECT_EQ(text.find("_hidden"), std::string::npos) << text;
    // The table that holds itself is written once expanded, then by address.
    EXPECT_NE(text.find("\"n\"=\"x\""), std::string::npos) << text;
}

TEST_F(ScriptHostTest, CoroutineErrorsCarryTheCoroutinesFrames) {
    // The scripts use coroutine_resume, not Lua's own coroutine.resume; on an error its second
    // result carries the call stack after the message.
    script("_global",
           "function inner(depth) local here = depth error('deep') end\n"
           "function run()\n"
           "  local co = coroutine.create(function() inner(3) end)\n"
           "  local ok, text = coroutine_resume(co)\n"
           "  result_ok, result_text = ok, text\n"
           "  local again_ok, again = coroutine_resume(co)\n"
           "  again_text = again\n"
           "end\n");
    InitScriptHost();
    ASSERT_TRUE(call("run"));
    lua_State* L = GetScriptHost()->state();
    lua_getglobal(L, "result_ok");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_getglobal(L, "result_text");
    const std::string text = lua_tostring(L, -1);
    lua_getglobal(L, "again_text");
    // A finished coroutine has no frames left to show, so the second resume answers with the bare
    // message.
    EXPECT_STREQ(lua_tostring(L, -1), "cannot resume dead coroutine");
    lua_pop(L, 3);
    expect_in_order(text, {"deep\r\n", "-- Lua call stack\r\n", "inner() depth=3 here=3"});
    // Without four characters the subtraction below would wrap round to a huge position.
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), "--\r\n") << text;
    // The frames are the coroutine's: the caller "run" is not among them.
    EXPECT_EQ(text.find("run()"), std::string::npos) << text;
}

TEST_F(ScriptHostTest, CallsPassArgumentsAndResultsByType) {
    script("_global", "function echo(...) return ... end\n");
    InitScriptHost();
    std::vector<ScriptCallArg> args, results;
    AppendNumber(args, 2.5);
    AppendString(args, "text");
    AppendBoolean(args, true);
    // An argument made with no value stands for nil.
    args.push_back({});
    // Five results are asked for but echo returns the four it was given; Lua fills the missing one
    // with nil.
    ScriptCallRequest request{"echo", &results, 5, &args};
    ASSERT_TRUE(GetScriptHost()->CallFunction(request));
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].type, dunvel::lua::type_number);
    EXPECT_EQ(results[0].number, 2.5);
    EXPECT_EQ(results[1].text, "text");
    EXPECT_EQ(results[2].type, dunvel::lua::type_boolean);
    EXPECT_TRUE(results[2].boolean());
    EXPECT_EQ(results[3].type, dunvel::lua::type_nil);
    EXPECT_EQ(results[4].type, dunvel::lua::type_nil);  // more asked than given
}

TEST_F(ScriptHostTest, LoadFailuresAreReportedAndNotRemembered) {
    script("_global", "-- nothing\n");
    script("broken", "function (\n");
    // The counter rises before the error, so it tells how often the file was really run.
    script("throws", "count = (count or 0) + 1\nerror('no')\n");
    InitScriptHost();
    (void)log();
    EXPECT_FALSE(LoadScript(ScriptPath("missing")));
    EXPECT_NE(log().find("error: LoadScript: script is not found. "), std::string::npos);
    EXPECT_FALSE(LoadScript(ScriptPath("broken")));
    EXPECT_NE(log().find("script\\LuaScript : loading buffer : SCRIPT SYNTAX ERROR : "), std::string::npos);
    EXPECT_FALSE(LoadScript(ScriptPath("throws")));
    EXPECT_FALSE(LoadScript(ScriptPath("throws")));  // not in the loaded set: runs again
    EXPECT_NE(log().find("script\\LuaScript : executing buffer : SCRIPT RUNTIME ERROR : "), std::string::npos);
    lua_State* L = GetScriptHost()->state();
    lua_getglobal(L, "count");
    // Two attempts, two runs: had the first failure been remembered as loaded, the count would be
    // 1.
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pop(L, 1);
    ASSERT_EQ(GetScriptHost()->loaded_scripts().size(), 1u);
    EXPECT_NE(std::string(GetScriptHost()->loaded_scripts()[0].c_str()).find("_global.scb"), std::string::npos);
}

// A call budget and a close check for one test, put back afterwards.
class budget_for_test {
public:
    // Each setter hands back the value it replaces, so saving the old one and installing the new
    // one is a single step.
    budget_for_test(double seconds, dunvel::lua::close_check_t check)
        : budget_(dunvel::lua::set_call_budget(seconds)), check_(dunvel::lua::set_close_check(check)) {}
    ~budget_for_test() {
        dunvel::lua::set_call_budget(budget_);
        dunvel::lua::set_close_check(check_);
    }

private:
    double budget_;
    dunvel::lua::close_check_t check_;
};

// The steady clock is not moved by changes to the system time.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A label whose loop never returns is stopped by the call budget, even when
// it catches errors itself; the error names where it ran and carries the call
// stack, and the story stands still afterwards.
TEST_F(ScriptHostTest, ARunawayLabelIsStoppedByTheCallBudgetAndTheStoryStandsStill) {
    const budget_for_test budget(0.05, nullptr);
    // The exist function accepts any label, so one script serves both cases. In the "caught" case,
    // pcall swallows the error raised inside spin and the loop goes straight on.
    script("main",
           "function _main_exist_(label) return true end\n"
           "function _main_jump_(label) end\n"
           "function spin() while true do end end\n"
           "function _main_loop_(label)\n"
           "  if label == 'caught' then while true do pcall(spin) end end\n"
           "  spin()\n"
           "end\n");
    // Where the error is raised: in the loop itself, or where the loop that
    // catches errors goes on.
    struct Case {
        const char* label;
        const char* where;
        const char* frame;
    };
    const Case cases[] = {{"plain", "main.scb\"]:3: ", "(3): spin()\r\n"},
                          {"caught", "main.scb\"]:5: ", "(5): label=\"caught\""}};
    for (const Case& c : cases) {
        InitScriptHost();
        ASSERT_EQ(CallScript(ScriptPath("main").c_str(), c.label), 1) << c.label;
        (void)log();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(RunScript()) << c.label;
        // Forty times the budget, which leaves room for a slow machine.
        EXPECT_LT(seconds_since(start), 2.0) << c.label;
        expect_in_order(log(), {"script\\LuaScript : calling function<_main_loop_> : SCRIPT RUNTIME ERROR : ", c.where,
                                "the script ran longer than 0.05 seconds and was stopped\r\n",
                                "-- Lua call stack\r\n", c.frame, "--\r\n"});
        EXPECT_NE(ScriptErrorCount(), 0) << c.label;
        // Standing still: the next frames call nothing.
        EXPECT_FALSE(RunScript()) << c.label;
        EXPECT_EQ(log(), "") << c.label;
        // The error count and frame of this case must not reach the next one, and the host's
        // "Script" process is released as well.
        ShutdownScriptHost();
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
    }
}

// A "_global" that never returns at its top is stopped once the program is
// asked to end, long before the budget runs out; the host is still made.
TEST_F(ScriptHostTest, ARunawayGlobalScriptIsStoppedWhenTheProgramIsAskedToEnd) {
    // Static, so that the lambda below needs no capture; only a lambda without captures converts
    // to a plain function pointer.
    static bool asked = false;
    // With 60 seconds of budget, an end within the 5 seconds checked below can only come from the
    // close check.
    const budget_for_test budget(60.0, [] { return asked; });
    // The function is defined before the endless loop, so it can still be called after the rest of
    // the file was stopped.
    script("_global", "function quick() for i = 1, 100000 do end end\nwhile true do end\n");
    asked = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(InitScriptHost());
    EXPECT_LT(seconds_since(start), 5.0);
    ASSERT_NE(GetScriptHost(), nullptr);
    expect_in_order(log(), {"script\\LuaScript : executing buffer : SCRIPT RUNTIME ERROR : ",
                            ":2: the script was stopped: the program is asked to end\r\n",
                            "-- Lua call stack\r\n", "(2):"});
    // A call that ends by itself within the grace is not stopped.
    EXPECT_TRUE(call("quick"));
    // A static keeps its value after the test, so it is set back for a repeated run.
    asked = false;
}

}  // namespace
}  // namespace scripttest
