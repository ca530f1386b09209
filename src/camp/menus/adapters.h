// Small callbacks that special camp menus put on their widget menus.
//
// - The distribute grid is pinned at a fixed left edge: 9 × the nearest
//   integer (ties to even) of 30.000002 × the interface scale, so 270 at
//   scale 1.0 and 405 at 1.5. A grid already there (with a vertical
//   position that is a number) is left alone; otherwise its left edge moves
//   and it asks for a new layout and redraw.
// - The distribute grid's cursor reports the cell's datum, or null for a
//   cell that has no item or no datum (the labels and value texts).
// - The key-reception filter lets no input through to its menu while a key
//   is being taken, except cancel while Escape is really down.
//
// Main thread only.
#pragma once

#include "camp/valets/distribute_menu.h"
#include "ui/grid_menu.h"
#include "ui/widget_menu.h"

#include <cstdint>

namespace dunvel::camp {

// The pinned left edge for an interface scale.
[[nodiscard]] float distribute_pin_x(double scale);
// Pins the grid menu's left edge for the scale; true when it moved.
bool pin_distribute_grid(menu2::CMenu2& list, double scale);

// The datum of the grid's item at `cell`, or null. Marks the grid's cursor
// and geometry touched, as a cursor move does.
[[nodiscard]] const distribute_menu_t::datum_t* distribute_cell_datum(const distribute_menu_t& menu,
                                                                      menu2::CMenu2& list, const menu2::GridT& cell);

// Whether the key-reception menu lets an input through: only cancel, and
// only while the Escape key is down.
bool key_reception_passes(int32_t id);

// The input filter of the key-reception menu: with `handled` already set it
// passes (false); cancel (20) passes while the Escape key is down; any other
// input becomes -1 (no input) and counts as handled.
bool key_reception_filter(advance_info& input, menu2::CMenu2& list, int32_t& id, uint16_t& flags, bool& handled);

}  // namespace dunvel::camp
