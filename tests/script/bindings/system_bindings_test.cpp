// The system, text and menu bindings through a Lua state: sizes, the
// version number, the login parameters, the flag resets, the text settings,
// the menu colour, the cancel label and the message box.
#include "app/net/login.h"
#include "engine/process.h"
#include "fuzz/script_api_driver.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/bindings/script_api.h"
#include "script/host/script_process.h"
#include "script/message/select_menu.h"
#include "script/host/story_state.h"
#include "script/bindings/system_bindings.h"
#include "script/host/system_flags.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace system_bindings_test {
namespace {

// Each test runs a short script and compares what Lua shows as text, or the C++ state behind the
// binding. Script errors come back as strings, so an empty string from run() means the chunk
// succeeded. Flags, message text, menus, log and login parameters outlive a test, so they are
// reset on both sides of it or at its end. Script processes and framed menus made on the way are
// released only in TearDown.
class SystemBindings : public ::testing::Test {
protected:
    void SetUp() override {
        L = testsupport::open_api_state();
        ResetSystemFlags();
        ResetMessageTextState();
        ResetSelectMenuState();
        GetMessageLog().Clear();
    }
    // Processes are released from the top of the stack until it is empty, so the loop relies on
    // Release taking the process off. Tests may therefore create one with new and leave it.
    void TearDown() override {
        lua_close(L);
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        ResetFramedMenusForTest();
        ResetSelectMenuState();
        ResetMessageTextState();
        ResetSystemFlags();
        ResetStoryState();
        GetMessageLog().Clear();
        dunvel::login::ClearLoginParameters();
    }
    // The error text is copied before lua_pop, because the pointer from lua_tostring belongs to
    // Lua and may die with the popped value. An error that is no string gives "?", which keeps it
    // apart from success.
    std::string run(const std::string& chunk) {
        if (luaL_dostring(L, chunk.c_str()) == 0) return "";
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return text;
    }
    // The value of an expression as Lua shows it ("nil", "true", "611").
    std::string value(const std::string& expression) {
        EXPECT_EQ(run("result = tostring(" + expression + ")"), "");
        lua_getglobal(L, "result");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return text;
    }

