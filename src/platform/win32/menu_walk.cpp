/*
 * Keeps an open menu as a stack of columns, the innermost last, each remembering its taken row.
 * Keys act on the last column, while the pointer names a column and the deeper ones are cut off
 * before its row is taken. Opening a submenu pushes a column; choosing a command stores its id and
 * sets done_, after which further input is ignored.
 */
#include "platform/win32/menu_walk.h"

#include "platform/win32/win32_input.h"

#include <cctype>

namespace platform {

namespace {

// The mnemonic of an item's text: the character after a single '&', upper
// case; 0 for none.
char mnemonic_of(HMENU menu, int row) {
    char text[512] = {};
    GetMenuStringA(menu, static_cast<UINT>(row), text, sizeof text, MF_BYPOSITION);
    for (size_t i = 0; text[i] && text[i + 1]; ++i) {
        if (text[i] != '&') continue;
        // A doubled '&' is a literal one, so both are passed over: "A&&B &C" gives 'C'.
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

}  // namespace

menu_walk::menu_walk(HMENU menu) {
    columns_.push_back({menu, -1, -1});
    step(1);
    if (columns_.back().row < 0) done_ = true;  // nothing in it can be taken
}

bool menu_walk::can_take(HMENU menu, int row) const {
    const UINT state = GetMenuState(menu, static_cast<UINT>(row), MF_BYPOSITION);
    return state != kMenuStateMissing && !(state & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
}

void menu_walk::step(int direction) {
    column& c = columns_.back();
    const int count = GetMenuItemCount(c.menu);
    for (int k = 1; k <= count; ++k) {
        // Adding count * 2 keeps the dividend from going negative: with 5 rows and none taken,
        // going up starts at (0 - 1 + 10) % 5 = 4, the last row. An empty menu never gets here, so
        // there is no division by zero.
        const int row = ((c.row < 0 ? (direction > 0 ? -1 : 0) : c.row) + direction * k + count * 2) % count;
        if (can_take(c.menu, row)) {
            c.row = row;
            return;
        }
    }
}

void menu_walk::take(size_t column_index, int row) {
    if (column_index >= columns_.size()) return;
    // Deeper columns belong to the row taken before, so they go before the row changes.
    columns_.resize(column_index + 1);
    columns_.back().row = row;
}

// Does nothing on a command, which lets hover call it for whatever row it took.
void menu_walk::open_taken() {
    const column c = columns_.back();
    HMENU sub = c.row >= 0 ? GetSubMenu(c.menu, c.row) : nullptr;
    if (!sub) return;
    columns_.push_back({sub, -1, c.row});
    step(1);
}

void menu_walk::choose(HMENU menu, int row) {
    chosen_ = GetMenuItemID(menu, row);
    done_ = true;
}

void menu_walk::key(UINT vk) {
    if (done_) return;
    column& c = columns_.back();
    switch (vk) {
        case VK_UP: step(-1); return;
        case VK_DOWN: step(1); return;
        case VK_RIGHT: open_taken(); return;
        case VK_LEFT:
            if (columns_.size() > 1) columns_.pop_back();
            return;
        case VK_ESCAPE:
            if (columns_.size() > 1) columns_.pop_back();
            else done_ = true;
            return;
        case VK_MENU: done_ = true; return;
        case VK_RETURN:
            if (c.row < 0) return;
            if (GetSubMenu(c.menu, c.row)) open_taken();
            else choose(c.menu, c.row);
            return;
        default: break;
    }
    if (!((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))) return;
    const int count = GetMenuItemCount(c.menu);
    for (int row = 0; row < count; ++row) {
        // Virtual-key codes of letters and digits equal their upper-case ASCII characters, so they
        // compare directly with a mnemonic.
        if (!can_take(c.menu, row) || mnemonic_of(c.menu, row) != static_cast<char>(vk)) continue;
        c.row = row;
        if (GetSubMenu(c.menu, row)) open_taken();
        else choose(c.menu, row);
        return;
    }
}

void menu_walk::hover(size_t column_index, int row) {
    if (done_ || column_index >= columns_.size()) return;
    const HMENU menu = columns_[column_index].menu;
    if (!can_take(menu, row)) return;
    // Without this, a pointer moving over the opener would rebuild the submenu and lose the row
    // taken in it.
    if (columns_[column_index].row == row && column_index + 1 < columns_.size()) return;  // its submenu stays open
    take(column_index, row);
    open_taken();
}

void menu_walk::click(size_t column_index, int row) {
    if (done_ || column_index >= columns_.size()) return;
    const HMENU menu = columns_[column_index].menu;
    if (!can_take(menu, row)) return;
    take(column_index, row);
    if (GetSubMenu(menu, row)) open_taken();
    else choose(menu, row);
}

}  // namespace platform
