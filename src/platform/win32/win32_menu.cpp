/*
 * Keeps menus as trees of items behind HMENU handles, all recorded in one registry that also knows
 * each window's menu and the registered resources. Most calls first pass the handle through
 * find(), which accepts live menus only, or through locate(), which reaches an item by position or
 * by command. Opening a menu tells the owner first, lets run_menu() obtain a command, then returns
 * or posts it. The registry has no lock, so calls must not overlap on different threads.
 */
#include "platform/win32/win32_menu.h"
#include "platform/win32/win32_menu_info.h"
#include "platform/win32/menu_walk.h"

#include <deque>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// An empty base of menu_object, so a static_cast leads from handle to object; find() has to
// confirm the handle before the object is read.
struct HMENU__ {};

namespace {

struct menu_item {
    UINT id = 0;  // 0 for separators and submenus
    std::string text;
    bool separator = false;
    HMENU submenu = nullptr;
    UINT state = 0;  // MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT
    // Stored and handed back only; destroying the menu does not free the bitmap.
    HBITMAP bitmap = nullptr;
};

struct menu_object : HMENU__ {
    std::vector<menu_item> items;
};

struct menu_system {
    // Menus made and not yet destroyed. Handles are checked against this set by address, so a
    // stale one is recognised without reading freed memory.
    std::set<menu_object*> live;
    std::map<WORD, HMENU> resources;  // owned: each registered menu is the registry's
    std::map<HWND, HMENU> window_menus;
    std::map<HWND, HMENU> system_menus;  // owned: each window's window menu
    std::function<UINT(HMENU)> pick;
    std::deque<UINT> keys;  // a test's keys for the next menus
    ~menu_system();
};

// Frees `menu` and the submenus it holds.
void destroy(menu_system& s, menu_object* menu) {
    // Submenus go first, while the item list still exists. One that was destroyed on its own
    // leaves its old handle in the parent, and the live check skips it.
    for (menu_item& item : menu->items)
        if (auto* sub = static_cast<menu_object*>(item.submenu); sub && s.live.count(sub)) destroy(s, sub);
    s.live.erase(menu);
    // Windows still linked to this menu lose the link, so no map of windows keeps a handle to
    // freed memory.
    for (auto it = s.window_menus.begin(); it != s.window_menus.end();)
        it = it->second == menu ? s.window_menus.erase(it) : std::next(it);
    for (auto it = s.system_menus.begin(); it != s.system_menus.end();)
        it = it->second == menu ? s.system_menus.erase(it) : std::next(it);
    delete menu;
}

// The registered menus live as long as the registry; menus the program made
// and never destroyed are its own to answer for.
menu_system::~menu_system() {
    // A registered menu may have been destroyed already, hence the live check. destroy() does not
    // touch resources, so this loop stays valid.
    for (auto& [id, menu] : resources)
        if (auto* m = static_cast<menu_object*>(menu); live.count(m)) destroy(*this, m);
    // destroy() removes entries from this very map, which would break a plain loop over it. Taking
    // the first entry until none is left avoids that; an entry whose menu is no longer live is
    // removed by hand.
    while (!system_menus.empty())
        if (auto* m = static_cast<menu_object*>(system_menus.begin()->second); live.count(m)) destroy(*this, m);
        else system_menus.erase(system_menus.begin());
}

menu_system& ms() {
    static menu_system s;
    return s;
}

menu_object* find(HMENU handle) {
    auto* m = static_cast<menu_object*>(handle);
    return handle && ms().live.count(m) ? m : nullptr;
}

// The item `position` names, and the menu holding it.
menu_item* locate(HMENU handle, UINT position, UINT flags, menu_object** owner = nullptr) {
    menu_object* m = find(handle);
    if (!m) return nullptr;
    // A position counts in this menu alone; a command is searched for in the submenus as well.
    if (flags & MF_BYPOSITION) {
        if (position >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        // Points into the item list, so it holds only until an item is added to or removed from
        // that menu.
        return &m->items[position];
    }
    // A submenu is searched in full before the items after it, so the first match in that order
    // wins when ids repeat. Separators and items that open a submenu do not match by command;
    // owner is set only on a match and may be a nested menu.
    for (menu_item& item : m->items) {
        if (!item.submenu && !item.separator && item.id == position) {
            if (owner) *owner = m;
            return &item;
        }
        if (item.submenu)
            if (menu_item* found = locate(item.submenu, position, flags, owner)) return found;
    }
    return nullptr;
}

HMENU make() {
    auto* m = new menu_object;
    ms().live.insert(m);
    return m;
}

// A deep copy: each item is copied and its submenu replaced by a copy of its own, so changes to
// one tree do not show in the other. A submenu that is no longer live becomes null. Bitmap handles
// are shared.
HMENU copy(HMENU source) {
    menu_object* from = find(source);
    if (!from) return nullptr;
    HMENU to = make();
    for (menu_item item : from->items) {
        if (item.submenu) item.submenu = copy(item.submenu);
        static_cast<menu_object*>(to)->items.push_back(std::move(item));
    }
    return to;
}

bool erase(HMENU menu, UINT position, UINT flags, bool destroy_submenu) {
    menu_object* owner = nullptr;
    menu_item* item = locate(menu, position, flags, &owner);
    if (!item) return false;
    // Done before the item is erased, because the submenu's handle is read from it.
    if (destroy_submenu && item->submenu) DestroyMenu(item->submenu);
    // The distance from the start of the list gives the index: the third item is at 2. The owner
    // is used rather than `menu`, since a command may have been found in a submenu.
    owner->items.erase(owner->items.begin() + (item - owner->items.data()));
    return true;
}

}  // namespace

HMENU CreateMenu() { return make(); }
HMENU CreatePopupMenu() { return make(); }

BOOL DestroyMenu(HMENU menu) {
    menu_object* m = find(menu);
    if (!m) return FALSE;
    destroy(ms(), m);
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return find(menu) ? TRUE : FALSE; }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
    menu_object* m = find(menu);
    if (!m) return FALSE;
    menu_item entry;
    entry.separator = (flags & MF_SEPARATOR) != 0;
    // `item` has two meanings: the handle of a submenu with MF_POPUP, else the command id. An
    // appended submenu belongs to this menu from then on and is destroyed with it.
    if (flags & MF_POPUP) {
        entry.submenu = reinterpret_cast<HMENU>(item);
        // Checked before anything is stored, so a refused call leaves the menu as it was.
        if (!find(entry.submenu)) return FALSE;
    } else if (!entry.separator) {
        entry.id = static_cast<UINT>(item);
    }
    if (text && !entry.separator) entry.text = text;
    // Only these bits are kept. That an item is a separator or a submenu is held in its own
    // fields, and GetMenuState adds those bits back.
    entry.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    m->items.push_back(std::move(entry));
    return TRUE;
}

