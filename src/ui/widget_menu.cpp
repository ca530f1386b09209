/*
 * Runs a scrolling list of one or two columns on top of a shared grid menu, with optional image
 * buttons for closing and paging. Key and choice callbacks from the grid only fill queues; input()
 * drains them later, so the caller's handlers run there and not inside the grid's own code. Calls
 * such as moving the cursor, scrolling or changing the row pitch mostly leave a pending value or
 * raise shape_revision, and update_steps() applies them when prepare() or refresh() runs. Row data
 * lives in rows, and grid items carry a 1-based number that leads back to it. The buttons are
 * drawn from the grid's PostDraw, and they take no input until that drawing has shown them.
 */
#include "ui/widget_menu.h"

#include "device/font_desc.h"
#include "device/texture.h"
#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "engine/path.h"
#include "ui/draw_state.h"
#include "ui/frame_appearance.h"
#include "ui/menu_text.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace dunvel::widget::menu {

// ------------------------------------------------------------ services

namespace {

// Holds a mouse cursor shape for as long as the object lives, then puts back the shape found at
// construction. Tokens that overlap must therefore end in reverse order, or an older shape is
// restored over a newer one.
class cursor_shape_token_t {
public:
    explicit cursor_shape_token_t(int32_t shape) : saved_(menu2::registry_services().cursor_kind()) {
        menu2::registry_services().set_cursor_kind(shape);
    }
    ~cursor_shape_token_t() { menu2::registry_services().set_cursor_kind(saved_); }

private:
    int32_t saved_;
};

// The slot is a function-local static, so it is built on first use and does not depend on the
// order in which other statics are initialised.
dunvel::hook_slot<menu_services_i*>& registered_services() {
    static dunvel::hook_slot<menu_services_i*> slot{"ui/widget_menu.menu_services"};
    return slot;
}

int32_t& live_count() {
    static int32_t count = 0;
    return count;
}

// Weak on purpose: activated menus own the token through their activation member, so it expires by
// itself when the last of them lets go.
std::weak_ptr<int>& process_token() {
    static std::weak_ptr<int> token;
    return token;
}

// A two-column list keeps its cursor in the value column, but a row is
// chosen as a whole: the bar reaches back over the label column, so that it
// starts where the row's name starts.
class row_cursor_t final : public menu2::CStandardCursorAppearance {
public:
    void Draw(menu2::SAppearanceParam& param) override {
        // Cell coordinates start at the cursor's own cell, so the left edge goes back by one
        // rounded cell width per column. In column 1 with width 120 it is -0.5 - 120 = -120.5; in
        // column 0, or with no column (-1, clamped to 0), it stays at -0.5.
        const float left = -0.5f - std::trunc(width + 0.5f) * float(std::max(cell_column, 0));
        positions[0].x = left;
        positions[3].x = left;
        menu2::CStandardCursorAppearance::Draw(param);
    }
};

}  // namespace

D3DXVECTOR2 menu_services_i::pointer() {
    const auto& r = menu2::CWidgets::GetInstance();
    return {float(r.last_pointer[0]), float(r.last_pointer[1])};
}
bool menu_services_i::left_down() { return (input_services::devices().mouse_buttons[0] & 0x80) != 0; }
double menu_services_i::now() { return input_services::devices().clock; }
double menu_services_i::repeat_delay() { return input_services::devices().repeat_delay; }
double menu_services_i::repeat_interval() { return input_services::devices().repeat_interval; }
bool menu_services_i::pad_down(int button) {
    const auto& d = input_services::devices();
    // The range check comes before the array access, so a negative or too large button number
    // reads as not pressed.
    return button >= 0 && size_t(button) < std::size(d.pad_buttons) && (d.pad_buttons[button] & 0x80) != 0;
}
// Ownership of the shape passes to the caller: dropping the last reference restores the previous
// cursor.
std::shared_ptr<void> menu_services_i::request_cursor_shape(int32_t shape) {
    return std::make_shared<cursor_shape_token_t>(shape);
}

menu_services_i* set_menu_services(menu_services_i* services) { return registered_services().set(services); }

// With nothing registered, the base class itself serves as the default, reading the real devices.
// The slot is looked up on each call, so a replacement takes effect at once for existing menus
// too.
menu_services_i& menu_services() {
    static menu_services_i stand_in;
    return registered_services().get() ? *registered_services().get() : stand_in;
}

int32_t live_widget_menus() { return live_count(); }

// Returned by reference so that callers can assign it. The constructor copies it into
// shadow_colour, so a later change does not reach menus that already exist.
D3DCOLOR& default_widget_colour() {
    static D3DCOLOR colour = 0;
    return colour;
}

bool activation_token_alive() { return process_token().use_count() != 0; }

// ---------------------------------------------------------- construction

