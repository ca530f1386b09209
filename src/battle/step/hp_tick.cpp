/*
 * Moves a unit through the upkeep part of a turn: its conditions advance, its HP gains and losses
 * are worked out and logged, and the result is applied. turn_hp_tick collects signed amounts by
 * cause into two maps, adjusts them and hands them to the push functions, which fill the caller's
 * tally and append log orders. make_speak_and_dead_anime later sets the HP from that tally, shows
 * the pop-ups and, when the HP has run out, appends the fall. The tally must therefore be the same
 * object from the first line to that call.
 */
#include "battle/step/hp_tick.h"

#include "battle/orders/act_orders.h"
#include "battle/rules/attack_damage.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/condition_rules.h"
#include "battle/events/event_makers.h"
#include "battle/floor/lower.h"
#include "battle/events/order_builders.h"
#include "battle/events/outcome_orders.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/step/turn_support.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "data/run_records.h"
#include "data/dungeon_body.h"
#include "engine/view_snapshot.h"
#include "platform/d3dx9.h"
#include "platform/d3dx9/d3dx9_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kTextGroup = 2;
constexpr int32_t kPoison = 0x24000001;
constexpr int32_t kRegenerate = 0x24000004;
constexpr int32_t kHug = 0x24000007;
// These negative keys share the amount maps with condition ids, so that causes which are no
// condition can be summed and then logged by the same code.
constexpr int32_t kKeyContact = -3;
constexpr int32_t kKeyData = -2;
constexpr int32_t kKeyHazardA = -4;
constexpr int32_t kKeyHazardB = -5;
constexpr int32_t kHazardKindA = 1015;
constexpr int32_t kHazardKindB = 1016;
constexpr int32_t kAttackKind = 2;
constexpr int32_t kAnyArgument = static_cast<int32_t>(0x80000000u);

constexpr info::passive kRestoring{135};
constexpr info::passive kAbsoluteRows{22};
constexpr info::passive kFractionRows{23};
constexpr info::passive kPartnerDrain{74};
constexpr info::passive kFactorRows{44};
constexpr info::passive kPoisonHeals{124};
constexpr info::passive kPoisonImmune{76};

constexpr uint32_t kCapDamageOverTime = 0x10;
constexpr uint32_t kKeepPartyAlive = 0x04;

// Message ids of the lines.
constexpr int32_t kDamageData = 160, kDamageOther = 14, kDamagePoison = 15, kDamageHug = 151;
constexpr int32_t kDamageHazardA = 161, kDamageHazardB = 279;
constexpr int32_t kHealOther = 16, kHealPoison = 159, kHealRegenerate = 133;
constexpr int32_t kTrapsExpired = 164;
constexpr int32_t kFellParty = 105, kFellBoss = 141, kFellOther = 106;

using amounts_t = std::map<int32_t, double>;

uint32_t rule_flags(const unit::unit_t& unit) {
    const system_t* system = unit.system();
    // A unit without a system, or a system without a difficulty record, has no flags, so neither
    // the damage cap nor the keep-alive rule applies to it.
    return system && difficulty_of(*system) ? difficulty_of(*system).rule_flags() : 0u;
}

bool is_party(const unit::unit_t& unit) { return unit.side_byte() != 0; }

// Column c1, then c2 when the rate of c1 is above 0.
double column_rate(const unit::unit_t& unit, const info::passiveinf_t& row) {
    const uint8_t enemy = unit.enemy_byte(), side = unit.side_byte();
    // Bit 0x02 of the enemy byte picks the third column, any other non-zero value the second, and
    // 0 the first. With an enemy byte of 0x05, c1 is 1 and c2 is 2, so rates of 0.1, 0.2 and 0.05
    // answer 0.05; had the second been -0.2, that would be the answer.
    const int c1 = (enemy & 0x02) ? 2 : (enemy != 0 ? 1 : 0);
    const int c2 = ((enemy & 0x04) || (side & 0x0C)) ? 2 : c1;
    const float rates[3] = {row.param_a(), row.param_b(), row.param_c()};
    const float rate = rates[c1];
    return rate > 0.0f ? rates[c2] : rate;
}

