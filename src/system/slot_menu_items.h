// The slot items of the main window's File menu: every save item (command
// 40400 + slot) and load item (40200 + slot) shows its slot's save date,
// time and title, "データ破損" when its file holds no readable save, or
// "データ無し"; items that cannot be used are grey, and
// the newest save of each group is the default item.
//
// | item          | text               | grey when                  | default when                     |
// |---------------|--------------------|----------------------------|----------------------------------|
// | save 0-99     | date time title    | never                      | newest used Normal slot           |
// | save 100-110  | (no such item)     |                            |                                  |
// | load 0-99     | date time title    | the slot is empty          | newest used Normal slot           |
// | load 100-109  | date time title    | the slot is empty          | newest used Auto slot             |
// | load 110      | date time title    | the slot is empty          | never                            |
//
// Among equal save times the lower slot is the newest. Date and time are the
// saved-at time in local time, in the user's default formats.
//
// Main thread only.
#pragma once

#include "platform/win32.h"

#include <string>

namespace dunvel::system_menu {

// "date time" of a UTC save time in the user's default formats.
[[nodiscard]] std::string format_save_time(const FILETIME& saved_at);

// Refreshes every slot item below the menu (null: the menu of the previous
// call) after a slot scan.
void refresh_slot_menu_items(HMENU file_popup);
void set_slot_menu_item(HMENU menu, int slot, bool is_default);
// Every default item one level below the popup's submenus becomes a plain
// item with the same id and no text.
void clear_default_menu_flags(HMENU popup);

}  // namespace dunvel::system_menu
