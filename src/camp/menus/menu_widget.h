// The camp's widget menu: the toolkit's widget menu (`widget::menu::menu_t`)
// with the forms the camp menus call mapped onto it. Text rows are plain
// label items (without the widget menu's prefix), rows are `row_height` pixels high with a font of
// 20 pixels, a coordinate given is the menu's left or top edge and one not
// given centres the menu on that axis. The stored cursor and scroll of a
// rebuilt menu are the widget menu's pending row and scroll; the
// auxiliary-button request of a camp menu is the two-column request.
//
// Beyond the widget menu it reports activation changes of its grid menu's
// group to the activation handler at the next input step (outside the
// registry's walks, since a handler may rebuild the menu), and passes the
// grid menu's input filter to the camp's handler.
//
// Main thread only.
#pragma once

#include "engine/any.h"
#include "engine/node.h"
#include "ui/grid_menu.h"
#include "ui/widget_menu.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dunvel::camp {

class menu_widget_t : public widget::menu::menu_t {
public:
    using activation_t = std::function<void(bool active)>;
    using filter_t = std::function<int32_t(int32_t id, bool a, bool b, bool c)>;
    using cursor_moved_t = std::function<void(menu2::CMenu2& list, menu2::GridT position)>;

    static constexpr int32_t font_pixels = 20;

    menu_widget_t(int32_t row_height, int32_t mode, float x, float y, float width, int32_t visible_rows,
                  bool x_given, bool y_given);
    ~menu_widget_t() override;

    // ---- title
    // The title row: a title alone is centred across the whole window; with
    // a right-hand part (a page indicator, a count) the title stands on the
    // left and the part on the right. The window is measured wide enough for
    // both (two-column menus measure the title row like a row).
    void set_title(const std::string& title, const std::string& right, D3DCOLOR colour);
    // Replaces the right-hand part of the title row, keeping the title.
    void set_caption_right(std::string right);

    // ---- rows
    // A row of `text` carrying `value` (an empty value: a row without one).
    // A menu's heading row passes `menu2::CMenu2Item::state_unselectable`:
    // the cursor, and the pointer sent to it as the menu opens, start on the
    // first row the player can choose.
    void add_text_row(std::string text, any::CAny value, D3DCOLOR colour = 0xFFFFFFFF, int32_t item_state = 0);
    // A row with a right-aligned value text (two-column menus show it in
    // their value column).
    void add_value_row(std::string text, std::string value_text, any::CAny value, D3DCOLOR colour = 0xFFFFFFFF);
    [[nodiscard]] int32_t row_count() const { return current_group_key(); }
    // Removes every row (the caption stays).
    void clear_rows();

    // ---- view
    // The cursor's row (the pending row resolved when one is set).
    [[nodiscard]] int32_t cursor_row() const;
    // The layout brought up to date, then the left edge and the width.
    [[nodiscard]] float x();
    [[nodiscard]] float width();
    // The grid menu's vertical scroll target, layout brought up to date.
    [[nodiscard]] float list_scroll();
    // How far every row's text keeps off the window's left and right edges.
    [[nodiscard]] int32_t text_room() const { return std::max(1, pixel_font_size / 5); }
    // Applies the pending scroll and cursor now (the next update would).
    void apply_stored_view() { refresh(); }
    void update_layout() { refresh(); }

    // Queues an input as the grid menu's capture does (tests and scripted input).
    void queue_input(menu2::Input_ID id, bool repeat = false, bool by_mouse = false);

    void input(advance_info& info) override;

    int32_t row_height;
    int32_t mode;
    uint8_t cancel_on_empty = 0;  // a decide without a row value is delivered as a cancel
    // The list's style value (18 item lists, 19 lists of tall rows; 0 unset)
    // and whether its rows are split into pages.
    int32_t style_value = 0;
    bool paged = false;
    // The right-hand part of a two-part title (a page indicator), or empty.
    std::string caption_right;
    std::string caption_title;
    D3DCOLOR caption_colour = 0xFFFFFFFF;

    activation_t on_activate;
    filter_t on_filter;
    cursor_moved_t on_cursor_moved;

private:
    std::deque<bool> activations_;
};

using widget::menu::default_widget_colour;

// How many camp widget menus are alive.
[[nodiscard]] inline int32_t live_menu_widgets() { return widget::menu::live_widget_menus(); }

}  // namespace dunvel::camp
