// Where each untimed suborder kind starts on the action's timeline and what
// it makes there; the timed kinds' bodies that need more than a line. Every
// node comes from the battle screen's facade; a suborder never animates.
#include "battle/orders/act_suborders.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_services.h"
#include "battle/system/system_turn.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_run.h"
#include "battle/system/screen_scene.h"
#include "data/unit_table.h"

#include <cmath>
#include <limits>

namespace dunvel::battle::act {

namespace {

// Gives the lane of lines.b at the start time worked out for this kind. A kind without a start
// falls back to 0.0. Nodes pushed on the returned lane run side by side, while a node pushed on
// another node's result waits behind it; the runs below rely on that difference.
push_target_t so_lane_at(chain_t& lines, untimed_t kind, const timing_t& timing, const start_fields_t& fields = {}) {
    return timeline_lane(lines.b, untimed_start(kind, timing, fields).value_or(0.0));
}

// Start fields with only `late` set, for the kinds whose single choice is a late start; the other
// fields keep their defaults.
start_fields_t so_late_fields(bool late) {
    start_fields_t f;
    f.late = late;
    return f;
}

// NaN stands for "no height given". It compares unequal even to itself, so a reader has to test it
// with isnan, never with ==.
float so_unset_height() { return std::numeric_limits<float>::quiet_NaN(); }

}  // namespace

// ---- Logs and counters ----

void footer_so::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::footer_so, timing)->push(ui.set_footer_text(unit_id, text));
}

// flags: bit 0 the player (the HUD gauge), bit 1 a valet (its panel); every
// unit's footer gauge follows.
void show_hp_t::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    start_fields_t f;
    // A non-zero flag only moves the start on the timeline; the gauges receive the same values
    // either way.
    f.at_once = flag != 0;
    const push_target_t lane = so_lane_at(lines, untimed_t::show_hp_t, timing, f);
    // The player bit is tested first, so flags 3 updates the HUD gauge and leaves the valet panel
    // alone. With neither bit set only the footer below changes.
    if (flags & 0x01)
        lane->push(ui.set_hud_hp(first, second, false));
    else if (flags & 0x02)
        lane->push(ui.set_valet_hp(unit_id, first, second));
    // Pushed on the lane and not behind the gauge, so the footer moves at the same time as the HUD
    // or the panel.
    lane->push(ui.set_footer_hp(unit_id, first, second, value));
}

void show_dp_t::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::show_dp_t, timing)->push(ui.set_dp(value));
}

// values: {unit, tp, source}.
void show_tp_t::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::show_tp_t, timing)
        ->push(ui.show_tp_change(static_cast<uint32_t>(values[0]), values[1], values[2], flag ? 1 : 0));
}

// `kind` is the level change: above 0 the unit gained levels and the
// level-up effect plays beside the gauges.
void show_levelup_t::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    const push_target_t lane = so_lane_at(lines, untimed_t::show_levelup_t, timing);
    // Zero or a negative change still refreshes the level and the gauges; it only leaves out the
    // effect.
    const bool gained = kind > 0;
    if (flags & 0x01) {
        // The gauge hangs behind the level callback, so the new level is in place before HP is
        // drawn against the new maximum. The effect goes on the lane itself and waits for neither.
        lane->push(ui.make_player_level_callback(level))->push(ui.set_hud_hp(hp, max_hp, false));
        if (gained) lane->push(ui.levelup_effect(area, unit_id, first));
    } else if (flags & 0x02) {
        lane->push(ui.make_valet_level_callback(unit_id, level))->push(ui.set_valet_hp(unit_id, hp, max_hp));
        if (gained) lane->push(ui.levelup_effect(area, unit_id, first));
    }
    // Outside both branches: a unit that is neither player nor valet gets this footer update and
    // nothing else.
    lane->push(ui.set_footer_hp(unit_id, hp, max_hp, pinch));
}

