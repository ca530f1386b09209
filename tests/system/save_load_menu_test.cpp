/*
 * Drives the save and load menu by calling its methods directly and by feeding key states to
 * update(), then checks pages, cursors, cells, sounds and the slots themselves. Slots are laid out
 * ten to a page in two columns of five, so page 10 starts at slot 100 and page 11 at slot 110.
 * Many tests follow the menu's action state: 0 is plain choosing, 1 copies, 2 moves, 3 deletes,
 * and 5 is a move whose source has been picked. Boxes and menus share one stack, so a question or
 * notice in front hides the menu from front_menu() until it is answered.
 */
#include "save_flow_fixture.h"

#include "app/shell_state.h"
#include "engine/string.h"
#include "script/host/system_flags.h"
#include "system/save_load_menu.h"
#include "system/system_menu.h"

namespace savetest {
namespace save_load_menu_test {

using dunvel::system_menu::make_save_load_menu;
using dunvel::system_menu::save_load_menu_t;
using menu2::GridT;

std::string cp932(std::u16string_view text) { return dunvel::to_engine(text).str(); }

class SaveLoadMenu : public SaveFlowTest {
protected:
    void SetUp() override {
        SaveFlowTest::SetUp();
        run_story();
        // Both modes need their flag raised, because switch_mode() shows a notice and stays where
        // it is when the flag of the wanted mode is 0.
        for (int32_t flag : {LoadEnable, SaveEnable}) StoreSystemFlagWord(flag, 1);
    }
    void TearDown() override {
        // The fixture's own reference is dropped first, and the base class then takes down
        // whatever is still on the menu stack. The flags are global, so they are lowered again for
        // the next test.
        menu.reset();
        for (int32_t flag : {LoadEnable, SaveEnable}) StoreSystemFlagWord(flag, 0);
        SaveFlowTest::TearDown();
    }
    // A save point titled `title`, written into `slot` directly, `seconds`
    // after a fixed moment.
    static void saved(int slot, const char* title, uint32_t seconds = 0) {
        scan_save_slots(false);  // as the save flow does first
        ASSERT_EQ(SaveScriptData(title, nullptr, false, true, 0), SAVE_DONE);
        ASSERT_EQ(SaveGameData(kSaveKeyBase + slot, true), SAVE_DONE);
        // The real saving time is replaced, so which slot is newest depends on `seconds` and not
        // on how fast the test runs.
        stamp(slot, seconds);
    }
    // A used slot record with no file behind it.
    static void record(int slot, const char* title, uint32_t seconds) {
        // The list stands as a scan of the slot files would have left it.
        scan_save_slots(false);
        save_slot_t& r = SaveSlots()[size_t(slot)];
        r.used = true;
        set_field_text(r.header.title, title);
        stamp(slot, seconds);
    }
    // Sets the slot's time in units of 100 nanoseconds, split into the two halves of a FILETIME;
    // 10 seconds add 100,000,000 units. Only the record in memory changes, not the slot's file.
    static void stamp(int slot, uint32_t seconds) {
        const uint64_t ticks = 0x01dd000000000000ull + uint64_t(seconds) * 10000000u;
        SaveSlots()[size_t(slot)].saved_at = {DWORD(ticks), DWORD(ticks >> 32)};
    }
    // A save or load menu as the system menu opens it, pushed.
    std::shared_ptr<save_load_menu_t> open(int mode, bool system_menu_flag = true) {
        // Mode 1 saves and mode 0 loads. Assigning here also releases the menu of an earlier call,
        // and the new one is built before it is pushed.
        menu = make_save_load_menu(system_menu_flag, false, mode, false, -1, 0);
        menu->build(nullptr);
        dunvel::system_menu::push_toplevel_menu(menu);
        return menu;
    }
    // Null means that no save or load menu is in front; one may still lie under a message box.
    static std::shared_ptr<save_load_menu_t> front_menu() {
        const auto& menus = dunvel::system_menu::toplevel_menus();
        return menus.empty() ? nullptr : std::dynamic_pointer_cast<save_load_menu_t>(menus.front());
    }
    // The centre of a cell of the current page, in client pixels.
    std::pair<float, float> centre(GridT cell) const {
        // Half a cell is added in both directions: cell {0, 3} gives a point half a width and
        // three and a half heights from the grid's corner.
        const auto& m = menu->metrics();
        return {m.grid_x + (float(cell.column) + 0.5f) * float(m.cell_width),
                m.grid_y + (float(cell.row) + 0.5f) * float(m.cell_height)};
    }
    // Plays a whole drag. The first move of 20 pixels passes the distance at which a drag begins,
    // so the slot is already held when the page changes. Without it, the press would not yet have
    // picked up the slot of the starting page.
    void drag(GridT from, GridT to, bool shift = false, int to_page = -1) {
        const auto [x0, y0] = centre(from);
        const auto [x1, y1] = centre(to);
        menu->drag_press(x0, y0);
        menu->drag_move(x0 + 20.0f, y0, shift, false);
        if (to_page >= 0) (void)menu->select_page(to_page);
        menu->drag_move(x1, y1, shift, false);
        menu->drag_release(x1, y1);
    }
    std::string last_sound() const { return services.sounds.empty() ? "" : services.sounds.back(); }

