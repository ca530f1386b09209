// Valets joining the floor during play: a valet placed beside the party, the
// orders that show it arriving, and a delivery that sends a valet in place of
// one that left.
//
// spawn_valet places the unit (battle/floor/valet_entry.cpp decides the cell)
// and marks its controller as done for this turn; add_valet adds the four
// orders of its arrival:
//   1. a discard holding the spawn counter (its release lets the actor's
//      fade-in run);
//   2. the arrival effect 35 on the valet's area;
//   3. the valet's panel: its kind, valet id, hit points and maximum, unit
//      id, and the spawn value and flag it was made with;
//   4. the arrival log line (valet_entry_message in mode 2).
// Given an actor order, the orders play in that actor's lane (unit form on
// its unit) and the discard is built as every unit's discard is.
//
// A delivery draws the arriving valet from the deliverer's "deliverable"
// rows without the departed kind, gives it the departed valet's level when
// its kind keeps levels, and marks it with condition 0x2400002b for 0x7FFF
// turns.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/floor/reach_table.h"
#include "data/level_table.h"

#include <cstdint>
#include <memory>

namespace dunvel::data {
struct delivery_record_t;
}
namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::act {
class toppable_t;
}
namespace dunvel::battle::unit {
class unit_t;
struct rect_t;
}

namespace dunvel::battle::logic {

// The condition a delivered valet carries.
inline constexpr uint32_t kDeliveredCondition = 0x2400002b;
inline constexpr double kDeliveredTurns = 0x7FFF;

// A pending delivery, as the run record keeps it.
struct delivery_t {
    int32_t x = INT32_MIN;  // the wanted cell; INT32_MIN: none
    int32_t z = INT32_MIN;
    int32_t dir = -1;  // the departed valet's facing (kept, not read)
    data::level_state_t levels;
    int32_t departed_id = 0;   // the departed valet's current record
    int32_t deliverer_id = 0;  // its battle parameters (bit 23 cleared) hold the "deliverable" rows

    static delivery_t from_record(const data::delivery_record_t& record);
    [[nodiscard]] data::delivery_record_t to_record() const;
};

struct spawned_valet_t {
    std::shared_ptr<int32_t> counter;
    std::shared_ptr<unit::unit_t> unit;
};
// Places the valet (none when the id is 0 or the valet cannot enter) aimed
// at the area, else at the first living party member's; the wanted cell,
// when given and not INT32_MIN in x, is taken as it is. Mode 1 keeps the
// valet's saved hit points as they are.
spawned_valet_t spawn_valet(system_t& system, int32_t valet_id, int32_t entry_value, const unit::rect_t* area,
                            const cell_t* wanted, int32_t mode);

// Places the valet and appends its arrival orders (see the top of this
// header); none, and nothing appended, when it could not be placed. The
// source id is the spawn mode and names the sender in the log line.
std::shared_ptr<unit::unit_t> add_valet(system_t& system, act::order_list_t& orders, int32_t valet_id,
                                        int32_t entry_value, const cell_t* wanted, int32_t source_id,
                                        const act::toppable_t* actor_order);

// Brings the delivered valet onto the floor (none: no candidate row, or the
// valet could not be placed). The delivery generator moves one step.
std::shared_ptr<unit::unit_t> deliver_valet(system_t& system, act::order_list_t& orders, const delivery_t& delivery,
                                            const act::toppable_t* actor_order);

}  // namespace dunvel::battle::logic
