// The questions the NPC logic asks of every valet on the floor. Each visit
// walks the valets of the party chain (player units left out) in key order
// through walk_valets, so a visit started from inside another walk never
// erases an expired entry, and the visits that answer a yes-or-no question
// stop at the first valet that settles it.
//
// Main thread only.
#pragma once

#include "battle/rules/reach_tests.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
class party_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// The valets the viewer perceives: neither in their changed form nor hidden
// (unit_blocks), and in view (in_view with the viewer's room and range);
// keyed by the room of their anchor cell, several may share a key.
std::multimap<int32_t, std::shared_ptr<unit::unit_t>> collect_units_in_view(system_t& system,
                                                                           const unit::unit_t& viewer,
                                                                           int32_t room, const view_range_t& view);

using valet_routine_t = std::function<void(const std::shared_ptr<unit::unit_t>& valet)>;
// Hands every valet to the valet logic's per-unit update.
void visit_units_for_valet(party_t& party, const valet_routine_t& update);
// Hands every valet to the command step's per-unit routine.
void visit_units_for_step(party_t& party, const valet_routine_t& routine);

// Appends every valet other than the unit whose anchor cell is the unit's.
void units_at_same_position(party_t& party, const unit::unit_t& unit,
                            std::vector<std::shared_ptr<unit::unit_t>>& out);

// Whether the test holds for some valet; no valet after the first that
// passes is tested.
bool any_unit_matches(party_t& party, const std::function<bool(const unit::unit_t& valet)>& test);

// Whether a valet other than the unit is one the unit may hit (the meddling
// test with side 2) with its area inside the unit's reach cells.
bool meddler_reaches(party_t& party, const unit::unit_t& unit, const cells_t& cells);
// The same over a list already in sort_cells order.
bool meddler_reaches_sorted(party_t& party, const unit::unit_t& unit, const cells_t& sorted);

// Two reference units and the smallest squared anchor distance (dx² + dy²)
// from each to a valet other than itself. The minima start with the caller's
// values and only ever go down; a null reference keeps its minimum.
struct nearest_units_t {
    const unit::unit_t* a = nullptr;
    const unit::unit_t* b = nullptr;
    int64_t nearest_a = 0;
    int64_t nearest_b = 0;
};
void nearest_unit_distances(party_t& party, nearest_units_t& query);

// Appends the unit id of every valet with at least 1.0 HP.
void collect_living_unit_ids(party_t& party, std::vector<uint32_t>& ids);

}  // namespace dunvel::battle::logic
