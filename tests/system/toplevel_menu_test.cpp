/*
 * Drives the stack of top-level menus through its public functions and checks what is left on the
 * stack, in the fixture's service counters, in its listener log and in the message queue. The
 * first menu pushed brings the "SystemMenu" process into being, and closing the last one ends it,
 * so the freeze, the thaw and the posting of held messages hang on those two moments. Later tests
 * cover the helpers for text items, frame metrics and CP932 cuts, then the scene freeze, which
 * works on global lists of menus, balloons and sprites and must give back what it changed.
 */
#include "system/toplevel_fixture.h"

#include "app/frame/balloon.h"
#include "device/input_devices.h"
#include "device/sprite.h"
#include "platform/win32/win32_cursor.h"
#include "ui/frame_appearance.h"
#include "ui/grid_menu.h"

#include <new>

namespace dunvel::system_menu::testing {
namespace {

using kind_t = toplevel_menu_t::kind_t;

// The stack keeps its own reference, so a test may drop the returned pointer at once and still
// find the menu there. A test that holds on to it can go on looking at the widget after the menu
// has closed.
std::shared_ptr<toplevel_menu_t> push_plain(kind_t kind, bool flag) {
    auto menu = std::make_shared<plain_menu_t>(kind, flag);
    push_toplevel_menu(menu);
    return menu;
}

// The listener hears of the first opening and the last close, not of the menus in between: two
// boxes open and close here, yet the log holds one "opened" and one "closed".
TEST_F(Toplevel, ABoxOverNothingMakesTheProcessAndClosingItThawsAndNotifies) {
    auto box = show_messagebox(false, "Saved.", nullptr, MB_OK, {});
    EXPECT_NE(CProcess::FindProcess("SystemMenu"), nullptr);
    EXPECT_EQ(services.frozen, 1);
    EXPECT_EQ(listener_calls(), std::vector<std::string>{"opened false"});
    // Dropping the handle does not close the box. Both boxes are let go this way, and the stack
    // still counts two of them further down.
    box.reset();
    show_messagebox(false, "Again.", nullptr, MB_OK, {}).reset();
    EXPECT_EQ(services.frozen, 1) << "one process for every menu";

    close_toplevel_menus(false);  // the boxes are standalone: they stay
    EXPECT_EQ(toplevel_menus().size(), 2u);
    while (!toplevel_menus().empty()) toplevel_menus().front()->close(false);
    EXPECT_EQ(CProcess::FindProcess("SystemMenu"), nullptr);
    EXPECT_EQ(services.thawed, 1);
    EXPECT_EQ(listener_calls(), (std::vector<std::string>{"opened false", "closed false"}));

    listener_calls().clear();
    push_plain(kind_t::other, false);
    // With the caller flag set, the listener is told true although close() itself was given false.
    set_caller_flag();
    toplevel_menus().front()->close(false);
    EXPECT_EQ(listener_calls(), (std::vector<std::string>{"opened false", "closed true"}));
}

// A message the process holds back must not return to the queue while a menu is still open, or it
// would be handled under that menu. Two menus are stacked so that the first close can be told from
// the last.
TEST_F(Toplevel, ADeferredMessageIsPostedAgainAfterTheLastClose) {
    auto first = push_plain(kind_t::system_menu, true);
    auto second = push_plain(kind_t::message_box, true);
    auto process = find_toplevel_process();
    ASSERT_TRUE(process);
    EXPECT_EQ(process->OnMessage(services.window, 1046, 0, 0), 1);
    // The test lets go of its own reference, here and after each close, so that no pointer held
    // here could put off the end of the process.
    process.reset();
    (void)drain();
    second->close(false);
    second.reset();
    // One menu is still open, so 1046 stays held back and the queue is empty.
    EXPECT_TRUE(drain().empty());
    first->close(false);
    first.reset();
    EXPECT_EQ(drain(), std::vector<UINT>{1046});
}

// Update offers the handlers message 1104. The newer one returns false for it, so the older is not
// asked and Update gives 0. The key press then passes both, which makes the order 2, then 2 and 1.
TEST_F(Toplevel, HandlersRunNewestFirstAndTheFirstFalseConsumes) {
    // The process exists while a menu is on the stack, so this one stays open for the whole test.
    auto anchor = push_plain(kind_t::other, false);
    auto process = find_toplevel_process();
    std::vector<int> order;
    auto older = process->add_message_handler([&](HWND&, UINT&, WPARAM&, LPARAM&) {
        order.push_back(1);
        return true;
    });
    auto newer = process->add_message_handler([&](HWND&, UINT& msg, WPARAM&, LPARAM&) {
        order.push_back(2);
        return msg != 1104;
    });
    EXPECT_EQ(process->Update(0.1), 0);
    EXPECT_EQ(process->OnMessage(nullptr, WM_KEYDOWN, 0, 0), 1);
    EXPECT_EQ(order, (std::vector<int>{2, 2, 1}));
    // Releasing the returned handle is what unregisters a handler. With the consuming one gone,
    // 1104 reaches the older handler, which returns true, and Update gives 1.
    newer.reset();
    EXPECT_EQ(process->handler_count(), 1u);
    EXPECT_EQ(process->Update(0.1), 1);
    // An empty function is not registered, so the count stays at 1 and a pass has nothing
    // uncallable to run into.
    auto none = process->add_message_handler({});
    EXPECT_EQ(process->handler_count(), 1u);
}

TEST_F(Toplevel, TheSystemMenuKeyAndTheCommandFollowTheOpenOverRules) {
    // Closed: the key opens the stand-in system menu unless the scripts disable it.
    services.disabled = true;
    EXPECT_FALSE(can_open_system_menu());
    EXPECT_FALSE(toggle_system_menu());
    services.disabled = false;
    EXPECT_TRUE(toggle_system_menu());
    EXPECT_TRUE(is_system_menu_open());
    EXPECT_FALSE(open_system_menu()) << "one system menu at a time";
    EXPECT_EQ(find_toplevel_process()->Update(0.1), 0) << "the scene below waits";

    // A save menu of the system menu: the key may not act, the command closes both.
    EXPECT_TRUE(open_save_menu(false, false));
    EXPECT_TRUE(is_save_load_menu_open());
    EXPECT_FALSE(can_open_system_menu());
    // The command goes further than the key: can_open_system_menu() has just said no, yet the
    // toggle closes the save menu and the system menu under it.
    EXPECT_TRUE(toggle_system_menu());
    EXPECT_TRUE(toplevel_menus().empty());

    // A box of the system menu blocks the key too.
    EXPECT_TRUE(open_system_menu());
    // True with the system menu itself open: the answer tells whether the key may act, and here it
    // would close the menu.
    EXPECT_TRUE(can_open_system_menu());
    // The first argument ties the box to the system menu. A box opened with false would be
    // standalone and would stay when the others are closed.
    auto box = show_messagebox(any_system_menu_flag_set(), "Quit?", nullptr, MB_YESNO, {});
    EXPECT_FALSE(can_open_system_menu());
    box.reset();
    EXPECT_TRUE(toggle_system_menu());
    EXPECT_TRUE(toplevel_menus().empty());
}

TEST_F(Toplevel, ClosingKeepsAStandaloneLoadMenuAndDismissingEmptiesTheStack) {
    EXPECT_TRUE(open_load_menu(true));
    EXPECT_FALSE(open_save_menu(true, false)) << "one standalone save or load menu";
    // A standalone load menu keeps a second standalone save or load menu out, but not the system
    // menu, which opens on top of it.
    EXPECT_TRUE(open_system_menu());
    EXPECT_TRUE(is_standalone_save_load_menu_open());
    // The result tells whether anything was closed: true here for the system menu, false on the
    // second call, when just the standalone load menu is left.
    EXPECT_TRUE(close_toplevel_menus(false));
    ASSERT_EQ(toplevel_menus().size(), 1u);
    EXPECT_EQ(find_open_load_menu(), toplevel_menus().front());
    EXPECT_EQ(find_open_save_menu(), nullptr);
    EXPECT_FALSE(close_toplevel_menus(false));

    listener_calls().clear();
    // Unlike close_toplevel_menus, dismissing takes the standalone menus as well, and the listener
    // is told true.
    dismiss_toplevel_menus();
    EXPECT_TRUE(toplevel_menus().empty());
    EXPECT_EQ(listener_calls(), std::vector<std::string>{"closed true"});
}

TEST_F(Toplevel, DiscardingKeepsOtherMessagesAndPostsAQuitAgain) {
    PostMessageA(services.window, WM_KEYDOWN, 'A', 0);
    PostMessageA(services.window, WM_MOUSEMOVE, 0, 0);
    PostMessageA(services.window, WM_LBUTTONDOWN, 0, 0);
    PostMessageA(services.window, 0x0109, 0, 0);
    discard_key_messages();
    discard_mouse_messages();
    // The button press goes and the mouse move stays, so discarding mouse messages must not be
    // taken to empty the queue of all mouse input.
    EXPECT_EQ(drain(), std::vector<UINT>{WM_MOUSEMOVE});

    // PeekMessage hands out WM_QUIT whatever message range it is asked for, so a loop that removes
    // key messages can pick it up. It has to be posted again with its exit code, or the program
    // would never end.
    PostQuitMessage(3);
    PostMessageA(services.window, WM_KEYDOWN, 'A', 0);
    discard_key_messages();
    MSG msg{};
    // The window is null because WM_QUIT belongs to the thread and not to a window.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT) << "the quit request survives";
    EXPECT_EQ(msg.wParam, WPARAM(3));
}

TEST_F(Toplevel, NudgingPostsAMouseMoveAtThePointerInClientCoordinates) {
    // Without a display the pointer is where the test puts it; with one it is
    // wherever the system has it. Either way the message carries it relative
    // to the client area, negative coordinates packed as signed 16-bit words.
    POINT origin{0, 0};
    ASSERT_TRUE(ClientToScreen(services.window, &origin));
    // Five pixels left of the client area and 21 below its top: x is packed as 0xFFFB and y as
    // 0x0015.
    platform::testing::set_cursor_position(origin.x - 5, origin.y + 21);
    POINT pointer{};
    ASSERT_TRUE(GetCursorPos(&pointer));
    (void)drain();
    nudge_cursor(services.window);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, services.window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_MOUSEMOVE));
    // The cast to int16_t brings the sign back: 0xFFFB reads as -5, where a plain mask would give
    // 65531.
    EXPECT_EQ(int16_t(msg.lParam & 0xFFFF), pointer.x - origin.x);
    EXPECT_EQ(int16_t((msg.lParam >> 16) & 0xFFFF), pointer.y - origin.y);
    EXPECT_EQ(msg.wParam, GetMouseKeyFlags());
}

