// The actions that call units onto the floor while a skill runs.
//
// Valets (before the targets are visited; afterwards the targets are exactly
// the valets that came in, so later records of the skill act on them):
//   summon_t   (12) sends the valets present away and calls the chosen one;
//   s_summon_t (75) recalls valets that keep their level (stored-level flag
//              or passive 134) when one of them lives, else calls the
//              record's valet (-1: a weighted pick) in place of the first
//              valet present, carrying a level over when its kind keeps one;
//   r_summon_t (71) calls random valets of the roster that are not present.
// While the floor is quiet (its start's quiet flag) no valet comes: text 236.
//
// Enemies (per hit target; text 89 when one came):
//   call_t     (13) random reinforcements around the target;
//   e_summon_t (41) an NPC's summons on the rings around the party;
//   y_summon_t (73) enemies on the ring around the user, ahead first;
//   z_summon_t (77) the floor's population topped up to a cap, near the
//              party's side first.
// The guard of all four: the subject was hit (level 2 or more), the target
// lives and is not a marked object (byte 70 bit 1 of its kind).
//
// Random states: the valet picks and shuffles draw from the run's summon
// state, e_summon_t's candidate shuffle from its placement state; the NPC
// draws from the user's controller (a copy that draws, the kept state moved
// one step), so a seed replays the same kinds, cells and levels.
//
// Main thread only.
#pragma once

#include "battle/rules/recovery_rules.h"
#include "battle/rules/rule_action.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/valet_join.h"
#include "battle/system/unit_map.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::battle {
class party_t;
}  // namespace dunvel::battle
namespace dunvel::battle::logic {

class summon_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

class s_summon_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

class r_summon_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

class call_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

class e_summon_t : public action_t, public has_param_block_t {
public:
    e_summon_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
               info::skillinf_t record, info::skillinf_t common)
        : action_t(act, actor, shared_ids, use, record, common), has_param_block_t(record) {}
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    // The unit kinds to summon (the record's byte 32 selector); moves the
    // user's summon counter. A user without an NPC controller gets none and
    // moves nothing.
    std::vector<info::unitinf_t> unit_kinds();
};

class y_summon_t : public action_t, public has_param_block_t {
public:
    y_summon_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
               info::skillinf_t record, info::skillinf_t common)
        : action_t(act, actor, shared_ids, use, record, common), has_param_block_t(record) {}
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

class z_summon_t : public action_t, public has_param_block_t {
public:
    z_summon_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
               info::skillinf_t record, info::skillinf_t common)
        : action_t(act, actor, shared_ids, use, record, common), has_param_block_t(record) {}
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// The valets of the party chain, alive or not, in chain order (passive 131
// leaves one out).
std::vector<std::shared_ptr<unit::unit_t>> present_valets(party_t& party);
// One valet in with its orders (the spawn counter's discard, its panel, its
// log line of the message form 0, 1 or 2); its state joins the targets.
// None when it could not come.
std::shared_ptr<unit::unit_t> summon_valet(system_t& system, act::action_t& act, exec_locals_t& locals,
                                           int32_t valet_id, int32_t placement_value, const unit::rect_t* area,
                                           const cell_t* cell, int32_t form, int32_t argument,
                                           actor_state_t** state_out);
// The valets leave the floor (text 233 each unless silent); a valet whose
// subject was excluded (level 1) stays.
void dismiss_valets(unit_map_t& units, act::action_t& act, std::vector<std::shared_ptr<unit::unit_t>> valets,
                    bool silent);

// e_summon_t's level: byte 36 (below 1: plus the floor's level) times the
// factor, rounded half to even, within 1 to 99.
int32_t summon_level(int32_t level, int32_t floor_level, float factor);

// One cell of the ring around an area and its order key (see y_summon_t).
struct ring_cell_t {
    cell_t cell;
    float key = 0.0f;
    int32_t sector = 0;
};
// The ring one cell around the area, keyed by angular distance from the
// facing (-1: none), the negative side first among equals; a repeated key
// keeps its first cell.
std::vector<ring_cell_t> ring_cells(const unit::rect_t& area, int32_t facing);

// The usage tests of the NPC skill choice: 0 may use now, 2 may not.
int32_t e_summon_usable(const unit::unit_t& user, const info::skillinf_t& record);
int32_t y_summon_usable(const unit::unit_t& user, const info::skillinf_t& record);
int32_t z_summon_usable(const unit::unit_t& user, const info::skillinf_t& record);

}  // namespace dunvel::battle::logic