// Files a signed amount under its key, positive in gain and negative in loss; 0 and NaN go
// nowhere. Contact keeps the strongest amount where other keys add up: -3 and -5 give -5 for
// contact but -8 for poison.
void fold_amount(amounts_t& gain, amounts_t& loss, int32_t key, double v) {
    if (key == kKeyContact) {
        if (v > 0.0) {
            auto [it, fresh] = gain.try_emplace(key, v);
            if (!fresh) it->second = std::max(it->second, v);
        } else if (v < 0.0) {
            auto [it, fresh] = loss.try_emplace(key, v);
            if (!fresh) it->second = std::min(it->second, v);
        }
        return;
    }
    if (v > 0.0)
        gain[key] += v;
    else if (v < 0.0)
        loss[key] += v;
}

std::shared_ptr<unit::unit_t> shared_unit(unit::unit_t& unit) {
    // shared_from_this throws when no shared_ptr owns the unit, so the functions that come through
    // here need a unit held that way.
    return std::static_pointer_cast<unit::unit_t>(unit.shared_from_this());
}

// The attack damage of `record` from `source` on `target`; NaN when it
// cannot be computed.
double attack_on(unit::unit_t& source, unit::unit_t& target, const info::skillinf_t& record,
                 const info::unitinf_t& user_info) {
    actor_state_t attacker(shared_unit(source));
    actor_state_t defender(shared_unit(target));
    // The passives are read from the source, while user_info comes from the caller: the hugging
    // unit's own info for a hug, the floor object's for a hazard.
    passive_source_t passives{nullptr, &source};
    damage_request_t request;
    request.record = record;
    request.user_info = user_info;
    request.target_hp = defender.hp_figure_clamped();
    damage_result_t result;
    if (!attack_damage(attacker, passives, defender, request, result)) return std::nan("");
    return result.amount;
}

string_t trimmed(const string_t& text) {
    // Trims the end alone. A variant made up of blanks becomes empty, which is what ends the loop
    // in push_heal_lines.
    std::string s(text.c_str());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return string_t(s);
}

string_t line_text(const unit::unit_t& unit, int32_t message, int32_t variant, int32_t number) {
    btText::message_t m;
    btText::begin_message(m, message, variant);
    // A message without text answers an empty string before any name or number is filled in.
    if (m.text.empty()) return {};
    unit::tagged_unit_name(m, unit);
    btText::fill_num(m, number);
    btText::fill_col(m, u"[]");
    return btText::narrow_text(m);
}

// How many variants the message has: its list's length, else 1.
int32_t variant_count(int32_t message) {
    btText::load();
    const auto& groups = btText::table();
    const auto group = groups.find(kTextGroup);
    // The fallback of 1 still lets the caller try variant 0, whose empty text then stops it.
    if (group == groups.end()) return 1;
    const auto list = group->second.variants.find(message);
    if (list == group->second.variants.end() || list->second.empty()) return 1;
    return static_cast<int32_t>(list->second.size());
}

void sound_at(act::order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* commander, const char* name) {
    orders.push_back(make_se_speak(commander, unit, unit, {}, name));
}

// Shows what an extended advance reports beyond the unit's own conditions: expired floor
// conditions, expired traps and traps still counting. The three parts are independent, and more
// than one can add orders in the same call.
void present_extended(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander,
                      const unit::advance_conditions_result_ex& result) {
    system_t* system = unit.system();
    if (result.floor_conditions_expired && system) {
        uint32_t signs = 0;
        // The marker order takes both the flags that expired and the union of those that the floor
        // still carries.
        for (const auto& pair : field_state_of(*system).pairs) signs |= pair.flags;
        make_upd_marker_with_log(orders, unit, result.expired_flags, signs,
                                 static_cast<int32_t>(field_state_of(*system).merged()[0]), commander);
    }
    if (result.traps_expired) {
        // One log line stands for all the expired traps, followed by a delete order for each of
        // them.
        orders.push_back(make_log_order(unit, commander, btText::text_or(kTextGroup, kTrapsExpired, 0)));
        for (const auto& trap : result.expired_traps)
            if (trap) orders.push_back(make_del_unit_actor(trap->id()));
    }
    for (const auto& trap : result.counting_traps) {
        // The remaining count exists on ltrap_t, so any other object in the list is passed over.
        const auto* counted = dynamic_cast<const unit::ltrap_t*>(trap.get());
        if (!counted) continue;
        orders.push_back(make_footer(commander, unit, trap->id(), string_t(std::to_string(counted->remaining))));
    }
}

