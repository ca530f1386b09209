/*
 * Identifies unknown items in the bag and moves money or one item from a victim to a thief. Each
 * apply refuses a subject below level 2 or a target its own is_hit turns down, then, for a theft,
 * splits by the victim's side into the party's bag or purse and what an enemy carries. The two
 * halves meet again in give_money and give_loot, which credit the thief, flag the subject and
 * write the success line. Hit verdicts for thefts are kept per unit id in the action's hit_memo,
 * so a later apply answers as the first test did. Bag, purse and the run's generator states are
 * shared data, so the order of draws and writes below matters.
 */
#include "battle/rules/taking_rules.h"

#include "battle/floor/unit_controllers.h"
#include "battle/events/order_builders.h"
#include "battle/rules/action_callbacks.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/floor/battle_seed.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/unit.h"
#include "battle/rules/hit_tests.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/rule_utils.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dropped_tables.h"
#include "data/dungeon_body.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/item_rolls.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/unit_params.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <vector>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kPartyMoneySlot = 3;
constexpr info::passive kKeepsBelongings{12};
constexpr uint32_t kStateBits = 0x18, kIdentified = 0x10;
// A thief that took something keeps fleeing for this many turns at least.
constexpr int32_t kFleeTurns = 10;

// Without an act the line is dropped and nothing else changes: appraisals and thefts still take
// effect.
void take_log(action_t& action, btText::message_t& m) {
    if (action.act) (void)action.act->push_show_log4_b(btText::narrow_text(m));
}
void take_log_plain(action_t& action, int32_t text) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    take_log(action, m);
}
void take_log_item(action_t& action, int32_t text, const data::item_t& item) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    data::item_display_name(m, item);
    take_log(action, m);
}
void take_log_unit(action_t& action, int32_t text, const unit::unit_t& unit) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, unit);
    take_log(action, m);
}
void take_log_amount(action_t& action, int32_t text, const unit::unit_t* unit, int32_t amount) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    if (unit) unit::tagged_unit_name(m, *unit);
    btText::fill_num(m, amount);
    take_log(action, m);
}

// Clears both state bits before setting one, so an item cannot hold two states at once; the other
// flags survive. Example: 0x0B loses 0x08 and gains 0x10, giving 0x13.
void mark_identified(data::item_t& item) { item.flags = (item.flags & ~kStateBits) | kIdentified; }

// Hands out the run body for writing. The callers draw from its generators and so change it, which
// is why blob_valid is cleared here; give_loot, which just reads the knowledge map, goes to
// parsed() directly. Null when there is no parsed body, and each caller has to handle that.
data::dungeon_body_t* run_body() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (body) record.blob_valid = 0;
    return body;
}

// has_money tests this amount and from_party takes it, so both must keep using the same formula
// and the victim's level, not the thief's.
int32_t amount_for(const info::skillinf_t& record, int32_t level) {
    const std::array<int32_t, 3> p = record.params();
    return data::rate_by_level(p[0], p[1], record.rate_value(), level);
}

// Any nonzero side byte counts, whichever bit is set; zero sends the callers on to their
// enemy_unit_t cast.
bool party_side(const unit::unit_t& unit) { return unit.side_byte() != 0; }

}  // namespace

int32_t party_money() { return std::max(data::ivalue(kPartyMoneySlot), 0); }

int32_t money_cap() { return btConfig::get_int(9, 99999999); }

int32_t appraise_verdict(action_t& action, has_is_hit_t&, actor_state_t& target) {
    return appraise_resists(action, target, action.record);
}

bool appraise_t::is_hit(actor_state_t& target) { return appraise_verdict(*this, *this, target) == 0; }

