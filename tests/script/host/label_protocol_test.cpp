/*
 * Drives the script host's label loop with small scripts and checks the frame stack, the jumps
 * made and the codes reported to the host's callback. A call pushes a frame, an exec replaces the
 * top one, a jump changes its label and a return drops it; RunScript asks the top frame's loop
 * function what to do until it answers nil. A script is written first, then the host is started,
 * and a recording callback may be installed on that host before the first call. Without it the
 * host's own callback keeps "Script" processes in step with the frames.
 */
#include "script_fixture.h"

#include "script/host/script_process.h"

#include <lua.hpp>

namespace scripttest {
namespace {

// The label runner of the tests: each label is a function returning the
// loop's three results (nil to wait); "loops" counts loop calls and "jumps"
// records every jump as "stem:label".
constexpr const char* kGlobal = R"(
jumps = ""
loops = 0
function define(stem, list)
  _G["_" .. stem .. "_exist_"] = function(label) return list[label] ~= nil end
  _G["_" .. stem .. "_jump_"] = function(label) jumps = jumps .. stem .. ":" .. label .. " " end
  _G["_" .. stem .. "_loop_"] = function(label)
    loops = loops + 1
    return list[label]()
  end
end
function init() return "main" end
)";

// The recorder lives in static members because the host's callback is a plain function that gets
// no pointer to the test.
class LabelProtocol : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The "_global" script has to be in place before a test starts the host, since define()
        // and init() come from it.
        script("_global", kGlobal);
    }
    static std::vector<int32_t>& codes() {
        static std::vector<int32_t> list;
        return list;
    }
    // Records the codes; answers code 3 with `go_on`.
    static inline int32_t go_on = 1;
    static int32_t recording(ScriptHost*, int32_t code, int32_t, uintptr_t) {
        codes().push_back(code);
        return code == 3 ? go_on : 1;
    }
    // The callback belongs to the host, so this must follow InitScriptHost and be repeated after
    // each new start. It takes the place of the callback that makes processes, so tests using it
    // see frames only.
    void record_codes() {
        codes().clear();
        go_on = 1;
        GetScriptHost()->callback = &recording;
    }
    static std::string global(const char* name) {
        lua_State* L = GetScriptHost()->state();
        lua_getglobal(L, name);
        // Numbers are turned into text too, which is why the loop count is compared with "1". The
        // copy is made before the pop, after which Lua may free the string.
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return value;
    }
    // Lists the frames from the bottom to the top, each as "file[label]".
    static std::vector<std::string> frame_labels() {
        std::vector<std::string> out;
        for (const ScriptCallFrame& f : GetScriptHost()->frames) out.push_back(f.file_name + "[" + f.label + "]");
        return out;
    }
};

TEST_F(LabelProtocol, CallAndExecReportTheirCodes) {
    script("main", "define('main', {top = function() return nil end, two = function() return nil end})\n");
    InitScriptHost();
    record_codes();
    EXPECT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1);
    // Code 4 comes with a new frame, then 1 for the call itself. The exec below first reports 5
    // for the frame it drops, then 4, and ends with its own 0.
    EXPECT_EQ(codes(), (std::vector<int32_t>{4, 1}));

    codes().clear();
    EXPECT_TRUE(ExecScript(ScriptPath("main"), "two"));
    EXPECT_EQ(codes(), (std::vector<int32_t>{5, 4, 0}));
    EXPECT_EQ(frame_labels(), (std::vector<std::string>{"main[two]"}));

    codes().clear();
    EXPECT_TRUE(JumpScript("top"));
    EXPECT_EQ(codes(), (std::vector<int32_t>{5, 4, 2}));  // inner operations stay quiet
    EXPECT_EQ(global("jumps"), "main:top main:two main:top ");
}

TEST_F(LabelProtocol, LoopCommandsMoveTheFrames) {
    // The counter "step" is a Lua global, so it carries on over frames and re-entries, and each
    // visit to sub takes the next branch.
    script("main", R"(
define('main', {
  top = function() return 'c', '', 'sub' end,       -- empty name: this script
  sub = function()
    step = (step or 0) + 1
    if step == 1 then return nil end                 -- waits a frame
    if step == 2 then return 'j', '', '' end         -- empty label: the same label again
    if step == 3 then return 'r', nil, nil end
    return nil
  end,
  back = function() return nil end,
}))");
    script("other", "define('other', {go = function() return 'e', 'main', 'back' end})\n");
    InitScriptHost();
    record_codes();
    ASSERT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1);

    EXPECT_TRUE(RunScript());  // top calls sub, which waits
    EXPECT_EQ(frame_labels(), (std::vector<std::string>{"main[top]", "main[sub]"}));
    EXPECT_TRUE(RunScript());  // sub jumps to itself; then returns, and top is re-entered, calling sub again
    // In order: the first call of top, its call of sub, sub's jump to itself at step 2, the
    // re-entry of top after the return at step 3, and the new call of sub, which waits at step 4.
    EXPECT_EQ(global("jumps"), "main:top main:sub main:sub main:top main:sub ");
    EXPECT_EQ(frame_labels(), (std::vector<std::string>{"main[top]", "main[sub]"}));

    // An exec replaces the top frame by another script's label.
    ShutdownScriptHost();
    InitScriptHost();
    // The restart made a new host, which does not have the recorder yet.
    record_codes();
    ASSERT_EQ(CallScript(ScriptPath("other").c_str(), "go"), 1);
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(frame_labels(), (std::vector<std::string>{"main[back]"}));
}