// Every gauge whose value is not its unchanged mark, side by side; the
// voices a quarter second after the end.
void show_consumed_t::run(screen_hud_i& hud, screen_scene_i& scene, chain_t& lines, const timing_t& timing) {
    constexpr int32_t unchanged = consumed_values_t::unchanged;
    // Two marks are in use: hp and dp are unset when NaN, mp and tp when equal to the integer
    // mark. Zero is a real value in all four and is drawn. With nothing changed no gauge lane is
    // requested, yet the voices below can still play.
    const bool any = !std::isnan(values.hp) || values.mp != unchanged || values.tp != unchanged ||
                     !std::isnan(values.dp);
    if (any) {
        const push_target_t lane = so_lane_at(lines, untimed_t::show_consumed_t, timing);
        if (!std::isnan(values.hp)) lane->push(hud.set_hud_hp(values.hp, maxima.hp, false));
        if (values.mp != unchanged) lane->push(hud.set_mp(values.mp, maxima.mp, false));
        // The food gauge is drawn against its cap; without one it reads empty.
        if (values.tp != unchanged)
            lane->push(hud.show_tp_change(unit_id, values.tp, maxima.tp != unchanged ? maxima.tp : 0, 0));
        // The NaN test must come before the conversion, because NaN has no integer value.
        if (!std::isnan(values.dp)) lane->push(hud.set_dp(to_int32(values.dp)));
    }
    // The voices have a start kind of their own, so they do not depend on whether a gauge changed.
    // A null or an empty list pushes nothing.
    if (voices && !voices->empty())
        so_lane_at(lines, untimed_t::show_consumed_voices, timing)->push(scene.speak_voice_list(voices, {}));
}

void add_valet_cockpit_so::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::add_valet_cockpit_so, timing)
        ->push(ui.add_valet_cockpit(unit_id, first, second, hp, max_hp, value, flag, {}));
}

// ---- Sounds and overlays ----

void sound_so::run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::sound_so, timing, so_late_fields(flag))->push(ui.se(name.str(), volume));
}

void show_alert_so::run(screen_run_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::show_alert_so, timing)->push(ui.make_alert_callback(on));
}

void show_anacoustic_so::run(screen_run_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::show_anacoustic_so, timing)->push(ui.make_anacoustic_callback(on));
}

void shake_so::run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) {
    // The start depends on three fields here, so they are filled by hand: `third` is the lead and
    // `second` the length.
    start_fields_t fields;
    fields.late = flag != 0;
    fields.lead = third;
    fields.length = second;
    // The same fallback as so_lane_at: no start means 0.0. The length that placed the shake is
    // also the one given to the callback, so both uses of `second` have to change together.
    const double t = untimed_start(untimed_t::shake_so, timing, fields).value_or(0.0);
    timeline_lane(lines.b, t)->push(ui.make_shake_callback(static_cast<float>(first), second));
}

void _show_rain_so::run(screen_run_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::show_rain_so, timing)->push(ui.make_rain_callback(value, flag ? 1 : 0));
}

// value: the darkness level; flag: its mode (1 when set).
void show_dark_so::run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::show_dark_so, timing)->push(ui.make_dark_callback(flag ? 1 : 0, value));
}

// The handle goes into the floor's time-stop record, when the floor still
// has one by then.
void the_world_so::run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) {
    // Copied to a local so that the lambda captures the system pointer itself and not `this`; the
    // callback then does not reach back into the suborder when the handle arrives. A null handle,
    // or a floor whose time stop has ended, leaves the record untouched.
    system_t* floor = system;
    so_lane_at(lines, untimed_t::the_world_so, timing)->push(ui.the_world([floor](std::shared_ptr<void> handle) {
        if (handle && floor && field_state_of(*floor).time_stop)
            field_state_of(*floor).time_stop->presentation = std::move(handle);
    }));
}

void show_loss_so::run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::show_loss_so, timing)->push(ui.show_loss(value != 0));
}

// ---- Markers and scope ----

void marker_so::run(screen_run_i& ui, chain_t& lines, const timing_t& timing) {
    start_fields_t f;
    f.early = early;
    // The set drops duplicates and sorts: units 7, 3, 7 are marked as 3, 7. An empty list still
    // pushes a mark_units node with no ids.
    std::set<int32_t> ids;
    for (const uint32_t id : units) ids.insert(static_cast<int32_t>(id));
    so_lane_at(lines, untimed_t::marker_so, timing, f)->push(ui.mark_units(ids));
}

