#include "camp/menu_widget.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace dunvel::camp {

namespace {

int32_t& live_count() {
    static int32_t count = 0;
    return count;
}

constexpr float layout_width = 1280.0f;
constexpr float layout_height = 720.0f;

}  // namespace

int32_t live_menu_widgets() { return live_count(); }

D3DCOLOR& default_widget_colour() {
    static D3DCOLOR colour = 0;
    return colour;
}

menu_widget_t::menu_widget_t(int32_t row_height, int32_t mode, float x, float y, float width, int32_t visible_rows,
                             bool x_given, bool y_given)
    : row_height(row_height),
      mode(mode),
      requested_x(x),
      requested_y(y),
      requested_width(width),
      visible_rows(visible_rows),
      x_given(x_given),
      y_given(y_given),
      shadow_colour(default_widget_colour()) {
    ++live_count();
    record.menu = menu2::MakeSharedMenu({0.0f, 0.0f}, {FLT_MIN, FLT_MIN}, {});
    menu2::CMenu2& m = *record.menu;
    // The draw node shows the list; until it has run the registry does not.
    m.visible = false;
    m.warp_request = 0;
    m.SetWrap(false, true);
    m.decide_anywhere = false;
    m.cancel_anywhere = true;

    // The notifications carry no reference to this object: the grid menu may
    // outlive it inside a registry walk.
    auto* self = this;
    m.OnSelect = [self](menu2::CMenu2&, bool decide, const menu2::GridT* cell, bool by_mouse) {
        self->notifications_.push_back({decide, cell ? *cell : menu2::GridT{-1, -1}, by_mouse});
    };
    m.InputFilter = [self](menu2::CMenu2&, menu2::Input_ID id, bool a, bool b, bool c) -> menu2::Input_ID {
        if (!self->on_filter) return menu2::INPUT_NONE;
        return static_cast<menu2::Input_ID>(self->on_filter(id, a, b, c));
    };
    // The capture: inputs wait for the core's input dispatch.
    m.InputOverride = [self](menu2::CMenu2&, menu2::Input_ID id, bool repeat, bool by_mouse,
                             bool last) -> menu2::Input_ID {
        if (last) return menu2::INPUT_NONE;
        self->inputs_.push_back({id, repeat, by_mouse});
        return static_cast<menu2::Input_ID>(-1);
    };
    // The registry reports activation from inside its focus walk, where a
    // menu must not be rebuilt: the change waits for the next input step.
    m.OnGroupActiveChange = [self](menu2::CMenu2&, bool active) { self->activations_.push_back(active); };
    m.OnCursorMove = [self](menu2::CMenu2& list, const menu2::GridT& position) {
        if (self->on_cursor_moved) self->on_cursor_moved(list, position);
    };
}

menu_widget_t::~menu_widget_t() {
    menu2::CMenu2& m = *record.menu;
    m.OnSelect = {};
    m.InputFilter = {};
    m.InputOverride = {};
    m.OnGroupActiveChange = {};
    m.OnCursorMove = {};
    record.menu.reset();
    --live_count();
}

// ---- rows

void menu_widget_t::add_text_row(std::string text, any::CAny value, D3DCOLOR colour, int32_t item_state) {
    rows.push_back(std::move(value));
    auto item = std::make_unique<menu2::CMenu2Item>(0, std::move(text), colour, any::CAny());
    item->state = item_state;
    item->set_shadow_color(shadow_colour);
    menu2::CMenu2::SetItemUserValue(*item, rows.size());
    list().AddItem(std::move(item));
}

int32_t menu_widget_t::row_count() const { return list().GetCurrentGroupSize(); }

const any::CAny* menu_widget_t::row_data_of(const menu2::CMenu2Item* item) const {
    if (!item) return nullptr;
    const int64_t n = menu2::CMenu2::ItemUserValue(*item);
    if (n < 1 || n > static_cast<int64_t>(rows.size())) return nullptr;
    const any::CAny& value = rows[static_cast<size_t>(n - 1)];
    return value.kind() == any::CAny::kEmpty ? nullptr : &value;
}

const any::CAny* menu_widget_t::row_data_at(int32_t row) const {
    if (row < 0) return nullptr;
    const menu2::CMenu2& m = list();
    const int32_t column = m.columns.empty() ? -1 : 0;
    return row_data_of(m.GetItem({column, row}));
}

// ---- view

