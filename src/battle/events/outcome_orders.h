// The rules' outcomes of dungeon points (DP), level changes and condition
// changes, as orders for the step's order list or as suborders of the act
// action being built; the constructors of the actor-adding suborder; and the
// small services the defeat handling shares: the NPC reveal and hide, the
// battle result of a fallen player, the deliverable candidates, the removal
// of a valet from the active set and the executor's pending-change test.
//
// DP is the status record's deviltry value (a float); its maximum and the
// rate table (DP threshold -> rate) come from the deviltry set of level 99.
// Every DP value handed on goes through the battle's one double-to-int
// conversion.
//
// Main thread only.
#pragma once

#include "battle/events/order_builders.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "data/bt_param.h"
#include "engine/string.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
struct level_result_t;
}

namespace dunvel::battle::logic {

struct dp_gain_t {
    std::vector<int32_t> skills;  // deviltry skills usable only since the gain
    int32_t dp = 0;
    bool changed = false;
};
struct dp_drain_t {
    std::vector<std::shared_ptr<unit::unit_t>> valets;  // able valets left without DP
    int32_t dp = 0;
    bool changed = false;
};

// amount x the rate of the first threshold above the DP (the last one at or
// above all of them; 1.0 with no table) on top of the DP, at most the maximum.
dp_gain_t gain_dp(const unit::unit_t& player, double amount);
// The deviltry set of level 99 and the maximum are built once; the reset
// makes the next use build them again from the tables.
void reset_dp_tables();
// The per-turn cost of configuration 70 (1.0 without), while an able valet
// is on the floor; below 1 DP the able valets are reported.
dp_drain_t drain_dp(const unit::unit_t& unit);
void change_dp(order_list_t& orders, const unit::unit_t& unit, int32_t value,
               const std::shared_ptr<unit::unit_t>& other);
void make_dp_orders(const unit::unit_t& player, order_list_t& orders, double amount,
                    const std::shared_ptr<unit::unit_t>& other);
void show_dp(act::action_t& act, system_t& system, double amount);

// Where a valet that learned a skill is shown: the cell x and y.
struct position_record_t {
    int32_t value = 0;
    int32_t x = 0, y = 0;
};
struct levelup_texts_t {
    std::vector<string_t> lines;
    std::map<uint32_t, unit::rect_t> learned;
};
levelup_texts_t levelup_texts(const unit::unit_t& unit, const unit::level_result_t& result, int32_t old_level,
                              const position_record_t* position);
void show_levelup(act::action_t& act, const unit::unit_t& unit, const unit::level_result_t& result, int32_t old_level,
                  bool first, const position_record_t* position);
void make_levelup_orders(order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* defeated,
                         const unit::level_result_t& result, const std::shared_ptr<unit::unit_t>& other,
                         int32_t old_level, bool first);

void show_conditions(act::action_t& act, const unit::unit_t& source, const unit::unit_t& target,
                     const std::vector<info::conditioninf_t>& conditions, const std::vector<uint32_t>& added,
                     const std::vector<uint32_t>& current);
void make_condition_orders(order_list_t& orders, const unit::unit_t& source, const unit::unit_t& target,
                           const std::vector<info::conditioninf_t>& conditions, const std::vector<uint32_t>& added,
                           const std::vector<uint32_t>& current);

// The two log orders: pair form over the moved-in targets, and unit form.
std::shared_ptr<act::log_t> make_log(std::vector<uint32_t>&& targets, const string_t& text, double delay);
std::shared_ptr<act::log_t> make_log(const unit::unit_t& unit, const string_t& text, double delay);

// The NPC reveal and hide steps and the NPC's own show and hide orders; by
// default the battle's own builders (npc_visibility.h); tests may put others
// in, and with none nothing is built.
class npc_visibility_i {
public:
    virtual ~npc_visibility_i();
    virtual void reveal_step(order_list_t& orders, unit::unit_t& unit) = 0;
    virtual void hide_step(order_list_t& orders, unit::unit_t& unit) = 0;
    virtual void show_npc_orders(order_list_t& orders, unit::unit_t& npc, int32_t first, int32_t second) = 0;
    virtual void hide_npc_orders(order_list_t& orders, unit::unit_t& npc, int32_t argument) = 0;
};
npc_visibility_i* set_npc_visibility(npc_visibility_i* visibility);
void reveal_npc(order_list_t& orders, unit::unit_t& unit);
void hide_npc(order_list_t& orders, unit::unit_t& unit);

// Writes the "result" record once per battle: kind 3, the defeater's race
// (or the cause's id), the defeater flags in the low byte of the flag word
// and the state byte in the next, and whether a party-side enemy lives.
struct defeat_cause_t {
    int32_t id = 0;
    uint8_t party_flags = 0;
    uint8_t enemy_flags = 0;
};
void record_player_defeat(unit::unit_t* defeater, unit::unit_t& player, int32_t reason, const defeat_cause_t* cause);

// The deliverable rows of the battle parameters of `id` (bit 23 cleared),
// without the rows of the excluded unit id (0: none).
std::vector<data::unit_row_t> deliverable_candidates(int32_t id, int32_t excluded);

// Takes the valet's race out of the active set.
void drop_active_valet(const unit::unit_t& valet);

// Whether either change byte of the executor's per-target record is set.
[[nodiscard]] bool has_pending_flags(uint8_t first_change, uint8_t second_change);

}  // namespace dunvel::battle::logic
