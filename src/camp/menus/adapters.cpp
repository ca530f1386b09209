/*
 * Fixes the distribute grid's left edge, looks up the data behind its cells and screens the inputs
 * of the key-reception menu.
 */
#include "camp/menus/adapters.h"

#include "device/texture.h"
#include "engine/input_services.h"

#include <cmath>

namespace dunvel::camp {

namespace adapters_detail {

constexpr uint32_t pin_flags = menu2::CMenu2::F_LAYOUT | menu2::CMenu2::F_SIZE;
constexpr uint32_t touched_flags = menu2::CMenu2::F_TOUCHED;

}  // namespace adapters_detail

// The small excess over 30 tips halves upward: scale 0.75 gives 22.5000015, so 23 and an edge of
// 207, where exactly 22.5 would round to the even 22.
float distribute_pin_x(double scale) { return float(9.0 * std::nearbyint(30.000002 * scale)); }

bool pin_distribute_grid(menu2::CMenu2& list, double scale) {
    const float x = distribute_pin_x(scale);
    if (list.position[0] == x && !std::isnan(list.position[1])) return false;
    list.position[0] = x;
    list.state_flags |= adapters_detail::pin_flags;
    return true;
}

const distribute_menu_t::datum_t* distribute_cell_datum(const distribute_menu_t& menu, menu2::CMenu2& list,
                                                       const menu2::GridT& cell) {
    // Set before the lookup, so a cell without an item marks the grid too.
    list.state_flags |= adapters_detail::touched_flags;
    if (!list.GetItem(cell)) return nullptr;
    return menu.datum_at(cell.column, cell.row);
}

bool key_reception_passes(int32_t id) {
    return id == menu2::INPUT_CANCEL && (input_services::devices().keys[0x1B] & 0x80) != 0;
}

bool key_reception_filter(advance_info&, menu2::CMenu2&, int32_t& id, uint16_t&, bool& handled) {
    if (handled || key_reception_passes(id)) return false;
    id = -1;
    return true;
}

}  // namespace dunvel::camp
