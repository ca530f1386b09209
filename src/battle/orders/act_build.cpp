// The presentation of an executed action: its record laid out as command
// nodes on the action's two timelines. Nothing here runs at once; the
// screen's driver starts the nodes frame by frame later.
#include "battle/orders/act_records.h"
#include "battle/orders/act_motion.h"
#include "battle/orders/act_runner.h"
#include "battle/orders/act_steps.h"
#include "battle/orders/fall_orders.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_scene.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "battle/orders/motion_table.h"
#include "battle/system/system_services.h"
#include "battle/floor/unit.h"
#include "engine/hook_slot.h"
#include "platform/d3dx9.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <utility>

namespace dunvel::battle::act {

namespace {

constexpr uint32_t kWaitMotion = 0x23000005;
constexpr uint32_t kTossMotion = 0x23000003;
constexpr uint32_t kBlurTossMotion = 0x23000008;
constexpr uint32_t kCallMotion = 0x23000001;
// An entry with this state gets no log line, and its fall request is marked no_state.
constexpr int32_t kNoFallState = static_cast<int32_t>(0x80000000u);
constexpr int32_t kDeadPose = 5;
constexpr int32_t kSoundingType = 1011;

// A camera height that keeps the camera's own height.
const float kNoHeight = std::bit_cast<float>(uint32_t{0x7FC00000});

action_steps_i own_steps;
// The slot starts with own_steps, whose methods forward to the functions of this namespace. The
// users of action_steps() test it for null, so an empty slot leaves those steps out.
dunvel::hook_slot<action_steps_i*> g_steps{"battle/orders/act_steps.action_steps", &own_steps};

// Line 105: a unit of the party that went down, its name in the party colour.
string_t party_down_text(int32_t type_id) {
    btText::message_t message;
    btText::begin_message(message, 105, 0);
    btText::fill_tag_text_id(message, type_id, btText::kColourLeader);
    return btText::narrow_text(message);
}

// The unit's rectangle before the action; the user keeps its own.
const rect_t& area_before(const action_t& action, const unit_t& unit) {
    return &unit == &action.user ? action.user.area_before : unit.area;
}

// The bounding sphere of the points: its centre, or none when it fails.
std::optional<point_t> sphere_centre(const std::vector<point_t>& points) {
    // An empty list answers none here, before the D3DX call would be given a count of zero.
    if (points.empty()) return std::nullopt;
    std::vector<D3DXVECTOR3> vectors;
    vectors.reserve(points.size());
    for (const point_t& p : points) vectors.emplace_back(p.x, p.y, p.z);
    D3DXVECTOR3 centre;
    FLOAT radius = 0.0f;
    if (D3DXComputeBoundingSphere(vectors.data(), static_cast<DWORD>(vectors.size()), sizeof(D3DXVECTOR3), &centre,
                                  &radius) != S_OK)
        return std::nullopt;
    return point_t{centre.x, centre.y, centre.z};
}

// The middle of the two corners on the floor, with the height passed through: x0 2 and x1 5 give
// 3.5.
point_t rect_centre(const rect_t& r, float height) {
    return {static_cast<float>((static_cast<double>(r.x0) + r.x1) * 0.5), height,
            static_cast<float>((static_cast<double>(r.z0) + r.z1) * 0.5)};
}

}  // namespace

action_steps_i::~action_steps_i() = default;
void action_steps_i::toss_step(const screen_faces_t& ui, chain_t& lines, const timing_t& timing, const combine_record_t& record,
                               uint64_t serial) {
    // The act:: prefix is needed: a bare toss_step would find this method first and call itself
    // without end. The same holds for the two forwards below.
    act::toss_step(ui, lines, timing, record, serial);
}
void action_steps_i::scatter_step(const screen_faces_t& ui, chain_t& lines, const timing_t& timing,
                                  const scatter_record_t& record, uint64_t serial) {
    act::scatter_step(ui, lines, timing, record, serial);
}
void action_steps_i::item_pop_step(const screen_faces_t& ui, chain_t& lines, const std::vector<int32_t>& items,
                                   const rect_t& area, bool late) {
    act::item_pop_step(ui, lines, items, area, late);
}
void action_steps_i::push_fall(const screen_faces_t& ui, const push_target_t& lane, const fall_request_t& fall) {
    push_downed_fall(ui, lane, fall);
}

action_steps_i* set_action_steps(action_steps_i* steps) { return g_steps.set(steps); }
action_steps_i* action_steps() { return g_steps.get(); }

namespace {

// What the steps of one build share: the screen, the two lanes, the done
// counter that the closing waits watch, the motion and its times, and the
// camera's choices as the steps make them.
struct build_t {
    build_t(action_t& action_, runner_t& runner_) : action(action_), runner(runner_), ui(runner_.ui) {
        const info::unitinf_t& actor_info = action.user.info;
        // A user without unit info reads as 0 in these three bytes, so the steps that depend on
        // one of their bits are left out.
        info45 = actor_info ? actor_info.flags_b() : 0;
        info46 = actor_info ? actor_info.flags_c() : 0;
        info47 = actor_info ? actor_info.flags_f() : 0;
        actor = action.user.unit_id;
    }

