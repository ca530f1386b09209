// The part kinds of a motion script: what each pushes when the act walk
// reaches its time, and how the four kinds with an emit step move the
// action's anchors first.
//
// Lanes: the movers of the user (steps, moves, knock-backs, warps) go to the
// main lane, so they play on timeline A with the actor's own motion; the
// reactions, sounds, effects and screen changes go to the side lane, on
// timeline B with the reactions of the act units.
#include "battle/orders/motion_parts.h"

#include "battle/orders/act_motion.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_scene.h"
#include "battle/orders/motion_table.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/reach_table.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace dunvel::battle::act {

namespace {

const float kNaNf = std::numeric_limits<float>::quiet_NaN();
// Marks a coordinate as absent. The helpers below turn it into NaN, so that an absent cell stays
// recognisable through the arithmetic.
constexpr int32_t kPartNoCell = static_cast<int32_t>(0x80000000u);

// Hit marks and flashes of the singly table.
constexpr int32_t kHitMark = 0x34;
// Replaces kHitMark for a subject hit three times or more.
constexpr int32_t kHeavyHitMark = 0x32;
constexpr int32_t kGuardHitMark = 0x33;
constexpr int32_t kAppearFlash = 0x29;
constexpr int32_t kVanishFlash = 0x28;
constexpr int32_t kValetFlash = 11;

float part_coord(int32_t v) { return v == kPartNoCell ? kNaNf : static_cast<float>(v); }

// The centre of a cell rectangle: x0 + ((x1 - 1) - x0) / 2 per axis.
floor_point_t cell_centre(const rect_t& r) {
    // The far corner lies one past the last cell. A single cell from 4 to 5 has its centre at 4,
    // and a pair from 4 to 6 has it at 4.5.
    const horizontal_t<float> c = h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1});
    return {c.x, c.y};
}

// The first corner as a point.
floor_point_t corner(const rect_t& r) { return {part_coord(r.x0), part_coord(r.z0)}; }

// The answer is at least 1: a unit without an info record, or with a size of zero or less, counts
// as one cell. The scaling and halving that build on it rely on this.
int32_t cells_per_side(const pre_unit_t& unit) {
    const int32_t n = unit.info ? unit.info.cell_size() : 1;
    return n > 0 ? n : 1;
}

// There are eight directions, so the opposite is four further on: 1 gives 5 and 6 gives 2.
// Anything outside 0 to 7 gives -1, which the turn and move code reads as no direction.
int32_t opposite(int32_t dir) { return dir >= 0 && dir <= 7 ? (dir + 4) % 8 : -1; }

// The three subject categories of the parts.
enum class category_t { multi_hit, overridden, plain };
// The tests run in order of rank. A subject with two hits or more is multi_hit even if it also has
// an override, unless it is excluded from that group; then the override decides. Three hits with
// the exclusion set and no override give plain.
category_t category_of(const subject_t& s) {
    if (!s.multi_hit_exclusion && s.hit_count >= 2) return category_t::multi_hit;
    if (s.voice_override != 0) return category_t::overridden;
    return category_t::plain;
}
// A subject falls into one category and so answers to one selector. A part with just on_subjects
// set therefore passes over the multi-hit and overridden subjects.
bool part_selected(const part_selectors_t& select, const subject_t& s) {
    switch (category_of(s)) {
    case category_t::multi_hit: return select.on_multi_hit != 0;
    case category_t::overridden: return select.on_overridden != 0;
    default: return select.on_subjects != 0;
    }
}

bool either_hidden(const pre_unit_t& unit) { return unit.hidden || unit.hidden_now; }

singly_target_t target_of(uint32_t unit, const rect_t& area) { return {unit, area}; }

// The points of a reach shape laid at the rectangle's first corner.
std::vector<floor_point_t> shape_points(int32_t range, int32_t level, int32_t dir, const rect_t& at) {
    std::vector<floor_point_t> points;
    for (const logic::cell_t& c : logic::shape_offsets_for_id(range, level, dir)) {
        if (c == logic::kEmptyReachMarker) continue;
        // An absent corner makes that axis NaN. Adding the offset to the marker itself would give
        // an ordinary-looking number that no later test could tell apart.
        const float x = at.x0 == kPartNoCell ? kNaNf : static_cast<float>(at.x0 + c.x);
        const float z = at.z0 == kPartNoCell ? kNaNf : static_cast<float>(at.z0 + c.y);
        points.push_back({x, z});
    }
    return points;
}

// A subject's centre point: the centre of its rectangle before the action,
// kept in the subject once asked until the cache is cleared.
floor_point_t subject_centre(subject_t& s) {
    // The centre is worked out anew on each call and returned as floats. What stays in the subject
    // is a copy cut to whole numbers, 4.5 becoming 4, written on the first call after
    // centre_cached was cleared; effect_t::act clears it.
    const floor_point_t c = cell_centre(s.area);
    if (!s.centre_cached) {
        s.centre_x = std::isnan(c.x) ? kPartNoCell : static_cast<int32_t>(c.x);
        s.centre_y = std::isnan(c.z) ? kPartNoCell : static_cast<int32_t>(c.z);
        s.centre_cached = true;
    }
    return c;
}

}  // namespace

// ------------------------------------------------------------ step and moves

