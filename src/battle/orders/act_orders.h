// The stand-alone presentation orders the rules build from their outcomes: a
// log line, DP and level changes, a valet's turn change, flashes, one-shot
// effects, condition and aura changes, deleted actors and discarded objects.
// Each carries the values it was built with in its fields after the order
// header (actor, targets, lane flags, wait mode, pending); the kind that
// shows an order gives it its body, and a record's own body pushes nothing
// and hands the target back.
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
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace dunvel::battle::act {

class record_order_t : public toppable_t {
public:
    record_order_t() : toppable_t(0u, 0) {}
    push_target_t body(screen_i& ui, const push_target_t& target) override;
};

void set_unit_form(toppable_t& order, uint32_t unit);
void set_pair_form(toppable_t& order, uint32_t unit, uint32_t other);
void set_free_form(toppable_t& order);
void set_own_form(toppable_t& order, uint32_t unit);

class log_t final : public record_order_t {
public:
    uint64_t serial = 0;
    string_t text;
    uint32_t extra[2] = {0, 0};
    double delay = 0.0;
    std::weak_ptr<const void> wait;  // the counter the line waits for (none: no wait)
};

class change_dp_t final : public record_order_t {
public:
    int32_t value = 0;  // never negative
};

class flash_unit_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
};

class change_valet_turn_t final : public record_order_t {
public:
    int32_t first = 0, second = 0, third = 0;
};

class change_lv_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
    int32_t level = 0;
    double hp = 0.0;
    double max_hp = 0.0;
    int32_t before = 0, after = 0;  // the level block: the levels before and after
    int32_t pinch = 0;
    int32_t kind = 0;  // the level result's kind
    uint8_t player = 0;
    uint8_t valet = 0;
    uint8_t first = 0;
    uint32_t spare = 0;
};

// A one-shot effect from a unit's rectangle to a unit's rectangle.
class singly_od final : public record_order_t {
public:
    int32_t effect = 0;
    uint32_t source = 0;
    rect_t place{};
    uint32_t target = 0;
    rect_t place2{};
    double delay = 0.0;
};

class actor_condition_t final : public record_order_t {
public:
    uint32_t target = 0;
    std::vector<int32_t> granted;  // the passive-32 ids
    std::vector<int32_t> kinds;    // the held kinds, sorted, no duplicates
};

class change_aura_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
    aura_t aura;
    uint8_t on = 0;
};

class del_unit_actor_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
    uint64_t spare = 0;
};

class discard_t : public record_order_t {
public:
    // Runs only while it has objects to release.
    [[nodiscard]] bool enabled() const override { return !objects.empty(); }

    std::vector<std::shared_ptr<unit::object_t>> objects;
};

class waited_discard_t final : public discard_t {
public:
    // Unit form for the unit, the object moved in.
    waited_discard_t(const unit::unit_t& unit, double wait, std::shared_ptr<unit::object_t>&& object);
    double wait = 0.0;
};

// The unit whose actor an order's body works on.
struct has_target_t {
    uint32_t target = 0;
};

class on_enemy_t final : public record_order_t {};

class scope_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
    std::weak_ptr<void> held;
    bool flag = false;
};

class upd_marker_t final : public record_order_t {
public:
    bool set_mode = false;
    int32_t mode = 0;
    bool update_flag = false;
};

class pop_item_t final : public record_order_t {
public:
    int32_t item = 0;
    std::pair<int32_t, int32_t> cell{0, 0};
    bool style = false;  // false pops in style 1, true in style 2
};

class show_dark_t final : public record_order_t {
public:
    int32_t first = 0, second = 1;
};

class _show_rain_t final : public record_order_t {
public:
    int32_t value = 1;
    bool flag = false;
};

// Creates the actor of a unit where the unit stood when the order was built.
class add_unit_actor_t final : public toppable_t, public base_add_unit_actor_t {
public:
    // The order belongs to `actor` (the unit whose turn brought the new one,
    // 0: none), so it plays in that unit's turn; the new unit's cell and
    // facing are recorded now.
    add_unit_actor_t(uint32_t actor, const std::shared_ptr<unit::unit_t>& unit);
    push_target_t body(screen_i& ui, const push_target_t& target) override;

    int32_t mode = 1;
};

class se_speak_t final : public record_order_t, public has_target_t {
public:
    string_t sound;
    std::vector<sound::voice_t> voices;
};

class add_valet_cockpit_t final : public record_order_t {
public:
    add_valet_cockpit_t() {
        in_sub = 1;
        wait_mode = 1;
    }
    int32_t first = 0, second = 0;
    double hp = 0.0, max_hp = 0.0;
    uint32_t unit_id = 0;
    int32_t value = 0;
    bool flag = false;
};