void marker_blind_so::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::marker_blind_so, timing)->push(ui.make_marker_blind_callback(blind));
}

void update_marker_t::run(screen_lanes_i& lanes, screen_hud_i& hud, chain_t& lines, const timing_t& timing) {
    start_fields_t f;
    // The delay is used twice: as a field for finding the start, and as a wait on the lane. NaN
    // means no delay and adds no wait node.
    f.delay = delay;
    push_target_t lane = so_lane_at(lines, untimed_t::update_marker_t, timing, f);
    // `lane` is rebound at each step, which makes the steps a sequence. With delay 0.5 and
    // set_mode on, the order is wait 0.5 s, set the mode, update the markers; pushing on the old
    // lane would run them together.
    if (!std::isnan(delay)) lane = lane->push(lanes.wait_time(delay));
    if (set_mode) lane = lane->push(hud.make_marker_mode_callback(mode));
    lane->push(hud.make_marker_update_callback(update_flag));
}

// The watched object is forgotten whether or not it still lives.
void hide_marker_t::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    // The lock has to be taken before the reset, since a reset weak pointer can no longer be
    // locked. If the object is already gone, nothing is put on the timeline.
    std::shared_ptr<void> locked = watched.lock();
    watched.reset();
    if (!locked) return;
    so_lane_at(lines, untimed_t::hide_marker_t, timing)->push(ui.make_marker_watch_callback(unit_id, locked));
}

// The mode is stored before the markers are hidden.
void reset_marker_t::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    push_target_t lane = so_lane_at(lines, untimed_t::reset_marker_t, timing);
    // Rebinding the lane puts the hiding behind the mode change; without set_mode the markers are
    // hidden straight from the lane.
    if (set_mode) lane = lane->push(ui.make_marker_mode_callback(mode));
    lane->push(ui.hide_markers(units));
}

void touch_ladar_so::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::touch_ladar_so, timing)->push(ui.make_touch_radar_callback(entries));
}

void update_detect_so::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::update_detect_so, timing)->push(ui.make_marker_mode_callback(mode));
}

void scope_so::run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::scope_so, timing)->push(ui.scope(static_cast<int32_t>(unit_id), held, flag));
}

// ---- Actors ----

// time: the fade in seconds (0 or less: gone at once); flag: late.
void erase_actor_t::run(screen_lanes_i& lanes, screen_actors_i& actors, chain_t& lines, const timing_t& timing) {
    const push_target_t lane = so_lane_at(lines, untimed_t::erase_actor_t, timing, so_late_fields(flag));
    // Without a fade there is no token and no wait, just the erase.
    if (time <= 0.0) {
        lane->push(actors.erase_actor(unit_id));
        return;
    }
    // The token ties the fade to this chain. The run moves its own reference into the last link,
    // behind the erase, so the token stays owned through the fade and the wait. The move is
    // allowed in the same expression because each earlier link is evaluated before the arguments
    // of the next.
    auto token = std::make_shared<int32_t>(0);
    lane->push(actors.make_actor_fade_callback(unit_id, token, -1, 0.0))
        ->push(lanes.wait_time(time))
        ->push(actors.erase_actor(unit_id))
        ->push(lanes.callback(std::move(token)));
}

// flag: late. The held unit is let go first; the actors leave side by side.
void erase_actors_t::run(screen_lanes_i& lanes, screen_actors_i& actors, chain_t& lines, const timing_t& timing) {
    push_target_t lane = so_lane_at(lines, untimed_t::erase_actors_t, timing, so_late_fields(flag != 0));
    // A token rides as an owner without an object: ownership, not the pointer, says it is set.
    if (held.use_count() != 0) lane = lane->push(lanes.callback(std::move(held)));
    // The lane is not rebound here, so no erase waits for another. With no ids the run only lets
    // go of the held unit.
    for (const uint32_t id : ids) lane->push(actors.erase_actor(id));
}