namespace {

// One step of a unit: scaled offsets, then an aimed step toward the point or
// a plain one of the part's reach.
void push_step(const step_t& part, screen_actors_i& ui, const push_target_t& lane, const pre_unit_t& unit,
               const rect_t& after, int32_t dir, int32_t user_dir, const floor_point_t& extra,
               const floor_point_t* aim, double length, command_t* made) {
    float ox = part.dx, oy = part.dy;
    const int32_t n = cells_per_side(unit);
    // Larger units get wider offsets, growing with the root of their side: a side of 4 doubles
    // them. A one-cell unit with one of the flag bits 0x40C set gets the factor for a side of 2.
    if (n > 1) {
        const float k = std::sqrt(static_cast<float>(n));
        ox *= k, oy *= k;
    } else if (unit.flags & 0x40C) {
        const float k = std::sqrt(2.0f);
        ox *= k, oy *= k;
    }
    const int32_t figure = figure_id(unit.info);
    command_t node;
    if (aim) {
        const floor_point_t m = cell_centre(after);
        // The reach is a share of the way to the aim. From 2 towards 6 a reach of 0.5 leads to 4;
        // 0 stays at the unit's centre and 1 goes to the aim itself.
        const floor_point_t to{m.x + (aim->x - m.x) * part.reach, m.z + (aim->z - m.z) * part.reach};
        node = lane->push(ui.step_b(unit.unit_id, after, dir, figure, ox, oy, part.out_time, length, part.back_time,
                                    extra, to));
    } else {
        float r = part.reach;
        if (n >= 2) {
            // The size is added to the magnitude and the sign is put back, so a backward step
            // grows backward. A side of 2 turns a reach of 1 into 1.5 and a reach of -1 into -1.5.
            r = std::copysign(std::fabs(r) + static_cast<float>(n) - 1.5f, r);
            // Odd directions are the diagonals, and a large unit's reach is stretched by about
            // 1.26 there. The user's direction decides this, for the subjects' steps as well.
            if (user_dir >= 0 && (user_dir & 1)) r *= std::cbrt(2.0f);
        }
        node = lane->push(ui.step(unit.unit_id, after, dir, figure, ox, oy, part.out_time, length, part.back_time, r,
                                  extra));
    }
    if (made) *made = node;
}

}  // namespace

void step_t::emit(const screen_faces_t&, action_t&, double, timing_t& timing) const { timing.extended = 1; }

// The step runs from t to an anchor plus an offset, but not past timing.last. The user and the
// chosen subjects are pushed side by side on the main lane with the same length.
void step_t::act(part_lanes& lanes, const screen_faces_t& ui, action_t& action, double t, timing_t& timing,
                 const motion_script_t&, bool secondary) const {
    if (secondary) return;
    // An anchor value other than 1, 2 or 3 means the end of the action.
    const double a = anchor == 1 ? timing.gap + timing.contact
                     : anchor == 2 ? timing.follow
                     : anchor == 3 ? timing.release
                                   : timing.last;
    const double end = std::min(a + end_offset, timing.last);
    // With the end clipped to timing.last, a part that begins late would get a negative length; it
    // gets 0 instead. For gap 0.2, contact 1.0, offset 0.3, last 2.0 and t = 0.9 the end is 1.5
    // and the length 0.6.
    const double length = std::max(end - t, 0.0);
    const user_t& user = action.user;
    if (select.on_user) {
        command_t made;
        push_step(*this, *ui.actors, lanes.main, user, user.area_after, user.direction, user.direction, action.step_vector,
                  nullptr, length, &made);
        // This wait hangs behind the user's own step. The subjects' steps below start from the
        // lane and are not held up by it.
        made->push(ui.lanes->wait_time(0.1));
    }
    if (!(select.on_subjects || select.on_overridden || select.on_multi_hit)) return;
    const floor_point_t user_centre = cell_centre(user.area_after);
    const int32_t dir = opposite(user.direction);
    const int32_t user_size = cells_per_side(user);
    for (const subject_t& subject : action.subjects) {
        if (!part_selected(select, subject)) continue;
        floor_point_t aim = user_centre;
        if (toward_user) {
            const int32_t size = cells_per_side(subject);
            if (size != user_size) {
                // Half the difference in size is taken off both axes when the two units differ: a
                // subject of side 3 against a user of side 1 aims 1.0 lower on each, and a smaller
                // subject aims higher by the same rule.
                const float shift = -static_cast<float>(size - user_size) * 0.5f;
                aim.x += shift, aim.z += shift;
            }
        }
        // Without toward_user no aim is passed, and push_step makes a plain step by the part's
        // reach. The subjects get an empty extra vector, where the user gets the action's step
        // vector.
        push_step(*this, *ui.actors, lanes.main, subject, subject.new_area, dir, user.direction, {}, toward_user ? &aim : nullptr,
                  length, nullptr);
    }
}

// Makes room in the timing for the user's walk. The distance between the two cell centres is paid
// at a tenth of a second per cell, so 3 by 4 cells are 5 apart and take 0.5 seconds.
void user_move_t::emit(screen_actors_i&, screen_scene_i&, action_t& action, double, timing_t& timing) const {
    const floor_point_t a = cell_centre(action.user.area_before);
    const floor_point_t b = cell_centre(action.user.area_after);
    const double distance = std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.z) - b.z);
    const double d = distance > 0.0 ? distance / 5.0 * 0.5 : 0.0;
    // No distance means no walk, and the timing stays as it was. The negated test lets NaN out
    // here too.
    if (!(d > 0.0)) return;
    timing.combine_length = d;
    // The old start is stored before it is shifted, so the walk fills the gap between the old
    // start and the new one.
    timing.combine = timing.start;
    timing.start += d;
    timing.contact += d;
    timing.release += d;
    timing.end += d;
    timing.last += d;
    // timing.last has been moved by d already, so subtracting d gives back the end from before the
    // shift.
    timing.delay = std::make_shared<timing_t::delay_t>(timing_t::delay_t{d, timing.last - d, string_t("READY")});
}

