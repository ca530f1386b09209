/*
 * Turns a grid position into a cell number and then into the map's room number, leaving -1 in each
 * field that has no answer.
 */
#include "battle/floor/cell_room.h"

#include "battle/floor/stratum_map.h"

namespace dunvel::stratum {

cell_room_t cell_room_index(const implement_t* map, horizontal_t<int> cell) {
    const uint32_t width = map ? map->width() : floor_width;
    const uint32_t height = map ? map->height() : floor_height;
    const uint32_t count = map ? map->cell_count() : floor_cell_count;
    cell_room_t result;
    // The unsigned conversion lets one upper bound reject negatives too: -1 becomes 0xFFFFFFFF.
    const auto x = static_cast<uint32_t>(cell.x), y = static_cast<uint32_t>(cell.y);
    if (x < width && y < height) result.cell = static_cast<int32_t>(x + width * y);
    if (map && result.cell >= 0 && static_cast<uint32_t>(result.cell) < count) {
        const int room = map->room_of_cell(result.cell);
        result.room = room >= 0 && static_cast<uint32_t>(room) < count ? room : -1;
    }
    return result;
}

}  // namespace dunvel::stratum