    lua_State* L = nullptr;
};

TEST_F(SystemBindings, BaseSizesStayWhateverTheWindow) {
    EXPECT_EQ(value("_ClientWidthBase()"), "1280");
    EXPECT_EQ(value("_ClientHeightBase()"), "720");
    EXPECT_EQ(value("_GetTextFontSizeBase()"), "27");
    EXPECT_EQ(value("_GetTextHeightBase()"), "39");
}

TEST_F(SystemBindings, VersionNumberCapsBothParts) {
    struct Case {
        uint16_t first, second, third;
        int32_t expected;
    };
    // The result is first * 256 + second * 10 + third, with the first part and the sum of the
    // other two each held at 255. 2.9.9 gives 512 + 99 = 611. 1.30.0 gives 256 + 300, cut to 256 +
    // 255 = 511. 1.2.3 gives 256 + 23 = 279.
    const Case cases[] = {{2, 9, 9, 611}, {1, 30, 0, 511}, {1, 2, 3, 279}, {300, 0, 0, 255 * 256}};
    for (const Case& c : cases) {
        VS_FIXEDFILEINFO info{};
        // Windows packs two version parts into each 32-bit word, the earlier one in the high half.
        // The fourth part stays 0 and is not tested.
        info.dwProductVersionMS = uint32_t(c.first) << 16 | c.second;
        info.dwProductVersionLS = uint32_t(c.third) << 16;
        EXPECT_EQ(ScriptProgramVersion(&info), c.expected) << c.first << "." << c.second << "." << c.third;
    }
    // Without version data the answer is that of version 1.0.0.
    EXPECT_EQ(ScriptProgramVersion(nullptr), 256);
}

TEST_F(SystemBindings, LoginParametersRepeatANameInListOrder) {
    // The name "User" is stored twice with another name between, so a repeated search has to step
    // over "key" to reach "bob".
    dunvel::login::StoreLoginParameters({{"User", "ann"}, {"key", "k"}, {"User", "bob"}});
    // Names match without regard to case. A nil name goes on from the last hit with the same name,
    // and answers nil when the list is used up.
    EXPECT_EQ(value("_GetLoginParam('user')"), "ann");
    EXPECT_EQ(value("_GetLoginParam(nil)"), "bob");
    EXPECT_EQ(value("_GetLoginParam(nil)"), "nil");
    EXPECT_EQ(value("_GetLoginParam('KEY')"), "k") << "a name starts the search again";
}

TEST_F(SystemBindings, ResetSystemFlagPutsBackTheStartValues) {
    // Each flag is first moved away from its start value, since a reset that did nothing would
    // otherwise pass.
    StoreSystemFlagWord(DebugMsgFlag, 0);
    EXPECT_EQ(run("_ResetSystemFlag(26)"), "");
    EXPECT_EQ(SystemFlagWord(DebugMsgFlag), 1);

    // Flag 22 is answered from the story state, not from a flag word. Any value but 0 should be
    // expected to read as true, as -1 does here.
    Story().strict_wait_mode = -1;
    EXPECT_EQ(value("_GetSystemFlag(22)"), "true");
    EXPECT_EQ(run("_ResetSystemFlag(22)"), "");
    EXPECT_EQ(value("_GetSystemFlag(22)"), "false");

    StoreSystemFlagWord(DisableInput, 1);
    EXPECT_EQ(run("_ResetSystemFlag(8)"), "");
    EXPECT_EQ(SystemFlagWord(DisableInput), 0);

    StoreSystemFlagWord(LoadEnable, 0);
    EXPECT_EQ(run("_ResetSystemFlag(0)"), "");
    EXPECT_EQ(SystemFlagWord(LoadEnable), 1);

    // All words are copied first, so a stray write by the two numbers outside the range shows up
    // wherever it lands.
    int32_t words[kSystemFlagCount];
    for (int32_t i = 0; i < kSystemFlagCount; ++i) words[i] = SystemFlagWord(i);
    EXPECT_EQ(run("_ResetSystemFlag(27) _ResetSystemFlag(-1)"), "");
    for (int32_t i = 0; i < kSystemFlagCount; ++i) EXPECT_EQ(SystemFlagWord(i), words[i]) << i;
}

TEST_F(SystemBindings, SetSystemFlagAnswersWhetherItWasSet) {
    // The answer is the state before the call: false the first time, true once the first call has
    // set it.
    EXPECT_EQ(value("_SetSystemFlag(3, true)"), "false");
    EXPECT_EQ(value("_SetSystemFlag(3, true)"), "true");
    EXPECT_EQ(value("_GetSystemFlag(3)"), "true");
}

TEST_F(SystemBindings, TextLayoutSettings) {
    struct Case {
        const char* chunk;
        int32_t column;
    };
    // Zero and negative columns fall back to 28, and a fraction is cut off, so 30.9 becomes 30.
    for (const Case& c : {Case{"_SetTextColumn(20)", 20}, Case{"_SetTextColumn(0)", 28}, Case{"_SetTextColumn(-5)", 28},
                          Case{"_SetTextColumn(30.9)", 30}}) {
        EXPECT_EQ(run(c.chunk), "");
        EXPECT_EQ(MessageText().chars_per_line, c.column) << c.chunk;
    }
    EXPECT_EQ(run("_SetTextColumn(20)"), "");
    EXPECT_EQ(value("_GetTextColumn()"), "20");
    // The column set to 20 is still stored but hidden while the view object exists. The existence
    // of the object counts, not its open field, so it has to be destroyed before the later checks.
    GetMessageLog().backlog = std::make_unique<BacklogView>();
    EXPECT_EQ(value("_GetTextColumn()"), "28") << "the backlog's column while a view exists";
    GetMessageLog().backlog->open = false;
    EXPECT_EQ(value("_GetTextColumn()"), "28") << "also while it fades out";
    GetMessageLog().backlog.reset();

    // An x below -10000 is stored as 0x7FFFFFFF, while -10000 itself is the last value kept as
    // given. Small negative numbers such as -3 are ordinary positions.
    EXPECT_EQ(run("_SetTextDrawPoint(-10001, 100.7)"), "");
    EXPECT_EQ(MessageText().draw_point_x, 0x7FFFFFFF);
    EXPECT_EQ(MessageText().draw_point_y, 100);
    EXPECT_EQ(run("_SetTextDrawPoint(-10000, -3)"), "");
    EXPECT_EQ(MessageText().draw_point_x, -10000);
    EXPECT_EQ(MessageText().draw_point_y, -3);

    EXPECT_EQ(run("_SetTextDrawTime(0.05)"), "");
    EXPECT_DOUBLE_EQ(MessageText().text_speed, 0.05);
    // The count is a, b, two letters for the braces and e, making 5. Only one side of the slash
    // counts, and the bracketed colour adds nothing.
    EXPECT_EQ(value("_GetMsgLength('ab{CD/cd}[ff0000]e')"), "5");
    EXPECT_EQ(value("_GetMsgLength(nil)"), "0");
}

TEST_F(SystemBindings, MenuColourAndPlace) {
    EXPECT_EQ(run("_SetMenuColor(255, 257, 2, 3)"), "");
    // The first argument fills the top byte, and the other three follow downwards. Only the low
    // byte of 257 (0x101) is used, giving 01 without spilling into the byte above.
    EXPECT_EQ(SelectMenus().pending_colour, 0xFF010203u);
    EXPECT_EQ(run("_SetMenuPos(0.25, 0.75)"), "");
    EXPECT_FLOAT_EQ(SelectMenus().pending_anchor.x, 0.25f);
    EXPECT_FLOAT_EQ(SelectMenus().pending_anchor.y, 0.75f);
}

TEST_F(SystemBindings, CancelLabelActsOnTheTopScriptProcess) {
    EXPECT_EQ(value("_GetCancelLabel()"), "nil");
    EXPECT_EQ(value("_IsCancelInput()"), "false");
    EXPECT_EQ(run("_SetCancelLabel('back')"), "") << "no Script process: nothing happens";

    // Creating the process is enough for the bindings to find it. It is not deleted here, since
    // TearDown releases it through the stack.
    auto* process = new CScriptProcess();
    EXPECT_EQ(run("_SetCancelLabel('back')"), "");
    EXPECT_EQ(value("_GetCancelLabel()"), "back");
    // The cancel is set by hand, in place of the player's input, to see which label calls keep it
    // and which drop it.
    process->cancel_input = 1;
    EXPECT_EQ(run("_SetCancelLabel('other')"), "");
    EXPECT_EQ(value("_IsCancelInput()"), "true") << "a label keeps a pending cancel";
    EXPECT_EQ(run("_SetCancelLabel('')"), "");
    EXPECT_EQ(value("_IsCancelInput()"), "false");
    EXPECT_EQ(value("_GetCancelLabel()"), "nil");
    process->cancel_input = 1;
    // Nil as a label drops a pending cancel too. The field is read directly, so the check does not
    // depend on _IsCancelInput.
    EXPECT_EQ(run("_SetCancelLabel(nil)"), "");
    EXPECT_EQ(process->cancel_input, 0);
}

TEST_F(SystemBindings, RecordLogAndMessageReachTheLog) {
    // The nil in the last place adds no voice, so the entry holds "v01" alone.
    EXPECT_EQ(run("_RecordLog('line', 'Ann', 'v01', nil)"), "");
    ASSERT_EQ(GetMessageLog().count(), 1u);
    EXPECT_EQ(GetMessageLog().entry(0).name, "Ann");
    EXPECT_EQ(GetMessageLog().entry(0).voices, std::vector<std::string>{"v01"});

    EXPECT_EQ(run("_Message('a/*b', false, 0.5)"), "");
    ASSERT_NE(FramedMenus().active, nullptr);
    EXPECT_EQ(FramedMenus().active->item_count(), 2);
    ASSERT_EQ(GetMessageLog().count(), 2u);
    EXPECT_EQ(GetMessageLog().entry(1).lines, (std::vector<std::string>{"a", "b"}));

    // A placement that is not a number puts the box at the area's top; a
    // huge one stays a whole number of pixels.
    const RECT area = GetMessageMeasures().area;
    EXPECT_EQ(run("_Message('c', false, 0/0)"), "");
    ASSERT_NE(FramedMenus().active, nullptr);
    EXPECT_EQ(FramedMenus().active->requested_y, area.top);
    // Converting a NaN or 1e300 straight to int is undefined in C++, so the placement has to be
    // limited first. The offset stops at 65536 pixels below the top.
    EXPECT_EQ(run("_Message('d', false, 1e300)"), "");
    ASSERT_NE(FramedMenus().active, nullptr);
    EXPECT_EQ(FramedMenus().active->requested_y, area.top + 65536);
}

TEST_F(SystemBindings, FlagsAsked) {
    const int32_t fades = SystemFlagWord(AdvEffectFlag);
    StoreSystemFlagWord(AdvEffectFlag, 1);
    StoreSystemFlagWord(MsgSkipFlag, 0);
    // Effects count as skipped when skipping is on or fades are off. The three states tried are
    // neither, skipping alone and fades off alone.
    EXPECT_EQ(value("_IsEffectSkip()"), "false");
    StoreSystemFlagWord(MsgSkipFlag, 1);
    EXPECT_EQ(value("_IsEffectSkip()"), "true");
    StoreSystemFlagWord(MsgSkipFlag, 0);
    StoreSystemFlagWord(AdvEffectFlag, 0);
    EXPECT_EQ(value("_IsEffectSkip()"), "true") << "fades off count as skipped effects";
    // The checks are EXPECTs and do not leave the test early, so this restoring line is reached
    // even when one fails.
    StoreSystemFlagWord(AdvEffectFlag, fades);
}

}  // namespace
}  // namespace system_bindings_test
