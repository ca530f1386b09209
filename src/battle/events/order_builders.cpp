/*
 * Makes single presentation orders for callers to place, and appends valet flashes and whole-floor
 * refreshes to a list or an act action directly. Both refreshes take the same path: they collect
 * the units, drop cached conditions, emit each unit's conditions, then test object contact and
 * emit an aura where it changed. The last contact state lives in each unit's log controller, so
 * the test is not a pure query: it consumes the change it reports.
 */
#include "battle/events/order_builders.h"

#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/valet_walk.h"
#include "battle/step/markers.h"
#include "engine/hook_slot.h"

namespace dunvel::battle::logic {

namespace {

// Holding this passive is what gets passed to the contact test as its enabled argument.
constexpr info::passive kObjectAura{79};
constexpr int32_t kAuraKind = 2;

// In the pair form the unit's id comes first and the other's second.
void set_unit_or_pair(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t* other) {
    if (other)
        act::set_pair_form(order, unit.id(), other->id());
    else
        act::set_unit_form(order, unit.id());
}

// Leaves the header form unset; each caller has to choose one before handing the order out.
std::shared_ptr<act::log_t> log_with(uint64_t serial, const string_t& text) {
    auto order = std::make_shared<act::log_t>();
    order->serial = serial;
    order->text = text;
    return order;
}

// The aura's floor-object test looks for object 1014 under the unit.
dunvel::hook_slot<floor_object_test_fn> g_object_test{"battle/events/order_builders.floor_object_test",
                                                      &object_contact_test};

std::vector<int32_t> kind_ids(const unit::unit_t& unit) { return unit.sorted_ids(); }

}  // namespace

std::vector<uint32_t> pair_ids(const unit::unit_t& a, const unit::unit_t& b) { return {a.id(), b.id()}; }

std::shared_ptr<act::log_t> make_log_order(const unit::unit_t& unit, const unit::unit_t* other, const string_t& text) {
    auto order = log_with(command_serial(), text);
    set_unit_or_pair(*order, unit, other);
    return order;
}

std::shared_ptr<act::log_t> make_log_free(const string_t& text) {
    auto order = log_with(command_serial(), text);
    act::set_free_form(*order);
    return order;
}

std::shared_ptr<act::log_t> make_log_of_unit(const unit::unit_t& unit, const string_t& text) {
    auto order = log_with(command_serial(), text);
    act::set_own_form(*order, unit.id());
    return order;
}

// Taking the serial as an argument lets a log made later still carry the number of an earlier
// command.
std::shared_ptr<act::log_t> make_singly_log(const unit::unit_t& unit, const unit::unit_t* other, uint64_t serial,
                                            const string_t& text) {
    auto order = log_with(serial, text);
    set_unit_or_pair(*order, unit, other);
    return order;
}

std::shared_ptr<act::change_valet_turn_t> make_change_valet_turn(const unit::unit_t& unit, const unit::unit_t* other,
                                                                 int32_t first, int32_t second, int32_t third) {
    auto order = std::make_shared<act::change_valet_turn_t>();
    set_unit_or_pair(*order, unit, other);
    order->first = first;
    order->second = second;
    order->third = third;
    return order;
}

// Copies the change as the caller computed it, with kind going into gain; before and after are not
// passed on. The area and side are read from the unit at the time of the call.
std::shared_ptr<act::change_lv_t> make_change_lv(const unit::unit_t& unit, const unit::unit_t* other,
                                                 const level_change_t& change) {
    auto order = std::make_shared<act::change_lv_t>();
    set_unit_or_pair(*order, unit, other);
    order->unit_id = unit.id();
    order->level = change.level;
    order->hp = change.hp;
    order->max_hp = change.max_hp;
    order->gain = change.kind;
    order->where = unit.area();
    order->pinch = change.pinch ? 1 : 0;
    order->player = unit.side_byte() & 0x01;
    // Bit 0 of the side byte marks the player and bit 1 a valet, so a byte of 2 gives player 0 and
    // valet 1.
    order->valet = (unit.side_byte() >> 1) & 0x01;
    order->effect_flag = change.first ? 1 : 0;
    return order;
}

std::shared_ptr<act::singly_od> make_singly_levelup(const unit::unit_t& unit, const unit::unit_t* other, int32_t effect,
                                                    uint32_t id, const unit::rect_t& area) {
    auto order = std::make_shared<act::singly_od>();
    set_unit_or_pair(*order, unit, other);
    order->effect = effect;
    // One id serves as source and target, and one area as both places. The id is independent of
    // the unit named in the header.
    order->source = order->target = id;
    order->place = order->place2 = area;
    order->delay = other ? 0.0 : 1.0;
    return order;
}

std::shared_ptr<act::singly_od> make_singly(const unit::unit_t& unit, int32_t effect, uint32_t id,
                                            const unit::rect_t& area, double delay) {
    auto order = std::make_shared<act::singly_od>();
    act::set_unit_form(*order, unit.id());
    order->effect = effect;
    order->source = order->target = id;
    order->place = order->place2 = area;
    order->delay = delay;
    return order;
}

std::shared_ptr<act::discard_t> make_discard(const unit::unit_t& unit, const std::shared_ptr<unit::object_t>& object) {
    auto order = std::make_shared<act::discard_t>();
    act::set_unit_form(*order, unit.id());
    // A null object is not filtered out; it still adds an entry.
    order->objects.push_back(object);
    return order;
}

// Needs only the id and uses the free form, so it can be built without a unit object at hand.
std::shared_ptr<act::del_unit_actor_t> make_del_unit_actor(uint32_t unit) {
    auto order = std::make_shared<act::del_unit_actor_t>();
    act::set_free_form(*order);
    order->in_sub = 1;
    order->unit_id = unit;
    return order;
}

// The header names the unit and target names whose conditions are shown; they may differ, though
// the refresh below passes the same id for both. Both vectors are moved from, so the caller must
// not rely on their contents afterwards.
std::shared_ptr<act::actor_condition_t> make_actor_condition_of_unit(const unit::unit_t& unit, uint32_t target,
                                                                     std::vector<int32_t>&& granted,
                                                                     std::vector<int32_t>&& kinds) {
    auto order = std::make_shared<act::actor_condition_t>();
    act::set_unit_form(*order, unit.id());
    order->target = target;
    order->granted = std::move(granted);
    order->kinds = std::move(kinds);
    return order;
}

// Sets no header form, unlike the order builders above.
std::shared_ptr<act::pileup_t> make_pileup(const unit::rect_t& area, const unit::rect_t& new_area,
                                           const int32_t* voice) {
    auto node = std::make_shared<act::pileup_t>();
    node->area = area;
    node->new_area = new_area;
    // The value is copied, so the pointer need only be valid during the call; null leaves the
    // voice list empty.
    if (voice) node->voices.push_back(*voice);
    node->crash_time = 0.0;
    return node;
}

void make_flash_units(party_t& party, order_list_t& orders) {
    (void)walk_valets(party, [&orders](const std::shared_ptr<unit::unit_t>& valet) {
        auto order = std::make_shared<act::flash_unit_t>();
        act::set_free_form(*order);
        order->unit_id = valet->id();
        orders.push_back(std::move(order));
        // The callback returns false for every valet so that the walk goes on to the next one.
        return false;
    });
}

void push_flash_units(party_t& party, act::action_t& act) {
    (void)walk_valets(party, [&act](const std::shared_ptr<unit::unit_t>& valet) {
        auto so = std::make_unique<act::flash_unit_so>();
        so->unit_id = valet->id();
        // The suborder also records the valet's cell area, which the stand-alone flash order does
        // not.
        so->area = valet->cell_area();
        (void)act.push_suborder(std::move(so));
        return false;
    });
}

floor_object_test_fn set_floor_object_test(floor_object_test_fn fn) { return g_object_test.set(fn); }

object_contact_t floor_object_at(unit::unit_t& unit, log_t& controller, bool enabled) {
    if (const floor_object_test_fn fn = g_object_test.get()) return fn(unit, controller, enabled);
    // Without a test the state is -1 whatever enabled says. A controller that kept 1 reports
    // changed once and stores -1; the next call reports no change. An aura that was on is thus
    // switched off exactly once.
    object_contact_t result;
    result.state = -1;
    result.changed = controller.object_contact != result.state;
    controller.object_contact = result.state;
    return result;
}

namespace {

// The units of the floor in key order, held for the length of a refresh.
std::vector<std::shared_ptr<unit::unit_t>> floor_units(system_t& system) {
    // Null map entries are dropped, so the passes below dereference without checking. The copied
    // pointers also keep the units alive and the loop steady should the map change meanwhile.
    std::vector<std::shared_ptr<unit::unit_t>> out;
    out.reserve(units_of(system).size());
    for (const auto& [id, u] : units_of(system))
        if (u) out.push_back(u);
    return out;
}

// Calls `changed` for every unit whose object contact changed, with its new state.
template <class Fn> void aura_pass(const std::vector<std::shared_ptr<unit::unit_t>>& units, Fn&& changed) {
    for (const auto& u : units) {
        // Each call stores the new state in the controller, so a second pass over the same units
        // would no longer see the change.
        const object_contact_t contact = floor_object_at(*u, u->log(), u->has_passive(kObjectAura));
        // A state of 1 means on and -1 means off; an unchanged unit gets no call at all.
        if (contact.changed) changed(*u, contact.state > 0);
    }
}

act::aura_t aura_of(const unit::unit_t& unit) {
    const auto [first, second] = unit.passive_rate_pair();
    return {kAuraKind, first, second};
}

}  // namespace

void make_change_aura(system_t& system, order_list_t& orders) {
    // The shared cache goes first; otherwise the lists read below could be rebuilt from stale
    // appended conditions.
    unit::clear_append_conditions_cache();
    const auto units = floor_units(system);
    for (const auto& u : units) {
        // Has to precede the reads on the next line, which would otherwise show the unit's old
        // conditions.
        u->invalidate_caches();
        orders.push_back(make_actor_condition_of_unit(*u, u->id(), u->passive_ids(), kind_ids(*u)));
    }
    // Runs only after the loop has finished, so the passive check and the rate pair are read with
    // every unit's caches already dropped, and all condition orders stand before the first aura
    // order in the list.
    aura_pass(units, [&orders](const unit::unit_t& u, bool on) {
        auto order = std::make_shared<act::change_aura_t>();
        act::set_unit_form(*order, u.id());
        order->unit_id = u.id();
        order->aura = aura_of(u);
        order->on = on ? 1 : 0;
        orders.push_back(std::move(order));
    });
}

// Follows the same order of steps as make_change_aura, but the suborders have no header form of
// their own and go into one action. Keep the two in step when changing either.
void condition_aura_refresh(system_t& system, act::action_t& act) {
    unit::clear_append_conditions_cache();
    const auto units = floor_units(system);
    for (const auto& u : units) {
        u->invalidate_caches();
        auto so = std::make_unique<act::actor_condition_so>();
        so->unit_id = u->id();
        so->granted = u->passive_ids();
        so->kinds = kind_ids(*u);
        (void)act.push_suborder(std::move(so));
    }
    // Relies on the invalidation above for the same reason, and adds nothing for units whose
    // contact is unchanged.
    aura_pass(units, [&act](const unit::unit_t& u, bool on) {
        (void)act.push_change_aura_so(u.id(), aura_of(u), on ? 1 : 0);
    });
}

}  // namespace dunvel::battle::logic
