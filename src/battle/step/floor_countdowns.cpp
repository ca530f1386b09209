/*
 * Ends the floor's timed states and keeps the trap spawner's schedule. The time stop and the loss
 * share one path: count_down lowers the record and drops it at the end, then push_end appends the
 * closing order and its log line. The darkness has no counter here and goes as soon as no unit's
 * passive 131 holds it. The spawner keeps its next turn in the dungeon body, where 0 means that
 * nothing is scheduled, and plans how many traps to add from the count on the floor and the
 * player's passive rows.
 */
#include "battle/step/floor_countdowns.h"

#include "battle/orders/act_orders.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "data/bt_text.h"
#include "battle/events/event_makers.h"
#include "battle/events/order_builders.h"
#include "battle/rules/reach_tests.h"
#include "data/text_format.h"
#include "battle/step/turn_support.h"
#include "battle/floor/unit.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"

#include <algorithm>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kTextGroup = 2;
constexpr int32_t kWorldRestarts = 241;
constexpr int32_t kLossEnds = 197;

// Counts the record down; true when this upkeep ended it (the record is gone).
template <class Record, class Count> bool count_down(std::unique_ptr<Record>& record, Count count) {
    // An empty record means the state is off, which must not be reported as an ending.
    if (!record) return false;
    // The records differ in type, so the caller's function picks out the counter. The reference
    // points into the record and is dead after the reset below.
    int32_t& left = count(*record);
    // A count of 2 becomes 1 and goes on; a count of 1 becomes 0 and ends. A stored 0 or less also
    // ends at the next call.
    if (--left > 0) return false;
    record.reset();
    return true;
}

// Order is the type that switches the state's presentation off. It is pushed before the log line,
// so the list holds the switch first and the text naming the unit second.
template <class Order>
void push_end(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander, int32_t message) {
    auto order = std::make_shared<Order>();
    if (commander)
        act::set_unit_form(*order, commander->id());
    else
        act::set_free_form(*order);
    orders.push_back(order);
    const string_t text =
        btText::fill_text(btText::text_or(kTextGroup, message, 0), {std::string(unit.name().c_str())});
    // Without a commander the line is the serial-stamped one beside the main flow.
    if (commander)
        orders.push_back(make_log_order(unit, commander, text));
    else
        orders.push_back(std::shared_ptr<act::log_t>(make_act_log(text)));
}

}  // namespace

void tick_the_world(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander) {
    system_t* system = unit.system();
    if (!system) return;
    // The time stop keeps its counter in a field of its record, while the loss below is a bare
    // number; hence the two different accessors.
    if (!count_down(field_state_of(*system).time_stop, [](field_state_t::time_stop_t& r) -> int32_t& { return r.value; }))
        return;
    push_end<act::restore_the_world_t>(unit, orders, commander, kWorldRestarts);
}

void tick_loss(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander) {
    system_t* system = unit.system();
    if (!system) return;
    if (!count_down(field_state_of(*system).loss, [](int32_t& r) -> int32_t& { return r; })) return;
    push_end<act::show_loss_t>(unit, orders, commander, kLossEnds);
}

bool make_show_dark(system_t& system, act::order_list_t& orders, const unit::unit_t* commander, bool sub) {
    if (!field_state_of(system).darkness || any_unit_has_passive131(units_of(system), false)) return false;
    // The state is cleared together with making the order, so a second call finds no darkness and
    // adds no second order.
    field_state_of(system).darkness.reset();
    auto order = std::make_shared<act::show_dark_t>();
    order->dark = 0;
    order->level = 1.0f;
    if (commander)
        act::set_unit_form(*order, commander->id());
    else
        act::set_free_form(*order);
    order->in_sub = sub ? 1 : 0;
    order->use_lanes = 0;
    orders.push_back(order);
    return true;
}

bool push_show_dark_so(system_t& system, act::action_t& act) {
    // The test and the reset are the same as in make_show_dark, so whichever of the two runs first
    // ends the darkness and the other answers false.
    if (!field_state_of(system).darkness || any_unit_has_passive131(units_of(system), false)) return false;
    field_state_of(system).darkness.reset();
    auto so = std::make_unique<act::show_dark_so>();
    so->value = 0.0f;
    so->flag = true;
    return act.push_suborder(std::move(so)) != nullptr;
}