void menu_widget_t::activate() {
    menu2::CWidgets& registry = menu2::CWidgets::GetInstance();
    if (!activated) {
        activated = true;
        registry.NewGroup(record.menu.get());
    }
    registry.ActivateGroup(record.menu.get());
}

int32_t menu_widget_t::cursor_row() const {
    const int32_t stored = record.cursor_row;
    if (stored == INT_MIN) return list().cursor.row;
    return stored < 0 ? row_count() - stored : stored;
}

void menu_widget_t::notify_cursor() {
    menu2::CMenu2& m = list();
    if (m.OnCursorMove) m.OnCursorMove(m, m.cursor);
}

void menu_widget_t::update_layout() {
    menu2::CMenu2& m = list();
    const int32_t shown = visible_rows < 0 ? row_count() : visible_rows;
    if (shown == 1 && m.show_scroll_bars) {
        m.show_scroll_bars = false;
        m.state_flags |= menu2::CMenu2::F_CHROME;
    }
    const float height = float(shown) * float(row_height);
    if (!std::isnan(requested_width)) {
        m.SetFixedCellSize(requested_width, float(row_height));
        m.SetViewSize(requested_width, height);
    } else {
        m.SetFixedCellSize(m.fixed_cell_width, float(row_height));
        m.SetViewSize(FLT_MIN, height);
    }
    m.AutoSize();
    const float w = m.view_width;
    const float px = x_given ? requested_x : std::round((layout_width - w) / 2.0f);
    const float py = y_given ? requested_y : std::round((layout_height - height) / 2.0f);
    if (m.position[0] != px || m.position[1] != py) {
        m.position[0] = px;
        m.position[1] = py;
        m.state_flags |= menu2::CMenu2::F_POSITION;
    }
    m.update_layout();
}

float menu_widget_t::x() {
    update_layout();
    return list().position[0];
}

float menu_widget_t::width() {
    update_layout();
    return list().view_width;
}

float menu_widget_t::list_scroll() {
    update_layout();
    return list().GetScrollTarget().y;
}

void menu_widget_t::apply_stored_view() {
    update_layout();
    menu2::CMenu2& m = list();
    if (!std::isnan(record.scroll_offset)) {
        m.SetScrollTarget(0.0f, std::round(record.scroll_offset));
        record.scroll_offset = std::nanf("");
    }
    if (record.cursor_row != INT_MIN) {
        const int32_t row = cursor_row();
        record.cursor_row = INT_MIN;
        (void)m.SetCursor({0, row}, true);
    }
}

void menu_widget_t::queue_input(menu2::Input_ID id, bool repeat, bool by_mouse) {
    inputs_.push_back({id, repeat, by_mouse});
}

// ---- nodes

void menu_widget_t::draw(const draw::draw_context&) {
    // The registry's draw pass draws every visible registered menu in its
    // group's order; this node makes the list visible to it.
    apply_stored_view();
    list().visible = true;
}

bool menu_widget_t::dispatch_notifications(advance_info& info) {
    if (!on_decide && !on_cancel) {
        notifications_.clear();
        return false;
    }
    while (!notifications_.empty()) {
        const notification_t n = notifications_.front();
        notifications_.pop_front();
        const choice_t& handler = n.decided ? on_decide : on_cancel;
        if (!handler) continue;
        const menu2::CMenu2Item* item = n.cell.row >= 0 ? list().GetItem({0, n.cell.row}) : nullptr;
        // A copy: the handler may rebuild or drop this menu.
        const choice_t call = handler;
        (void)call(info, item, row_data_of(item), n.by_mouse);
    }
    return true;
}

void menu_widget_t::input(advance_info& info) {
    // Handlers may drop the last reference to this widget.
    auto keep = owner.lock();
    while (!activations_.empty()) {
        const bool active = activations_.front();
        activations_.pop_front();
        if (on_activate) {
            const activation_t call = on_activate;
            call(active);
        }
    }
    if (!info.accept_input) {
        inputs_.clear();
        notifications_.clear();
        return;
    }
    if (inputs_.empty()) return;
    auto list_keep = record.menu;
    apply_stored_view();
    bool handled = dispatch_notifications(info);
    while (!inputs_.empty()) {
        const queued_input_t in = inputs_.front();
        inputs_.pop_front();
        list_keep->PerformInput(in.id, in.repeat, in.by_mouse);
        handled = true;
        if (dispatch_notifications(info)) handled = true;
    }
    if (handled) info.accept_input = 0;
}

}  // namespace dunvel::camp