// A NaN rate selects the identify-everything form, which tests the hit first and reports success
// even when nothing was unknown. A numeric rate identifies one drawn item and, besides it, the
// other bag entries with the same id.
bool appraise_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (std::isnan(record.rate_value())) {
        if (subject.level < 2 || !is_hit(target)) return false;
        bool changed = false;
        for (data::item_t& item : data::items().value.records) {
            if (item.is_identified()) continue;
            if (shared_ids) shared_ids->insert(item.id);
            if (item.id != 0) mark_identified(item);
            changed = true;
            take_log_item(*this, 98, item);
        }
        // The marks above were written through items(); items_mut() is called afterwards for its
        // effect alone, and just when an item changed.
        if (changed) (void)data::items_mut();
        return true;
    }
    // Holds places in the bag, not items, so the drawn entry can be found again through
    // items_mut() below. Nothing may add or remove bag entries in between.
    std::vector<size_t> unknown;
    const auto& records = data::items().value.records;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].is_unidentified()) unknown.push_back(i);
    // Leaves before run_body(), so an appraisal with nothing to identify spends no draw.
    if (unknown.empty()) {
        take_log_plain(*this, 147);
        return false;
    }
    // The item is drawn before the hit test, hit or miss.
    data::dungeon_body_t* body = run_body();
    // The range includes both ends. With unknown = {1, 4, 6}, last is 2 and a draw of 2 picks bag
    // place 6. Without a run body the first unknown entry is taken.
    const int32_t last = static_cast<int32_t>(unknown.size()) - 1;
    const size_t drawn = unknown[static_cast<size_t>(body ? random_int({0, last}, body->appraisal) : 0)];
    if (subject.level < 2 || !is_hit(target)) {
        take_log_plain(*this, 148);
        return false;
    }
    std::vector<data::item_t>& bag = data::items_mut().records;
    const int32_t id = bag[drawn].id;
    if (shared_ids) shared_ids->insert(id);
    // Knowledge belongs to the kind: each entry with this id is marked, and identify_kind is told
    // of the id as well. Id 0 names no kind and is left out of both.
    if (id != 0) {
        for (data::item_t& item : bag)
            if (item.id == id) mark_identified(item);
        (void)data::identify_kind(id);
    }
    take_log_item(*this, 98, bag[drawn]);
    return true;
}

int32_t take_t::money_room(const unit::unit_t& unit) {
    // A purse already above the cap gives 0, not a negative room.
    if (party_side(unit)) return std::max(money_cap() - party_money(), 0);
    if (const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&unit)) {
        const auto& r = enemy->record();
        if (!r.has_amount) return INT32_MAX;
        // The inner max matters: subtracting a negative amount from INT32_MAX would overflow.
        return std::max(INT32_MAX - std::max(r.amount, 0), 0);
    }
    return 0;
}

bool take_t::can_take(const unit::unit_t& thief, const unit::unit_t& victim) {
    // The side tests differ by role: bit 0x01 bars a thief, bit 0x02 bars a victim. A victim with
    // bit 0x01 alone passes and is robbed through from_party.
    if (victim.is_object_like() || (thief.side_byte() & 0x01) || (victim.side_byte() & 0x02)) return false;
    if (money_room(thief) < 1) return false;
    if (const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&thief))
        if (enemy->record().has_amount && enemy->record().amount > 0) return false;
    return true;
}

bool take_t::has_money(const unit::unit_t& victim, const info::skillinf_t& record) {
    // Comes first because a record that yields nothing at this level makes the victim's purse
    // irrelevant.
    if (amount_for(record, victim.level()) <= 0) return false;
    if (party_side(victim)) return party_money() > 0;
    if (const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&victim)) return enemy->carried_amount(&record) > 0;
    return false;
}

bool take_t::is_hit(actor_state_t& target) {
    // Asked on each call and kept out of the memo, since it depends on what the thief holds at
    // this moment. The memo stores just the has_money verdict, 0 for a hit.
    if (!actor || !actor->raw || !take_t::can_take(*actor->raw, *target)) return false;
    const uint32_t key = target->id();
    if (const auto it = hit_memo.find(key); it != hit_memo.end()) return it->second == 0;
    const int32_t verdict = has_money(*target, record) ? 0 : 1;
    hit_memo.emplace(key, verdict);
    return verdict == 0;
}

