// The story's choice menu: items and prefixes from _param, the menu from
// _select, decide and cancel with their variables, history, log entries and
// sounds, the cursor function, the replay after a load and the hotkeys.
#include "script/message/select_menu.h"

#include "app/start/startup.h"
#include "engine/log.h"
#include "message_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/message/message_log.h"
#include "script/scene/story_services.h"
#include "script_fixture.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace scripttest {
namespace {

const std::string kChoice = "\x91\x49\x91\xF0";  // the log's name of choices
const std::string kCancel = "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B";

// Stands in for the story scene while it lives: it installs itself on construction and puts the
// previous scene back on destruction. It records the interface sounds and lets a test claim that a
// script is being loaded.
class choice_scene final : public story_services::scene_i {
public:
    choice_scene() : previous_(story_services::set_scene(this)) {}
    ~choice_scene() { story_services::set_scene(previous_); }
    void PlayInterfaceSound(const char* name) override { sounds.emplace_back(name); }
    bool ScriptLoading() override { return loading; }

    std::vector<std::string> sounds;
    bool loading = false;

private:
    story_services::scene_i* previous_;
};

// Builds menus through CmdParamItem and CmdSelect, then feeds them input one frame at a time and
// reads the outcome from the script variables, the history and the message log. CmdParamItem
// collects items in a menu under construction, and CmdSelect either shows that menu or makes one
// from its own texts. Framed menus, menu state, log and variables are global, so they are cleared
// before and after each test.
class SelectMenuTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ResetFramedMenusForTest();
        ResetSelectMenuState();
        GetMessageLog().Clear();
        ScriptVariables().clear();
    }
    void TearDown() override {
        ResetFramedMenusForTest();
        ResetSelectMenuState();
        GetMessageLog().Clear();
        ScriptVariables().clear();
        ScriptTest::TearDown();
    }

    // The command is given a list of 16 texts, so the ones a test does not name are filled with
    // empty strings.
    static void select(int32_t id, bool cancel, int32_t position, std::vector<std::string> texts) {
        texts.resize(16);
        CmdSelect(id, cancel, position, texts);
    }
    static CMenu* shown() { return FramedMenus().active; }
    static std::vector<std::string> texts(const CMenu* m) {
        std::vector<std::string> out;
        for (const auto& item : m->items) out.push_back(item->text.value_or("(none)"));
        return out;
    }
    // One frame of menu input with these keys held.
    void frame(std::initializer_list<int> keys) {
        devices.next_frame();
        devices.release_all();
        for (int k : keys) devices.press(k);
        CMenu::AdvanceAll(1.0 / 60);
    }

    message_environment env;
    // Declared after env, so this scene is installed later and removed first, leaving the scene
    // env was built with in place for its teardown.
    choice_scene scene;
    dunvel::testing::fake_input_devices devices;
    dunvel::testing::fake_shell shell;
};

TEST_F(SelectMenuTest, ParamPrefixesMakeItemsKeysAndTheDefault) {
    CmdParamItem("!&-1Yes", 10, nullptr);
    CmdParamItem("&+Yes", 20, "help");
    CmdParamItem("*Locked", 30, "");
    CmdParamItem("@Marked", 40, nullptr);
    CmdParamItem("+Kept", 50, nullptr);
    CmdParamItem("&\x82\xA0" "Wide", 60, nullptr);  // a double-byte character is no key
    CMenu* m = SelectMenus().building;
    ASSERT_NE(m, nullptr);
    // A hotkey that matches the item's first letter moves behind the text, so Yes with key Y reads
    // es(Y). With the minus sign the key 1 still works but is not shown.
    EXPECT_EQ(texts(m), (std::vector<std::string>{" Yes ", " es(Y) ", " Locked ", " Marked ", " Kept ",
                                                   " \xA0Wide "}));
    EXPECT_EQ(SelectMenus().default_item, 0);
    EXPECT_EQ(m->GetItem(1).help.value_or(""), "help");
    EXPECT_FALSE(m->GetItem(2).help) << "an empty help text is none";
    EXPECT_EQ(m->GetItem(2).flags, 8u);
    EXPECT_EQ(m->GetItem(2).colour, 0xFF0090FFu);
    EXPECT_EQ(m->GetItem(3).flags, 16u);
    EXPECT_EQ(m->GetItem(4).flags, 4u);
    EXPECT_EQ(m->GetItem(4).colour, 0xFFFFFFFFu);
    auto* select = dynamic_cast<CSelectMenu*>(m);
    ASSERT_TRUE(select && select->hotkeys);
    std::vector<std::pair<int, int>> keys;
    for (const auto& [vk, entry] : *select->hotkeys) keys.emplace_back(vk, entry.item);
    // '1' and numpad 1 for the first item, 'Y' for the second; nothing for the 0x82.
    EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{'1', 0}, {'Y', 1}, {0x61, 0}}));

    CmdParamItem("*", 0, nullptr);  // only prefixes: the whole menu goes
    EXPECT_EQ(SelectMenus().building, nullptr);
    EXPECT_TRUE(FramedMenus().menus.empty());
    EXPECT_EQ(SelectMenus().default_item, -1);
}