// Moves the bystanders and the user at once over the same length, which runs from t to the chosen
// anchor plus the duration and is cut at timing.last.
void user_move_t::act(part_lanes& lanes, screen_actors_i& actors, screen_scene_i& scene, action_t& action, double t,
                      timing_t& timing, const motion_script_t&, bool secondary) const {
    if (secondary) return;
    // Zero and negative anchors count from the beginning of the action, and values above 4 from
    // its end.
    const double a = anchor <= 0   ? 0.0
                     : anchor == 1 ? timing.start
                     : anchor == 2 ? timing.contact
                     : anchor == 3 ? timing.follow
                     : anchor == 4 ? timing.release
                                   : timing.last;
    const double end = std::min(a + duration, timing.last);
    const double length = std::max(end - t, 0.0);
    const user_t& user = action.user;
    const bool followed = (user.flags & 1) != 0;
    if (followed) lanes.main->push(scene.regard_actor(user.unit_id));
    for (const auto& [id, unit] : action.bystanders)
        lanes.main->push(actors.move2(unit.unit_id, unit.area, unit.new_area, -1, length, false, 0.0f));
    const command_t moved =
        lanes.main->push(actors.move2(user.unit_id, user.area_after, user.area_after, -1, length, option, height));
    // For a user with flag bit 0 the view follows the actor during the move. Only behind the move
    // is that ended and the view set on the cell, or it would jump ahead of the actor.
    if (followed) {
        const floor_point_t c = cell_centre(user.area_after);
        moved->push(scene.make_end_regard_callback())
            ->push(scene.regard_cell_b(user.unit_id, point_t{c.x, 0.0f, c.z}, kNaNf));
    }
}

void recipro_t::act(part_lanes& lanes, screen_actors_i& ui, action_t& action, double, timing_t&, const motion_script_t&,
                    bool secondary) const {
    if (secondary) return;
    const user_t& user = action.user;
    floor_point_t p = toward_target == 1 ? cell_centre(action.target_area) : corner(user.area_after);
    // NaN means that no offset is given for this axis. It has to be left out, since adding it
    // would spoil the point.
    if (!std::isnan(dx)) p.x += dx;
    if (!std::isnan(dy)) p.z += dy;
    lanes.main->push(ui.recipro(user.unit_id, user.area_after, p, out_time, stay_time, back_time));
}

// ------------------------------------------------------------ damage and hit marks

namespace {

// What one damage part shares while it lays out its reactions.
struct damage_run_t {
    const damage_t& part;
    screen_faces_t ui;
    const action_t& action;
    const timing_t& timing;
    double t;
    // How long the reactions last, counted from t. damage_t::act sets it to at least half a
    // second.
    double window;
    std::shared_ptr<int32_t> done;
    // Made when the first hidden unit turns up and shared by all that follow. While it is null
    // there is nothing to release, and act tests for that.
    std::shared_ptr<int32_t> fade;
    // Units that let go at the same moment share one token, so one wait per distinct time is
    // enough.
    std::map<double, std::shared_ptr<int32_t>> holds;  // by release time

    // A hidden unit fades in a quarter second before contact.
    void fade_in(const push_target_t& lane, const pre_unit_t& unit) {
        if (!either_hidden(unit)) return;
        if (!fade) fade = std::make_shared<int32_t>(0);
        // The wait counts from t, as the lane does: with contact at 1.0 and t = 0.2 it is 0.55
        // seconds.
        lane->push(ui.lanes->wait_time((timing.contact - t) - 0.25))->push(ui.actors->fade_show(unit.unit_id, fade));
    }

    // The mode is a set of bits: 0x2 turns the unit, 0x1 gives it the pose, and 0x8 suppresses the
    // further pose of a unit that is moved. The fade-in of a hidden unit does not depend on them.
    void react(const push_target_t& lane, const pre_unit_t& unit, int32_t dir, double hold, bool moved) {
        const int32_t mode = part.mode;
        if ((mode & 0x2) && dir != -1) lane->push(ui.actors->turn(unit.unit_id, dir, 0, 0));
        if (mode & 0x1) {
            // The part's pose counts from 9 upward and is kept between 9 and 109, so 0 gives 9 and
            // 200 gives 109.
            const int32_t pose = std::clamp(part.pose + 9, 9, 109);
            // NaN stands for no hold of its own, and the pose then lasts for the window. Otherwise
            // it lasts the hold beyond timing.last, but not less than the window: hold 0.5, last
            // 2.0 and window 0.8 give 2.5.
            const double until = std::isnan(hold) ? window : std::max(hold + timing.last, window);
            if (&unit == &action.user) {
                lane->push(ui.actors->pose_motion(unit.unit_id, pose))->push(ui.lanes->wait_time(until))->push(ui.lanes->callback({}));
            } else if (!std::isnan(hold)) {
                auto& token = holds[until];
                if (!token) token = std::make_shared<int32_t>(0);
                lane->push(ui.actors->set_pose_held(unit.unit_id, pose, token));
            } else {
                lane->push(ui.actors->set_pose_held(unit.unit_id, pose, done));
            }
        }
        if (moved && !(mode & 0x8)) {
            // This token belongs to the one unit and is given to hold_with_actor; it is not among
            // those act releases on a timer.
            auto token = std::make_shared<int32_t>(0);
            lane->push(ui.actors->set_pose_held(unit.unit_id, 4, token))->push(ui.actors->hold_with_actor(unit.unit_id, token));
        }
        fade_in(lane, unit);
    }
};

}  // namespace