bool take_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (subject.level < 2 || !is_hit(target)) return false;
    unit::unit_t& victim = *target;
    if (party_side(victim)) return from_party(subject, target);
    auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&victim);
    if (!enemy) return false;
    // The enemy pays before give_money runs, the reverse of from_party. The thief's room is passed
    // along so that the amount can be held to what the thief can carry.
    const int32_t amount = enemy->take_carried_amount(&record, money_room(*actor->raw));
    if (give_money(subject, amount)) return true;
    take_log_unit(*this, 218, *actor->raw);
    return false;
}

bool take_t::from_party(act::subject_t& subject, actor_state_t& target) {
    unit::unit_t& thief = *actor->raw;
    if (target->has_passive(kKeepsBelongings)) {
        take_log_unit(*this, 218, thief);
        return false;
    }
    const int32_t money = party_money();
    // The purse limits the loss: a formula amount of 500 against 320 held takes 320 and leaves 0.
    // An amount of 0 or less is refused by give_money and ends in the 218 line.
    const int32_t amount = std::min(amount_for(record, target->level()), money);
    if (!give_money(subject, amount)) {
        take_log_unit(*this, 218, thief);
        return false;
    }
    // Written after give_money succeeds, so a refused theft leaves the purse as it was.
    data::set_ivalue(kPartyMoneySlot, money - amount);
    return true;
}

bool take_t::give_money(act::subject_t& subject, int32_t amount) {
    if (amount <= 0 || !actor || !actor->raw) return false;
    unit::unit_t& thief = *actor->raw;
    if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&thief)) {
        // The enemy reports how much it accepted, and that figure, not the requested one, is
        // logged.
        const int32_t got = enemy->add_carried_amount(amount);
        if (got <= 0) return false;
        subject.money_taken = 1;
        take_log_amount(*this, 217, &thief, got);
        // Lengthens a short flight and never cuts a longer one: 4 turns become 10, 14 stay 14.
        thief.ai().retreat = std::max(thief.ai().retreat, kFleeTurns);
        return true;
    }
    if (!party_side(thief)) return false;
    const int64_t m = party_money();
    // The log shows the real gain. With 99999900 held, 500 offered and the default cap 99999999, n
    // is the cap and 99 is reported. At or above the cap the gain is not positive, so nothing is
    // written and the theft fails.
    const int64_t n = std::min<int64_t>(money_cap(), m + amount);
    if (n - m <= 0) return false;
    data::set_ivalue(kPartyMoneySlot, static_cast<int32_t>(n));
    subject.money_taken = 1;
    take_log_amount(*this, 216, &thief, static_cast<int32_t>(n - m));
    return true;
}

// Runs the same two tests as take_t::is_hit but without an action or its memo, so it reflects the
// present state at each call.
int32_t take_usable(const unit::unit_t& thief, const unit::unit_t& victim, const info::skillinf_t& record) {
    return take_t::can_take(thief, victim) && take_t::has_money(victim, record) ? 0 : 1;
}

namespace {

constexpr int32_t kCoinCategory = 0x21000060;
// Replaces the category weight and is not added to it: a worn piece of category 0x21000020 weighs
// 20, an unworn one 3.
constexpr double kWornWeight = 20.0;

// Built with the program, before any theft.
const std::map<int32_t, double> kTheftWeights{
    {0x21000020, 3.0},  {0x21000021, 3.0}, {0x21000022, 3.0},  {0x21000023, 3.0},
    {0x21000024, 3.0},  {0x21000030, 6.0}, {0x21000040, 10.0}, {0x21000060, 20.0},
    {0x21000061, 10.0}, {0x21000062, 1.0}, {0x21000063, 10.0}, {0x21000050, 3.0}};
const std::map<int32_t, double>& steal_theft_weights() { return kTheftWeights; }

// What an ordinary thief may find on an enemy that carries nothing: one
// category drawn evenly from these rows.
constexpr std::array<int32_t, 13> kFoundCategories{0x21000020, 0x21000021, 0x21000022, 0x21000023, 0x21000024,
                                                   0x21000030, 0x21000030, 0x21000040, 0x21000060, 0x21000061,
                                                   0x21000061, 0x21000062, 0x21000062};
constexpr info::passive kObjectAura{79};

// An empty unit record counts as an ordinary thief. The trait decides the loot filter in has_loot,
// from_party and from_enemy, so these must agree on it.
bool steal_coin_thief(const info::unitinf_t& thief) { return thief && (thief.flags_d() & 0x02) != 0; }

// count_or_owner has two meanings: the wearer for equipment, the stack size for other items. The
// is_equipment test must come first, or each ordinary stack would look worn.
bool steal_worn(const data::item_t& item) { return item.is_equipment() && item.count_or_owner != 0; }
// A worn cursed piece cannot be taken off, nor stolen.
bool steal_held(const data::item_t& item) { return steal_worn(item) && item.is_cursed(); }

int32_t steal_bag_limit() { return btConfig::get_int(0, 15); }

}  // namespace

