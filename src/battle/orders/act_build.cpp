// The presentation of an executed action: its record laid out as command
// nodes on the action's two timelines. Nothing here runs at once; the
// screen's driver starts the nodes frame by frame later.
#include "battle/orders/act_records.h"
#include "battle/orders/act_motion.h"
#include "battle/orders/act_runner.h"
#include "battle/orders/act_steps.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "battle/orders/motion_table.h"
#include "battle/floor/system_services.h"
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
constexpr int32_t kNoFallState = static_cast<int32_t>(0x80000000u);
constexpr int32_t kDeadPose = 5;
constexpr int32_t kSoundingType = 1011;

// A camera height that keeps the camera's own height.
const float kNoHeight = std::bit_cast<float>(uint32_t{0x7FC00000});

dunvel::hook_slot<action_steps_i*> g_steps{"battle/orders/act_steps.action_steps"};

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

point_t rect_centre(const rect_t& r, float height) {
    return {static_cast<float>((static_cast<double>(r.x0) + r.x1) * 0.5), height,
            static_cast<float>((static_cast<double>(r.z0) + r.z1) * 0.5)};
}

}  // namespace

action_steps_i::~action_steps_i() = default;

action_steps_i* set_action_steps(action_steps_i* steps) { return g_steps.set(steps); }
action_steps_i* action_steps() { return g_steps.get(); }