void valets_lose_player_conditions(unit::unit_t& player, act::order_list_t& orders, const unit::unit_t* commander,
                                   const std::vector<uint32_t>& removed) {
    system_t* system = player.system();
    if (!system || removed.empty()) return;
    // The valets are copied out as owning pointers first, so the hook called below can change the
    // unit map without upsetting a walk over it.
    std::vector<std::shared_ptr<unit::unit_t>> valets;
    for (const auto& [id, held] : units_of(*system))
        if (held && (held->side_byte() & 0x02)) valets.push_back(held);
    for (const auto& valet : valets) {
        bool changed = false;
        std::vector<uint32_t> before;
        for (const uint32_t id : removed) {
            const unit::condition_ids_t erased = valet->erase_condition(id);
            // Taken from the first erase that changed something, so the hook gets the list as it
            // stood before any removal. If conditions 7 and 8 both go, the list is the one from
            // before 7 went, not the one between the two.
            if (erased.changed && !changed) before = erased.earlier_ids;
            changed = changed || erased.changed;
        }
        if (!changed) continue;
        turn_hooks().on_conditions_changed(orders, *valet, before, valet->fold_kind_passives(), commander);
        orders.push_back(make_actor_condition_of_unit(*valet, valet->id(), valet->passive_ids(), valet->sorted_ids()));
    }
}

}  // namespace

// Lets a unit's conditions run one step and appends the orders for what changed. Conditions that
// passive 135 restores are put back first, so they are in place when the step runs. With
// no_advance the restoring and the shift of the special lists still happen, but no condition
// advances and no order is appended here.
void advance_conditions_orders(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander,
                               bool no_advance) {
    if (unit.has_passive(kRestoring)) {
        for (const auto& [row, count] : unit.passives_of_kind(kRestoring)) {
            const int32_t id = row.target_id();
            // A condition the unit still holds is left as it is, so its duration is not started
            // anew.
            if (unit.kind_has_id(static_cast<uint32_t>(id))) continue;
            const info::conditioninf_t condition = data::conditioninf_find(id);
            if (!condition) continue;
            (void)put_condition(unit, unit, condition, 0, kTableDuration, -1);
        }
    }
    std::unique_ptr<unit::advance_conditions_result_t> result;
    if (!no_advance) result = unit.advance_conditions();

    if (const auto& ai = unit.ai_controller(); ai && ai->special_lists) {
        // The second list takes the place of the first. A moved-from container has an unspecified
        // content, so the clear is what makes the second surely empty.
        ai->special_lists->first = std::move(ai->special_lists->second);
        ai->special_lists->second.clear();
    }
    if (!result) return;

    if (result->changed) {
        turn_hooks().on_conditions_changed(orders, unit, result->changes, unit.fold_kind_passives(), commander);
        orders.push_back(make_actor_condition_of_unit(unit, unit.id(), unit.passive_ids(), unit.sorted_ids()));
    }
    // The step may answer the plain result type; the floor and trap parts are shown when it is the
    // extended one.
    if (const auto* ex = dynamic_cast<const unit::advance_conditions_result_ex*>(result.get()))
        present_extended(unit, orders, commander, *ex);
    // Conditions that the player lost in this step are taken from the valets as well.
    if (unit.is_player()) valets_lose_player_conditions(unit, orders, commander, result->player_changes);
}

