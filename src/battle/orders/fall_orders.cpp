/*
 * Turns the fall of a unit into a chain of screen commands. push_fall builds the full form from a
 * fall_args_t, which dead_to_hide_t fills from its own fields and the race table, and
 * push_downed_fall from the request of a finished action. push_quiet_fall is the short form that
 * dead_to_hide_like_t uses, and dead_anime_t lays down the pose alone. A shared token ties the
 * steps together: the pose holds it, and the callback behind the dead command lets it go. The
 * order bodies return the target they were given, so what is pushed next does not wait for the
 * fall.
 */
#include "battle/orders/fall_orders.h"

#include "battle/orders/act_orders.h"
#include "battle/system/system_services.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_lanes.h"
#include "data/unit_table.h"
#include "engine/script_services.h"

namespace dunvel::battle::act {

namespace {
constexpr int32_t kFallPose = 5;
constexpr const char* kDeadMotion = "DEAD";
constexpr double kMotionMargin = 0.5;
constexpr int32_t kCaptureEffect = 31;

// The wait for the death motion after `chain`.
push_target_t wait_for_motion(screen_lanes_i& lanes, screen_floor_i& floor, push_target_t chain, uint32_t unit,
                              bool exact_wait) {
    // The length is read while the chain is being built, not when the wait begins.
    const double length = floor.motion_length(static_cast<int32_t>(unit), kDeadMotion);
    return chain->push(lanes.wait_time(exact_wait ? length : length + kMotionMargin));
}

// The two bits of the race's record that steer the wait for the motion; a
// race missing from the table has neither.
struct motion_bits_t {
    bool wait_motion = false;
    bool exact_wait = false;
};
motion_bits_t motion_bits(int32_t race) {
    const info::unitinf_t record = info::find_unitinf(race);
    if (!record) return {};
    return {(record.flags_c() & 0x04) != 0, (record.flags_b() & 0x20) != 0};
}
}  // namespace

// Each step that must be waited for replaces `chain`, which fixes the order: pose, question,
// motion, dead command, release. A step left out simply leaves the chain where it was.
command_t push_fall(const screen_faces_t& ui, const push_target_t& target, const fall_args_t& fall) {
    push_target_t chain = target;
    if (!fall.quiet) {
        if (fall.capture != 3)
            chain = chain->push(ui.actors->set_pose_held(fall.unit, kFallPose, fall.token))
                        ->push(ui.actors->hold_with_actor(fall.unit, fall.token));
        if (!fall.no_query) {
            // With capture 0 the question is "kill" and carries the query flag; with capture 5 it
            // is "seize" and carries 0.
            const bool request = fall.capture < 1 ? fall.query_flag : fall.capture == 1 || fall.capture == 4;
            // Copied out because the query's function outlives this call, while `fall` is only
            // borrowed for it.
            const int32_t race = fall.race;
            chain = chain->push(ui.lanes->query(string_t(fall.capture < 1 ? "kill" : "seize"), [race, request] {
                             script::SetScriptVar("BtlParam", race);
                             script::SetScriptVar("BtlResult", request ? 1 : 0);
                         }))
                        ->push(ui.lanes->make_wait_adv());
        }
        if (fall.wait_motion) chain = wait_for_motion(*ui.lanes, *ui.floor, chain, fall.unit, fall.exact_wait);
    }
    // The chain is not moved on, so the dead command does not wait for the capture effect.
    if (fall.capture == 4 || fall.capture == 5)
        (void)chain->push(ui.effects->singly(kCaptureEffect, fall.rect, fall.unit, fall.rect));
    return chain->push(ui.actors->dead(fall.unit, fall.quiet))->push(ui.lanes->callback(fall.token));
}

// Here `quiet` drops just the wait for the motion. The token is not given to a pose; it passes
// straight to the closing callback.
command_t push_quiet_fall(screen_lanes_i& lanes, screen_actors_i& actors, screen_floor_i& floor,
                          const push_target_t& target, uint32_t unit, bool quiet, std::shared_ptr<int32_t> token,
                          bool wait_motion, bool exact_wait) {
    push_target_t chain = target;
    if (!quiet && wait_motion) chain = wait_for_motion(lanes, floor, chain, unit, exact_wait);
    return chain->push(actors.dead(unit, quiet))->push(lanes.callback(std::move(token)));
}

void push_downed_fall(const screen_faces_t& ui, const push_target_t& lane, const fall_request_t& request) {
    fall_args_t fall;
    fall.unit = request.unit_id;
    fall.race = request.type_id;
    fall.rect = request.area;
    fall.no_query = request.party;
    fall.query_flag = request.enemy_bit2;
    fall.quiet = request.no_state;
    fall.token = request.token;
    fall.capture = request.capture;
    fall.wait_motion = request.info_46_04;
    fall.exact_wait = request.info_45_20;
    (void)push_fall(ui, lane, fall);
}

push_target_t dead_anime_t::body(screen_lanes_i& lanes, screen_actors_i& actors, const push_target_t& target) {
    // No release is pushed for this token, and the order keeps no reference to it after the body
    // returns: its life rests with the two commands below.
    auto token = make_counter();
    push_target_t chain = target;
    if (time > 0.0) chain = chain->push(lanes.wait_time(time));
    chain->push(actors.set_pose_held(this->target, kFallPose, token))
        ->push(actors.hold_with_actor(this->target, token));
    return target;
}

push_target_t dead_to_hide_t::body(const screen_faces_t& ui, const push_target_t& target) {
    // The race's bits are looked up when the order is laid out; push_downed_fall gets them ready
    // in its request instead.
    const motion_bits_t bits = motion_bits(race);
    fall_args_t fall;
    fall.unit = this->target;
    fall.race = race;
    fall.rect = rect;
    fall.no_query = no_query;
    fall.query_flag = query_flag;
    fall.quiet = quiet;
    fall.token = make_counter();
    fall.capture = capture;
    fall.wait_motion = bits.wait_motion;
    fall.exact_wait = bits.exact_wait;
    (void)push_fall(ui, target, fall);
    return target;
}

push_target_t dead_to_hide_like_t::body(screen_lanes_i& lanes, screen_actors_i& actors, screen_floor_i& floor,
                                        const push_target_t& target) {
    auto token = make_counter();
    const motion_bits_t bits = motion_bits(race);
    push_target_t chain = target;
    // This delay comes first even for a quiet fall; a time of zero or less adds no node.
    if (time > 0.0) chain = chain->push(lanes.wait_time(time));
    (void)push_quiet_fall(lanes, actors, floor, chain, this->target, quiet, std::move(token), bits.wait_motion,
                          bits.exact_wait);
    return target;
}

}  // namespace dunvel::battle::act
