// The suborder records the rules push into an act action besides its log
// lines: actors to erase, shakes, shows and hides, radar touches, HP, DP and
// level displays, aura and condition changes, flashes, discards, consumed
// items and added actors. Each record carries the values it was made with;
// placing its nodes on the action's timeline is the business of the kind
// that shows it, and a record places nothing on its own.
//
// Main thread only.
#pragma once

#include "battle/orders/act_suborder.h"
#include "battle/orders/act_units.h"
#include "battle/orders/act_values.h"
#include "battle/floor/unit_object.h"

#include <array>
#include <functional>
#include <cstdint>
#include <set>
#include <tuple>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::battle {
class system_t;
class screen_actors_i;
class screen_lanes_i;
class screen_scene_i;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::act {

using unit::rect_t;

// A marker kind of the screen's target markers.
using marker_kind_t = int32_t;

// A footer text with its gauge values.
struct footer_value_t {
    string_t text;
    double first = 0.0, second = 0.0;
    int32_t value = 0;
};

// Four 32-bit values: a unit's area or a value block of an effect.
using quad_t = std::array<int32_t, 4>;

// An actor to fade out: its unit, the fade time and what keeps it alive.
using hide_entry_t = std::tuple<uint32_t, double, std::weak_ptr<void>>;

// A suborder that carries values only.
struct record_suborder_t : suborder_t {
    void run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) override;
};

struct erase_actors_t final : faced_suborder_t<screen_lanes_i, screen_actors_i> {
    void run(screen_lanes_i& lanes, screen_actors_i& actors, chain_t& lines, const timing_t& timing) override;
    std::vector<uint32_t> ids;
    std::shared_ptr<unit::unit_t> held;
    uint8_t flag = 0;
    int32_t volume = 0;  // the size of a unit a single spawn replaced, else 0
};

// The screen shakes with `first` for `second` seconds, starting `third` of
// that length before contact (or follow when `flag` is set).
struct shake_so final : faced_suborder_t<screen_scene_i> {
    void run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) override;
    double first = 0.0, second = 0.0;
    uint8_t flag = 0;
    double third = 0.0;
};

using shown_unit_t = std::pair<uint32_t, std::weak_ptr<unit::unit_t>>;

struct show_hide_so : faced_timing_suborder_t<screen_actors_i> {
    using faced_timing_suborder_t<screen_actors_i>::faced_timing_suborder_t;
    std::vector<shown_unit_t> units;
    uint8_t first = 0, second = 0;
    uint32_t value = 0;  // the fade's mode
};
// Shows each unit whose token still lives, forgetting the token; expired
// tokens are skipped.
void show_units(screen_actors_i& ui, const push_target_t& lane, show_hide_so& so);
template <int N> struct shows_so final : show_hide_so {
    shows_so() : show_hide_so(N) {}
    void body(screen_actors_i& ui, const push_target_t& lane) override { show_units(ui, lane, *this); }
};

// Marks cells on the radar's floor view an instant before the release.
struct touch_ladar_so final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    std::vector<int32_t> entries;
};

struct show_hp_t final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    unit_t part;  // default-made
    uint32_t flags = 0;
    uint32_t unit_id = 0;
    double first = 0.0, second = 0.0;
    int32_t value = 0;
    uint8_t flag = 0;
};

struct aura_t {
    int32_t kind = 0;
    float first = 0.0f, second = 0.0f;
};

struct change_aura_so final : faced_suborder_t<screen_actors_i> {
    void run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    aura_t aura;
    uint8_t on = 0;
};

// Keeps the object alive until the anchor, then lets it go; one never run
// lets it go when destroyed.
void release_at_anchor(screen_lanes_i& ui, const push_target_t& lane, std::shared_ptr<const void> held);
template <int N> struct discard_object_t final : faced_timing_suborder_t<screen_lanes_i> {
    discard_object_t() : faced_timing_suborder_t<screen_lanes_i>(N) {}
    void body(screen_lanes_i& ui, const push_target_t& lane) override {
        release_at_anchor(ui, lane, std::move(object));
    }
    std::shared_ptr<unit::object_t> object;
};

