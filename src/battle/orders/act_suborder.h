// Suborders: the small presentation steps that the rules append to an act
// action (a log line, a gauge, an actor that leaves). A suborder is not
// played on its own; the action's presentation runs it once and it places
// its nodes on the action's timeline at a moment of the action's motion, so a
// line shows exactly when the blow lands.
//
// A timeline maps start times to lanes: the first request for a time pushes a
// wait of that time onto the timeline's base lane and keeps it as the time's
// lane, later requests share it. Times are compared exactly.
//
// Main thread only.
#pragma once

#include "battle/system/screen_faces.h"
#include "battle/system/screen_types.h"
#include "engine/string.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::battle::act {

// The moments of an action, in seconds from the start of its lane, and what
// the motion parts adjust besides them.
struct timing_t {
    // A wait the user's own move puts before the action's motion.
    struct delay_t {
        double seconds = 0.0;  // the user's move time
        double start = 0.0;    // when the action's own motion then starts
        string_t motion;       // the figure motion played meanwhile
    };

    double start = 0.0;
    double combine = 0.0;  // the combine base
    double contact = 0.0;
    double follow = 0.0;
    double release = 0.0;
    double end = 0.0;
    double last = 0.0;
    double gap = 0.0;
    double combine_length = 0.0;
    double settle = 0.0;  // where the actor's motion settles back
    bool extra = false;   // the motion's own flag, passed through
    uint8_t extended = 0;
    std::shared_ptr<delay_t> delay;
};

// A lane timeline: start time -> lane, on a base lane.
struct timeline_t {
    screen_lanes_i* ui = nullptr;
    push_target_t base;
    std::map<double, push_target_t> lanes;
};

// The lane of start time `t` on the timeline.
push_target_t timeline_lane(timeline_t& line, double t);

// The pair of an action's timelines: A on the runner's action lane, B behind
// the counter release. Suborders use B only.
struct chain_t {
    timeline_t a;
    timeline_t b;
    // Both base lanes move behind a wait of `d` seconds (B's first).
    void wait(double d);
};

// One presentation step of an act action.
struct suborder_t {
    virtual ~suborder_t();
    // Places the nodes on the action's timelines; run once.
    virtual void run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) = 0;
};

// A suborder whose run calls only the faces `Faces` (in the order of
// `screen_faces_t`): the run is handed those faces alone.
template <class... Faces> struct faced_suborder_t : suborder_t {
    void run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) final {
        run(face_of<Faces>(ui)..., lines, timing);
    }
    virtual void run(Faces&... faces, chain_t& lines, const timing_t& timing) = 0;
};

// Runs every suborder of an action once, in order; null entries are skipped.
void run_suborders(const screen_faces_t& ui, chain_t& lines, const timing_t& timing,
                   const std::vector<std::unique_ptr<suborder_t>>& suborders);

// The start time of anchor 0 to 8; any other anchor starts at 0.
double anchor_time(const timing_t& timing, int32_t anchor);

template <int N> struct timing_suborder_t;

// A suborder that starts at one of the nine anchors of the action's timing.
template <> struct timing_suborder_t<0> : suborder_t {
    explicit timing_suborder_t(int32_t anchor = 0) : timing(anchor) {}
    void run(const screen_faces_t& ui, chain_t& lines, const act::timing_t& timing) final;
    // Pushes the nodes onto the lane of the anchor's time.
    virtual void body(const screen_faces_t& ui, const push_target_t& lane) = 0;

    int32_t timing;  // the anchor
};

// An anchored suborder whose body calls only the faces `Faces`.
template <class... Faces> struct faced_timing_suborder_t : timing_suborder_t<0> {
    using timing_suborder_t<0>::timing_suborder_t;
    void body(const screen_faces_t& ui, const push_target_t& lane) final { body(face_of<Faces>(ui)..., lane); }
    virtual void body(Faces&... faces, const push_target_t& lane) = 0;
};

// The kinds whose start time is not an anchor, and the fields their start
// rules read.
enum class untimed_t {
    dead_to_hide_like_so,
    shake_so,
    singly_so,
    flash_unit_so,
    effect_so,
    sound_so,
    footer_so,
    scope_so,
    marker_so,
    marker_blind_so,
    begin_hug_so,
    end_hug_so,
    drop_items_t,
    add_actor_t,
    erase_actor_t,
    erase_actors_t,
    hide_actor_t,
    modify_actor_s,
    reset_marker_t,
    ignite_actor_t,
    dash_actor_t,
    actor_condition_so,
    change_aura_so,
    update_marker_t,
    update_detect_so,
    touch_ladar_so,
    hide_marker_t,
    add_valet_cockpit_so,
    show_consumed_t,
    show_consumed_voices,  // the voices of show_consumed_t
    show_hp_t,
    show_dp_t,
    show_tp_t,
    show_levelup_t,
    show_valet_turn_t,
    show_alert_so,
    show_anacoustic_so,
    show_rain_so,
    show_loss_so,
    show_dark_so,
    the_world_so,
};

struct start_fields_t {
    bool late = false;
    bool early = false;
    bool at_once = false;
    bool at_last = false;
    bool at_end = false;
    double offset = 0.0;
    double lead = 0.0;
    double length = 0.0;
    double delay = std::numeric_limits<double>::quiet_NaN();  // NaN: not set
};

// The start time of an untimed kind; none for a kind that places nothing.
// (update_marker_t waits its delay on top, inside its own chain.)
std::optional<double> untimed_start(untimed_t kind, const timing_t& timing, const start_fields_t& fields = {});

}  // namespace dunvel::battle::act
