// Units moved through the air by an action: the combine toss, the scatter,
// the item pops and the merge of two units. All of them only push screen
// commands onto timeline B; none changes game state.
#include "battle/orders/act_steps.h"

#include "battle/system/system_services.h"
#include "battle/orders/act_suborders.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_scene.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace dunvel::battle::act {

namespace {

// The smallest int32 marks a coordinate as absent. toss_coord turns it into NaN, which
// hiscale_factor and scatter_step test for.
constexpr int32_t kTossNoCell = static_cast<int32_t>(0x80000000u);
constexpr float kLiftHeight = 3.0f;
constexpr double kTossSubsideTime = 1.0;
constexpr float kNoArc = 0.01f;
constexpr double kFullArc = 0.99;
constexpr int32_t kDamagePose = 9;

float toss_coord(int32_t v) { return v == kTossNoCell ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v); }

// The generator of the scatter's draws: seeded once per process, and again
// when the seed source is given a new seed, so a seeded run scatters alike.
Xorshift::xorshift_t<32>& scatter_generator() {
    static Xorshift::xorshift_t<32> generator;
    static bool seeded = false;
    static uint32_t epoch = 0;
    // The epoch is compared on each call, so a new seed takes effect the next time the generator
    // is fetched. Until then one generator runs on from scatter to scatter.
    if (!seeded || epoch != seed_source_epoch()) {
        generator = Xorshift::xorshift_t<32>::seeded();
        epoch = seed_source_epoch();
        seeded = true;
    }
    return generator;
}

// A uniform double between two bounds drawn from the generator (bounds
// given the wrong way round are swapped).
double random_float_engine(Xorshift::xorshift_t<32>& generator, double a, double b) {
    if (a > b) std::swap(a, b);
    return uniform_real(generator, a, b);
}

}  // namespace

// Maps the steepness of the path, taken from 0 to a quarter turn without regard to sign, onto a
// factor from 1.125 to 1.5. A path of 3 by 3 cells has half the full angle and gives 0.5 * 0.375 +
// 1.125 = 1.3125. A missing cell makes the result NaN, and that is tested before the clamp because
// clamp would hand NaN through.
float hiscale_factor(float from_x, float from_y, float to_x, float to_y) {
    const float angle = std::atan2(std::fabs(to_y - from_y), std::fabs(to_x - from_x));
    const float scale = angle / (std::numbers::pi_v<float> / 2.0f) * 0.375f + 1.125f;
    if (std::isnan(scale)) return 1.125f;
    return std::clamp(scale, 1.125f, 1.5f);
}

// Everything hangs on the lane that starts at timing.combine. The arc, the scaling and the blur
// are side branches of `lifted` that run beside the flight, while `tail` follows the flight and
// carries what must wait for the landing.
void toss_step(const screen_faces_t& ui, chain_t& lines, const timing_t& timing, const combine_record_t& record,
               uint64_t serial) {
    const uint32_t unit = record.unit;
    // The actor effect, the blur and the scaling share this token, so the release at the end of
    // the tail ends them together.
    auto token = std::make_shared<int32_t>(0);
    const command_t lifted = timeline_lane(lines.b, timing.combine)
                                 ->push(ui.actors->make_move_actor_callback(unit, kLiftHeight))
                                 ->push(ui.effects->make_actor_effect_callback(unit, token))
                                 ->push(ui.lanes->callback(record.held));
    const bool arc = record.height > kNoArc;
    if (record.blur) lifted->push(ui.actors->make_blur_command(unit, token));
    if (arc) {
        // A toss that comes down on its own cell still gets its arc, but no scaling.
        if (record.from_x != record.to_x || record.from_y != record.to_y)
            lifted->push(ui.actors->make_hiscale_command(
                unit, token, record.height,
                hiscale_factor(toss_coord(record.from_x), toss_coord(record.from_y), toss_coord(record.to_x), toss_coord(record.to_y))));
        lifted->push(ui.actors->toss_arc(unit, record.height, record.kind != 0 ? kLiftHeight : 0.0f, timing.combine_length,
                                 record.fraction));
    }
    // The flight starts with the arc and is given the same length, so both end together.
    command_t tail = lifted->push(ui.actors->fly(unit, record.to_x, record.to_y, timing.combine_length));
    if (record.kind == 0 || record.kind == 3) {
        // An arc with a fraction of 0.99 or more needs no subside after it. Without an arc, or
        // with one cut shorter, kinds 0 and 3 get one.
        if (!(arc && record.fraction >= kFullArc)) tail = tail->push(ui.actors->make_subside_command(unit, kTossSubsideTime));
        // The sound is a branch of its own: `tail` is not moved on, so the erase below does not
        // wait for it.
        if (record.kind == 3) tail->push(ui.scene->se("ef093", 1.0f));
    }
    // Kind 0 leaves the actor standing on its place cell; the other kinds take it off the screen.
    if (record.kind == 0)
        tail = tail->push(ui.actors->make_place_actor_callback(unit, record.place_x, record.place_y));
    else
        tail = tail->push(ui.actors->erase_actor(unit));
    tail = tail->push(ui.lanes->release_at(std::move(token)));
    if (!record.log_text.empty()) tail->push(ui.hud->log_line(serial, record.log_text));
}