// Lays the reactions on the side lane and then pushes the timed releases of their tokens. The
// releases come last because the latest start and the set of hold times are known only after the
// units have been walked.
void damage_t::act(part_lanes& lanes, const screen_faces_t& ui, action_t& action, double t, timing_t& timing,
                   const motion_script_t&, bool) const {
    // Mode 0 concerns all subjects, the other modes the multi-hit and overridden lists, so each
    // asks a different question about having nothing to do.
    if (mode == 0 ? action.subjects.empty() : action.multi_hit.empty() && action.overridden.empty()) return;
    damage_run_t run{*this,   ui, action, timing, t, std::max(timing.release - t, 0.5), std::make_shared<int32_t>(0),
                     nullptr, {}};
    const push_target_t& side = lanes.side;
    double start = run.window;
    // Mode 0 gives no reactions; it just brings hidden subjects into view.
    if (mode == 0) {
        for (const subject_t& subject : action.subjects) run.fade_in(side, subject);
    } else {
        for (const subject_t* subject : action.multi_hit) {
            // The ids are gathered over the whole pile-up chain before anything is pushed, because
            // a node can name a unit other than its own as crashed into or displaced.
            std::set<uint32_t> moved;
            if (subject->displacement) moved.insert(subject->displacement->unit_id);
            for (const pileup_t* node = subject->pileups.get(); node; node = node->pileups.get()) {
                if (node->displacement) moved.insert(node->displacement->unit_id);
                if (node->crash) moved.insert(node->crash->unit_id);
            }
            run.react(side, *subject, subject->facing, subject->hold_time, moved.count(subject->unit_id) != 0);
            for (const pileup_t* node = subject->pileups.get(); node; node = node->pileups.get()) {
                // The start only moves forward, along the chain and from subject to subject. With
                // a window of 0.5 and a crash at 0.3 it becomes 0.8, and the reaction follows a
                // fifteenth of a second later, at about 0.867.
                start = std::max(start, node->crash_time + run.window);
                const push_target_t behind = side->push(ui.lanes->wait_time(start + 1.0 / 15.0));
                // A piled-up unit is not turned. Its hold is 0.0 and not NaN, so its pose gets a
                // token from `holds` and lasts until timing.last or the window, whichever is
                // later.
                run.react(behind, *node, -1, 0.0, moved.count(node->unit_id) != 0);
            }
        }
        for (const subject_t* subject : action.overridden) {
            const int32_t dir = subject->facing;
            if ((mode & 0x2) && dir != -1) side->push(ui.actors->turn(subject->unit_id, dir, 0, 0));
            if (mode & 0x1) {
                // Without a hold the burning pose ends at the release, otherwise the hold time
                // after timing.last. Contact 1.0 and release 1.3 would leave 0.3 seconds, which
                // the floor below raises to 0.625.
                const double until = std::isnan(subject->hold_time) ? timing.release : timing.last + subject->hold_time;
                const double length = std::max(until - timing.contact, 0.625);
                auto token = std::make_shared<int32_t>(0);
                side->push(ui.actors->puppet_motion(subject->unit_id, string_t("FIRE"), true, token, 0.0));
                side->push(ui.actors->damage_step(subject->unit_id, subject->new_area, opposite(dir), 0, 0.1, length, 0.2,
                                          token, 0.3f, kNaNf));
            }
        }
    }
    if (run.fade) {
        // The fade ends late in the action but a little before the window closes, and not before
        // zero. End 1.5, release 1.0 and window 0.6 give the smaller of 1.25 and 0.525, so 0.525.
        const double wait = std::max(0.0, std::min(std::max(timing.end - 0.25, timing.release), run.window - 0.075));
        side->push(ui.lanes->wait_time(wait))->push(ui.lanes->callback(std::move(run.fade)));
    }
    // The shared pose token is let go at the latest start found above, so that it outlasts the
    // pile-ups.
    side->push(ui.lanes->wait_time(start))->push(ui.lanes->callback(std::move(run.done)));
    for (auto& [until, token] : run.holds) side->push(ui.lanes->wait_time(until))->push(ui.lanes->callback(std::move(token)));
}

void hitmark_t::act(part_lanes& lanes, screen_effects_i& ui, action_t& action, double, timing_t&,
                    const motion_script_t&, bool) const {
    if (singly == 0) return;
    // Either the part or the action can move the marks from the subjects to the user.
    const bool at_user = on_user || action.hit_mark;
    const user_t& user = action.user;
    // A lone subject is marked on its area from before the action and can get the guard mark. The
    // group below is marked on the new areas and split by hit count alone.
    if (action.multi_hit.size() == 1 && !at_user) {
        const subject_t& s = *action.multi_hit.front();
        int32_t id = singly;
        // The guard is tested first, so a guarded blow shows the guard mark however many hits it
        // has. After that, three hits are the border to the heavy mark.
        if (singly == kHitMark) id = s.guard ? kGuardHitMark : s.hit_count < 3 ? kHitMark : kHeavyHitMark;
        lanes.side->push(ui.singly(id, user.area_before, s.unit_id, s.area));
        return;
    }
    std::vector<singly_target_t> light, heavy;
    for (const subject_t* s : action.multi_hit) {
        const singly_target_t record = target_of(s->unit_id, at_user ? user.area_after : s->new_area);
        (singly == kHitMark && s->hit_count >= 3 ? heavy : light).push_back(record);
    }
    // Marks other than kHitMark have no heavy form; all their subjects are in `light`, so one
    // command is enough.
    if (singly != kHitMark) {
        lanes.side->push(ui.play_singly(singly, user.area_before, light));
        return;
    }
    if (!light.empty()) lanes.side->push(ui.play_singly(kHitMark, user.area_before, light));
    if (!heavy.empty()) lanes.side->push(ui.play_singly(kHeavyHitMark, user.area_before, heavy));
}

