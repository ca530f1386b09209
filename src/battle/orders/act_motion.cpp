/*
 * Works out when the moments of an actor's motion happen and which flourish opens a skill. Motion
 * times become a timing_t, which the later functions adjust in place. combine_stretch has to run
 * before settle_timing, which reads the combine start it stores.
 */
#include "battle/orders/act_motion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace dunvel::battle::act {

figure_times_i::~figure_times_i() = default;

int32_t figure_id(const info::unitinf_t& info) {
    if (!info) return 0;
    const int32_t figure = info.group();
    return figure == 0x21ffffff ? info.id() : figure;
}

motion_values_t motion_times(figure_times_i& figures, const pre_unit_t& actor, const string_t& motion, bool wait) {
    if (wait || motion.empty()) return {};
    // The figure on screen takes precedence; the table is asked only when there is none, and zero
    // times are the last resort.
    if (auto values = figures.actor_motion(actor.unit_id, motion)) return *values;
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
    // Keeps the gap below from going negative when a motion reports its release before its
    // contact.
    timing.follow = std::max(timing.release, timing.contact);
    timing.last = values.times[3];
    timing.gap = timing.follow - timing.contact;
    timing.combine_length = 0.0;
    timing.settle = 0.0;
    timing.extra = values.flag;
    return timing;
}

void combine_stretch(timing_t& timing, float distance, float pace) {
    // Within one cell the pace plays no part, so a pace that is not finite
    // cannot turn the fixed length into NaN.
    const float beyond = std::max(0.0f, distance - 1.0f);
    double length = 0.17;
    // Distance 9 and pace 0.1 give 8^(2/3) * 0.1 + 0.17 = 0.57 s, so a start at 1.0 moves to 1.57.
    if (beyond > 0.0f) length = std::pow(static_cast<double>(beyond), 2.0 / 3.0) * static_cast<double>(pace) + 0.17;
    const double start = timing.start;
    const double stretched = start + length;
    timing.combine = start;
    timing.combine_length = length;
    timing.start = timing.contact = timing.release = timing.follow = timing.settle = stretched;
    timing.end = std::max(timing.end, stretched + DBL_EPSILON);
    timing.last = std::max(timing.last, timing.end);
}

void clamp_release(timing_t& timing, bool late_cue) {
    if (!late_cue) timing.release = std::min(timing.release, timing.end);
}

void settle_timing(timing_t& timing, bool combine_motion) {
    // nextafter gives the smallest double above contact, so release is strictly later even when
    // both were equal.
    timing.release =
        std::max(std::nextafter(timing.contact, std::numeric_limits<double>::infinity()), timing.release);
    timing.follow = std::max(timing.release, timing.contact);
    // With a combine, the contact-to-release span is counted from the combine start: contact 1.57,
    // release 1.8 and combine 1.0 settle at 1.23.
    timing.settle = combine_motion ? timing.release - timing.contact + timing.combine : timing.release;
}

flourish_t choose_flourish(const info::skillinf_t& skill, bool combine, bool motion_flash, bool counter_pending,
                           bool silenced) {
    if (!skill || combine || motion_flash || counter_pending) return {};
    const auto bytes = skill.bytes();
    if (bytes[0x56] & 0x08) return {};
    // Tested before the 0x02 bit below, so effect 10 wins when both apply.
    if ((bytes[0x55] & 0x04) || (bytes[0x54] & 0x01)) return {10, false};
    if ((bytes[0x55] & 0x02) || (!(bytes[0x55] & 0x01) && !(bytes[0x51] & 0x10))) return {};
    // Silence drops only the call-out; the effect still plays.
    return {11, (bytes[0x50] & 0x80) != 0 && !silenced};
}

}  // namespace dunvel::battle::act
