/*
 * Adapts the toolkit's list menu to the camp by wrapping the list's callbacks in lambdas that
 * consult the camp's handler slots first. Filtering and cursor moves are answered at once through
 * those lambdas, while activation changes and inputs wait in queues. `input` later drains the
 * activations, applies a waiting view and hands the queued inputs to the base class. The measuring
 * methods refresh the layout before they read it.
 */
#include "camp/menu_widget.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace dunvel::camp {

// A coordinate that is not given reaches the base as NaN, with 0 instead of -1 as that axis's last
// argument. The row pitch is a percentage of the font size: 25-pixel rows give 25 * 100 / 20 =
// 125.
menu_widget_t::menu_widget_t(int32_t height, int32_t m, float x, float y, float width, int32_t visible_rows,
                             bool x_given, bool y_given)
    : widget::menu::menu_t(0, font_pixels, m != 0, {x_given ? x : NAN, y_given ? y : NAN}, width, visible_rows,
                           x_given ? -1 : 0, y_given ? -1 : 0),
      row_height(height),
      mode(m) {
    // Rows of `row_height` pixels with the 20-pixel font.
    set_row_pitch(row_height * 100 / font_pixels);
    menu2::CMenu2& l = list();
    auto* self = this;
    // The filter already installed is moved out and kept, so it still answers when the camp's
    // handler is not set or returns 0.
    const auto remap = std::move(l.InputFilter);
    l.InputFilter = [self, remap](menu2::CMenu2& list, menu2::Input_ID id, bool a, bool b,
                                  bool c) -> menu2::Input_ID {
        if (self->on_filter) {
            const int32_t replaced = self->on_filter(id, a, b, c);
            if (replaced != 0) return static_cast<menu2::Input_ID>(replaced);
        }
        return remap ? remap(list, id, a, b, c) : menu2::INPUT_NONE;
    };
    // The registry reports activation from inside its focus walk, where a
    // menu must not be rebuilt: the change waits for the next input step.
    l.OnGroupActiveChange = [self](menu2::CMenu2&, bool active) { self->activations_.push_back(active); };
    // A camp handler replaces this kept callback; the two do not both run.
    const auto keep_column = std::move(l.OnCursorMove);
    l.OnCursorMove = [self, keep_column](menu2::CMenu2& list, const menu2::GridT& position) {
        if (self->on_cursor_moved)
            self->on_cursor_moved(list, position);
        else if (keep_column)
            keep_column(list, position);
    };
}

// The lambdas hold a raw pointer to this object, so they are removed before the base class is torn
// down.
menu_widget_t::~menu_widget_t() {
    menu2::CMenu2& l = list();
    l.InputFilter = {};
    l.OnGroupActiveChange = {};
    l.OnCursorMove = {};
}

void menu_widget_t::add_text_row(std::string text, any::CAny value, D3DCOLOR colour, int32_t item_state) {
    auto item = std::make_unique<menu2::CMenu2Item>(0, std::move(text), colour, any::CAny());
    item->state = item_state;
    add_row(std::move(item), nullptr, std::move(value));
}

void menu_widget_t::add_value_row(std::string text, std::string value_text, any::CAny value, D3DCOLOR colour) {
    rich_row_t row;
    row.label = std::move(text);
    row.value = std::move(value_text);
    row.data = std::move(value);
    row.colour = colour;
    add_rich_row(std::move(row));
}

void menu_widget_t::clear_rows() {
    menu2::CMenu2& l = list();
    // Selecting a column changes the current one, so it is put back after the loop.
    const int32_t saved = l.current_column;
    for (int32_t c = 0; c < int32_t(l.columns.size()); ++c) {
        l.SelectColumn(c);
        l.ClearCurrentGroup();
    }
    l.SelectColumn(saved);
    rows.clear();
}

int32_t menu_widget_t::cursor_row() const {
    if (pending_cursor_row == no_row) return list().cursor.row;
    return pending_cursor_row < 0 ? row_count() - pending_cursor_row : pending_cursor_row;
}

float menu_widget_t::x() {
    refresh();
    return list().position[0];
}

float menu_widget_t::width() {
    refresh();
    return list().view_width;
}

float menu_widget_t::list_scroll() {
    refresh();
    return list().GetScrollTarget().y;
}

void menu_widget_t::queue_input(menu2::Input_ID id, bool repeat, bool by_mouse) {
    inputs.push_back({int32_t(id), repeat, by_mouse});
}

void menu_widget_t::input(advance_info& info) {
    // Handlers may drop the last reference to this widget.
    auto keep = weak_from_this().lock();
    while (!activations_.empty()) {
        const bool active = activations_.front();
        activations_.pop_front();
        if (on_activate) {
            // Called through a copy, since the handler may reassign the slot while it runs. The
            // entry is already popped, so it is not delivered twice.
            const activation_t call = on_activate;
            call(active);
        }
    }
    // The stored view lands before queued inputs move the cursor.
    if (info.accept_input && !inputs.empty()) refresh();
    widget::menu::menu_t::input(info);
}

}  // namespace dunvel::camp
