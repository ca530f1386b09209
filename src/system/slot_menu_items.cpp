/*
 * Brings the save and load menu items in line with the slot records: their text, grey state and
 * default mark. A refresh scans the slots first, then finds the newest save of each group, strips
 * the old default items and rewrites the pair of items of each slot. The popup handle is kept
 * between calls, so a later refresh may pass null.
 */
#include "system/slot_menu_items.h"

#include "engine/string.h"
#include "engine/system_report.h"
#include "platform/win32/win32_locale_text.h"
#include "platform/win32/win32_menu_info.h"
#include "system/save_data.h"
#include "system/system_words.h"

#include <cstdio>

namespace dunvel::system_menu {

namespace {

HMENU& remembered_menu() {
    static HMENU menu = nullptr;
    return menu;
}

std::string no_data() { return word(fixed_word::no_data, u"データ無し"); }
std::string damaged_data() { return word(fixed_word::damaged_data, u"データ破損"); }

void set_item(HMENU menu, UINT id, const std::string& text, UINT state) {
    // An id the menu does not hold is left alone.
    if (GetMenuState(menu, id, MF_BYCOMMAND) == kMenuStateMissing) return;
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_STRING;
    info.fState = state;
    std::string copy = text;
    info.dwTypeData = copy.data();
    info.cch = UINT(copy.size());
    (void)SetMenuItemInfoA(menu, id, FALSE, &info);
}

}  // namespace

// A failed time conversion gives an empty string; a failed date or clock format leaves just that
// part empty and keeps the space between them.
std::string format_save_time(const FILETIME& saved_at) {
    FILETIME local{};
    SYSTEMTIME time{};
    if (!FileTimeToLocalFileTime(&saved_at, &local) || !FileTimeToSystemTime(&local, &time)) return {};
    char date[64] = {}, clock[64] = {};
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, int(sizeof date))) date[0] = '\0';
    if (!GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, int(sizeof clock))) clock[0] = '\0';
    return std::string(date) + " " + clock;
}

void set_slot_menu_item(HMENU menu, int slot, bool is_default) {
    if (slot < 0 || slot >= kSaveSlotCount) return;
    const save_slot_t& record = SaveSlots()[size_t(slot)];
    std::string text = record.damaged ? damaged_data() : no_data();
    // A used record shows its date and title even when it is also marked damaged. Text beyond 1023
    // bytes is cut by snprintf.
    if (record.used) {
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, "%s %s", format_save_time(record.saved_at).c_str(),
                      field_text(record.header.title).c_str());
        text = buffer;
    }
    const UINT fallback = is_default ? MFS_DEFAULT : 0;
    // Slot 4 is command 40404 for saving and 40204 for loading. From kFirstAutoSlot up the save
    // state is grey, but set_item passes over ids the menu lacks.
    set_item(menu, UINT(kSaveKeyBase + slot), text, (slot < kFirstAutoSlot ? MFS_ENABLED : MFS_GRAYED) | fallback);
    set_item(menu, UINT(kLoadKeyBase + slot), text, (record.used ? MFS_ENABLED : MFS_GRAYED) | fallback);
}

void clear_default_menu_flags(HMENU popup) {
    const int count = GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        HMENU sub = GetSubMenu(popup, i);
        if (!sub) continue;
        const int n = GetMenuItemCount(sub);
        for (int j = 0; j < n; ++j) {
            const UINT state = GetMenuState(sub, UINT(j), MF_BYPOSITION);
            const UINT id = GetMenuItemID(sub, j);
            // For an item that opens a submenu, the state's high byte is its entry count, so 16
            // entries would read as MF_DEFAULT (0x1000). Such an item has the id -1 and is skipped
            // here.
            if (state == kMenuStateMissing || !(state & MF_DEFAULT) || id == UINT(-1)) continue;
            (void)RemoveMenu(sub, UINT(j), MF_BYPOSITION);
            // The replacement goes in at the position just vacated, so j and n stay valid.
            MENUITEMINFOA info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_ID | MIIM_STRING;
            info.wID = id;
            char empty[1] = {};
            info.dwTypeData = empty;
            (void)InsertMenuItemA(sub, UINT(j), TRUE, &info);
        }
    }
}

void refresh_slot_menu_items(HMENU file_popup) {
    if (file_popup) remembered_menu() = file_popup;
    HMENU menu = remembered_menu();
    // Also ends the call when no popup was ever given, or when the remembered one has been
    // destroyed since.
    if (!IsMenu(menu)) return;
    scan_save_slots(false);
    const int newest_normal = newest_used_slot(0, kFirstAutoSlot);
    const int newest_auto = newest_used_slot(kFirstAutoSlot, kInterruptSlot);
    if (HMENU load = GetSubMenu(menu, 0)) clear_default_menu_flags(load);
    if (HMENU save = GetSubMenu(menu, 1)) clear_default_menu_flags(save);
    // Must follow the clearing above, which leaves the former default items without text or state.
    for (int slot = 0; slot < kFirstAutoSlot; ++slot) set_slot_menu_item(menu, slot, slot == newest_normal);
    for (int slot = kFirstAutoSlot; slot < kSaveSlotCount; ++slot) set_slot_menu_item(menu, slot, slot == newest_auto);
    if (GetSystemReport().os_flags & 1u) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_BITMAP;
        info.hbmpItem = HBMMENU_POPUP_CLOSE;
        (void)SetMenuItemInfoA(menu, 41003, FALSE, &info);
    }
}

}  // namespace dunvel::system_menu
