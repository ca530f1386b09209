/*
 * Drives the script system flags, the debug output, the state dump and the text input dialog, and
 * compares them with exact values. SetSystemFlag answers what a plain flag held before the call
 * and GetSystemFlagValue reads what it holds now, so a second set with the same value shows
 * whether the first was stored. Debug text is read with log(), which also empties it: a check sees
 * only what was written since the last read. The dialog tests install a driver that plays the user
 * while the dialog call is still running.
 */
#include "story_fixture.h"

#include "app/window/main_window.h"
#include "app/shell_state.h"
#include "engine/log.h"
#include "script/debug/debug_tools.h"
#include "script/host/script_registration.h"

namespace scripttest {
namespace {

TEST_F(StoryTest, FlagRules) {
    // A plain flag answers what it was.
    EXPECT_TRUE(SetSystemFlag(LoadEnable, false));
    // LoadEnable is set when the test begins, so the first call answered true; this one answers
    // the false that call stored.
    EXPECT_FALSE(SetSystemFlag(LoadEnable, false));
    EXPECT_FALSE(GetSystemFlagValue(LoadEnable));

    // Not settable, and outside the table.
    for (int32_t type : {7, 15, 22, 27, -1}) {
        // A refused type answers false and keeps nothing: true is passed, yet the read on the next
        // line is still false. Number 22 can be read but not written, because its value is worked
        // out from the strict wait below.
        EXPECT_FALSE(SetSystemFlag(type, true)) << type;
        EXPECT_FALSE(GetSystemFlagValue(type)) << type;
    }
    // The refused writes must not reach the settings either, so this word is still 0 after the
    // loop.
    EXPECT_EQ(dunvel::settings::Settings().MsgSkipLowCancel, 0u);

    // Skipping toggles through the skip state and answers false.
    EXPECT_FALSE(SetSystemFlag(MsgSkipFlag, false));  // off already: nothing
    EXPECT_FALSE(IsSkipping());
    // The answer is false although this call does start skipping, so callers cannot learn the
    // earlier state from it. Both skip flags read the same state: the request made through
    // MsgSkipFlag also shows in MsgSkipMode.
    EXPECT_FALSE(SetSystemFlag(MsgSkipFlag, true));
    EXPECT_TRUE(GetSystemFlagValue(MsgSkipFlag));
    EXPECT_TRUE(GetSystemFlagValue(MsgSkipMode));
    EXPECT_FALSE(SetSystemFlag(MsgSkipMode, true));  // on already: nothing
    EXPECT_TRUE(IsSkipping());

    // Input off ends auto mode and skipping, even when it was off.
    StoreSystemFlagWord(MsgAutoMode, 1);
    // Skipping is still on from the block above and auto mode was just stored as 1. The value
    // passed is false, so both are ended by the call itself and not by input being locked.
    EXPECT_FALSE(SetSystemFlag(DisableInput, false));
    EXPECT_FALSE(GetSystemFlagValue(MsgAutoMode));
    EXPECT_FALSE(GetSystemFlagValue(MsgSkipMode));

    // Two windows: the windows are reset on the change only.
    EXPECT_FALSE(SetSystemFlag(MultiMsg, true));
    EXPECT_TRUE(SetSystemFlag(MultiMsg, true));
    // Two sets leave one entry: the first went from false to true and reset the windows, the
    // second found true and did nothing.
    EXPECT_EQ(scene_.calls, (std::vector<std::string>{"reset-windows"}));

    // The log may not close the backlog unless it was disabled before.
    scene_.backlog = true;
    SetSystemFlag(DisableLog, true);
    EXPECT_TRUE(scene_.backlog);
    SetSystemFlag(DisableLog, true);
    EXPECT_FALSE(scene_.backlog);

    // The strict wait cut short reads as flag 22.
    Story().strict_wait_mode = -1;
    EXPECT_TRUE(GetSystemFlagValue(StrictWaitSkipped));
    Story().strict_wait_mode = 1;
    EXPECT_FALSE(GetSystemFlagValue(StrictWaitSkipped));

    // The settings' flags are the settings.
    dunvel::settings::Settings().AdvEffectEnable = 0;
    EXPECT_FALSE(GetSystemFlagValue(AdvEffectFlag));
    EXPECT_FALSE(SetSystemFlag(AdvEffectFlag, true));
    // The set answered false for the old 0, and true is stored in the settings as the word 1.
    EXPECT_EQ(dunvel::settings::Settings().AdvEffectEnable, 1u);

    // SkipRender is also the frame loop's second request.
    SetSystemFlag(SkipRender, true);
    EXPECT_EQ(RunState().skip_draw_request, 1);
    EXPECT_EQ(RunState().redo_request, 1);
    SetSystemFlag(SkipRender, false);
    // This request is zeroed by hand, so none is left pending whatever clearing SkipRender does to
    // it.
    RunState().redo_request = 0;
}

// DisableSkip works in both directions: a request made while it is set does not start skipping,
// and setting it while skipping runs stops the skipping. The steps between lift it and ask again,
// which shows that the refusal lasts no longer than the flag.
TEST_F(StoryTest, SkipRequestRefusedWhileSkippingIsDisabled) {
    SetSystemFlag(DisableSkip, true);
    SetSystemFlag(MsgSkipMode, true);
    EXPECT_FALSE(IsSkipping());
    SetSystemFlag(DisableSkip, false);
    SetSystemFlag(MsgSkipMode, true);
    EXPECT_TRUE(IsSkipping());
    SetSystemFlag(DisableSkip, true);  // ends the request
    EXPECT_FALSE(GetSystemFlagValue(MsgSkipMode));
}

// The text goes out uncut with one line end added, so 40000 characters become 40002. A null
// pointer counts as empty text and still writes the line end. With DebugMsgFlag off neither a
// message nor a state dump writes anything, which the single empty log at the end shows for both.
TEST_F(StoryTest, DebugMessageWritesTheWholeText) {
    const std::string big(40000, 'x');
    DispDebugMsg(big.c_str());
    const std::string text = log();
    EXPECT_EQ(text, big + "\r\n");
    DispDebugMsg(nullptr);
    EXPECT_EQ(log(), "\r\n");
    SetSystemFlag(DebugMsgFlag, false);
    DispDebugMsg("quiet");
    DumpScriptState();
    SetSystemFlag(DebugMsgFlag, true);
    EXPECT_EQ(log(), "");
}

TEST_F(StoryTest, StateDump) {
    script("_global", "x = 0\n");
    // Answering 'c' with a script and a label calls that script, so one frame puts "sub" at
    // "inner" above "main" at "top". These are the two script levels the dump lists.
    script("main", "function _main_exist_() return true end\nfunction _main_jump_() end\n"
                   "function _main_loop_(label) if label == 'top' then return 'c', 'sub', 'inner' end end\n");
    script("sub", "function _sub_exist_() return true end\nfunction _sub_jump_() end\n"
                  "function _sub_loop_() end\n");
    InitScriptHost();
    ASSERT_TRUE(ExecScript(ScriptPath("main"), "top"));
    frame();  // main calls sub
    // A process that is no script makes the two counts in the dump differ: 3 processes, 2 scripts.
    // Constructing it is enough to put it on top of the stack.
    struct Other final : CProcess {
        Other() : CProcess("Battle") {}
    };
    auto* battle = new Other;
    scene_.header.title = "Chapter 1";
    scene_.header.size = 616;
    scene_.header.version = 3;
    // The dump writes this number in three parts, so 7 appears as 0.0.7.
    scene_.header.program_version = 7;
    scene_.header.product_name = "trelvash";
    scene_.header.file_name = "main";
    scene_.header.label = "top";
    StoreSystemFlagWord(MsgAutoMode, 1);
    (void)log();
    DumpScriptState();
    const std::string golden =
        "\r\n"
        "AutoSave   : Chapter 1\r\n"
        "--------------------------------------------\r\n"
        "size       : 616\r\n"
        "version    : 3\r\n"
        "ProductVer : 0.0.7\r\n"
        "ProductName: trelvash\r\n"
        "filename   : main\r\n"
        "label      : top\r\n"
        "Flags      : LoadEnable RestartEnable MsgAutoMode DebugMsgFlag\r\n"
        "\r\n"
        "ProcessStack: 3\r\n"
        "ScriptStack: 2\r\n"
        "--------------------------------------------\r\n"
        "|- Battle\r\n"
        "  |- Script \"sub\" [inner]\r\n"
        "    |- Script \"main\" [top]\r\n"
        "\r\n"
        "ScreenInfo\r\n"
        "--------------------------------------------\r\n"
        "(message log)\r\n"
        "\r\n";
    // The stack is printed from the top down with two more blanks at each level, so the newest
    // process comes first and "main", the oldest, last.
    EXPECT_EQ(log(), golden);

    // With a menu open, its items follow.
    scene_.menu = std::vector<std::string>{"Yes", "No"};
    DumpScriptState();
    EXPECT_NE(log().find("(message log)\r\n<select>\r\nYes\r\nNo\r\n\r\n"), std::string::npos);
    battle->Release();
}

class TextInput : public StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        RegisterTextInputDialog();
    }
    // The drivers capture locals of their test by reference, so the driver is dropped here before
    // a later dialog could call it. Beeps nobody collected are taken as well, or the next test
    // would count them.
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        (void)platform::testing::take_beeps();
        StoryTest::TearDown();
    }
};