namespace {

constexpr info::passive kTrapSpawner{14};
constexpr int32_t kTrapKind = 4;

int32_t clamp_int(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t count_traps(system_t& system) {
    int32_t traps = 0;
    // Entries may lack an object or its info record; those are passed over and do not count as
    // traps.
    for (const auto& entry : lowers_of(system).entries())
        if (entry.object && entry.object->info() && entry.object->info().type() == kTrapKind) ++traps;
    return traps;
}

// Both changes of the schedule go through here, so blob_valid is cleared whenever the parsed body
// gets a new turn.
void store_next_trap_turn(data::dungeon_body_t& dungeon, int32_t next) {
    data::dungeon_data().blob_valid = 0;
    dungeon.next_trap_turn = next;
}

}  // namespace

trap_spawn_t plan_trap_spawn(const unit::unit_t& player, int32_t traps) {
    // on_floor grows with what earlier rows add, so later rows see less room. With 3 traps, a row
    // of count 2 and cap 4 has room for 1; a second row of count 2 and cap 10 then starts from 4
    // and adds 2, for a total of 3.
    int64_t on_floor = traps, add = 0;
    int32_t period = INT32_MAX;
    (void)player.visit_passives(kTrapSpawner, [&](const info::passiveinf_t& row) {
        const int32_t every = row.target_id(), count = row.second_value(), cap = row.third_value();
        // The difference is taken in 64 bits, so a very low cap cannot overflow it; a floor
        // already above the cap gives a negative room and adds nothing.
        const int64_t room = int64_t{cap} - on_floor;
        if (room >= count) {
            if (count > 0) {
                on_floor += count;
                add += count;
            }
        } else if (room > 0) {
            on_floor += room;
            add += room;
        }
        // A row's period counts even when its cap left no room for traps.
        period = std::min(period, every);
        return false;
    });
    // INT32_MAX is the start value of the minimum; if it is still there, no row gave a shorter
    // period and 1 is used.
    return {clamp_int(add), period == INT32_MAX ? 1 : period};
}

void respawn_traps(unit::unit_t& player, act::order_list_t& orders, const unit::unit_t* commander) {
    system_t* system = player.system();
    data::dungeon_body_t* dungeon = data::dungeon_data().parsed();
    if (!system || !dungeon) return;
    const int32_t next = dungeon->next_trap_turn;
    // Without the passive the schedule goes back to 0, so gaining it again starts with a
    // scheduling turn. The store is skipped when it is 0 already, which leaves blob_valid alone.
    if (!player.has_passive(kTrapSpawner)) {
        if (next != 0) store_next_trap_turn(*dungeon, 0);
        return;
    }
    const int64_t turn = turn_of(*system).player;
    if (next > turn) return;
    const trap_spawn_t spawn = plan_trap_spawn(player, count_traps(*system));
    // next is 0 on the first turn with the passive: the plan is made for its period, but no trap
    // is placed.
    if (spawn.add > 0 && next != 0) {
        // The hook and the discard order share this token. held is built with the aliasing
        // constructor: it shares the token's ownership while its own object pointer is null.
        auto token = std::make_shared<int32_t>(0);
        turn_hooks().add_random_traps(*system, spawn.add, token);
        // The discard order keeps the token until it plays.
        std::shared_ptr<unit::object_t> held(token, nullptr);
        if (commander) {
            orders.push_back(make_discard(*commander, held));
        } else {
            auto discard = std::make_shared<act::discard_t>();
            stamp(*discard, stamp_t::free, nullptr, nullptr);
            discard->objects.push_back(std::move(held));
            orders.push_back(std::move(discard));
        }
    }
    // The result is kept at 1 or more because 0 would read as no schedule, and a period below 1
    // counts as 1. On turn 20 a period of 5 stores 25 and a period of 0 stores 21.
    store_next_trap_turn(*dungeon, clamp_int(std::max<int64_t>(1, turn + std::max(1, spawn.period))));
}

}  // namespace dunvel::battle::logic
