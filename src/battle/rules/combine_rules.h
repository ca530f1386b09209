// combine_t (kind 22): an enemy gathers a partner of a given kind beside
// the target, or the two merge into a new enemy; and the NPC test that
// decides when an NPC gathers or merges.
//
// Record bytes: 32 0: gather, else merge; 36 the partner's unit id; 40 the
// new unit's id (a merge needs it; a gather only asks that it exists); 44
// handed to the presentation; reals 52, 56 (the counter's range) and 60,
// 64 (the chance at its ends) for the NPC test.
//
// The partner is the first living enemy NPC of the partner's kind in the
// unit map, never the target itself. A merge adds up the effective HP of
// both (at least 1) and hands every condition but the grab to the new
// unit; both old units leave the floor. An NPC that combined sets its
// gather counter to -1 and gathers no more.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Kind 22.
class combine_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

std::shared_ptr<unit::unit_t> combine_partner(const unit::unit_t& target, const info::skillinf_t& record);
// Whether the NPC should gather or merge now; mode 0 counts the gather
// turns, another mode answers mode == 1 for a gather record.
bool combine_gather(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                    int32_t mode);
// 0 when combine_gather (mode 0) holds, else 2.
int32_t combine_npc_test(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record);

}  // namespace dunvel::battle::logic
