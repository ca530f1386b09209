// One entry of the battle system's pending-trigger queue: a unit that will
// act on another right after the command that queued it (the action
// executor fills the queue while actions run; the command step runs the
// first entry that qualifies, and the first phase with acting units
// discards the rest).
//
// Main thread only.
#pragma once

#include "data/skill_tables.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

struct pending_trigger_t {
    std::weak_ptr<unit::unit_t> source;  // the unit that will act
    std::weak_ptr<unit::unit_t> target;  // the unit it acts on
    int32_t chained_id = 0;              // handed to the use
    info::skillinf_t record;             // null: the source's basic action
    int32_t mode = 0;                    // handed to the use
};

}  // namespace dunvel::battle::logic