// fade: make a new token the actor keeps alive; held keeps a weak reference
// to it after the run.
void hide_actor_t::run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) {
    const push_target_t lane = so_lane_at(lines, untimed_t::hide_actor_t, timing);
    if (fade) {
        auto token = std::make_shared<int32_t>(0);
        // Assigned before the move below, which empties `token`. From then on the reference passed
        // to hold_with_actor is the owning one and `held` merely watches it.
        held = token;
        lane->push(ui.hold_with_actor(unit_id, std::move(token)));
    }
    // A copy is moved into the callback so that `held` stays set after the run. Without `fade` the
    // callback watches whatever `held` already referred to, which may be nothing.
    std::weak_ptr<const void> watched = held;
    lane->push(ui.make_actor_fade_callback(unit_id, std::move(watched), -1, 0.0));
}

// value, first, second, flags[0] and marker make the new look; an empty
// footer text shows the footer's HP gauge instead.
void modify_actor_s::run(screen_actors_i& actors, screen_hud_i& hud, chain_t& lines, const timing_t& timing) {
    start_fields_t f;
    f.at_once = at_once;
    actor_look_t look;
    look.figure = value;
    look.scale_a = first;
    look.scale_b = second;
    look.resized = flags[0] ? 1 : 0;
    look.marker = marker;
    // The node is kept so the footer can hang behind it: the gauge or text changes only after the
    // actor has its new look.
    const command_t rebuilt =
        so_lane_at(lines, untimed_t::modify_actor_s, timing, f)->push(actors.modify_actor(unit_id, look));
    if (footer.text.empty())
        rebuilt->push(hud.set_footer_hp(unit_id, footer.first, footer.second, footer.value));
    else
        rebuilt->push(hud.set_footer_text(unit_id, footer.text));
}

// flag: the camera follows the unit to its new cell.
void dash_actor_t::run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) {
    push_target_t lane = so_lane_at(lines, untimed_t::dash_actor_t, timing);
    // The old regard ends before the new one begins, and the lane is rebound to the new regard, so
    // the unit turns and moves only after the camera has its new target. Without the flag the turn
    // starts directly from the lane.
    if (flag)
        lane = lane->push(ui.scene->make_end_regard_callback())
                   ->push(ui.scene->regard(regard_unit, unit::cell_square(x, y, 1), so_unset_height()));
    // Turn first, then place, so the unit already faces `dir` when it appears in the new cell.
    lane->push(ui.actors->turn(unit_id, dir, 0, 0))->push(ui.actors->place_actor(unit_id, x, y));
}

void end_hug_so::run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) {
    // A strict sequence: the unit is put on its cell and turned before the hug is ended, so the
    // hug ends with the unit already in its final place.
    so_lane_at(lines, untimed_t::end_hug_so, timing)
        ->push(ui.place_actor(unit_id, x, y))
        ->push(ui.turn(unit_id, dir, 0, 0))
        ->push(ui.hug_end(unit_id));
}

void ignite_actor_t::run(screen_lanes_i& lanes, screen_actors_i& actors, screen_scene_i& scene, chain_t& lines,
                         const timing_t& timing) {
    const push_target_t lane = so_lane_at(lines, untimed_t::ignite_actor_t, timing);
    lane->push(actors.make_ignite_callback(unit_id, first, false));
    // The sound starts 0.1 s after the lane does, beside the ignite callback, and needs both
    // `first` and `second`. With `first` clear the callback runs silently.
    if (first && second) lane->push(lanes.wait_time(0.1))->push(scene.se("sb050", 1.0f));
}

void dead_to_hide_like_so::run(screen_lanes_i& lanes, screen_actors_i& actors, screen_floor_i& floor, chain_t& lines,
                               const timing_t& timing) {
    push_target_t lane = so_lane_at(lines, untimed_t::dead_to_hide_like_so, timing);
    // Without animation `dead` is the only node; no pose is held and no token is made.
    if (!animate) {
        lane->push(actors.dead(unit_id, quiet));
        return;
    }
    auto token = std::make_shared<int32_t>(0);
    if (!quiet) {
        constexpr int32_t kDeadPose = 5;
        // Both nodes go on the original lane, before it may be rebound below, so the pose starts
        // at once and any wait runs beside it.
        lane->push(actors.set_pose_held(unit_id, kDeadPose, token))->push(actors.hold_with_actor(unit_id, token));
        // Only a unit with a record and bit 0x04 waits out its DEAD motion. Without either, `lane`
        // stays as it was and `dead` starts together with the pose.
        const info::unitinf_t record = info::find_unitinf(type_id);
        if (record && (record.flags_c() & 0x04) != 0)
            lane = lane->push(lanes.wait_time(floor.motion_length(static_cast<int32_t>(unit_id), "DEAD")));
    }
    // The token is released behind `dead`, so the held pose keeps an owner until the actor has
    // been put into that state. In the quiet case the token holds nothing and the chain is just
    // these two nodes.
    lane->push(actors.dead(unit_id, quiet))->push(lanes.callback(std::move(token)));
}

