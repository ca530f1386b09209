/*
 * Finds the nearest cell where a unit or object can be placed by walking outward in a square
 * spiral around a point. spiral_offset turns an index and a facing into an offset, spiral_cell
 * applies it to the point, and the searches test each cell with can_place.
 */
#include "battle/floor/free_cells.h"

#include "battle/floor/placement.h"
#include "battle/floor/unit.h"

namespace dunvel::battle::logic {

namespace {

// Both tables are for an unturned facing, with north as negative y; spiral_offset rotates them for
// the others.
constexpr cell_t kNearNorth[8] = {{0, -1}, {1, 0}, {-1, 0}, {0, 1}, {1, -1}, {-1, 1}, {-1, -1}, {1, 1}};
constexpr cell_t kNearNorthEast[8] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, 0}, {-1, 0}, {0, -1}, {0, 1}};

// The cell j (0-based) of ring k, clockwise; from the cell ahead (north) or the front corner (north-east).
// The front corner is k cells further round the ring than the cell ahead.
cell_t ring_cell(int64_t k, int64_t j, bool north_east) {
    // The shift can run past the cell ahead, so the last side below accepts j up to 2k - 1.
    if (north_east) j += k;
    if (j <= k) return {static_cast<int32_t>(j), static_cast<int32_t>(-k)};
    j -= k;
    if (j <= 2 * k) return {static_cast<int32_t>(k), static_cast<int32_t>(-k + j)};
    j -= 2 * k;
    if (j <= 2 * k) return {static_cast<int32_t>(k - j), static_cast<int32_t>(k)};
    j -= 2 * k;
    if (j <= 2 * k) return {static_cast<int32_t>(-k), static_cast<int32_t>(k - j)};
    j -= 2 * k;
    return {static_cast<int32_t>(-k + j), static_cast<int32_t>(-k)};
}

}  // namespace

cell_t spiral_offset(int32_t index, int32_t direction) {
    if (direction < 0 || direction > 8 || index < 0) return kNoSpiralCell;
    if (direction == 8) direction = 0;
    if (index == 0) return {0, 0};
    const bool north_east = direction & 1;
    cell_t c;
    if (index <= 8) {
        c = (north_east ? kNearNorthEast : kNearNorth)[index - 1];
    } else {
        // Ring k holds the indices from (2k - 1) squared to (2k + 1) squared - 1. Index 9 gives k
        // = 2 and step 0, the cell (0, -2) when facing north.
        int64_t k = 1;
        while ((2 * k + 1) * (2 * k + 1) <= index) ++k;
        c = ring_cell(k, index - (2 * k - 1) * (2 * k - 1), north_east);
    }
    // Each pass is a quarter turn clockwise: (0, -1) becomes (1, 0). Odd directions start from the
    // north-east table, so direction 3 needs one turn.
    for (int32_t turn = 0; turn < direction / 2; ++turn) c = {-c.y, c.x};
    return c;
}

cell_t spiral_cell(cell_t point, int32_t index, int32_t direction) {
    const cell_t offset = spiral_offset(index, direction);
    if (offset == kNoSpiralCell) return kNoSpiralCell;
    return {unit::cell_end(point.x, offset.x), unit::cell_end(point.y, offset.y)};
}

namespace {

bool placeable(const placement_request_t& request, cell_t c) {
    return can_place(request.system, {c.x, c.y}, request.mover_id, request.size, request.kind, request.away_from_exits);
}

}  // namespace

std::optional<cell_t> find_free_cell(cell_t origin, int32_t direction, const placement_request_t& request) {
    return find_free_cell_near(origin, direction, request, 0, std::nullopt);
}

std::optional<cell_t> find_free_cell_near(cell_t origin, int32_t direction, const placement_request_t& request,
                                          uint8_t start, std::optional<cell_t> target) {
    int32_t i = start;
    // With a target, the free cell among indices up to 8 that lies closest to it wins, and a tie
    // keeps the earlier index. If none fits, the plain search goes on from index 9.
    if (target && i < 9) {
        std::optional<cell_t> best;
        int64_t best_d2 = 0x7FFFFFFF;
        for (; i <= 8; ++i) {
            const cell_t c = spiral_cell(origin, i, direction);
            if (c == kNoSpiralCell || !placeable(request, c)) continue;
            const int64_t dx = int64_t{c.x} - target->x, dy = int64_t{c.y} - target->y;
            if (dx * dx + dy * dy < best_d2) {
                best_d2 = dx * dx + dy * dy;
                best = c;
            }
        }
        if (best) return best;
    }
    // Stops at index 199, part way round ring 7.
    for (; i < 200; ++i) {
        const cell_t c = spiral_cell(origin, i, direction);
        if (c != kNoSpiralCell && placeable(request, c)) return c;
    }
    return std::nullopt;
}

// Searches for the unit's own type, size and id, with its facing deciding which neighbour is tried
// first.
std::optional<cell_t> free_cell_near_unit(cell_t point, int32_t facing, const unit::unit_t& unit) {
    placement_request_t request;
    request.kind = unit.info().type();
    request.size = unit.info().cell_size();
    request.mover_id = unit.info().id();
    request.system = unit.system();
    return find_free_cell_near(point, facing, request, 0, std::nullopt);
}

}  // namespace dunvel::battle::logic