// The gauges a consumed item changed; each starts at its unchanged mark.
struct consumed_values_t {
    static constexpr int32_t unchanged = static_cast<int32_t>(0x80000000u);
    double hp = std::numeric_limits<double>::quiet_NaN();
    int32_t mp = unchanged;
    int32_t tp = unchanged;
    float dp = std::numeric_limits<float>::quiet_NaN();
};

// What a consumed item did to its user's gauges, shown at the start of the
// action, and the voices it makes its user speak a moment after the end.
struct show_consumed_t final : faced_suborder_t<screen_hud_i, screen_scene_i> {
    void run(screen_hud_i& hud, screen_scene_i& scene, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    consumed_values_t values;  // the new values
    consumed_values_t maxima;  // hp and mp: the maxima shown with them
    std::shared_ptr<const std::vector<sound::voice_request_t>> voices;  // none or empty: no voice
};

// The DP display, never negative.
struct show_dp_t final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    int32_t value = 0;
};

struct show_levelup_t final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    uint32_t flags = 0;  // the unit's two flag bytes and the two bytes after them
    uint32_t unit_id = 0;
    rect_t area{};
    int32_t level = 0;
    double hp = 0.0;
    double max_hp = 0.0;
    int32_t pinch = 0;
    int32_t kind = 0;  // the level result's kind
    bool first = false;
};

struct flash_unit_so final : record_suborder_t {
    uint32_t unit_id = 0;
    rect_t area{};
};

struct actor_condition_so final : faced_suborder_t<screen_actors_i> {
    void run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    std::vector<int32_t> granted;  // the passive-32 ids
    std::vector<int32_t> kinds;    // the held kinds, sorted, no duplicates
    uint8_t first = 0;   // at the end of the motion
    uint8_t second = 0;  // at its last moment (before the end)
};

// A unit's actor made at the contact where the unit stood when the rules
// recorded it. The entry picks how it arrives:
//   1  made, lifted to height 10, the callbacks run, it falls, effect 41
//   2  effect 35 (then the callbacks); the actor 0.2 s after the contact
//   3  as 2 with effect 32
//   4  the callbacks beside the making; a fade while a token lives 1.0 s
//   5  made and plays "ENTRY"; the callbacks do not run
//   other: the callbacks beside the making
// Behind the making: the fade while `token` lives, the footer gauge and the
// condition icons. A unit that is gone presents nothing.
struct add_actor_t final : record_suborder_t, base_add_unit_actor_t {
    add_actor_t(const std::shared_ptr<unit::unit_t>& unit, int32_t entry);
    void run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) override;

    uint32_t unit_id = 0;
    double hp = 0.0, max_hp = 0.0;
    int32_t footer_arg = 0;
    std::vector<int32_t> granted, kinds;  // the condition icons
    int32_t entry = 0;
    std::vector<std::function<void()>> callbacks;
    std::shared_ptr<const void> token;
};

struct hide_actor_t final : faced_suborder_t<screen_actors_i> {
    void run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    std::weak_ptr<void> held;
    std::pair<bool, bool> flags{true, false};
    bool fade = true;
};

struct show_loss_so final : faced_suborder_t<screen_scene_i> {
    void run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) override;
    int32_t value = 0;
};
struct show_alert_so final : faced_suborder_t<screen_run_i> {
    void run(screen_run_i& ui, chain_t& lines, const timing_t& timing) override;
    bool on = false;
};
struct show_anacoustic_so final : faced_suborder_t<screen_run_i> {
    void run(screen_run_i& ui, chain_t& lines, const timing_t& timing) override;
    bool on = false;
};
// The time stop's presentation at the end; its handle goes into the
// floor's time-stop record while the floor has one.
struct the_world_so final : faced_suborder_t<screen_scene_i> {
    void run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) override;
    system_t* system = nullptr;
};
struct marker_blind_so final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    bool blind = false;
};
struct update_detect_so final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    int32_t mode = 0;
};