// ------------------------------------------------------------ knock-back, toss, rise, fall, warp

namespace {

// The landing sound of a blown unit, one string for every blow.
const string_t& landing_sound() {
    static const string_t name("sb005");
    return name;
}

double cell_distance(const rect_t& a, const rect_t& b) {
    return std::hypot(static_cast<double>(a.x0) - b.x0, static_cast<double>(a.z0) - b.z0);
}

double squared_distance(double x, double y) { return x * x + y * y; }

// The share of a path before its turn and the path's length in seconds.
struct blow_path_t {
    // A share of 1 is a path without a turn.
    double share = 1.0;
    double length = 0.0;
};

}  // namespace

namespace {

double blow_time(const blow_t& part, const rect_t& a, const rect_t& b) {
    double d = cell_distance(a, b);
    // The cube root keeps long flights short: 8 cells count as 2, so a cell time of 0.1 gives 0.2
    // seconds and not 0.8.
    if (part.cube_root) d = std::cbrt(d);
    return d * part.cell_time;
}

blow_path_t blow_path(const blow_t& part, const action_t& action, const rect_t& before, const rect_t& after,
                      const displace_t* record) {
    // There are three cases. A recorded move without a jump bends at its via point, an unrecorded
    // move is straight, and a jump or a unit that stays put adds the rise to its length.
    blow_path_t path;
    if (record && !record->jump && before != after) {
        const double pb = squared_distance(static_cast<double>(before.x0) - record->via_x, static_cast<double>(before.z0) - record->via_y);
        const double pa = squared_distance(static_cast<double>(after.x0) - record->via_x, static_cast<double>(after.z0) - record->via_y);
        // The share is taken from squared distances. A via point 2 cells from the start and 1 from
        // the end gives 4 / 5 = 0.8, and one that coincides with both ends would divide by zero,
        // hence the 1.
        path.share = pa + pb == 0.0 ? 1.0 : pb / (pa + pb);
        path.length = blow_time(part, before, after);
    } else if (!record && before != after) {
        path.length = blow_time(part, before, after);
    } else {
        const horizontal_t<float> v = stratum::dir_unit_vector(action.user.direction);
        const double h = std::hypot(static_cast<double>(v.x), static_cast<double>(v.y)) * part.rise;
        path.length = blow_time(part, before, after) + h;
    }
    return path;
}

// One knock-back move of a unit behind `lane`; answers the last node.
command_t blow_move(const blow_t& part, screen_actors_i& ui, const action_t& action, const push_target_t& lane,
                    uint32_t unit, const rect_t& from, const rect_t& to, const displace_t* record,
                    const std::shared_ptr<int32_t>& fade) {
    // A unit that stays on its cell has no offset to take an angle from, so it keeps the user's
    // direction.
    int32_t dir = action.user.direction;
    if (from != to)
        dir = stratum::angle_to_dir(stratum::offset_angle({to.x0 - from.x0, to.z0 - from.z0}));
    const horizontal_t<float> v = stratum::dir_unit_vector(dir);
    const double h = std::hypot(static_cast<double>(v.x), static_cast<double>(v.y)) * part.rise;
    const double time = blow_time(part, from, to) + h * 0.05;
    push_target_t at = lane;
    if (fade) at = at->push(ui.fade_show(unit, fade));
    // A record with a jump, or one without a change of cell, is shown as a leap with the landing
    // time added. The rest slide along the floor, with -1 for the direction when the part does not
    // turn them.
    if (record && (record->jump || from == to)) {
        command_t node = at->push(ui.step_c(unit, from, to, 2.0f, 0.1, time, time + part.land_time, part.rise));
        if (part.face) node = node->push(ui.turn(unit, dir, 0, 0));
        return node;
    }
    return at->push(ui.move2(unit, from, to, part.face ? dir : -1, time, false, 0.0f));
}

}  // namespace

// Extends the action by the time the blows take and writes each pile-up node's times into the
// node. act reads the landing time from there, so emit has to come first.
void blow_t::emit(screen_lanes_i&, screen_actors_i&, screen_scene_i&, action_t& action, double,
                  timing_t& timing) const {
    double total = 0.0;
    for (subject_t& subject : action.subjects) {
        if (!subject.pileups) {
            // A subject with neither a pile-up nor a displacement adds no time.
            if (!subject.displacement) continue;
            const blow_path_t path = blow_path(*this, action, subject.area, subject.new_area, subject.displacement.get());
            total += path.share * path.length + land_time;
            continue;
        }
        double running = 0.0;
        for (pileup_t* node = subject.pileups.get(); node; node = node->pileups.get()) {
            const blow_path_t path = blow_path(*this, action, node->area, node->new_area, node->displacement.get());
            node->blow_length = path.length;
            node->blow_share = path.share;
            // The node's turn is reached after its share of the path, counted from where the node
            // before it ended. Length 0.5, share 0.8 and land time 0.1 give a start of 0.4, a
            // landing at 0.475 and 0.5 as the base of the next node.
            node->blow_start = running + path.length * path.share;
            node->blow_landing = node->blow_start + land_time - path.length * 0.05;
            running = node->blow_start + land_time;
        }
        total += running;
    }
    // The subjects' times are added up, not compared, so two blows of 0.5 seconds push the end
    // back by a whole second.
    timing.end += total;
    timing.last += total;
}

