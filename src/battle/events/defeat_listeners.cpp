/*
 * Turns the outcomes of a defeat into something presented. One set of listeners appends suborders
 * to an action already under way, the other pushes orders onto a step's list, and both are built
 * for a single run of defeat_unit and refer to their caller's objects. Units that leave the floor
 * without rewards get a fall order alone, with a valet's state saved first where a passive asks
 * for it. A capture bypasses defeat_unit and grants its own shorter list of rewards, with
 * listeners that word the player's experience differently.
 */
#include "battle/events/defeat_listeners.h"

#include "battle/events/defeat.h"
#include "battle/events/order_builders.h"
#include "battle/events/outcome_orders.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/system/system_units.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/floor/rule_record.h"
#include "battle/step/floor_countdowns.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/dungeon_body.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/sections.h"

#include <utility>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kGainedLine = 20;     // "<unit> gained <num> experience."
constexpr int32_t kPlayerGainedLine = 177;  // the player's experience from a capture, naming the enemy
constexpr int32_t kYourikiLine = 198;   // "<race> gained <num> youriki."
constexpr int32_t kReturnedLine = 219;  // "<unit> returned <num> gold."
// Handed to item_actor_waits with each dropped item; a capture's drops use the longer value below.
constexpr double kItemWait = 0.1;
constexpr double kCaptureItemWait = 0.25;

string_t unit_line(int32_t line, const unit::unit_t& named, int32_t amount) {
    btText::message_t m;
    btText::begin_message(m, line, 0);
    unit::tagged_unit_name(m, named);
    btText::fill_amount(m, amount);
    return btText::narrow_text(m);
}

// Youriki belongs to a race rather than a unit, so the name is filled in from the race id.
string_t race_line(int32_t race, int32_t amount) {
    btText::message_t m;
    btText::begin_message(m, kYourikiLine, 0);
    btText::fill_id_name(m, static_cast<uint32_t>(race));
    btText::fill_amount(m, amount);
    return btText::narrow_text(m);
}

// An empty text adds no log suborder, so callers can pass a built line without testing it.
void log_into(act::action_t& act, const string_t& text) {
    if (!text.empty()) (void)show_log8(act, text);
}

// The discard keeps the dropped item and its holder until it is played.
std::shared_ptr<unit::object_t> holding(const std::shared_ptr<unit::litem_t>& item, std::shared_ptr<void> holder) {
    // The returned pointer shares ownership of the pair but points at the item. While the discard
    // keeps that one pointer, neither the item nor the holder can be freed.
    auto both = std::make_shared<std::pair<std::shared_ptr<unit::litem_t>, std::shared_ptr<void>>>(item, std::move(holder));
    return std::shared_ptr<unit::object_t>(both, item.get());
}

// The parts of the in-action set that apply_defeats shares.
defeat_listeners_t in_action_set(act::action_t& act, system_t& system, const position_record_t* position) {
    // The lambdas hold act and system by reference and position as a bare pointer, so the set must
    // be used up before any of them goes away. A gain of 0 adds no log line.
    defeat_listeners_t l;
    l.exp_gained = [&act](const unit::unit_t& gainer, const unit::unit_t&, int32_t amount) {
        if (amount != 0) log_into(act, unit_line(kGainedLine, gainer, amount));
    };
    l.youriki_gained = [&act](int32_t race, const unit::unit_t&, int32_t amount) {
        if (amount != 0) log_into(act, race_line(race, amount));
    };
    l.money_returned = [&act](const unit::unit_t& defeated, int32_t amount) {
        if (amount != 0) log_into(act, unit_line(kReturnedLine, defeated, amount));
    };
    l.dp_gained = [&act, &system](int32_t amount) { show_dp(act, system, amount); };
    l.valet_turn_changed = [&act](int32_t race, int32_t a, int32_t b) {
        // A change with a equal to 0 shows nothing, whatever b holds.
        if (a == 0) return;
        auto turn = std::make_unique<act::show_valet_turn_t>();
        turn->values[0] = race;
        turn->values[1] = 0;
        turn->values[2] = a;
        turn->values[3] = b;
        act.suborders.push_back(std::move(turn));
    };
    l.level_changed = [&act, position](const unit::unit_t& gainer, const unit::unit_t&,
                                       const unit::level_result_t& result, int32_t old_level, bool first) {
        show_levelup(act, gainer, result, old_level, first, position);
    };
    l.item_dropped = item_drop_into_action(act, items_of(system));
    l.conditions_changed = [&act](const unit::unit_t& source, const unit::unit_t& target,
                                  const std::vector<info::conditioninf_t>& conditions,
                                  const std::vector<uint32_t>& added, const std::vector<uint32_t>& current) {
        show_conditions(act, source, target, conditions, added, current);
    };
    l.darkness = [&act, &system] { (void)push_show_dark_so(system, act); };
    return l;
}

}  // namespace