    // Shared with the menu stack, so a test can still ask a menu about its state after it has
    // closed.
    std::shared_ptr<save_load_menu_t> menu;
};

TEST_F(SaveLoadMenu, TheFirstPageIsTheNewestSavesClampedToTheMenusPages) {
    // No saves at all: page 0, slot 0 labelled Quick even when empty.
    open(1);
    EXPECT_EQ(menu->current_page(), 0);
    ASSERT_NE(menu->cell(0), nullptr);
    EXPECT_EQ(menu->cell(0)->kind, 4);
    EXPECT_EQ(menu->cell(0)->label.text, "Quick");
    menu->close(false);
    open(0);
    EXPECT_EQ(menu->current_page(), 0);
    menu->close(false);

    saved(0, "Quick", 900);  // the Quick slot does not count
    saved(42, "Forty-two", 10);
    // Slot 110 is on page 11, which the load menu can open but the save menu, ending at page 9,
    // cannot.
    record(kInterruptSlot, "Interrupt", 20);
    open(1);
    EXPECT_EQ(menu->newest_slot(), kInterruptSlot);
    EXPECT_EQ(menu->current_page(), 9) << "page 11 clamped to the save menu's last page";
    menu->close(false);
    open(0);
    EXPECT_EQ(menu->current_page(), 11);
    menu->close(false);
    // Slot 42 is now at 30 seconds, later than the interrupt slot's 20, so both become comparable
    // again and page 42 / 10 = 4 opens.
    stamp(42, 30);
    open(1);
    EXPECT_EQ(menu->current_page(), 4);
    EXPECT_EQ(menu->cell(42)->kind, 5) << "the newest save is New";
}

TEST_F(SaveLoadMenu, SelectableCellsDifferBetweenSavingAndLoading) {
    saved(3, "Three");
    open(0);
    EXPECT_TRUE(menu->cell(3)->selectable);
    EXPECT_FALSE(menu->cell(4)->selectable) << "an empty slot cannot be loaded";
    EXPECT_EQ(menu->cell(4)->title.text, cp932(u"データ無し"));
    // Cell {0, 4} of page 0 is slot 4: the first column holds slots 0 to 4.
    EXPECT_EQ(menu->slot_menu(0)->GetItem({0, 4})->color, 0xFF808080u);
    EXPECT_EQ(menu->cell(3)->number.text, "004");
    (void)menu->select_page(11);
    // Slot 110 is the last real one. The other nine cells of its page exist but stay blank, so the
    // grid keeps its shape without offering them.
    for (int slot = 111; slot < 120; ++slot) {
        ASSERT_NE(menu->cell(slot), nullptr);
        EXPECT_FALSE(menu->cell(slot)->selectable) << slot;
        EXPECT_TRUE(menu->cell(slot)->number.text.empty()) << slot;
        EXPECT_FALSE(menu->cell(slot)->thumbnail) << slot;
    }
    menu->close(false);

    open(1);
    // Saving accepts empty and used slots alike, so the whole first page can be chosen.
    for (int slot = 0; slot < 10; ++slot) EXPECT_TRUE(menu->cell(slot)->selectable) << slot;
}

// A slot whose file holds no readable save is neither offered for loading
// nor shown as empty; the save menu may still save over it.
TEST_F(SaveLoadMenu, ADamagedSlotIsShownAsDamagedAndCannotBeLoaded) {
    saved(3, "Three");
    // File 4 belongs to slot 3. Half of it is cut away behind the menu's back, while slot 105 gets
    // seven bytes that never were a save.
    std::filesystem::resize_file(file(4), std::filesystem::file_size(file(4)) / 2);
    write(106, bytes_t(7, 'x'));
    // The records still describe the files as they were, so a new scan is needed before the menu
    // can show the damage.
    scan_save_slots(true);
    const std::string damaged = cp932(u"データ破損");
    open(0);
    EXPECT_EQ(menu->cell(3)->title.text, damaged);
    EXPECT_FALSE(menu->cell(3)->selectable);
    EXPECT_EQ(menu->slot_menu(0)->GetItem({0, 3})->color, 0xFF808080u);
    EXPECT_EQ(menu->cell(4)->title.text, cp932(u"データ無し"));
    (void)menu->select_page(10);
    EXPECT_EQ(menu->cell(105)->title.text, damaged);
    EXPECT_FALSE(menu->cell(105)->selectable);
    menu->close(false);

    open(1);
    EXPECT_EQ(menu->cell(3)->title.text, damaged);
    EXPECT_TRUE(menu->cell(3)->selectable);
}

TEST_F(SaveLoadMenu, SwitchingFromTheAutoPageSavesOnTheLastNormalPage) {
    open(0);
    (void)menu->select_page(3);
    (void)menu->select_page(10);
    // Page 10 holds automatic saves and is not counted as a normal page, so the 3 remembered
    // before it stays.
    EXPECT_EQ(menu->last_normal_page(), 3);
    menu->switch_mode(1);
    const auto save = front_menu();
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->is_save());
    EXPECT_EQ(save->current_page(), 3);
    EXPECT_EQ(save_load_menu_t::open_count(), 2) << "the load menu is held by the test only";
    // Taking the new menu releases the load menu, which only this member still kept alive.
    menu = save;

