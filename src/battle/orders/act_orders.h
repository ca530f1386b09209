// The stand-alone presentation orders the rules build from their outcomes: a
// log line, DP and level changes, a valet's turn change, flashes, one-shot
// effects, condition and aura changes, added and deleted actors, discarded
// objects, markers and visibility, falls, and the busy orders that walk the
// units. Each carries the values it was built with in its fields after the
// order header (actor, targets, lane flags, wait mode, pending); its body
// pushes its nodes through the screen facade onto the target the runner
// chose and hands back either the target (its nodes play beside what
// follows) or its last node (later users of the lane wait for it).
//
// The builders fill the header in one of four forms:
//   unit form   the unit's id as actor, no targets, played in the sub container;
//   pair form   no actor, targets {unit, other}, played in the main container;
//   free form   no actor, no targets, played in the main container;
//   own form    the unit's id as actor, played in the main container.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/orders/act_suborders.h"
#include "battle/orders/act_values.h"
#include "engine/noncopyable.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace dunvel::battle::act {

class record_order_t : public toppable_t {
public:
    record_order_t() : toppable_t(0u, 0) {}
    push_target_t body(const screen_faces_t& ui, const push_target_t& target) override;
};

void set_unit_form(toppable_t& order, uint32_t unit);
void set_pair_form(toppable_t& order, uint32_t unit, uint32_t other);
void set_free_form(toppable_t& order);
void set_own_form(toppable_t& order, uint32_t unit);

// ---- Log, sound, effect and overlay orders: their nodes never hold up
// the orders that follow (each body hands its target back) ----

class log_t final : public faced_order_t<screen_lanes_i, screen_hud_i> {
public:
    push_target_t body(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& target) override;

    uint64_t serial = 0;
    string_t text;
    uint32_t extra[2] = {0, 0};
    double delay = 0.0;
    std::weak_ptr<const void> wait;  // pinned with the line (none: nothing)
};

class speak_t final : public faced_order_t<screen_scene_i> {
public:
    push_target_t body(screen_scene_i& ui, const push_target_t& target) override;

    std::shared_ptr<std::vector<sound::voice_request_t>> voices;
};

// The unit whose actor an order's body works on.
struct has_target_t {
    uint32_t target = 0;
};

class se_speak_t final : public faced_order_t<screen_scene_i>, public has_target_t {
public:
    push_target_t body(screen_scene_i& ui, const push_target_t& target) override;

    string_t sound;  // empty: none
    std::vector<sound::voice_request_t> voices;
};

// A one-shot effect from a unit's rectangle to a unit's rectangle.
class singly_od final : public faced_order_t<screen_lanes_i, screen_effects_i> {
public:
    push_target_t body(screen_lanes_i& lanes, screen_effects_i& effects, const push_target_t& target) override;

    int32_t effect = 0;
    uint32_t source = 0;
    rect_t place{};
    uint32_t target = 0;
    rect_t place2{};
    double delay = 0.0;
};

class show_alert_t final : public faced_order_t<screen_run_i> {
public:
    push_target_t body(screen_run_i& ui, const push_target_t& target) override;
    bool on = false;
};

class show_anacoustic_t final : public faced_order_t<screen_run_i> {
public:
    push_target_t body(screen_run_i& ui, const push_target_t& target) override;
    bool on = false;
};

// Stops the music and plays the battle's own again.
class restore_the_world_t final : public faced_order_t<screen_scene_i> {
public:
    push_target_t body(screen_scene_i& ui, const push_target_t& target) override;
};

class _show_rain_t final : public faced_order_t<screen_run_i> {
public:
    push_target_t body(screen_run_i& ui, const push_target_t& target) override;
    int32_t rain = 1;
    bool on = false;
};

class show_loss_t final : public faced_order_t<screen_scene_i> {
public:
    push_target_t body(screen_scene_i& ui, const push_target_t& target) override;
    bool on = false;
};

class show_dark_t final : public faced_order_t<screen_scene_i> {
public:
    push_target_t body(screen_scene_i& ui, const push_target_t& target) override;
    int32_t dark = 0;
    float level = 1.0f;
};

class pop_item_t final : public faced_order_t<screen_scene_i> {
public:
    push_target_t body(screen_scene_i& ui, const push_target_t& target) override;

