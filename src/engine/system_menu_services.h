// The open-menus listener list: parts that must know when the first top-level
// menu (system menu, save and load menus, message boxes) opens and when the
// last one is gone register a callback with a user pointer. Every engine core
// registers, so that it ignores input meanwhile; the camp registers to bring
// its process back to the front.
//
// A notification calls each entry at most once even when listeners add or
// remove entries from inside their callback: every entry carries the stamp of
// the last notification that called it, and a change to the list restarts
// the walk from its beginning.
//
// Main thread only.
#pragma once

namespace dunvel::system_menu {

// opened: the first menu exists (true) or the last one is gone (false);
// flag: the menus ended with a decision that changes the game or were
// dismissed; value: the pending value (see `set_pending_value`).
using listener_t = void (*)(bool opened, bool flag, void* user, int value);

// Appends an entry (the same pair may be added twice); always true.
bool add_system_menu_listener(listener_t callback, void* user);
// Removes the first entry with this callback and user value; false when none matches.
bool remove_system_menu_listener(listener_t callback, void* user);

// Opening walks the list from its first entry, closing from its last one
// backwards. The pending value goes to the listeners of a notification whose
// flag is true or that is a closing one, and is then reset to 0.
void notify_system_menu(bool opened, bool flag = false);

// The value handed to the listeners at the next notification that carries it.
void set_pending_value(int value);
[[nodiscard]] int pending_value();

// Forgets every listener and the pending value (tests).
void reset_system_menu_listeners();

}  // namespace dunvel::system_menu
