/*
 * Puts an off-grid unit back on a cell and turns it towards a reference area. The base cell is
 * chosen first, then tested with the placement rules and against the areas of the system's units,
 * and a spiral search follows if it fails. Turning comes last because it measures from the cell
 * the unit ended on.
 */
#include "battle/rules/return_rules.h"

#include "battle/system/system_units.h"
#include "battle/floor/placement.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "battle/rules/rule_helpers.h"

namespace dunvel::battle::logic {

namespace {

// Areas are half-open: one from 3 to 5 covers cells 3 and 4. Only this single cell is tested; the
// unit's size counts in can_place alone.
bool covered(system_t& system, cell_t cell) {
    for (const auto& [id, other] : units_of(system)) {
        if (!other) continue;
        const unit::rect_t& a = other->cell_area();
        if (a.x0 <= cell.x && cell.x < a.x1 && a.z0 <= cell.y && cell.y < a.z1) return true;
    }
    return false;
}

bool placeable(system_t& system, const unit::unit_t& unit, cell_t cell) {
    return can_place(&system, cell, unit.info().id(), unit.info().cell_size(), unit.info().type(), false);
}

horizontal_t<float> centre_of(const unit::rect_t& r) { return h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1}); }

}  // namespace

// A size of 2 gives -100 to -98 on both axes, so both starts are negative, as is_off_grid expects.
unit::rect_t off_grid_area(int32_t size) { return {-100, -100, size - 100, size - 100}; }

bool is_off_grid(const unit::unit_t& unit) { return unit.cell_area().x0 < 0 || unit.cell_area().z0 < 0; }

bool cell_free_for(system_t& system, const unit::unit_t& unit, cell_t cell) {
    return placeable(system, unit, cell) && !covered(system, cell);
}

returned_t place_returning(cell_t remembered, system_t& system, unit::unit_t& unit,
                           const std::optional<unit::rect_t>& reference) {
    returned_t out;
    if (is_off_grid(unit)) {
        cell_t base = remembered;
        // Integer halving rounds down: an area from (4, 6) to (7, 9) gives the base (5, 7).
        if (reference) base = {reference->x0 + (reference->x1 - reference->x0) / 2, reference->z0 + (reference->z1 - reference->z0) / 2};
        int32_t direction = unit.dir();
        // When both cells are equal there is no vector to take a direction from, so the unit's own
        // direction steers the spiral.
        if (reference && base != remembered)
            direction = direction_of(static_cast<float>(base.x - remembered.x), static_cast<float>(base.y - remembered.y));
        cell_t cell = base;
        if (!cell_free_for(system, unit, base)) {
            // The count starts at 1 because the base cell has just been refused.
            for (int32_t i = 1; i <= kReturnSpiralCells; ++i) {
                const cell_t offset = spiral_offset(i, direction);
                const cell_t candidate{base.x + offset.x, base.y + offset.y};
                if (placeable(system, unit, candidate) && !covered(system, candidate)) {
                    cell = candidate;
                    break;
                }
            }
        }
        unit.move_to(cell.x, cell.y);
        out.placed = true;
    }
    // This also runs for a unit that was on the grid all along, so the result can be turned
    // without being placed.
    if (reference && *reference != unit.cell_area()) {
        const horizontal_t<float> to = centre_of(*reference), from = unit.center();
        const float dx = to.x - from.x, dz = to.y - from.y;
        const int32_t direction = dx != 0.0f && dz != 0.0f ? direction_of(dx, dz) : unit.dir();
        if (direction != unit.dir()) {
            unit.set_dir(direction);
            out.turned = true;
        }
    }
    return out;
}

}  // namespace dunvel::battle::logic