void blow_t::act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_actors_i& actors, screen_scene_i& scene,
                 action_t& action, double, timing_t&, const motion_script_t& script, bool) const {
    const push_target_t& main = lanes.main;
    for (const subject_t& subject : action.subjects) {
        std::shared_ptr<int32_t> fade;
        // Hidden subjects fade in for scripts with an even number. The token is shared by the
        // subject and all its pile-ups.
        if (either_hidden(subject) && !(script.number & 1)) fade = std::make_shared<int32_t>(0);
        // The last node of every move is kept as a weak reference, so that the watch below can
        // wait for all of them without keeping them alive.
        std::vector<std::weak_ptr<const void>> heads;
        // A subject that is not displaced and keeps its cell is merely turned.
        if (!subject.displacement && subject.area == subject.new_area)
            heads.push_back(main->push(actors.turn(subject.unit_id, subject.facing, 0, 0)));
        else
            heads.push_back(blow_move(*this, actors, action, main, subject.unit_id, subject.area, subject.new_area,
                                      subject.displacement.get(), fade));
        for (const pileup_t* node = subject.pileups.get(); node; node = node->pileups.get()) {
            push_target_t at = main;
            // A piled-up unit starts when the one before it lands, with the landing sound. Without
            // a landing time it starts at once and in silence.
            if (node->blow_landing > DBL_EPSILON)
                at =
                    main->push(screen_lanes.wait_time(node->blow_landing))->push(scene.se(landing_sound().str(), 1.0f));
            heads.push_back(blow_move(*this, actors, action, at, node->unit_id, node->area, node->new_area,
                                      node->displacement.get(), fade));
        }
        const command_t watched = main->push(screen_lanes.make_waits_watch(std::move(heads)));
        // The fade is let go behind the watch, once the subject and its pile-ups have finished
        // moving.
        if (fade) watched->push(screen_lanes.callback(std::move(fade)));
    }
}

void toss_t::act(part_lanes& lanes, screen_actors_i& ui, action_t& action, double, timing_t&, const motion_script_t&,
                 bool) const {
    lanes.side->push(ui.toss(action.user.unit_id, height, dx, dy, up_time, down_time));
}

namespace {

void place_units(screen_actors_i& ui, const push_target_t& lane, const action_t& action) {
    for (const auto& [id, cell] : action.placements) lane->push(ui.make_place_actor_callback(id, cell.x, cell.y));
}

// The midpoint of a rectangle's corners moved back by half the user's size.
floor_point_t drop_point(const rect_t& r, float half) {
    const auto mid = [half](int32_t a, int32_t b) {
        // If either bound is absent there is no middle, and the axis becomes NaN. Otherwise a
        // target from 4 to 6 and a user of side 2 give 5 - 1 = 4, the first corner at which the
        // user stands centred. The sum is made in double so that it cannot overflow an int.
        if (a == kPartNoCell || b == kPartNoCell) return kNaNf;
        return static_cast<float>((static_cast<double>(a) + b) / 2.0) - half;
    };
    return {mid(r.x0, r.x1), mid(r.z0, r.z1)};
}

}  // namespace

void rise_t::act(part_lanes& lanes, screen_actors_i& actors, screen_effects_i& effects, action_t& action, double,
                 timing_t&, const motion_script_t&, bool) const {
    const user_t& user = action.user;
    // The units with a placement are put down first; the flash and the launch form a chain of
    // their own beside them.
    place_units(actors, lanes.side, action);
    lanes.side->push(effects.play_singly(kAppearFlash, user.area_before, {target_of(user.unit_id, user.area_before)}))
        ->push(actors.make_launch_command(user.unit_id, duration));
}

void fall_t::act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_actors_i& actors, screen_effects_i& effects,
                 action_t& action, double, timing_t&, const motion_script_t&, bool) const {
    const user_t& user = action.user;
    const float half = static_cast<float>(cells_per_side(user)) * 0.5f;
    const floor_point_t target = drop_point(action.target_area, half);
    const floor_point_t back = drop_point(user.area_after, half);
    place_units(actors, lanes.side, action);
    const std::vector<singly_target_t> at_target{target_of(user.unit_id, action.target_area)};
    // One chain, so each step waits for the one before: dropped in from a height of 60 over the
    // target, sunk, flashed, and after the delay set back to the user's own area. A longer sink
    // time or delay pushes back everything behind it.
    lanes.side->push(actors.make_drop_position_callback(user.unit_id, target, 60.0f))
        ->push(actors.make_subside_command(user.unit_id, sink_time))
        ->push(screen_lanes.wait_time(0.05))
        ->push(effects.play_singly(kAppearFlash, action.target_area, at_target))
        ->push(effects.play_singly(kVanishFlash, action.target_area, at_target))
        ->push(screen_lanes.wait_time(delay))
        ->push(actors.stepback(user.unit_id, back, user.direction, back_distance, back_time))
        ->push(effects.play_singly(kAppearFlash, user.area_after, {target_of(user.unit_id, user.area_after)}));
}

