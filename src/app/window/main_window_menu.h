// The main window's menus as main_window.cpp uses them; only it includes this.
#pragma once

#include "platform/win32.h"

#include <string>
#include <string_view>

namespace dunvel::main_window {

// The text in the engine's narrow code page, as menus and dialogs take it.
std::string sjis(std::u16string_view text);
// The menu bar, registered as the kMainMenu resource.
HMENU build_main_menu();
// The popup copy of the menu bar, with a "back" item; made once.
void build_popup_menu();
void destroy_popup_menu();
// Uploads need the network, an account and the hooks' leave.
bool upload_possible();
// Texts, checks and enabled items of a menu about to open.
void init_menu_states(HMENU menu);

}  // namespace dunvel::main_window