// A submenu taken out this way stays alive and is the caller's to destroy; DeleteMenu destroys it
// along with the item.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return erase(menu, position, flags, false) ? TRUE : FALSE; }
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return erase(menu, position, flags, true) ? TRUE : FALSE; }

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCSTR text) {
    // The flags serve twice: MF_BYPOSITION steers this lookup, while MF_POPUP and MF_SEPARATOR
    // describe the new content.
    menu_item* item = locate(menu, position, flags);
    if (!item) return FALSE;
    if (flags & MF_POPUP) {
        item->submenu = reinterpret_cast<HMENU>(newItem);
    } else {
        item->id = static_cast<UINT>(newItem);
    }
    item->separator = (flags & MF_SEPARATOR) != 0;
    item->text = text && !item->separator ? text : "";
    return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT position, UINT flags) {
    menu_item* item = locate(menu, position, flags);
    // 0 already means "was not checked", so a missing item needs another answer.
    if (!item) return static_cast<DWORD>(-1);
    const DWORD was = item->state & MF_CHECKED;
    item->state = (item->state & ~MF_CHECKED) | (flags & MF_CHECKED);
    return was;
}

BOOL EnableMenuItem(HMENU menu, UINT position, UINT flags) {
    menu_item* item = locate(menu, position, flags);
    if (!item) return -1;
    const BOOL was = static_cast<BOOL>(item->state & (MF_GRAYED | MF_DISABLED));
    // Replaces the grayed and disabled bits and keeps the other two: a checked, grayed item
    // enabled with flags 0 is left with MF_CHECKED alone.
    item->state = (item->state & (MF_CHECKED | MF_DEFAULT)) | (flags & (MF_GRAYED | MF_DISABLED));
    return was;
}

UINT GetMenuState(HMENU menu, UINT position, UINT flags) {
    menu_item* item = locate(menu, position, flags);
    if (!item) return kMenuStateMissing;
    return item->state | (item->separator ? MF_SEPARATOR : 0) | (item->submenu ? MF_POPUP : 0);
}