// Works out one tick of HP changes without touching the HP. Gains and losses are first gathered by
// key from passives, hug partner and floor hazards, then capped and multiplied, and finally split
// into log lines that add to the tally. modes selects the condition and hazard parts separately,
// and skip leaves the tally untouched. The order of the stages matters, since each works on what
// the one before left in the maps.
void turn_hp_tick(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander, hp_tally_t& tally,
                  int32_t, uint32_t modes, bool skip) {
    if (skip) return;
    amounts_t gain, loss;
    log_t& controller = unit.log();

    const std::vector<uint32_t> held = unit.fold_kind_passives();
    if ((modes & kTickConditions) && (controller.object_contact > 0 || !held.empty())) {
        const data::passive_counts_t fractions = unit.passives_of_kind(kFractionRows);
        const data::passive_counts_t absolutes = unit.passives_of_kind(kAbsoluteRows);
        const data::passive_counts_t partner = unit.passives_of_kind(kPartnerDrain);
        if (!fractions.empty() || !absolutes.empty() || !partner.empty()) {
            // A row takes effect while the unit holds the condition it names, or touches an object
            // for the contact key. The binary search relies on held being sorted in ascending
            // order.
            const auto applies = [&](int32_t key) {
                if (key == kKeyContact) return controller.object_contact > 0;
                return std::binary_search(held.begin(), held.end(), static_cast<uint32_t>(key));
            };
            for (const auto& [row, n] : fractions)
                if (applies(row.target_id()))
                    fold_amount(gain, loss, row.target_id(), static_cast<double>(n) * column_rate(unit, row));
            // The maps hold nothing but fractions at this point, so they are turned into points
            // before the absolute rows are added. Two copies of -0.05 at 200 maximum HP give -20;
            // an absolute -3 under the same key then makes it -23. Folding the absolute rows
            // earlier would multiply them by the maximum HP too.
            if (!gain.empty() || !loss.empty()) {
                if (std::isnan(tally.base)) tally.base = unit.max_hp();
                for (auto& [key, v] : gain) v *= tally.base;
                for (auto& [key, v] : loss) v *= tally.base;
            }
            for (const auto& [row, n] : absolutes)
                if (applies(row.target_id()))
                    fold_amount(gain, loss, row.target_id(),
                                static_cast<double>(static_cast<float>(n) * static_cast<float>(column_rate(unit, row))));
            if (!partner.empty()) {
                if (const std::shared_ptr<unit::unit_t> hugger = unit::hug_partner_unit(unit)) {
                    for (const auto& [row, n] : partner) {
                        const info::skillinf_t record = info::find_skillinf(row.target_id());
                        // A row whose target is not an attack record of exactly that id
                        // contributes nothing.
                        if (!record || record.id() != row.target_id() || record.action_kind() != kAttackKind) continue;
                        const double damage = attack_on(*hugger, unit, record, hugger->info());
                        // attack_on gives damage as a positive number, so it is subtracted to fit
                        // the negative sign of the loss map. NaN has to be kept out, because it
                        // would spoil the whole sum.
                        if (!std::isnan(damage)) loss[kHug] -= static_cast<double>(n) * damage;
                    }
                }
            }
            // Healing from poison goes before immunity: a unit with both passives is healed. A
            // poison loss of -12 becomes a gain of 12 and leaves the loss map, so it is not
            // counted twice.
            if (unit.has_passive(kPoisonHeals)) {
                if (const auto it = loss.find(kPoison); it != loss.end()) {
                    gain[kPoison] -= it->second;
                    loss.erase(it);
                }
            } else if (unit.has_passive(kPoisonImmune)) {
                loss.erase(kPoison);
            }
        }
    }

    // Bit 0x40 in byte 70 of the unit's info exempts it from floor hazards.
    if ((modes & kTickHazards) && !(rec_u8(unit.info(), 70) & 0x40)) {
        system_t* system = unit.system();
        const stratum::implement_t* map = system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
        // The search stops at the first object that deals damage, so a unit whose area covers
        // several hazards is hurt by one of them per tick.
        if (map && area_terrain_ok(map, unit.area()))
            for (const auto& object : lowers_of(*system).objects_in_rect(unit.area()))
                if (object && floor_hazard_damage(unit, loss, *object)) break;
    }

    if (gain.empty() && loss.empty()) return;

    // The cap holds for each cause by itself: a party unit losing 8 to poison and 5 to a hug loses
    // 1 to each. It comes before the factor rows, so a factor of 2 still makes 2 of a capped 1.
    if ((rule_flags(unit) & kCapDamageOverTime) && is_party(unit))
        for (auto& [key, v] : loss) v = std::max(v, -1.0);

    // Factors of the same key are added up before they are used, so two rows of 0.5 leave the loss
    // unchanged instead of quartering it.
    amounts_t factors;
    for (const auto& [row, n] : unit.passives_of_kind(kFactorRows)) {
        if (row.target_id() == kAnyArgument) continue;
        factors[row.target_id()] += static_cast<double>(n) * row.param_a();
    }
    for (const auto& [key, factor] : factors) {
        const auto it = loss.find(key);
        if (it == loss.end()) continue;
        const double product = it->second * factor;
        // A negative factor turns the loss into healing: -10 with -0.5 gives a gain of 5, and the
        // loss entry goes. A factor of 0 leaves a loss of 0, which push_damage_lines then drops.
        if (factor < 0.0) {
            gain[key] += product;
            loss.erase(it);
        } else {
            it->second = product;
        }
    }

    // Reads an amount and removes it, so that rest sums just the causes without a line of their
    // own. All the named keys have to be taken before rest is called on the same map.
    const auto take = [](amounts_t& map, int32_t key) {
        const auto it = map.find(key);
        if (it == map.end()) return 0.0;
        const double v = it->second;
        map.erase(it);
        return v;
    };
    const auto rest = [](const amounts_t& map) {
        double sum = 0.0;
        for (const auto& [key, v] : map) sum += v;
        return sum;
    };
    const double g_poison = take(gain, kPoison), g_regen = take(gain, kRegenerate), g_contact = take(gain, kKeyContact);
    const double g_other = rest(gain);
    const double l_poison = take(loss, kPoison), l_hug = take(loss, kHug), l_data = take(loss, kKeyData);
    const double l_hazard_a = take(loss, kKeyHazardA), l_hazard_b = take(loss, kKeyHazardB);
    const double l_other = rest(loss);

    const data::dungeon_body_t* dungeon = data::dungeon_data().parsed();
    // Without a parsed dungeon the sources are default ones, and the damage lines are still made.
    const data::condition_source_t poison_source = dungeon ? dungeon->poison_source : data::condition_source_t{};
    const data::condition_source_t hug_source = dungeon ? dungeon->hug_source : data::condition_source_t{};

    // The order of these calls shows in the result. The first damage line that counts fixes the
    // cause of a defeat, so data damage goes before poison and poison before the hug. The data
    // line also raises delay_a, which the later lines and pop-ups then use.
    push_damage_lines(unit, orders, tally, commander, kDamageData, 5, 0, 0, l_data);
    push_heal_lines(tally, unit, orders, commander, kHealOther, g_other);
    push_heal_lines(tally, unit, orders, commander, kHealPoison, g_poison);
    push_heal_lines(tally, unit, orders, commander, kHealRegenerate, g_regen);
    // Message 0 means no log text: the contact gain still enters the tally and gets its pop-up.
    push_heal_lines(tally, unit, orders, commander, 0, g_contact);
    push_damage_lines(unit, orders, tally, commander, kDamageOther, 3, 0, 0, l_other);
    push_damage_lines(unit, orders, tally, commander, kDamagePoison, 1, poison_source.id,
                      static_cast<int32_t>(poison_source.type), l_poison);
    // The cause kind depends on whether a hug source is recorded: 1 when its id is 0, otherwise 0.
    push_damage_lines(unit, orders, tally, commander, kDamageHug, hug_source.id == 0 ? 1 : 0, hug_source.id,
                      static_cast<int32_t>(hug_source.type), l_hug);
    push_damage_lines(unit, orders, tally, commander, kDamageHazardA, 5, 0, 0, l_hazard_a);
    push_damage_lines(unit, orders, tally, commander, kDamageHazardB, 5, 0, 0, l_hazard_b);
}