// Runs the full defeat sequence inside an action. An enemy without a system is left untouched: no
// rewards and no suborders. The temporary listener set lives until defeat_unit returns, which is
// as long as its references are needed.
void defeat_unit_default(act::action_t& act, const uint8_t* participation, unit::enemy_unit_t& enemy,
                         const uint8_t* defeating_flags, int32_t reason, const position_record_t* position) {
    system_t* system = enemy.system();
    if (!system) return;
    defeat_unit(participation, enemy, defeating_flags, reason, in_action_set(act, *system, position));
}

// Builds the order that takes a unit off the floor. It is given the unit's id, race and area as
// they stand now, so it must be made while those still describe the place where the unit fell.
std::shared_ptr<act::order_t> make_fall_order(const unit::unit_t& unit, int32_t fall_value, bool with_actor) {
    auto fall = std::make_shared<act::dead_to_hide_t>();
    // Played aside with the unit as its actor, or in the main container without one.
    if (with_actor) act::set_unit_form(*fall, unit.id());
    else act::set_own_form(*fall, 0);
    fall->pending = 1;
    fall->target = unit.id();
    fall->race = unit.info_id();
    fall->rect = unit.cell_area();
    // Any nonzero side byte sets no_query, while query_flag follows bit 2 of the enemy byte alone;
    // the two are independent.
    fall->no_query = unit.side_byte() != 0;
    fall->query_flag = (unit.enemy_byte() & 0x04) != 0;
    fall->quiet = false;
    fall->capture = fall_value;
    return fall;
}

// The step's counterpart of defeat_unit_default. Rewards need an enemy with a system; any other
// unit skips straight to its fall order. The listeners push onto the same list first, so the fall
// order comes after the orders for experience, drops and darkness.
void make_dead_to_hide_with_listeners(act::order_list_t& orders, const uint8_t* participation, unit::unit_t& unit,
                                      int32_t reason, const std::shared_ptr<unit::unit_t>& other, int32_t fall_value,
                                      bool shown) {
    system_t* system = unit.system();
    auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&unit);
    if (system && enemy) {
        // Null when there is no other unit. The DP and level listeners capture the shared pointer
        // itself, because their builders take it in that form.
        const unit::unit_t* pair = other.get();
        defeat_listeners_t l;
        l.exp_gained = [&orders, pair](const unit::unit_t& gainer, const unit::unit_t&, int32_t amount) {
            if (amount != 0) orders.push_back(make_log_order(gainer, pair, unit_line(kGainedLine, gainer, amount)));
        };
        l.youriki_gained = [&orders, &unit, pair](int32_t race, const unit::unit_t&, int32_t amount) {
            if (amount != 0) orders.push_back(make_log_order(unit, pair, race_line(race, amount)));
        };
        l.money_returned = [&orders, pair](const unit::unit_t& defeated, int32_t amount) {
            if (amount != 0)
                orders.push_back(make_log_order(defeated, pair, unit_line(kReturnedLine, defeated, amount)));
        };
        l.dp_gained = [&orders, system, &other](int32_t amount) {
            // Without a current player unit no DP orders are made.
            if (const auto player = party_of(*system).current_player_unit()) make_dp_orders(*player, orders, amount, other);
        };
        l.valet_turn_changed = [&orders, &unit, pair](int32_t race, int32_t a, int32_t b) {
            if (a != 0) orders.push_back(make_change_valet_turn(unit, pair, race, a, b));
        };
        l.level_changed = [&orders, &other](const unit::unit_t& gainer, const unit::unit_t& defeated,
                                            const unit::level_result_t& result, int32_t old_level, bool first) {
            make_levelup_orders(orders, gainer, &defeated, result, other, old_level, first);
        };
        l.item_dropped = item_drop_into_orders(orders, items_of(*system));
        l.conditions_changed = [&orders](const unit::unit_t& source, const unit::unit_t& target,
                                         const std::vector<info::conditioninf_t>& conditions,
                                         const std::vector<uint32_t>& added, const std::vector<uint32_t>& current) {
            make_condition_orders(orders, source, target, conditions, added, current);
        };
        l.darkness = [&orders, system, pair, shown] { (void)make_show_dark(*system, orders, pair, shown); };
        // No defeating record is passed, so its bit 0 cannot hold back the DP here.
        defeat_unit(participation, *enemy, nullptr, reason, l);
    }
    // A quiet defeat has the unit as actor even when shown is false: reason 6 with shown false
    // gives the unit form, reason 0 with shown false gives the main container.
    orders.push_back(make_fall_order(unit, fall_value, shown || reason == kQuietDefeat));
}