double theft_weight(int32_t category) {
    const auto it = steal_theft_weights().find(category);
    return it == steal_theft_weights().end() ? 0.0 : it->second;
}

bool steal_t::can_steal(const unit::unit_t& thief, const unit::unit_t& victim) {
    if (victim.is_object_like() || (thief.side_byte() & 0x01) || (victim.side_byte() & 0x02)) return false;
    // Counts bag entries, not pieces, so a stack fills one place: with the default limit 15, a bag
    // of 14 entries still admits a thief of the party.
    if (party_side(thief)) return static_cast<int32_t>(data::items().value.records.size()) < steal_bag_limit();
    if (const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&thief))
        return (enemy->enemy_byte() & 0x02) || !enemy->any_carried_item([](const data::item_t&) { return true; });
    return false;
}

bool steal_t::has_loot(const unit::unit_t& victim, const info::skillinf_t&, const info::unitinf_t& thief) {
    const bool coin = steal_coin_thief(thief);
    if (party_side(victim)) {
        const auto& bag = data::items().value.records;
        // Worn cursed pieces are excluded here and again in from_party; a bag holding nothing else
        // is a miss.
        return std::any_of(bag.begin(), bag.end(),
                           [coin](const data::item_t& item) { return usable_stack{coin}(item) && !steal_held(item); });
    }
    if (const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&victim)) {
        const auto& ai = enemy->ai_controller();
        // A coin thief may try an enemy with empty hands, because from_enemy can fall back on
        // found_item. Once has_stolen is set, this shortcut closes and the enemy must really carry
        // something usable. An enemy without an AI controller counts as not yet stolen from.
        if (coin && !(ai && ai->has_stolen)) return true;
        return enemy->any_carried_item(usable_stack{coin});
    }
    return false;
}

bool steal_t::is_hit(actor_state_t& target) {
    if (!actor || !actor->raw || !can_steal(*actor->raw, *target)) return false;
    const uint32_t key = target->id();
    if (const auto it = hit_memo.find(key); it != hit_memo.end()) return it->second == 0;
    // Remembered for the rest of the action, so loot that changes hands later does not alter the
    // answer for this unit. can_steal stays outside the memo and is asked afresh.
    const int32_t verdict = has_loot(*target, record, actor->raw->info()) ? 0 : 1;
    hit_memo.emplace(key, verdict);
    return verdict == 0;
}

bool steal_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (subject.level < 2 || !is_hit(target)) return false;
    if (party_side(*target)) return from_party(subject, target);
    if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(target.raw)) return from_enemy(subject, target, *enemy);
    return false;
}

