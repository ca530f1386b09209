/*
 * Supplies the bodies of small callables that count, filter and apply things while other code
 * walks passives, floor objects and item stacks. Their call operators are const, yet they write
 * through references to the caller's sums, flags and lists, so results build up across calls and
 * the caller must set the starting values. The return value steers the walk, not success: several
 * callables do their work and still answer false. The usage counters take no row and simply return
 * a number.
 */
#include "battle/rules/action_callbacks.h"

#include "battle/events/order_builders.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/rules/trap_layers.h"
#include "battle/rules/usage_rules.h"
#include "battle/system/system_items.h"
#include "battle/system/system_units.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/unit_params.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kCallbackTrapKind = 4;
constexpr int32_t kBurnableGroup = 0x21000062;

int32_t sub_kind_of(const unit::lower_t& object) { return object.info() ? object.info().price_or_classes() : 0; }
// An object without a record reads as kind 0 and sub-kind 0, so it matches none of the kinds 4, 5
// and 12 tested here.
int32_t kind_of_object(const unit::lower_t& object) { return object.info() ? object.info().type() : 0; }

// Both the record's kind and the class must agree; otherwise the result is null, which callers
// have to test.
const unit::ltrap_t* as_trap(const unit::lower_t& object) {
    if (kind_of_object(object) != kCallbackTrapKind) return nullptr;
    return dynamic_cast<const unit::ltrap_t*>(&object);
}

// x_k, or none when k is outside 1..3 (a creator's k is trusted for nothing).
double x_of(const info::passiveinf_t& row, int32_t k) { return double{passive_x(row, k)}; }

}  // namespace

void drop_item_order::operator()(unit::unit_t& unit, const unit::litem_t& item, const order_chain_t& target,
                                 const std::shared_ptr<unit::object_t>& object) const {
    items.item_actor_waits(target, item, object, 0.4);
    orders.push_back(make_discard(unit, object));
}

unsigned usage_ignited_traps::operator()() const {
    // The clamp comes before the cast because a negative count would wrap: -1 would turn into
    // 4294967295. The other usage counters do the same.
    return static_cast<unsigned>(std::max(0, count_floor_traps(lowers).ignited));
}

unsigned usage_traps::operator()() const { return static_cast<unsigned>(std::max(0, count_floor_traps(lowers).traps)); }

unsigned usage_friendly_units::operator()() const {
    return static_cast<unsigned>(std::max(0, count_living_allies(actor, units)));
}

unsigned usage_distance::operator()() const {
    const auto player = party.current_player_unit();
    // Without a player unit the answer is 0, the same as for a distance of zero.
    if (!player) return 0;
    return static_cast<unsigned>(std::max(0, logic::area_distance(player->cell_area(), actor.cell_area())));
}

bool first_non_special_object::operator()(unit::lower_t& object) const {
    const int32_t kind = kind_of_object(object);
    if ((kind == kCallbackTrapKind && sub_kind_of(object) == 7) || kind == 12) return false;
    // An object no shared pointer owns cannot be handed out, so it is passed over and the walk
    // goes on.
    const auto owner = object.weak_from_this().lock();
    if (!owner) return false;
    found = std::static_pointer_cast<unit::lower_t>(owner);
    return true;
}

// Values -0.3, -0.1 and 0.5 leave -0.3 and 0.5. NaN fails both comparisons and changes neither
// bound, which is why the second test is written out.
bool widest_x2::operator()(const info::passiveinf_t& row) const {
    const float x2 = passive_x(row, 2);
    if (x2 < 0.0f) lowest_negative = std::min(lowest_negative, x2);
    else if (x2 >= 0.0f) highest = std::max(highest, x2);
    return false;
}