// Removes a unit without running defeat_unit, so nothing is granted. Darkness from passive 131 is
// handled here instead, and its orders follow the fall order rather than precede it.
void make_dead_to_hide(act::order_list_t& orders, unit::unit_t& unit, const std::shared_ptr<unit::unit_t>& other,
                       int32_t fall_value) {
    // Read before record_fallen_valet, which calls actor_call on a valet, so the answer is the one
    // from before that call.
    const bool darkness = unit.has_passive(info::passive{131});
    record_fallen_valet(unit);
    orders.push_back(make_fall_order(unit, fall_value, true));
    if (darkness)
        if (system_t* system = unit.system()) (void)make_show_dark(*system, orders, other.get(), true);
}

// Saves a valet with passive 134 into the dungeon's parsed body; other units are not recorded, and
// without a parsed body nothing is saved.
void record_fallen_valet(unit::unit_t& valet) {
    auto* v = dynamic_cast<unit::valet_unit_t*>(&valet);
    if (v && v->has_passive(info::passive{134})) {
        data::dungeon_data_t& record = data::dungeon_data();
        if (data::dungeon_body_t* body = record.parsed()) {
            const data::valet_t& saved = v->valet_record();
            auto fallen = std::make_unique<data::fallen_valet_t>();
            fallen->x = v->cell_area().x0;
            // The saved y is the floor's z coordinate; both values come from the x0, z0 corner of
            // the cell area.
            fallen->y = v->cell_area().z0;
            fallen->dir = v->dir();
            fallen->level = saved.level;
            fallen->best_level = saved.best_level;
            fallen->exp = saved.exp;
            fallen->race = v->info_id();
            fallen->value = v->spawn_value();
            // There is one slot, so a later valet replaces the one saved before.
            body->fallen_valet = std::move(fallen);
            // The parsed body has just changed, so the blob is marked as no longer valid.
            record.blob_valid = 0;
        }
    }
    // Runs for every valet, recorded or not, and only after the state above has been copied.
    if (v) v->actor_call();
}

