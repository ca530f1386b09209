// Menus of the Win32 stand-in: a model of menus and their items that the
// window procedure edits and reads as on Windows.
//
// Promises:
//   - A menu is a list of items (commands, separators and submenus); every
//     call is main-thread only. Item texts are narrow (code page 932).
//   - By-command lookups (the default, MF_BYCOMMAND) search submenus too,
//     depth first; by-position lookups (MF_BYPOSITION) count from 0 in the
//     menu itself.
//   - LoadMenuA answers a fresh copy of a menu registered as a resource
//     (platform::register_menu_resource); the copy belongs to the caller.
//   - SDL has no menu bar: SetMenu only records which menu a window carries
//     (GetMenu answers it); DrawMenuBar does nothing. Alt pressed and
//     released alone makes DefWindowProcA's SC_KEYMENU open the window's
//     menu bar as a pop-up instead (platform::TrackMenuBar).
//   - TrackPopupMenuEx sends the owner WM_ENTERMENULOOP and WM_INITMENUPOPUP,
//     takes the command that platform::testing's pick hook chooses (0: none;
//     without a hook, the menu walked by the test's keys, or drawn in a small
//     window of its own while a display exists, else 0), gives the owner's
//     window the keyboard back, sends WM_EXITMENULOOP, and answers the
//     command with TPM_RETURNCMD; otherwise a chosen command is posted to the
//     owner as WM_COMMAND.
//   - The menu bar drops down at the owner's client area's top-left corner.
#pragma once

#include "platform/win32/win32_window.h"

#include <functional>
#include <vector>

struct HMENU__;
using HMENU = HMENU__*;

constexpr UINT MF_BYCOMMAND = 0x0000, MF_BYPOSITION = 0x0400;
constexpr UINT MF_STRING = 0x0000, MF_POPUP = 0x0010, MF_SEPARATOR = 0x0800;
constexpr UINT MF_ENABLED = 0x0000, MF_GRAYED = 0x0001, MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000, MF_CHECKED = 0x0008;
constexpr UINT TPM_CENTERALIGN = 0x0004, TPM_RETURNCMD = 0x0100, TPM_NOANIMATION = 0x4000;
// GetMenuState's answer for an item that does not exist.
constexpr UINT kMenuStateMissing = 0xFFFFFFFFu;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// `item` is the command id, or the submenu when `flags` has MF_POPUP.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Replaces the item's text (MF_STRING) and its id.
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCSTR text);
// The previous check state, or -1 (as DWORD) when the item does not exist.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// The previous state (MF_GRAYED/MF_DISABLED), or -1 when the item does not exist.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
// The command id at the position; -1 for a submenu, 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position);
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
BOOL DrawMenuBar(HWND window);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void* params);

namespace platform {

// Builds a menu kept as data in place of the executable's resources; the
// registered menu is copied by every LoadMenuA of `id`. The registry owns it
// from then on: it is destroyed when `id` is registered again, or at exit.
void register_menu_resource(WORD id, HMENU menu);

// The menu bar's loop: WM_ENTERMENULOOP (FALSE), WM_INITMENUPOPUP for each of
// its submenus, the command chosen (as for TrackPopupMenuEx), WM_EXITMENULOOP,
// then the command posted as WM_COMMAND. False when `menu` is no menu.
BOOL TrackMenuBar(HWND owner, HMENU menu);

// Shows `menu` in a window of its own at (x, y) while a display exists and
// runs its loop until an item is chosen (its command) or the menu is closed
// (0): a column of rows walked by the keys and the pointer (menu_walk.h),
// each submenu opened in a column of its own beside its row. Headless, or
// without a display, 0 at once.
UINT RunMenuWindow(HMENU menu, int x, int y, bool bar);

}  // namespace platform

namespace platform::testing {

// Chooses the command of a pop-up menu TrackPopupMenuEx shows (0: the user
// closes it). Empty: none is chosen.
void set_popup_menu_pick(std::function<UINT(HMENU menu)> pick);
// The keys (virtual keys) that the menus opened from now on read in place
// of the window system's, used up in order; a menu still open when they run
// out closes with nothing chosen.
void set_menu_keys(std::vector<UINT> keys);

}  // namespace platform::testing
