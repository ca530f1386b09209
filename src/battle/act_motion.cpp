/*
 * Finds the times of an actor's motion, first from the actor and then from a shared table, and
 * turns them into an order's starting timing.
 */
#include "battle/act_motion.h"

#include <algorithm>

namespace dunvel::battle::act {

figure_times_i::~figure_times_i() = default;

int32_t figure_id(const info::unitinf_t& info) {
    if (!info) return 0;
    const int32_t figure = info.group();
    // The group value 0x21ffffff stands for no shared figure: the unit's own id is used instead.
    return figure == 0x21ffffff ? info.id() : figure;
}

motion_values_t motion_times(figure_times_i& figures, const pre_unit_t& actor, const string_t& motion, bool wait) {
    if (wait || motion.empty()) return {};
    if (auto values = figures.actor_motion(actor.unit_id, motion)) return *values;
    // Without unit info there is no figure to look up, so the times stay at their defaults.
    if (!actor.info) return {};
    return figures.table_motion(figure_id(actor.info), motion).value_or(motion_values_t{});
}

timing_t initial_timing(const motion_values_t& values) {
    timing_t timing;
    timing.start = values.times[0];
    timing.contact = values.times[1];
    timing.release = values.times[2];
    timing.end = values.times[3];
    timing.combine = 0.0;
    // Never before contact, so the gap is never negative: contact 0.5 and release 0.3 give follow
    // 0.5 and gap 0.
    timing.follow = std::max(timing.release, timing.contact);
    timing.last = values.times[3];
    timing.gap = timing.follow - timing.contact;
    timing.combine_length = 0.0;
    return timing;
}

}  // namespace dunvel::battle::act