    // A forbidden mode shows its notice and stays.
    StoreSystemFlagWord(LoadEnable, 0);
    services.sounds.clear();
    menu->switch_mode(0);
    EXPECT_EQ(front_menu(), nullptr) << "the notice box is in front";
    ASSERT_NE(front_box(), nullptr);
    EXPECT_EQ(front_box()->menu.items.front().text, cp932(u"ロード禁止です。"));
    EXPECT_EQ(services.sounds, std::vector<std::string>{"se001"});
}

TEST_F(SaveLoadMenu, PageKeysActOnlyAfterAKeyHeldAtOpeningIsReleased) {
    // The key is down before the menu opens, as when the same press led here. The first update
    // must ignore it, and only after an update has seen it released does a new press count.
    services.keys.insert('3');
    open(1);
    menu->update(0.0);
    EXPECT_EQ(menu->current_page(), 0);
    services.keys.erase('3');
    menu->update(0.0);
    services.keys.insert('3');
    menu->update(0.0);
    // The key 3 opens page index 2, since the pages are counted from 0.
    EXPECT_EQ(menu->current_page(), 2);
    EXPECT_EQ(last_sound(), "se001");
    services.keys = {0xBD};
    menu->update(0.0);
    EXPECT_EQ(menu->current_page(), 2) << "the save menu has no page 10";
}

TEST_F(SaveLoadMenu, RightOnTheLastPageStopsOnRepeatAndWrapsOnAFreshPress) {
    open(1);
    (void)menu->select_page(9);
    // The cursor is put in the right-hand column, where one more step to the right has to leave
    // the page.
    auto& last = *menu->slot_menu(9);
    (void)last.SetCursor({1, 2}, false);
    // The fourth argument marks a repeated key. A held key stops at the last page; only a fresh
    // press goes round to page 0.
    EXPECT_EQ(menu->slot_input(9, last, menu2::INPUT_RIGHT, true, false), menu2::Input_ID(-1));
    EXPECT_EQ(menu->current_page(), 9);
    (void)menu->slot_input(9, last, menu2::INPUT_RIGHT, false, false);
    EXPECT_EQ(menu->current_page(), 0);
    // Wrapping keeps the row and enters at the near side: going right lands in the left column,
    // and going left lands in the right one.
    EXPECT_EQ(menu->slot_menu(0)->cursor, (GridT{0, 2}));
    (void)menu->slot_input(0, *menu->slot_menu(0), menu2::INPUT_LEFT, false, false);
    EXPECT_EQ(menu->current_page(), 9);
    EXPECT_EQ(menu->slot_menu(9)->cursor, (GridT{1, 2}));
}

TEST_F(SaveLoadMenu, SavingIntoASlotClosesTheMenusOfTheSystemMenu) {
    open(1);
    // Column 0, row 3 of page 0 is slot 3.
    const GridT cell{0, 3};
    menu->on_slot_decide(0, true, &cell);
    EXPECT_TRUE(SaveSlots()[3].used);
    EXPECT_EQ(front_menu(), nullptr) << "the menus closed before the notice";
    ASSERT_NE(front_box(), nullptr);
    EXPECT_EQ(open_menus(), 1u);
    EXPECT_TRUE(answer(1));
    EXPECT_EQ(open_menus(), 0u);
}

TEST_F(SaveLoadMenu, MovingOntoAUsedSlotSwapsWithoutAsking) {
    saved(3, "A");
    saved(4, "B");
    open(1);
    const GridT move{0, 1};
    // Choosing the second action starts a move. The first slot given after that becomes the source
    // and the second the destination.
    menu->on_action_decide(true, &move);
    EXPECT_EQ(menu->action_state(), 2);
    EXPECT_EQ(menu->guide(), cp932(u"移動するデータを選んでください"));
    menu->action_on_slot(3, -1);
    EXPECT_EQ(menu->action_state(), 5);
    EXPECT_EQ(menu->action_source(), 3);
    menu->action_on_slot(4, -1);
    EXPECT_EQ(front_box(), nullptr);
    // Neither save is lost: the destination's save goes to the source slot, which is why no
    // question is needed here.
    EXPECT_EQ(title_of(3), "B");
    EXPECT_EQ(title_of(4), "A");
    EXPECT_EQ(menu->action_state(), 2) << "a clicked move goes on moving";
    EXPECT_EQ(last_sound(), "se001");
}

TEST_F(SaveLoadMenu, CopyingAsksOnlyForAUsedDestination) {
    saved(3, "A");
    saved(4, "B");
    open(1);
    // State 1 is copying. Slot 5 is empty and gets its copy at once, while slot 4 would lose a
    // save and so waits for the answer.
    ASSERT_TRUE(menu->set_action_state(1, false, -1));
    menu->action_on_slot(3, -1);
    menu->action_on_slot(5, -1);
    EXPECT_EQ(front_box(), nullptr);
    EXPECT_EQ(title_of(5), "A");
    EXPECT_EQ(menu->action_state(), 1);

    menu->action_on_slot(3, -1);
    menu->action_on_slot(4, -1);
    ASSERT_NE(front_box(), nullptr);
    // The destination is remembered while the question is open, since the answer comes later and
    // carries no slot.
    EXPECT_EQ(menu->pending_slot(), 4);
    EXPECT_TRUE(answer(6));
    EXPECT_EQ(title_of(4), "A");
    EXPECT_EQ(menu->action_state(), 1);
}

TEST_F(SaveLoadMenu, DraggingAnAutoSaveCopiesAndShiftMakesAFailingMove) {
    ASSERT_EQ(SaveScriptData("Auto", nullptr, true, false, 0), SAVE_DONE);
    const int automatic = newest_used_slot(kFirstAutoSlot, kInterruptSlot);
    // Without an automatic save the cell worked out below would be meaningless, so the test stops
    // here.
    ASSERT_GE(automatic, kFirstAutoSlot);
    open(0);
    (void)menu->select_page(10);
    // Turns the slot into its cell on page 10: slot 107 would give column 7 / 5 = 1 and row 7 % 5
    // = 2.
    const GridT from{(automatic - 100) / 5, (automatic - 100) % 5};
    drag(from, {0, 1}, false, 0);
    EXPECT_EQ(title_of(1), "Auto");
    EXPECT_EQ(menu->action_state(), 0) << "back to the state the drag started from";
    EXPECT_EQ(menu->dragged_slot(), -1);

    (void)menu->select_page(10);
    services.sounds.clear();
    // Shift turns the drag into a move, which an automatic save does not allow. The destination
    // stays empty and the error sound is played.
    drag(from, {0, 2}, true, 0);
    EXPECT_FALSE(SaveSlots()[2].used);
    EXPECT_EQ(last_sound(), "se003");
}

TEST_F(SaveLoadMenu, DroppingASlotOnItselfEndsTheActionAndShortDragsStartNothing) {
    saved(3, "A");
    open(1);
    const auto [x, y] = centre({0, 3});
    menu->drag_press(x, y);
    // A shift of (10, 10) is about 14.1 pixels from the press, and (14, 10) about 17.2. The limit
    // of 16 lies between them, so the straight distance decides and neither axis alone.
    menu->drag_move(x + 10.0f, y + 10.0f, false, false);
    EXPECT_EQ(menu->dragged_slot(), -1) << "under 16 pixels";
    menu->drag_move(x + 14.0f, y + 10.0f, false, false);
    EXPECT_EQ(menu->dragged_slot(), 3);
    EXPECT_EQ(menu->action_state(), 5);
    menu->drag_release(x, y);
    EXPECT_EQ(menu->action_state(), 0);
    EXPECT_EQ(last_sound(), "se001");
}

TEST_F(SaveLoadMenu, TheDeleteKeyReturnsWhereAClickedDeleteStays) {
    saved(3, "A");
    saved(4, "B");
    open(1);
    menu->update(0.0);  // every watched key counts as held at opening
    // One update sees the key down and the next sees it up, so every call counts as a fresh press.
    const auto press_delete = [&] {
        services.keys = {0x2E};
        menu->update(0.0);
        services.keys.clear();
        menu->update(0.0);
    };
    (void)menu->slot_menu(0)->SetCursor({1, 0}, false);  // slot 5, empty
    press_delete();
    EXPECT_EQ(last_sound(), "se003");
    EXPECT_EQ(front_box(), nullptr);

    (void)menu->slot_menu(0)->SetCursor({0, 3}, false);
    press_delete();
    ASSERT_NE(front_box(), nullptr);
    EXPECT_TRUE(answer(6));
    EXPECT_FALSE(SaveSlots()[3].used);
    EXPECT_EQ(menu->action_state(), 0) << "the key returns to the state before";

    // Here deleting is chosen as a state first, so it is the state to come back to after the
    // answer.
    ASSERT_TRUE(menu->set_action_state(3, false, -1));
    menu->action_on_slot(4, -1);
    EXPECT_TRUE(answer(6));
    EXPECT_FALSE(SaveSlots()[4].used);
    EXPECT_EQ(menu->action_state(), 3) << "a click stays for the next deletion";
}

TEST_F(SaveLoadMenu, TheInterruptSlotIsNotOfferedForDeletion) {
    record(kInterruptSlot, "Interrupt", 0);
    open(0);
    (void)menu->select_page(11);
    ASSERT_TRUE(menu->set_action_state(3, false, -1));
    EXPECT_FALSE(menu->cell(kInterruptSlot)->selectable);
    (void)menu->slot_menu(11)->SetCursor({0, 0}, false);
    // The first update takes in the keys as they stand at opening; without it the press below
    // might count as held and be ignored.
    menu->update(0.0);
    services.keys = {0x2E};
    menu->update(0.0);
    EXPECT_EQ(last_sound(), "se003");
    EXPECT_EQ(front_box(), nullptr);
}

TEST_F(SaveLoadMenu, CancelStepsBackThroughTheActions) {
    saved(3, "A");
    open(1);
    ASSERT_TRUE(menu->set_action_state(2, false, -1));
    // Picking the source goes from 2 to 5, and each cancel undoes one step: 5, 2, 0, and then the
    // menu closes.
    menu->action_on_slot(3, -1);
    EXPECT_EQ(menu->action_state(), 5);
    menu->cancel();
    EXPECT_EQ(menu->action_state(), 2);
    menu->cancel();
    EXPECT_EQ(menu->action_state(), 0);
    menu->cancel();
    EXPECT_EQ(front_menu(), nullptr) << "state 0 closes";
    EXPECT_EQ(services.sounds.back(), "se002");
}

TEST_F(SaveLoadMenu, AHandledPostQuitHidesTheWindowAndWaitsForTheVoice) {
    lua("system_voice = {post_quit = function() return true end}");
    // The run state is shared by the whole program, so the old value is kept and put back at the
    // end.
    const uint8_t windowed = ::RunState().windowed;
    ::RunState().windowed = 1;
    // The window must be visible first, or the later check that it was hidden would prove nothing.
    ShowWindow(services.window, SW_SHOW);
    EXPECT_TRUE(dunvel::system_menu::request_quit());
    (void)drain();
    EXPECT_TRUE(answer(6));
    EXPECT_FALSE(IsWindowVisible(services.window));
    std::vector<UINT> seen;
    MSG msg{};
    // The queue is read directly because drain() passes on WM_COMMAND only and would throw these
    // messages away. Their order matters as well as their presence.
    while (PeekMessageA(&msg, services.window, 0, 0, PM_REMOVE)) {
        seen.push_back(msg.message);
        if (msg.message == 1036) {
            EXPECT_EQ(msg.lParam, 1);
        }
    }
    EXPECT_EQ(seen, (std::vector<UINT>{1036, 1034}));
    ::RunState().windowed = windowed;
}

}  // namespace save_load_menu_test
}  // namespace savetest