TEST_F(LabelProtocol, ReturnOfTheOnlyFrameEmptiesTheStack) {
    script("main", "define('main', {top = function() return 'r', nil, nil end})\n");
    InitScriptHost();
    record_codes();
    ASSERT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1);
    codes().clear();
    EXPECT_TRUE(RunScript());
    EXPECT_TRUE(GetScriptHost()->frames.empty());
    // 5 for the dropped frame, then 3 for the return; no 4 follows because nothing is pushed.
    EXPECT_EQ(codes(), (std::vector<int32_t>{5, 3}));
    EXPECT_TRUE(RunScript());  // nothing left to call
}

TEST_F(LabelProtocol, ReturnUnderANonScriptTopStopsTheLoop) {
    script("main", R"(
define('main', {
  top = function() return 'c', '', 'sub' end,
  sub = function() return 'r', nil, nil end,
}))");
    InitScriptHost();  // the real notification: one "Script" process per frame
    ASSERT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1);
    ASSERT_EQ(ProcessStack().size(), 1u);
    // top calls sub (a second "Script" process); a camp is then pushed above.
    lua_State* L = GetScriptHost()->state();
    // Frames hold names, not functions, so defining the labels again changes what the next
    // RunScript calls without touching the stack.
    luaL_dostring(L, "define('main', {top = function() return 'c', '', 'sub' end, sub = function() return nil end})");
    ASSERT_TRUE(RunScript());
    ASSERT_EQ(ProcessStack().size(), 2u);
    // A new process puts itself on the stack. From the bottom it now holds Script, Script, Camp,
    // Overlay; the return takes Overlay off, which leaves three with Camp on top.
    new CProcess("Camp");
    new CProcess("Overlay");
    luaL_dostring(L, "define('main', {top = function() return 'c', '', 'sub' end, sub = function() return 'r', nil, nil end})");
    // Entering top again would add "main:top " to this text; define() leaves it as it is.
    const std::string jumps_before = global("jumps");
    EXPECT_TRUE(RunScript());
    // sub's frame is gone and the process on top went with it; top was not re-entered.
    EXPECT_EQ(frame_labels(), (std::vector<std::string>{"main[top]"}));
    EXPECT_EQ(global("jumps"), jumps_before);
    ASSERT_EQ(ProcessStack().size(), 3u);
    EXPECT_EQ(ProcessStack().back()->name, "Camp");
}

TEST_F(LabelProtocol, UnknownCommandLogsAndFreezesUntilTheNextCall) {
    script("main", "define('main', {top = function() return 'xyz', '', '' end})\n");
    InitScriptHost();
    record_codes();
    ASSERT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1);
    (void)log();
    EXPECT_FALSE(RunScript());
    const std::string text = log();
    // The error line names only the first character of the command, and the whole command follows
    // on its own line.
    expect_in_order(text, {"error: RunScript: result code error. x\r\n", "xyz\r\n", "-- Script call stack\r\n",
                           "main.scb[top]:\r\n", "--\r\n"});
    EXPECT_EQ(global("loops"), "1");
    EXPECT_FALSE(RunScript());  // frozen: the loop is not even called
    EXPECT_EQ(global("loops"), "1");
    EXPECT_TRUE(call("init"));  // a successful call resets the count
    // The frame was never dropped, so the loop runs again, meets the same command and freezes
    // again.
    EXPECT_FALSE(RunScript());
    EXPECT_EQ(global("loops"), "2");
}

TEST_F(LabelProtocol, ResultsThatAreNotTextTakeTheUnknownCommandPath) {
    // Each row spoils one of the three results. Lua would gladly turn 5 into text, so the 5 rows
    // show that the type itself is checked.
    const char* cases[] = {"return 5, '', ''", "return 'c', 5, 'x'", "return 'e', nil, 'x'", "return 'j', '', nil"};
    for (const char* body : cases) {
        script("main", std::string("define('main', {top = function() ") + body + " end})\n");
        InitScriptHost();
        record_codes();
        ASSERT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1) << body;
        (void)log();
        EXPECT_FALSE(RunScript()) << body;
        EXPECT_NE(log().find("error: RunScript: result code error. "), std::string::npos) << body;
        // Bad results are refused before any frame is touched, even for 'e', which would otherwise
        // have dropped the old one.
        EXPECT_EQ(frame_labels(), (std::vector<std::string>{"main[top]"})) << body;
        ShutdownScriptHost();
    }
}

