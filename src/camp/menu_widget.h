// The camp's widget menu: one list of rows on a grid menu (menu2::CMenu2)
// that is a draw node and an input node of the camp core at once, with one
// value per row and the handler slots the camp menus install (activation,
// input filter, decide, cancel, cursor moved). It is the camp's view of the
// toolkit's widget menu (`widget::menu::menu_t`): the stored scroll and cursor
// and the close-row slot are that record's, the grid menu is the toolkit's.
//
// Input reaches it in two halves. The registry hands key, pointer and pad
// events to the grid menu, which runs the input filter and its own mapping;
// the capture at the end of that chain queues the input instead of acting on
// it. The core's input dispatch then calls `input`, which performs the queued
// inputs on the grid menu and turns its decide and cancel notifications into
// calls of the decide and cancel handlers with the core's input record, so a
// handler can consume the input for the nodes after it. Activation changes
// of the grid menu's group reach the activation handler at the same step,
// outside the registry's walks, since a handler may rebuild the menu.
//
// Rows are identified by number: every row's item carries its 1-based row
// number as its user value, and the row's value is element n - 1 of `rows`.
//
// Main thread only.
#pragma once

#include "engine/any.h"
#include "engine/node.h"
#include "ui/grid_menu.h"
#include "ui/widget_menu.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dunvel::camp {

class menu_widget_t : public draw::node_t, public inputter::node_t {
public:
    // Handler slots. The decide and cancel handlers get the input record, the
    // chosen item (null without one), the row's value (null when the row has
    // none) and whether the pointer chose; their result says whether they
    // handled the input. The filter gets the input id and the grid menu's
    // three flags (repeat, by pointer, last) and answers a replacement id or 0.
    using activation_t = std::function<void(bool active)>;
    using filter_t = std::function<int32_t(int32_t id, bool a, bool b, bool c)>;
    using choice_t = std::function<bool(advance_info& input, const menu2::CMenu2Item* item, const any::CAny* value,
                                        bool by_mouse)>;
    using cursor_moved_t = std::function<void(menu2::CMenu2& list, menu2::GridT position)>;

    // Rows `row_height` pixels high; a coordinate not given (NaN, with its
    // flag clear) centres the menu on that axis of the 1280 x 720 layout, a
    // given one is the menu's left or top edge. A NaN width fits the widest
    // row; a negative visible-row count shows every row.
    menu_widget_t(int32_t row_height, int32_t mode, float x, float y, float width, int32_t visible_rows,
                  bool x_given, bool y_given);
    ~menu_widget_t() override;

    // ---- rows
    // A row of `text` carrying `value` (an empty value: a row without one)
    // in the current group.
    void add_text_row(std::string text, any::CAny value, D3DCOLOR colour = 0xFFFFFFFF, int32_t item_state = 0);
    // Rows of the current group.
    [[nodiscard]] int32_t row_count() const;
    // The value of a row, or null when the row does not exist or has none.
    [[nodiscard]] const any::CAny* row_data_at(int32_t row) const;
    [[nodiscard]] const any::CAny* row_data_of(const menu2::CMenu2Item* item) const;

    // ---- view
    // The grid menu's group goes to the front of the registry; the first call
    // puts it into a group of its own.
    void activate();
    // The cursor's row (the stored cursor resolved when one is pending).
    [[nodiscard]] int32_t cursor_row() const;
    // Calls the list's cursor-moved callback with the current cursor.
    void notify_cursor();
    // The layout brought up to date, then the left edge and the width.
    [[nodiscard]] float x();
    [[nodiscard]] float width();
    // The grid menu's vertical scroll target, layout brought up to date.
    [[nodiscard]] float list_scroll();
    // Applies a stored scroll and cursor to the grid menu (the next update
    // would): the scroll first, then the cursor, each cleared afterwards.
    void apply_stored_view();
    // The layout from the rows, size and position.
    void update_layout();

    // Queues an input as the grid menu's capture does (tests and scripted input).
    void queue_input(menu2::Input_ID id, bool repeat = false, bool by_mouse = false);

    // ---- nodes
    void draw(const draw::draw_context& context) override;
    void input(advance_info& info) override;

    // The toolkit's record: the grid menu, the stored scroll (NaN: none) and
    // the stored cursor (INT_MIN: none; negative r: the row count minus r).
    widget::menu::menu_t record;
    std::vector<any::CAny> rows;
    std::string icon_sheet;
    int32_t row_height;
    int32_t mode;
    float requested_x, requested_y, requested_width;
    int32_t visible_rows;
    bool x_given, y_given;
    D3DCOLOR shadow_colour;  // the rows' outline colour
    uint8_t cancel_on_empty = 0;  // a decide without a row value is delivered as a cancel
    bool activated = false;

    activation_t on_activate;
    filter_t on_filter;
    choice_t on_decide;
    choice_t on_cancel;
    cursor_moved_t on_cursor_moved;

    [[nodiscard]] menu2::CMenu2& list() const { return *record.menu; }

private:
    struct queued_input_t {
        menu2::Input_ID id;
        bool repeat, by_mouse;
    };
    struct notification_t {
        bool decided;
        menu2::GridT cell;  // {-1, -1}: none
        bool by_mouse;
    };

    // True when a handler was set (so the input counts as handled).
    bool dispatch_notifications(advance_info& info);

    std::deque<queued_input_t> inputs_;
    std::deque<notification_t> notifications_;
    std::deque<bool> activations_;
};

// The process-wide colour new widget menus give their rows as outline
// colour (the toolkit's default widget colour); 0 draws no outline. The camp
// sets it to opaque black.
D3DCOLOR& default_widget_colour();

// How many camp widget menus are alive.
[[nodiscard]] int32_t live_menu_widgets();

}  // namespace dunvel::camp
