#include "camp/menus/menu_widget.h"

#include "ui/menu_text.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace dunvel::camp {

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
    // The title of a two-column list (the header of its first column) spans
    // both columns: a title centred in the first column alone would be cut
    // by the window's left edge as soon as it is wider than that column.
    // The title's right-hand part is drawn on the title's line in the value
    // font it was measured with, and a value whose line is taller than its
    // row stands on the row's label line instead of below it, so that
    // neither leaves its row.
    // Every row's text keeps `text_room` pixels off the window's left and
    // right edges, where the frame's line runs: a label starts that far in
    // and a right-aligned value ends that far short.
    const auto draw_item = std::move(l.DrawItem);
    l.DrawItem = [self, draw_item](const menu2::CMenu2& list, const menu2::SDrawParam& param) {
        if (!draw_item) return;
        const float room = float(self->text_room());
        menu2::SDrawParam p = param;
        const bool last = param.column + 1 >= int32_t(list.columns.size());
        if (param.column == 0) {
            p.x += room;
            p.width -= room;
        }
        // A right-aligned text's shadow falls a pixel right of its letters.
        if (last) p.width -= room + 1.0f;
        if (list.columns.size() != 2 || !self->value_column || !self->value_column->font) {
            draw_item(list, p);
            return;
        }
        if (param.row == -1 && param.column == 0) {
            p.width = param.width * float(list.columns.size()) - 2.0f * room;
        } else if (param.column == 1 && param.item) {
            D3DFont& font = *self->value_column->font;
            const float dy = self->value_column->offset.y;
            if (param.row == -1) {
                p.font = &font;
                p.column = 0;
            } else if (dy > 0.0f) {
                const std::string& text = param.item->text;
                const float h = float(
                    menu2::text_services().measure(font, text.data(), text.data() + text.size(), font.draw_flags).second);
                if ((param.height - h) * 0.5f + h + dy > param.height) p.y -= dy;
            }
        }
        draw_item(list, p);
    };
    // A menu measured to its widest row ends where that row's last letter
    // ends, and the frame drawn there touches it ("Buy 1", "Configuration"):
    // the menu keeps about as much room right of its text as the frame leaves
    // left of it, a fifth of the font's height.
    layout_hook = [self](menu2::CMenu2& list) {
        if (!std::isnan(self->requested_width) || list.view_width <= 0.0f) return;
        const float room = float(self->text_room());
        if (self->value_column) {
            // Both columns grow by the room their texts keep off the edges.
            list.SetFixedCellSize(list.fixed_cell_width + room, list.fixed_cell_height);
            list.SetViewSize(list.view_width + 2.0f * room, list.view_height);
            return;
        }
        // A text's shadow falls a pixel right of its letters, and a letter
        // starts a pixel or two right of where it is placed: the window
        // keeps at least as much room right of its shortest row as left of
        // it.
        list.SetViewSize(list.view_width + 2.0f * room + std::ceil(float(self->pixel_font_size) / 5.0f),
                         list.view_height);
    };
    const auto keep_column = std::move(l.OnCursorMove);
    l.OnCursorMove = [self, keep_column](menu2::CMenu2& list, const menu2::GridT& position) {
        if (self->on_cursor_moved)
            self->on_cursor_moved(list, position);
        else if (keep_column)
            keep_column(list, position);
    };
}

menu_widget_t::~menu_widget_t() {
    menu2::CMenu2& l = list();
    l.InputFilter = {};
    l.OnGroupActiveChange = {};
    l.OnCursorMove = {};
}

void menu_widget_t::set_title(const std::string& title, const std::string& right, D3DCOLOR colour) {
    caption_title = title;
    caption_colour = colour;
    caption_right.clear();
    set_caption_right(right);
}

void menu_widget_t::set_caption_right(std::string right) {
    caption_right = std::move(right);
    constexpr uint32_t centre = 0x10000u, horizontal = 0x30000u;
    // The close button sits on the title row's right end: the row ends that
    // much earlier (the window is measured with the room).
    // An icon in the title (an item's name starts with one) is drawn a few
    // pixels wider than the window measures it: without the button's room
    // such a title keeps two spaces after it, so that its last letter stays
    // inside the frame.
    const bool icon = caption_title.find('{') != std::string::npos;
    const std::string clear_of_button = buttons[close_slot] ? "    " : icon ? "  " : "";
    if (!two_columns()) {
        // One column: both parts share the title's cell.
        set_caption((caption_right.empty() ? caption_title : caption_title + "  " + caption_right) + clear_of_button,
                    caption_colour);
        return;
    }
    set_caption(caption_right.empty() ? caption_title + clear_of_button : caption_title, caption_colour);
    menu2::CMenu2& l = list();
    if (l.columns.size() < 2) return;
    if (menu2::CMenu2Item* title = l.columns[0].header.get(); title && !caption_right.empty())
        title->state = int32_t((uint32_t(title->state) & ~horizontal));
    const std::string shown = caption_right.empty() ? std::string() : caption_right + clear_of_button;
    auto part = std::make_unique<menu2::CMenu2Item>(0, std::string(shown), caption_colour, any::CAny());
    part->state = int32_t(0x1Au | (caption_right.empty() ? centre : 0x20000u));
    part->set_shadow_color(shadow_colour);
    if (l.SetHeader(1, std::move(part))) l.state_flags |= menu2::CMenu2::F_LAYOUT;
    widget::bump(shape_revision);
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
            const activation_t call = on_activate;
            call(active);
        }
    }
    // The stored view lands before queued inputs move the cursor.
    if (info.accept_input && !inputs.empty()) refresh();
    widget::menu::menu_t::input(info);
}

}  // namespace dunvel::camp