bool burn_count_item::operator()(data::item_t& item) const {
    if (item.is_equipment() || !item.info || item.info.group() != kBurnableGroup) return false;
    if (item.count_or_owner <= 0) return false;
    // Stacks are told apart by address, so meeting the same one twice counts it once. The list
    // keeps these pointers, so the stacks must not move while the record is in use.
    for (const auto& [count, stack] : burn.list)
        if (stack == &item) return false;
    // Added in 64 bits and capped: 2147483640 plus 10 stays at 2147483647. The list entry still
    // keeps the stack's full count.
    burn.total = static_cast<int32_t>(std::min<int64_t>(int64_t{burn.total} + item.count_or_owner, INT32_MAX));
    burn.list.emplace_back(item.count_or_owner, &item);
    return false;
}

bool collect_object_cells::operator()(const unit::lower_t& object) const {
    const unit::ltrap_t* trap = as_trap(object);
    if (!trap || trap->extended) return false;
    // The set is made only for a first match, so a null set means no such trap was met.
    if (!cells) cells = std::make_unique<std::set<int32_t>>();
    cells->insert(static_cast<int32_t>(object.id()));
    return false;
}

void log_once::operator()() const {
    if (first && *first && second && *second) {
        // Clears the caller's own pointer, so a later call fails the test above and the line is
        // not logged again.
        first.reset();
        btText::message_t m;
        btText::begin_message(m, text, 0);
        unit::tagged_unit_name(m, unit);
        if (act && act->push_show_log4_b(btText::narrow_text(m))) line_flag = std::make_shared<bool>(true);
    }
    // Set on every call, whether or not a line was written.
    done = 1;
}

bool chance_bonus::operator()(const info::passiveinf_t& row) const {
    if (!any_source && passive_w(row) != 0) return false;
    double x = x_of(row, k);
    // With x 0.5 and i2 50 the chance becomes 0.25. A win with i1 20 and base 200 then adds 40.
    if (scale_by_i2) x *= passive_i(row, 2) / 100.0;
    // No draw is spent on a chance that cannot fail or cannot win.
    if (data::roll_chance(generator, x)) sum += passive_i(row, 1) * base / 100.0;
    return false;
}

bool hug_passive_apply::operator()(const info::passiveinf_t& row) const {
    const info::conditioninf_t condition = data::conditioninf_find(passive_w(row));
    // An unknown condition, an empty `begin` or a refusal by it leaves state and flag as they
    // were.
    if (!condition || !begin || !begin(condition, passive_i(row, 1))) return false;
    // Only state 0 moves to 2; any other state is kept.
    if (state == 0) state = 2;
    flag = true;
    return false;
}

bool condition_passive_apply::operator()(const info::passiveinf_t& row) const {
    const info::conditioninf_t condition = data::conditioninf_find(passive_w(row));
    if (!condition || !begin || !begin(condition, passive_i(row, 1))) return false;
    flag = true;
    // Gives up the caller's reference only once a condition has really begun.
    held.reset();
    return false;
}

bool sum_n1_for_id::operator()(const info::passiveinf_t& row) const {
    if (passive_w(row) != id) return false;
    // Amounts come from data files: summed in 64 bits, saturating at 32.
    sum = static_cast<int32_t>(std::clamp<int64_t>(int64_t{sum} + passive_i(row, 1), INT32_MIN, INT32_MAX));
    return false;
}

bool probability_gate::operator()(const info::passiveinf_t& row) const {
    const int32_t w = passive_w(row);
    // A row that names no id applies only to records with bit 0x80; any other row must name this
    // record's id.
    const bool matches = w == kNoPassiveInt ? (record_flags & 0x80) != 0 : w == record_id;
    if (!matches) return false;
    // A missing chance is summed as it stands: the sum then grants no resistance.
    const double x = x_of(row, k);
    sum += x;
    // Tests this row alone, not the sum: two rows of 0.6 bring the sum to 1.2 and the walk still
    // goes on.
    return x >= 1.0;
}

bool is_kind5_trap::operator()(const unit::lower_t& object) const {
    return dynamic_cast<const unit::ltrap_t*>(&object) != nullptr && kind_of_object(object) == 5;
}

}  // namespace dunvel::battle::logic