// Texts given to the select call get their position as their code, so picking B sets both Result
// and Code to 1. The choice also goes into the history, which later replays read.
TEST_F(SelectMenuTest, DecidingWritesTheVariablesHistoryLogAndSound) {
    select(7, false, 0, {"A", "B"});
    CMenu* m = shown();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(ChoicePending());
    EXPECT_EQ(texts(m), (std::vector<std::string>{" A ", " B "}));
    EXPECT_EQ(m->GetItem(1).value, 1);
    EXPECT_FALSE(CMenu::AllFinished()) << "the script waits";

    frame({});  // the menu's release lock
    // Key 0x28 moves the cursor from A to B, the empty frame lets it go, and 0x0D then decides.
    frame({0x28});
    frame({});
    frame({0x0D});
    EXPECT_EQ(GetScriptVar("Result"), 1);
    EXPECT_EQ(GetScriptVar("Code"), 1);
    ASSERT_EQ(SelectMenus().history.size(), 1u);
    EXPECT_EQ(SelectMenus().history[0].code, 1);
    ASSERT_EQ(GetMessageLog().count(), 1u);
    EXPECT_EQ(GetMessageLog().entry(0).name, kChoice);
    EXPECT_EQ(GetMessageLog().entry(0).lines, std::vector<std::string>{" B "});
    EXPECT_EQ(scene.sounds, std::vector<std::string>{"se001"});
    EXPECT_TRUE(FramedMenus().menus.empty());
    EXPECT_FALSE(ChoicePending());
    EXPECT_EQ(MessageWindowRecord(0).line_count, -1);
    EXPECT_TRUE(CMenu::AllFinished());

    // Cancel is refused unless allowed.
    select(8, false, 0, {"A"});
    frame({});
    frame({0x1B});
    EXPECT_NE(shown(), nullptr);
    // The refused menu is still open, so it is removed by hand before the next one is made.
    ResetFramedMenusForTest();
    select(9, true, 0, {"A"});
    frame({});
    frame({0x1B});
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(GetScriptVar("Result"), -1);
    EXPECT_EQ(GetScriptVar("Code"), -1);
    // A cancel is recorded like a decision, with -1 as its result, so a replay can answer this
    // select as well.
    ASSERT_EQ(SelectMenus().history.size(), 2u);
    EXPECT_EQ(SelectMenus().history[1].result, -1);
    EXPECT_EQ(GetMessageLog().entry(1).lines, std::vector<std::string>{kCancel});
    EXPECT_EQ(scene.sounds.back(), "se002");
}

TEST_F(SelectMenuTest, TheDefaultItemStartsUnderTheCursor) {
    CmdParamItem("Ten", 10, nullptr);
    CmdParamItem("!Twenty", 20, nullptr);
    CmdParamItem("Thirty", 30, nullptr);
    // No texts are passed, so the menu is the one the three item commands have been building.
    // Result is the position, 1, while Code is the number given with the item, 20.
    select(3, false, 0, {});
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->cursor, 1);
    frame({});
    frame({0x0D});
    EXPECT_EQ(GetScriptVar("Result"), 1);
    EXPECT_EQ(GetScriptVar("Code"), 20);

    // A position of 0 leaves the cursor to the default item; here 2 puts it on the third text.
    select(4, false, 2, {"a", "b", "c"});  // a position above 0 wins
    EXPECT_EQ(shown()->cursor, 2);
}