TEST_F(Toplevel, EachMenuDrawsInItsOwnGroupAndTheFrontOneGetsTheInputBack) {
    auto below = push_plain(kind_t::system_menu, true);
    auto above = push_plain(kind_t::message_box, true);
    EXPECT_GT(above->widget()->group, below->widget()->group) << "the newest menu's group is in front";
    above->close(false);
    EXPECT_FALSE(above->widget()->IsEnabled());
    // The lower menu is moved to a new group in front of the closed one's. Groups therefore change
    // during a menu's life and should not be remembered.
    EXPECT_GT(below->widget()->group, above->widget()->group) << "the menu left in front takes the input again";
    // A cancel through the toolkit reaches the menu.
    below->widget()->PerformInput(menu2::INPUT_CANCEL, false, false);
    EXPECT_TRUE(toplevel_menus().empty());
}

TEST(ToplevelHelpers, TextItemsFrameMetricsAndCp932Cuts) {
    const menu_item_t plain = text_item("OK", 1);
    EXPECT_EQ(plain.colour, 0xFFFFFFFFu);
    EXPECT_EQ(plain.shadow, 0xFF7F7F7Fu);
    EXPECT_EQ(plain.format, 0x10000u);
    const menu_item_t tinted = text_item(26, "x", 0x80FF8844u, 0);
    // The shadow halves each colour channel and keeps the alpha: FF, 88 and 44 become 7F, 44 and
    // 22 under the same 80.
    EXPECT_EQ(tinted.shadow, 0x807F4422u);

    auto grid = menu2::MakeSharedMenu(menu2::AUTO_LAYOUT, menu2::AUTO_LAYOUT);
    auto* frame = dynamic_cast<menu2::CStandardFrameAppearance*>(grid->frame.get());
    ASSERT_NE(frame, nullptr);
    frame->dirty = false;
    EXPECT_TRUE(set_frame_metrics(*grid, slot_frame_metrics));
    EXPECT_EQ(frame->border_width, 18);
    EXPECT_EQ(frame->border_height, 18);
    EXPECT_EQ(frame->margin_left, INT32_MIN) << "0x80000000: the toolkit's default";
    EXPECT_EQ(frame->margin_bottom, INT32_MIN);
    EXPECT_TRUE(frame->dirty);
    frame->dirty = false;
    EXPECT_FALSE(set_frame_metrics(*grid, slot_frame_metrics));
    EXPECT_FALSE(frame->dirty) << "the same record changes nothing";

    EXPECT_EQ(current_group_last_item(*grid), nullptr);
    grid->AddItem(std::make_unique<menu2::CMenu2Item>(0, std::string("one"), any::CAny()));
    grid->AddItem(std::make_unique<menu2::CMenu2Item>(0, std::string("two"), any::CAny()));
    // Cleared so that F_LAYOUT, checked below, can only come from the helper, which lays the grid
    // out before it looks for the last item.
    grid->state_flags = 0;
    ASSERT_NE(current_group_last_item(*grid), nullptr);
    EXPECT_EQ(current_group_last_item(*grid)->text, "two");
    EXPECT_NE(grid->state_flags & menu2::CMenu2::F_LAYOUT, 0u);
    grid->SelectColumn(-1);
    EXPECT_EQ(current_group_last_item(*grid), nullptr) << "no row labels";

    // The limit counts bytes. In the second case byte 3 is the lead byte 0x82, whose partner would
    // be cut off, so the result stops at 2 bytes. In the third the pair ends exactly at 3 and
    // stays whole.
    struct Case {
        std::string text;
        size_t limit;
        std::string cut;
    };
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"ab\x82\xa0", 3, "ab"},          // never half a double-byte character
        {"a\x82\xa0" "b", 3, "a\x82\xa0"},
        {"\xb1\xb2\xb3", 2, "\xb1\xb2"},  // half-width kana are single bytes
        {"abc", 4095, "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_cp932(c.text, c.limit), c.cut) << c.text;
}

}  // namespace
}  // namespace dunvel::system_menu::testing