// The capture path. It grants its rewards directly instead of through defeat_unit, and returns at
// once for an enemy without a system or for a fixed object.
void apply_defeats(act::action_t& act, const uint8_t* participation, unit::enemy_unit_t& defeated, int32_t rank) {
    system_t* system = defeated.system();
    if (!system || (defeated.info() && (rec_u8(defeated.info(), 0x46) & 0x02))) return;
    items_of(*system).defeat_this_turn = true;
    defeat_listeners_t l = in_action_set(act, *system, nullptr);
    // The player's line names the captured enemy, any other gainer's line names the gainer. Unlike
    // the listeners they replace, the ones for experience, youriki and money also log an amount of
    // 0.
    l.exp_gained = [&act](const unit::unit_t& gainer, const unit::unit_t& enemy, int32_t amount) {
        const bool player = (gainer.side_byte() & 0x01) != 0;
        log_into(act, player ? unit_line(kPlayerGainedLine, enemy, amount) : unit_line(kGainedLine, gainer, amount));
    };
    l.level_changed = [&act](const unit::unit_t& gainer, const unit::unit_t&, const unit::level_result_t& result,
                             int32_t old_level, bool first) {
        show_levelup(act, gainer, result, old_level, first, nullptr);
    };
    l.youriki_gained = [&act](int32_t race, const unit::unit_t&, int32_t amount) {
        log_into(act, race_line(race, amount));
    };
    l.money_returned = [&act](const unit::unit_t& enemy, int32_t amount) {
        log_into(act, unit_line(kReturnedLine, enemy, amount));
    };

    // Rank 1 or lower gives no experience. From rank 2 the value is scaled before the shares are
    // worked out: a value of 40 with configuration 25 at 0.5 hands 20 to distribute_exp.
    if (rank >= 2)
        if (const double value = defeat_exp_value(defeated); value > 0.0)
            distribute_exp(*system, participation, defeated, l.exp_gained, l.level_changed,
                           value * btConfig::get_double(25, 1.0));
    // This DP depends on neither the rank nor who took part; it needs a nonzero enemy byte and a
    // nonempty avalet set.
    if (defeated.enemy_byte() != 0 && !data::int_set_cache_get(data::int_set_section::avalet).value.empty())
        if (const int32_t dp = played_floor_of(*system).scaled_config(51); dp > 0) show_dp(act, *system, dp);
    // A null or zero participation skips youkon, youriki and money, but the carried items below
    // still drop.
    if (participation && *participation != 0) {
        add_defeat_youkon(*system, defeated);
        grant_youriki(*system, defeated, true, l.youriki_gained);
        return_money(defeated, l.money_returned);
    }
    std::deque<data::item_t> carried;
    // Swapping empties the enemy's own list before anything is placed, so the same items cannot be
    // dropped from it again.
    carried.swap(defeated.record_mut().carried);
    // One holder serves all the drops of this capture, where an ordinary defeat makes a discard
    // for each item.
    auto holder = std::make_shared<int32_t>(0);
    bool placed = false;
    for (const data::item_t& item : carried) {
        if (item.id == 0) continue;
        // The call is made for every item with an id, even once placed is true. If the second of
        // three finds no place, the third is still tried and placed stays true.
        placed |= drop_at_free_cell(
            defeated, item, 5,
            [system, &holder](const unit::unit_t&, const std::shared_ptr<unit::litem_t>& dropped,
                              const std::shared_ptr<order_chain_i>& container, std::shared_ptr<void>) {
                if (dropped) items_of(*system).item_actor_waits(container, *dropped, holder, kCaptureItemWait);
            });
    }
    if (placed) {
        auto discard = std::make_unique<act::discard_object_t<7>>();
        // Owns the holder but points at no object: the discard only keeps the holder alive.
        discard->object = std::shared_ptr<unit::object_t>(holder, nullptr);
        act.suborders.push_back(std::move(discard));
    }
}

// The returned function refers to act and items, so it must not outlive either. A drop without an
// item is ignored.
item_drop_fn item_drop_into_action(act::action_t& act, floor_items_t& items) {
    return [&act, &items](const unit::unit_t&, const std::shared_ptr<unit::litem_t>& item,
                           const std::shared_ptr<order_chain_i>& container, std::shared_ptr<void> holder) {
        if (!item) return;
        // The holder is passed on here before it is moved into the discard; in the other order
        // this call would receive an empty pointer.
        items.item_actor_waits(container, *item, holder, kItemWait);
        auto discard = std::make_unique<act::discard_object_t<7>>();
        discard->object = holding(item, std::move(holder));
        act.suborders.push_back(std::move(discard));
    };
}

// Same handling as in an action, except that the discard becomes an order of its own, made with
// the dropper.
item_drop_fn item_drop_into_orders(act::order_list_t& orders, floor_items_t& items) {
    return [&orders, &items](const unit::unit_t& dropper, const std::shared_ptr<unit::litem_t>& item,
                              const std::shared_ptr<order_chain_i>& container, std::shared_ptr<void> holder) {
        if (!item) return;
        items.item_actor_waits(container, *item, holder, kItemWait);
        orders.push_back(make_discard(dropper, holding(item, std::move(holder))));
    };
}

}  // namespace dunvel::battle::logic