menu_t::menu_t(int32_t input_order, int32_t size, bool two, D3DXVECTOR2 at, float width, int32_t visible,
               int32_t h, int32_t v)
    : inputter::node_t(input_order),
      requested_position(at),
      requested_width(width),
      actual_width(width),
      visible_rows(visible),
      font_size(size),
      row_height_unscaled(size * 120 / 100),
      shadow_colour(default_widget_colour()) {
    // NaN in either coordinate selects the default for that axis alone: 640 for x, 360 for y. A
    // NaN width is kept as it is, because update_steps() reads it as a request to size the list by
    // its content.
    position = {std::isnan(at.x) ? 640.0f : at.x, std::isnan(at.y) ? 360.0f : at.y};
    align_h = h;
    align_v = v;
    shape_cache = stale(shape_revision);
    if (two) value_column = std::make_unique<value_column_t>();
    grid = menu2::MakeSharedMenu({0.0f, 0.0f}, {FLT_MIN, FLT_MIN}, {});
    ++live_count();
    menu2::CMenu2& m = *grid;
    m.visible = false;
    m.warp_request = 0;
    m.SetWrap(false, true);
    m.decide_anywhere = false;
    m.cancel_anywhere = true;
    if (frame_blur_flag) {
        if (auto* standard = dynamic_cast<menu2::CStandardFrameAppearance*>(m.frame.get())) standard->blur = true;
    }
    menu2::AttachLongCancel(m.long_cancel, true);

    // The callbacks hold no reference to this object: the grid menu may
    // outlive it inside a registry walk.
    menu_t* self = this;
    // Takes keys away from the grid: an accepted key is queued for input() and -1 is returned in
    // its place. A key that did not come from the mouse is dropped, not queued, if a pad is in use
    // and one of the buttons paired with that key is held.
    m.InputOverride = [self](menu2::CMenu2&, menu2::Input_ID id, bool repeat, bool by_mouse,
                             bool last) -> menu2::Input_ID {
        menu_services_i& s = menu_services();
        if (!by_mouse && s.pad_in_use()) {
            const bool swallow = (id == menu2::INPUT_PAGE_UP && s.pad_down(4)) ||
                                 (id == menu2::INPUT_PAGE_DOWN && s.pad_down(5)) ||
                                 (id == menu2::INPUT_DECIDE && (s.pad_down(0) || s.pad_down(3))) ||
                                 (id == menu2::INPUT_CANCEL && (s.pad_down(1) || s.pad_down(2)));
            if (swallow) return static_cast<menu2::Input_ID>(-1);
        }
        if (last) return menu2::INPUT_NONE;
        self->inputs.push_back({int32_t(id), repeat, by_mouse});
        return static_cast<menu2::Input_ID>(-1);
    };
    // Copies the cell's numbers instead of keeping the pointer, since the notification is read
    // later, when the cell may be gone. A null cell becomes column -1 and row -1, which
    // dispatch_notifications() turns into a null item.
    m.OnSelect = [self](menu2::CMenu2&, bool decide, const menu2::GridT* cell, bool by_mouse) {
        self->notifications.push_back({decide, cell ? cell->column : -1, cell ? cell->row : -1, by_mouse});
    };
    if (two) {
        if (m.columns.size() != 2 && m.current_column < 2) {
            m.SetColumnCount(2);
            m.state_flags |= menu2::CMenu2::F_LAYOUT;
        }
        // The row-wide bar replaces a standard cursor only; another appearance class is left in
        // place.
        if (dynamic_cast<menu2::CStandardCursorAppearance*>(m.cursor_appearance.get())) {
            auto cursor = std::make_shared<row_cursor_t>();
            cursor->fixed_colour = true;
            cursor->RestartPulse();
            m.SetCursorAppearance(std::move(cursor));
        }
        // Left and right have no use between the columns, because the cursor is held in the value
        // column, so remap_page_keys() turns them into paging.
        m.InputFilter = [](menu2::CMenu2&, menu2::Input_ID id, bool, bool, bool last) {
            return remap_page_keys(id, last);
        };
        m.OnCursorMove = [](menu2::CMenu2& list, const menu2::GridT&) { keep_cursor_in_value_column(list); };
        m.DrawItem = [self](const menu2::CMenu2&, const menu2::SDrawParam& param) {
            // Value cells need the second font, which does not exist until build_fonts() has run;
            // until then they are drawn like labels.
            if (param.column != 0 && self->value_column && self->value_column->font)
                self->draw_value_item(param);
            else
                self->draw_item(param);
        };
    } else {
        m.DrawItem = [self](const menu2::CMenu2&, const menu2::SDrawParam& param) { self->draw_item(param); };
    }
    m.PreDraw = [](const menu2::CMenu2&, bool) { return true; };
    // Buttons are drawn after the list so that they lie on top of it, and not in the mask pass.
    // When the list is not the top of an active group they are still called, with visible false,
    // so that they drop their hit boxes and cursor shape.
    m.PostDraw = [self](const menu2::CMenu2& list, bool mask_pass) {
        if (mask_pass) return;
        menu2::CMenu2& l = const_cast<menu2::CMenu2&>(list);
        const bool visible = l.IsGroupTop() && l.IsGroupActive();
        for (slot_t slot : {left_slot, right_slot, close_slot})
            if (self->buttons[slot]) self->buttons[slot]->draw(*self, l, visible);
    };
}

// The grid is shared and may live on, while several of its callbacks captured this object as a raw
// pointer. They must be emptied before the members they use are destroyed.
menu_t::~menu_t() {
    if (grid) {
        menu2::CMenu2& m = *grid;
        m.OnSelect = {};
        m.InputFilter = {};
        m.InputOverride = {};
        m.OnCursorMove = {};
        m.DrawItem = {};
        m.PreDraw = {};
        m.PostDraw = {};
        menu2::AttachLongCancel(m.long_cancel, false);
    }
    for (auto& b : buttons) b.reset();
    grid.reset();
    --live_count();
}

menu2::Input_ID menu_t::remap_page_keys(menu2::Input_ID id, bool last) {
    if (last) return menu2::INPUT_NONE;
    switch (id) {
    case menu2::INPUT_LEFT:
    case menu2::INPUT_PAGE_LEFT: return menu2::INPUT_PAGE_UP;
    case menu2::INPUT_RIGHT:
    case menu2::INPUT_PAGE_RIGHT: return menu2::INPUT_PAGE_DOWN;
    case menu2::INPUT_FIRST_COLUMN: return menu2::INPUT_FIRST_ROW;
    case menu2::INPUT_LAST_COLUMN: return menu2::INPUT_LAST_ROW;
    default: return menu2::INPUT_NONE;
    }
}

// Called from the grid's cursor-move callback and itself moves the cursor. The column test ends
// the chain: once the cursor is in the last column nothing more is done. Lists of one column are
// left alone.
void menu_t::keep_cursor_in_value_column(menu2::CMenu2& list) {
    const int32_t last = int32_t(list.columns.size()) - 1;
    if (last >= 1 && list.cursor.column != last) (void)list.SetCursor({last, list.cursor.row}, true);
}

// ------------------------------------------------------------------ rows

void menu_t::activate() {
    menu2::CWidgets& registry = menu2::CWidgets::GetInstance();
    // The first call registers a new group and takes a share in the process-wide token, creating
    // it if no other menu holds one. Later calls only activate the group again. Holding the token
    // also changes draw(), which leaves drawing to others while it is alive.
    if (!activation) {
        activation = process_token().lock();
        if (!activation) {
            activation = std::make_shared<int>(0);
            process_token() = activation;
        }
        registry.NewGroup(grid.get());
    }
    registry.ActivateGroup(grid.get());
}

menu_t& menu_t::set_caption(const std::string& text, D3DCOLOR colour) {
    auto item = std::make_unique<item_t>(0, prefix + text, colour, any::CAny());
    item->state = 0x1001A;
    place_caption_items(std::move(item));
    return *this;
}

namespace {
// A header with empty text does not count. The blank header that two-column lists get over their
// value column therefore does not reserve a caption row by itself.
bool has_header(const menu2::CMenu2& m) {
    for (const auto& c : m.columns)
        if (c.header && !c.header->text.empty()) return true;
    return false;
}
}  // namespace