    // An action without a skill reads as 0 at each offset, so callers can test bits without asking
    // for the skill first.
    uint8_t skill_byte(size_t offset) const { return action.skill ? action.skill.bytes()[offset] : 0; }
    // The skill's camera bits count only for the player's side and for enemies.
    uint8_t camera_byte(size_t offset) const { return camera ? skill_byte(offset) : 0; }
    // Hands the chosen target to the runner and marks it as pending. choose_camera_target must
    // have run before, or an empty target is handed over.
    void keep_target() {
        runner.regard_rect = target_area;
        runner.regard_unit = target_id;
        runner.regard_pending = 1;
    }
    // The unit stays busy until A reaches the node that drops `token`.
    void hold_unit(uint32_t id, const std::shared_ptr<int32_t>& token) {
        // The runner's join must exist by now; close_on_last_moment makes it, so no unit can be
        // held before that step.
        const command_t waiting = ui.actors->make_unit_wait(id, token);
        lines.a.base->push(waiting);
        runner.join->watched.push_back(waiting);
    }

    action_t& action;
    runner_t& runner;
    screen_faces_t ui;
    uint8_t info45 = 0, info46 = 0, info47 = 0;
    uint32_t actor = 0;
    chain_t lines;
    std::shared_ptr<int32_t> done;
    const motion_script_t* script = nullptr;
    const motion_script_t* combine_script = nullptr;
    // Set for kWaitMotion: the actor does not turn, a combine plays the wait motion instead of a
    // toss, and a sound is added at the combine time.
    bool wait = false;
    uint32_t target_id = 0;
    rect_t target_area{};
    // Set in regard_before_motion from the user's flags 0x001 and 0x200. Until then camera_byte
    // answers 0 whatever the skill holds.
    bool camera = false;
    // Cleared once a step has placed or released the camera by its own rule, which keeps the last
    // case of regard_after_motion from releasing it again.
    bool free_camera = true;
    string_t name;
    timing_t timing{};
    // Decided once in time_motion and read again in play_actor_motion, so that the parts that were
    // timed are the ones that are played.
    bool parts = false;
};

// Warps are numbered in a row; an action without one ends the row.
void number_warp(action_t& action) {
    // After an action without a warp, the next three warps in a row get 0, 1 and 2.
    if (action.warp)
        action.warp->serial = warp_counter()++;
    else
        warp_counter() = 0;
}

// The lanes: A on the runner's action lane, B behind the counter release.
void open_lanes(build_t& b) {
    action_t& action = b.action;
    push_target_t base;
    // Fills base, which both lanes are built on, so it must come before them. The user's hold
    // value is passed on only with bit 0x40 of info45, otherwise 0.
    b.runner.start_action_lane(base, b.actor, action.subjects, (b.info45 & 0x40) ? action.user.hold_value : 0,
                               action.warp != nullptr);
    b.lines.a = {b.ui.lanes, base, {}};
    b.lines.b = {b.ui.lanes, b.ui.lanes->counter_release(base), {}};
    b.done = std::make_shared<int32_t>(0);
}

// The camera's target once the action has played.
void choose_camera_target(build_t& b) {
    const action_t& action = b.action;
    b.target_id = action.focus_unit;
    b.target_area = action.focus_area;
    // The actor's own flag wins over everybody else's. Otherwise each match overwrites the one
    // before, so the last flagged subject is taken, ahead of any flagged bystander; with no flag
    // set the action's focus stays.
    if (action.user.flags & 1) {
        b.target_id = b.actor;
        b.target_area = action.user.area_after;
    } else {
        for (const auto& [id, unit] : action.bystanders)
            if (unit.flags & 1) b.target_id = unit.unit_id, b.target_area = unit.new_area;
        for (const subject_t& subject : action.subjects)
            if (subject.flags & 1) b.target_id = subject.unit_id, b.target_area = subject.new_area;
    }
}

void reveal_actor(build_t& b) {
    user_t& user = b.action.user;
    if (user.hidden) b.lines.b.base->push(b.ui.actors->show_actor(b.actor, b.done));
    if (user.condition_change) {
        // Cleared as the change is pushed, so that nothing reading this user later takes it as
        // still due.
        user.condition_change = false;
        b.lines.b.base->push(b.ui.actors->set_conditions(b.actor, user.conditions, user.conditions_b));
    }
}

// The camera before the motion.
void regard_before_motion(build_t& b) {
    action_t& action = b.action;
    const user_t& user = action.user;
    const screen_faces_t& ui = b.ui;
    chain_t& lines = b.lines;
    // Must come first, since camera_byte in the branches below depends on it.
    b.camera = (user.flags & 0x201) != 0;
    if (user.flags & 1) {
        lines.b.base->push(ui.scene->make_end_regard_callback())->push(ui.scene->regard(b.actor, user.area_before, kNoHeight));
        // The camera goes to the actor now, so a target left pending by an earlier action is
        // dropped.
        b.runner.regard_pending = 0;
    } else if ((user.flags & 0x200) && (b.camera_byte(0x56) & 0x02)) {
        b.free_camera = false;
        if (!action.frame_camera) {
            // Without frame_camera the old regard is ended and no new one is made; a wait of no
            // length takes the place of the camera move.
            lines.b.base->push(ui.scene->make_end_regard_callback())->push(ui.lanes->wait_time(0.0));
        } else {
            std::optional<point_t> centre;
            // The sphere around actor and subjects is used here only when bit 0x04 of byte 0x56 is
            // clear; with that bit set, regard_after_motion frames the group shortly before
            // contact instead.
            if ((b.camera_byte(0x57) & 0x20) && !(b.camera_byte(0x56) & 0x04)) {
                std::vector<point_t> points;
                points.reserve(action.subjects.size() + 1);
                // Half the actor's height puts the point at the middle of the body, not at the
                // feet. The subjects are taken the same way.
                points.push_back(rect_centre(user.area_before, ui.actors->actor_extent(b.actor, 0).height * 0.5f));
                for (const subject_t& subject : action.subjects)
                    points.push_back(rect_centre(subject.area, ui.actors->actor_extent(subject.unit_id, 0).height * 0.5f));
                centre = sphere_centre(points);
            }
            // When no centre was asked for or the sphere failed, the camera looks at the actor
            // alone.
            const command_t end_regard = lines.b.base->push(ui.scene->make_end_regard_callback());
            if (centre)
                end_regard->push(ui.scene->regard_cell_b(0, *centre, centre->y));
            else
                end_regard->push(ui.scene->regard(b.actor, user.area_before, ui.actors->actor_extent(b.actor, 0).height * 0.5f));
        }
        lines.wait(0.3);
        b.keep_target();
    } else if (b.runner.flush_regard(lines.b.base)) {
        // The flush is called in the condition itself: it runs only when neither branch above took
        // the camera, and the branch below is tried only when it answers false.
        lines.wait(0.3);
    } else if (user.flags & 0x200) {
        if ((b.camera_byte(0x51) & 0x04) && (b.info47 & 0x10)) {
            const auto first = std::find_if(action.subjects.begin(), action.subjects.end(),
                                            [](const subject_t& subject) { return (subject.flags & 1) != 0; });
            // With no flagged subject the camera is left as it is; the 0x52 case below is not
            // tried in its place.
            if (first != action.subjects.end()) {
                lines.b.base->push(ui.scene->make_end_regard_callback())->push(ui.scene->regard(first->unit_id, first->area, 0.0f));
                b.keep_target();
                b.free_camera = false;
            }
        } else if (b.camera_byte(0x52) & 0x04) {
            // Ends the regard without choosing a new one, and forgets the pending target so that
            // it is not taken up later.
            lines.b.base->push(ui.scene->make_end_regard_callback());
            b.runner.regard_pending = 0;
        }
    }
}

void turn_actor(build_t& b) {
    const user_t& user = b.action.user;
    if (b.wait) return;
    // The third argument is true for an actor without flag bit 0.
    b.lines.b.base->push(b.ui.actors->turn(b.actor, user.direction, (user.flags & 1) == 0, 0));
    if (user.turn_wait && (b.info46 & 0x08)) b.lines.wait(0.3);
}

void play_flourish(build_t& b) {
    const action_t& action = b.action;
    const user_t& user = action.user;
    const flourish_t flourish =
        choose_flourish(action.skill, action.combine != nullptr, b.script && b.script->has_valets_flash,
                        b.runner.counter != nullptr, user.silenced);
    // No effect means no call and no wait either, so the action loses no time here.
    if (flourish.effect == 0) return;
    if (flourish.call_out) b.lines.b.base->push(b.ui.scene->speak(user.speakers, user.type_id, 8));
    b.lines.b.base->push(b.ui.effects->singly(flourish.effect, user.area_before, b.actor, user.area_before));
    b.lines.wait(0.75);
}

// The motion and its times; the motion's parts are laid out with them.
void time_motion(build_t& b) {
    action_t& action = b.action;
    const user_t& user = action.user;
    if (action.combine) {
        // The wait motion comes before the blur: a combine that waits uses kWaitMotion even when
        // its blur is set.
        const uint32_t id = b.wait ? kWaitMotion : action.combine->blur ? kBlurTossMotion : kTossMotion;
        b.combine_script = find_motion(id, static_cast<uint32_t>(user.type_id));
    }
    // The combine's motion goes before the action's own. With neither found the name is ATTACK0,
    // and the action gets no new presentation serial below.
    b.name = b.combine_script ? b.combine_script->name : b.script ? b.script->name : string_t("ATTACK0");
    b.timing = initial_timing(motion_times(b.ui.actors->figure_times(), user, b.name, b.wait));
    if (b.script || b.combine_script) action.serial = next_presentation_serial();
    // A combine script is looked up only when action.combine is set, so the record can be read
    // here. The stretch comes before the clamp, which therefore works on the stretched times.
    if (b.combine_script) combine_stretch(b.timing, action.combine->distance, action.combine->pace);
    clamp_release(b.timing, (action.cue_flags & 0x02) != 0);
    // During a combine motion the action's own parts are laid out only for a combine whose kind is
    // not 0.
    b.parts = b.script && (!b.combine_script || action.combine->kind != 0);
    if (b.parts) emit_parts(*b.script, b.ui, action, b.timing);
    // The steps that follow place their nodes by these times, so time_motion has to run before any
    // of them.
    settle_timing(b.timing, b.combine_script != nullptr);
}

void flash_side_effects(build_t& b) {
    const action_t& action = b.action;
    // The sound hangs on the effect's node, so the two share one place on lane B, at the contact
    // time.
    if (!action.side_effects.empty()) {
        const std::vector<singly_target_t> to(action.side_effects.begin(), action.side_effects.end());
        timeline_lane(b.lines.b, b.timing.contact)
            ->push(b.ui.effects->play_singly(80, action.user.area_before, to))
            ->push(b.ui.scene->se("ef228", 1.0f));
    }
    if (b.wait) timeline_lane(b.lines.b, b.timing.combine)->push(b.ui.scene->se("ef014", 1.0f));
}

// The actor's own motion, then its parts.
void play_actor_motion(build_t& b) {
    action_t& action = b.action;
    const screen_faces_t& ui = b.ui;
    timing_t& timing = b.timing;
    // An empty name leaves the actor without a motion, but the parts below are still played.
    if (!b.name.empty()) {
        if (!timing.delay) {
            // An extended motion is given 0.0 in place of its last moment.
            b.lines.a.base->push(
                ui.actors->puppet_motion(b.actor, b.name, action.is_hooked(), {}, timing.extended ? 0.0 : timing.last));
        } else {
            // With a delay, the lead-in motion and a wait of the same length are pushed side by
            // side on lane A. The main motion hangs on the wait, so it starts when the lead-in's
            // time is over, even if there is no lead-in motion.
            const timing_t::delay_t& delay = *timing.delay;
            if (!delay.motion.empty())
                b.lines.a.base->push(ui.actors->puppet_motion(b.actor, delay.motion, false, {}, delay.seconds));
            b.lines.a.base->push(ui.lanes->wait_time(delay.seconds))
                ->push(ui.actors->puppet_motion(b.actor, b.name, action.is_hooked(), {}, timing.extended ? 0.0 : delay.start));
        }
    }
    if (b.parts) act_parts(*b.script, b.lines, ui, action, timing, b.combine_script != nullptr);
}

// The camera after the motion.
void regard_after_motion(build_t& b) {
    const action_t& action = b.action;
    const screen_faces_t& ui = b.ui;
    // Past this test the camera bits count, so skill_byte can be read directly.
    if (!b.camera) return;
    if (b.skill_byte(0x56) & 0x04) {
        // The camera moves 0.2 before contact but not before the start: contact at 0.5 gives 0.3,
        // contact at 0.1 gives 0.
        const push_target_t lane = timeline_lane(b.lines.b, std::max(0.0, b.timing.contact - 0.2));
        if (!action.frame_camera) {
            lane->push(ui.scene->make_end_regard_callback())->push(ui.lanes->wait_time(0.0));
        } else {
            std::optional<point_t> centre;
            if (b.skill_byte(0x57) & 0x20) {
                std::vector<point_t> points;
                points.reserve(action.subjects.size() + 1);
                // This later framing uses the action's start area at floor height and the
                // subjects' new areas, where regard_before_motion took the areas from before the
                // action.
                points.push_back(rect_centre(action.start_area, 0.0f));
                for (const subject_t& subject : action.subjects)
                    points.push_back(rect_centre(subject.new_area, ui.actors->actor_extent(subject.unit_id, 0).height * 0.5f));
                centre = sphere_centre(points);
            }
            const command_t end_regard = lane->push(ui.scene->make_end_regard_callback());
            if (centre)
                end_regard->push(ui.scene->regard_cell_b(0, *centre, centre->y));
            else
                end_regard->push(ui.scene->regard(0, action.start_area, kNoHeight));
        }
        b.keep_target();
        b.free_camera = false;
    }
    // Reached with free_camera still set only when no earlier case took the camera. The regard is
    // ended and the target stays pending with the runner.
    if ((b.skill_byte(0x57) & 0x08) && b.free_camera) {
        b.lines.b.base->push(ui.scene->make_end_regard_callback());
        b.keep_target();
    }
}

// Speech and voices.
void cue_voices(build_t& b) {
    action_t& action = b.action;
    user_t& user = action.user;
    // Spoken for a combine motion or the call motion, and timed by the combine moment, not by
    // contact.
    if (!user.silenced && (b.combine_script || action.motion_id == kCallMotion))
        timeline_lane(b.lines.b, b.timing.combine)->push(b.ui.scene->speak(user.speakers, user.type_id, 5));
    voice_context_t voices{b.ui, b.lines, action, b.timing};
    for (subject_t& subject : action.subjects) unit_voice_cue(voices, subject, 0.0);
    // Pile-ups form a chain, each node owning the next. Each one is cued with its own crash time,
    // while the subjects and the user are cued with 0.
    for (subject_t& subject : action.subjects)
        for (pileup_t* node = subject.pileups.get(); node; node = node->pileups.get())
            unit_voice_cue(voices, *node, node->crash_time);
    unit_voice_cue(voices, user, 0.0);
}

void run_combine_steps(build_t& b) {
    const action_t& action = b.action;
    action_steps_i* steps = action_steps();
    // With an empty slot the toss, the scatter and the item pops are left out together; the rest
    // of the build goes on.
    if (!steps) return;
    if (action.combine) steps->toss_step(b.ui, b.lines, b.timing, *action.combine, action.command_serial);
    if (action.scatter) steps->scatter_step(b.ui, b.lines, b.timing, *action.scatter, action.command_serial);
    if (action.item_pops)
        steps->item_pop_step(b.ui, b.lines, *action.item_pops, action.user.area_before,
                             (b.skill_byte(0x55) & 0x08) != 0);
}

// The reactions; a strike that showed nothing on anyone makes the actor grumble.
void play_reactions(build_t& b) {
    action_t& action = b.action;
    user_t& user = action.user;
    int32_t shown = 0, silent = 0;
    // Only the subjects are counted. What the user or a bystander shows below does not stop the
    // grumble.
    for (subject_t& subject : action.subjects) ++(subject.act(b.ui, b.lines, b.timing, action) ? shown : silent);
    user.act(b.ui, b.lines, b.timing, action);
    for (auto& [id, unit] : action.bystanders) unit.act(b.ui, b.lines, b.timing, action);

    // Needs at least one subject and none that showed anything: two silent subjects and one that
    // reacted give no grumble.
    if (silent > 0 && shown == 0 && (b.info46 & 0x20)) {
        const bool plain = std::any_of(action.subjects.begin(), action.subjects.end(), [](const subject_t& subject) {
            return subject.hit_count < 2 && !subject.no_reaction;
        });
        // At least one subject must have been hit fewer than two times and not be marked
        // no_reaction.
        if (plain) {
            std::vector<sound::voice_request_t> list;
            // A silenced user leaves the list empty; the node is pushed all the same.
            if (!user.silenced) list.push_back({user.type_id, 0, 3});
            timeline_lane(b.lines.b, b.timing.end)->push(b.ui.scene->speak_voices(std::move(list), user.speakers));
        }
    }
}

// The units that went down: a log line each and their fall.
void play_downed(build_t& b) {
    action_t& action = b.action;
    const user_t& user = action.user;
    const screen_faces_t& ui = b.ui;
    chain_t& lines = b.lines;
    const timing_t& timing = b.timing;
    if (action.downed.empty()) return;
    // A motion with no time between the blow and its follow-through leaves
    // follow a rounding step past contact. Waits that end in the same step
    // start what they hold in the order they were made, which could log the
    // fall before the blow's own lines; such a follow shares the blow's lane,
    // where the fall's nodes come after the lines already pushed there.
    const double follow = timing.follow - timing.contact < 1e-9 ? timing.contact : timing.follow;
    // Lane1 carries the log lines of units that did not move, lane2 those of units that did, at
    // the last moment. Lane3 is on A and starts at the latest of the three times, for the poses of
    // units that stay down.
    push_target_t lane1 = timeline_lane(lines.b, follow);
    push_target_t lane2 = timeline_lane(lines.b, timing.last);
    push_target_t lane3 = timeline_lane(lines.a, std::max({timing.end, timing.follow, timing.last}));
    bool cry = false;
    for (const downed_t& entry : action.downed) {
        // A reference, so each push moves lane1 or lane2 itself forward: log lines on the same
        // lane follow one another instead of starting together.
        push_target_t& log_lane = entry.moved ? lane2 : lane1;
        if (entry.flags & 1) {
            auto token = std::make_shared<int32_t>(0);
            log_lane = log_lane->push(ui.hud->log_line(action.command_serial, party_down_text(entry.type_id)));
            // Lane3 is moved forward too, so several such units are handled one after another.
            // They get no fall request; the pose and the hold share one token.
            lane3 = lane3->push(ui.actors->set_pose_held(entry.unit_id, kDeadPose, token))
                        ->push(ui.actors->hold_with_actor(entry.unit_id, token));
            continue;
        }
        // Needs state 1 and something set in the second byte of the flags: 0x0100 counts, 0x0002
        // does not.
        if (entry.state == 1 && ((entry.flags >> 8) & 0xFF) != 0) cry = true;
        auto token = std::make_shared<int32_t>(0);
        // A copy taken before this entry's log line is pushed: the fall hangs beside that line,
        // but behind the lines that earlier unmoved units left on lane1.
        push_target_t fall_lane = lane1;
        const uint8_t unit45 = entry.info && *entry.info ? entry.info->flags_b() : 0;
        const uint8_t unit46 = entry.info && *entry.info ? entry.info->flags_c() : 0;
        // A captured unit skips the log line, the sound and the effect, and its fall goes on lane
        // A.
        if (entry.capture == 0) {
            if (entry.state != kNoFallState && !(unit45 & 0x40)) {
                string_t text;
                // Bit 0 was handled above, so this is for the other bits of the low byte: 0x0002
                // takes the party text, 0x0100 the text that names a culprit.
                if (entry.flags & 0xFF) {
                    text = party_down_text(entry.type_id);
                } else {
                    // The acting user is named by default. A culprit recorded in the entry
                    // replaces both the name and the flag, which is then 1 for a nonzero side byte
                    // and 0 otherwise.
                    culprit_name_t culprit{btText::text(1, user.type_id), user.flags};
                    if (entry.culprit) culprit = {entry.culprit->name(), entry.culprit->side_byte() != 0 ? 1u : 0u};
                    text = downed_log_text(entry, culprit);
                }
                log_lane = log_lane->push(ui.hud->log_line(action.command_serial, text));
            }
            if (entry.type_id == kSoundingType)
                fall_lane->push(ui.scene->se(btText::text(0, 299).str(), static_cast<float>(btConfig::get_double(155, 1.0))));
            if (entry.unit) {
                // The user's area may have changed with the action, so the effect is placed where
                // the unit stood before it.
                const rect_t& before = area_before(action, *entry.unit);
                fall_lane->push(ui.lanes->wait_time(0.1))->push(ui.effects->singly(45, before, entry.unit_id, before));
            }
        } else {
            fall_lane = timeline_lane(lines.a, timing.follow);
        }
        if (action_steps_i* steps = action_steps()) {
            fall_request_t fall;
            fall.unit_id = entry.unit_id;
            fall.type_id = entry.type_id;
            fall.area = entry.area;
            fall.party = (entry.flags & 0xFF) != 0;
            // Bit 0x04 of the second byte, that is 0x0400 in the flags.
            fall.enemy_bit2 = ((entry.flags >> 8) & 0x04) != 0;
            fall.no_state = entry.state == kNoFallState;
            // The token is given away here and is empty afterwards; each entry makes its own.
            fall.token = std::move(token);
            fall.capture = entry.capture;
            fall.info_46_04 = (unit46 & 0x04) != 0;
            fall.info_45_20 = (unit45 & 0x20) != 0;
            steps->push_fall(ui, fall_lane, fall);
        }
    }
    // One cry for the whole action however many units fell, and only for an actor with flag bit 0
    // and bit 0x20 of info46.
    if (cry && (user.flags & 1) && (b.info46 & 0x20)) {
        std::vector<sound::voice_request_t> list;
        if (!user.silenced) list.push_back({user.type_id, 0, 2});
        timeline_lane(lines.b, timing.last)->push(ui.scene->speak_voices(std::move(list), user.speakers));
    }
}

void take_along(build_t& b) {
    // By default the take-along gets its own token, dropped 0.2 after the later of release and
    // last: release 1.0 and last 1.5 give 1.7. With the switch or the skill's bit set it is tied
    // to the done counter instead, so this step must run before close_on_last_moment gives that
    // counter away.
    if (!take_along_switch() && !(b.skill_byte(0x4d) & 0x10)) {
        auto token = std::make_shared<int32_t>(0);
        b.lines.b.base->push(b.ui.lanes->take_along(token));
        timeline_lane(b.lines.b, std::max(b.timing.release, b.timing.last) + 0.2)
            ->push(b.ui.lanes->callback(std::move(token)));
    } else {
        b.lines.b.base->push(b.ui.lanes->make_take_along_callback(b.done));
    }
}

// The closing waits: the actor and every subject stay busy until A reaches
// the last moment, where the done counter's last reference goes.
void close_on_last_moment(build_t& b) {
    const action_t& action = b.action;
    // Made before the first hold_unit, which adds its waits to this stopper.
    b.runner.join = std::make_shared<driver::stopper_t>();
    b.hold_unit(b.actor, b.done);
    for (const subject_t& subject : action.subjects) b.hold_unit(subject.unit_id, b.done);
    const bool clear_flag = (b.skill_byte(0x52) & 0x08) &&
                            std::any_of(action.multi_hit.begin(), action.multi_hit.end(),
                                        [](const subject_t* subject) { return (subject->flags & 1) != 0; });
    // The counter is moved into the closing node, so the build keeps no reference that would hold
    // the units longer. From here on b.done is empty and must not be used.
    const command_t closing = timeline_lane(b.lines.a, b.timing.last)->push(b.ui.lanes->callback(std::move(b.done)));
    if (clear_flag) closing->push(b.ui.hud->clear_hud_flag_callback());
}

// The actor's return point.
void mark_return_point(build_t& b) {
    const action_t& action = b.action;
    if (!(action.user.flags & 0xFF) || b.name.empty()) return;
    b.runner.join_alt = std::make_shared<driver::stopper_t>();
    // A warp returns just after the motion settles. Otherwise the point is 0.4 after settling but
    // not before the last moment: settle 1.0 and last 1.2 give 1.4.
    const double t = action.warp ? b.timing.settle + 0.005 : std::max(b.timing.settle + 0.4, b.timing.last);
    // The empty callback does nothing itself; it is a mark on the timeline for join_alt to watch.
    b.runner.join_alt->watched.push_back(timeline_lane(b.lines.a, t)->push(b.ui.lanes->callback({})));
}

// Subjects hit more than once stay held until the release; a hold time
// and a warp keep the lanes held past the last moment.
void hold_past_last_moment(build_t& b) {
    const action_t& action = b.action;
    const timing_t& timing = b.timing;
    // When the release is not later than the last moment, the done counter already holds these
    // units long enough. The second hold needs the join made by close_on_last_moment.
    if (!action.multi_hit.empty() && timing.release > timing.last) {
        auto token = std::make_shared<int32_t>(0);
        for (const subject_t* subject : action.multi_hit) b.hold_unit(subject->unit_id, token);
        b.runner.join->watched.push_back(
            timeline_lane(b.lines.a, timing.release)->push(b.ui.lanes->callback(std::move(token))));
    }

    if (action.hold_time > 0.0) {
        auto token = std::make_shared<int32_t>(0);
        // Lane A waits on the token while lane B drops it, hold_time after the last moment. The
        // drop has to be on B, since on A it would stand behind the very wait it ends.
        b.lines.a.base->push(b.ui.lanes->wait_watch(token));
        timeline_lane(b.lines.b, timing.last + action.hold_time)->push(b.ui.lanes->callback(std::move(token)));
    }

    if (action.warp) {
        auto token = std::make_shared<int32_t>(0);
        // For a warp the main driver waits as well, until the later of 0.1 after release and 0.5
        // before last: release 1.0 and last 2.0 give 1.5.
        b.ui.lanes->main_driver()->push(b.ui.lanes->wait_watch(token));
        timeline_lane(b.lines.b, std::max(timing.release + 0.1, timing.last - 0.5))
            ->push(b.ui.lanes->callback(std::move(token)));
    }
}

}  // namespace

// Lays out the whole action, and the order of the calls matters: the steps share build_t and read
// what earlier ones set. The nodes play after this returns, so what they need must outlive
// build_t.
void action_t::build(push_target_t& result, runner_t& runner) {
    number_warp(*this);
    build_t b(*this, runner);
    open_lanes(b);

    collect_lists();

    b.script = find_motion(motion_id, static_cast<uint32_t>(user.type_id));
    b.wait = motion_id == kWaitMotion;

    choose_camera_target(b);
    reveal_actor(b);
    regard_before_motion(b);
    if (warp) runner.warp_step(b.lines.b.base, b.actor, warp);
    turn_actor(b);
    play_flourish(b);

    time_motion(b);
    flash_side_effects(b);
    play_actor_motion(b);
    regard_after_motion(b);

    cue_voices(b);
    run_combine_steps(b);
    play_reactions(b);
    run_suborders(b.ui, b.lines, b.timing, suborders);
    play_downed(b);

    // A counter still held by the runner is flushed at the last moment, which is known only after
    // time_motion.
    if (runner.counter) (void)runner.flush_counter(timeline_lane(b.lines.b, b.timing.last));

    take_along(b);
    close_on_last_moment(b);
    mark_return_point(b);
    hold_past_last_moment(b);

    result = b.lines.a.base;
}

// Plays one motion outside a real action: the unit is both the user and the single subject. The
// action and the runner end with this call, while the pushed nodes play on, so the runner's
// stoppers are not there for the caller to watch.
void play_motion(push_target_t& result, const screen_faces_t& ui, uint32_t motion, const unit::unit_t& unit) {
    action_t action(unit.system());
    action.set_user(unit);
    subject_t& subject = action.subjects.emplace_back(unit);
    subject.type_id = action.user.type_id;
    subject.level = 2;
    action.motion_id = motion;
    action.hook_state = 2;
    runner_t runner(ui);
    action.build(result, runner);
}

}  // namespace dunvel::battle::act