    int32_t item = 0;
    std::pair<int32_t, int32_t> cell{0, 0};
    bool burnt = false;  // a burnt item pops in shape 2, any other in shape 1
};

// ---- Actor and status orders: all but the level change hand their target
// back ----

// Creates the actor of a unit where the unit stood when the order was built.
class add_unit_actor_t final : public faced_order_t<screen_actors_i, screen_effects_i>, public base_add_unit_actor_t {
public:
    // The order belongs to `actor` (the unit whose turn brought the new one,
    // 0: none), so it plays in that unit's turn; the new unit's cell and
    // facing are recorded now.
    add_unit_actor_t(uint32_t actor, const std::shared_ptr<unit::unit_t>& unit);
    // The creation goes after the target; a unit that is gone adds nothing.
    push_target_t body(screen_actors_i& actors, screen_effects_i& effects, const push_target_t& target) override;

    int32_t mode = 1;  // 1: the actor drops in from above
};

class del_unit_actor_t final : public faced_order_t<screen_lanes_i, screen_actors_i> {
public:
    push_target_t body(screen_lanes_i& lanes, screen_actors_i& actors, const push_target_t& target) override;

    uint32_t unit_id = 0;
    double time = 0.0;  // seconds of the fade-out; 0 or less: none
};

// The amount a unit's HP change shows (the HP change record's rule); none
// for a record whose values are not numbers.
[[nodiscard]] std::optional<int32_t> shown_hp_amount(const hp_record_t& change);

// An HP amount popping up over the unit's figure.
class pop_hp_t final : public faced_order_t<screen_lanes_i, screen_hud_i>, public has_target_t {
public:
    push_target_t body(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& target) override;

    double amount = 0.0;  // a NaN amount pops nothing
    rect_t where{};
    bool loss = false;
    double delay = 0.0;
};

class change_hp_t final : public faced_order_t<screen_lanes_i, screen_hud_i>, public has_target_t {
public:
    change_hp_t() {
        in_sub = 0;
        wait_mode = 0;
    }
    push_target_t body(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& target) override;

    hp_record_t change;  // its flag is the unit's pinch, shown by the footer gauge
    int32_t footer[4] = {0, 0, 0, 0};  // the unit's cell rectangle
    bool player = false, valet = false, popup = false;
    double delay = 0.0;
};

class change_tp_t final : public faced_order_t<screen_hud_i>, public has_target_t {
public:
    push_target_t body(screen_hud_i& ui, const push_target_t& target) override;

    int32_t value = 0, maximum = 0;
    bool flag = true;
};

class change_dp_t final : public faced_order_t<screen_hud_i> {
public:
    push_target_t body(screen_hud_i& ui, const push_target_t& target) override;

    int32_t value = 0;  // never negative
};

// Carries its values and shows nothing.
class change_valet_turn_t final : public record_order_t {
public:
    int32_t first = 0, second = 0, third = 0;
};

// The level change: hands back the last node of its chain.
class change_lv_t final : public record_order_t {
public:
    push_target_t body(const screen_faces_t& ui, const push_target_t& target) override;

    uint32_t unit_id = 0;
    int32_t level = 0;
    double hp = 0.0;
    double max_hp = 0.0;
    int32_t gain = 0;  // levels gained
    rect_t where{};
    int32_t pinch = 0;
    uint8_t player = 0;
    uint8_t valet = 0;
    uint8_t effect_flag = 0;
    // The unit the camera turns back to after the level-up effect (0: the
    // camera does not turn; -1: it turns and does not come back).
    uint32_t regard_unit = 0;
};

class flash_unit_t final : public faced_order_t<screen_effects_i> {
public:
    push_target_t body(screen_effects_i& ui, const push_target_t& target) override;

    uint32_t unit_id = 0;
};

class actor_condition_t final : public faced_order_t<screen_actors_i> {
public:
    push_target_t body(screen_actors_i& ui, const push_target_t& target) override;

    uint32_t target = 0;
    std::vector<int32_t> granted;  // the passive-32 ids
    std::vector<int32_t> kinds;    // the held kinds, sorted, no duplicates
};

class change_aura_t final : public faced_order_t<screen_actors_i> {
public:
    push_target_t body(screen_actors_i& ui, const push_target_t& target) override;