namespace dunvel::system_menu::testing {
namespace {

TEST(SceneFreeze, DimsHidesAndStopsThenGivesEverythingBack) {
    // The menus, the active one and the balloon countdown are global, so the test clears them
    // before and after itself.
    ResetFramedMenusForTest();
    const auto menu_with = [](uint32_t flags, std::vector<uint32_t> colours) {
        auto* m = new CMenu();
        m->flags = flags;
        for (uint32_t c : colours) {
            auto item = std::make_unique<CMenuItem>();
            item->colour = c;
            m->items.push_back(std::move(item));
            // The fonts run parallel to the items, so each item gets an entry, even a null one.
            m->item_fonts.push_back(nullptr);
        }
        return m;
    };
    CMenu* open = menu_with(0x0000, {0xFFFFFFFF, 0x80FF8040});
    CMenu* locked = menu_with(0x8002, {0xFF204060});
    CMenu* gone = menu_with(0, {0xFFFFFFFF});
    FramedMenus().active = open;
    const auto colours = [](const CMenu* m) {
        std::vector<uint32_t> out;
        for (const auto& item : m->items) out.push_back(item->colour);
        return out;
    };
    // Neither balloons nor sprites are handed to the freeze: it finds them by itself, as it does
    // the menus.
    CBalloon shown, hidden;
    hidden.flags = CBalloon::flag_hidden;
    ISprite playing, still;
    playing.play_flags = ISprite::flag_shown | ISprite::flag_playing | ISprite::flag_loop;
    still.play_flags = ISprite::flag_shown;
    FramedMenus().balloon_countdown = 17;

    scene_freeze_t freeze;
    freeze.freeze();
    freeze.freeze();  // a second start dims nothing twice
    EXPECT_EQ(open->flags, 0x8002u);
    // Halved like a text shadow, with the alpha kept: 0x80FF8040 becomes 0x807F4020. Dimming twice
    // would give 0x803F2010.
    EXPECT_EQ(colours(open), (std::vector<uint32_t>{0xFF7F7F7F, 0x807F4020}));
    EXPECT_EQ(colours(locked), std::vector<uint32_t>{0xFF102030});
    EXPECT_NE(shown.flags & CBalloon::flag_hidden, 0u);
    EXPECT_EQ(playing.play_flags, ISprite::flag_loop) << "neither shown nor playing";
    EXPECT_EQ(still.play_flags, 0u);
    ASSERT_TRUE(freeze.blocker);
    EXPECT_FALSE(freeze.blocker->IsVisible());

    delete gone;  // a menu deleted meanwhile is left alone
    // Cleared so that the check after the thaw shows the active menu being put back.
    FramedMenus().active = nullptr;
    freeze.thaw();
    // Making the menu active again may raise flag_just_active, so that bit is left out of the
    // comparison.
    EXPECT_EQ(open->flags & ~CMenu::flag_just_active, 0x0000u);
    EXPECT_EQ(colours(open), (std::vector<uint32_t>{0xFFFFFFFF, 0x80FF8040}));
    EXPECT_EQ(locked->flags, 0x8002u);
    EXPECT_EQ(colours(locked), std::vector<uint32_t>{0xFF204060});
    EXPECT_EQ(FramedMenus().active, open);
    EXPECT_EQ(shown.flags & CBalloon::flag_hidden, 0u);
    // A balloon that was hidden before the freeze stays hidden: the thaw gives back the saved
    // state and does not simply show everything.
    EXPECT_NE(hidden.flags & CBalloon::flag_hidden, 0u);
    EXPECT_EQ(playing.play_flags, ISprite::flag_shown | ISprite::flag_playing | ISprite::flag_loop);
    EXPECT_EQ(still.play_flags, ISprite::flag_shown);
    EXPECT_EQ(FramedMenus().balloon_countdown, FramedMenus().balloon_reset) << "the hover help starts again";
    EXPECT_FALSE(freeze.blocker);
    ResetFramedMenusForTest();
}

// A load while the system menu is open replaces the message window's
// sprites; a new one may be made where a frozen one lay. It keeps its own
// flags: the frozen one's are not given to it.
TEST(SceneFreeze, ASpriteMadeWhereAFrozenOneLayKeepsItsOwnFlags) {
    // Placement new puts the second sprite at the very address of the first, so comparing pointers
    // cannot tell them apart.
    alignas(ISprite) unsigned char place[sizeof(ISprite)];
    auto* hidden = new (place) ISprite();
    // Zero differs from the flags of the later sprite, so a thaw that wrote the old record back
    // would show.
    hidden->play_flags = 0;
    scene_freeze_t freeze;
    freeze.freeze();
    hidden->~ISprite();
    auto* shown = new (place) ISprite();
    shown->play_flags = ISprite::flag_shown | ISprite::flag_playing;
    freeze.thaw();
    EXPECT_EQ(shown->play_flags, ISprite::flag_shown | ISprite::flag_playing);
    shown->~ISprite();
}

}  // namespace
}  // namespace dunvel::system_menu::testing
