#include "ui/menu2.h"

#include "ui/bokeh.h"

#include <algorithm>
#include <cmath>

namespace menu2 {

// ------------------------------------------------------------------- items

CMenu2Item::CMenu2Item(int32_t id, std::string&& text, D3DCOLOR colour, any::CAny&& value)
    : text(std::move(text)), color(colour), color2(colour), shadow(shadow_of(colour)), id(id),
      value(std::move(value)) {
    value = any::CAny();
}

CMenu2Item::CMenu2Item(int32_t id, std::string&& text, any::CAny&& value)
    : CMenu2Item(id, std::move(text), default_color, std::move(value)) {}

CMenu2Item::~CMenu2Item() = default;

void CMenu2Item::set_field(D3DCOLOR& field, D3DCOLOR value) {
    if (field == value) return;
    field = value;
    revision = static_cast<int32_t>(static_cast<uint32_t>(revision) + 1);
    if (revision == 0) revision = 1;
}

void CMenu2Item::set_color(D3DCOLOR colour) {
    set_field(color, colour);
    set_field(color2, colour);
    set_field(shadow, shadow_of(colour));
}

// ------------------------------------------------------------- appearances

namespace {
int32_t appearance_live = 0;
int32_t appearance_sequence = 0;
}  // namespace

CAppearance::CAppearance() {
    std::lock_guard lock(toolkit_lock());
    ++appearance_live;
    id = ++appearance_sequence;
}

CAppearance::~CAppearance() {
    std::lock_guard lock(toolkit_lock());
    if (--appearance_live == 0) appearance_sequence = 0;
}

int32_t CAppearance::live_count() {
    std::lock_guard lock(toolkit_lock());
    return appearance_live;
}

void CCursorAppearance::set_position(float new_x, float new_y) {
    if (!dirty && new_x == x && new_y == y) return;
    x = new_x;
    y = new_y;
    dirty = true;
}

// ------------------------------------------------------------------ capture

void capture_t::release() {
    CWidgets::ReleaseCapture(this);
    balloon.reset();
    id = -1;
    data = 0;
}

// --------------------------------------------------------------- grid menu

CMenu2::CMenu2() = default;

bool CMenu2::IsCovered() {
    if (!IsEnabled()) return false;
    return CWidgets::GetInstance().Locate(this);
}

void CMenu2::SetActive(bool value) {
    std::lock_guard lock(GetLock());
    const bool was = enabled;
    enabled = value;
    if (value && !was) CWidgets::GetInstance().RaiseFirstEnabled();
}

CMenu2::items_t::iterator CMenu2::items_begin() {
    flags |= flag_cursor_stale | flag_items_touched;
    return items.begin();
}

CMenu2::items_t::iterator CMenu2::items_end() {
    flags |= flag_cursor_stale | flag_items_touched;
    return items.end();
}

CMenu2Item* CMenu2::item_at(size_t index) { return index < items.size() ? items[index].get() : nullptr; }

CMenu2Item* CMenu2::item_at_cell(GridT cell) {
    if (cell.row < 0) return nullptr;
    if (cell.column < 0) {
        return static_cast<size_t>(cell.row) < row_labels.size() ? row_labels[static_cast<size_t>(cell.row)].get()
                                                                  : nullptr;
    }
    if (column_count <= 0 || cell.column >= column_count) return nullptr;
    const int64_t index = int64_t(cell.row) * column_count + cell.column;
    return item_at(static_cast<size_t>(index));
}

CMenu2Item* CMenu2::item_at_point(float x, float y) {
    update_layout();
    if (!(cell_width > 0.0f) || !(cell_height > 0.0f)) return nullptr;
    const float column = std::floor((x - origin.x) / cell_width);
    const float row = std::floor((y - origin.y) / cell_height);
    if (!std::isfinite(column) || !std::isfinite(row) || column < 0.0f || row < 0.0f || column > 1e6f ||
        row > 1e6f) {
        return nullptr;
    }
    return item_at_cell({first_visible.column + int32_t(column), first_visible.row + int32_t(row)});
}

GridT CMenu2::cursor_position() {
    update_layout();
    return cursor_cell;
}

CMenu2Item* CMenu2::current_item() { return item_at_cell(cursor_position()); }

CMenu2Item* CMenu2::focused_item() {
    const GridT cell = cursor_position();
    if (cell.column < 0) return item_at_cell({-1, cell.row});
    return item_at_cell(cell);
}

void CMenu2::update_layout() {
    if (flags & flag_items_stale) {
        if (Relayout) Relayout(*this);
        if ((flags & flag_items_stale) && Relayout) Relayout(*this);
    }
    if (flags & (flag_group_stale | flag_scroll_stale)) {
        if (UpdateScroll) UpdateScroll(*this);
    }
    if (!(flags & flag_cursor_stale)) return;
    if (RecomputeCursorCell) RecomputeCursorCell(*this);
    flags &= ~flag_cursor_stale;
    const D3DXVECTOR2 pixel{float(cursor_cell.column - first_visible.column) * cell_width + origin.x,
                            float(cursor_cell.row - first_visible.row) * cell_height + origin.y};
    if (pixel.x != cursor_pixel.x || pixel.y != cursor_pixel.y) {
        cursor_pixel = pixel;
        if (cursor) {
            cursor->set_position(pixel.x, pixel.y);
            cursor->reset_animation();
        }
    }
    const CMenu2Item* item = item_at_cell(cursor_cell);
    cursor_visible = focused && !(item && (item->state & CMenu2Item::state_disabled));
    if (scroll_bar) {
        if (scroll_bar->visible != scrollable) {
            scroll_bar->visible = scrollable;
            if (scroll_bar->notify) scroll_bar->notify();
        }
        if (scroll_bar->style != scroll_style) {
            scroll_bar->style = scroll_style;
            if (scroll_bar->notify) scroll_bar->notify();
        }
    }
}

// ------------------------------------------------------------------- bokeh

namespace {
bokeh_hook_t& bokeh_hook() {
    static bokeh_hook_t hook;
    return hook;
}
}  // namespace

void SetBokehHook(bokeh_hook_t hook) { bokeh_hook() = std::move(hook); }

void DrawBokeh(const RECT& outer, const RECT& inner) {
    if (bokeh_hook()) {
        bokeh_hook()(outer, inner);
        return;
    }
    // Kept to the end of the process: the render target outlives every box.
    static auto* holder = new std::shared_ptr<CVirtual>();
    (void)DrawBokeh(*holder, outer, 1.0f);
}

}  // namespace menu2