int GetMenuStringA(HMENU menu, UINT position, LPSTR buffer, int size, UINT flags) {
    menu_item* item = locate(menu, position, flags);
    if (!item) return 0;
    const int length = static_cast<int>(item->text.size());
    // Without a buffer the full length is given, terminating zero not counted, so the caller needs
    // one character more.
    if (!buffer || size <= 0) return length;
    // Cuts the text to leave room for the zero: "Close" with size 4 becomes "Clo" and the answer
    // is 3.
    const int n = std::min(length, size - 1);
    std::memcpy(buffer, item->text.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

HMENU GetSubMenu(HMENU menu, int position) {
    menu_object* m = find(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(position)].submenu;
}

int GetMenuItemCount(HMENU menu) {
    menu_object* m = find(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    menu_object* m = find(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const menu_item& item = m->items[static_cast<size_t>(position)];
    // An item that opens a submenu has no command and answers as a bad position does.
    return item.submenu ? static_cast<UINT>(-1) : item.id;
}

HMENU LoadMenuA(HINSTANCE, LPCSTR name) {
    // The pointer's value itself is the resource number, of which the low 16 bits count; it is not
    // read as text.
    const auto id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    auto it = ms().resources.find(id);
    if (it == ms().resources.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Each load gives a new copy that the caller owns, so changing or destroying it leaves the
    // registered menu intact.
    return copy(it->second);
}

BOOL SetMenu(HWND window, HMENU menu) {
    if (!IsWindow(window)) return FALSE;
    // Only the link changes: the window's earlier menu is not destroyed and remains its owner's to
    // free.
    if (menu)
        ms().window_menus[window] = menu;
    else
        ms().window_menus.erase(window);
    platform::set_window_has_menu(window, menu != nullptr);
    return TRUE;
}

HMENU GetMenu(HWND window) {
    auto it = ms().window_menus.find(window);
    // SetMenu stores the handle without looking it up, so that is done here before it is given
    // out.
    return it == ms().window_menus.end() || !find(it->second) ? nullptr : it->second;
}

BOOL DrawMenuBar(HWND window) { return IsWindow(window); }

namespace {

// The command the user takes from an open menu: a test's pick or keys, else
// the menu's own window, after which its owner has the keyboard again.
UINT run_menu(HMENU menu, int x, int y, bool bar, HWND owner) {
    UINT command = 0;
    // A test's pick goes before its keys, and either one keeps the real menu window from opening.
    if (ms().pick) {
        command = ms().pick(menu);
    } else if (!ms().keys.empty()) {
        platform::menu_walk walk(menu);
        // Ends when the walk is done or the keys run out. Keys left over stay queued for the next
        // menu; running out before a choice counts as no command.
        while (!walk.done() && !ms().keys.empty()) {
            walk.key(ms().keys.front());
            ms().keys.pop_front();
        }
        command = walk.done() ? walk.chosen() : 0;
    } else {
        command = platform::RunMenuWindow(menu, x, y, bar);
    }
    // Runs whichever way the command was found, and before the callers send WM_EXITMENULOOP or
    // post the command.
    if (owner) platform::return_focus(owner);
    return command;
}

}  // namespace

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void*) {
    if (!find(menu)) return FALSE;
    // The owner sees the menu loop as around a real pop-up.
    if (owner) {
        // TRUE marks a pop-up; TrackMenuBar sends FALSE. WM_INITMENUPOPUP is sent, not posted, so
        // the owner has updated the items before the menu shows.
        SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    }
    const UINT command = run_menu(menu, x, y, false, owner);
    if (owner) SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
    // With TPM_RETURNCMD the command itself is the answer, 0 if none was chosen, and no WM_COMMAND
    // follows.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
    // Posted rather than sent, so the owner handles it from its message queue after the menu loop
    // has ended.
    if (command && owner) PostMessageA(owner, WM_COMMAND, command, 0);
    return TRUE;
}

// ---- item records and the window menu

namespace {

// The item an info call names: by position in the menu itself, or by
// command anywhere below it.
menu_item* info_target(HMENU menu, UINT item, BOOL by_position) {
    return locate(menu, item, by_position ? MF_BYPOSITION : MF_BYCOMMAND);
}

void apply_info(menu_item& target, const MENUITEMINFOA& info) {
    // Fields whose mask bit is not set keep their value, which lets the same code change an
    // existing item and fill a new one.
    if (info.fMask & MIIM_STATE) target.state = info.fState & (MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT);
    if (info.fMask & MIIM_ID) target.id = info.wID;
    // A handle that is not a live menu clears the submenu. The submenu replaced here is not
    // destroyed.
    if (info.fMask & MIIM_SUBMENU) target.submenu = find(info.hSubMenu) ? info.hSubMenu : nullptr;
    if (info.fMask & MIIM_BITMAP) target.bitmap = info.hbmpItem;
    const bool typed = (info.fMask & MIIM_TYPE) != 0;
    // Must come before the text, which depends on it. MIIM_TYPE covers both kind and text: with
    // MFT_SEPARATOR it leaves the old text alone, while MIIM_STRING on a separator empties it.
    if (typed || (info.fMask & MIIM_FTYPE)) target.separator = (info.fType & MFT_SEPARATOR) != 0;
    if ((info.fMask & MIIM_STRING) || (typed && !target.separator))
        target.text = info.dwTypeData && !target.separator ? info.dwTypeData : "";
}

}  // namespace

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOA* info) {
    menu_item* target = info ? info_target(menu, item, by_position) : nullptr;
    if (!target) {
        SetLastError(info ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    apply_info(*target, *info);
    return TRUE;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, MENUITEMINFOA* info) {
    menu_item* source = info ? info_target(menu, item, by_position) : nullptr;
    if (!source) {
        SetLastError(info ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->fMask & MIIM_STATE) info->fState = source->state;
    // An item that opens a submenu reports 0, even if an id was stored for it.
    if (info->fMask & MIIM_ID) info->wID = source->submenu ? 0 : source->id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = source->submenu;
    if (info->fMask & MIIM_BITMAP) info->hbmpItem = source->bitmap;
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = source->separator ? MFT_SEPARATOR : MFT_STRING;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        // cch is the buffer's size going in and the full text length coming out. For "Open" with
        // cch 3 the buffer gets "Op" and cch becomes 4; with a null dwTypeData only the length is
        // given.
        if (info->dwTypeData && info->cch > 0) {
            const size_t n = std::min<size_t>(source->text.size(), info->cch - 1);
            std::memcpy(info->dwTypeData, source->text.data(), n);
            info->dwTypeData[n] = '\0';
        }
        info->cch = static_cast<UINT>(source->text.size());
    }
    return TRUE;
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOA* info) {
    menu_object* owner = nullptr;
    size_t at = 0;
    if (by_position) {
        owner = find(menu);
        // A position beyond the end appends: 9 in a menu of 3 items becomes 3.
        if (owner) at = std::min<size_t>(item, owner->items.size());
    } else if (menu_item* before = locate(menu, item, MF_BYCOMMAND, &owner)) {
        // The new item goes before the one found, in the menu that holds it, which may be a
        // submenu. If nothing matches, owner stays null and the call fails below.
        at = static_cast<size_t>(before - owner->items.data());
    }
    if (!owner || !info) {
        SetLastError(owner ? ERROR_INVALID_PARAMETER : ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    menu_item entry;
    apply_info(entry, *info);
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    return TRUE;
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
    menu_system& s = ms();
    if (!IsWindow(window)) return nullptr;
    const auto it = s.system_menus.find(window);
    if (revert) {
        // destroy() also drops the window's entry, so the next call without revert builds a fresh
        // menu.
        if (it != s.system_menus.end()) DestroyMenu(it->second);
        return nullptr;
    }
    // Later calls give the same menu, so changes the program made to it last until it is destroyed
    // or reverted.
    if (it != s.system_menus.end() && find(it->second)) return it->second;
    HMENU made = make();
    AppendMenuA(made, MF_STRING, SC_CLOSE, "Close\tAlt+F4");
    s.system_menus[window] = made;
    return made;
}

namespace platform {

void register_menu_resource(WORD id, HMENU menu) {
    auto& slot = ms().resources[id];
    // The registry owns what it holds, so a replaced menu is destroyed. Registering the same menu
    // again must not free it, hence the comparison. The slot reference stays good because
    // destroying a menu does not touch resources.
    if (slot && slot != menu) DestroyMenu(slot);
    slot = menu;
}

BOOL TrackMenuBar(HWND owner, HMENU menu) {
    menu_object* bar = find(menu);
    if (!bar) return FALSE;
    // FALSE marks a menu bar, where a pop-up sends TRUE.
    SendMessageA(owner, WM_ENTERMENULOOP, FALSE, 0);
    // Every submenu is about to show: each gets its states brought up to date.
    for (size_t i = 0; i < bar->items.size(); ++i)
        if (HMENU sub = bar->items[i].submenu)
            SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), static_cast<LPARAM>(i));
    // The menu drops down where a menu bar would end: at the client area's
    // top-left corner, which is what the window system places.
    POINT at{0, 0};
    ClientToScreen(owner, &at);
    const UINT command = run_menu(menu, at.x, at.y, true, owner);
    SendMessageA(owner, WM_EXITMENULOOP, FALSE, 0);
    // 0 means nothing was chosen. A command goes out after WM_EXITMENULOOP, as with a pop-up.
    if (command) PostMessageA(owner, WM_COMMAND, command, 0);
    return TRUE;
}

}  // namespace platform

namespace platform::testing {

// Stays in force for every later menu; an empty function turns it off again.
void set_popup_menu_pick(std::function<UINT(HMENU menu)> pick) { ms().pick = std::move(pick); }

// Replaces any keys still waiting from an earlier menu.
void set_menu_keys(std::vector<UINT> keys) { ms().keys.assign(keys.begin(), keys.end()); }

}  // namespace platform::testing