void menu_t::place_caption_items(std::unique_ptr<item_t> caption) {
    menu2::CMenu2& m = *grid;
    // Gaining or losing a caption changes the height of the list by one row, so that case raises
    // shape_revision for a full new layout. Replacing one caption with another only flags the
    // grid's own layout.
    const bool before = has_header(m);
    if (caption) caption->set_shadow_color(shadow_colour);
    if (m.SetHeader(0, std::move(caption))) m.state_flags |= menu2::CMenu2::F_LAYOUT;
    if (two_columns()) {
        auto empty = std::make_unique<item_t>(0, std::string(), 0xFFFFFFFF, any::CAny());
        empty->set_shadow_color(shadow_colour);
        if (m.SetHeader(1, std::move(empty))) m.state_flags |= menu2::CMenu2::F_LAYOUT;
    }
    if (has_header(m) != before) bump(shape_revision);
}

// Stores the data first and then numbers the items with the new size of rows, so numbers start at
// 1 and an item whose number is 0 has no row. Label and value get the same number, and both lead
// to the same data.
menu_t& menu_t::add_row(std::unique_ptr<item_t> label, std::unique_ptr<item_t> value, any::CAny row_value) {
    rows.push_back(std::move(row_value));
    const uint64_t number = rows.size();
    menu2::CMenu2& m = *grid;
    if (label) {
        label->set_shadow_color(shadow_colour);
        // This number is what row_data_of() and for_each_row() look up; an item added without it
        // would be passed over by them.
        menu2::CMenu2::SetItemUserValue(*label, number);
        // Records once whether the label holds several parts, so that draw_item() can test a bit
        // and need not search the text at each draw. The bit is also cleared, because the caller's
        // flags might carry it.
        if (label->text.find('`') != std::string::npos)
            label->state |= 0x40000000;
        else
            label->state &= ~0x40000000;
        m.AddItem(std::move(label));
    }
    if (two_columns() && value) {
        value->set_shadow_color(shadow_colour);
        menu2::CMenu2::SetItemUserValue(*value, number);
        // AddItem works on the selected column, so column 1 is selected for the value and the
        // earlier choice is put back. Without that, the next row's label would land in the value
        // column.
        const int32_t saved = m.current_column;
        if (m.columns.size() > 1) m.SelectColumn(1);
        m.AddItem(std::move(value));
        m.SelectColumn(saved);
    }
    return *this;
}

menu_t& menu_t::add_pair_row(int32_t mode, const std::string& text, any::CAny row_value, D3DCOLOR colour,
                             uint32_t item_flags) {
    // Mode 0 ignores the colour and flags given here. The other modes make a row with an empty
    // value, and mode 1 adds one more flag to the label.
    if (mode == 0) return add_placeholder_row(text, std::move(row_value));
    auto label = std::make_unique<item_t>(0, prefix + text, colour, any::CAny());
    label->state = int32_t(item_flags | (mode == 1 ? 0x20000u : 0u));
    auto value = std::make_unique<item_t>(0, std::string(), colour, any::CAny());
    return add_row(std::move(label), std::move(value), std::move(row_value));
}

menu_t& menu_t::add_rich_row(rich_row_t row) {
    auto label = std::make_unique<item_t>(0, prefix + row.label, row.colour, any::CAny());
    label->state = int32_t(row.label_flags);
    // The prefix goes after the value but before the label, so both sides of the row get the same
    // padding on their outer edge.
    auto value = std::make_unique<item_t>(0, row.value + prefix, row.colour, any::CAny());
    value->state = int32_t(row.value_flags | 0x20000u);
    return add_row(std::move(label), std::move(value), std::move(row.data));
}

// Shows -1 followed by the prefix in the value column. The buffer holds 31 characters and snprintf
// cuts what goes beyond them.
menu_t& menu_t::add_placeholder_row(const std::string& text, any::CAny row_value) {
    auto label = std::make_unique<item_t>(0, prefix + text, 0xFFFFFFFF, any::CAny());
    char number[32];
    std::snprintf(number, sizeof number, "%d%s", -1, prefix.c_str());
    auto value = std::make_unique<item_t>(0, std::string(number), 0xFFFFFFFF, any::CAny());
    value->state = 0x20000;
    return add_row(std::move(label), std::move(value), std::move(row_value));
}

// Walks the labels in grid order and finds data by item number, so the two orders need not agree.
// Labels without a valid number are skipped, and the visitor ends the walk by returning false; the
// selected column is restored in that case too.
void menu_t::for_each_row(const visitor_t& visitor) {
    menu2::CMenu2& m = *grid;
    const int32_t saved = m.current_column;
    if (!m.columns.empty()) m.SelectColumn(0);
    const int32_t count = m.GetCurrentGroupSize();
    for (int32_t r = 0; r < count; ++r) {
        item_t* label = m.GetItem({m.columns.empty() ? -1 : 0, r});
        if (!label) continue;
        const any::CAny* value = row_data_of(label);
        const int64_t n = menu2::CMenu2::ItemUserValue(*label);
        if (n < 1 || n > int64_t(rows.size())) continue;
        item_t* second = two_columns() ? m.GetItem({1, r}) : nullptr;
        // row_data_of() gives null for an empty value as well. The number was checked just above,
        // so the fallback hands the visitor the stored empty value.
        if (!visitor(value ? *value : rows[size_t(n - 1)], *label, second)) break;
    }
    m.SelectColumn(saved);
}

// Null covers three cases: no item, a number outside 1 to rows.size(), and a row that was added
// with an empty value. The result points into rows and is not a copy.
const any::CAny* menu_t::row_data_of(const item_t* item) const {
    if (!item) return nullptr;
    const int64_t n = menu2::CMenu2::ItemUserValue(*item);
    if (n < 1 || n > int64_t(rows.size())) return nullptr;
    const any::CAny& value = rows[size_t(n - 1)];
    return value.kind() == any::CAny::kEmpty ? nullptr : &value;
}

const any::CAny* menu_t::row_data_at(int32_t row) const {
    if (row < 0) return nullptr;
    const menu2::CMenu2& m = *grid;
    return row_data_of(m.GetItem({m.columns.empty() ? -1 : 0, row}));
}

int32_t menu_t::current_group_key() const { return grid->GetCurrentGroupSize(); }

// Gives the cursor's distance from the first visible row. With the cursor on row 12, a scroll
// target of 160 and cells 20 high, 160 / 20 = 8 rows are scrolled away and the result is 4. A cell
// height of zero, as before the first layout, counts as no scrolling.
int32_t menu_t::cursor_row_on_screen() {
    menu2::CMenu2& m = *grid;
    const float scroll = m.GetScrollTarget().y;
    int32_t row = m.cursor.row;
    if (pending_cursor_row != no_row) row = pending_cursor_row < 0 ? current_group_key() - pending_cursor_row : pending_cursor_row;
    const float cell = m.cell_height;
    return row - (cell > 0.0f ? int32_t(std::nearbyint(scroll / cell)) : 0);
}

// NaN marks that no scroll is waiting, which leaves 0 free as a real request to go to the top.
float menu_t::scroll_target_y() {
    if (!std::isnan(pending_scroll)) return pending_scroll;
    return grid->GetScrollTarget().y;
}