class speak_t final : public record_order_t {
public:
    std::shared_ptr<std::vector<sound::voice_t>> voices;
};

class mirror_t final : public record_order_t, public has_target_t {
public:
    int32_t values[5] = {0, 0, 0, 0, 0};
};

class modify_actor_t final : public record_order_t, public has_target_t {
public:
    uint32_t unit_id = 0;
    int32_t unit_values[4] = {0, 0, 0, 0};
    bool rebuild = true;
    int32_t value = 0;
    float first = 0.0f, second = 0.0f;
    bool flags[3] = {false, false, false};
    marker_kind_t marker = 0;
    footer_value_t footer;
};

class change_hp_t final : public record_order_t, public has_target_t {
public:
    change_hp_t() {
        in_sub = 0;
        wait_mode = 0;
    }
    hp_record_t change;
    int32_t footer[4] = {0, 0, 0, 0};
    bool player = false, valet = false, popup = false;
    double delay = 0.0;
};

class pop_hp_t final : public record_order_t, public has_target_t {
public:
    quad_t first{}, second{};
    double amount = 0.0;
    int32_t values[4] = {0, 0, 0, 0};
    bool flag = false;
    double delay = 0.0;
};

class change_tp_t final : public record_order_t, public has_target_t {
public:
    int32_t value = 0, maximum = 0;
    bool flag = true;
};

class footer_t final : public record_order_t, public has_target_t {
public:
    string_t text;
};

class marker_t final : public record_order_t {
public:
    std::set<uint32_t> units;
};

class marker_blind_t final : public record_order_t {
public:
    bool blind = false;
};

class hide_t final : public record_order_t {
public:
    std::weak_ptr<void> held;
    double time = 0.0;
    uint32_t unit_id = 0;
    int32_t mode = 2;
    bool first = false, second = false;
};

class show_t final : public record_order_t {
public:
    std::weak_ptr<void> held;
    uint32_t unit_id = 0;
    int32_t mode = 1;
    bool first = false, second = false;
};

class hides_t final : public record_order_t {
public:
    std::vector<hide_entry_t> entries;
    bool flag = false;
};

class dead_anime_t final : public record_order_t, public has_target_t {
public:
    double time = 0.0;
};

class dead_to_hide_t final : public record_order_t, public has_target_t {
public:
    int32_t values[5] = {0, 0, 0, 0, 0};
    bool flags[3] = {false, false, false};
    int32_t last = 0;
};

class dead_to_hide_like_t final : public record_order_t, public has_target_t {
public:
    int32_t value = 0;
    std::pair<bool, bool> flags{false, false};
    double time = 0.0;
};

class imm_move_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
    int32_t x = 0, y = 0;
    int32_t dir = 0;
};

class end_hug_t final : public record_order_t, public has_target_t {
public:
    int32_t x = 0, y = 0;
    int32_t dir = 0;
};

class show_loss_t final : public record_order_t {
public:
    int32_t value = 0;
};

class show_alert_t final : public record_order_t {
public:
    bool on = false;
};

class show_anacoustic_t final : public record_order_t {
public:
    bool on = false;
};

class restore_the_world_t final : public record_order_t {
public:
    int32_t value = 0;
};

// The facing the move orders of one list share: 0, +1 or -1.
extern int32_t move_phase;

// The last order of every step: whether the step ended the player's turn
// and whether it ended the world's turn.
class turnend_t final : public base_t, noncopyable {
public:
    turnend_t(bool player_turn, bool world_turn) : player_turn(player_turn), world_turn(world_turn) {}
    // The end of a world turn starts the move phase over.
    void run(runner_t& runner) override;

    bool player_turn = false;
    bool world_turn = false;
};

class move_t final : public busiable_t {
public:
    // The unit's id, cell and facing now, its move time and flags.
    move_t(const unit::unit_t& unit, bool flag, int32_t first, int32_t second);
    void run(runner_t& runner) override;

    uint32_t unit_id = 0;
    int32_t x = 0, y = 0;
    int32_t dir = 0;
    double time = std::numeric_limits<double>::quiet_NaN();  // NaN: the actor's own pace
    bool side_bit0 = false, side_bit1 = false;
    bool flag = false;
    int32_t first = 0;  // 0, 1 or 2
    int32_t second = 0;
};

class still_t final : public busiable_t {
public:
    still_t(uint32_t unit_id, int32_t dir) : unit_id(unit_id), dir(dir) {}
    void run(runner_t& runner) override;

    uint32_t unit_id = 0;
    int32_t dir = -1;  // -1 keeps the facing
};

}  // namespace dunvel::battle::act