bool steal_t::from_party(act::subject_t& subject, actor_state_t& target) {
    unit::unit_t& thief = *actor->raw;
    // Checked before any draw, so a protected victim does not advance the run's item generator.
    if (target->has_passive(kKeepsBelongings)) {
        take_log_unit(*this, 174, thief);
        return false;
    }
    const bool coin = steal_coin_thief(thief.info());
    // Each bag entry the thief may take, weighted; the value is its place in the bag.
    std::vector<weighted_row_t<int32_t>> candidates;
    const auto& bag = data::items().value.records;
    for (size_t i = 0; i < bag.size(); ++i) {
        const data::item_t& item = bag[i];
        // The info test guards the group() calls below, and also drops entries that have no unit
        // record to weigh.
        if (steal_held(item) || !item.info) continue;
        double weight = 0.0;
        // A coin thief gives each coin entry weight 1, so a large stack is no likelier than a
        // single coin. For others a worn piece at 20 competes with, say, an unworn 0x21000030 at
        // 6. Weight 0 keeps an entry out of the candidates.
        if (coin) weight = item.info.group() == kCoinCategory ? 1.0 : 0.0;
        else weight = steal_worn(item) ? kWornWeight : theft_weight(item.info.group());
        if (weight > 0.0) candidates.push_back({weight, static_cast<int32_t>(i)});
    }
    data::dungeon_body_t* body = run_body();
    if (candidates.empty() || !body) {
        take_log_unit(*this, 174, thief);
        return false;
    }
    // Held by reference: the shuffle and the pick both advance the stored state. Swapping them, or
    // drawing in between, would change which item a given state yields.
    rng32_t& generator = body->item;
    weighted_row_t<int32_t>* first = candidates.data();
    weighted_row_t<int32_t>* last = first + candidates.size();
    shuffle_weighted_rows(generator, first, last);
    // Not empty, so the pick always lands on a row.
    const auto index = static_cast<size_t>(*pick_weighted_summed(generator, first, last));
    std::vector<data::item_t>& records = data::items_mut().records;
    data::item_t& source = records[index];
    data::item_t loot = source;
    // A stack of 3 becomes 2 in the bag and 1 in the loot, and its entry stays. A single piece or
    // any equipment leaves with its whole entry.
    if (!source.is_equipment() && source.count_or_owner > 1) {
        --source.count_or_owner;
        loot.count_or_owner = 1;
    } else {
        // The piece is taken off first and copied again, so the loot does not keep its worn state.
        // The copy must also precede the erase, after which source no longer refers to this item.
        if (steal_worn(source)) source.unequip();
        loot = source;
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (loot.is_equipment()) loot.count_or_owner = 0;
    if (!give_loot(subject, loot, 87)) return false;
    // The bag changed under the player: its floor-object contact may have too.
    if (act && (target->side_byte() & 0x01)) {
        unit::unit_t& victim = *target;
        // Must run after the bag has been changed, since the test is about the new contents. An
        // aura order is queued just when the contact differs from before.
        const object_contact_t contact = floor_object_at(victim, victim.log(), victim.has_passive(kObjectAura));
        if (contact.changed) {
            const auto [first, second] = victim.passive_rate_pair();
            (void)act->push_change_aura_so(victim.id(), act::aura_t{2, first, second}, contact.state > 0 ? 1 : 0);
        }
    }
    return true;
}

data::item_t steal_t::found_item(system_t* system, bool coin) {
    if (!system) return {};
    const int32_t floor = floor_record_of(*system) ? floor_record_of(*system)->level : 0;
    const int32_t difficulty = difficulty_of(*system) ? difficulty_of(*system).difficulty() : 0;
    // A missing floor or difficulty record falls back to 0, so rows are still looked up.
    const data::dropped_rows_t rows = data::item_rows_for_floor(floor, difficulty);
    info::unitinf_t found;
    if (coin) {
        data::weighted_list_t list;
        for (const data::dropped_row_t& row : rows.rows) list.push_back({row.weight, static_cast<int32_t>(row.id)});
        // This branch draws from the system's item generator, the other one from the run body's.
        // The full row sum is used, so a row that fails the type test below can still be drawn and
        // then yields nothing.
        found = info::find_unitinf(data::weighted_pick_total(generators_of(*system).item, list, rows.sum));
    } else {
        data::dungeon_body_t* body = run_body();
        if (!body || !data::roll_chance(body->item, btConfig::get_double(91, 0.1))) return {};
        // Categories listed twice come up twice as often: 0x21000030 has 2 chances in 13,
        // 0x21000040 has 1.
        const int32_t category =
            kFoundCategories[static_cast<size_t>(random_int({0, static_cast<int32_t>(kFoundCategories.size()) - 1}, body->item))];
        std::vector<std::pair<double, info::unitinf_t>> kept;
        double total = 0.0;
        for (const data::dropped_row_t& row : rows.rows) {
            const info::unitinf_t unit = info::find_unitinf(static_cast<int32_t>(row.id));
            if (!unit || unit.group() != category) continue;
            kept.emplace_back(row.weight, unit);
            // The total covers the kept rows alone, so their weights share the whole range of the
            // draw.
            total += row.weight;
        }
        // The category may have no row on this floor. The theft then finds nothing, though the
        // chance and category draws have been spent.
        if (kept.empty()) return {};
        // Walks the rows, subtracting each weight passed. Weights 2, 3, 5 give a total of 10; a
        // draw of 0.6 makes r = 6, then 4, then 1, and 5 > 1 takes the third row. The last row is
        // preset in case rounding leaves r at or above every weight.
        double r = canonical32(body->item) * total;
        found = kept.back().second;
        for (const auto& [weight, unit] : kept) {
            if (weight > r) {
                found = unit;
                break;
            }
            r -= weight;
        }
        // Found on the floor, so made as the floor's items are: a full stack,
        // or equipment with its rolled appends, level and curse.
        if (!found || found.type() < 6 || found.type() > 11) return {};
        return items_of(*system).roll_new_item(found);
    }
    // Reached by the coin branch alone. Units outside types 6 to 11 are refused and an empty item
    // is returned, which from_enemy reads as no loot.
    if (!found || found.type() < 6 || found.type() > 11) return {};
    return data::item_t(found, 0);
}

bool steal_t::from_enemy(act::subject_t& subject, actor_state_t&, unit::enemy_unit_t& enemy) {
    unit::unit_t& thief = *actor->raw;
    const bool coin = steal_coin_thief(thief.info());
    // An id of 0 means nothing carried matched the filter, and the search in found_item follows.
    data::item_t loot = enemy.take_carried_item_if(usable_stack{coin});
    if (loot.id == 0) loot = found_item(thief.system(), coin);
    if (loot.id == 0) return false;
    // Set on the victim, not the thief, and once loot exists. has_loot reads it to stop a coin
    // thief from drawing on found_item again and again.
    enemy.ai().has_stolen = true;
    return give_loot(subject, loot, 149);
}

// The item comes by value, so clearing its owner or marking it identified affects the copy that is
// carried, added and logged, not the caller's.
bool steal_t::give_loot(act::subject_t& subject, data::item_t item, int32_t text) {
    if (item.id == 0 || !actor || !actor->raw) return false;
    unit::unit_t& thief = *actor->raw;
    if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&thief)) {
        if (item.is_equipment()) item.count_or_owner = 0;
        enemy->carry_item(item);
        subject.item_stolen = 1;
        take_log_item(*this, text, item);
        thief.ai().retreat = std::max(thief.ai().retreat, kFleeTurns);
        return true;
    }
    if (!party_side(thief) || steal_worn(item)) return false;
    data::item_list_t& bag = data::items_mut();
    // Asked before the flag, the mark and the add, so a full bag leaves all three undone.
    if (bag.can_add(item) != data::item_result::ok) return false;
    // A kind the party has identified in this run comes into the bag known.
    if (item.is_unidentified())
        if (data::dungeon_body_t* body = data::dungeon_data().parsed();
            body && data::item_knowledge(body->knowledge_map(), item.id).state == 2)
            mark_identified(item);
    (void)bag.add(item);
    subject.item_stolen = 1;
    take_log_item(*this, 149, item);
    return true;
}

int32_t steal_usable(const unit::unit_t& thief, const unit::unit_t& victim, const info::skillinf_t& record,
                     int32_t flag) {
    // A possible theft wins over the special answer: a thief with enemy bit 0x02 and flag 1 still
    // gets 0 when there is loot, and 2 just when there is none or can_steal refuses.
    if (steal_t::can_steal(thief, victim) && steal_t::has_loot(victim, record, thief.info())) return 0;
    return (thief.enemy_byte() & 0x02) && flag == 1 ? 2 : 1;
}

}  // namespace dunvel::battle::logic