// Runs the cursor-move callback for the present position without moving anything.
void menu_t::notify_cursor() {
    menu2::CMenu2& m = *grid;
    if (m.OnCursorMove) m.OnCursorMove(m, m.cursor);
}

void menu_t::set_icon_strip(const std::string& name) {
    if (icon_strip_name == name && icon_width == 20) return;
    icon_strip_name = name;
    icon_width = 20;
    bump(shape_revision);
    // Sizes in pixels are at least 1, so 0 never matches in update_steps() and the fonts are built
    // again with the new strip.
    pixel_font_size = 0;
}

// Queued steps are played by input() after the real keys. A row number asks for a cursor move
// first, while no_row, as in queue_cancel(), skips the move. In flags, bit 1 means repeat and bit
// 2 means mouse.
void menu_t::queue_decide_first_row() { scripted.push_back({input_decide, 0, 0}); }
void menu_t::queue_cancel() { scripted.push_back({input_cancel, 0, no_row}); }
void menu_t::queue_scripted(int32_t id, uint16_t flags, int32_t row) { scripted.push_back({id, flags, row}); }

menu_t& menu_t::set_row_pitch(int32_t percent) {
    if (percent != row_pitch) {
        row_pitch = percent;
        bump(shape_revision);
    }
    return *this;
}

// ---------------------------------------------------------------- update

namespace {

// One strip is shared per font size. The map keeps its own reference, so a strip stays for the
// life of the process once made. Lookup, creation and the copy of the pointer all happen under the
// font lock, since the map may be changed by another caller.
std::shared_ptr<D3DFont_UserIcon> default_strip(int32_t size) {
    static std::map<int32_t, std::shared_ptr<D3DFont_UserIcon>> strips;
    EnterCriticalSection(FontLock());
    auto& strip = strips[size];
    if (!strip) strip = std::make_shared<D3DFont_UserIcon>();
    auto result = strip;
    LeaveCriticalSection(FontLock());
    return result;
}

void adjust_flags(D3DFont* font, uint8_t tag_flag) {
    if (!font) return;
    uint32_t f = font->draw_flags & ~7u;
    f = tag_flag ? (f | 0x2000000u) : (f & ~0x2000000u);
    font->draw_flags = f;
}

}  // namespace

void menu_t::build_fonts(int32_t s) {
    menu2::CMenu2& m = *grid;
    pixel_font_size = s;
    std::shared_ptr<D3DFont_UserIcon> strip;
    if (!icon_strip_name.empty()) {
        // The path lookup can give null, and building the strip from a null string would not be
        // valid, so an empty path stands in.
        const char* path = MakePathA(17, icon_strip_name.c_str());
        strip = std::make_shared<D3DFont_UserIcon>(path ? path : "", icon_width);
    }
    m.SetFont(s, std::nanf(""));
    if (D3DFont* f = m.Font()) f->user_icons = strip ? strip : default_strip(s);
    if (value_column) {
        value_column->font = menu2::MakeFont(s, 1, false, 0, std::nanf(""));
        if (value_column->font) value_column->font->user_icons = strip ? strip : default_strip(s);
        // Integer arithmetic keeps the shift on whole pixels: size 20 gives 240 / 100 = 2, and
        // sizes below 9 give 0. draw_value_item() passes it on when it draws the value text.
        value_column->offset.y = float(s * 12 / 100);
    }
}

// A cursor_placer, when set, replaces the grid's own move completely, so it must move the cursor
// itself.
void menu_t::place_cursor(int32_t column, int32_t row) {
    if (cursor_placer) {
        cursor_placer(*grid, column, row);
        return;
    }
    (void)grid->SetCursor({column, row}, true);
}

