// The times of an actor's motion, as its figure reports them, and the
// action timing that starts from them.
//
// Main thread only.
#pragma once

#include "battle/orders/act_suborder.h"
#include "battle/orders/act_units.h"
#include "data/skill_tables.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <optional>

namespace dunvel::battle::act {

// Four motion times in seconds and the motion's flag.
struct motion_values_t {
    std::array<double, 4> times{};
    bool flag = false;
    friend bool operator==(const motion_values_t&, const motion_values_t&) = default;
};

// Where motion times come from: the actor's figure on screen, or the figure
// table when the actor has none.
class figure_times_i {
public:
    virtual ~figure_times_i();
    // None when the unit has no figure on screen.
    virtual std::optional<motion_values_t> actor_motion(uint32_t unit_id, const string_t& motion) = 0;
    // None when the table has no record for the figure.
    virtual std::optional<motion_values_t> table_motion(int32_t figure_id, const string_t& motion) = 0;
};

// The figure id of a unit record: its third field, where 0x21ffffff stands
// for the record's own id; 0 for no record.
int32_t figure_id(const info::unitinf_t& info);

// The actor's times for `motion`: zero for the wait motion and for no name.
motion_values_t motion_times(figure_times_i& figures, const pre_unit_t& actor, const string_t& motion, bool wait);

// The timing an action starts from, before the combine and parts adjust it.
timing_t initial_timing(const motion_values_t& values);

// A combine motion stretches the action: every moment from the start on
// moves to the end of the combine, which takes 0.17 s plus a pace-scaled
// share of the distance beyond one cell.
void combine_stretch(timing_t& timing, float distance, float pace);
// The release never comes after the end unless the late cue keeps it.
void clamp_release(timing_t& timing, bool late_cue);
// The release falls strictly after contact; the settle point follows it.
void settle_timing(timing_t& timing, bool combine_motion);

// The flourish a skill opens with: a one-shot effect (0: none) and whether
// the actor first calls it out.
struct flourish_t {
    int32_t effect = 0;
    bool call_out = false;
    friend bool operator==(const flourish_t&, const flourish_t&) = default;
};
// None with a combine, a motion that flashes its valets, a skill that
// suppresses it or a pending order.
flourish_t choose_flourish(const info::skillinf_t& skill, bool combine, bool motion_flash, bool counter_pending,
                           bool silenced);

}  // namespace dunvel::battle::act
