// Where new things go on the floor: the candidate cells that every spawner
// shares, the pick of one cell for a thing, the rules' placement test and
// the shuffle the candidates are mixed with.
//
// A candidate list holds cell numbers of the current floor. It leaves out
// the cells that must stay clear (the player's surroundings, optionally the
// player's room, the 3 x 3 block round every room entrance, an optional
// forbidden rectangle) and is empty when fewer than 10 cells would be left.
// Cells that no unit covers come last, so the picker, which walks the list
// from its end, tries them first; each part is in a random order drawn from
// a copy of the placement generator, which itself moves on by exactly one
// step per non-empty list.
//
// Promises:
//   - The same floor, units and generator state give the same list.
//   - The picker never changes the list; a caller placing several things
//     removes the cells it used itself.
//   - Nothing is logged: an empty list or a failed pick is "nothing placed".
//
// The system's methods pick_placement_cell and select_item_cell live in
// placement.cpp as well. Main thread only.
#pragma once

#include "battle/floor/battle_seed.h"
#include "battle/floor/stratum_geometry.h"

#include <cstdint>
#include <span>
#include <vector>

namespace dunvel::battle {
class system_t;
}

namespace dunvel::data {
struct item_t;
}

namespace dunvel::battle::unit {
struct rect_t;
}

namespace dunvel::stratum {

class implement_t;

// The candidate cells of the floor (see above). radius 0 or no player: the
// player's surroundings stay candidates. rooms_only wins over passages_only.
std::vector<int32_t> collect_free_cells(battle::system_t& system, int32_t radius, bool exclude_player_room,
                                        bool passages_only, bool rooms_only, const h_rect_t<int>* forbidden);
// The same on a given floor: the player's area (null: none), the areas of
// every unit and the placement generator.
std::vector<int32_t> collect_free_cells_on(const implement_t& floor, const battle::unit::rect_t* player,
                                           std::span<const battle::unit::rect_t> unit_areas,
                                           battle::generator_t& placement, int32_t radius, bool exclude_player_room,
                                           bool passages_only, bool rooms_only, const h_rect_t<int>* forbidden);

}  // namespace dunvel::stratum

namespace dunvel::battle::logic {

// Fisher-Yates over [first, last): for i = 1 .. n - 1 one accepted draw x
// (a draw is rejected only where x mod (i + 1) would be biased) and the
// swap of i with x mod (i + 1) when they differ. Fewer than 2 elements draw
// nothing.
void shuffle(generator_t& generator, int32_t* first, int32_t* last);

// Whether a thing of `kind` (1 a unit; 3 to 12 floor objects; anything else
// terrain only) and `size` cells a side can be put with its first corner
// at `point`: every cell walkable; for a unit no other unit in the way
// (units with the side-override flag let a mover with the pass-through flag
// through); for a floor object no floor object in the way (other than
// items, kinds 6 to 11, whose object id is exclude_id; 0 excludes none) and
// no side-override unit. With away_from_exits a cell outside rooms must not
// touch a room, and a room cell must not be on or beside an exit of its
// room. No system or no floor map: false.
bool can_place(system_t* system, horizontal_t<int> point, int32_t mover_id, int32_t size, int32_t kind,
               bool away_from_exits, uint32_t exclude_id = 0);

}  // namespace dunvel::battle::logic

namespace dunvel::battle {

// The floor-item routine that puts an item stack on a cell (placement kind,
// no completion object); by default the floor items' (floor_items.h); tests
// may put another in. None: nothing is placed.
using place_floor_item_fn = bool (*)(system_t& system, const data::item_t& item, horizontal_t<int> point,
                                     int32_t dir, int32_t placement_kind);
place_floor_item_fn set_place_floor_item(place_floor_item_fn fn);

// The body of "_BTL_AddSelectItem": the selected item stack of the item data
// on the running battle near grid point (x, y) (0x80000000 unset); whether
// an item was placed.
bool add_select_item(system_t* system, int32_t x, int32_t y);

}  // namespace dunvel::battle