// Applies everything that is pending, in a fixed order: fonts, cell and view size, position,
// scroll, cursor row, visibility. Scrolling and cursor moves come last because they depend on the
// cell size and row area that the layout sets.
void menu_t::update_steps(const draw::matrix_ptr& transform) {
    menu2::CMenu2& m = *grid;
    D3DXVECTOR3 s, t;
    D3DXQUATERNION r;
    bool rebuild = false;
    // If the matrix cannot be decomposed, the cached scale and translation stay in force. A moved
    // or rescaled list needs a new layout even when its rows did not change.
    if (draw::decompose(transform, s, r, t) && (!(s == cached_scale) || !(t == cached_translation))) {
        cached_scale = s;
        cached_translation = t;
        rebuild = true;
    }
    if (rebuild || shape_cache != shape_revision) {
        shape_cache = shape_revision;
        // Font size 18 at vertical scale 1.5 gives 27 pixels. The lower limit of 1 keeps a tiny
        // scale from asking for an empty font.
        const int32_t px = std::max(int32_t(std::nearbyint(float(font_size) * cached_scale.y)), 1);
        if (px != pixel_font_size) build_fonts(px);
        adjust_flags(m.Font(), tag_flag);
        if (value_column) adjust_flags(value_column->font.get(), tag_flag);
        row_height_unscaled = font_size * row_pitch / 100;
        // Divided as integers before the conversion, so rows have a whole pixel height: 120
        // percent of 27 is 3240 / 100 = 32. Fractional heights would let rows drift off the pixel
        // grid.
        const float h = float(row_pitch * px / 100);
        // A negative visible_rows makes the list as tall as all its rows. The scroll bars switched
        // off below for a single row are not switched on again here.
        const int32_t n = visible_rows < 0 ? m.GetCurrentGroupSize() : visible_rows;
        if (n == 1 && m.show_scroll_bars) {
            m.show_scroll_bars = false;
            m.state_flags |= menu2::CMenu2::F_CHROME;
        }
        const bool header = has_header(m);
        if (header) {
            if (m.label_width != FLT_MIN || m.header_height != h) {
                m.label_width = FLT_MIN;
                m.header_height = h;
                m.state_flags |= menu2::CMenu2::F_LAYOUT | menu2::CMenu2::F_SIZE;
            }
        }
        // The caption takes one more row of the same height: 8 rows of 32 with a caption make 288.
        const float total = float(n) * h + (header ? h : 0.0f);
        if (!std::isnan(requested_width)) {
            const float w = std::nearbyint(requested_width * cached_scale.x);
            // Both columns get the same whole width and the view keeps the full one: width 301
            // gives columns of 150 in a view of 301.
            const float column = value_column ? std::floor(w / 2.0f) : w;
            m.SetFixedCellSize(column, h);
            m.SetViewSize(w, total);
        } else if (value_column) {
            D3DFont* label_font = m.Font();
            D3DFont* value_font = value_column->font ? value_column->font.get() : label_font;
            float widest = 0.0f;
            // Measures label and value together with a gap of half the font size, and keeps the
            // widest row. At 20 pixels, a label of 90 and a value of 40 need 90 + 40 + 10 = 140,
            // so each column gets 70. The gap is left out when one side is missing.
            const auto measure = [&](item_t* a, item_t* b) {
                float w = 0.0f;
                if (a && label_font) w += float(menu2::text_services().measure(*label_font, a->text.data(), a->text.data() + a->text.size(), label_font->draw_flags).first);
                if (b && value_font) w += float(menu2::text_services().measure(*value_font, b->text.data(), b->text.data() + b->text.size(), value_font->draw_flags).first);
                if (a && b) w += float(px / 2);
                widest = std::max(widest, w);
            };
            const int32_t count = m.columns.empty() ? 0 : int32_t(m.columns[0].items.size());
            for (int32_t row = 0; row < count; ++row) measure(m.GetItem({0, row}), m.GetItem({1, row}));
            if (header) measure(m.columns[0].header.get(), m.columns.size() > 1 ? m.columns[1].header.get() : nullptr);
            m.SetFixedCellSize(std::floor(widest * 0.5f), h);
            m.SetViewSize(widest, total);
        } else {
            m.SetFixedCellSize(m.fixed_cell_width, h);
            m.SetViewSize(FLT_MIN, total);
        }
        m.AutoSize();
        if (layout_hook) layout_hook(m);
        // Read after the grid has sized itself and layout_hook has run, so that a width changed by
        // the hook is the one used for alignment below.
        actual_width = m.view_width;
        D3DXVECTOR3 at{position.x, position.y, 0.0f};
        // The shared default matrix is recognised by its pointer, which saves a transformation for
        // untransformed menus.
        if (transform && transform.get() != graphic::default_matrix().get()) {
            const D3DXVECTOR3 local = at;
            D3DXVec3TransformCoord(&at, &local, transform.get());
        }
        float x = at.x, y = at.y;
        // The position is an anchor point, and 0 centres the list on it: x 640 with width 300
        // starts at 490. 1 puts the right edge there, and other values leave the left edge on it.
        if (align_h == 0)
            x -= actual_width / 2.0f;
        else if (align_h == 1)
            x -= actual_width;
        if (align_v == 0)
            y -= total / 2.0f;
        else if (align_v == 1 || align_v == 2)
            y -= total;
        // Rounding comes after alignment because halving an odd width would otherwise leave the
        // text between pixels.
        x = std::nearbyint(x);
        y = std::nearbyint(y);
        if (m.position[0] != x || m.position[1] != y) {
            m.position[0] = x;
            m.position[1] = y;
            m.state_flags |= menu2::CMenu2::F_POSITION;
        }
        if (after_layout) after_layout(m);
        // From here on actual_width is in units before interface scaling, rounded up: 301 pixels
        // at scale 1.5 become 201. Code that runs earlier in this block, after_layout included,
        // sees pixels.
        actual_width = std::ceil(actual_width / (interface_scale > 0.0f ? interface_scale : 1.0f));
    }
    if (!std::isnan(pending_scroll)) {
        m.SetScrollTarget(0.0f, std::nearbyint(pending_scroll));
        if (cursor_follow == 0) cursor_follow = 1;
        pending_scroll = NAN;
    }
    if (pending_cursor_row != no_row) {
        const int32_t row = pending_cursor_row < 0 ? m.GetCurrentGroupSize() - pending_cursor_row : pending_cursor_row;
        // Cleared before the move, so that a request made by a callback during the move is kept
        // for the next update.
        pending_cursor_row = no_row;
        place_cursor(value_column ? 1 : 0, row);
        if (cursor_follow == 0) cursor_follow = 1;
    }
    // A request to follow the cursor holds for one update only. 1 scrolls just until the cursor
    // row is visible, while 2 goes through the paged variant.
    if (cursor_follow == 1)
        m.EnsureVisible(m.cursor);
    else if (cursor_follow == 2)
        (void)m.EnsureVisiblePaged(m.cursor);
    cursor_follow = 0;
    if (first_update) {
        first_update = false;
        if (value_column) {
            const int32_t last = int32_t(m.columns.size()) - 1;
            if (last >= 1 && m.cursor.column != last) place_cursor(last, m.cursor.row);
        }
        // A list that opens with its cursor on a row it can never choose (a
        // caption row) starts on the first row it can: else no bar shows and
        // the player's first key only brings the cursor into the list.
        const auto choosable = [&m](int32_t column, int32_t row) {
            const menu2::CMenu2Item* item = m.GetItem({column, row});
            return item && !(item->state & menu2::CMenu2Item::state_unselectable);
        };
        if (m.GetItem(m.cursor) && !choosable(m.cursor.column, m.cursor.row)) {
            const int32_t column = m.cursor.column;
            // The search starts at the top row and stays in the cursor's column. If no row
            // qualifies, the cursor remains where it was.
            for (int32_t row = 0; row < current_group_key(); ++row)
                if (choosable(column, row)) {
                    place_cursor(column, row);
                    break;
                }
        }
        m.warp_request = 1;
        m.warp_forced = false;
        menu2::CWidgets::GetInstance().warp_retries = 2;
    }
}

void menu_t::refresh() { update_steps(last_transform_ ? last_transform_ : graphic::default_matrix()); }

// Keeps the transform for refresh(), which can then lay the menu out again outside a draw pass.
void menu_t::prepare(const draw::draw_context& context) {
    last_transform_ = context.transform ? context.transform : graphic::default_matrix();
    update_steps(last_transform_);
}

// ------------------------------------------------------------------ draw

void menu_t::draw(const draw::draw_context&) {
    menu2::CMenu2& m = *grid;
    m.visible = true;
    // The token belongs to the whole process, so one activated menu makes this return for the
    // others too. The grid is then left visible; without a token it is drawn here and hidden
    // again.
    if (activation_token_alive()) return;
    {
        menu2::UiDrawStateScope scope(false);
        if (m.IsVisible()) {
            m.draw_stamp = menu2::CWidgets::GetInstance().stamps().current;
            m.Draw(false);
        }
    }
    m.visible = false;
}

