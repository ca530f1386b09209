// Floor search, escape and clearing actions, each acting once per execution
// in its global before-hook: detector_t (kind 16) turns detection flags of
// the floor on, for some turns or for the rest of the floor, and may reveal
// traps and change the floor's range base; jamming_t (kind 67) turns them
// off again; retreat_t (kind 17) records a retreat as the latest battle
// result; remove_t (kind 19) clears floor objects away and, per target,
// hides hit enemies.
//
// Record bytes:
//   detector_t 32 flags (bit 0 message 7, bit 1 message 70, bit 3 reveals
//              traps, message 72), 36 turns (0x7FFFFFFF and above: for the
//              floor), 40 the new range base (0x80000000: unchanged)
//   jamming_t  32 flags to clear
//   remove_t   32 bit 1 hides hit enemies, bit 3 takes objects of type 4,
//              bit 4 of type 5, bit 5 of types 6 to 11 (types 3 and 12
//              never go, any other type always); 36 a battle text shown
//              after the clearing (0: none)
//
// Detection lives in the floor state: the lasting word is component b(2),
// the timed entries are its pairs, the combined word b(0) is recomputed
// (merge_flags) after every change and is what the markers show.
//
// A user standing alone on a cell with a trap of class 5 clears only what
// lies on its own cell; otherwise an object goes unless such a trap shares
// its cell.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Kind 16.
class detector_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 67.
class jamming_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// The NPC skill choice's test of kind 16: 0 while byte 32 has a bit the
// floor's lasting word lacks, else 2.
int32_t detector_npc_test(const unit::unit_t& user, const info::skillinf_t& record);

// Kind 17.
class retreat_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// The tokens of the retreats a battle system watches (expired ones are
// dropped whenever one is added).
std::vector<std::weak_ptr<int32_t>>& watched_tokens(const system_t& system);

// Kind 19.
class remove_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

}  // namespace dunvel::battle::logic