// first: at the end; second: at the last moment, which wins.
void actor_condition_so::run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) {
    start_fields_t f;
    f.at_end = first != 0;
    f.at_last = second != 0;
    // Each kind becomes a triple with two zeros behind it: kind 12 is sent as 12, 0, 0.
    // add_actor_t builds its list in the same way.
    std::vector<std::array<int32_t, 3>> held;
    held.reserve(kinds.size());
    for (const int32_t kind : kinds) held.push_back({kind, 0, 0});
    so_lane_at(lines, untimed_t::actor_condition_so, timing, f)
        ->push(ui.set_conditions(unit_id, granted, std::move(held)));
}

// Everything is built inside the callback because the actor's first look and cells come from the
// unit handed to it. The callback captures by reference, locals of this call included, so it must
// run before the call returns. A unit without a system gets no actor at all.
void add_actor_t::run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) {
    (void)create_at_recorded([&](unit::unit_t& unit) {
        system_t* floor = unit.system();
        if (!floor) return;
        const push_target_t lane = so_lane_at(lines, untimed_t::add_actor_t, timing);
        const rect_t cells = unit.cell_area();
        const command_t make = ui.actors->create_actor(presentation_of(*floor).actor_init(unit));
        command_t made = make;  // the node the actor exists behind
        // The cases differ in how `make` is reached and what runs around it. Whatever the case,
        // nodes that address the actor have to hang behind `made`; on the bare lane they could run
        // before the actor exists.
        switch (entry) {
        case 1:
            // One chain: create, move to 10, run the callbacks, subside over 1 second, then play
            // effect 41. The effect therefore starts only after the subside.
            lane->push(make)
                ->push(ui.actors->make_move_actor_callback(unit_id, 10.0f))
                ->push(ui.lanes->callback_list(std::move(callbacks)))
                ->push(ui.actors->make_subside_command(unit_id, 1.0))
                ->push(ui.effects->singly(41, cells, unit_id, cells));
            break;
        case 2:
        case 3:
            // The effect starts first, 35 for entry 2 and 32 for entry 3, with the callbacks
            // behind it.
            lane->push(ui.effects->singly(entry == 2 ? 35 : 32, cells, unit_id, cells))
                ->push(ui.lanes->callback_list(std::move(callbacks)));
            // A second branch from the same lane: the actor appears 0.2 s in, whether or not the
            // effect has finished by then.
            lane->push(ui.lanes->wait_time(0.2))->push(make);
            break;
        case 4: {
            // The fade watches this token. The wait branch carries it for 1 second and then lets
            // it go, so the token is copied into the fade first and moved only in the last line.
            auto fading = std::make_shared<int32_t>(0);
            lane->push(ui.lanes->callback_list(std::move(callbacks)));
            made = lane->push(make);
            made->push(ui.actors->make_actor_fade_callback(unit_id, fading, -1, 0.0));
            made->push(ui.lanes->wait_time(1.0))->push(ui.lanes->callback(std::move(fading)));
            break;
        }
        case 5:
            // The motion hangs behind `make` because it needs an actor to play on.
            lane->push(make)->push(ui.actors->puppet_motion(unit_id, string_t("ENTRY"), false, {}, 0.0));
            break;
        // Any other entry value creates the actor plainly, with the callbacks running beside it.
        default:
            lane->push(ui.lanes->callback_list(std::move(callbacks)));
            lane->push(make);
            break;
        }
        // An optional token from outside adds a fade of its own, behind the creation and beside
        // whatever the case queued.
        if (token) made->push(ui.actors->fade(unit_id, token, -1, 0.0));
        std::vector<std::array<int32_t, 3>> held;
        held.reserve(kinds.size());
        for (const int32_t kind : kinds) held.push_back({kind, 0, 0});
        // The footer gauge and then the conditions follow the creation in every case, so a new
        // actor never shows without them being queued.
        made->push(ui.hud->set_footer_hp(unit_id, hp, max_hp, footer_arg))
            ->push(ui.actors->set_conditions(unit_id, granted, std::move(held)));
    });
}