void menu_t::draw_item(const menu2::SDrawParam& param) const {
    item_t* item = param.item;
    if (!item || !param.font) return;
    D3DFont& font = *param.font;
    // The font is shared by the items of the list, so its flags are put back at the end; otherwise
    // the change made for a caption, whose row or column is negative, would spread to later rows.
    const uint32_t saved = font.draw_flags;
    if (param.row < 0 || param.column < 0) font.draw_flags &= ~0x807u;
    const uint32_t flags = uint32_t(item->state);
    const uint32_t alignment = flags & (menu2::ALIGN_H_MASK | menu2::ALIGN_V_MASK);
    // Only aligned text uses a layout cache, and it is created at the first draw. Item revision
    // goes along with it to the drawing call.
    if (alignment != menu2::ALIGN_TOP_LEFT && !item->layout) item->layout = std::make_unique<menu2::SLayoutCache>();
    menu2::SLayoutCache* cache = alignment == menu2::ALIGN_TOP_LEFT ? nullptr : item->layout.get();
    const D3DCOLOR colour = item->colour_of(param.draw_state);
    if (param.column == 0 && (flags & 0x40000000u)) {
        const std::string& text = item->text;
        size_t start = 0;
        bool first = true;
        // Draws each part between back-ticks separately: Sword`Fire`Ice gives Sword, then the
        // prefix with Fire, then the prefix with Ice. Empty parts after the first are skipped. The
        // last part sets end to the text size, so start passes it and the loop stops.
        while (start <= text.size()) {
            size_t end = text.find('`', start);
            if (end == std::string::npos) end = text.size();
            const std::string part = text.substr(start, end - start);
            if (first) {
                menu2::CreateTextItem(param, part.c_str(), int32_t(part.size()), colour, item->shadow_color, &font,
                                      flags, nullptr, cache, uint32_t(item->revision));
                first = false;
            } else if (!part.empty()) {
                const std::string shown = prefix + part;
                menu2::CreateTextItem(param, shown.c_str(), int32_t(shown.size()), colour, item->shadow_color, &font,
                                      flags, nullptr, cache, uint32_t(item->revision));
            }
            start = end + 1;
        }
    } else {
        menu2::CreateTextItem(param, item->text.c_str(), -1, colour, item->shadow_color, &font, flags, nullptr, cache,
                              uint32_t(item->revision));
    }
    font.draw_flags = saved;
}

// Uses value_column and its font without a check; the DrawItem callback calls it only when both
// exist.
void menu_t::draw_value_item(const menu2::SDrawParam& param) const {
    item_t* item = param.item;
    if (!item) return;
    const uint32_t flags = uint32_t(item->state);
    if (!item->layout) item->layout = std::make_unique<menu2::SLayoutCache>();
    menu2::CreateTextItem(param, item->text.c_str(), -1, item->colour_of(param.draw_state), item->shadow_color,
                          value_column->font.get(), flags, &value_column->offset, item->layout.get(),
                          uint32_t(item->revision));
}

// ----------------------------------------------------------------- input

void menu_t::settle_buttons() {
    for (auto& b : buttons)
        if (b) b->settle();
}

// Returns true when a handler is set, even if the queue was empty. Without handlers the queue is
// emptied, so that old choices do not reach a handler installed later.
bool menu_t::dispatch_notifications(advance_info& info) {
    if (!on_decide && !on_cancel) {
        notifications.clear();
        return false;
    }
    while (!notifications.empty()) {
        const notification_t n = notifications.front();
        notifications.pop_front();
        // Looked up again for each notification, because the handler before it may have replaced
        // or removed the callbacks.
        const choice_t& handler = n.decided ? on_decide : on_cancel;
        if (!handler) continue;
        const item_t* item = n.row >= 0 ? grid->GetItem({grid->columns.empty() ? -1 : 0, n.row}) : nullptr;
        // A copy: the handler may rebuild or drop this menu.
        const choice_t call = handler;
        (void)call(info, item, row_data_of(item), n.by_mouse);
    }
    return true;
}

bool menu_t::cancel_by_button(advance_info& info, const any::CAny* value, bool repeat) {
    // Holding the button must not cancel more than once. The cancel handler gets no item and is
    // told that the mouse caused it.
    if (repeat || !on_cancel) return false;
    const choice_t call = on_cancel;
    return call(info, nullptr, value, true);
}

// Serves one source per call: queued keys first, then scripted steps, then the buttons. Keys that
// were handled clear accept_input, so that code after this menu does not act on them again.
void menu_t::input(advance_info& info) {
    // Callbacks may drop the last reference to this menu.
    auto keep = weak_from_this().lock();
    auto list_keep = grid;
    // Keys and choices gathered while the menu may not take input are thrown away, so they do not
    // fire when it gets input back.
    if (!info.accept_input) {
        inputs.clear();
        notifications.clear();
        return;
    }
    if (!inputs.empty()) {
        // A key ends a button press in progress without firing it, so that the release cannot
        // trigger a second action.
        settle_buttons();
        bool handled = dispatch_notifications(info);
        while (!inputs.empty()) {
            queued_t in = inputs.front();
            inputs.pop_front();
            int32_t id = in.id;
            uint16_t flags = uint16_t((in.repeat ? 1 : 0) | (in.by_mouse ? 2 : 0));
            if (input_hook) {
                int32_t rewritten = id;
                bool hook_handled = false;
                if (input_hook(info, *list_keep, rewritten, flags, hook_handled)) handled = true;
                // A rewritten id of 0 is ignored and the original key is kept.
                if (rewritten != 0) id = rewritten;
            }
            list_keep->PerformInput(static_cast<menu2::Input_ID>(id), (flags & 1) != 0, (flags & 2) != 0);
            handled = true;
            // Choices made by this key are delivered before the next one is performed, so the
            // handlers see the list as it was at that key.
            if (dispatch_notifications(info)) handled = true;
        }
        if (handled) info.accept_input = 0;
        return;
    }
    if (!scripted.empty()) {
        settle_buttons();
        scripted_t& front = scripted.front();
        // A scripted step with a row takes several calls. For deciding on row 0, the first call
        // stores the row, update_steps() then moves the cursor, the next call queues the key, and
        // the one after performs it. The step waits while the move is still pending.
        if (front.row != no_row) {
            pending_cursor_row = front.row;
            front.row = no_row;
            return;
        }
        if (pending_cursor_row == no_row) {
            inputs.push_back({front.id, (front.flags & 1) != 0, (front.flags & 2) != 0});
            scripted.pop_front();
        }
        return;
    }
    if (buttons[close_slot]) {
        const action_t close = [this](advance_info& in, const item_t*, const any::CAny* value, bool repeat, bool) {
            return cancel_by_button(in, value, repeat);
        };
        // A button that fired ends the call at once, since its handler may have changed the menu
        // and the remaining buttons.
        if (buttons[close_slot]->input(*this, info, close, true)) return;
    }
    if (buttons[left_slot] && buttons[left_slot]->input(*this, info, on_page_left, true)) return;
    if (buttons[right_slot]) (void)buttons[right_slot]->input(*this, info, on_page_right, true);
}

// --------------------------------------------------------------- buttons

