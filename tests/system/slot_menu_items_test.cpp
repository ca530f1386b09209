/*
 * Checks what a refresh writes into the Load and Save menus: the text of an item, whether it is
 * grey, and which item is the default of its group. A popup tree is built whose item ids carry the
 * slot number, the save records are filled in directly, and a refresh turns the records into item
 * states. The tests then read the menu back by id. The records and the time zone belong to the
 * whole process, so the fixture resets them around each test.
 */
#include "system/slot_menu_items.h"

#include "engine/string.h"
#include "platform/win32/win32_menu_info.h"
#include "system/save_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace slot_menu_items_test {

using namespace dunvel::system_menu;

std::string cp932(std::u16string_view text) { return dunvel::to_engine(text).str(); }

// The File popup as the main window builds it: the Load popup (ten groups of
// Normal slots, the Auto group, the Interrupt item), the Save popup (ten
// groups) and the exit item.
HMENU file_popup() {
    // A popup belongs to the menu it is appended to, so destroying the returned handle frees the
    // whole tree. Load has to be appended first, because a test finds it again as submenu 0.
    HMENU file = CreatePopupMenu();
    HMENU load = CreatePopupMenu();
    HMENU save = CreatePopupMenu();
    // Slot n has the Load id 40200 + n: group 5, item 7 is slot 57 and id 40257. Group 10 holds
    // the Auto slots 100 to 109, and slot 110 follows as 40310. Save ids are 40400 + n and stop at
    // slot 99.
    for (int group = 0; group < 11; ++group) {
        HMENU items = CreatePopupMenu();
        for (int i = 0; i < 10; ++i) AppendMenuA(items, MF_STRING, UINT(40200 + group * 10 + i), "00");
        AppendMenuA(load, MF_POPUP, reinterpret_cast<UINT_PTR>(items), "load group");
    }
    AppendMenuA(load, MF_STRING, 40310, "interrupt");
    for (int group = 0; group < 10; ++group) {
        HMENU items = CreatePopupMenu();
        for (int i = 0; i < 10; ++i) AppendMenuA(items, MF_STRING, UINT(40400 + group * 10 + i), "00");
        AppendMenuA(save, MF_POPUP, reinterpret_cast<UINT_PTR>(items), "save group");
    }
    AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(load), "load");
    AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(save), "save");
    AppendMenuA(file, MF_STRING, 41003, "exit");
    return file;
}

std::string text_of(HMENU menu, UINT id) {
    char buffer[1100] = {};
    GetMenuStringA(menu, id, buffer, int(sizeof buffer), MF_BYCOMMAND);
    return buffer;
}
UINT state_of(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND); }
bool grey(HMENU menu, UINT id) { return (state_of(menu, id) & MF_GRAYED) != 0; }
bool is_default(HMENU menu, UINT id) { return (state_of(menu, id) & MF_DEFAULT) != 0; }

class SlotMenuItems : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before setenv, which may invalidate getenv's pointer, and had_tz_
        // tells an unset variable from an empty one. With UTC in force the expected clock times
        // hold on any machine.
        const char* tz = std::getenv("TZ");
        saved_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        ResetSaveState();
        for (save_slot_t& s : SaveSlots()) clear_slot_record(s);
        SaveState().slots_loaded = true;
        menu = file_popup();
    }
    void TearDown() override {
        DestroyMenu(menu);
        ResetSaveState();
        if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // A used slot saved `seconds` after 2026-12-14 03:04:05 UTC.
    static void used(int slot, const char* title, uint32_t seconds) {
        save_slot_t& r = SaveSlots()[size_t(slot)];
        r.used = true;
        set_field_text(r.header.title, title);
        // One second is 10,000,000 ticks of 100 ns, so 60 gives 3:05:05. The sum is made in 64
        // bits before the split, so a carry out of the low half reaches the high one.
        const uint64_t ticks = ((uint64_t(0x1dd8b77u) << 32) | 0xc7404530u) - 1230000u + uint64_t(seconds) * 10000000u;
        r.saved_at = {DWORD(ticks), DWORD(ticks >> 32)};
    }

    HMENU menu = nullptr;

private:
    std::string saved_tz_;
    bool had_tz_ = false;
};

