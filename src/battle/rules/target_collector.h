// The target collector: where a skill or item use can land and whom it
// touches. The reach phase finds the cells the use may aim at (a shape of
// the reach table, or one of the special reaches below) and settles the aim
// when the shape aims by itself; the area phase builds the entries: one
// entry holding every reach cell, one entry per unit, or one area per aimed
// cell, each with the units standing in it.
//
// Special reach ids: 0x220000F0 every walkable cell; F5 the same without the
// actor's own cells; FB the dungeon record's marked cells (numbers off the
// floor become the no-cell point, which never wins a distance); F8 the
// anchors of the live units; FA the current player's anchor and those; FC
// the anchors of the living units without passive 131; FD one cell, the mean
// of the floor objects its passive records name.
// Special area ids: F0 and FD one entry of all reach cells; F9 the 3 x 3
// blocks round the reach cells that hold a unit's anchor; F6 and F7 one cell
// drawn from the use's stream (F7 prefers cells under units counted as
// enemies); 0, F1 and F2 one entry per unit; any other id a shape of the
// reach table laid round each aimed cell.
//
// The result's flags: flags[0] the shape aims at the nearest unit (0x100),
// flags[1] it runs to the last open cell of its line (0x4000) and found one,
// flags[2] the reach does not depend on the facing.
//
// Nearness is the squared distance in floats between cell points (a unit's
// area by its centre); the first in list order wins among equals, except
// that the aim of a narrowed area breaks ties with the rules' process-wide
// 128-bit generator (xor128_rules). With `forced` the entry list is never
// empty. Units below 1 hit point are never targets.
//
// Main thread only.
#pragma once

#include "battle/rules/reach_tests.h"
#include "data/skill_tables.h"

#include <cstdint>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// The per-use seed of the collector: the area id and a 64-bit xorshift state.
struct rng_holder_t {
    uint32_t key = 0;
    uint64_t state = 0;

    rng_holder_t() = default;
    // Area id 0: state 0; 0x220000F6 and 0x220000F7: a draw over the whole
    // 64-bit range from the unit's own persistent generator (made from its
    // seed advanced four steps on first need); any other: the fixed state.
    rng_holder_t(uint32_t area_id, unit::unit_t& unit);
    // The fixed state when the flag is set, else 0.
    explicit rng_holder_t(bool flag);
};

inline constexpr uint64_t kFixedCollectorState = 0x0139408DCBBF7A44ull;

targets_t collect_targets(const info::skillinf_t& record, const reach_request_t& request, bool line_check,
                          const unit::unit_t& actor, int32_t direction, bool forced, bool passive132,
                          bool from_command, rng_holder_t rng);

// The collector with the record's own reach, its line check, no command filter.
targets_t collect_skill_targets(const info::skillinf_t& record, const rng_holder_t& rng, const unit::unit_t& actor,
                                int32_t direction, bool forced, bool passive132);

// The collector for the command shown to the player: forced, with the
// command's cell filter, keyed by the record's area id (F6, F7 and FD read as F0).
targets_t collect_command_targets(const info::skillinf_t& record, const unit::unit_t& unit, int32_t direction);

}  // namespace dunvel::battle::logic
