// What a change of a unit's conditions means beyond the list itself. The
// code that changed the list hands over the unit, its condition ids before
// and after (both sorted ascending), the ids not to announce and the
// listeners; the core decides, in this order:
//   1. condition 0x24000028 ended: the expiry listener may defeat the unit,
//      which skips 2 to 4;
//   2. the unit's form (the size forms of 0x24000011, the mutation of
//      0x24000019, the resized form, the shrunk form of 0x24000035) is
//      applied, its HP adjusted and reported with figure and scales, and
//      its floor-object contact tested again;
//   3. membership of 0x24000006 changed: reported;
//   4. 0x2400002d ended on a unit other than the player: one level up;
//   5. the hug (0x24000007) ended: the link released and the partner put
//      down; began: the partner reported;
//   6. every ended id not listed as quiet: its end message, in id order.
// The core never draws; the two standard listener sets build suborders of
// an act action (the default set) or orders of a step's order list.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/condition_rules.h"
#include "data/unit_table.h"
#include "engine/string.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::unit {
class unit_t;
struct level_result_t;
}  // namespace dunvel::battle::unit

namespace dunvel::battle::logic {

class actor_state_t;

// When a log line shows within an action's presentation: -4 to 4 pick the
// log suborder of that moment (show_log_t<value + 4>), 0 the listener set's
// default, 5 no line.
using CL_TIMING = int32_t;
inline constexpr CL_TIMING kNoLine = 5;
// The execution core's own condition reports (a use's passive-160 drop, the
// kept conditions' count-down): their lines in show_log_t<0>.
inline constexpr CL_TIMING kConditionsTiming = -4;

struct condition_listeners_t {
    std::function<void(const string_t& text, CL_TIMING timing, bool flag)> on_log;
    // (figure, resize scale, shrink scale, resized, quiet, marker, footer values)
    std::function<void(int32_t, float, float, bool, bool, int32_t, const act::footer_value_t&)> on_figure;
    std::function<void(bool member)> on_hidden;
    std::function<void(unit::unit_t& partner, bool released)> on_hug;
    std::function<void(bool on)> on_aura;
    std::function<bool()> on_expire;
    std::function<void(int32_t kind, const string_t& text)> on_level;
};

void on_conditions_changed(unit::unit_t& unit, const std::vector<uint32_t>& before,
                           const std::vector<uint32_t>& after, const std::set<uint32_t>& quiet_ids, bool alt_text,
                           const condition_listeners_t& listeners);

struct end_message_t {
    string_t text;  // empty: no line
    CL_TIMING timing = 0;
    bool flag = false;
};
// The line announcing the end of a condition, naming the unit.
end_message_t condition_end_message(const unit::unit_t& unit, uint32_t id, bool alt_text);
// The battle text of an ended condition (0: none).
int32_t condition_end_text(uint32_t id, bool alt_text);

// The form an enemy mutates into: picked once and kept by its controller,
// so a second mutation takes the same form. An empty name and marker 0 when
// the pick names no unit record.
struct mutation_form_t {
    string_t name;
    int32_t marker = 0;
    info::unitinf_t record;
};
mutation_form_t mutation_form(unit::unit_t& enemy);

// The shrink scale of a unit holding 0x24000035: the least kind-159 value of
// the condition's passive rows, 0.5 without one or when it is above 10.0.
float shrink_scale(const unit::unit_t& unit);

// The listener set that appends suborders to the act action; `timing` is
// read for lines that ask for the default.
void on_conditions_changed_default(act::action_t& action, unit::unit_t& unit, const std::vector<uint32_t>& before,
                                   const std::vector<uint32_t>& after, const std::set<uint32_t>& quiet_ids,
                                   bool alt_text, const CL_TIMING& timing);
// The listener set that appends orders to a step's order list, paired with
// the other unit when there is one.
void on_conditions_changed_to_orders(act::order_list_t& orders, unit::unit_t& unit,
                                     const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                                     const std::set<uint32_t>& quiet_ids, const unit::unit_t* const* other);
// Marks the acting unit's conditions changed, then the default set.
void on_conditions_changed_flagged(act::action_t& action, actor_state_t& state, const std::vector<uint32_t>& before,
                                   const std::vector<uint32_t>& after, const std::set<uint32_t>& quiet_ids,
                                   const CL_TIMING& timing);

// The handler the rules' common report reaches (set_conditions_changed_handler):
// the default set for a change made inside an act action; without one, the
// change is applied with listeners that build nothing.
void conditions_changed_handler(const conditions_change_t& change);

}  // namespace dunvel::battle::logic