TEST_F(SlotMenuItems, WithoutSavesLoadItemsAreGreyAndNothingIsDefault) {
    refresh_slot_menu_items(menu);
    const std::string none = cp932(u"データ無し");
    for (int slot : {0, 57, 99, 100, 109, 110}) {
        EXPECT_EQ(text_of(menu, UINT(40200 + slot)), none) << slot;
        EXPECT_TRUE(grey(menu, UINT(40200 + slot))) << slot;
        EXPECT_FALSE(is_default(menu, UINT(40200 + slot))) << slot;
    }
    // An empty slot can still be saved into, so its Save item keeps the "no data" text without
    // being grey.
    for (int slot : {0, 99}) {
        EXPECT_EQ(text_of(menu, UINT(40400 + slot)), none) << slot;
        EXPECT_FALSE(grey(menu, UINT(40400 + slot))) << slot;
        EXPECT_FALSE(is_default(menu, UINT(40400 + slot))) << slot;
    }
    EXPECT_EQ(state_of(menu, 40500), kMenuStateMissing) << "no save items beyond the Normal slots";
}

TEST_F(SlotMenuItems, ADamagedSlotSaysSoAndCannotBeLoaded) {
    // The records are not marked used, so damage decides the text before use does. Slot 105 is an
    // Auto slot and has a Load item only.
    for (int slot : {4, 105}) SaveSlots()[size_t(slot)].damaged = true;
    refresh_slot_menu_items(menu);
    const std::string damaged = cp932(u"データ破損");
    for (UINT id : {40204u, 40404u, 40305u}) EXPECT_EQ(text_of(menu, id), damaged) << id;
    EXPECT_TRUE(grey(menu, 40204));
    EXPECT_TRUE(grey(menu, 40305));
    EXPECT_FALSE(grey(menu, 40404)) << "a damaged Normal slot can be saved over";
    EXPECT_EQ(text_of(menu, 40205), cp932(u"データ無し"));
}

TEST_F(SlotMenuItems, TheNewestSaveOfEachGroupIsTheDefaultTheLowerSlotOnATie) {
    // Slots 3 and 7 tie at 60 seconds and beat slot 1, so slot 3 wins in both menus. Slot 104
    // beats 101 in the Auto group. The Interrupt slot is the newest of them all, yet it stands
    // outside the groups and never becomes a default.
    used(3, "Three", 60);
    used(7, "Seven", 60);
    used(1, "One", 10);
    used(104, "Auto four", 5);
    used(101, "Auto one", 1);
    used(110, "Interrupt", 999);
    refresh_slot_menu_items(menu);
    EXPECT_EQ(text_of(menu, 40203), "2026/12/14 3:05:05 Three");
    EXPECT_EQ(text_of(menu, 40403), "2026/12/14 3:05:05 Three");
    for (UINT id : {40203u, 40403u, 40304u}) EXPECT_TRUE(is_default(menu, id)) << id;
    for (UINT id : {40207u, 40407u, 40201u, 40301u, 40310u}) EXPECT_FALSE(is_default(menu, id)) << id;
    EXPECT_FALSE(grey(menu, 40310)) << "a used Interrupt slot can be loaded";

    // The default moves with the next refresh; a null menu is the previous one.
    used(7, "Seven", 61);
    refresh_slot_menu_items(nullptr);
    EXPECT_FALSE(is_default(menu, 40203));
    EXPECT_TRUE(is_default(menu, 40207));
    EXPECT_TRUE(is_default(menu, 40407));
}

TEST_F(SlotMenuItems, ClearingDefaultsLeavesPlainItemsWithTheirIds) {
    HMENU load = GetSubMenu(menu, 0);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = MFS_DEFAULT;
    // Id 40215 is slot 15, item 5 of group 1. Clearing takes its "00" text away along with the
    // default flag, so a caller has to write texts after the clear, not before.
    ASSERT_TRUE(SetMenuItemInfoA(menu, 40215, FALSE, &info));
    clear_default_menu_flags(load);
    EXPECT_EQ(state_of(menu, 40215), 0u);
    EXPECT_EQ(text_of(menu, 40215), "");
    EXPECT_EQ(GetMenuItemID(GetSubMenu(load, 1), 5), 40215u) << "in its place";
}

}  // namespace slot_menu_items_test
