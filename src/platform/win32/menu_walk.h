// The walk through an open menu, by keys and by the pointer, kept apart from
// its drawing: the menu shows as a column of rows, and each submenu opened
// shows as a column of its own beside the row that opened it.
//
// Rows that can be taken are the enabled commands and submenus; separators
// and greyed items are passed over by the keys.
//   Up / Down       the row above / below, wrapping around the column
//   Right, Enter    on a submenu: opens it, its first row taken
//   Enter           on a command: chooses it (the walk ends with its id)
//   Left            closes the innermost submenu
//   Escape          closes the innermost submenu; on the first column it
//                   ends the walk with nothing chosen, as Alt (VK_MENU) does
//   a letter/digit  the row whose mnemonic ("&W") it is: a command is
//                   chosen, a submenu opens
// The pointer over a row takes it (opening a submenu, closing deeper ones);
// a click on a command chooses it.
#pragma once

#include "platform/win32/win32_menu.h"

#include <vector>

namespace platform {

class menu_walk {
public:
    struct column {
        HMENU menu;
        int row;     // the row taken, by position; -1 for none
        int opener;  // the row of the column before that opened this one; -1 for the first
    };

    explicit menu_walk(HMENU menu);

    void key(UINT vk);
    void hover(size_t column_index, int row);
    void click(size_t column_index, int row);

    bool done() const { return done_; }
    // The command chosen; 0 while open or when the walk ended without one.
    UINT chosen() const { return chosen_; }
    const std::vector<column>& columns() const { return columns_; }

private:
    bool can_take(HMENU menu, int row) const;
    void step(int direction);
    void take(size_t column_index, int row);
    void open_taken();
    void choose(HMENU menu, int row);

    std::vector<column> columns_;
    bool done_ = false;
    UINT chosen_ = 0;
};

}  // namespace platform