// A felled unit's actor goes at the last moment: without `animate` at once;
// else in its death pose first (unless `quiet`), waiting for the pose's
// motion when the unit's type asks for it.
struct dead_to_hide_like_so final : faced_suborder_t<screen_lanes_i, screen_actors_i, screen_floor_i> {
    void run(screen_lanes_i& lanes, screen_actors_i& actors, screen_floor_i& floor, chain_t& lines,
             const timing_t& timing) override;
    uint32_t unit_id = 0;
    int32_t type_id = 0;
    bool animate = true;
    bool quiet = false;
};

// Dropped items' figures rise behind their targets (or at the follow-through)
// and fall once both the rise and the release of `held` are done.
struct drop_items_t final : faced_suborder_t<screen_lanes_i, screen_actors_i> {
    void run(screen_lanes_i& lanes, screen_actors_i& actors, chain_t& lines, const timing_t& timing) override;
    std::vector<std::pair<uint32_t, std::weak_ptr<driver::has_push_t>>> items;
    std::shared_ptr<void> held;
};

struct update_marker_t final : faced_suborder_t<screen_lanes_i, screen_hud_i> {
    void run(screen_lanes_i& lanes, screen_hud_i& hud, chain_t& lines, const timing_t& timing) override;
    bool set_mode = false;
    int32_t mode = 0;
    bool update_flag = false;
    double delay = std::numeric_limits<double>::quiet_NaN();  // NaN: at the contact, else after the last time
};

struct erase_actor_t final : faced_suborder_t<screen_lanes_i, screen_actors_i> {
    void run(screen_lanes_i& lanes, screen_actors_i& actors, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    double time = 0.0;
    bool flag = false;
};

struct modify_actor_s final : faced_suborder_t<screen_actors_i, screen_hud_i> {
    void run(screen_actors_i& actors, screen_hud_i& hud, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    int32_t unit_values[4] = {0, 0, 0, 0};
    int32_t value = 0;
    float first = 0.0f, second = 0.0f;
    bool flags[2] = {false, false};
    marker_kind_t marker = 0;
    footer_value_t footer;
    bool at_once = false;  // start at 0 instead of the contact
};

struct reset_marker_t final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    bool set_mode = true;
    int32_t mode = 0;
    std::set<uint32_t> units;
};

struct _show_rain_so final : faced_suborder_t<screen_run_i> {
    void run(screen_run_i& ui, chain_t& lines, const timing_t& timing) override;
    int32_t value = 0;
    bool flag = false;
};
struct show_dark_so final : faced_suborder_t<screen_scene_i> {
    void run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) override;
    float value = 0.0f;
    bool flag = false;
};

// Shows a hideable actor (first), with the sound of it when `second` is also set.
struct ignite_actor_t final : faced_suborder_t<screen_lanes_i, screen_actors_i, screen_scene_i> {
    void run(screen_lanes_i& lanes, screen_actors_i& actors, screen_scene_i& scene, chain_t& lines,
             const timing_t& timing) override;
    uint32_t unit_id = 0;
    bool first = false, second = false;
};

// A turn, a turn and a move, and a dash of one actor.
struct turn_actor_t : record_suborder_t {
    uint32_t unit_id = 0;
    int32_t dir = 0;
};
struct move_actor_t : turn_actor_t {
    int32_t x = 0, y = 0;
};
struct dash_actor_t final : move_actor_t {
    void run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) override;
    bool flag = false;
    uint32_t regard_unit = 0;  // the same unit again: the camera regards it
};

struct hide_marker_t final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    std::weak_ptr<void> watched;
};

// A valet's cockpit panel: its type (first), its roster record (second),
// its HP and its panel image (value, flag).
struct add_valet_cockpit_so final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    int32_t first = 0, second = 0;
    double hp = 0.0, max_hp = 0.0;
    uint32_t unit_id = 0;
    int32_t value = 0;
    bool flag = false;
};

