// The steps of an action's presentation that move whole units through the
// air (the combine toss, the scatter, the item pops) and the fall of a unit
// the action left down. The action's presentation hands each its records
// and lanes; the steps are the battle's own unless a test registers others,
// and with null registered they show nothing.
//
// Main thread only.
#pragma once

#include "battle/orders/act_suborder.h"
#include "battle/floor/unit_object.h"
#include "battle/system/screen_types.h"
#include "engine/string.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle::act {

using unit::rect_t;

// A unit thrown into a cell where it joins another.
struct combine_record_t {
    uint32_t unit = 0;
    float distance = 0.0f;  // in cells; stretches the action beyond one cell
    int32_t from_x = 0, from_y = 0;
    int32_t to_x = 0, to_y = 0;
    int32_t place_x = 0, place_y = 0;
    std::shared_ptr<const void> held;
    float height = 0.0f;  // 0.01 or less: no arc
    float pace = 0.0f;    // seconds per cell beyond the first, before the curve
    double fraction = 0.0;
    int32_t kind = 0;  // 0 the unit stays; otherwise it is absorbed
    bool blur = false;
    string_t log_text;
};

// Units bursting out of one point to their cells.
struct scatter_record_t {
    struct entry_t {
        uint32_t unit = 0;
        std::weak_ptr<const void> watched;
        std::shared_ptr<const void> released;
        int32_t x = 0, y = 0;  // 0x80000000: no coordinate
        int32_t kind = 0;
        string_t log_text;
    };
    float x = 0.0f, y = 0.0f;
    std::vector<entry_t> entries;
};

// What the fall of a downed unit is shown from.
struct fall_request_t {
    uint32_t unit_id = 0;
    int32_t type_id = 0;
    rect_t area{};
    bool party = false;        // the low byte of the flag word is set
    bool enemy_bit2 = false;   // bit 2 of the flag word's second byte
    bool no_state = false;     // the fall state is "none"
    std::shared_ptr<int32_t> token;
    int32_t capture = 0;
    bool info_46_04 = false;   // bit 0x04 of byte 0x46 of the unit's record
    bool info_45_20 = false;   // bit 0x20 of byte 0x45 of the unit's record
};

// The steps an action's presentation takes; the defaults are the battle's
// own (below, and push_downed_fall of orders/fall_orders.h).
class action_steps_i {
public:
    virtual ~action_steps_i();
    virtual void toss_step(const screen_faces_t& ui, chain_t& lines, const timing_t& timing, const combine_record_t& record,
                           uint64_t serial);
    virtual void scatter_step(const screen_faces_t& ui, chain_t& lines, const timing_t& timing,
                              const scatter_record_t& record, uint64_t serial);
    virtual void item_pop_step(const screen_faces_t& ui, chain_t& lines, const std::vector<int32_t>& items, const rect_t& area,
                               bool late);
    virtual void push_fall(const screen_faces_t& ui, const push_target_t& lane, const fall_request_t& fall);
};

// The steps as the battle shows them.
// The toss of a combine record on B at the combine base time.
void toss_step(const screen_faces_t& ui, chain_t& lines, const timing_t& timing, const combine_record_t& record, uint64_t serial);
// Every scatter entry tossed from the record's point on B at the combine base
// time, with draws of a process-wide generator seeded once (again after the
// seed source is given a new seed).
void scatter_step(const screen_faces_t& ui, chain_t& lines, const timing_t& timing, const scatter_record_t& record,
                  uint64_t serial);
// The items pop 0.5 s apart from 0.2 s on B, or from 0.35 s when `late`.
void item_pop_step(const screen_faces_t& ui, chain_t& lines, const std::vector<int32_t>& items, const rect_t& area, bool late);
// How much a flying figure grows: 1.125 across the floor to 1.5 straight
// along a column, by the flight's angle; 1.125 for a flight without cells.
float hiscale_factor(float from_x, float from_y, float to_x, float to_y);

// Registers the steps (null: none; by default the battle's own) and returns
// the previous registration.
action_steps_i* set_action_steps(action_steps_i* steps);
[[nodiscard]] action_steps_i* action_steps();

}  // namespace dunvel::battle::act