// Mode 1 takes the subjects away from their old areas, mode 2 sets them down on the new ones. The
// placements hold a pair of areas per unit, the first used by mode 1 and the second by mode 2.
void warp_t::act(part_lanes& lanes, const screen_faces_t& ui, action_t& action, double, timing_t&, const motion_script_t&,
                 bool) const {
    if (mode != 1 && mode != 2) return;
    const push_target_t& main = lanes.main;
    for (const subject_t* subject : action.multi_hit) {
        const uint32_t id = subject->unit_id;
        if (mode == 1) {
            for (const auto& [unit, cells] : subject->placement)
                main->push(ui.actors->make_place_actor_callback(unit, cells.first.x0, cells.first.z0));
            const rect_t& at = subject->area;
            main->push(ui.actors->make_place_actor_callback(id, at.x0, at.z0))
                ->push(ui.effects->play_singly(kAppearFlash, at, {target_of(id, at)}))
                ->push(ui.actors->make_launch_command(id, 1.0));
            continue;
        }
        const rect_t& at = subject->new_area;
        // When the subject has flag bit 0 the view is moved to the new area, on a branch beside
        // the arrival.
        if (subject->flags & 1) main->push(ui.scene->make_end_regard_callback())->push(ui.scene->regard(id, at, kNaNf));
        for (const auto& [unit, cells] : subject->placement)
            main->push(ui.actors->make_place_actor_callback(unit, cells.second.x0, cells.second.z0));
        main->push(ui.actors->make_place_actor_callback(id, at.x0, at.z0))
            ->push(ui.actors->make_subside_command(id, 1.0))
            ->push(ui.lanes->wait_time(0.05))
            ->push(ui.effects->play_singly(kAppearFlash, at, {target_of(id, at)}))
            ->push(ui.effects->play_singly(kVanishFlash, at, {target_of(id, at)}));
    }
}

// ------------------------------------------------------------ sound, voice, music

void se_t::act(part_lanes& lanes, screen_scene_i& ui, action_t& action, double, timing_t&, const motion_script_t&,
               bool) const {
    if (guard_sound) {
        for (const subject_t* s : action.multi_hit) {
            // One subject that guarded or took three hits is enough. Its sound replaces the part's
            // own and is played once, however many subjects qualify. If none does, the part's own
            // sound follows.
            if (s->hit_count < 3 && !s->guard) continue;
            lanes.side->push(ui.se((action.user.flags & 0xFF) ? "sb022" : "ef073", 1.0f));
            return;
        }
    }
    lanes.side->push(ui.se(sound.str(), volume));
}

void voice_t::act(part_lanes& lanes, screen_scene_i& ui, action_t& action, double, timing_t&, const motion_script_t&,
                  bool) const {
    // A speaker of 0 stands for the user's type. Type 2 gets no voice.
    const int32_t type = speaker != 0 ? speaker : action.user.type_id;
    if (type == 2) return;
    const pre_unit_t* speaking = nullptr;
    // The user is looked at before the subjects, and among these the first of the type counts. If
    // no one in the action has the type, the line is spoken all the same, as there is no one whose
    // silence could stop it.
    if (action.user.type_id == type) {
        speaking = &action.user;
    } else {
        for (const subject_t& s : action.subjects)
            if (s.type_id == type) {
                speaking = &s;
                break;
            }
    }
    if (speaking && speaking->silenced) return;
    lanes.side->push(ui.make_speak_callback(type, kind, {}));
}

void resume_music_t::act(part_lanes& lanes, screen_scene_i& ui, action_t&, double, timing_t&, const motion_script_t&,
                         bool) const {
    // Modes 1 and 2 become the arguments 0 and 1; other modes push nothing.
    if (mode == 1) lanes.side->push(ui.make_resume_music_callback(0));
    if (mode == 2) lanes.side->push(ui.make_resume_music_callback(1));
}

// ------------------------------------------------------------ effects

namespace {

const rect_t& effect_base(const effect_t& part, const action_t& action) {
    return part.at_target ? action.target_area : action.user.area_before;
}

}  // namespace

void effect_t::emit(screen_actors_i&, screen_effects_i& effects, action_t& action, double t, timing_t& timing) const {
    if (!sets_timing) return;
    const std::array<double, 4> d =
        effects.effect_point_list(effect, action.user.area_before, cell_centre(effect_base(*this, action)));
    timing.contact = t + d[1];
    // The release keeps the arithmetic as the effect times come; the builder
    // clamps it afterwards.
    timing.release = (d[2] < 0.0 ? 1.0 : 0.0) + t == 0.0 ? d[2] + 0.5 : -d[2];
    // The effect can lengthen the action but not shorten it, and timing.last is kept at or after
    // timing.end.
    timing.end = std::max(timing.end, t + d[3]);
    timing.last = std::max(timing.last, timing.end);
}

