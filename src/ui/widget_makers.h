// Shorthands that make a widget in one shared block with the arguments HUD
// code leaves at their usual values: full opacity and scale 1 unless given,
// a box at (0, 0) unless placed, a menu without the two extra alignment
// values.
//
//   | shorthand                                    | fixed arguments              |
//   |----------------------------------------------|------------------------------|
//   | make_image_box(id, position)                 | alpha 1.0, scale 1.0         |
//   | make_image_box(id, position, scale, alpha)   | none                         |
//   | make_image_gauge(id, dir, position, s, a)    | none                         |
//   | make_image_text(font, position[, scale])     | alpha 1.0 (scale 1.0)        |
//   | make_solid_gauge(rect, dir, colour)          | alpha 1.0                    |
//   | make_gradation_box(rect, dir, near, far,     | opacity 1.0, or the caller's |
//   |                    length[, opacity])        | integer as a double          |
//   | menu::make_menu(order, size, columns, at,    | alignment (0, 0)             |
//   |                 width, rows)                 |                              |
// (`make_image_box(id)` of image_table.h places the box at (0, 0).)
//
// Main thread only, like the widgets.
#pragma once

#include "ui/image_table.h"
#include "ui/widget.h"
#include "ui/widget_boxes.h"
#include "ui/widget_menu.h"

#include <cstdint>
#include <memory>

namespace dunvel::widget {

[[nodiscard]] inline std::shared_ptr<image_box_t> make_image_box(int32_t id, D3DXVECTOR2 position) {
    return std::make_shared<image_box_t>(id, position, 1.0, 1.0f);
}

[[nodiscard]] inline std::shared_ptr<image_box_t> make_image_box(int32_t id, D3DXVECTOR2 position, float scale,
                                                                 double alpha) {
    return std::make_shared<image_box_t>(id, position, alpha, scale);
}

[[nodiscard]] inline std::shared_ptr<image_gauge_t> make_image_gauge(int32_t id, directional_t dir,
                                                                     D3DXVECTOR2 position, float scale,
                                                                     double alpha) {
    return std::make_shared<image_gauge_t>(id, dir, position, scale, alpha);
}

[[nodiscard]] inline std::shared_ptr<image_text_t> make_image_text(int32_t font, D3DXVECTOR2 position) {
    return std::make_shared<image_text_t>(font, position, 1.0, 1.0f);
}

[[nodiscard]] inline std::shared_ptr<image_text_t> make_image_text(int32_t font, D3DXVECTOR2 position, float scale) {
    return std::make_shared<image_text_t>(font, position, 1.0, scale);
}

[[nodiscard]] inline std::shared_ptr<solid_gauge_t> make_solid_gauge(const rect_t& rect, directional_t dir,
                                                                     D3DCOLOR colour) {
    return std::make_shared<solid_gauge_t>(rect, dir, colour, 1.0);
}

[[nodiscard]] inline std::shared_ptr<gradation_box_t> make_gradation_box(const rect_t& rect, directional_t dir,
                                                                         D3DCOLOR near_colour, D3DCOLOR far_colour,
                                                                         float length) {
    return std::make_shared<gradation_box_t>(rect, dir, near_colour, far_colour, 1.0, length);
}

[[nodiscard]] inline std::shared_ptr<gradation_box_t> make_gradation_box(const rect_t& rect, directional_t dir,
                                                                         D3DCOLOR near_colour, D3DCOLOR far_colour,
                                                                         float length, int32_t opacity) {
    return std::make_shared<gradation_box_t>(rect, dir, near_colour, far_colour, static_cast<double>(opacity),
                                             length);
}

namespace menu {

[[nodiscard]] inline std::shared_ptr<menu_t> make_menu(int32_t input_order, int32_t font_size, bool two_columns,
                                                       D3DXVECTOR2 position, float width, int32_t visible_rows) {
    return std::make_shared<menu_t>(input_order, font_size, two_columns, position, width, visible_rows, 0, 0);
}

}  // namespace menu

}  // namespace dunvel::widget