    uint32_t unit_id = 0;
    aura_t aura;
    uint8_t on = 0;
};

class modify_actor_t final : public record_order_t, public has_target_t {
public:
    push_target_t body(const screen_faces_t& ui, const push_target_t& target) override;

    rect_t where{};
    bool force = false;  // show the change even while the actor fades
    actor_look_t look;
    bool skip_show = false;  // no effects, sound or waits
    bool quick = false;      // no pause before the change
    footer_value_t footer;   // text, or (empty text) HP, maximum HP and pinch
};

class footer_t final : public faced_order_t<screen_hud_i>, public has_target_t {
public:
    push_target_t body(screen_hud_i& ui, const push_target_t& target) override;

    string_t text;
};

// ---- Lane, marker and visibility orders ----

class discard_t : public faced_order_t<screen_lanes_i> {
public:
    // Runs only while it has objects to release.
    [[nodiscard]] bool enabled() const override { return !objects.empty(); }
    // Releases copies of the objects; hands back the release.
    push_target_t body(screen_lanes_i& ui, const push_target_t& target) override;

    std::vector<std::shared_ptr<unit::object_t>> objects;
};

class waited_discard_t final : public discard_t {
public:
    waited_discard_t() = default;
    // Unit form for the unit, the object moved in.
    waited_discard_t(const unit::unit_t& unit, double wait, std::shared_ptr<unit::object_t>&& object);
    push_target_t body(screen_lanes_i& ui, const push_target_t& target) override;

    double wait = 0.0;  // seconds before the release
};

// Joins the step's warp wait into the main container once a warp step was
// pushed; the only order besides the mirror that changes the runner.
class on_enemy_t final : public faced_order_t<screen_lanes_i> {
public:
    push_target_t body(screen_lanes_i& ui, const push_target_t& target) override;
};

// The mirror effect: resets the runner's lane memory first.
class mirror_t final : public faced_order_t<screen_lanes_i, screen_scene_i, screen_effects_i>, public has_target_t {
public:
    push_target_t body(screen_lanes_i& lanes, screen_scene_i& scene, screen_effects_i& effects,
                       const push_target_t& target) override;

    int32_t info_id = 0;  // the unit's record id (not shown)
    rect_t place{};
};

class scope_t final : public faced_order_t<screen_hud_i> {
public:
    push_target_t body(screen_hud_i& ui, const push_target_t& target) override;

    int32_t value = 0;
    std::weak_ptr<void> params;
    bool flag = false;
};

class hide_t final : public faced_order_t<screen_actors_i> {
public:
    push_target_t body(screen_actors_i& ui, const push_target_t& target) override;

    std::weak_ptr<void> held;
    double time = 0.0;
    uint32_t unit_id = 0;
    int32_t mode = 2;
    bool first = false, second = false;
};

class show_t final : public faced_order_t<screen_actors_i> {
public:
    push_target_t body(screen_actors_i& ui, const push_target_t& target) override;

    std::weak_ptr<void> held;
    uint32_t unit_id = 0;
    int32_t mode = 1;
    bool first = false, second = false;
};

// Fades out the actors whose holders still live, side by side.
class hides_t final : public faced_order_t<screen_actors_i> {
public:
    push_target_t body(screen_actors_i& ui, const push_target_t& target) override;

    std::vector<hide_entry_t> entries;
    bool flag = false;
};

class marker_t final : public faced_order_t<screen_run_i> {
public:
    push_target_t body(screen_run_i& ui, const push_target_t& target) override;

    std::set<uint32_t> units;
};

class marker_blind_t final : public faced_order_t<screen_hud_i> {
public:
    push_target_t body(screen_hud_i& ui, const push_target_t& target) override;

    bool blind = false;
};

class upd_marker_t final : public faced_order_t<screen_hud_i> {
public:
    push_target_t body(screen_hud_i& ui, const push_target_t& target) override;

    bool set_mode = false;
    int32_t mode = 0;
    bool update_flag = false;  // the refresh argument
};

class end_hug_t final : public faced_order_t<screen_actors_i>, public has_target_t {
public:
    push_target_t body(screen_actors_i& ui, const push_target_t& target) override;