void action_t::build(push_target_t& result, runner_t& runner) {
    screen_i& ui = *runner.ui;
    const auto skill_byte = [this](size_t offset) -> uint8_t { return skill ? skill.bytes()[offset] : 0; };
    const info::unitinf_t& actor_info = user.info;
    const uint8_t info45 = actor_info ? actor_info.flags_b() : 0;
    const uint8_t info46 = actor_info ? actor_info.flags_c() : 0;
    const uint8_t info47 = actor_info ? actor_info.flags_f() : 0;
    const uint32_t actor = user.unit_id;

    // The warp serial.
    if (warp)
        warp->serial = warp_counter()++;
    else
        warp_counter() = 0;

    // The lanes: A on the runner's action lane, B behind the counter release.
    push_target_t base;
    runner.start_action_lane(base, actor, subjects, (info45 & 0x40) ? user.hold_value : 0, warp != nullptr);
    chain_t lines;
    lines.a = {&ui, base, {}};
    lines.b = {&ui, ui.counter_release(base), {}};
    auto done = std::make_shared<int32_t>(0);

    collect_lists();

    const motion_script_t* script = find_motion(motion_id, static_cast<uint32_t>(user.type_id));
    const bool wait = motion_id == kWaitMotion;

    // The camera's target once the action has played.
    uint32_t target_id = focus_unit;
    rect_t target_area = focus_area;
    if (user.flags & 1) {
        target_id = actor;
        target_area = user.area_after;
    } else {
        for (const auto& [id, unit] : bystanders)
            if (unit.flags & 1) target_id = unit.unit_id, target_area = unit.new_area;
        for (const subject_t& subject : subjects)
            if (subject.flags & 1) target_id = subject.unit_id, target_area = subject.new_area;
    }
    const auto keep_target = [&] {
        runner.regard_rect = target_area;
        runner.regard_unit = target_id;
        runner.regard_pending = 1;
    };

    if (user.hidden) lines.b.base->push(ui.show_actor(actor, done));
    if (user.condition_change) {
        user.condition_change = false;
        lines.b.base->push(ui.set_conditions(actor, user.conditions, user.conditions_b));
    }

    // The camera before the motion. The skill's camera bits count only for
    // the player's side and for enemies.
    const bool camera = (user.flags & 0x201) != 0;
    const auto camera_byte = [&](size_t offset) -> uint8_t { return camera ? skill_byte(offset) : 0; };
    bool free_camera = true;
    if (user.flags & 1) {
        lines.b.base->push(ui.make_end_regard_callback())->push(ui.regard(actor, user.area_before, kNoHeight));
        runner.regard_pending = 0;
    } else if ((user.flags & 0x200) && (camera_byte(0x56) & 0x02)) {
        free_camera = false;
        if (!frame_camera) {
            lines.b.base->push(ui.make_end_regard_callback())->push(ui.wait_time(0.0));
        } else {
            std::optional<point_t> centre;
            if ((camera_byte(0x57) & 0x20) && !(camera_byte(0x56) & 0x04)) {
                std::vector<point_t> points;
                points.reserve(subjects.size() + 1);
                points.push_back(rect_centre(user.area_before, ui.actor_extent(actor, 0).height * 0.5f));
                for (const subject_t& subject : subjects)
                    points.push_back(rect_centre(subject.area, ui.actor_extent(subject.unit_id, 0).height * 0.5f));
                centre = sphere_centre(points);
            }
            const command_t end_regard = lines.b.base->push(ui.make_end_regard_callback());
            if (centre)
                end_regard->push(ui.regard_cell_b(0, *centre, centre->y));
            else
                end_regard->push(ui.regard(actor, user.area_before, ui.actor_extent(actor, 0).height * 0.5f));
        }
        lines.wait(0.3);
        keep_target();
    } else if (runner.flush_regard(lines.b.base)) {
        lines.wait(0.3);
    } else if (user.flags & 0x200) {
        if ((camera_byte(0x51) & 0x04) && (info47 & 0x10)) {
            const auto first = std::find_if(subjects.begin(), subjects.end(),
                                            [](const subject_t& subject) { return (subject.flags & 1) != 0; });
            if (first != subjects.end()) {
                lines.b.base->push(ui.make_end_regard_callback())->push(ui.regard(first->unit_id, first->area, 0.0f));
                keep_target();
                free_camera = false;
            }
        } else if (camera_byte(0x52) & 0x04) {
            lines.b.base->push(ui.make_end_regard_callback());
            runner.regard_pending = 0;
        }
    }

    if (warp) runner.warp_step(lines.b.base, actor, warp);

    if (!wait) {
        lines.b.base->push(ui.turn(actor, user.direction, (user.flags & 1) == 0, 0));
        if (user.turn_wait && (info46 & 0x08)) lines.wait(0.3);
    }

    const flourish_t flourish = choose_flourish(skill, combine != nullptr, script && script->has_valets_flash,
                                                runner.counter != nullptr, user.silenced);
    if (flourish.effect != 0) {
        if (flourish.call_out) lines.b.base->push(ui.speak(user.speakers, user.type_id, 8));
        lines.b.base->push(ui.singly(flourish.effect, user.area_before, actor, user.area_before));
        lines.wait(0.75);
    }

    // The motion and its times.
    const motion_script_t* combine_script = nullptr;
    if (combine) {
        const uint32_t id = wait ? kWaitMotion : combine->blur ? kBlurTossMotion : kTossMotion;
        combine_script = find_motion(id, static_cast<uint32_t>(user.type_id));
    }
    string_t name = combine_script ? combine_script->name : script ? script->name : string_t("ATTACK0");
    timing_t timing = initial_timing(motion_times(ui.figure_times(), user, name, wait));
    if (script || combine_script) serial = next_presentation_serial();
    if (combine_script) combine_stretch(timing, combine->distance, combine->pace);
    clamp_release(timing, (cue_flags & 0x02) != 0);
    const bool parts = script && (!combine_script || combine->kind != 0);
    if (parts) emit_parts(*script, ui, *this, timing);
    settle_timing(timing, combine_script != nullptr);

    if (!side_effects.empty()) {
        const std::vector<singly_target_t> to(side_effects.begin(), side_effects.end());
        timeline_lane(lines.b, timing.contact)
            ->push(ui.play_singly(80, user.area_before, to))
            ->push(ui.se("ef228", 1.0f));
    }
    if (wait) timeline_lane(lines.b, timing.combine)->push(ui.se("ef014", 1.0f));

    // The actor's own motion.
    if (!name.empty()) {
        if (!timing.delay) {
            lines.a.base->push(ui.puppet_motion(actor, name, is_hooked(), {}, timing.extended ? 0.0 : timing.last));
        } else {
            const timing_t::delay_t& delay = *timing.delay;
            if (!delay.motion.empty()) lines.a.base->push(ui.puppet_motion(actor, delay.motion, false, {}, delay.seconds));
            lines.a.base->push(ui.wait_time(delay.seconds))
                ->push(ui.puppet_motion(actor, name, is_hooked(), {}, timing.extended ? 0.0 : delay.start));
        }
    }
    if (parts) act_parts(*script, lines, ui, *this, timing, combine_script != nullptr);

    // The camera after the motion.
    if (camera) {
        if (skill_byte(0x56) & 0x04) {
            const push_target_t lane = timeline_lane(lines.b, std::max(0.0, timing.contact - 0.2));
            if (!frame_camera) {
                lane->push(ui.make_end_regard_callback())->push(ui.wait_time(0.0));
            } else {
                std::optional<point_t> centre;
                if (skill_byte(0x57) & 0x20) {
                    std::vector<point_t> points;
                    points.reserve(subjects.size() + 1);
                    points.push_back(rect_centre(start_area, 0.0f));
                    for (const subject_t& subject : subjects)
                        points.push_back(
                            rect_centre(subject.new_area, ui.actor_extent(subject.unit_id, 0).height * 0.5f));
                    centre = sphere_centre(points);
                }
                const command_t end_regard = lane->push(ui.make_end_regard_callback());
                if (centre)
                    end_regard->push(ui.regard_cell_b(0, *centre, centre->y));
                else
                    end_regard->push(ui.regard(0, start_area, kNoHeight));
            }
            keep_target();
            free_camera = false;
        }
        if ((skill_byte(0x57) & 0x08) && free_camera) {
            lines.b.base->push(ui.make_end_regard_callback());
            keep_target();
        }
    }

    // Speech and voices.
    if (!user.silenced && (combine_script || motion_id == kCallMotion))
        timeline_lane(lines.b, timing.combine)->push(ui.speak(user.speakers, user.type_id, 5));
    voice_context_t voices{ui, lines, *this, timing};
    for (subject_t& subject : subjects) unit_voice_cue(voices, subject, 0.0);
    for (subject_t& subject : subjects)
        for (pileup_t* node = subject.pileups.get(); node; node = node->pileups.get())
            unit_voice_cue(voices, *node, node->crash_time);
    unit_voice_cue(voices, user, 0.0);

    // The combine steps.
    if (action_steps_i* steps = action_steps()) {
        if (combine) steps->toss_step(ui, lines, timing, *combine, command_serial);
        if (scatter) steps->scatter_step(ui, lines, timing, *scatter, command_serial);
        if (item_pops) steps->item_pop_step(ui, lines, *item_pops, user.area_before, (skill_byte(0x55) & 0x08) != 0);
    }

    // The reactions.
    int32_t shown = 0, silent = 0;
    for (subject_t& subject : subjects) ++(subject.act(ui, lines, timing, *this) ? shown : silent);
    user.act(ui, lines, timing, *this);
    for (auto& [id, unit] : bystanders) unit.act(ui, lines, timing, *this);

    // A strike that showed nothing on anyone: the actor grumbles.
    if (silent > 0 && shown == 0 && (info46 & 0x20)) {
        const bool plain = std::any_of(subjects.begin(), subjects.end(), [](const subject_t& subject) {
            return subject.hit_count < 2 && !subject.no_reaction;
        });
        if (plain) {
            std::vector<sound::voice_t> list;
            if (!user.silenced) list.push_back({user.type_id, 0, 3});
            timeline_lane(lines.b, timing.end)->push(ui.speak_voices(std::move(list), user.speakers));
        }
    }

    run_suborders(ui, lines, timing, suborders);

    // The units that went down: a log line each and their fall.
    if (!downed.empty()) {
        push_target_t lane1 = timeline_lane(lines.b, timing.follow);
        push_target_t lane2 = timeline_lane(lines.b, timing.last);
        push_target_t lane3 = timeline_lane(lines.a, std::max({timing.end, timing.follow, timing.last}));
        bool cry = false;
        for (const downed_t& entry : downed) {
            push_target_t& log_lane = entry.moved ? lane2 : lane1;
            if (entry.flags & 1) {
                auto token = std::make_shared<int32_t>(0);
                log_lane = log_lane->push(ui.log_line(command_serial, party_down_text(entry.type_id)));
                lane3 = lane3->push(ui.set_pose_held(entry.unit_id, kDeadPose, token))
                            ->push(ui.hold_with_actor(entry.unit_id, token));
                continue;
            }
            if (entry.state == 1 && ((entry.flags >> 8) & 0xFF) != 0) cry = true;
            auto token = std::make_shared<int32_t>(0);
            push_target_t fall_lane = lane1;
            const uint8_t unit45 = entry.info && *entry.info ? entry.info->flags_b() : 0;
            const uint8_t unit46 = entry.info && *entry.info ? entry.info->flags_c() : 0;
            if (entry.capture == 0) {
                if (entry.state != kNoFallState && !(unit45 & 0x40)) {
                    string_t text;
                    if (entry.flags & 0xFF) {
                        text = party_down_text(entry.type_id);
                    } else {
                        culprit_name_t culprit{btText::text(1, user.type_id), user.flags};
                        if (entry.culprit)
                            culprit = {entry.culprit->name(), entry.culprit->side_byte() != 0 ? 1u : 0u};
                        text = downed_log_text(entry, culprit);
                    }
                    log_lane = log_lane->push(ui.log_line(command_serial, text));
                }
                if (entry.type_id == kSoundingType)
                    fall_lane->push(ui.se(btText::text(0, 299).str(), static_cast<float>(btConfig::get_double(155, 1.0))));
                if (entry.unit) {
                    const rect_t& before = area_before(*this, *entry.unit);
                    fall_lane->push(ui.wait_time(0.1))->push(ui.singly(45, before, entry.unit_id, before));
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
                fall.enemy_bit2 = ((entry.flags >> 8) & 0x04) != 0;
                fall.no_state = entry.state == kNoFallState;
                fall.token = std::move(token);
                fall.capture = entry.capture;
                fall.info_46_04 = (unit46 & 0x04) != 0;
                fall.info_45_20 = (unit45 & 0x20) != 0;
                steps->push_fall(ui, fall_lane, fall);
            }
        }
        if (cry && (user.flags & 1) && (info46 & 0x20)) {
            std::vector<sound::voice_t> list;
            if (!user.silenced) list.push_back({user.type_id, 0, 2});
            timeline_lane(lines.b, timing.last)->push(ui.speak_voices(std::move(list), user.speakers));
        }
    }

    if (runner.counter) (void)runner.flush_counter(timeline_lane(lines.b, timing.last));

    // Take-along.
    if (!take_along_switch() && !(skill_byte(0x4d) & 0x10)) {
        auto token = std::make_shared<int32_t>(0);
        lines.b.base->push(ui.take_along(token));
        timeline_lane(lines.b, std::max(timing.release, timing.last) + 0.2)->push(ui.callback(std::move(token)));
    } else {
        lines.b.base->push(ui.make_take_along_callback(done));
    }

    // The closing waits: the actor and every subject stay busy until A
    // reaches the last moment, where the done counter's last reference goes.
    runner.join = std::make_shared<driver::stopper_t>();
    const auto hold_unit = [&](uint32_t id, const std::shared_ptr<int32_t>& token) {
        const command_t waiting = ui.make_unit_wait(id, token);
        lines.a.base->push(waiting);
        runner.join->watched.push_back(waiting);
    };
    hold_unit(actor, done);
    for (const subject_t& subject : subjects) hold_unit(subject.unit_id, done);
    const bool clear_flag = (skill_byte(0x52) & 0x08) &&
                            std::any_of(multi_hit.begin(), multi_hit.end(),
                                        [](const subject_t* subject) { return (subject->flags & 1) != 0; });
    const command_t closing = timeline_lane(lines.a, timing.last)->push(ui.callback(std::move(done)));
    if (clear_flag) closing->push(ui.clear_hud_flag_callback());

    // The actor's return point.
    if ((user.flags & 0xFF) && !name.empty()) {
        runner.join_alt = std::make_shared<driver::stopper_t>();
        const double t = warp ? timing.settle + 0.005 : std::max(timing.settle + 0.4, timing.last);
        runner.join_alt->watched.push_back(timeline_lane(lines.a, t)->push(ui.callback({})));
    }

    // Subjects hit more than once stay held until the release.
    if (!multi_hit.empty() && timing.release > timing.last) {
        auto token = std::make_shared<int32_t>(0);
        for (const subject_t* subject : multi_hit) hold_unit(subject->unit_id, token);
        runner.join->watched.push_back(timeline_lane(lines.a, timing.release)->push(ui.callback(std::move(token))));
    }

    if (hold_time > 0.0) {
        auto token = std::make_shared<int32_t>(0);
        lines.a.base->push(ui.wait_watch(token));
        timeline_lane(lines.b, timing.last + hold_time)->push(ui.callback(std::move(token)));
    }

    if (warp) {
        auto token = std::make_shared<int32_t>(0);
        ui.main_driver()->push(ui.wait_watch(token));
        timeline_lane(lines.b, std::max(timing.release + 0.1, timing.last - 0.5))->push(ui.callback(std::move(token)));
    }

    result = lines.a.base;
}

void play_motion(push_target_t& result, screen_i& ui, uint32_t motion, const unit::unit_t& unit) {
    action_t action(unit.system());
    action.set_user(unit);
    subject_t& subject = action.subjects.emplace_back(unit);
    subject.type_id = action.user.type_id;
    subject.level = 2;
    action.motion_id = motion;
    action.hook_state = 2;
    runner_t runner(&ui);
    action.build(result, runner);
}

}  // namespace dunvel::battle::act
