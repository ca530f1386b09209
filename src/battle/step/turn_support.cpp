/*
 * Puts actor, targets and flags on the orders built at a turn boundary, and passes calls into
 * other rule code through one replaceable hook object. Callers fetch that object with turn_hooks()
 * and call its methods, whose defaults mostly adapt their arguments and forward to the battle's
 * rules. The registered pointer is the state shared here: it starts at the built-in object, and
 * registering null brings that object back.
 */
#include "battle/step/turn_support.h"

#include "battle/events/condition_listeners.h"
#include "battle/events/defeat_listeners.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/rules/clearance_rules.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/enemy_reactions.h"
#include "battle/floor/unit.h"
#include "engine/hook_slot.h"

#include <algorithm>

namespace dunvel::battle::logic {

namespace {

// Every header field is assigned, so an order stamped a second time keeps no actor, target or flag
// from the first stamp.
void set_header(act::toppable_t& order, uint32_t actor, std::vector<uint32_t> targets, uint8_t lane, uint8_t sub) {
    order.actor = actor;
    order.targets = std::move(targets);
    order.use_lanes = lane;
    order.in_sub = sub;
    order.wait_mode = 0;
    order.runner = nullptr;
    order.pending = 1;
}

// A missing unit becomes id 0, the same value the free forms use for no actor.
uint32_t id_of(const unit::unit_t* unit) { return unit ? unit->id() : 0u; }

constexpr int32_t kVoiceDeath = 16, kVoiceHungry = 33, kVoiceStarving = 34;

// The slot keeps a plain pointer, so a registered object has to outlive its registration. The
// default object is static and defined before the slot that points to it.
turn_hooks_i default_hooks_object;
dunvel::hook_slot<turn_hooks_i*> g_hooks{"battle/step/turn_support.turn_hooks", &default_hooks_object};

}  // namespace

void stamp(act::toppable_t& order, stamp_t form, const unit::unit_t* unit, const unit::unit_t* commander,
           const system_t* system) {
    switch (form) {
    case stamp_t::own: set_header(order, id_of(unit), {}, 0, 1); break;
    case stamp_t::own_direct: set_header(order, id_of(unit), {}, 0, 0); break;
    // The target list has two entries here even without a commander: unit 7 alone would give {7,
    // 0}. stamp_own_or_pair avoids that by choosing the own form.
    case stamp_t::commander_pair: set_header(order, 0, {id_of(unit), id_of(commander)}, 0, 0); break;
    case stamp_t::commander: set_header(order, id_of(commander), {}, 0, 1); break;
    case stamp_t::free: set_header(order, 0, {}, 0, 1); break;
    case stamp_t::free_direct: set_header(order, 0, {}, 0, 0); break;
    case stamp_t::broadcast: {
        std::vector<uint32_t> ids;
        // The ids are copied now, so a unit that joins the floor later is not a target. Without a
        // system the list stays empty but the lane flag is still 1.
        if (system) {
            ids.reserve(units_of(*system).size());
            for (const auto& [id, held] : units_of(*system)) ids.push_back(static_cast<uint32_t>(id));
        }
        set_header(order, 0, std::move(ids), 1, 0);
        break;
    }
    }
}

void stamp_own_or_pair(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t* commander) {
    stamp(order, commander ? stamp_t::commander_pair : stamp_t::own, &unit, commander);
}

turn_hooks_i::~turn_hooks_i() = default;

void turn_hooks_i::on_conditions_changed(order_list_t& orders, unit::unit_t& unit, const std::vector<uint32_t>& before,
                                         const std::vector<uint32_t>& current, const unit::unit_t* commander) {
    // The caller's lists are const and may be in any order, so copies are sorted: {5, 2} and {2,
    // 5} both reach the listeners as {2, 5}.
    std::vector<uint32_t> was = before, now = current;
    std::sort(was.begin(), was.end());
    std::sort(now.begin(), now.end());
    // The commander goes in as the address of this parameter, which is valid only until the call
    // returns.
    on_conditions_changed_to_orders(orders, unit, was, now, {}, &commander);
}
void turn_hooks_i::dp_follow_up(order_list_t&, unit::unit_t&, const dp_drain_t&) {}
// The flag counts as a yes or no: 1, 2 and -1 all ask the same question.
bool turn_hooks_i::party_visit(system_t& system, int32_t flag) { return party_of(system).has_party_member(flag != 0); }
double turn_hooks_i::party_dp_gain(system_t& system) { return played_floor_of(system).scaled_one(); }
void turn_hooks_i::party_scan_after_defeat(order_list_t&, unit::unit_t&, int32_t, const int32_t[2]) {}
void turn_hooks_i::defeat_to_hide(order_list_t& orders, unit::unit_t& unit, const unit::unit_t* commander,
                                  bool listeners) {
    // The fall orders take a shared, mutable commander, but only a const pointer arrives, so its
    // owner is recovered from the unit itself. If no shared owner remains, the lock gives null and
    // the fall goes on as if there were no commander.
    std::shared_ptr<unit::unit_t> other;
    if (commander)
        other = std::const_pointer_cast<unit::unit_t>(
            std::static_pointer_cast<const unit::unit_t>(commander->weak_from_this().lock()));
    if (listeners) make_dead_to_hide_with_listeners(orders, nullptr, unit, 0, other, 0, true);
    else make_dead_to_hide(orders, unit, other, 0);
}
void turn_hooks_i::dead_to_hide_orders(order_list_t& orders, unit::unit_t& unit, const unit::unit_t* commander,
                                       double delay) {
    make_dead_to_hide_orders(orders, unit, commander, delay);
}
bool turn_hooks_i::enemy_sleep_check(unit::unit_t& enemy, order_list_t& orders, const unit::unit_t* commander) {
    // The namespace prefix is needed: without it the name would resolve to this method, which
    // would call itself without end.
    return logic::enemy_sleep_check(enemy, orders, commander);
}
void turn_hooks_i::enemy_rain_reaction(unit::unit_t& enemy, order_list_t& orders) {
    logic::enemy_rain_reaction(enemy, orders);
}
void turn_hooks_i::add_random_traps(system_t& system, int32_t count, const std::shared_ptr<int32_t>& token) {
    // From the floor's own trap table, without the fixed list or restrictions.
    played_floor_of(system).add_random_traps(nullptr, count, false, false, false, token);
}
// A unit's voice for its hunger (33 hungry, 34 starving) or its death (16) is
// the line of that kind under the unit's type: one request the speech plays
// when the voice table has it. A type without battle voices (byte 70 bit
// 0x20 clear) says nothing, and no other id has a line.
std::vector<sound::voice_request_t> turn_hooks_i::unit_voices(const unit::unit_t& unit, int32_t voice_id) {
    if (voice_id != kVoiceDeath && voice_id != kVoiceHungry && voice_id != kVoiceStarving) return {};
    const info::unitinf_t info = unit.info();
    // The type info is tested before its flags are read, since a unit may have none. Only bit 0x20
    // counts: flags 0x60 pass, 0x1F do not.
    if (!info || !(info.flags_c() & 0x20)) return {};
    return {{info.id(), 0, voice_id}};
}

// A caller that swaps hooks for a while can hand the returned pointer back here to restore the
// earlier ones.
turn_hooks_i* set_turn_hooks(turn_hooks_i* hooks) { return g_hooks.set(hooks); }

// The slot is read on each call, so a swap takes effect at the next call; a reference kept from
// before still names the old object.
turn_hooks_i& turn_hooks() { return g_hooks.get() ? *g_hooks.get() : default_hooks_object; }

}  // namespace dunvel::battle::logic