TEST_F(LabelProtocol, FailuresOfTheLabelOperations) {
    script("main", "define('main', {top = function() return 'e', 'gone', 'x' end})\n");
    InitScriptHost();
    record_codes();
    (void)log();
    EXPECT_FALSE(JumpScript("x"));  // empty stack
    EXPECT_EQ(log(), "error: JumpScript: script is not found. [x]\r\n");
    EXPECT_TRUE(codes().empty());

    ASSERT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1);
    (void)log();
    EXPECT_FALSE(RunScript());
    // The exec has already dropped the old frame.
    EXPECT_TRUE(GetScriptHost()->frames.empty());
    expect_in_order(log(), {"error: ExecScript: script is not found. ", "gone.scb[x]\r\n", "-- Script call stack\r\n",
                            "--\r\n"});
    // A null path means the script of the top frame.
    EXPECT_EQ(CallScript(nullptr, "top"), 0);  // no frame to take the script from
}

TEST_F(LabelProtocol, LabelExistsFindsTheStemOfAnyScript) {
    script("main", "define('main', {top = function() return nil end})\n");
    // The file is called "my-side" but its functions use "my_side", as a hyphen cannot stand in a
    // plain Lua name.
    script("my-side", "define('my_side', {here = function() return nil end})\n");
    InitScriptHost();
    EXPECT_FALSE(GetScriptHost()->LabelExists(nullptr, "top"));  // empty stack
    record_codes();
    ASSERT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1);
    ScriptHost& host = *GetScriptHost();
    EXPECT_TRUE(host.LabelExists(nullptr, "top"));
    EXPECT_FALSE(host.LabelExists(nullptr, "nope"));
    std::string upper = ScriptPath("main");
    // The cast matters: toupper is undefined for negative values, which bytes above 0x7F can have
    // as plain char. Lua names are case-sensitive, so the path must be matched to the frame
    // without regard to case to reach _main_exist_.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(host.LabelExists(upper.c_str(), "top"));
    // Not on the stack: loaded first, and its functions named by its stem.
    EXPECT_TRUE(host.LabelExists(ScriptPath("my-side").c_str(), "here"));
    EXPECT_FALSE(host.LabelExists(ScriptPath("absent").c_str(), "here"));
}

TEST_F(LabelProtocol, StemsAndFileNames) {
    // Only the last extension goes, so "a.b.lua" gives "a.b". In Shift-JIS, 0x83 0x5C is one
    // character, and splitting at its second byte would lose the name.
    const std::pair<const char*, const char*> names[] = {
        {"C:\\game\\script\\main.scb", "main"}, {"script/a.b.lua", "a.b"}, {"plain", "plain"},
        {"dir\\\x83\x5C.scb", "\x83\x5C"}};  // a trail byte that looks like "\"
    for (const auto& [path, name] : names) EXPECT_EQ(ScriptFileName(path), name) << path;
    // Letters, digits and underscores stay; other bytes each become one underscore, so a two-byte
    // character gives two.
    const std::pair<const char*, const char*> stems[] = {
        {"main_1", "main_1"}, {"my-side", "my_side"}, {"a.b", "a_b"}, {"\x83\x5Cx", "__x"}, {"\xB1", "_"}};
    for (const auto& [file, stem] : stems) EXPECT_EQ(ScriptStem(file), stem) << file;
}

TEST_F(LabelProtocol, RestartLeavesOneFrameAtRestart) {
    script("main", "define('main', {top = function() return 'c', '', 'inner' end, inner = function() return nil end, "
                   "restart = function() return nil end})\n");
    InitScriptHost();
    ASSERT_EQ(StartScriptName(), "main");
    ASSERT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1);
    ASSERT_TRUE(RunScript());  // a second frame
    new CProcess("Camp");
    SetScriptVar("gone", 1);
    // Goes from two frames with a "Camp" above them to a single frame and process, and empties the
    // script variables, so "gone" reads 0.
    RestartScript();
    EXPECT_EQ(frame_labels(), (std::vector<std::string>{"main[restart]"}));
    ASSERT_EQ(ProcessStack().size(), 1u);
    EXPECT_EQ(ProcessStack().back()->name, "Script");
    EXPECT_EQ(GetScriptVar("gone"), 0);
}

TEST_F(LabelProtocol, QueriesReadTheFramesFromTheTop) {
    EXPECT_EQ(GetTopFrameLabel(), nullptr);  // no host
    script("main", "define('main', {top = function() return 'c', 'main', 'inner' end, inner = function() return nil end})\n");
    InitScriptHost();
    EXPECT_EQ(GetTopFrameLabel(), nullptr);
    ASSERT_EQ(CallScript(ScriptPath("main").c_str(), "top"), 1);
    ASSERT_TRUE(RunScript());
    ASSERT_NE(GetTopFrameLabel(), nullptr);
    EXPECT_EQ(*GetTopFrameLabel(), "inner");
    // Index 0 is the top frame and higher numbers go down; with two frames, index 2 is past the
    // bottom and answers null.
    EXPECT_EQ(*GetFrameLabel(1), "top");
    EXPECT_EQ(*GetFrameFileName(0), "main");
    EXPECT_EQ(GetFrameLabel(2), nullptr);
}

}  // namespace
}  // namespace scripttest
