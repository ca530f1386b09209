// Units that come back onto the grid: a unit kept off the grid (its area
// moved to negative cells) returns to the cell it was remembered on, or to
// the centre of a reference area, or, when that cell is taken, to the first
// free cell of the spiral around it; it then turns towards the reference.
//
// Main thread only.
#pragma once

#include "battle/floor/unit_object.h"
#include "battle/rules/cell_rules.h"

#include <optional>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// How many spiral cells a returning unit tries beyond its base cell.
inline constexpr int32_t kReturnSpiralCells = 99;

// The area a unit gets when it is taken off the grid.
unit::rect_t off_grid_area(int32_t size);
// A unit whose area starts on a negative cell is off the grid.
[[nodiscard]] bool is_off_grid(const unit::unit_t& unit);

// Placement allows the unit's kind at the cell and no unit of the floor
// covers it.
[[nodiscard]] bool cell_free_for(system_t& system, const unit::unit_t& unit, cell_t cell);

struct returned_t {
    bool turned = false;
    bool placed = false;
};
// An off-grid unit is placed on its base cell (the centre of the reference
// area, else the remembered cell) when free, else on the first free cell of
// the spiral (turned from the remembered cell towards the base, else the
// unit's direction), else on the base all the same. With a reference area
// the unit then faces it, unless the reference lies straight along one axis.
returned_t place_returning(cell_t remembered, system_t& system, unit::unit_t& unit,
                           const std::optional<unit::rect_t>& reference);

}  // namespace dunvel::battle::logic