void effect_t::act(part_lanes& lanes, screen_actors_i& actors, screen_effects_i& effects, action_t& action, double,
                   timing_t&, const motion_script_t&, bool) const {
    if (action.combine && action.combine->kind != 1) return;
    // The stored centres are dropped first, so the calls below write them again from the subjects'
    // present areas.
    for (subject_t& s : action.subjects) s.centre_cached = false;
    std::vector<floor_point_t> targets;
    for (const subject_t* s : action.multi_hit) targets.push_back(subject_centre(const_cast<subject_t&>(*s)));
    const user_t& user = action.user;
    const auto id = static_cast<uint32_t>(range);
    std::vector<floor_point_t> points;
    // The range chooses the effect's points. The listed ids stand for the base area or for groups
    // of subjects; any other is looked up as a reach shape laid at the base area.
    switch (id) {
    case 0:
    case 0x220000F1u: points.push_back(cell_centre(effect_base(*this, action))); break;
    case 0x220000F3u:
        for (subject_t& s : action.subjects) points.push_back(subject_centre(s));
        break;
    case 0x220000F4u:
    case 0x220000F6u:
    case 0x220000F7u:
    case 0x220000FDu:
        // These ranges pass the multi-hit centres both as points and as targets. They return here,
        // so from_figure has no influence on them.
        lanes.side->push(effects.effect(effect, user.area_before, user.type_id, user.direction, targets, targets,
                                        action.effect_extras, nullptr));
        return;
    case 0x220000F8u:
    case 0x220000FCu:
        for (const subject_t* s : action.multi_hit)
            if (s->flags & 0x2) points.push_back(subject_centre(const_cast<subject_t&>(*s)));
        break;
    default:
        // Without a skill the shape is taken at level 0.
        points = shape_points(range, action.skill ? action.skill.tier() : 0, user.direction,
                              effect_base(*this, action));
        break;
    }
    // Without from_figure the origin stays null.
    std::shared_ptr<const point_t> origin;
    if (from_figure) origin = actors.figure_locater(user.unit_id, 0);
    lanes.side->push(effects.effect(effect, user.area_before, user.type_id, user.direction, points, targets,
                                    action.effect_extras, std::move(origin)));
}

void singly_t::act(part_lanes& lanes, screen_effects_i& ui, action_t& action, double, timing_t&, const motion_script_t&,
                   bool) const {
    if (singly == 0) return;
    const user_t& user = action.user;
    lanes.side->push(ui.singly(singly, user.area_before, user.unit_id, user.area_before));
}

void valets_flash_t::act(part_lanes& lanes, screen_effects_i& ui, action_t& action, double, timing_t&,
                         const motion_script_t&, bool) const {
    for (const uint32_t id : action.valets) lanes.side->push(ui.make_flash_callback(kValetFlash, id));
}

// ------------------------------------------------------------ figures and screen

namespace {

// The units an alpha or scale part affects: the user when selected, then
// each subject whose category is selected.
std::vector<uint32_t> affected(const part_selectors_t& select, const action_t& action) {
    std::vector<uint32_t> units;
    if (select.on_user) units.push_back(action.user.unit_id);
    for (const subject_t& s : action.subjects)
        if (part_selected(select, s)) units.push_back(s.unit_id);
    return units;
}

// A negative time is a fraction of the length.
double part_time(double time, double length) { return time < 0.0 ? -time * length : time; }

}  // namespace

void shake_t::act(part_lanes& lanes, screen_scene_i& ui, action_t&, double, timing_t&, const motion_script_t&,
                  bool) const {
    lanes.side->push(ui.make_shake_callback(strength, duration));
}

void alpha_t::act(part_lanes& lanes, screen_actors_i& ui, action_t& action, double, timing_t&, const motion_script_t&,
                  bool) const {
    for (const uint32_t unit : affected(select, action))
        lanes.side->push(ui.alpha(unit, alpha, length, in_time, out_time));
}

void scale_t::act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_actors_i& actors, action_t& action, double,
                  timing_t&, const motion_script_t&, bool) const {
    // With a length of 2.0 an in time of -0.25 means half a second. Both times are resolved before
    // the loop, as they are the same for all units.
    const double in = part_time(in_time, length);
    const double out = part_time(out_time, length);
    for (const uint32_t unit : affected(select, action)) {
        lanes.side->push(actors.make_scale_callback(unit, scale, in));
        // The way back begins early enough to end with the length: length 2.0 and out time 0.5
        // give a wait of 1.5. An out time longer than the length begins at once.
        lanes.side->push(screen_lanes.wait_time(std::max(0.0, length - out)))
            ->push(actors.make_scale_callback(unit, 1.0f, out));
    }
}

void dark_t::act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_scene_i& scene, action_t&, double, timing_t&,
                 const motion_script_t&, bool) const {
    // The callback takes the complement of the level: 0.3 is sent as 0.7. After the duration 0.0
    // is sent.
    lanes.side->push(scene.make_dark_callback(0, static_cast<float>(1.0 - level)))
        ->push(screen_lanes.wait_time(duration))
        ->push(scene.make_dark_callback(0, 0.0f));
}

void passive_anime_t::act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_actors_i& actors, action_t& action,
                          double, timing_t&, const motion_script_t&, bool) const {
    if (pose == 0) return;
    auto token = std::make_shared<int32_t>(0);
    lanes.side->push(actors.set_pose_held(action.user.unit_id, pose, token));
    // The timer runs on a branch of its own beside the pose and drops the token after the
    // duration, which ends the pose.
    lanes.side->push(screen_lanes.wait_time(duration))->push(screen_lanes.callback(std::move(token)));
}

void end_regard_t::act(part_lanes& lanes, screen_scene_i& ui, action_t& action, double, timing_t&,
                       const motion_script_t&, bool) const {
    for (const subject_t& s : action.subjects) {
        if (!(s.flags & 1)) continue;
        lanes.side->push(ui.make_end_regard_callback())->push(ui.regard(s.unit_id, s.new_area, kNaNf));
        // The view can go to one unit, so the first subject with flag bit 0 takes it and the rest
        // are passed over.
        return;
    }
}

}  // namespace dunvel::battle::act