// Each entry gets its own branch of the same lane, so the units fly side by side and one entry's
// wait does not delay another.
void scatter_step(const screen_faces_t& ui, chain_t& lines, const timing_t& timing, const scatter_record_t& record,
                  uint64_t serial) {
    const push_target_t lane = timeline_lane(lines.b, timing.combine);
    for (const scatter_record_t::entry_t& entry : record.entries) {
        const uint32_t unit = entry.unit;
        auto token = std::make_shared<int32_t>(0);
        command_t at;
        // An entry whose watched object is already gone starts straight from the lane.
        if (!entry.watched.expired()) at = lane->push(ui.lanes->wait_watch(entry.watched));
        at = (at ? at : lane)->push(ui.effects->make_actor_effect_callback(unit, token))->push(ui.lanes->callback(entry.released));
        const float tx = toss_coord(entry.x), ty = toss_coord(entry.y);
        double d = std::hypot(static_cast<double>(tx) - record.x, static_cast<double>(ty) - record.y);
        // An entry without a target cell is set down where it is.
        if (std::isnan(d)) d = 0.0;
        // Entries without a target and those at most 0.1 from the origin are lifted and lowered in
        // place, and they take no random draws.
        if (d <= 0.1) {
            at = at->push(ui.actors->make_move_actor_callback(unit, kLiftHeight))->push(ui.actors->make_subside_command(unit, kTossSubsideTime));
        } else {
            Xorshift::xorshift_t<32>& g = scatter_generator();
            const double reach = std::pow(d, 0.8);
            // The draws are separate statements so that their order is fixed, which a seeded run
            // needs to repeat itself. For d = 32 the reach is 16, the duration lies between 1.6
            // and 5.0 seconds and the height between 33 and 37.
            const double first = random_float_engine(g, 0.0, 0.2);
            const double duration = first + random_float_engine(g, 0.1, 0.3) * reach;
            const auto height = static_cast<float>(2.0 * reach + random_float_engine(g, 1.0, 5.0));
            at = at->push(ui.actors->make_drop_position_callback(unit, floor_point_t{record.x, record.y}, 5.0f));
            // The scaling and the arc branch off here; the flight carries the chain on, so the
            // sound and the erase come after the landing.
            at->push(ui.actors->make_hiscale_command(unit, token, height, hiscale_factor(record.x, record.y, tx, ty)));
            at->push(ui.actors->toss_arc(unit, height, 0.0f, duration, 1.0));
            at = at->push(ui.actors->fly(unit, entry.x, entry.y, duration));
        }
        at = at->push(ui.scene->se(entry.kind == 1 || entry.kind == 2 ? "ef093" : "sc033", 1.0f));
        // Kinds 0 and 2 stay on the screen after landing, the others are erased.
        if (entry.kind != 0 && entry.kind != 2) at = at->push(ui.actors->erase_actor(unit));
        at = at->push(ui.lanes->release_at(std::move(token)));
        if (!entry.log_text.empty()) at->push(ui.hud->log_line(serial, entry.log_text));
    }
}

void item_pop_step(const screen_faces_t& ui, chain_t& lines, const std::vector<int32_t>& items, const rect_t& area, bool late) {
    const push_target_t lane = timeline_lane(lines.b, late ? 0.35 : 0.2);
    // Each item counts its wait from the start of the lane, not from the item before: the third
    // waits 1.0 second. An empty list pushes no pops.
    for (size_t i = 0; i < items.size(); ++i)
        lane->push(ui.lanes->wait_time(0.5 * static_cast<double>(i)))
            ->push(ui.scene->make_item_pop_callback(items[i], area.x0, area.z0, 1));
}

void combine_t::run(screen_lanes_i& lanes, screen_actors_i& actors, screen_floor_i& floor, chain_t& lines,
                    const timing_t& timing) {
    const push_target_t& base = lines.b.base;
    base->push(actors.puppet_motion(unit_a, string_t("COMBINE"), false, {}, 0.0));
    // The second turn comes 0.5333 seconds before contact: with a contact at 1.2 the wait is about
    // 0.667.
    base->push(actors.turn(unit_a, dir_1, 0, 0))
        ->push(lanes.wait_time(timing.contact - 0.5333333333333333))
        ->push(actors.turn(unit_a, dir_2, 0, 0));
    base->push(lanes.wait_time(timing.start))
        ->push(actors.dynamic(unit_a, value_a, dir_1, dir_2, unit_b, value_b, timing.contact - timing.start, 0));
    push_target_t lane = timeline_lane(lines.b, timing.contact);
    // The held object is moved into the callback, so the order no longer keeps it alive once this
    // has run.
    if (held) lane = lane->push(lanes.callback(std::move(held)));
    lane = lane->push(lanes.wait_time(1.0 / 60.0));
    // Without a placement neither unit remains: both actors are erased a sixtieth of a second
    // after contact, and nothing of the follow lane is pushed.
    if (!placement) {
        lane->push(actors.erase_actor(unit_a));
        lane->push(actors.erase_actor(unit_b));
        return;
    }
    const push_target_t follow = timeline_lane(lines.b, timing.follow);
    follow->push(actors.turn(unit_b, placement->b_dir, 0, 1));
    follow->push(actors.turn(unit_a, placement->a_dir, 0, 1));
    follow->push(actors.make_place_actor_callback_b(unit_b, placement->b_x, placement->b_y));
    follow->push(actors.make_place_actor_callback_b(unit_a, placement->a_x, placement->a_y));
    std::shared_ptr<int32_t> token;
    for (const uint32_t unit : {unit_b, unit_a}) {
        // A pose without a motion of its own (or an endless one) is held
        // for half a second instead of played.
        const double length = floor.motion_length(static_cast<int32_t>(unit), "DAMAGE");
        if (length <= DBL_EPSILON || length >= 10.0) {
            // Both units share one token, made when the first of them needs it, so a single wait
            // below ends both held poses.
            if (!token) token = std::make_shared<int32_t>(0);
            follow->push(actors.set_pose_held(unit, kDamagePose, token));
        } else {
            follow->push(actors.pose_motion(unit, kDamagePose));
        }
    }
    if (token) follow->push(lanes.wait_time(0.5))->push(lanes.callback(std::move(token)));
}

}  // namespace dunvel::battle::act
