// The widget menu's rows: a menu object keeps one row in its row slot; the
// row factory builds a row from three user icons, a caption and the traits
// that say what choosing the row does, and puts it in that slot.
//
// Main thread only.
#pragma once

#include "ui/grid_menu.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

namespace dunvel::widget::menu {

// Where and how a row's caption stands: three layout words and a value.
struct caption_t {
    int32_t layout[3] = {0, 0, 0};
    int32_t value = 0;
};

// What choosing a row does.
struct traits_t {
    virtual ~traits_t() = default;
};

// An extra object a row may carry.
struct extra_t {
    virtual ~extra_t() = default;
};

struct row_t {
    int32_t icons[3] = {0, 0, 0};
    caption_t caption;
    int32_t second = 0;
    std::unique_ptr<traits_t> traits;
    std::unique_ptr<extra_t> extra;
};

// The widget menu of a camp menu node.
class menu_t {
public:
    // A row that closes its menu.
    struct close_traits_t : traits_t {};

    std::shared_ptr<menu2::CMenu2> menu;
    // Not a number: the CMenu2's own scroll offset.
    float scroll_offset = std::nanf("");
    // 0x80000000: the CMenu2's cursor row; negative r: the current group's
    // widget count minus r.
    int32_t cursor_row = INT32_MIN;
    // The row slot.
    std::shared_ptr<row_t> row;
};

// The row factory: builds a row from the icons, the caption, the second
// value, the extra object and the traits (each moved in when taken), stores
// it in the menu's row slot (the previous row is dropped) and returns it.
using make_row_t = std::function<std::shared_ptr<row_t>(menu_t& menu, const int32_t (&icons)[3],
                                                        std::unique_ptr<extra_t>& extra, const caption_t& caption,
                                                        int32_t second, std::unique_ptr<traits_t>& traits)>;
// Replaces the factory (null: the plain one); returns the previous one.
make_row_t set_make_row(make_row_t factory);
std::shared_ptr<row_t> make_row(menu_t& menu, const int32_t (&icons)[3], std::unique_ptr<extra_t>& extra,
                                const caption_t& caption, int32_t second, std::unique_ptr<traits_t>& traits);

// The user icons of the close row.
inline constexpr int32_t close_row_icons[3] = {1021, 1022, 1023};

// Puts a close row with the caption into the menu's row slot.
void add_close_row(menu_t& menu, const caption_t& caption);
void add_close_row(menu_t& menu, int32_t layout0, int32_t layout1, int32_t layout2, int32_t value);

}  // namespace dunvel::widget::menu