TEST_F(TextInput, OkOnEmptyTextConfirmsEmpty) {
    auto request = RequestTextInput("Name?", "Aoi");
    std::string prompt, initial;
    // The driver runs inside ShowTextInputDialog, so its checks see the request half way: state 2
    // while the dialog is up, 3 once the call has returned.
    platform::testing::set_dialog_driver([&](HWND dialog, WORD id) {
        EXPECT_EQ(id, kTextInputDialog);
        char buffer[64];
        GetDlgItemTextA(dialog, kTextInputPrompt, buffer, sizeof buffer);
        prompt = buffer;
        GetDlgItemTextA(dialog, kTextInputEdit, buffer, sizeof buffer);
        initial = buffer;
        EXPECT_EQ(request->state, 2);
        SetDlgItemTextA(dialog, kTextInputEdit, "");
        // An emptied field is still an answer: OK stores "" with accepted 1 and does not fall back
        // to the initial text.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    ShowTextInputDialog(window_, reinterpret_cast<LPARAM>(&CurrentTextInputRequest()));
    EXPECT_EQ(prompt, "Name?");
    EXPECT_EQ(initial, "Aoi");
    EXPECT_EQ(request->text, "");
    EXPECT_EQ(request->accepted, 1);
    EXPECT_EQ(request->state, 3);
}

TEST_F(TextInput, CancelKeepsTheTextAndTheLimitHolds) {
    auto request = RequestTextInput("Name?", "Aoi");
    // The returned request and CurrentTextInputRequest() are the same object, so a limit set here
    // reaches the dialog. It cuts the eight letters the driver enters to the first four.
    request->max_length = 4;
    platform::testing::set_dialog_driver([&](HWND dialog, WORD) {
        SetDlgItemTextA(dialog, kTextInputEdit, "Kazuhiro");
        char buffer[64];
        GetDlgItemTextA(dialog, kTextInputEdit, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "Kazu");
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    ShowTextInputDialog(window_, reinterpret_cast<LPARAM>(&CurrentTextInputRequest()));
    EXPECT_EQ(request->text, "Aoi");
    EXPECT_EQ(request->accepted, 0);
    EXPECT_EQ(request->state, 3);
    // Without a driver the dialog is cancelled.
    auto second = RequestTextInput("Again?", "x");
    platform::testing::set_dialog_driver(nullptr);
    ShowTextInputDialog(window_, reinterpret_cast<LPARAM>(&CurrentTextInputRequest()));
    EXPECT_EQ(second->accepted, 0);
    EXPECT_EQ(second->state, 3);
}

TEST_F(TextInput, OkWithoutARequestBeeps) {
    INT_PTR answer = 0;
    platform::testing::set_dialog_driver([&](HWND dialog, WORD) {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        // The dialog was opened with 0 in place of a request, so OK has nowhere to store the text.
        // It beeps once and the dialog stays up, which is why the driver still has to cancel it.
        EXPECT_EQ(platform::testing::take_beeps(), (std::vector<UINT>{0x10}));
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    answer = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTextInputDialog), window_, &TextInputDlgProc, 0);
    EXPECT_EQ(answer, 2);
    // Messages the dialog does not handle.
    EXPECT_EQ(TextInputDlgProc(window_, WM_KEYDOWN, 0, 0), 0);
}

TEST_F(TextInput, MainWindowMessageOpensTheDialog) {
    RegisterScriptServices();
    // The request travels the longer way here: the main window procedure receives it in lParam,
    // and the dialog has run and stored the answer by the time that call returns.
    auto request = RequestTextInput("Name?", "Aoi");
    platform::testing::set_dialog_driver([&](HWND dialog, WORD) {
        SetDlgItemTextA(dialog, kTextInputEdit, "Rin");
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    (void)dunvel::main_window::MainWndProc(window_, dunvel::main_window::kMsgTextInput, 0,
                                           reinterpret_cast<LPARAM>(&CurrentTextInputRequest()));
    EXPECT_EQ(request->text, "Rin");
    EXPECT_EQ(request->state, 3);
}

}  // namespace
}  // namespace scripttest

namespace scripttest {
namespace {

TEST_F(StoryTest, ShiftPrintScreenWritesTheDump) {
    RegisterScriptServices();
    new CScriptProcess;
    // GetKeyState follows the messages a thread has taken from its queue, so the injected key
    // counts as down only after the loop below has removed its message.
    platform::testing::inject_key(window_, 0xE1, true);  // left Shift
    MSG msg{};
    while (PeekMessageA(&msg, window_, 0, 0, 1)) {
    }
    ASSERT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    (void)log();
    // The release is what gets handled, since Windows sends no WM_KEYDOWN for Print Screen.
    EXPECT_EQ(dunvel::main_window::MainWndProc(window_, WM_KEYUP, VK_SNAPSHOT, 0), 0);
    expect_in_order(log(), {"ProcessStack: 1\r\n", "|- Script \"\" []\r\n", "ScreenInfo\r\n"});
    // Shift is let go and the queue emptied again, or the key would still read as held in later
    // tests.
    platform::testing::inject_key(window_, 0xE1, false);
    while (PeekMessageA(&msg, window_, 0, 0, 1)) {
    }
}

}  // namespace
}  // namespace scripttest