TEST_F(SelectMenuTest, TheCursorFunctionHearsPositionAndCode) {
    // The global script must be in place before the host starts, since that is when it gets loaded
    // and moved becomes callable.
    script("_global", "moves = ''\nfunction init() return 'x' end\n"
                      "function moved(p, c) moves = moves .. p .. ':' .. c .. ' ' end\n");
    ASSERT_TRUE(InitScriptHost());
    // The text starting with a dollar sign names a Lua function and makes no item. It is called
    // once when the menu opens, with 0:0, and again after the cursor moves, with 1:1.
    select(1, false, 0, {"$moved", "first", "second"});
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(texts(shown()), (std::vector<std::string>{" first ", " second "}));
    frame({});
    frame({0x28});
    lua_State* L = GetScriptHost()->state();
    lua_getglobal(L, "moves");
    EXPECT_STREQ(lua_tostring(L, -1), "0:0 1:1 ");
    // The string belongs to the Lua value, so it is compared before the value is popped.
    lua_pop(L, 1);
}

TEST_F(SelectMenuTest, AReplayAnswersFromTheHistoryAndLogsWhatIsMissing) {
    // One recorded answer, position 1 with code 20, is enough for the first select below but not
    // for the second.
    SelectMenus().history = {{1, 20}};
    scene.loading = true;
    select(5, false, 0, {"a", "b"});
    EXPECT_EQ(GetScriptVar("Result"), 1);
    EXPECT_EQ(GetScriptVar("Code"), 20);
    (void)log();
    select(6, false, 0, {"a", "b"});
    EXPECT_NE(log().find("Script Loading Error. select(6)"), std::string::npos);
    EXPECT_EQ(GetScriptVar("Code"), 20);
    // The index moves on even when the history has no answer, and the variables keep their earlier
    // values while the gap is logged.
    EXPECT_EQ(SelectMenus().replay_index, 2);
    EXPECT_TRUE(FramedMenus().menus.empty());
    CmdParamItem("ignored", 1, nullptr);
    EXPECT_TRUE(FramedMenus().menus.empty());

    // With this set, a select beyond the recorded history ends the replay: it marks the stop as
    // reached and shows a real menu, although the scene still reports loading.
    SelectMenus().load_until_stop = true;
    select(7, false, 0, {"shown"});
    EXPECT_TRUE(SelectMenus().load_stop_reached);
    EXPECT_NE(shown(), nullptr);
}

TEST_F(SelectMenuTest, HotkeysWaitForARelease) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ChoiceTestWindow";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "ChoiceTestWindow", "", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    platform::testing::reset_input();
    // Hotkeys are read from the keyboard state, not from the fake devices, so the test window is
    // made both the active window and the program's main window.
    platform::testing::set_active_window(window);
    dunvel::startup::AppState().main_window = window;

    keybd_event('Y', 0, 0, 0);  // held while the menu is made
    CmdParamItem("&NNo", 0, nullptr);
    CmdParamItem("*&LLocked", 1, nullptr);
    CmdParamItem("&YYes", 2, nullptr);
    select(1, false, 0, {});
    ASSERT_NE(shown(), nullptr);
    frame({});
    EXPECT_NE(shown(), nullptr) << "Y was down before the menu";
    keybd_event('L', 0, 0, 0);
    frame({});
    EXPECT_NE(shown(), nullptr) << "a marked item is not picked by key";
    // Y has been down since before the menu was made and so was ignored. Only this release, seen
    // by one frame, lets the next press pick the third item.
    keybd_event('Y', 0, KEYEVENTF_KEYUP, 0);
    frame({});
    keybd_event('Y', 0, 0, 0);
    frame({});
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(GetScriptVar("Result"), 2);
    EXPECT_EQ(GetScriptVar("Code"), 2);

    // The program's handle is cleared before the window is destroyed, so it does not outlive it.
    dunvel::startup::AppState().main_window = nullptr;
    platform::testing::reset_input();
    DestroyWindow(window);
    UnregisterClassA("ChoiceTestWindow", nullptr);
}

TEST_F(SelectMenuTest, LayoutCentresTheMenuAndLimitsItsRows) {
    for (int i = 0; i < 7; ++i) CmdParamItem(("item" + std::to_string(i)).c_str(), i, nullptr);
    CMenu* m = SelectMenus().building;
    ASSERT_NE(m, nullptr);
    const int32_t line = m->line_height;
    EXPECT_EQ(line, 30);  // int(25 x 1.2)
    // The whole drawing area: (720 - 0) / 30 - 4 = 20 rows, all seven fit.
    EXPECT_EQ(m->requested_height, 7 * line);
    // Seven rows of 30 are 210 pixels high, so the top is (720 - 210) / 2 = 255.
    EXPECT_EQ(m->content.top, (720 - 7 * line) / 2);
    SelectMenus().pending_anchor = {0.5f, 0.0f};
    select(1, false, 0, {});
}

}  // namespace
}  // namespace scripttest