// Adds the damage of one floor object to loss and answers whether it did. The object's info id
// serves as the id of its attack record too, and the unit stands as both attacker and target, with
// the object's info as the user's. Anything that is no hazard, lacks a fitting record or gives no
// computable damage answers false, so the caller goes on to the next object.
bool floor_hazard_damage(unit::unit_t& unit, std::map<int32_t, double>& loss, const unit::lower_t& object) {
    const int32_t kind = object.info_id();
    const int32_t key = kind == kHazardKindA ? kKeyHazardA : kind == kHazardKindB ? kKeyHazardB : 0;
    if (key == 0) return false;
    const info::skillinf_t record = info::find_skillinf(kind);
    if (!record || record.id() != kind || record.action_kind() != kAttackKind) return false;
    const double damage = attack_on(unit, unit, record, object.info());
    if (std::isnan(damage)) return false;
    loss[key] -= damage;
    return true;
}

void push_heal_lines(hp_tally_t& tally, unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander,
                     int32_t message, double amount) {
    if (!(amount > 0.0)) return;
    // The tally comes before the text, because the line has to show the counted number: a heal of
    // 0.3 counts and reads as 1.
    const int32_t n = tally.add_heal(amount);
    if (message == 0) return;
    const int32_t count = variant_count(message);
    // The variants become consecutive log lines of the same heal, and the first empty one ends
    // them.
    for (int32_t variant = 0; variant < count; ++variant) {
        const string_t text = trimmed(line_text(unit, message, variant, n));
        if (text.empty()) break;
        auto order = make_log_order(unit, commander, text);
        // Free lines wait for the delay gathered so far; with a commander the order keeps the
        // delay it was made with.
        if (!commander) order->delay = tally.delay_a;
        orders.push_back(std::move(order));
    }
}

