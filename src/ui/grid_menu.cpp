/*
 * Keeps a grid of item columns with optional row labels on the left and a header row on top, and
 * lays it out, scrolls it and draws it. A changed font, size or header only raises bits in
 * state_flags; Draw settles them later through UpdateChrome, which runs AutoSize, then
 * update_layout, which brings Relayout and UpdateScroll up to date before it places the cursor.
 * Each axis has a requested scroll target and an applied offset, possibly snapped to whole cells,
 * and only the applied one places cells on screen. Geometry getters run ensure_geometry first, so
 * they may be called straight after a setter. FLT_MIN in a size or position marks a value that
 * AutoSize still has to measure or centre.
 */
#include "ui/grid_menu.h"

#include "device/texture.h"
#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "platform/win32.h"
#include "ui/draw_state.h"

#include <algorithm>
#include <cmath>

namespace menu2 {

namespace {

// The space that positions are given in: clips are clamped to it and AutoSize centres in it.
constexpr float base_screen_width = 1280.0f, base_screen_height = 720.0f;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
float round_away(float v) { return std::round(v); }

// Only the high bit of a state byte means pressed, as in DirectInput; the other bits are ignored.
bool held(BYTE b) { return (b & 0x80) != 0; }

// A function-local static is built at the first call, so the slot can be used whatever the order
// in which global objects are initialised.
dunvel::hook_slot<grid_menu_services_i*>& registered_services() {
    static dunvel::hook_slot<grid_menu_services_i*> slot{"ui/grid_menu.grid_menu_services"};
    return slot;
}

// Clamps before the cast, which then only drops the fraction: 100.9 becomes 100 and -3 becomes 0.
// An area wholly off the screen collapses to an empty rectangle.
RECT clamp_to_screen(float l, float t, float r, float b) {
    const auto cx = [](float v) { return LONG(std::clamp(v, 0.0f, base_screen_width)); };
    const auto cy = [](float v) { return LONG(std::clamp(v, 0.0f, base_screen_height)); };
    return {cx(l), cy(t), cx(r), cy(b)};
}

}  // namespace

// ------------------------------------------------------------- services

bool grid_menu_services_i::key_down(int vk) { return held(dunvel::input_services::devices().keys[vk & 0xFF]); }
bool grid_menu_services_i::pad_down(int button) {
    // The range tests come before the array access, so an unknown button number simply reads as
    // up.
    return button >= 0 && size_t(button) < DIApplication::pad_button_count &&
           held(dunvel::input_services::devices().pad_buttons[button]);
}
double grid_menu_services_i::now() { return CWidgets::GetInstance().clock(); }
// The system's own drag threshold: how far the pointer must travel with the button down before it
// counts as a drag.
int32_t grid_menu_services_i::drag_x() { return GetSystemMetrics(SM_CXDRAG); }
int32_t grid_menu_services_i::drag_y() { return GetSystemMetrics(SM_CYDRAG); }

grid_menu_services_i* set_grid_menu_services(grid_menu_services_i* services) { return registered_services().set(services); }

// Without a registered service the plain base class answers, so callers need no null check. A
// registered object is used through its pointer and has to stay alive while it is registered.
grid_menu_services_i& grid_menu_services() {
    static grid_menu_services_i stand_in;
    grid_menu_services_i* s = registered_services().get();
    return s ? *s : stand_in;
}

// ---------------------------------------------------------- construction

CMenu2::CMenu2(D3DXVECTOR2 position, D3DXVECTOR2 view, OnSelect_t on_select)
    : CWidget(position.x, position.y), OnSelect(std::move(on_select)), view_width(view.x), view_height(view.y) {
    std::lock_guard lock(GetLock());
    (void)SetColumnCount(1);
    SetDefaultFrame();
    SetDefaultCursor();
    SetDefaultScrollBars(0, 1);
    SetDefaultArrows(0, 1, 2, 3);
    DrawItem = CDefaultDraw{};
    ShowItemBalloon = CDefaultBalloon{};
    // Every bit is set, replacing whatever the setters above raised, so that the first
    // UpdateChrome runs all of its steps.
    state_flags = 0xFFFFFFFFu;
}

CMenu2::~CMenu2() {
    std::lock_guard lock(GetLock());
    if (hover.balloon) CWidgets::GetInstance().WithdrawBalloon(hover.balloon);
    press.reset();
    row_labels.clear();
    for (column_t& c : columns) {
        c.items.clear();
        c.header.reset();
    }
}

// The view size may still be FLT_MIN here; F_SIZE makes UpdateChrome hand the frame the measured
// size once AutoSize has run.
void CMenu2::SetDefaultFrame() {
    frame = std::make_shared<CStandardFrameAppearance>(view_width, view_height);
    state_flags |= F_SIZE | F_CHROME;
}

void CMenu2::SetDefaultCursor() { SetCursorAppearance(std::make_shared<CStandardCursorAppearance>()); }

void CMenu2::SetDefaultScrollBars(int32_t vertical, int32_t horizontal) {
    // Slot 0 is the vertical bar and slot 1 the horizontal one wherever bars is indexed; the
    // arguments only choose the orientation code given to each appearance.
    const int32_t orientation[2] = {vertical, horizontal};
    for (int i = 0; i < 2; ++i) {
        bars[i].appearance = std::make_shared<CStandardScrollBarAppearance>(0.0f, 0.0f, 0.25f, 0.25f, 0.25f, 0.25f,
                                                                            orientation[i], 0.0f);
    }
    state_flags |= F_CHROME;
}

void CMenu2::SetDefaultArrows(int32_t up, int32_t left, int32_t down, int32_t right) {
    // The slot order up, left, down, right is fixed: UpdateChrome and Draw address the arrows by
    // these indexes.
    const int32_t direction[4] = {up, left, down, right};
    for (int i = 0; i < 4; ++i) arrows[i].appearance = std::make_shared<CStandardButtonAppearance>(direction[i]);
    state_flags |= F_CHROME;
}

std::shared_ptr<CMenu2> MakeSharedMenu(D3DXVECTOR2 position, D3DXVECTOR2 view, CMenu2::OnSelect_t on_select) {
    return std::make_shared<CMenu2>(position, view, std::move(on_select));
}

bool CMenu2::IsCovered() {
    if (!IsEnabled()) return false;
    return CWidgets::GetInstance().Locate(this);
}

void CMenu2::SetActive(bool value) {
    std::lock_guard lock(GetLock());
    const bool was = enabled;
    enabled = value;
    // Runs only on the change from disabled to enabled; passing true again leaves the widget order
    // alone.
    if (value && !was) CWidgets::GetInstance().RaiseFirstEnabled();
}

// ----------------------------------------------------------------- items

bool CMenu2::SetColumnCount(int32_t n) {
    // At least one column remains. A count that would cut off the current column is refused: with
    // current column 2, a count of 2 returns false and 3 is accepted. The label group, -1, never
    // blocks a change.
    n = std::max(n, 1);
    if (current_column >= 0 && current_column >= n) return false;
    if (size_t(n) != columns.size()) state_flags |= F_LAYOUT;
    const size_t old = columns.size();
    // Shrinking destroys the dropped columns with their items and headers, so pointers obtained
    // from GetItem for them end here.
    columns.resize(size_t(n));
    for (size_t i = old; i < columns.size(); ++i) {
        // A new column gets a header without text, so header lookups find an object while Relayout
        // still reserves no header row for it.
        columns[i].header = std::make_unique<CMenu2Item>(0, std::string(), any::CAny());
    }
    return true;
}

// Row labels and headers do not count: a menu with labels alone is empty here, and UpdateChrome
// then hides its vertical bar.
bool CMenu2::HasItems() const {
    return std::any_of(columns.begin(), columns.end(), [](const column_t& c) { return !c.items.empty(); });
}

// A negative current column stands for the row labels, as it does in AddItem and
// ClearCurrentGroup.
int32_t CMenu2::GetCurrentGroupSize() const {
    if (current_column < 0) return int32_t(row_labels.size());
    return size_t(current_column) < columns.size() ? int32_t(columns[size_t(current_column)].items.size()) : 0;
}

void CMenu2::ClearCurrentGroup() {
    state_flags |= F_CLEARED;
    // The balloon is withdrawn while hover still names it, and hover is reset before the items it
    // may refer to are destroyed.
    if (hover.balloon) CWidgets::GetInstance().WithdrawBalloon(hover.balloon);
    hover = {};
    if (current_column < 0) {
        row_labels.clear();
    } else if (size_t(current_column) < columns.size()) {
        columns[size_t(current_column)].items.clear();
    }
}

// With three columns, -1 to 2 are accepted; any other value is ignored and the current group
// stays.
void CMenu2::SelectColumn(int32_t column) {
    if (column >= -1 && column < int32_t(columns.size())) current_column = column;
}

void CMenu2::AddItem(std::unique_ptr<CMenu2Item> item) {
    // A null item is dropped without touching flags or hover. Otherwise ownership passes to the
    // current group, at whose end the item is placed.
    if (!item) return;
    state_flags |= F_CLEARED;
    if (hover.balloon) CWidgets::GetInstance().WithdrawBalloon(hover.balloon);
    hover = {};
    item->revision = 1;
    if (current_column < 0) {
        row_labels.push_back(std::move(item));
    } else if (size_t(current_column) < columns.size()) {
        columns[size_t(current_column)].items.push_back(std::move(item));
    }
}

// Takes ownership even when it returns false; the item then dies with the parameter. On success
// the previous header is destroyed, and so are pointers to it.
bool CMenu2::SetHeader(int32_t column, std::unique_ptr<CMenu2Item> item) {
    if (column < 0 || size_t(column) >= columns.size()) return false;
    if (!item) item = std::make_unique<CMenu2Item>(0, std::string(), any::CAny());
    columns[size_t(column)].header = std::move(item);
    // Whether any header has text decides if a header row takes height, so a new header can move
    // all the cells.
    state_flags |= F_LAYOUT;
    return true;
}

// Column -1 addresses the row labels and row -1 the headers; the corner with both at -1 is null.
// Columns may differ in length, so a cell within row_count can be null too. The pointer is
// borrowed and lasts only as long as the item stays in its group.
CMenu2Item* CMenu2::GetItem(GridT cell) const {
    if (cell.column == -1) {
        return cell.row >= 0 && size_t(cell.row) < row_labels.size() ? row_labels[size_t(cell.row)].get() : nullptr;
    }
    if (cell.column < 0 || size_t(cell.column) >= columns.size()) return nullptr;
    const column_t& c = columns[size_t(cell.column)];
    if (cell.row == -1) return c.header.get();
    return cell.row >= 0 && size_t(cell.row) < c.items.size() ? c.items[size_t(cell.row)].get() : nullptr;
}

CMenu2Item* CMenu2::EditItem(GridT cell) {
    // The menu cannot see writes made through the returned pointer, so the bit is raised
    // beforehand, even for a cell that turns out not to exist. A later write through a kept
    // pointer raises nothing.
    state_flags |= F_TOUCHED;
    return GetItem(cell);
}

void CMenu2::SetFont(int32_t height, float scale) {
    font = CreateSharedFont({height, 2, false, true, 0, scale, 0});
    // Without a fixed cell height the rows take the font's line height, so a new font can change
    // the layout.
    state_flags |= F_LAYOUT;
}

// Made at first use. When the creation yields nothing, the next call tries again, and callers have
// to cope with null: layout then assumes a line of 24 and Draw leaves out cursor and items.
D3DFont* CMenu2::Font() {
    if (!font) font = CreateSharedFont({20, 1, false, true, 0, std::nanf(""), 0});
    return font.get();
}

void CMenu2::SetFixedCellSize(float width, float height) {
    // Repeating the same size costs no new layout. A width or height of 0 or less means automatic,
    // which Relayout decides for each separately.
    if (width == fixed_cell_width && height == fixed_cell_height) return;
    fixed_cell_width = width;
    fixed_cell_height = height;
    state_flags |= F_LAYOUT | F_SIZE;
}

void CMenu2::SetWrap(bool horizontal, bool vertical) {
    if (horizontal == wrap_horizontal && vertical == wrap_vertical) return;
    wrap_horizontal = horizontal;
    wrap_vertical = vertical;
    // Wrapping changes no geometry here, only which arrows UpdateChrome shows.
    state_flags |= F_CHROME;
}

void CMenu2::SetViewSize(float width, float height) {
    if (width == view_width && height == view_height) return;
    view_width = width;
    view_height = height;
    state_flags |= F_LAYOUT | F_SIZE;
}

// Colours the items present now with opaque black; one added afterwards keeps its own shadow
// colour.
void CMenu2::SetAllShadowColours() {
    const auto set = [](std::unique_ptr<CMenu2Item>& i) {
        if (i) i->set_shadow_color(0xFF000000);
    };
    for (column_t& c : columns) {
        set(c.header);
        for (auto& i : c.items) set(i);
    }
    for (auto& i : row_labels) set(i);
}

// Gives (0, 0) for an empty text or a missing font. The font's draw flags are used as they are,
// whereas AutoSize masks some of them out, so the two may measure differently.
std::pair<int32_t, int32_t> CMenu2::MeasureItemText(const CMenu2Item& item) {
    D3DFont* f = Font();
    if (!f || item.text.empty()) return {0, 0};
    const uint32_t flags = f->draw_flags | (item.state & 0x800 ? 0x4000000u : 0u);
    return text_services().measure(*f, item.text.data(), item.text.data() + item.text.size(), flags);
}

// Any kind other than the two integers reads as 0, which a stored 0 also gives. Since
// SetItemUserValue stores unsigned, a -1 goes in as the largest uint64 and comes back here as -1.
int64_t CMenu2::ItemUserValue(const CMenu2Item& item) {
    if (item.value.kind() == any::CAny::kInt64) return item.value.int64();
    if (item.value.kind() == any::CAny::kUInt64) return int64_t(item.value.uint64());
    return 0;
}

void CMenu2::SetItemUserValue(CMenu2Item& item, uint64_t value) { item.value = any::CAny(value); }

int32_t CMenu2::rows_of(int32_t column) const {
    if (column == -1) return int32_t(row_labels.size());
    if (column < 0 || size_t(column) >= columns.size()) return 0;
    return int32_t(columns[size_t(column)].items.size());
}

// A cell without an item counts as selectable, such as one below the end of a short column; only
// an existing item can refuse.
bool CMenu2::selectable(GridT cell) const {
    const CMenu2Item* i = GetItem(cell);
    return !i || !(i->state & CMenu2Item::state_unselectable);
}

// An inactive group gives 2 whatever the focus is; within an active one, 0 is focused and 1 is
// not.
int32_t CMenu2::DrawState() const { return !group_active ? 2 : focused ? 0 : 1; }

// ----------------------------------------------------------------- layout

void CMenu2::ensure_geometry() {
    // Relayout clears F_LAYOUT first and may raise other bits at its end, so a second pass runs
    // only if the bit is set again; the cap of two rules out an endless loop.
    for (int i = 0; i < 2 && (state_flags & F_LAYOUT); ++i) Relayout();
    // Comes after the layout because the scroll range is computed from the content and available
    // sizes.
    if (state_flags & (F_SCROLL | F_POSITION)) UpdateScroll();
}

void CMenu2::update_layout() {
    ensure_geometry();
    if (!(state_flags & F_CURSOR)) return;
    (void)SetCursor(cursor, false);
    // Cleared after SetCursor, so a bit raised during that call does not cause another round.
    state_flags &= ~F_CURSOR;
    // Counted from the first visible cell, as in draw_cells, so that cursor and cell meet: column
    // 5 with 3 first visible, a width of 100 and an origin of 40 gives 240.
    const float x = float(cursor.column - first_visible.column) * cell_width + origin_x;
    const float y = float(cursor.row - first_visible.row) * cell_height + origin_y;
    if (x != cursor_param.x || y != cursor_param.y) {
        cursor_param.x = x;
        cursor_param.y = y;
        cursor_param.transform = nullptr;
    }
    const CMenu2Item* item = GetItem(cursor);
    // A disabled item under the cursor hides it; a cell without an item does not.
    cursor_drawable = show_cursor && !(item && (item->state & CMenu2Item::state_disabled));
    // Only the standard appearance has these fields; another kind of cursor gets no state from
    // here.
    if (auto* c = dynamic_cast<CStandardCursorAppearance*>(cursor_appearance.get())) {
        const bool fixed = !(group_active && focused);
        if (c->fixed_colour != fixed) {
            c->fixed_colour = fixed;
            c->RestartPulse();
        }
        const int32_t state = DrawState();
        if (c->state != state) {
            c->state = state;
            c->RestartPulse();
        }
        c->RestartPulse();
    }
}

void CMenu2::Relayout() {
    state_flags &= ~F_LAYOUT;
    bool changed = false;
    // Records whether any result differs from the last layout, so that dependent work is requested
    // only after a real change.
    const auto store = [&changed](auto& field, auto value) {
        if (field != value) changed = true;
        field = value;
    };
    // The longest group sets the row count: columns of 3 and 7 items beside 5 labels make 7 rows.
    int32_t rows = int32_t(row_labels.size());
    for (const column_t& c : columns) rows = std::max(rows, int32_t(c.items.size()));
    store(column_count, int32_t(columns.size()));
    store(row_count, rows);
    const float columns_f = float(std::max(column_count, 1));
    // FLT_MIN waits for measuring and counts as automatic until then.
    if (label_width > 0.0f && label_width != FLT_MIN) {
        // A given label width is taken off first and the columns share the rest: a view of 600
        // with labels of 120 leaves 480, or 120 for each of 4 columns.
        store(label_used, label_width);
        store(available_width, std::max(view_width - label_width, 0.0f));
        store(cell_width, fixed_cell_width > 0.0f ? fixed_cell_width : std::max(available_width / columns_f, 1.0f));
    } else {
        // Automatic labels take as much as one cell, but only if some label has text: a view of
        // 600 with 4 columns is divided by 5, giving cells and labels of 120 each.
        const bool labels =
            std::any_of(row_labels.begin(), row_labels.end(), [](const auto& i) { return i && !i->text.empty(); });
        const int32_t lc = labels ? 1 : 0;
        store(cell_width, fixed_cell_width > 0.0f ? fixed_cell_width
                                                  : std::max(view_width / float(std::max(column_count + lc, 1)), 1.0f));
        store(label_used, cell_width * float(lc));
        store(available_width, std::max(view_width - label_used, 0.0f));
    }
    D3DFont* f = Font();
    // A fixed height wins, then the font's line height, then 24 when there is no font.
    store(cell_height, fixed_cell_height > 0.0f ? fixed_cell_height : f ? LineHeight(*f) : 24.0f);
    const bool headers = std::any_of(columns.begin(), columns.end(),
                                     [](const column_t& c) { return c.header && !c.header->text.empty(); });
    store(header_used, header_height > 0.0f && header_height != FLT_MIN ? header_height : headers ? cell_height : 0.0f);
    store(available_height, std::max(view_height - header_used, 0.0f));
    // The content is never smaller than the available area, so the scroll range cannot be
    // negative. Four fixed cells of 150 in 480 make 600 and leave a range of 120.
    store(content_width, std::max(available_width, cell_width * columns_f));
    store(content_height, std::max(cell_height * float(std::max(row_count, 1)), available_height));
    // An overflow below one pixel counts as rounding and does not scroll: three cells of 33.4 in
    // 100 stay put.
    store(scroll_h, content_width - available_width >= 1.0f);
    store(scroll_v, content_height - available_height >= 1.0f);
    if (changed) {
        state_flags |= 0x6000F30;
        if (cursor_appearance && cursor_appearance->IsFullRow()) state_flags |= F_SCROLL;
    }
    // Raised even when nothing changed; Draw answers it by giving the cursor appearance its size.
    state_flags |= F_GEOMETRY;
}

void CMenu2::UpdateScroll() {
    // Tested before the next line clears the bit: bars and arrows are placed relative to the menu
    // and have to move with it.
    if (state_flags & F_POSITION) state_flags |= F_CHROME;
    // Cleared before set_target, whose OnScroll callback may call a getter that runs
    // ensure_geometry; with the bits still set that would enter this method again.
    state_flags &= ~(F_SCROLL | F_POSITION);
    // Forced, because the stored target has to be clamped and snapped again to sizes that may have
    // changed even though the target did not.
    set_target(target_x, target_y, true);
    const auto first = [](float applied, float cell, int32_t count) {
        // Rounds to the nearest cell, so with cells of 100 an offset of 240 starts at cell 2 and
        // 260 at cell 3. The cap at count makes the draw loops end at once when nothing is left.
        return std::min(count, int32_t(std::trunc(applied / cell + 0.5f)));
    };
    first_visible = {first(applied_x, cell_width, column_count), first(applied_y, cell_height, row_count)};
    // Screen position of the first visible cell, possibly left of the cell area: position 100,
    // labels 120, offset 240 and cells of 100 give 120 + 100 - 240 + 200 = 180, which is 40 before
    // the area's edge at 220; the clip cuts that part.
    origin_x = (view_width - available_width) + position[0] - applied_x + float(first_visible.column) * cell_width;
    origin_y = (view_height - available_height) + position[1] - applied_y + float(first_visible.row) * cell_height;
    const float px = position[0], py = position[1];
    cell_area = {px + label_used, py + header_used, px + view_width, py + view_height};
    // With nothing scrolled above it, the first row keeps the ink a glyph
    // puts above its line (a kana's top); a row scrolled away stays hidden.
    const float top_margin = applied_y <= 0.0f ? 2.0f : 0.0f;
    clip_cells = clamp_to_screen(cell_area.left, cell_area.top - top_margin, cell_area.right, cell_area.bottom);
    // Labels scroll with the rows, so they are cut at the cell area's top and bottom, but they
    // keep their place sideways.
    clip_labels = clamp_to_screen(px, cell_area.top, px + label_used, cell_area.bottom);
    // A title fills its row to the edge, and a glyph's ink may stand a pixel
    // or two beyond the font's line (a kana's top, a digit's right side):
    // the title's clip leaves that margin so that no title is shaved.
    clip_headers = clamp_to_screen(cell_area.left - 2, py - 2, cell_area.right + 2, py + header_used);
}

void CMenu2::AutoSize() {
    D3DFont* f = nullptr;
    // The font is fetched only when something waits for measuring. The labels have to be measured
    // before the view width and the header before the view height, since the totals include them.
    const bool measuring = label_width == FLT_MIN || header_height == FLT_MIN || view_width == FLT_MIN ||
                           view_height == FLT_MIN;
    if (measuring) f = Font();
    const float line = f ? LineHeight(*f) : 24.0f;
    // A missing item, an empty text or a missing font measures 0.
    const auto width_of = [&](const CMenu2Item* i) -> float {
        if (!f || !i || i->text.empty()) return 0.0f;
        const uint32_t flags = (f->draw_flags & ~7u) | 0x10000u | (i->state & 0x800 ? 0x4000000u : 0u);
        return float(text_services().measure(*f, i->text.data(), i->text.data() + i->text.size(), flags).first);
    };
    bool sized = false;
    if (label_width == FLT_MIN) {
        float w = 0.0f;
        for (const auto& i : row_labels) w = std::max(w, width_of(i.get()));
        // The result replaces the marker, so this happens once; labels added later do not widen
        // the column unless FLT_MIN is set again.
        label_width = w;
        sized = true;
    }
    if (header_height == FLT_MIN) {
        // Only a header row with some text takes a line.
        const bool headers = std::any_of(columns.begin(), columns.end(),
                                         [](const column_t& c) { return c.header && !c.header->text.empty(); });
        header_height = headers ? line : 0.0f;
        sized = true;
    }
    if (view_width == FLT_MIN) {
        float w = 0.0f;
        for (const column_t& c : columns) {
            w = std::max(w, width_of(c.header.get()));
            for (const auto& i : c.items) w = std::max(w, width_of(i.get()));
        }
        // Adding 0.9 before the cut rounds up almost any fraction: 200.2 becomes 201, while 200.05
        // stays 200.
        view_width = std::trunc(w + label_width + 0.9f);
        sized = true;
    }
    if (view_height == FLT_MIN) {
        float h = float(row_labels.size()) * line;
        for (const column_t& c : columns) h = std::max(h, float(c.items.size()) * line);
        view_height = std::trunc(h + header_height + 0.9f);
        sized = true;
    }
    if (sized) state_flags |= F_LAYOUT | F_SIZE;
    if (position[0] == FLT_MIN) {
        // Needs the final width, hence after the measuring: a width of 400 gives 440.5, cut to
        // 440. The marker is gone afterwards, so a later resize does not centre the menu again.
        position[0] = std::trunc((base_screen_width - view_width) * 0.5f + 0.5f);
        state_flags |= F_POSITION;
    }
    if (position[1] == FLT_MIN) {
        position[1] = std::trunc((base_screen_height - view_height) * 0.5f + 0.5f);
        state_flags |= F_POSITION;
    }
}

void CMenu2::SetScrollTarget(float x, float y) {
    ensure_geometry();
    set_target(x, y, false);
}

void CMenu2::set_target(float x, float y, bool force) {
    // An axis that does not scroll is held at 0. For one that does, Relayout found a range of at
    // least 1, so the clamp's bounds are in order.
    y = scroll_v ? std::clamp(y, 0.0f, content_height - available_height) : 0.0f;
    x = scroll_h ? std::clamp(x, 0.0f, content_width - available_width) : 0.0f;
    // Compared after clamping, so repeated requests beyond the end neither apply nor notify again.
    const bool changed = x != target_x || y != target_y;
    if (!changed && !force) return;
    target_x = x;
    target_y = y;
    ApplyScroll();
    if (changed && OnScroll) {
        // The callback may drop the last outside reference to the menu; this one keeps it alive
        // until the call has returned.
        auto keep = weak_from_this().lock();
        OnScroll(*this, {target_x, target_y}, {applied_x, applied_y});
    }
}

void CMenu2::ApplyScroll() {
    const auto apply = [](float t, bool snap, float cell) {
        // Snapping goes to whole cells, otherwise to whole pixels: with cells of 50, a target of
        // 130 applies as 150 when snapped and as 130 when not. The target itself keeps the
        // unsnapped value.
        return snap && cell > 0.0f ? round_away(t / cell) * cell : round_away(t);
    };
    const float x = apply(target_x, snap_h, cell_width), y = apply(target_y, snap_v, cell_height);
    // Small target moves that end on the same applied offset cause no further work.
    if (x == applied_x && y == applied_y) return;
    applied_x = x;
    applied_y = y;
    state_flags |= 0x6000F30;
    CWidgets::GetInstance().force_move = true;
}

// Follows the applied scroll and checks no bounds, so the result may lie outside the view. Row or
// column -1 gives the place one cell before the first, not that of the header or label.
RECTF CMenu2::GetCellRect(GridT cell) {
    ensure_geometry();
    const float x = position[0] + label_used - applied_x + float(cell.column) * cell_width;
    const float y = position[1] + header_used - applied_y + float(cell.row) * cell_height;
    return {x, y, x + cell_width, y + cell_height};
}

CMenu2::clipped_t CMenu2::GetCellRectClipped(GridT cell) {
    // GetCellRect also refreshes cell_area, so it has to come before the clip. When the last
    // result is false, the clipped rectangle may have crossed edges and is not usable.
    const RECTF r = GetCellRect(cell);
    const RECTF c{std::max(r.left, cell_area.left), std::max(r.top, cell_area.top), std::min(r.right, cell_area.right),
                  std::min(r.bottom, cell_area.bottom)};
    return {r, c, c.left < c.right && c.top < c.bottom};
}

// Scrolls by the smallest amount that brings the cell in, ignoring overhangs of up to one pixel: a
// right edge 60 beyond the area adds 60 to the target. For a cell larger than the area, an
// overhang on the left or top is settled first.
void CMenu2::EnsureVisible(GridT cell) {
    const RECTF r = GetCellRect(cell);
    float x = target_x, y = target_y;
    if (cell_area.left - r.left > 1.0f) {
        x -= cell_area.left - r.left;
    } else if (r.right - cell_area.right > 1.0f) {
        x += r.right - cell_area.right;
    }
    if (cell_area.top - r.top > 1.0f) {
        y -= cell_area.top - r.top;
    } else if (r.bottom - cell_area.bottom > 1.0f) {
        y += r.bottom - cell_area.bottom;
    }
    SetScrollTarget(x, y);
}

bool CMenu2::EnsureVisiblePaged(GridT cell) {
    constexpr float f = 0.25f;
    ensure_geometry();
    const float remembered_x = target_x, remembered_y = target_y;
    // Taken before EnsureVisible, which may already scroll; zones and half-page steps are measured
    // from where the view stood at the call.
    const float ax = applied_x, ay = applied_y;
    EnsureVisible(cell);
    const float mx = f * available_width, my = f * available_height;
    const float rx = float(cell.column) * cell_width - ax, ry = float(cell.row) * cell_height - ay;
    // A cell in the first quarter of the area, or before it, pages back by half an area, one in
    // the last quarter or beyond pages forward, and the middle half does not page.
    const float dx = rx < mx ? -0.5f : rx > available_width - mx ? 0.5f : 0.0f;
    const float dy = ry < my ? -0.5f : ry > available_height - my ? 0.5f : 0.0f;
    if (dx == 0.0f && dy == 0.0f) return target_x != remembered_x || target_y != remembered_y;
    SetScrollTarget(dx < 0.0f ? content_width : dx > 0.0f ? 0.0f : ax, dy < 0.0f ? content_height : dy > 0.0f ? 0.0f : ay);
    EnsureVisible(cell);
    // Steps half an area and rounds to a whole cell: from 200 with an area of 400 and cells of 50,
    // row 11 lies at 350, beyond 300, so the new target is (200 + 200) / 50 * 50 = 400.
    const auto paged = [](float a, float d, float size, float c) { return std::trunc(round_away((a + d * size) / c) * c); };
    SetScrollTarget(dx != 0.0f ? paged(ax, dx, available_width, cell_width) : ax,
                    dy != 0.0f ? paged(ay, dy, available_height, cell_height) : ay);
    // Half an area may not reach a distant cell, so the cell is brought in once more from the new
    // position.
    EnsureVisible(cell);
    // True when the target moved, even if snapping left the applied offset where it was.
    return target_x != remembered_x || target_y != remembered_y;
}

// A configured page size above 0 wins; otherwise it is the number of whole cells that fit, at
// least 1: an area of 250 with cells of 100 gives 2.
GridT CMenu2::GetPageSize() {
    ensure_geometry();
    const auto fit = [](int32_t page, float avail, float cell) {
        if (page > 0) return page;
        return cell > 0.0f ? std::max(int32_t(avail / cell), 1) : 1;
    };
    return {fit(page_columns, available_width, cell_width), fit(page_rows, available_height, cell_height)};
}

// Gives the requested offset after clamping, which differs from the applied one while snapping or
// rounding moves it.
D3DXVECTOR2 CMenu2::GetScrollTarget() {
    ensure_geometry();
    return {target_x, target_y};
}

RECTF CMenu2::GetCellArea() {
    ensure_geometry();
    return cell_area;
}

void CMenu2::UpdateChrome() {
    AutoSize();
    update_layout();
    if (state_flags & F_SIZE) {
        state_flags &= ~F_SIZE;
        if (show_frame && frame) {
            frame->SetSize(view_width, view_height);
            const float x = round_away(position[0]), y = round_away(position[1]);
            if (x != frame_param.x || y != frame_param.y) {
                frame_param.x = x;
                frame_param.y = y;
                frame_param.transform = nullptr;
            }
        }
        // The frame's scale also sizes bars and arrows, and it is read after SetSize so that a
        // scale changed there counts in the same frame.
        const float scale = frame ? frame->scale : 1.0f;
        if (scale != chrome_scale) {
            chrome_scale = scale;
            state_flags |= F_CHROME;
        }
    }
    if (!(state_flags & F_CHROME)) return;
    // Several columns may scroll sideways without any items, so that their headers can be reached;
    // vertical scrolling needs items.
    const bool cells_exist = available_width > 0.0f && (HasItems() || columns.size() > 1);
    const bool rows_exist = available_height > 0.0f && HasItems();
    bars[0].shown = show_scroll_bars && rows_exist && scroll_v;
    bars[1].shown = show_scroll_bars && cells_exist && scroll_h;
    for (auto& a : arrows) a.shown = false;
    // An arrow shows only in an active group and only where at least a pixel is left to scroll: at
    // offset 0 of a range of 120, right shows and left does not.
    if (show_arrows && group_active) {
        arrows[1].shown = cells_exist && scroll_h && applied_x >= 1.0f;
        arrows[3].shown = cells_exist && scroll_h && content_width - available_width - applied_x >= 1.0f;
        arrows[0].shown = rows_exist && scroll_v && applied_y >= 1.0f;
        arrows[2].shown = rows_exist && scroll_v && content_height - available_height - applied_y >= 1.0f;
        // With wrapping, the way on from an end leads to the other one, so either arrow brings its
        // partner along.
        if (wrap_horizontal && (arrows[1].shown || arrows[3].shown)) arrows[1].shown = arrows[3].shown = true;
        if (wrap_vertical && (arrows[0].shown || arrows[2].shown)) arrows[0].shown = arrows[2].shown = true;
    }
    // Placement.
    const float c = chrome_scale;
    chrome_layout_t l;
    l.px = position[0], l.py = position[1], l.vw = view_width, l.vh = view_height;
    l.aw = available_width, l.ah = available_height, l.scale = c;
    l.mirror_vertical = mirror_vertical_bar, l.mirror_horizontal = mirror_horizontal_bar;
    // Placed at the origin with the current scale, so the rectangles asked for with it yield sizes
    // only.
    SAppearanceParam unit(0.0f, 0.0f, c, 1.0f);
    if (bars[0].appearance) {
        const RECTF t = bars[0].appearance->GetTrackRect(unit);
        l.tv = t.right - t.left;
        l.vertical_shown = bars[0].shown;
    }
    if (bars[1].appearance) {
        const RECTF t = bars[1].appearance->GetTrackRect(unit);
        l.th = t.bottom - t.top;
        l.horizontal_shown = bars[1].shown;
    }
    const int32_t* md = GetMainFrameData();
    // The stored transform belongs to the old place and is dropped only when place or scale really
    // changes.
    const auto place = [c](SAppearanceParam& p, chrome_position_t at) {
        if (p.x != at.x || p.y != at.y || p.scale != c) {
            p.x = at.x;
            p.y = at.y;
            p.scale = c;
            p.transform = nullptr;
        }
    };
    // Ordered like bars: index 0 is the vertical axis and takes heights, index 1 takes widths.
    const float content[2] = {content_height, content_width}, avail[2] = {available_height, available_width};
    const float applied[2] = {applied_y, applied_x};
    for (int i = 0; i < 2; ++i) {
        auto& b = bars[i];
        if (!b.appearance) continue;
        CScrollBarAppearance& a = *b.appearance;
        if (b.shown) {
            // The thumb's share of the track is the visible share of the content: 400 of 1000
            // gives 0.4.
            const float ratio = content[i] > 0.0f ? std::clamp(avail[i] / content[i], 0.0f, 1.0f) : 1.0f;
            const float range = content[i] - avail[i];
            // The position is in thousandths of the scroll range: 300 applied out of 600 gives
            // 500. A range of 0 gives 0 instead of a division by zero.
            const int32_t pos = range > 0.0f ? saturate_int(applied[i] * 1000.0f / range) : 0;
            // Divided by the scale because the appearance is drawn scaled: (420 - 20) / 2 gives a
            // length of 200.
            const float length = c > 0.0f ? std::trunc(((i == 0 ? l.ah - l.tv : l.aw - l.th)) / c) : 0.0f;
            if (a.thumb_ratio != ratio || a.position != pos || a.length != length || a.maximum != 1000 ||
                a.minimum != 0) {
                a.thumb_ratio = ratio, a.position = pos, a.length = length, a.minimum = 0, a.maximum = 1000;
                a.dirty = true;
            }
        }
        place(b.param, PlaceChromePiece(i == 0 ? chrome_piece_t::vertical_bar : chrome_piece_t::horizontal_bar, l, md,
                                        {b.extra_x, b.extra_y}));
    }
    // Has to keep the slot order of arrows, since both are read with the same index.
    static constexpr chrome_piece_t pieces[4] = {chrome_piece_t::up_arrow, chrome_piece_t::left_arrow,
                                                 chrome_piece_t::down_arrow, chrome_piece_t::right_arrow};
    for (int i = 0; i < 4; ++i) {
        auto& a = arrows[i];
        if (!a.appearance) continue;
        const RECTF bounds = a.appearance->GetBounds(unit);
        place(a.param, PlaceChromePiece(pieces[i], l, md, {a.extra_x, a.extra_y}, bounds.right - bounds.left,
                                        bounds.bottom - bounds.top));
    }
    state_flags &= ~F_CHROME;
}

// ------------------------------------------------------------ notifications

void CMenu2::OnFocus(bool value) {
    auto keep = weak_from_this().lock();
    if (value != focused) {
        // Whether the cursor pulses or holds a fixed colour depends on the focus, and
        // update_layout looks at it again only with this bit. The callback below runs even when
        // the value did not change.
        state_flags |= F_CURSOR;
        focused = value;
    }
    if (OnFocusChange) OnFocusChange(*this, value);
}

void CMenu2::OnGroupActive(bool active) {
    auto keep = weak_from_this().lock();
    // The cursor's draw state and the arrows' visibility both depend on the group being active.
    state_flags |= F_CURSOR | F_CHROME;
    if (frame) frame->dirty = true;
    if (OnGroupActiveChange) OnGroupActiveChange(*this, active);
}

void CMenu2::Advance(double seconds) {
    if (!OnAdvance) return;
    auto keep = weak_from_this().lock();
    OnAdvance(*this, seconds);
}

// ------------------------------------------------------------------ draw

void CMenu2::draw_cells(int32_t state) {
    // Relies on Draw having called Font and UpdateChrome: the font is read without being created,
    // and column_count has to match columns.
    D3DFont* f = font.get();
    ClipRectGuard clip(&clip_cells);
    float x = origin_x;
    for (int32_t col = first_visible.column; col < column_count && x < cell_area.right; ++col, x += cell_width) {
        const column_t& c = columns[size_t(col)];
        float y = origin_y;
        // Stops at this column's own length, so a short column leaves the cells below it empty.
        for (int32_t row = first_visible.row; row < int32_t(c.items.size()) && y < cell_area.bottom;
             ++row, y += cell_height) {
            CMenu2Item* item = c.items[size_t(row)].get();
            if (item) DrawItem(*this, {f, item, state, col, row, x, y, cell_width, cell_height});
        }
    }
    if (label_used != 0.0f) {
        clip.Set(&clip_labels);
        float y = origin_y;
        // Free of the scroll offset, so labels stay at the left edge while their y follows the
        // rows. DrawItem recognises a label by column -1.
        const float lx = position[0] + (view_width - available_width) - label_used;
        for (int32_t row = first_visible.row; row < int32_t(row_labels.size()) && y < cell_area.bottom;
             ++row, y += cell_height) {
            CMenu2Item* item = row_labels[size_t(row)].get();
            if (item) DrawItem(*this, {f, item, state, -1, row, lx, y, label_used, cell_height});
        }
    }
    if (header_used != 0.0f) {
        clip.Set(&clip_headers);
        float hx = origin_x;
        // Headers are the counterpart: x scrolls with the columns, y stays fixed, and row -1 tells
        // DrawItem what it draws.
        const float hy = position[1] + (view_height - available_height) - header_used;
        for (int32_t col = first_visible.column; col < column_count && hx < cell_area.right; ++col, hx += cell_width) {
            CMenu2Item* item = columns[size_t(col)].header.get();
            if (item) DrawItem(*this, {f, item, state, col, -1, hx, hy, cell_width, header_used});
        }
    }
}

void CMenu2::Draw(bool mask_pass) {
    // Any of the callbacks during drawing may release the menu; this reference keeps it alive to
    // the end.
    auto keep = weak_from_this().lock();
    IDirect3DDevice9* d = ui_device();
    if (PreDraw) {
        IDirect3DBaseTexture9* saved = nullptr;
        // The callback may bind another texture. GetTexture adds a reference, hence the Release
        // after putting it back, which happens even when the callback refuses the drawing.
        if (d) (void)d->GetTexture(0, &saved);
        const bool go = PreDraw(*this, mask_pass);
        if (d) {
            d->SetTexture(0, saved);
            if (saved) saved->Release();
        }
        if (!go) return;
    }
    // Runs after PreDraw, so changes that callback makes to items or sizes show in this same
    // frame.
    UpdateChrome();
    {
        DWORD alpha_ref = 0;
        // The old value is restored only if it could be read, so the initial 0 is never written
        // back by mistake.
        const bool read = d && d->GetRenderState(D3DRS_ALPHAREF, &alpha_ref) == D3D_OK;
        if (d) d->SetRenderState(D3DRS_ALPHAREF, 0x80);
        if (show_frame && frame) {
            frame->blur_suppressed = mask_pass;
            DrawAppearance(*frame, frame_param);
        }
        if (show_scroll_bars || show_arrows) {
            // At scale 1 texels meet pixels one to one and point sampling keeps them sharp; any
            // other scale needs smoothing.
            SamplerFilterGuard filter(chrome_scale == 1.0f ? D3DTEXF_POINT : D3DTEXF_LINEAR);
            if (show_scroll_bars) {
                for (auto& b : bars) {
                    if (b.shown && b.appearance) DrawAppearance(*b.appearance, b.param);
                }
            }
            if (show_arrows) {
                for (int i : {1, 3, 0, 2}) {
                    if (arrows[i].shown && arrows[i].appearance) DrawAppearance(*arrows[i].appearance, arrows[i].param);
                }
            }
        }
        if (read) d->SetRenderState(D3DRS_ALPHAREF, alpha_ref);
    }
    // A mask pass ends with frame, bars and arrows. Font is called here to create the font that
    // draw_cells then uses.
    if (!mask_pass && Font()) {
        if (cursor_appearance) {
            if (state_flags & F_GEOMETRY) {
                state_flags &= ~F_GEOMETRY;
                // Done here and not in Relayout; a full-row cursor spans all columns in view, any
                // other a single cell.
                cursor_appearance->SetSize(cursor_appearance->IsFullRow() ? available_width : cell_width, cell_height);
            }
            // Drawn before the items, so that their text lies on top; a cursor scrolled out of the
            // cell area is skipped.
            if (cursor_drawable && GetCellRectClipped(cursor).visible) DrawAppearance(*cursor_appearance, cursor_param);
        }
        if (DrawItem) {
            DWORD z = 0, test = 0, func = 0, ref = 0;
            // All four reads must succeed before any state is restored, so that a value never read
            // cannot be written back.
            const bool read = d && d->GetRenderState(D3DRS_ZWRITEENABLE, &z) == D3D_OK &&
                              d->GetRenderState(D3DRS_ALPHATESTENABLE, &test) == D3D_OK &&
                              d->GetRenderState(D3DRS_ALPHAFUNC, &func) == D3D_OK &&
                              d->GetRenderState(D3DRS_ALPHAREF, &ref) == D3D_OK;
            if (d) {
                d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
                d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
                // Together with the reference of 0 this rejects only fully transparent pixels, so
                // the soft edges of glyphs remain.
                d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
                d->SetRenderState(D3DRS_ALPHAREF, 0);
            }
            draw_cells(DrawState());
            if (read) {
                d->SetRenderState(D3DRS_ZWRITEENABLE, z);
                d->SetRenderState(D3DRS_ALPHATESTENABLE, test);
                d->SetRenderState(D3DRS_ALPHAFUNC, func);
                d->SetRenderState(D3DRS_ALPHAREF, ref);
            }
        }
    }
    // Also runs in a mask pass, which its argument tells, but not when PreDraw refused. Texture
    // stage 0 is protected in the same way as around PreDraw.
    if (PostDraw) {
        IDirect3DBaseTexture9* saved = nullptr;
        if (d) (void)d->GetTexture(0, &saved);
        PostDraw(*this, mask_pass);
        if (d) {
            d->SetTexture(0, saved);
            if (saved) saved->Release();
        }
    }
}

}  // namespace menu2
