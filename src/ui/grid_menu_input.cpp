// The grid menu's input: hit-testing, hover, the scroll bar thumb's drag,
// and the keys, pad buttons and mouse turned into cursor moves and selections.
#include "ui/grid_menu.h"

#include "engine/input_services.h"
#include "platform/win32.h"

#include <algorithm>
#include <cmath>

namespace menu2 {

// Turns a point into a cell, or into a negative column for the other parts: -1 nothing, -2 a bar's
// thumb, -3 and -4 the track before and after it, -5 an arrow, -6 the menu's own body. For bars
// and arrows the row holds the index, and bar 0 is the vertical one. Bars and arrows are tested
// before cells, so they win where they overlap.
GridT CMenu2::HitTest(float x, float y, bool inside_counts) {
    CWidgets& registry = CWidgets::GetInstance();
    if (registry_services().auto_move_running()) {
        registry.force_move = true;
        return {-1, 0};
    }
    UpdateChrome();
    for (int i = 0; i < 2; ++i) {
        auto& b = bars[i];
        if (!b.shown || !b.appearance) continue;
        if (b.appearance->HitThumb(x, y, b.param)) return {-2, i};
        if (b.appearance->HitBefore(x, y, b.param)) return {-3, i};
        if (b.appearance->HitAfter(x, y, b.param)) return {-4, i};
    }
    for (int i = 0; i < 4; ++i) {
        auto& a = arrows[i];
        if (a.shown && a.appearance && a.appearance->HitTest(x, y, a.param)) return {-5, i};
    }
    if (x >= cell_area.left && x < cell_area.right && y >= cell_area.top && y < cell_area.bottom && cell_width > 0.0f &&
        cell_height > 0.0f) {
        // The floor keeps points before the origin out of the first visible cell: 10 units left of
        // origin_x with cells 40 wide gives -0.25, which floors to -1, where a plain cast would
        // give 0.
        const GridT cell{first_visible.column + int32_t(std::floor((x - origin_x) / cell_width)),
                         first_visible.row + int32_t(std::floor((y - origin_y) / cell_height))};
        // The maximum with 1 leaves cell 0, 0 open to hits in a menu without rows or columns, so a
        // hit cell need not hold an item.
        if (cell.column >= 0 && cell.column < std::max(column_count, 1) && cell.row >= 0 &&
            cell.row < std::max(row_count, 1)) {
            // The callback may release the last other owner of the menu; this reference keeps a
            // shared menu alive until the function returns. The same line stands before the other
            // callbacks for the same reason.
            auto keep = weak_from_this().lock();
            if (!CellHitFilter || CellHitFilter(*this, cell, GetCellRect(cell), {x, y})) return cell;
        }
    }
    if (inside_counts && x >= position[0] && x < position[0] + view_width && y >= position[1] &&
        y < position[1] + view_height) {
        return {-6, 0};
    }
    return {-1, 0};
}

// A change of cell withdraws the old balloon before a new one is asked for. The hover record is
// reset with balloon 0 in between, so a withdrawn balloon is not withdrawn again. Moving onto a
// bar or off the menu is a change too, but brings up no balloon.
void CMenu2::UpdateHover(GridT hit) {
    if (!ShowItemBalloon) return;
    if (hit.column == hover.column && hit.row == hover.row) return;
    if (hover.balloon) CWidgets::GetInstance().WithdrawBalloon(hover.balloon);
    hover = {hit.column, hit.row, 0};
    CMenu2Item* item = hit.column >= 0 ? GetItem(hit) : nullptr;
    if (!item) return;
    const RECTF r = GetCellRect(hit);
    auto keep = weak_from_this().lock();
    hover.balloon = ShowItemBalloon(*this, {item, DrawState(), r.left, r.top, r.right - r.left, r.bottom - r.top});
}

void CMenu2::DropPressUnlessFront() {
    if (press && !IsFront()) press.reset();
}

// Puts the cursor and the scroll target back to where they were when the button went down, but
// leaves the press in place, so a pointer that comes back near the track takes up the drag again.
// The record is copied first, so the second call does not rely on press outliving SetCursor.
void CMenu2::restore_press() {
    if (!press) return;
    const PressRecord saved = *press;
    (void)SetCursor(saved.cursor, false);
    SetScrollTarget(saved.target_x, saved.target_y);
}

void CMenu2::refresh_cursor_appearance() {
    state_flags |= F_CURSOR;
    update_layout();
}

// Needs a press whose hit column is -2. Each move works out the cursor afresh from the press point
// and the cursor saved with it, not from the previous move, so rounding does not add up.
uint32_t CMenu2::thumb_drag(const InputEvent& e, uint32_t word) {
    const int i = press->hit.row == 1 ? 1 : 0;
    auto& b = bars[i];
    bool near = false;
    if (b.shown && b.appearance) {
        const RECTF track = b.appearance->GetTrackRect(b.param);
        const float across = i == 0 ? std::fabs(float(e.x) - (track.left + track.right) * 0.5f)
                                    : std::fabs(float(e.y) - (track.top + track.bottom) * 0.5f);
        // Only the distance across the track is limited: a track from 300 to 316 has its centre at
        // 308, and the drag holds for x from 212 to 404.
        near = across <= 96.0f;
    }
    if (!near) {
        restore_press();
        return word | RESULT_HANDLED;
    }
    const float track_length = b.appearance->length * interface_scale;
    // A track of no length cannot map the pointer: the press stays as it is.
    if (!(track_length > 0.0f)) return word | RESULT_CONSUMED | RESULT_HANDLED | RESULT_MOUSE_OVER;
    const float offset = i == 0 ? float(e.y - press->y) : float(e.x - press->x);
    const float range = i == 0 ? content_height - available_height : content_width - available_width;
    const float cell = i == 0 ? cell_height : cell_width;
    // Scales pointer travel to content travel: content 1000 high in a view of 400 leaves a range
    // of 600, so 20 units along a track 300 long make 40, which is two rows of 20.
    float units = offset * range / track_length;
    if ((InputFilter || InputOverride) && cell > 0.0f) {
        const Input_ID step = i == 0 ? (units > 0.0f ? INPUT_DOWN : INPUT_UP) : (units > 0.0f ? INPUT_RIGHT : INPUT_LEFT);
        // With a callback set, the drag is offered as single steps, and the first one changed to
        // another id ends it there. Cells are truncated here but rounded without callbacks: 2.7
        // cells ask for 2 steps here and move 3 there.
        const int32_t whole = int32_t(std::fabs(units) / cell);
        int32_t accepted = 0;
        auto keep = weak_from_this().lock();
        for (int32_t k = 0; k < whole; ++k) {
            Input_ID id = step;
            if (InputFilter) {
                const Input_ID r = InputFilter(*this, id, false, true, false);
                if (r != 0) id = r;
            }
            if (InputOverride) {
                const Input_ID r = InputOverride(*this, id, false, true, false);
                if (r != 0) id = r;
            }
            if (id != step) break;
            ++accepted;
        }
        units = float(accepted) * cell * (units < 0.0f ? -1.0f : 1.0f);
    }
    const int32_t count = cell > 0.0f ? int32_t(std::round(units / cell)) : 0;
    GridT to = press->cursor;
    (i == 0 ? to.row : to.column) += count;
    (void)SetCursor(to, true);
    refresh_cursor_appearance();
    return word | RESULT_CONSUMED | RESULT_HANDLED | RESULT_MOUSE_OVER;
}

namespace {

// A list of one column turns the sideways ids into their up and down ones.
Input_ID single_column_id(Input_ID id) {
    // Left and page left both end as page up, so a single sideways step in a one-column list moves
    // by a page, not by a row.
    switch (id) {
    case INPUT_LEFT:
    case INPUT_PAGE_LEFT: return INPUT_PAGE_UP;
    case INPUT_RIGHT:
    case INPUT_PAGE_RIGHT: return INPUT_PAGE_DOWN;
    case INPUT_SCROLL_LEFT: return INPUT_SCROLL_UP;
    case INPUT_SCROLL_RIGHT: return INPUT_SCROLL_DOWN;
    case INPUT_FIRST_COLUMN: return INPUT_FIRST_ROW;
    case INPUT_LAST_COLUMN: return INPUT_LAST_ROW;
    default: return id;
    }
}

}  // namespace

// A wheel step the same way soon after the last, at the end of a list that
// wraps, stays there instead of wrapping round.
bool CMenu2::wheel_stays_at_end(bool up) {
    ensure_geometry();
    const double now = grid_menu_services().now();
    // last_wheel holds time and direction in one number: a down step stores the time, an up step
    // its negative. After a down step at 10.0, another at 10.2 on the last row stays there, while
    // one at 10.5 may wrap.
    const double previous = up ? -last_wheel : last_wheel;
    const bool same_way = up ? last_wheel < 0.0 : last_wheel > 0.0;
    const bool at_end = up ? cursor.row == 0 : cursor.row == row_count - 1;
    // Stored even for a step that stays, so a steady spin keeps renewing the limit and the wrap
    // needs a pause first.
    last_wheel = up ? -now : now;
    return wrap_vertical && at_end && same_way && now - previous < 0.3;
}

// A pointer move with nothing in front: the cursor follows the pointer over
// the items, or a press in progress keeps its look or is given up.
uint32_t CMenu2::pointer_move(const InputEvent& e, uint32_t word) {
    CWidgets& registry = CWidgets::GetInstance();
    const bool forced = (e.flags & EVENT_FORCED) != 0;
    const float px = float(e.x), py = float(e.y);
    DropPressUnlessFront();
    if (!press || forced) {
        GridT hit = HitTest(px, py, false);
        if (hit.column == -1) return word;
        if (!forced && (word & RESULT_DELIVERED)) {
            // The first hit only decides whether to activate the group. The point is tested again
            // afterwards, and the move is let go if nothing is hit any more.
            registry.ActivateGroup(this);
            registry.force_move = true;
            hit = HitTest(px, py, false);
            if (hit.column == -1) return word;
        }
        // Bars and arrows claim the pointer without moving the cursor, an unselectable item lets
        // it pass, and a cell without an item takes the cursor but not the mouse-over flag.
        if (hit.column < 0) return word | RESULT_MOUSE_OVER;
        const CMenu2Item* item = GetItem(hit);
        if (item && (item->state & CMenu2Item::state_unselectable)) return word;
        if (!forced) (void)SetCursor(hit, true);
        if (item && !(item->state & CMenu2Item::state_no_pointer)) word |= RESULT_MOUSE_OVER;
        return word;
    }
    if (press->hit.column != -2) {
        const GridT hit = HitTest(px, py, false);
        const bool same = press->cell_valid ? hit.column == press->column && hit.row == press->row
                                            : hit == press->hit;
        if (same) {
            refresh_cursor_appearance();
            const CMenu2Item* item = press->cell_valid ? GetItem(hit) : nullptr;
            const bool silent = (item && (item->state & CMenu2Item::state_no_pointer)) ||
                                (!press->cell_valid && press->hit.column == -1);
            return silent ? word : word | RESULT_MOUSE_OVER;
        }
        // The pointer has left the part it pressed: the cursor goes back, yet the press stays on
        // record for the button events still to come.
        restore_press();
        return word | RESULT_HANDLED;
    }
    return thumb_drag(e, word);
}

// Takes an event through the numbered stages: its source is reduced to one Input_ID, limits and
// callbacks act on that, and PerformInput carries it out. Result bits are added to word, never
// cleared. Pointer moves end at stage 3, so the later stages deal with buttons, wheel steps and
// keys.
uint32_t CMenu2::Input(const InputEvent& e, uint32_t word) {
    auto keep = weak_from_this().lock();
    CWidgets& registry = CWidgets::GetInstance();
    grid_menu_services_i& services = grid_menu_services();
    const bool forced = (e.flags & EVENT_FORCED) != 0;
    const float px = float(e.x), py = float(e.y);
    constexpr uint32_t done = RESULT_CONSUMED | RESULT_HANDLED;

    if (e.id == INPUT_MOUSE_MOVE) {
        // 1: hover and the move filter
        if ((!(word & RESULT_DELIVERED) || forced) && ShowItemBalloon) UpdateHover(HitTest(px, py, false));
        if (MouseMoveFilter) {
            const GridT hit = HitTest(px, py, false);
            // Tells the filter what lies under the pointer: 1 a cell, 0 nothing or the body, 2 a
            // bar or an arrow.
            const int32_t kind = hit.column >= 0 ? 1 : (hit.column == -1 || hit.column == -6) ? 0 : 2;
            if (!MouseMoveFilter(*this, {px, py}, hit, kind)) {
                DropPressUnlessFront();
                if (press) {
                    // A refused move ends the press as well. After a thumb drag the view is
                    // settled on the cursor first, while the record can still tell what was
                    // pressed.
                    if (press->hit.column == -2) EnsureVisible(cursor);
                    press.reset();
                }
                registry.last_pointer[0] = registry.last_pointer[1] = NOT_SET;
                return word;
            }
        }
    }
    // 2: a menu in front handled it
    if (word & RESULT_HANDLED) {
        press.reset();
        return e.id == INPUT_MOUSE_MOVE ? word : word | done;
    }
    // 3
    if (e.id == INPUT_MOUSE_MOVE) return pointer_move(e, word);
    // 4
    if (press && !press->dragged &&
        (std::abs(e.x - press->x) > services.drag_x() || std::abs(e.y - press->y) > services.drag_y())) {
        // The limit must be passed, not just reached: with drag_x at 4 and a press at 100, 104 is
        // no drag and 105 is one. The mark stays until the press is dropped and rules out a click
        // in the anywhere modes.
        press->dragged = true;
    }
    const bool pressed = (e.flags & EVENT_PRESS) != 0;
    bool repeat = (e.flags & EVENT_REPEAT) != 0;
    bool by_mouse = false;
    Input_ID id = e.id;
    if (id == INPUT_MOUSE_LEFT || id == INPUT_MOUSE_RIGHT) {
        // 5
        const bool left = id == INPUT_MOUSE_LEFT;
        const bool anywhere = left ? decide_anywhere : cancel_anywhere;
        const GridT hit = HitTest(px, py, anywhere);
        if (pressed) {
            // A new press that differs from the old record in button or place, or finds the menu
            // no longer in front, replaces it. A repeat gets past the next two checks only while
            // the pointer is still on the bar or arrow where the press began.
            if (!repeat && press && (press->button != id || !(press->hit == hit) || !IsFront())) press.reset();
            if (repeat && (hit.column >= 0 || hit.column == -1 || hit.column == -6)) return word;
            if (repeat && (!press || press->button != id || !(press->hit == hit))) return word;
            if (!repeat && !press) {
                press = std::make_unique<PressRecord>();
                press->cell_valid = hit.column >= 0;
                press->column = hit.column >= 0 ? hit.column : -1;
                press->row = hit.column >= 0 ? hit.row : -1;
                press->x = e.x;
                press->y = e.y;
                press->menu = this;
                press->hit = hit;
                press->button = id;
                // Saved before anything moves, because restore_press goes back to these three
                // values and thumb_drag counts from this cursor.
                press->cursor = cursor;
                press->target_x = target_x;
                press->target_y = target_y;
                press->next_repeat = services.now() + dunvel::input_services::devices().repeat_delay;
            }
            // Arrows and bar tracks act on the press, so they can repeat while held. Cells, the
            // thumb and the right button wait for the release.
            if (!left) return word | done;
            if (hit.column == -5) {
                static constexpr Input_ID arrow_ids[4] = {INPUT_UP, INPUT_LEFT, INPUT_DOWN, INPUT_RIGHT};
                id = arrow_ids[std::clamp(hit.row, 0, 3)];
            } else if (hit.column == -3) {
                id = hit.row == 0 ? INPUT_PAGE_UP : INPUT_PAGE_LEFT;
            } else if (hit.column == -4) {
                id = hit.row == 0 ? INPUT_PAGE_DOWN : INPUT_PAGE_RIGHT;
            } else {
                return word | done;
            }
            by_mouse = true;
        } else {
            DropPressUnlessFront();
            bool click = false;
            // Without the anywhere mode, a click needs the release on the pressed cell, an item in
            // it, and the cursor on that cell, or on its row when the cursor spans full rows. With
            // it, a press that was not dragged will do, but the left button must still come up
            // over a cell or the body.
            if (press) {
                if (press->button == id && press->hit.column == -2) {
                    EnsureVisible(cursor);
                } else if (press->button == id && !anywhere && press->cell_valid && hit.column == press->column &&
                           hit.row == press->row &&
                           (cursor == hit || (cursor_appearance && cursor_appearance->IsFullRow() &&
                                              cursor.row == hit.row)) &&
                           GetItem(hit)) {
                    click = true;
                } else if (anywhere && !press->dragged && (!left || hit.column >= 0 || hit.column == -6)) {
                    click = true;
                }
                press.reset();
                registry.last_pointer[0] = registry.last_pointer[1] = NOT_SET;
            }
            if (!click) return word | done;
            id = left ? INPUT_DECIDE : INPUT_CANCEL;
            by_mouse = true;
            // With repeat cleared stage 7 cannot refuse the click, and by_mouse takes it past the
            // key checks of stage 8.
            repeat = false;
        }
    } else if (id == INPUT_WHEEL_UP || id == INPUT_WHEEL_DOWN) {
        // 6
        if (!pressed) return word | done;
        by_mouse = true;
    } else if (!pressed) {
        return word | done;
    }
    // 7: decide repeats only on an item that allows it, whatever the limit
    if (repeat) {
        const CMenu2Item* item = GetItem(cursor);
        const bool decide_repeats = item && (item->state & CMenu2Item::state_decide_repeats);
        // Ids other than decide repeat only from 1 up to repeat_limit, so the numeric order of
        // Input_ID is part of this rule: renumbering an id can change whether it repeats.
        if (id < 1 || (id == INPUT_DECIDE ? !decide_repeats : id > repeat_limit)) return word | done;
    }
    // 8
    if (!by_mouse && id == INPUT_DECIDE && decide_needs_key &&
        !(services.key_down(VK_RETURN) || services.key_down(0xC3) || services.pad_down(0))) {
        return word | done;
    }
    if (!by_mouse && id == INPUT_CANCEL && cancel_needs_key &&
        !(services.key_down(VK_ESCAPE) || services.key_down(VK_BACK) || services.key_down(0x20) ||
          services.pad_down(1))) {
        return word | done;
    }
    // 9, 10
    bool filtered = false;
    // A result of 0 means no change. Any other value replaces the id and also switches off the
    // one-column mapping, even when it is the same id: a filter that returns INPUT_LEFT gets left,
    // not page up.
    if (InputFilter) {
        const Input_ID r = InputFilter(*this, id, repeat, by_mouse, false);
        if (r != 0) {
            id = r;
            filtered = true;
        }
    }
    if (!filtered && columns.size() <= 1) id = single_column_id(id);
    // 11: a quick wheel step at the end of a wrapping list stays there
    if (id == INPUT_WHEEL_UP || id == INPUT_WHEEL_DOWN) {
        const bool up = id == INPUT_WHEEL_UP;
        // A step that may go on becomes plain up or down and drops by_mouse, so PerformInput moves
        // with warp set. One that stays keeps its wheel id, for which PerformInput has no case, so
        // nothing moves unless InputOverride replaces it.
        if (!wheel_stays_at_end(up)) {
            id = up ? INPUT_UP : INPUT_DOWN;
            by_mouse = false;
        }
    }
    // 12
    if (InputOverride) {
        const Input_ID r = InputOverride(*this, id, repeat, by_mouse, false);
        if (r != 0) id = r;
    }
    // 13
    PerformInput(id, repeat, by_mouse);
    return word | done;
}

void CMenu2::PerformInput(Input_ID id, bool repeat, bool by_mouse) {
    auto keep = weak_from_this().lock();
    const bool warp = !by_mouse;
    ensure_geometry();
    switch (id) {
    case INPUT_UP:
        // Only a fresh step takes the wrapping move; a held key's repeats use the plain one. The
        // other three directions follow the same rule.
        if (wrap_vertical && !repeat) {
            (void)MoveUpWrap(1, warp, false);
        } else {
            (void)MoveUp(1, warp, false, true);
        }
        break;
    case INPUT_DOWN:
        if (wrap_vertical && !repeat) {
            (void)MoveDownWrap(1, warp, false);
        } else {
            (void)MoveDown(1, warp, false, true);
        }
        break;
    case INPUT_LEFT:
        if (wrap_horizontal && !repeat) {
            (void)MoveLeftWrap(1, warp, false);
        } else {
            (void)MoveLeft(1, warp, false);
        }
        break;
    case INPUT_RIGHT:
        if (wrap_horizontal && !repeat) {
            (void)MoveRightWrap(1, warp, false);
        } else {
            (void)MoveRight(1, warp, false);
        }
        break;
    case INPUT_SCROLL_UP: (void)MoveUp(1, warp, true, false); break;
    case INPUT_SCROLL_DOWN: (void)MoveDown(1, warp, true, false); break;
    case INPUT_SCROLL_LEFT: (void)MoveLeft(1, warp, true); break;
    case INPUT_SCROLL_RIGHT: (void)MoveRight(1, warp, true); break;
    case INPUT_PAGE_UP: (void)MoveUp(GetPageSize().row, warp, true, false); break;
    case INPUT_PAGE_DOWN: (void)MoveDown(GetPageSize().row, warp, true, false); break;
    case INPUT_PAGE_LEFT: (void)MoveLeft(GetPageSize().column, warp, true); break;
    case INPUT_PAGE_RIGHT: (void)MoveRight(GetPageSize().column, warp, true); break;
    // The first and last rows are reached by distance: from row 7 of 10, the first is 7 up and the
    // last is 10 - 1 - 7 = 2 down.
    case INPUT_FIRST_ROW: (void)MoveUp(cursor.row, warp, false, false); break;
    case INPUT_LAST_ROW: (void)MoveDown(row_count - 1 - cursor.row, warp, false, false); break;
    case INPUT_FIRST_COLUMN: (void)MoveLeft(cursor.column, warp, false); break;
    case INPUT_LAST_COLUMN: (void)MoveRight(column_count - 1 - cursor.column, warp, false); break;
    case INPUT_PREV_MENU:
    case INPUT_NEXT_MENU: {
        CWidgets& r = CWidgets::GetInstance();
        CWidget* w = id == INPUT_PREV_MENU ? r.FocusPreviousMenu(this) : r.FocusNextMenu(this);
        // The cast gives null both for no widget and for one that is not a CMenu2, so the pointer
        // is warped only to a grid menu.
        if (auto* m = dynamic_cast<CMenu2*>(w); m && !by_mouse) m->WarpMouseToCursor(false, true);
        break;
    }
    case INPUT_DECIDE: FireSelect(true, decide_anywhere ? nullptr : &cursor, by_mouse); break;
    case INPUT_CANCEL: FireSelect(false, cancel_anywhere ? nullptr : &cursor, by_mouse); break;
    default: break;
    }
}

void CMenu2::FireSelect(bool decide, const GridT* cell, bool by_mouse) {
    if (!OnSelect) return;
    auto keep = weak_from_this().lock();
    // The handler gets a copy because cell may point at the cursor member: if the handler moves
    // the cursor, the cell it was given does not change under it.
    const GridT copy = cell ? *cell : GridT{-1, 0};
    OnSelect(*this, decide, cell ? &copy : nullptr, by_mouse);
}

}  // namespace menu2