void push_damage_lines(unit::unit_t& unit, act::order_list_t& orders, hp_tally_t& tally,
                       const unit::unit_t* commander, int32_t message, int32_t cause_kind, int32_t source_first,
                       int32_t source_second, double amount) {
    if (!(amount < 0.0)) return;
    // Some causes add a mirror, a sound or a delay of their own. This happens before the text is
    // made, so a free line for data damage already waits the 0.5 set here.
    switch (message) {
    case kDamageData: {
        auto mirror = std::make_shared<act::mirror_t>();
        stamp(*mirror, stamp_t::broadcast, &unit, commander, unit.system());
        mirror->target = unit.id();
        const unit::rect_t area = unit.area();
        mirror->info_id = unit.info() ? unit.info().id() : 0;
        mirror->place = area;
        orders.push_back(std::move(mirror));
        tally.delay_a = std::max(tally.delay_a, 0.5);
        break;
    }
    case kDamagePoison: tally.delay_b = std::max(tally.delay_b, 0.05); break;
    case kDamageHug: sound_at(orders, unit, commander, "sc016"); break;
    case kDamageHazardA:
    case kDamageHazardB:
        // Hazard sounds are limited to units in view, whereas the hug sound is played wherever the
        // unit stands.
        if (unit_centre_on_screen(unit)) sound_at(orders, unit, commander, "sb024");
        break;
    default: break;
    }
    const int32_t n = tally.add_damage(amount, cause_kind, source_first, source_second);
    // The sign is turned in 64 bits: INT32_MIN has no positive int counterpart and is shown as
    // INT32_MAX.
    const int64_t shown = -int64_t{n};
    const string_t text = line_text(unit, message, 0, shown > INT32_MAX ? INT32_MAX : static_cast<int32_t>(shown));
    if (commander)
        orders.push_back(make_log_order(unit, commander, text));
    else
        orders.push_back(make_log(unit, text, tally.delay_a));
}