    int32_t x = 0, y = 0;
    int32_t dir = 0;
};

// ---- Defeat presentation orders (fall_orders.h): all hand their target back ----

class dead_anime_t final : public faced_order_t<screen_lanes_i, screen_actors_i>, public has_target_t {
public:
    push_target_t body(screen_lanes_i& lanes, screen_actors_i& actors, const push_target_t& target) override;

    double time = 0.0;  // seconds before the pose
};

class dead_to_hide_t final : public record_order_t, public has_target_t {
public:
    push_target_t body(const screen_faces_t& ui, const push_target_t& target) override;

    int32_t race = 0;
    rect_t rect{};
    bool no_query = false;
    bool query_flag = false;
    bool quiet = false;
    int32_t capture = 0;
};

class dead_to_hide_like_t final : public faced_order_t<screen_lanes_i, screen_actors_i, screen_floor_i>,
                                  public has_target_t {
public:
    push_target_t body(screen_lanes_i& lanes, screen_actors_i& actors, screen_floor_i& floor,
                       const push_target_t& target) override;

    int32_t race = 0;
    bool quiet = false;
    double time = 0.0;  // seconds before the fall
};

// The actor turns, stands on its cell and settles on the floor at once;
// the unit's next order starts from the same head.
class imm_move_t final : public faced_order_t<screen_actors_i> {
public:
    push_target_t body(screen_actors_i& ui, const push_target_t& target) override;
    uint32_t unit_id = 0;
    int32_t x = 0, y = 0;
    int32_t dir = 0;
};

// A valet's cockpit panel, as add_valet_cockpit_so makes it, with this
// order riding along.
class add_valet_cockpit_t final : public faced_order_t<screen_hud_i> {
public:
    add_valet_cockpit_t() {
        in_sub = 1;
        wait_mode = 1;
    }
    push_target_t body(screen_hud_i& ui, const push_target_t& target) override;
    int32_t first = 0, second = 0;
    double hp = 0.0, max_hp = 0.0;
    uint32_t unit_id = 0;
    int32_t value = 0;
    bool flag = false;
};

// ---- Busy orders (busy_orders.cpp) ----

// The rhythm of a run of moves: 1 after a leading diagonal step, -1 after a
// leading straight one, 0 when none is under way. Kept across lists and
// steps; a turn end of the world clears it; tests set it back to 0.
int32_t& move_parity();

// The last order of every step: whether the step ended the player's turn
// and whether it ended the world's turn.
class turnend_t final : public base_t, noncopyable {
public:
    turnend_t(bool player_turn, bool world_turn) : player_turn(player_turn), world_turn(world_turn) {}
    // The end of a world turn clears the move parity; nothing is pushed.
    void run(runner_t& runner) override;

    bool player_turn = false;
    bool world_turn = false;
};

// One step of a unit's walk, played on a busy lane: the moves of one turn
// play side by side, each unit's in order.
class move_t final : public busiable_t {
public:
    move_t() = default;
    // The unit's id, cell and facing now, its move time and flags.
    move_t(const unit::unit_t& unit, bool notice, int32_t pace, int32_t regard_unit);
    void run(runner_t& runner) override;
    // The step's time in seconds with the parity as it stands; updates the
    // parity for a leading step.
    [[nodiscard]] double step_time() const;

    uint32_t unit_id = 0;
    int32_t x = 0, y = 0;  // the destination
    int32_t dir = 0;       // odd: a diagonal step
    double time = std::numeric_limits<double>::quiet_NaN();  // NaN: the default pace
    bool lead = false;        // the party's leading unit: sets the parity
    bool take_along = false;  // the take-along holder follows this run
    bool notice = false;      // not read by the run
    int32_t pace = 0;         // 1 or 2: the faster paces
    uint32_t regard_unit = 0;  // the camera follows this unit's actor (0: none)
};

// A unit's standing run: a turn and the "RUN" pose held for a moment.
class still_t final : public busiable_t {
public:
    still_t(uint32_t unit_id, int32_t dir) : unit_id(unit_id), dir(dir) {}
    void run(runner_t& runner) override;

    uint32_t unit_id = 0;
    int32_t dir = -1;  // -1 keeps the facing
};

}  // namespace dunvel::battle::act