struct sound_so final : faced_suborder_t<screen_scene_i> {
    void run(screen_scene_i& ui, chain_t& lines, const timing_t& timing) override;
    string_t name;
    float volume = 1.0f;
    bool flag = true;
};

struct footer_so final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    string_t text;
};

// Two units that merge on the spot: A plays its combine motion and turns,
// both move as one until contact, then both go, or both are placed anew and
// show their damage pose.
struct combine_t final : faced_suborder_t<screen_lanes_i, screen_actors_i, screen_floor_i> {
    void run(screen_lanes_i& lanes, screen_actors_i& actors, screen_floor_i& floor, chain_t& lines,
             const timing_t& timing) override;
    struct placement_t {
        int32_t a_x = 0, a_y = 0, a_dir = 0;
        int32_t b_x = 0, b_y = 0, b_dir = 0;
    };
    uint32_t unit_a = 0;
    int32_t value_a = 0;  // handed to the joint move
    int32_t dir_1 = 0, dir_2 = 0;
    uint32_t unit_b = 0;
    int32_t value_b = 0;
    std::shared_ptr<const void> held;
    std::unique_ptr<placement_t> placement;  // none: both units go
};

struct show_tp_t final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    int32_t values[3] = {0, 0, 0};
    bool flag = true;
};

struct show_valet_turn_t final : record_suborder_t {
    int32_t values[4] = {0, 0, 0, 0};
};

struct end_hug_so final : faced_suborder_t<screen_actors_i> {
    void run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    int32_t x = 0, y = 0;
    int32_t dir = 0;
};

struct scope_so final : faced_suborder_t<screen_hud_i> {
    void run(screen_hud_i& ui, chain_t& lines, const timing_t& timing) override;
    uint32_t unit_id = 0;
    std::weak_ptr<void> held;
    bool flag = false;
};

struct marker_so final : faced_suborder_t<screen_run_i> {
    void run(screen_run_i& ui, chain_t& lines, const timing_t& timing) override;
    std::set<uint32_t> units;
    bool early = false;  // start at the contact instead of the follow-through
};

// Timed records: each starts at the anchor of its template argument.
// values: {large, x, y, item}; a large item pops in shape 2, else 1.
void pop_item(screen_scene_i& ui, const push_target_t& lane, const int32_t (&values)[4]);
template <int N> struct burn_item_t final : faced_timing_suborder_t<screen_scene_i> {
    burn_item_t() : faced_timing_suborder_t<screen_scene_i>(N) {}
    void body(screen_scene_i& ui, const push_target_t& lane) override { pop_item(ui, lane, values); }
    int32_t values[4] = {0, 0, 0, 0};
};

void release_all_at_anchor(screen_lanes_i& ui, const push_target_t& lane, std::vector<std::shared_ptr<void>>& objects);
template <int N> struct discard_objects_t final : faced_timing_suborder_t<screen_lanes_i> {
    discard_objects_t() : faced_timing_suborder_t<screen_lanes_i>(N) {}
    void body(screen_lanes_i& ui, const push_target_t& lane) override { release_all_at_anchor(ui, lane, objects); }
    std::vector<std::shared_ptr<void>> objects;
};

// Fades each unit whose token still lives, after its own delay; expired
// tokens are skipped and every token is forgotten.
void hide_units(screen_actors_i& ui, const push_target_t& lane, std::vector<hide_entry_t>& units, uint32_t value);
template <int N> struct hides_so final : faced_timing_suborder_t<screen_actors_i> {
    hides_so() : faced_timing_suborder_t<screen_actors_i>(N) {}
    void body(screen_actors_i& ui, const push_target_t& lane) override { hide_units(ui, lane, units, value); }
    std::vector<hide_entry_t> units;
    uint8_t first = 0, second = 0;
    uint32_t value = 0;
};

}  // namespace dunvel::battle::act
