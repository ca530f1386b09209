/*
 * Works out what a viewer notices on the floor and turns it into presentation orders. The notice
 * functions walk units and floor objects and hand each outcome to record_notice, which gathers
 * fades, reappearances and known ids in a scoped_t. What must last between passes, such as hide
 * tokens and unseen enemies, lives in the record's optional tracker. The visibility functions then
 * drain the record into an order list or an action, so they have to run after the notices they are
 * to show.
 */
#include "battle/events/noticing.h"

#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/cell_room.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/unit.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/reach_tests.h"
#include "engine/hook_slot.h"

#include <utility>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kMutatedCondition = 0x24000019;
constexpr info::passive kUnnoticed{85};

dunvel::hook_slot<exclamation_setting_fn> g_exclamation{"battle/events/noticing.exclamation_setting"};

// Object-like enemies (the record's object flag) are never exclaimed.
bool exclaimable(const unit::unit_t& unit) { return unit.enemy_byte() != 0 && !unit::has_object_flag(unit.info()); }

int32_t notice_room_at(const system_t* system, int32_t x, int32_t z) {
    const stratum::implement_t* map = system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
    // -1 also means "no room" to notice_all_objects, which tests rooms only when its own is not
    // -1, so an object without a map matches none.
    if (!map) return -1;
    return stratum::cell_room_index(map, {x, z}).room;
}

int32_t room_of_object(const unit::object_t& object) {
    // Only the corner x0, z0 counts: an object that spans two rooms belongs to the room of that
    // corner.
    const unit::rect_t area = object.area();
    return notice_room_at(object.system(), area.x0, area.z0);
}

void set_layout(act::toppable_t& order, uint32_t actor, uint8_t in_lane) {
    order.actor = actor;
    order.targets.clear();
    order.use_lanes = in_lane == 0 ? 0 : 1;
    order.in_sub = in_lane == 0 ? 1 : 0;
    order.wait_mode = 0;
}

// A token as the unit object a discard order carries.
std::shared_ptr<unit::object_t> token_as_object(const std::shared_ptr<void>& token) {
    // The aliasing constructor shares ownership of the token while get() stays null. The order
    // thus keeps the token alive without pointing at a real object.
    return std::shared_ptr<unit::object_t>(token, nullptr);
}

// Step 4 and 5 of the builders: whether the known set is to be sent.
bool known_to_send(scoped_t& record, bool force) {
    // An empty set does not raise `changed` by itself, but one already raised by record_notice
    // still sends the empty set, which clears the markers shown before.
    if (record.known.empty()) {
        if (record.tracker) record.tracker->marked.clear();
    } else if (force || !record.tracker || record.known != record.tracker->marked) {
        record.changed = 1;
    }
    if (!record.changed) return false;
    record.changed = 0;
    // Copied here because the callers move `known` into their order right after this returns.
    if (record.tracker) record.tracker->marked = record.known;
    return true;
}

// The order-list builders; `ids` names targets in place of the actor.
void build_orders(act::order_list_t& orders, scoped_t& record, uint32_t unit, const std::vector<uint32_t>* ids,
                  uint8_t in_lane, int32_t blind, bool force, bool npc_form) {
    // With `ids` the actor is 0 and the ids become the targets. They are assigned after
    // set_layout, which clears the target list.
    const auto header = [&](act::toppable_t& order) {
        set_layout(order, ids ? 0u : unit, in_lane);
        if (ids) order.targets = *ids;
    };
    if (!record.hidden.empty()) {
        auto order = std::make_shared<act::hides_t>();
        header(*order);
        // In a lane the NPC form clears both flags, which set_layout never does: it always sets
        // exactly one of them.
        if (npc_form && in_lane != 0) order->use_lanes = order->in_sub = 0;
        order->entries = std::move(record.hidden);
        order->flag = in_lane != 0;
        record.hidden.clear();
        orders.push_back(std::move(order));
    }
    if (!record.shown.empty()) {
        auto order = std::make_shared<act::discard_t>();
        header(*order);
        // Outside the NPC form the discard order is put in a lane whatever `in_lane` says.
        if (!npc_form) {
            order->use_lanes = 1;
            order->in_sub = 0;
        }
        for (auto& token : record.shown) order->objects.push_back(token_as_object(token));
        record.shown.clear();
        orders.push_back(std::move(order));
    }
    // The NPC form resets the remembered mode without an order, so the next ordinary call with a
    // blind mode other than 0 sends its marker order again.
    if (npc_form) {
        if (record.tracker) record.tracker->blind_mode = 0;
    } else if (record.tracker && blind != record.tracker->blind_mode) {
        // Remembered for 0 too, though 0 makes no order: from a stored 0, calls with 1, 1, 0, 1
        // send an order on the first and the last.
        record.tracker->blind_mode = blind;
        if (blind != 0) {
            auto order = std::make_shared<act::marker_blind_t>();
            header(*order);
            order->blind = blind == 1;
            orders.push_back(std::move(order));
        }
    }
    if (known_to_send(record, !npc_form && force)) {
        auto order = std::make_shared<act::marker_t>();
        header(*order);
        order->units = std::move(record.known);
        orders.push_back(std::move(order));
    }
    // Cleared even when nothing was sent, so the next pass does not start with ids from this one.
    record.known.clear();
}

}  // namespace

