/*
 * Answers questions about the valets of a party by running small visitors over one shared walk.
 * Everything goes through walk_valet_units, which leaves out player units; each_valet builds on it
 * for visits that must reach every valet, while the yes-or-no questions use it directly to stop
 * early. No state is kept between calls, and results go to the return value or to the caller's own
 * list or query.
 */
#include "battle/step/valet_visits.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/cell_room.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/unit.h"
#include "battle/floor/valet_walk.h"

#include <algorithm>

namespace dunvel::battle::logic {

namespace {

// walk_valets over the valets only: the visitor answers true to stop.
template <class Fn> bool walk_valet_units(party_t& party, Fn&& fn) {
    // A player member answers false, so the walk passes over it and goes on; the visitor is never
    // called with one.
    return walk_valets(party, [&](const std::shared_ptr<unit::unit_t>& member) {
        return !member->is_player() && fn(member);
    });
}

void each_valet(party_t& party, const valet_routine_t& routine) {
    (void)walk_valet_units(party, [&](const std::shared_ptr<unit::unit_t>& valet) {
        // The routine's outcome cannot end the walk. An empty std::function throws as soon as a
        // valet is reached, but goes unnoticed in a party without valets.
        routine(valet);
        return false;
    });
}

int64_t squared_distance(const unit::unit_t& a, const unit::unit_t& b) {
    // Widening before the subtraction keeps the differences and squares in 64 bits. Offsets of 3
    // and -4 give 25; no root is taken, as the values are only compared.
    const int64_t dx = static_cast<int64_t>(a.cell_area().x0) - b.cell_area().x0;
    const int64_t dy = static_cast<int64_t>(a.cell_area().z0) - b.cell_area().z0;
    return dx * dx + dy * dy;
}

}  // namespace

std::multimap<int32_t, std::shared_ptr<unit::unit_t>> collect_units_in_view(system_t& system,
                                                                           const unit::unit_t& viewer,
                                                                           int32_t room, const view_range_t& view) {
    std::multimap<int32_t, std::shared_ptr<unit::unit_t>> found;
    const stratum::implement_t* map = floor_map_of(system) ? floor_map_of(system)->map.get() : nullptr;
    each_valet(party_of(system), [&](const std::shared_ptr<unit::unit_t>& valet) {
        // The viewer is not left out: if it is a valet itself, it is tested like the others.
        if (unit_blocks(*valet) || !in_view(viewer, *valet, room, view)) return;
        const unit::rect_t& a = valet->cell_area();
        // Valets with the same room key stay in the order of the walk, and the shared pointers
        // keep them alive as long as the result.
        found.emplace(stratum::cell_room_index(map, {a.x0, a.z0}).room, valet);
    });
    return found;
}

void visit_units_for_valet(party_t& party, const valet_routine_t& update) { each_valet(party, update); }

void visit_units_for_step(party_t& party, const valet_routine_t& routine) { each_valet(party, routine); }

void units_at_same_position(party_t& party, const unit::unit_t& unit,
                            std::vector<std::shared_ptr<unit::unit_t>>& out) {
    const unit::rect_t& at = unit.cell_area();
    each_valet(party, [&](const std::shared_ptr<unit::unit_t>& valet) {
        const unit::rect_t& a = valet->cell_area();
        // Only the anchor corner is compared, so a larger valet that merely overlaps the cell is
        // not added. The list is appended to, not cleared.
        if (valet.get() != &unit && a.x0 == at.x0 && a.z0 == at.z0) out.push_back(valet);
    });
}

bool any_unit_matches(party_t& party, const std::function<bool(const unit::unit_t& valet)>& test) {
    // A party without valets answers false.
    return walk_valet_units(party, [&](const std::shared_ptr<unit::unit_t>& valet) { return test(*valet); });
}

bool meddler_reaches(party_t& party, const unit::unit_t& unit, const cells_t& cells) {
    // Sorted once for every valet asked about.
    cells_t sorted = cells;
    // The caller's list is const, so a copy is sorted. A caller with several units to test against
    // the same cells can sort once and use the sorted form.
    sort_cells(sorted);
    return meddler_reaches_sorted(party, unit, sorted);
}

bool meddler_reaches_sorted(party_t& party, const unit::unit_t& unit, const cells_t& sorted) {
    return walk_valet_units(party, [&](const std::shared_ptr<unit::unit_t>& valet) {
        // The cells must already be in sort_cells order, because the area test relies on it. The
        // unit itself is ruled out first, and the area is tested only for a valet that passes the
        // meddling test.
        return valet.get() != &unit && is_meddling_unit(unit, *valet, 2) &&
               area_in_sorted_reach(unit, valet->cell_area(), true, sorted);
    });
}

void nearest_unit_distances(party_t& party, nearest_units_t& query) {
    each_valet(party, [&](const std::shared_ptr<unit::unit_t>& valet) {
        // Squared distances are never below 0, so a minimum left at its default 0 cannot change;
        // seed it with a large value. Seeded with 100, valets at 49 and 25 bring it to 25. A valet
        // that is one reference still counts for the other.
        if (query.a && valet.get() != query.a)
            query.nearest_a = std::min(query.nearest_a, squared_distance(*query.a, *valet));
        if (query.b && valet.get() != query.b)
            query.nearest_b = std::min(query.nearest_b, squared_distance(*query.b, *valet));
    });
}

void collect_living_unit_ids(party_t& party, std::vector<uint32_t>& ids) {
    each_valet(party, [&](const std::shared_ptr<unit::unit_t>& valet) {
        // A valet with a fraction left, such as 0.5 HP, does not count as living.
        if (valet->hp() >= 1.0) ids.push_back(valet->id());
    });
}

}  // namespace dunvel::battle::logic
