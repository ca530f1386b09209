/*
 * Plays an action's scripted parts in two passes over the same three schedules. emit_parts lets
 * parts change the timing and then applies the script's end marker; act_parts resolves the times
 * again and hands each part the lanes for its moment. Both passes share the timing object, so
 * times resolved in act_parts reflect whatever earlier emits left there.
 */
#include "battle/orders/motion_parts.h"

#include "battle/orders/motion_table.h"

#include <algorithm>
#include <array>

namespace dunvel::battle::act {

namespace {

// The end marker's flags that restrict its reach to some outcomes.
constexpr uint32_t kOutcomeFlags = part_bits::hooked | part_bits::plain | part_bits::overridden;

// The three schedules an action plays, in order: the common one, the one of
// its outcome, the one of its user's move.
std::array<const part_schedule_t*, 3> chosen_schedules(const motion_script_t& script, const action_t& action) {
    // A hook_state of 2 or more wins even when overridden is also non-empty; plain is the
    // fallback.
    const part_schedule_t* outcome = action.hook_state >= 2          ? &script.hooked
                                     : !action.overridden.empty() ? &script.overridden
                                                                  : &script.plain;
    const rect_t& before = action.user.area_before;
    const rect_t& after = action.user.area_after;
    // Only the x0 and z0 corner counts, so a change in the area's size alone selects user_unmoved.
    const bool moved = before.x0 != after.x0 || before.z0 != after.z0;
    return {&script.common, outcome, moved ? &script.user_moved : &script.user_unmoved};
}

}  // namespace

part_t::~part_t() = default;

void part_t::emit(const screen_faces_t&, action_t&, double, timing_t&) const {}

void quiet_part_t::act(part_lanes&, const screen_faces_t&, action_t&, double, timing_t&, const motion_script_t&, bool) const {}

void emit_parts(const motion_script_t& script, const screen_faces_t& ui, action_t& action, timing_t& timing) {
    // Without emitting parts the walk is skipped, but the end marker below still applies.
    if (script.has_emit) {
        for (const part_schedule_t* schedule : chosen_schedules(script, action))
            for (const auto& [base, times] : *schedule)
                for (const auto& [time, parts] : times) {
                    if (parts.empty()) continue;
                    // Each time is resolved afresh: an earlier emit may have moved its anchor.
                    const double t = resolve_time(timing, base, time);
                    for (const auto& part : parts) part->emit(ui, action, t, timing);
                }
    }
    const double t = resolve_time(timing, script.end_base, script.end_time);
    // The marker can only extend: with end at 2.0, a t of 1.5 leaves end, release and last
    // untouched.
    if (!(t > timing.end)) return;
    timing.end = t;
    if (script.end_flags & kOutcomeFlags) {
        const bool reaches = action.hook_state >= 2 &&
                             ((script.end_flags & part_bits::hooked) || !action.overridden.empty());
        // By now end is already raised, so a marker that stops here lengthens the action without
        // moving release or last.
        if (!reaches) return;
    }
    timing.release = std::max(timing.release, t);
    timing.last = std::max(timing.last, t);
}

void act_parts(const motion_script_t& script, chain_t& lines, const screen_faces_t& ui, action_t& action, timing_t& timing,
               bool secondary) {
    for (const part_schedule_t* schedule : chosen_schedules(script, action)) {
        double previous = 0.0;
        // Matches previous = 0.0, so parts at time zero need no lookup. Times 0, 0.5, 0.5 use the
        // base lanes, fetch once, then reuse.
        part_lanes lanes{lines.a.base, lines.b.base};
        for (const auto& [base, times] : *schedule)
            for (const auto& [time, parts] : times) {
                if (parts.empty()) continue;
                const double t = resolve_time(timing, base, time);
                if (t != previous) {
                    if (t > 0.0)
                        lanes = {timeline_lane(lines.a, t), timeline_lane(lines.b, t)};
                    else
                        lanes = {lines.a.base, lines.b.base};
                    previous = t;
                }
                for (const auto& part : parts) part->act(lanes, ui, action, t, timing, script, secondary);
            }
    }
}

}  // namespace dunvel::battle::act
