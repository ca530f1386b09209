// Item records of the Win32 stand-in's menus (win32_menu.h) and the
// window menu: the few callers that set an item's state, text or bitmap in
// one call, insert items by position or grey the window's Close command.
//
// Promises:
//   - SetMenuItemInfoA changes only the members `fMask` names: MIIM_STATE
//     replaces the item's whole state (MFS_GRAYED, MFS_CHECKED, MFS_DEFAULT);
//     MIIM_STRING and MIIM_TYPE with MFT_STRING replace its text; MIIM_ID its
//     id; MIIM_BITMAP its bitmap. By-command lookups search submenus as
//     elsewhere (`by_position` FALSE); a missing item fails.
//   - GetMenuItemInfoA fills the members `fMask` names; with MIIM_STRING it
//     copies the text into `dwTypeData` (at most `cch` - 1 bytes and a zero,
//     none when `dwTypeData` is null) and sets `cch` to the text's length.
//   - InsertMenuItemA inserts before the item it names (by position, a
//     position past the end appends), with the members `fMask` names.
//   - GetSystemMenu answers the window's own window menu, made on first use
//     with its Close command (SC_CLOSE); `revert` TRUE puts a fresh one in
//     its place and answers null. Its items take EnableMenuItem and
//     GetMenuState like any other menu's.
#pragma once

#include "platform/win32/win32_menu.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

constexpr UINT MIIM_STATE = 0x0001, MIIM_ID = 0x0002, MIIM_SUBMENU = 0x0004, MIIM_TYPE = 0x0010,
               MIIM_STRING = 0x0040, MIIM_BITMAP = 0x0080, MIIM_FTYPE = 0x0100;
constexpr UINT MFT_STRING = 0x0000, MFT_SEPARATOR = 0x0800;
constexpr UINT MFS_ENABLED = 0x0000, MFS_GRAYED = 0x0003, MFS_DISABLED = 0x0003, MFS_CHECKED = 0x0008,
               MFS_DEFAULT = 0x1000;
constexpr UINT MF_DEFAULT = 0x1000;
constexpr DWORD ERROR_MENU_ITEM_NOT_FOUND = 1456;
// The system's bitmap of a close button, for an item's `hbmpItem`.
inline const HBITMAP HBMMENU_POPUP_CLOSE = reinterpret_cast<HBITMAP>(static_cast<intptr_t>(8));

struct MENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOA* info);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, MENUITEMINFOA* info);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOA* info);
HMENU GetSystemMenu(HWND window, BOOL revert);
