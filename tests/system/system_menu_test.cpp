/*
 * Drives the system menu and its quit and restart questions without a main window loop. A test
 * opens a menu, chooses a row or hands it a message, and then looks at three things: the stack of
 * open menus, the sounds played, and the messages posted to the window. The menu acts mostly by
 * posting commands, so the posted messages are the proof of what it asked for. The message queue
 * and the sound list collect across steps, and tests empty them before the step they check.
 */
#include "system/system_menu.h"

#include "toplevel_fixture.h"

#include "app/shell_state.h"
#include "engine/string.h"
#include "platform/win32/win32_menu_info.h"
#include "script/host/system_flags.h"
#include "support/fake_menu_services.h"
#include "ui/grid_menu.h"
#include "ui/registry.h"

namespace dunvel::system_menu::testing {
namespace system_menu_test {

std::string cp932(std::u16string_view text) { return dunvel::to_engine(text).str(); }

// Starts each test with load, save and restart all enabled, so that a grey row comes from what the
// test itself changed. The flags and the windowed state outlive a test and are put back in
// TearDown, the flags in the order they were saved.
class SystemMenu : public Toplevel {
protected:
    void SetUp() override {
        Toplevel::SetUp();
        for (int32_t flag : {LoadEnable, SaveEnable, RestartEnable}) saved_flags_.push_back(SystemFlagWord(flag));
        windowed_ = ::RunState().windowed;
        for (int32_t flag : {LoadEnable, SaveEnable, RestartEnable}) StoreSystemFlagWord(flag, 1);
    }
    void TearDown() override {
        const int32_t flags[] = {LoadEnable, SaveEnable, RestartEnable};
        for (size_t i = 0; i < 3; ++i) StoreSystemFlagWord(flags[i], saved_flags_[i]);
        ::RunState().windowed = windowed_;
        Toplevel::TearDown();
    }
    // The menu made and pushed as the system-menu key would.
    std::shared_ptr<system_menu_t> open() {
        auto menu = std::make_shared<system_menu_t>();
        push_toplevel_menu(menu);
        return menu;
    }
    // Chooses the row with this value.
    static void choose(system_menu_t& menu, int32_t row) { menu.on_decide(true, &row); }
    // The posted messages of the window: WM_COMMAND as its command id.
    std::vector<UINT> posted() {
        // Reading also empties the queue, so a call whose result is dropped clears out older
        // messages. Other messages are listed by their own number, which puts 1109 or WM_CLOSE in
        // the same list as the command ids.
        std::vector<UINT> out;
        MSG msg{};
        while (PeekMessageA(&msg, services.window, 0, 0, PM_REMOVE))
            out.push_back(msg.message == WM_COMMAND ? UINT(msg.wParam & 0xFFFF) : msg.message);
        return out;
    }

private:
    std::vector<int32_t> saved_flags_;
    uint8_t windowed_ = 0;
};

TEST_F(SystemMenu, ItemsFollowTheScriptFlagsAndTheOpenMenus) {
    // The flag is changed before the menu is made, because the items get their state when it is
    // built.
    StoreSystemFlagWord(SaveEnable, 0);
    auto menu = open();
    ASSERT_EQ(menu->menu.items.size(), 7u);
    const int32_t values[] = {0, 2, 4, 5, 7, 8, 3};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(menu->menu.items[i].value, values[i]) << i;
    EXPECT_EQ(menu->menu.items[0].colour, 0xFF808080u);
    EXPECT_FALSE(menu->menu.items[0].selectable);
    choose(*menu, 0);
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se003"});
    EXPECT_TRUE(is_system_menu_open()) << "a grey item changes nothing";
    dismiss_toplevel_menus();

    // A save menu already open: both save and load are grey.
    StoreSystemFlagWord(SaveEnable, 1);
    push_toplevel_menu(std::make_shared<plain_menu_t>(toplevel_menu_t::kind_t::save_menu, true));
    // This menu is only constructed, not pushed; its items already reflect the save menu that is
    // open.
    auto second = std::make_shared<system_menu_t>();
    EXPECT_FALSE(second->menu.items[0].selectable);
    EXPECT_FALSE(second->menu.items[1].selectable);
    EXPECT_TRUE(second->menu.items[2].selectable);
}

TEST_F(SystemMenu, SettingsCloseTheMenuFirstAndAcceleratorsDismissEverything) {
    auto menu = open();
    (void)posted();
    choose(*menu, 3);
    EXPECT_TRUE(toplevel_menus().empty());
    EXPECT_EQ(posted(), std::vector<UINT>{41050});

    menu = open();
    push_toplevel_menu(std::make_shared<plain_menu_t>(toplevel_menu_t::kind_t::save_menu, true));
    (void)posted();
    // The menu takes the command, closes everything, and posts the same command again, which then
    // arrives with no menu left to catch it. The first turn starts with two menus open. It leaves
    // none, so the second turn opens a new one.
    for (UINT command : {41011u, 41015u}) {
        if (toplevel_menus().empty()) {
            menu = open();
        }
        auto process = find_toplevel_process();
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(process->OnMessage(services.window, WM_COMMAND, command, 0), 0) << "held back";
        EXPECT_TRUE(toplevel_menus().empty()) << command;
        const std::vector<UINT> seen = posted();
        ASSERT_FALSE(seen.empty());
        // Only the last message is compared, as closing the menus may post others before it.
        EXPECT_EQ(seen.back(), command) << "posted again for the main window";
    }
}

TEST_F(SystemMenu, TheScreenModeLabelFollowsTheDisplayModeAndRecentres) {
    ::RunState().windowed = 1;
    auto menu = open();
    // The label names the mode the row switches to, not the present one: windowed shows "go full
    // screen".
    EXPECT_EQ(menu->menu.items[2].text, cp932(u"フルスクリーンにする"));
    choose(*menu, 2);
    EXPECT_TRUE(is_system_menu_open()) << "the menu stays";
    EXPECT_EQ(posted(), std::vector<UINT>{41004});
    // The command itself only leads to message 1109, and it is 1109 that renews the label. The
    // test changes the display mode between the two, as the main window would.
    EXPECT_EQ(menu->on_message(services.window, WM_COMMAND, 41004, 0), true);
    EXPECT_EQ(posted(), std::vector<UINT>{1109});

    ::RunState().windowed = 0;
    // Moves the menu off its place so that a return to automatic layout can be seen.
    menu->widget()->position[0] = 40.0f;
    const int32_t revision = menu->widget()->GetItem({0, 2})->revision;
    EXPECT_TRUE(menu->on_message(services.window, 1109, 0, 0));
    EXPECT_EQ(menu->menu.items[2].text, cp932(u"ウィンドウ表示にする"));
    EXPECT_EQ(menu->widget()->GetItem({0, 2})->text, cp932(u"ウィンドウ表示にする"));
    // The new revision marks the widget's item as changed, beside the new text.
    EXPECT_NE(menu->widget()->GetItem({0, 2})->revision, revision);
    EXPECT_EQ(menu->widget()->position[0], menu2::AUTO_LAYOUT.x) << "centred again";
}

TEST_F(SystemMenu, TheSystemMenuKeyClosesTheMenuOnItsPress) {
    set_system_menu_key('M');
    services.keys.insert('M');
    auto menu = open();
    // The press that opened the menu is still down in this frame and must not close it again. Only
    // a release seen in one frame and a press in a later one count.
    frame();
    EXPECT_TRUE(is_system_menu_open()) << "held while it opened";
    services.keys.erase('M');
    frame();
    services.keys.insert('M');
    frame();
    EXPECT_FALSE(is_system_menu_open());
    EXPECT_EQ(services.sounds.back(), "se001");
    // The key setting is not part of the menu and would stay for later tests.
    set_system_menu_key(0);
}

TEST_F(SystemMenu, ASecondQuitRequestDoesNothingAndCloseIsGreyMeanwhile) {
    HMENU window_menu = GetSystemMenu(services.window, FALSE);
    EXPECT_TRUE(request_quit());
    ASSERT_EQ(toplevel_menus().size(), 1u);
    EXPECT_TRUE(is_quit_box_open());
    EXPECT_NE(GetMenuState(window_menu, UINT(SC_CLOSE), MF_BYCOMMAND) & MF_GRAYED, 0u);
    // The second request also answers true, although it adds no box.
    EXPECT_TRUE(request_quit());
    EXPECT_EQ(toplevel_menus().size(), 1u) << "one question at a time";

    auto box = std::dynamic_pointer_cast<messagebox_t>(toplevel_menus().front());
    (void)posted();
    // 7 is IDNO and 6 is IDYES. The answer removes the box from the stack, while the local pointer
    // keeps it alive through the call. Close is enabled again, so the question can be asked anew,
    // and only yes posts 1034.
    box->finish(7);
    EXPECT_EQ(GetMenuState(window_menu, UINT(SC_CLOSE), MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(posted(), std::vector<UINT>{}) << "no: the game goes on";

    EXPECT_TRUE(request_quit());
    std::dynamic_pointer_cast<messagebox_t>(toplevel_menus().front())->finish(6);
    EXPECT_EQ(posted(), std::vector<UINT>{1034});
}

TEST_F(SystemMenu, NoToTheRestartQuestionPlaysOnlyTheBoxSound) {
    EXPECT_TRUE(request_restart());
    ASSERT_EQ(toplevel_menus().size(), 1u);
    // The sound of the question opening is checked and cleared, so that the list below holds the
    // answer's sounds alone.
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se001"});
    services.sounds.clear();
    auto box = std::dynamic_pointer_cast<messagebox_t>(toplevel_menus().front());
    // on_decide takes a row, so the row of the "no" answer is looked up by its value 7; -1 means
    // it was not found.
    int32_t no_row = -1;
    for (size_t i = 0; i < box->menu.items.size(); ++i)
        if (box->menu.items[i].value == 7) no_row = int32_t(i);
    ASSERT_GE(no_row, 0);
    box->on_decide(true, &no_row);
    EXPECT_TRUE(toplevel_menus().empty());
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se002"});
}

TEST_F(SystemMenu, TheRestartQuestionAndItsAnswersReachTheFontsInOneEncoding) {
    // What the fonts are handed is what the player reads: every text drawn
    // must decode to the question or to one of its answers.
    dunvel::testing_support::fake_text_services fonts;
    dunvel::testing_support::fake_menu_shell shell;
    menu2::CWidgets& widgets = menu2::CWidgets::GetInstance();
    ASSERT_TRUE(request_restart());
    for (int i = 0; i < 3; ++i) {
        widgets.UpdateAll(1.0 / 60.0);
        widgets.DrawAll();
    }
    // A set, because the three frames draw the same texts again and again. Text in a second
    // encoding would decode to other characters and appear as an extra entry.
    std::set<std::u16string> drawn;
    for (const auto& draw : fonts.draws) drawn.insert(dunvel::to_wide(dunvel::string_t(draw.text)));
    EXPECT_EQ(drawn, (std::set<std::u16string>{u"タイトルに戻ってもよろしいですか？", u"はい", u"いいえ"}));
    // The widget collection is a singleton that outlives this test, so it is emptied while the
    // fake services still exist.
    dismiss_toplevel_menus();
    widgets.reset_for_test();
}

TEST_F(SystemMenu, TitleAndQuitItemsPostTheirRequestsSilently) {
    auto menu = open();
    (void)posted();
    // Rows 4 and 5 are the items with the values 7 and 8. Neither plays a sound, so the se002 at
    // the end comes from row 6 closing the menu.
    choose(*menu, 4);
    choose(*menu, 5);
    EXPECT_EQ(posted(), (std::vector<UINT>{41002, WM_CLOSE}));
    EXPECT_TRUE(services.sounds.empty());
    choose(*menu, 6);
    EXPECT_FALSE(is_system_menu_open());
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se002"});
}

}  // namespace system_menu_test
}  // namespace dunvel::system_menu::testing