menu_t::repeatable_traits_t::repeatable_traits_t(std::shared_ptr<storage_t> storage) : shared(std::move(storage)) {
    if (!shared) shared = std::make_shared<storage_t>();
}

// A press arms the timer but does not fire. A short click fires on release, a long one from
// on_hold().
bool menu_t::repeatable_traits_t::on_press() {
    shared->repeating = false;
    shared->next_time = menu_services().now() + menu_services().repeat_delay();
    return false;
}

// Returns whether to fire, and whether that counts as a repeat. With a delay of 0.5 and an
// interval of 0.1, a press at 10.0 fires first after 10.5 as a plain action, then after each
// further interval as a repeat.
std::pair<bool, bool> menu_t::repeatable_traits_t::on_hold(bool inside) {
    menu_services_i& s = menu_services();
    const double now = s.now();
    if (!inside) {
        shared->next_time = now + s.repeat_delay();
        // Leaving the button restarts the delay and marks the press as repeating, so releasing
        // after a return does not count as a click.
        shared->repeating = true;
        return {false, false};
    }
    if (now > shared->next_time) {
        const bool was = shared->repeating;
        shared->repeating = true;
        shared->next_time = now + s.repeat_interval();
        return {true, was};
    }
    return {false, false};
}

bool menu_t::repeatable_traits_t::on_release(bool inside) {
    // Fires only for a click that has not repeated yet, so holding the button does not add one
    // more step on release.
    const bool fire = inside && !shared->repeating && menu_services().now() <= shared->next_time;
    shared->next_time = HUGE_VAL;
    shared->repeating = false;
    return fire;
}

void menu_t::repeatable_traits_t::reset() {
    // A saved state of -1 means there is no press to resume.
    shared->saved_state = -1;
    shared->next_time = HUGE_VAL;
    shared->repeating = false;
}

// Places the button at the right edge, level with the caption if there is one: cells starting at
// 100 below a header of 24 give 76. A NaN or non-positive header height leaves the top of the
// cells.
D3DXVECTOR2 menu_t::close_traits_t::anchor(menu2::CMenu2& list, const RECTF& cells) {
    float y = cells.top;
    if (has_header(list)) {
        const float header_top = cells.top - list.header_used;
        if (!std::isnan(header_top) && header_top < y) y = header_top;
    }
    return {cells.right, y};
}

namespace {
float middle_y(const RECTF& cells) {
    const float m = cells.top == cells.bottom ? cells.top : cells.top + (cells.bottom - cells.top) * 0.5f;
    return std::nearbyint(m);
}
}  // namespace

D3DXVECTOR2 menu_t::left_traits_t::anchor(menu2::CMenu2&, const RECTF& cells) { return {cells.left, middle_y(cells)}; }
D3DXVECTOR2 menu_t::right_traits_t::anchor(menu2::CMenu2&, const RECTF& cells) {
    return {cells.right, middle_y(cells)};
}

// The holder is weak, so the state lasts as long as some button uses it. Buttons made from one
// holder share one timer.
std::shared_ptr<menu_t::storage_t> menu_t::repeat_storage(std::weak_ptr<storage_t>& holder) {
    if (auto held = holder.lock()) return held;
    auto made = std::make_shared<storage_t>();
    holder = made;
    return made;
}

// An id of 0 or one without a record yields the image cached last, which within make_button() is
// the one for the state before it. A missing pressed image thus shows the hover image.
menu_t::image_t menu_t::button_image_for(int32_t id) {
    for (const image_t& cached : image_cache_)
        if (cached.id == id && id != 0) return cached;
    const imageinf_t record = id != 0 ? find_image_record(id) : imageinf_t();
    if (!record) return image_cache_.empty() ? image_t{} : image_cache_.back();
    image_t image{id, record, texture_for(record)};
    if (image_cache_.size() >= 4) image_cache_.erase(image_cache_.begin());
    image_cache_.push_back(image);
    return image;
}

void menu_t::make_button(slot_t slot, int32_t normal, int32_t hover, int32_t pressed,
                         std::unique_ptr<extra_area_t> extra, any::CAny value,
                         std::weak_ptr<inputter::node_t>* capture, std::unique_ptr<traits_t> behaviour) {
    // Works only on a menu already owned by a shared pointer; called earlier, it returns without
    // making a button.
    auto self = weak_from_this().lock();
    if (!self) return;
    image_cache_.clear();
    // The braces fix the order of evaluation, so the normal image is loaded first and can serve as
    // the fallback. Clearing the cache before keeps another button's image from being used that
    // way, and clearing it after releases the textures it held.
    const std::array<image_t, 3> images{button_image_for(normal), button_image_for(hover), button_image_for(pressed)};
    image_cache_.clear();
    buttons[slot].reset();
    buttons[slot] = std::make_unique<aux_button_t>(std::move(behaviour), images, std::move(extra), std::move(value),
                                                   capture, owner);
}

menu_t::aux_button_t::aux_button_t(std::unique_ptr<traits_t> b, const std::array<image_t, 3>& imgs,
                                   std::unique_ptr<extra_area_t> e, any::CAny v,
                                   std::weak_ptr<inputter::node_t>* capture,
                                   const std::weak_ptr<inputter::node_t>& menu_owner)
    : behaviour(std::move(b)), value(std::move(v)), extra(std::move(e)) {
    // States index this array: 0 idle, 1 hovered, 2 pressed, 3 held with the pointer outside,
    // which looks idle again.
    images = {imgs[0], imgs[1], imgs[2], imgs[0]};
    quad.left = quad.top = quad.right = quad.bottom = NAN;
    if (!behaviour) behaviour = std::make_unique<close_traits_t>();
    // Takes over a press from the button it replaces when the behaviour saved one. In state 2 or 3
    // the capture goes to the menu's owner, so that the rest of the drag still arrives here.
    if (capture && !menu_owner.expired()) {
        const int32_t saved = behaviour->saved_state();
        if (saved != -1) {
            state = saved;
            if (saved == 2 || saved == 3) *capture = menu_owner;
        } else {
            behaviour->reset();
        }
    }
}

void menu_t::aux_button_t::settle() {
    state = 0;
    behaviour->save_state(0);
}

// The hit box is NaN until an idle button has been drawn. While the mouse button is down that
// counts as inside, so a press carried over from a replaced button is not seen as leaving. Right
// and bottom edges are outside, so boxes that touch do not overlap.
bool menu_t::aux_button_t::inside(D3DXVECTOR2 p, bool left) const {
    if (std::isnan(hit[0]) && left) return true;
    if (hit[0] <= p.x && p.x < hit[2] && hit[1] <= p.y && p.y < hit[3]) return true;
    if (extra && extra->area[0] <= p.x && p.x < extra->area[2] && extra->area[1] <= p.y && p.y < extra->area[3])
        return true;
    return false;
}