exclamation_setting_fn set_exclamation_setting(exclamation_setting_fn fn) { return g_exclamation.set(fn); }

bool exclamation_on(scope_tracker_t* tracker) {
    const auto read = [] {
        const exclamation_setting_fn fn = g_exclamation.get();
        // Without an installed reader exclamations are on.
        return fn ? fn() : true;
    };
    if (!tracker) return read();
    // A negative value means not read yet. The answer is then kept in the tracker, so a later
    // change of the setting does not reach it while the value stays 0 or 1.
    if (tracker->exclamation < 0) tracker->exclamation = read() ? 1 : 0;
    return tracker->exclamation != 0;
}

bool reveal_flag_set() {
    const party_hooks_t& hooks = party_hooks();
    return hooks.marker_byte && (hooks.marker_byte() & 0x02) != 0;
}

int32_t notice_mode() { return reveal_flag_set() ? 2 : 1; }

bool always_noticed(const unit::object_t& object, int32_t mode) {
    if (mode == 1) return false;
    // Mode 2 goes straight to the enemy test; a mode other than 1 or 2 also needs info of type 1
    // and the reveal flag.
    if (mode != 2 && !(object.info() && object.info().type() == 1 && reveal_flag_set())) return false;
    const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&object);
    return enemy && !enemy->has_passive(kUnnoticed);
}

void notice_all_objects(scoped_t& record, system_t& system, const unit::unit_t& viewer, int32_t range,
                        std::set<int32_t>&& only_ids, int32_t room) {
    const std::set<int32_t> only = std::move(only_ids);
    // The caller's set is left empty, not merely moved from.
    only_ids.clear();
    const int32_t mode = notice_mode();
    const auto test = [&](unit::object_t& object, bool units) {
        // With room -1 the test fails for every object, and the calls below also pass `visible` as
        // false, so everything walked is recorded as hidden.
        if (room == -1 || !object.is_present()) return false;
        return only.count(static_cast<int32_t>(object.id())) != 0 || room_of_object(object) == room ||
               object_in_range(viewer, object.area(), range) || (units && always_noticed(object, mode));
    };
    // A copy: a reaction to the notice must not disturb the walk.
    const auto units = units_of(system);
    for (const auto& [id, unit] : units) {
        if (!unit || (unit->side_byte() & 0x01) != 0) continue;
        // `visible` depends on the room alone and `known` on the test: with room 3, a unit that
        // meets none of the conditions is still shown but gets no entry in `known`.
        record_notice(record, *unit, room != -1, test(*unit, true));
    }
    for (const auto& entry : std::vector(lowers_of(system).entries()))
        if (entry.object) record_notice(record, *entry.object, room != -1, test(*entry.object, false));
}

void notice_all_objects_b(scoped_t& record, system_t& system, const unit::unit_t& viewer, int32_t range) {
    const int32_t mode = notice_mode();
    const auto units = units_of(system);
    for (const auto& [id, unit] : units) {
        if (!unit || (unit->side_byte() & 0x01) != 0) continue;
        // Visibility is decided object by object here, so those out of sight fade even while
        // others are shown.
        notice_object(record, viewer, range, *unit, mode);
    }
    for (const auto& entry : std::vector(lowers_of(system).entries()))
        if (entry.object) notice_object(record, viewer, range, *entry.object, 0);
}

void notice_object(scoped_t& record, const unit::unit_t& viewer, int32_t range, unit::object_t& object, int32_t mode) {
    bool visible;
    if (const auto* unit = dynamic_cast<const unit::unit_t*>(&object))
        visible = unit_sees_unit(viewer, *unit, range, true) || always_noticed(object, mode);
    else
        visible = object_in_range(viewer, object.area(), range);
    // An object that is visible but not present loses its hide token, yet is not added to the
    // known ids.
    record_notice(record, object, visible, visible && object.is_present());
}

