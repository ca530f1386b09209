// The rule actions that lay traps: rings of traps round an acting NPC (kind
// 59), one trap kind over the rooms in two batches (63), the skill's own
// weighted traps over a share of the room cells (66), and one trap kind on
// every cell the command reached (90). Each acts once per use in its
// before-hook; the traps one hook spawns share one group that a discard
// sub-order at the end of the act action lets go.
//
// A trap starts unignited when bit 0 of its record's byte 71 is set, unless
// the spawn asks for it ignited; "ignited" is a trap that is not hidden
// (ltrap_t::extended clear). The NPC choice counts the traps of type 4.
//
// Random draws: the ring traps draw from a copy of the NPC controller's
// first stream and leave the stored stream alone, so the NPC lays the same
// traps until its stream moves on; the room traps draw from a copy of the
// floor's trap stream, which then moves on one step.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"
#include "battle/floor/rule_utils.h"
#include "data/unit_table.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle {
class floor_t;
class lower_index_t;
}  // namespace dunvel::battle
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// The walkable room cells of the floor (cell numbers x + y * W), shuffled
// with a Fisher-Yates walk over the generator; with the filter, the current
// player's cell and cells holding a floor object are left out of the list
// but still counted in the total.
struct room_cells_t {
    std::vector<int32_t> cells;
    int32_t total = 0;
};
room_cells_t collect_room_cells(system_t& system, rng64_t generator, bool filter);
// The same without the shuffle (the walk over the rooms alone).
room_cells_t walk_room_cells(system_t& system, bool filter);

// Spawns the trap on the cell into the group; ignited asks for a lit trap.
// Answers whether a trap was placed.
bool spawn_group_trap(floor_t& floor, const info::unitinf_t& trap, int32_t x, int32_t y, bool ignited,
                      const std::shared_ptr<void>& group, int32_t final_option);
// Appends the discard sub-order that lets the group go at the act action's anchor.
void push_group_discard(act::action_t& act, std::shared_ptr<void> group);

// The two batches of the room traps, taken from the end of the cell list:
// round-half-even(total x unignited) traps left as their record says, then
// round-half-even(total x ignited) traps lit; both stop when the list runs
// out. Answers the number placed.
int32_t lay_room_traps(system_t& system, int32_t total, float ignited_ratio, float unignited_ratio,
                       std::vector<int32_t>& cells, const info::unitinf_t& trap, const std::shared_ptr<void>& group);

// Kind 59. Record: bytes 32-33 the NPC's mode, 34-35 a log text (0 none),
// 36-39 four signed ring counts, 52-67 four real keep chances. Candidates
// from configuration 199, 201, ... (trap ids, until 0) with weights at the
// even id after each.
class add_trap_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// The base of the room and effect trap layers.
class add_trap_b_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
};

// Kind 63. Record: the trap id at 32, a log text at 36 (0 none), the lit
// share at 52 and the unlit share at 56 (reals). Bit 0 of the difficulty
// record's byte 192 keeps unlit room traps off the floor.
class add_trap_fr_t : public add_trap_b_t {
public:
    using add_trap_b_t::add_trap_b_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 66: the skill's battle parameters; its "deliverable" rows for the
// NPC's use count, "area-ratio" of the room cells (0.25 without the key).
class add_trap_ex_t : public add_trap_b_t {
public:
    using add_trap_b_t::add_trap_b_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 90. Record: the trap id at 32, a log text at 36 (0 none). Cells
// inside the actor's room get lit traps.
class add_trap_eff_t : public add_trap_b_t {
public:
    using add_trap_b_t::add_trap_b_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 59's NPC verdict (0 worth using, 2 not) from the traps whose record
// has bit 2 of byte 71 and the record's 16-bit mode.
int32_t fitness_add_trap(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                         int32_t extra);

// The traps of type 4 on the floor, and those among them that are lit.
struct trap_counts_t {
    int32_t traps = 0;
    int32_t ignited = 0;
};
trap_counts_t count_floor_traps(lower_index_t& lowers);

}  // namespace dunvel::battle::logic