// Follows one press from start to release and returns true when it fired. Hovering alone leaves
// accept_input as it is; press and release clear it.
bool menu_t::aux_button_t::input(menu_t& menu, advance_info& info, const action_t& action, bool enabled) {
    if (!shown) return false;
    menu_services_i& s = menu_services();
    const bool left = s.left_down();
    const bool in = inside(s.pointer(), left);
    std::pair<bool, bool> fired{false, false};
    if (state == 2 || state == 3) {
        if (left) {
            state = in ? 2 : 3;
            behaviour->save_state(state);
            fired = behaviour->on_hold(in);
        } else {
            // The receiver is released only if it is still this menu's owner, so a capture taken
            // by another node stays.
            if (info.inputters && info.inputters->first_receiver.lock() == menu.owner.lock())
                info.inputters->first_receiver.reset();
            info.accept_input = 0;
            state = in ? 1 : 0;
            behaviour->save_state(state);
            fired = {behaviour->on_release(in), false};
        }
    } else {
        if (in) {
            if (left && s.press_indicator() >= 0) {
                // Captures the mouse for the menu, so that the release reaches it even when the
                // pointer has left the button.
                if (info.inputters) info.inputters->first_receiver = menu.owner;
                info.accept_input = 0;
                state = 2;
                behaviour->save_state(2);
                fired = {behaviour->on_press(), false};
            } else {
                state = 1;
            }
        } else {
            state = 0;
        }
        behaviour->save_state(state);
    }
    if (!fired.first) return false;
    if (action && enabled) {
        const action_t call = action;
        (void)call(info, nullptr, &value, fired.second, true);
    }
    return true;
}

void menu_t::aux_button_t::forget() {
    // These values match no real state or anchor, so the next visible draw picks the image and
    // places it afresh.
    shown_state = -1;
    shown = nullptr;
    cached_anchor = {FLT_MAX, FLT_MAX};
    for (float& h : hit) h = NAN;
    if (extra)
        for (float& a : extra->area) a = NAN;
    cursor_request.reset();
}

void menu_t::aux_button_t::draw(menu_t& menu, menu2::CMenu2& list, bool visible) {
    if (!visible) {
        if (shown) forget();
        return;
    }
    if (state != shown_state) {
        shown_state = state;
        const image_t* image = &images[size_t(std::clamp(state, 0, 3))];
        const auto has_texture = [](const image_t* i) { return i->texture != nullptr && bool(i->record); };
        // The fallbacks run in order from pressed to hover to normal, so a button with only a
        // normal image works in all states.
        if (state == 2 && !has_texture(image)) image = &images[1];
        if (state == 3 && !has_texture(image)) image = &images[0];
        if (image == &images[1] && !has_texture(image)) image = &images[0];
        if (compute_image_quad(image->record, image->texture.get(), quad) && image->texture &&
            image->texture->texture) {
            shown = image;
            for (size_t i = 0; i < 4; ++i) {
                vertices[i].u = quad.uv[i].x;
                vertices[i].v = quad.uv[i].y;
            }
            // The new image may have another size, so the corners must be computed again although
            // the anchor has not moved.
            cached_anchor = {FLT_MAX, FLT_MAX};
        } else {
            // Without a usable image the button is neither drawn nor clickable, since input()
            // tests shown first.
            shown = nullptr;
        }
        if (state == 1 || state == 2) {
            if (!cursor_request) cursor_request = menu_services().request_cursor_shape(2);
        } else {
            cursor_request.reset();
        }
    }
    if (!shown) return;
    const RECTF cells = list.GetCellArea();
    const D3DXVECTOR2 a = behaviour->anchor(list, cells);
    if (!(a == cached_anchor)) {
        cached_anchor = a;
        const float k = interface_scale;
        // The image's edges are offsets from the anchor: an anchor at 500 with edges -16 and 16 at
        // scale 1.5 gives 475.5 and 523.5. The half pixel aligns texels with pixels in Direct3D 9.
        const float l = a.x + quad.left * k - 0.5f, t = a.y + quad.top * k - 0.5f;
        const float r = a.x + quad.right * k - 0.5f, b = a.y + quad.bottom * k - 0.5f;
        const float xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
        for (size_t i = 0; i < 4; ++i) {
            vertices[i].x = xs[i];
            vertices[i].y = ys[i];
            vertices[i].z = 0.0f;
            vertices[i].rhw = 1.0f;
            vertices[i].colour = 0xFFFFFFFF;
        }
        // The hit box comes from the idle image only. A hover image of another size would
        // otherwise move the edge under the pointer and could make the state flip back and forth.
        if (state == 0) {
            hit[0] = l;
            hit[1] = t;
            hit[2] = r;
            hit[3] = b;
            if (extra) {
                const float cx = extra->use_right ? cells.right : cells.left;
                const float cy = extra->use_bottom ? cells.bottom : cells.top;
                // With by_rows, the extra area is measured in half font sizes across and rows
                // down: -2 at font size 20 and scale 1.5 is -30 pixels. Row height is already in
                // pixels, so it is not scaled again.
                const float sx = extra->by_rows ? float(menu.font_size) * k * 0.5f : k;
                const float sy = extra->by_rows ? list.fixed_cell_height : k;
                extra->area[0] = cx + extra->left * sx - 0.5f;
                extra->area[1] = cy + extra->top * sy - 0.5f;
                extra->area[2] = cx + extra->right * sx - 0.5f;
                extra->area[3] = cy + extra->bottom * sy - 0.5f;
            }
        }
    }
    linear_filter_scope_t linear;
    draw_fan(vertices.data(), 4, shown->texture->texture.get());
}

// Adds no row; it fills the close slot with a button. The value given is passed to on_cancel when
// the button is clicked.
void add_close_row(menu_t& menu, any::CAny value) {
    menu.make_button(menu_t::close_slot, 1021, 1022, 1023, nullptr, std::move(value), nullptr,
                     std::make_unique<menu_t::close_traits_t>());
}

// Both buttons draw on the same holder and so share one repeat timer. When they are rebuilt, the
// storage is fetched before make_button() destroys the old button, so it survives the change.
void add_page_buttons(menu_t& menu, std::weak_ptr<menu_t::storage_t>& holder) {
    menu.make_button(menu_t::left_slot, 1026, 1027, 1028, nullptr, any::CAny(), nullptr,
                     std::make_unique<menu_t::left_traits_t>(menu_t::repeat_storage(holder)));
    menu.make_button(menu_t::right_slot, 1029, 1030, 1031, nullptr, any::CAny(), nullptr,
                     std::make_unique<menu_t::right_traits_t>(menu_t::repeat_storage(holder)));
}

}  // namespace dunvel::widget::menu