// Applies the tally to the unit and answers whether it fell. The HP is set once from the sum,
// while the pop-ups show the single lines, so the two can differ when a limit shortened the
// change. If the HP is below 1 afterwards, the unit leaves the unit map and its log line, speech
// and dead animation are appended. A true result is what allows the callers to add the reveal and
// hide orders.
bool make_speak_and_dead_anime(act::order_list_t& orders, unit::unit_t& unit, hp_tally_t& tally,
                               const unit::unit_t* commander) {
    // Leaving the unit map may drop the last owner; the unit is read after.
    const std::shared_ptr<unit::unit_t> keep = shared_unit(unit);
    if (std::isnan(tally.base)) tally.base = unit.max_hp();
    const double before = unit.clamp_to_hp(tally.base);
    double after = static_cast<double>(tally.delta) + before;
    // Healing stops at the maximum: the player's and a valet's stores keep
    // whatever they are given, so a full unit's regeneration would carry
    // it past its maximum.
    if (tally.delta > 0 && after > tally.base) {
        // From 95 of 100 a sum of 12 ends at 100 and delta becomes 5. A unit already above its
        // maximum keeps what it has, since before is the lower limit here.
        after = std::max(before, tally.base);
        tally.delta = static_cast<int32_t>(after - before);
        // With lines left the call goes on even at a delta of 0, so a full unit still shows its
        // heal pop-ups.
        if (tally.delta == 0 && tally.lines.empty()) return false;
    }
    // A party unit is left at 1 HP under this rule: from 30.6 with a sum of -50, the whole part 30
    // gives a delta of -29 and after is 1.
    if ((rule_flags(unit) & kKeepPartyAlive) && is_party(unit) && after < 1.0) {
        const double whole = std::trunc(before);
        tally.delta = static_cast<int32_t>(std::clamp(1.0 - whole, -2147483648.0, 2147483647.0));
        after = 1.0;
    }
    if (tally.delta != 0) {
        (void)unit.set_hp_capped(after, true, tally.base);
        act::hp_record_t change;
        change.before = before;
        change.after = after;
        change.third = tally.base;
        change.amount = tally.delta;
        // Read after the HP was set, so the flag describes the new state.
        change.flag = unit.in_pinch();
        orders.push_back(make_change_hp(commander, unit, change, change.flag, tally.delay_a));
    }
    // Pop-ups follow one another at 0.25 intervals. With delays of 0.5 and 0.05, three lines start
    // at 0.55, 0.80 and 1.05.
    double start = tally.delay_a + tally.delay_b;
    for (const int32_t n : tally.lines) {
        orders.push_back(make_pop_hp(commander, unit, n, n <= 0, start));
        start += 0.25;
    }
    // HP can hold a fraction, and less than one whole point counts as fallen: 0.4 is a defeat. The
    // test reads the unit, not the tally, so it also holds when delta was 0.
    if (unit.hp() >= 1.0) return false;

    // The unit leaves the map before its fall is presented, so the hooks called below no longer
    // find it there; what follows reads it through the reference that keep protects.
    if (system_t* system = unit.system()) units_of(*system).erase(static_cast<int32_t>(unit.id()));
    const info::unitinf_t info = unit.info();
    const uint8_t b69 = info ? rec_u8(info, 69) : 0, b70 = info ? rec_u8(info, 70) : 0;
    // Bit 0x40 of byte 69 suppresses the log line alone; speech and animation do not depend on it.
    if (!(b69 & 0x40)) {
        // Party membership is tested first, so the bit in byte 70 matters just for units outside
        // the party.
        const int32_t message = is_party(unit) ? kFellParty : (b70 & 0x02) ? kFellBoss : kFellOther;
        btText::message_t m;
        btText::begin_message(m, message, 0);
        unit::tagged_unit_name(m, unit);
        orders.push_back(make_log_order(unit, commander, btText::narrow_text(m)));
    }
    // The speech needs bit 0x20 of byte 70, and it is appended before the dead animation.
    if (b70 & 0x20) {
        auto speak = std::make_shared<act::speak_t>();
        stamp_own_or_pair(*speak, unit, commander);
        speak->voices = std::make_shared<std::vector<sound::voice_request_t>>(turn_hooks().unit_voices(unit, 16));
        orders.push_back(std::move(speak));
    }
    auto dead = std::make_shared<act::dead_anime_t>();
    stamp(*dead, commander ? stamp_t::commander_pair : stamp_t::own_direct, &unit, commander);
    dead->target = unit.id();
    // The animation waits for delay_a but not for the poison delay or the pop-up intervals.
    dead->time = tally.delay_a;
    orders.push_back(std::move(dead));
    if (unit.enemy_byte() & 0x02) turn_hooks().dead_to_hide_orders(orders, unit, commander, tally.delay_a);
    return true;
}

// Projects the unit's centre with the shared view snapshot and tests it against the viewport. Just
// the centre counts, so a unit partly in view with its centre outside answers false.
bool unit_centre_on_screen(const unit::unit_t& unit) {
    const graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
    // Revision 0 answers false before the snapshot's matrices are read.
    if (view.revision == 0) return false;
    const D3DXVECTOR3 centre = stratum::point_to_world(unit.center());
    // The height is set to 0, so the test uses the point on the ground plane.
    const D3DXVECTOR3 point(centre.x, 0.0f, centre.z);
    D3DXMATRIX view_matrix, projection, transform;
    std::memcpy(&view_matrix, &view.captured.view, sizeof view_matrix);
    std::memcpy(&projection, &view.captured.projection, sizeof projection);
    // View and projection are multiplied in this order, as D3DX uses row vectors. The product is
    // passed below in the place of the world matrix, and the null view and projection leave it
    // unchanged.
    D3DXMatrixMultiply(&transform, &view_matrix, &projection);
    D3DXVECTOR3 projected;
    const D3DVIEWPORT9& port = view.captured.viewport;
    D3DXVec3Project(&projected, &point, &port, nullptr, nullptr, &transform);
    const float left = static_cast<float>(port.X), top = static_cast<float>(port.Y);
    // The left and top edges belong to the screen, the right and bottom ones do not: with X at 0
    // and a width of 800, 0 is inside and 800 is outside.
    return projected.x >= left && projected.x < left + static_cast<float>(port.Width) && projected.y >= top &&
           projected.y < top + static_cast<float>(port.Height);
}

}  // namespace dunvel::battle::logic
