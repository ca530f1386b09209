// The system menu's listener list: parts that must know when the system menu
// opens or closes (every engine core, so that it ignores input meanwhile)
// register a callback with a user value. The system menu calls
// `notify_system_menu` when it opens and when it closes.
//
// Main thread only.
#pragma once

namespace dunvel::system_menu {

using listener_t = void (*)(bool opened, void* user);

// Appends an entry (the same pair may be added twice).
void add_system_menu_listener(listener_t callback, void* user);
// Removes the first entry with this callback and user value, if any.
void remove_system_menu_listener(listener_t callback, void* user);

// Opening calls the listeners in list order with true, closing in reverse
// order with false. Entries removed during the notification are not called
// any more; entries added during it wait for the next one.
void notify_system_menu(bool opened);

// Forgets every listener (tests).
void reset_system_menu_listeners();

}  // namespace dunvel::system_menu