void record_notice(scoped_t& record, unit::object_t& object, bool visible, bool known) {
    const uint32_t id = object.id();
    if (known) record.known.insert(id);
    // Raised by each notice, even one that alters nothing, so the next drain sends the known set
    // although it may equal the marked one.
    record.changed = 1;
    scope_tracker_t* tracker = record.tracker;
    auto* unit = dynamic_cast<unit::unit_t*>(&object);
    const bool exclaim = unit && exclaimable(*unit) && exclamation_on(tracker);
    if (visible) {
        if (tracker) {
            if (const auto it = tracker->hide_tokens.find(id); it != tracker->hide_tokens.end()) {
                // The hide entry watches this token only weakly. Moving the owner into `shown`
                // passes the token's lifetime to the discard order.
                record.shown.push_back(std::move(it->second));
                tracker->hide_tokens.erase(it);
            }
        }
        auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&object);
        if (!exclaim || !enemy || !tracker) return;
        // Erased before the checks below, so a mutated or woken enemy leaves the unseen set
        // without an exclamation. An enemy never recorded as hidden gives false and is not
        // exclaimed either.
        const bool was_unseen = tracker->unseen.erase(id) != 0;
        if (enemy->kind_has_id(kMutatedCondition) || (enemy->active() && enemy->ai().woken)) return;
        system_t* system = object.system();
        if (!was_unseen || !system) return;
        main_state_of(*system).exclamations.insert(static_cast<int32_t>(id));
        // The state holds the block weakly: enemies noticed while a token lives share it, and a
        // new one is made once the last holder has let go.
        std::shared_ptr<const void> token = main_state_of(*system).exclamation_block.lock();
        if (!token) {
            token = std::make_shared<int32_t>(0);
            main_state_of(*system).exclamation_block = token;
        }
        record.shown.push_back(std::const_pointer_cast<void>(token));
        return;
    }
    // Already hidden: a second entry would replace the token that the first fade is watching.
    if (tracker && tracker->hide_tokens.count(id)) return;
    auto token = std::make_shared<int32_t>(0);
    // Nothing on the floor keeps a fade-out delay: every object fades at once.
    const double delay = 0.0;
    record.hidden.emplace_back(id, delay, std::weak_ptr<void>(token));
    // The tracker becomes the owner. Without one the token dies on return and the weak reference
    // in the hide entry expires.
    if (tracker) tracker->hide_tokens[id] = std::move(token);
    if (exclaim && tracker) {
        tracker->unseen.insert(id);
        // An enemy lost from sight drops its pending exclamation and, through `unseen`, can earn a
        // new one when it is seen again.
        if (system_t* system = object.system()) main_state_of(*system).exclamations.erase(static_cast<int32_t>(id));
    }
}

void visibility_orders(act::order_list_t& orders, scoped_t& record, uint32_t unit, uint8_t in_lane, int32_t blind,
                       bool force) {
    build_orders(orders, record, unit, nullptr, in_lane, blind, force, false);
}

void visibility_orders_b(act::order_list_t& orders, scoped_t& record, uint32_t unit, uint8_t in_lane) {
    build_orders(orders, record, unit, nullptr, in_lane, 0, false, true);
}

void visibility_orders_for(act::order_list_t& orders, scoped_t& record, const std::vector<uint32_t>& ids,
                           uint8_t in_lane, int32_t blind, bool force) {
    // Unit 0 is only a filler, since the header uses the ids instead.
    build_orders(orders, record, 0, &ids, in_lane, blind, force, false);
}

void visibility_suborders(act::action_t& action, scoped_t& record, uint8_t hide_flag, int32_t blind, bool force) {
    // Same sequence as the order builders: hides, discards, blind marker, known marker.
    if (!record.hidden.empty()) {
        auto so = std::make_unique<act::hides_so<5>>();
        so->units = std::move(record.hidden);
        so->first = hide_flag;
        so->second = 0;
        so->value = 0xFFFFFFFFu;
        record.hidden.clear();
        (void)action.push_suborder(std::move(so));
    }
    if (!record.shown.empty()) {
        auto so = std::make_unique<act::discard_objects_t<4>>();
        // The suborder takes the tokens as they are, with no conversion through token_as_object.
        so->objects = std::move(record.shown);
        record.shown.clear();
        (void)action.push_suborder(std::move(so));
    }
    if (record.tracker && blind != record.tracker->blind_mode) {
        // Stored before the test for 0, so returning to 0 is remembered without a suborder and the
        // next blind mode counts as a change.
        record.tracker->blind_mode = blind;
        if (blind != 0) {
            auto so = std::make_unique<act::marker_blind_so>();
            so->blind = blind == 1;
            (void)action.push_suborder(std::move(so));
        }
    }
    if (known_to_send(record, force)) {
        auto so = std::make_unique<act::marker_so>();
        so->units = std::move(record.known);
        so->early = record.flag != 0;
        (void)action.push_suborder(std::move(so));
    }
    record.known.clear();
}

}  // namespace dunvel::battle::logic