void change_aura_so::run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) {
    so_lane_at(lines, untimed_t::change_aura_so, timing)
        ->push(ui.change_aura(unit_id, aura.kind, aura.first, aura.second, on != 0));
}

// ---- Items, objects, show and hide ----

void drop_items_t::run(screen_lanes_i& lanes, screen_actors_i& actors, chain_t& lines, const timing_t& timing) {
    // The raise height also sets the fall time, from t = sqrt(2h / g): 1.5 gives sqrt(3 /
    // 9.80665), about 0.553 s. A change to the height changes the fall with it.
    constexpr float kRaise = 1.5f;
    // The fall from the raise under gravity.
    const double fall = std::sqrt(2.0 * kRaise / 9.80665);
    // Letting go of `held` is the common start. The node is kept because items hang behind it and
    // the falls watch it.
    const command_t released =
        so_lane_at(lines, untimed_t::drop_items_t, timing)->push(lanes.callback(std::move(held)));
    for (auto& [id, target] : items) {
        // An item with a live target of its own rises behind that target; an expired or unset one
        // falls back to the release.
        const push_target_t behind = target.lock();
        const command_t raised = (behind ? behind : released)->push(actors.make_move_actor_callback(id, kRaise));
        // The fall waits for both nodes. Watching `raised` alone would not do, since an item
        // raised behind its own target has no link to the release.
        auto both = std::make_shared<driver::stopper_t>();
        both->watched = {released, raised};
        lanes.sub_driver()->push(both)->push(actors.make_subside_command(id, fall));
    }
}

void show_units(screen_actors_i& ui, const push_target_t& lane, show_hide_so& so) {
    for (auto& [id, token] : so.units) {
        std::shared_ptr<const void> locked = token.lock();
        if (locked.use_count() == 0) continue;  // expired (a live token may own no object)
        // Resetting the entry makes it single-use: a second pass over the same list finds nothing
        // to lock and skips the unit.
        token.reset();
        lane->push(ui.show(id, std::move(locked), static_cast<int32_t>(so.value)));
    }
}

// Takes the reference by value and passes it on, so the caller can give up its own while the node
// waits for its turn.
void release_at_anchor(screen_lanes_i& ui, const push_target_t& lane, std::shared_ptr<const void> held) {
    lane->push(ui.callback(std::move(held)));
}

void release_all_at_anchor(screen_lanes_i& ui, const push_target_t& lane, std::vector<std::shared_ptr<void>>& objects) {
    // The whole list moves under one shared owner, so a single callback releases all the objects
    // together. The clear afterwards leaves the caller's list empty whatever state the move left
    // it in.
    auto all = std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(objects));
    objects.clear();
    lane->push(ui.callback(std::move(all)));
}

// The same single-use tokens as show_units, but each entry has its own delay, while `value` is
// shared by the whole list. It goes where the other fades in these runs pass -1.
void hide_units(screen_actors_i& ui, const push_target_t& lane, std::vector<hide_entry_t>& units, uint32_t value) {
    for (auto& [id, delay, token] : units) {
        std::shared_ptr<const void> locked = token.lock();
        if (locked.use_count() == 0) continue;  // expired (a live token may own no object)
        token.reset();
        lane->push(ui.make_actor_fade_callback(id, locked, static_cast<int32_t>(value), delay));
    }
}

void pop_item(screen_scene_i& ui, const push_target_t& lane, const int32_t (&values)[4]) {
    // The array is not in argument order: values 1, 4, 9, 70 are passed as 70, 4, 9, 2. The first
    // entry only chooses the last argument, 2 when non-zero and 1 when zero.
    lane->push(ui.make_item_pop_callback(values[3], values[1], values[2], values[0] != 0 ? 2 : 1));
}

}  // namespace dunvel::battle::act
