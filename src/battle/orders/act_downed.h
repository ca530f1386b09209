// The units an action leaves down: every subject, pushed unit or user whose
// fall the action's presentation shows with a log line and a fall order.
// Also the process-wide numbers that the action presentation hands out.
//
// Main thread only.
#pragma once

#include "battle/orders/act_units.h"
#include "engine/string.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::act {

// One unit that fell, was captured or was pushed down during an action.
struct downed_t {
    const unit_t* unit = nullptr;  // none for a unit that was only pushed
    uint32_t unit_id = 0;
    int32_t type_id = 0;
    const info::unitinf_t* info = nullptr;
    rect_t area{};  // after the action
    uint32_t flags = 0;
    int32_t state = 0;  // 1 fell, 0x80000000 none
    int32_t reason = 0;
    int32_t capture = 0;  // 0 none
    bool moved = false;
    std::shared_ptr<unit::unit_t> culprit;
};

// The entry of an act unit; `moved` is also set when the unit is a subject
// that was moved or piled up.
downed_t make_downed(const unit_t& unit, bool moved);

// Adds the unit id of a move record (nothing for none).
void collect_moved_id(std::set<uint32_t>& ids, const displace_t* record);
// Every move record reachable from the subject: its own, and the move and
// crash records of each node of its pile-up chain.
void collect_moved_ids(std::set<uint32_t>& ids, const pre_subject_t& subject);
// A pushed unit that fell and is not down yet gets an entry of its own.
void collect_downed_move(std::vector<downed_t>& list, std::set<uint32_t>& fallen, const displace_t* record);

// Who felled a unit, as the battle log names them: the name, coloured by the
// flag word (bit 0: the party's colour).
struct culprit_name_t {
    string_t name;
    uint32_t flags = 0;
};

// The battle-log line of a unit that went down: the unit's name in the
// enemy colour, and for a unit felled by another (reason 2) the culprit's
// name in its own colour.
string_t downed_log_text(const downed_t& entry, const culprit_name_t& culprit);

// The process-wide numbers of the presentation.
uint32_t& warp_counter();
uint32_t& presentation_serial();
// The next presentation serial: after 0xFFFFFFFF comes 1, never 0.
uint32_t next_presentation_serial();
bool& take_along_switch();
void reset_presentation_numbers();

}  // namespace dunvel::battle::act
