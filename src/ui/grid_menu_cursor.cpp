// The grid menu's cursor: where it may stand, how it moves a cell or a page
// at a time (with or without wrapping), and the mouse pointer that follows it.
#include "ui/grid_menu.h"

#include "platform/win32.h"

#include <algorithm>
#include <cmath>

namespace menu2 {

// Places the cursor on a selectable cell and keeps the scroll position and the mouse pointer in
// step with it. The move functions list candidate cells in order of preference and offer them one
// by one to TryMoveCursor, stopping at the first it accepts. TryMoveCursor hands that cell to
// SetCursor, which alone writes `cursor` here, then adjusts the scroll target and may warp the
// pointer. Counts and cell sizes are computed lazily, so ensure_geometry has to run before they
// are read.
bool CMenu2::SetCursor(GridT cell, bool ensure_visible) {
    ensure_geometry();
    const int32_t max_col = std::max(column_count, 1) - 1, max_row = std::max(row_count, 1) - 1;
    cell.column = std::clamp(cell.column, 0, max_col);
    cell.row = std::clamp(cell.row, 0, max_row);
    // An unselectable target is replaced by the nearest selectable one beyond it, seen from the
    // cursor, and failing that by one back towards the cursor. With the cursor on row 2, row 5
    // requested and rows 0 to 7, the order is 6, 7, 4, 3, 2, 1, 0.
    if (!selectable(cell)) {
        const bool along_row = cell.row == cursor.row;
        int32_t dir = along_row ? (cell.column < cursor.column ? -1 : 1) : (cell.row < cursor.row ? -1 : 1);
        const GridT start = cell;
        GridT at = cell;
        bool turned = false;
        for (;;) {
            (along_row ? at.column : at.row) += dir;
            const int32_t v = along_row ? at.column : at.row;
            if (v < 0 || v > (along_row ? max_col : max_row)) {
                // The second edge means the whole line was searched without a hit; the cursor
                // stays where it is.
                if (turned) return false;
                turned = true;
                dir = -dir;
                at = start;
                continue;
            }
            if (selectable(at)) break;
        }
        cell = at;
    }
    // Also reached when the search above came back to the cursor's own cell, so no callback fires
    // for a move to the same place.
    if (cell == cursor) return false;
    state_flags |= F_CURSOR;
    previous_cursor = cursor;
    cursor = cell;
    if (cursor_appearance) cursor_appearance->SetCell(cursor.column, cursor.row);
    if (OnCursorMove) {
        // The callback may drop the last outside reference; this one keeps the menu alive for the
        // EnsureVisible call below.
        auto keep = weak_from_this().lock();
        OnCursorMove(*this, cursor);
    }
    if (ensure_visible) EnsureVisible(cursor);
    return true;
}

// The first result tells whether the cell was acceptable, the second whether the cursor moved.
// Offering the cursor's own selectable cell gives {true, false}, which the move functions count as
// success.
std::pair<bool, bool> CMenu2::TryMoveCursor(GridT cell, bool warp, bool scroll_along, int32_t edge) {
    ensure_geometry();
    if (cell.column < 0 || cell.column >= column_count || cell.row < 0) return {false, false};
    // An empty grid still accepts row 0 as far as the range check goes.
    if (!(cell.row < row_count || (row_count == 0 && cell.row == 0))) return {false, false};
    if (!selectable(cell)) return {false, false};
    state_flags |= F_TOUCHED;
    bool changed;
    if (scroll_along) {
        // Copied before SetCursor overwrites it. Shifting the target by the same number of cells
        // keeps the cursor at the same place in the view: three rows down adds three cell heights.
        const GridT old = cursor;
        changed = SetCursor(cell, false);
        SetScrollTarget(target_x + float(cell.column - old.column) * cell_width,
                        target_y + float(cell.row - old.row) * cell_height);
    } else {
        changed = SetCursor(cell, false);
    }
    // Edge 1 is a wrap to the bottom and edge 2 a wrap to the top. Both replace the vertical
    // target set above, and EnsureVisible comes afterwards so that the cursor has the last word.
    if (edge == 1) SetScrollTarget(target_x, float(row_count - 1) * cell_height);
    if (edge == 2) SetScrollTarget(target_x, 0.0f);
    EnsureVisible(cursor);
    if (warp) WarpMouseToCursor(true, true);
    return {true, changed};
}

// Tries the row n above, clamped to 0, then the rows beyond it, then the skipped ones nearest the
// target first. From row 10 with n = 4 that is 6 down to 0, then 7, 8, 9. True does not prove
// movement: on row 0 the clamped target is the cursor's own row.
bool CMenu2::MoveUp(int32_t n, bool warp, bool scroll_along, bool reveal_end) {
    if (n == 0) return false;
    if (n < 0) return MoveDown(-n, warp, scroll_along, reveal_end);
    ensure_geometry();
    const GridT c = cursor;
    const int32_t r0 = std::max(c.row - n, 0);
    const auto at = [&](int32_t r) { return TryMoveCursor({c.column, r}, warp, scroll_along, 0).first; };
    if (at(r0)) return true;
    for (int32_t r = r0 - 1; r >= 0; --r) {
        if (at(r)) return true;
    }
    for (int32_t r = std::max(c.row - n + 1, r0 + 1); r <= c.row - 1; ++r) {
        if (at(r)) return true;
    }
    // Reached when no row above accepts the cursor, so unselectable rows at the top can still be
    // scrolled into view.
    if (reveal_end && applied_y > 0.0f) {
        for (int32_t r = 0; r < c.row; ++r) {
            if (selectable({c.column, r})) return false;
        }
        SetScrollTarget(target_x, 0.0f);
        EnsureVisible(cursor);
        if (warp) WarpMouseToCursor(true, true);
    }
    return false;
}

bool CMenu2::MoveDown(int32_t n, bool warp, bool scroll_along, bool reveal_end) {
    if (n == 0) return false;
    if (n < 0) return MoveUp(-n, warp, scroll_along, reveal_end);
    ensure_geometry();
    const GridT c = cursor;
    const int32_t last = std::max(row_count - 1, 0);
    const int32_t r0 = std::min(c.row + n, last);
    const auto at = [&](int32_t r) { return TryMoveCursor({c.column, r}, warp, scroll_along, 0).first; };
    if (at(r0)) return true;
    for (int32_t r = r0 + 1; r <= last; ++r) {
        if (at(r)) return true;
    }
    // Fallback to the skipped rows, farthest first: from row 3 with n = 4, row 7 and those below
    // it fail before 6, 5 and 4 are tried.
    for (int32_t r = r0 - 1; r > c.row; --r) {
        if (at(r)) return true;
    }
    if (reveal_end) {
        // The end is taken from this column's own rows, not from the grid's row_count.
        const int32_t column_last = rows_of(c.column) - 1;
        for (int32_t r = c.row + 1; r <= column_last; ++r) {
            if (selectable({c.column, r})) return false;
        }
        SetScrollTarget(target_x, float(column_last) * cell_height);
        EnsureVisible(cursor);
        if (warp) WarpMouseToCursor(true, true);
    }
    return false;
}

bool CMenu2::MoveLeft(int32_t n, bool warp, bool scroll_along, bool reveal_end) {
    (void)reveal_end;
    if (n == 0) return false;
    if (n < 0) return MoveRight(-n, warp, scroll_along);
    ensure_geometry();
    const GridT c = cursor;
    const int32_t c0 = std::max(c.column - n, 0);
    const auto at = [&](int32_t k) { return TryMoveCursor({k, c.row}, warp, scroll_along, 0).first; };
    if (at(c0)) return true;
    for (int32_t k = c0 - 1; k >= 0; --k) {
        if (at(k)) return true;
    }
    for (int32_t k = std::max(c.column - n + 1, c0 + 1); k <= c.column - 1; ++k) {
        if (at(k)) return true;
    }
    return false;
}

bool CMenu2::MoveRight(int32_t n, bool warp, bool scroll_along, bool reveal_end) {
    (void)reveal_end;
    if (n == 0) return false;
    if (n < 0) return MoveLeft(-n, warp, scroll_along);
    ensure_geometry();
    const GridT c = cursor;
    const int32_t last = std::max(column_count - 1, 0);
    const int32_t c0 = std::min(c.column + n, last);
    const auto at = [&](int32_t k) { return TryMoveCursor({k, c.row}, warp, scroll_along, 0).first; };
    if (at(c0)) return true;
    for (int32_t k = c0 + 1; k <= last; ++k) {
        if (at(k)) return true;
    }
    for (int32_t k = c0 - 1; k > c.column; --k) {
        if (at(k)) return true;
    }
    return false;
}

// Unlike MoveUp, the target is not clamped: from row 2 of 10 with n = 5 the first loop is empty
// and the cursor wraps to row 9. Rows skipped between target and cursor are never tried.
bool CMenu2::MoveUpWrap(int32_t n, bool warp, bool scroll_along) {
    if (!wrap_vertical) return MoveUp(n, warp, scroll_along, true);
    if (n == 0) return false;
    if (n < 0) return MoveDownWrap(-n, warp, scroll_along);
    ensure_geometry();
    const GridT c = cursor;
    const auto at = [&](int32_t r, int32_t edge) { return TryMoveCursor({c.column, r}, warp, scroll_along, edge).first; };
    for (int32_t r = c.row - n; r >= 0; --r) {
        if (at(r, 0)) return true;
    }
    for (int32_t r = row_count - 1; r > c.row; --r) {
        if (at(r, 1)) return true;
    }
    return false;
}

bool CMenu2::MoveDownWrap(int32_t n, bool warp, bool scroll_along) {
    if (!wrap_vertical) return MoveDown(n, warp, scroll_along, true);
    if (n == 0) return false;
    if (n < 0) return MoveUpWrap(-n, warp, scroll_along);
    ensure_geometry();
    const GridT c = cursor;
    const auto at = [&](int32_t r, int32_t edge) { return TryMoveCursor({c.column, r}, warp, scroll_along, edge).first; };
    for (int32_t r = c.row + n; r < row_count; ++r) {
        if (at(r, 0)) return true;
    }
    for (int32_t r = 0; r < c.row; ++r) {
        if (at(r, 2)) return true;
    }
    return false;
}

// Horizontal wraps pass edge 0, so only scroll_along and EnsureVisible affect scrolling.
bool CMenu2::MoveLeftWrap(int32_t n, bool warp, bool scroll_along) {
    if (!wrap_horizontal) return MoveLeft(n, warp, scroll_along);
    if (n == 0) return false;
    if (n < 0) return MoveRightWrap(-n, warp, scroll_along);
    ensure_geometry();
    const GridT c = cursor;
    const auto at = [&](int32_t k) { return TryMoveCursor({k, c.row}, warp, scroll_along, 0).first; };
    for (int32_t k = c.column - n; k >= 0; --k) {
        if (at(k)) return true;
    }
    for (int32_t k = column_count - 1; k > c.column; --k) {
        if (at(k)) return true;
    }
    return false;
}

bool CMenu2::MoveRightWrap(int32_t n, bool warp, bool scroll_along) {
    if (!wrap_horizontal) return MoveRight(n, warp, scroll_along);
    if (n == 0) return false;
    if (n < 0) return MoveLeftWrap(-n, warp, scroll_along);
    ensure_geometry();
    const GridT c = cursor;
    const auto at = [&](int32_t k) { return TryMoveCursor({k, c.row}, warp, scroll_along, 0).first; };
    for (int32_t k = c.column + n; k < column_count; ++k) {
        if (at(k)) return true;
    }
    for (int32_t k = 0; k < c.column; ++k) {
        if (at(k)) return true;
    }
    return false;
}

void CMenu2::SetCursorAppearance(std::shared_ptr<CCursorAppearance> appearance) {
    if (appearance == cursor_appearance) return;
    cursor_appearance = std::move(appearance);
    // F_SCROLL, F_CURSOR and F_GEOMETRY together, so the new appearance is fitted again even if
    // the cell size below is out of date.
    state_flags |= 0xE000000;
    if (!cursor_appearance) return;
    cursor_appearance->SetSize(cell_width, cell_height);
    cursor_appearance->SetCell(cursor.column, cursor.row);
}

void CMenu2::WarpMouseToCursor(bool immediate, bool force) {
    grid_menu_services_i& services = grid_menu_services();
    const bool automatic = services.cursor_auto_move();
    if (!force && !automatic) return;
    // Brings the layout up to date before the cell rectangle is turned into a pointer position.
    AutoSize();
    update_layout();
    const RECTF r = GetCellRect(cursor);
    float l = std::max(r.left, cell_area.left), t = std::max(r.top, cell_area.top);
    float rr = std::min(r.right, cell_area.right), b = std::min(r.bottom, cell_area.bottom);
    // If scrolling has left no visible part of the cell on this axis, the first cell position of
    // the area stands in.
    if (!(l < rr)) {
        l = cell_area.left;
        rr = std::min(cell_area.left + cell_width, cell_area.right);
    }
    if (!(t < b)) {
        t = cell_area.top;
        b = std::min(cell_area.top + cell_height, cell_area.bottom);
    }
    // Aims 6 units from the right edge, or at the centre if the cell is narrower than 12: 100 to
    // 300 gives 294, 100 to 108 gives 104. Vertically it is 3 above the bottom, with b - 1 keeping
    // very flat cells from being overshot.
    const int32_t x = int32_t(std::trunc(std::max(l + (rr - l) * 0.5f, rr - 6.0f)));
    const int32_t y = int32_t(std::trunc(std::min(b - 1.0f, std::max(b - 3.0f, t + (b - t) * 0.5f))));
    // A forced warp jumps when the setting is off; the gradual move needs the setting on and
    // immediate false.
    if (immediate || (force && !automatic)) {
        services.set_pointer(x, y);
    } else {
        services.start_auto_move(x, y);
    }
    warp_request = 0;
}

bool CMenu2::WarpMouse(bool immediate, bool force) {
    WarpMouseToCursor(immediate, force);
    return true;
}

}  // namespace menu2
