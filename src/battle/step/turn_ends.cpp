/*
 * Settles what a turn start or turn end does to the player, a valet or an enemy. Conditions are
 * advanced first, then HP changes are gathered in one hp_tally_t that is applied once near the
 * end, so a single death check covers them together. Regeneration and drain reach the tally
 * through the unit's hp_accumulator, which gathers amounts until whole HP can be taken. Hunger has
 * an accumulator of its own, kept with the system rather than the unit. For the player and valets
 * a turn_passed flag holds back regeneration on the first pass.
 */
#include "battle/step/turn_ends.h"

#include "battle/orders/act_orders.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "data/bt_config.h"
#include "battle/system/system_turn.h"
#include "battle/step/floor_countdowns.h"
#include "battle/step/hp_tick.h"
#include "battle/step/hp_tally.h"
#include "battle/floor/npc_unit.h"
#include "battle/events/outcome_orders.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/rule_record.h"
#include "battle/step/turn_support.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "data/run_records.h"
#include "data/sections.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

constexpr info::passive kHungerRows{10};
constexpr info::passive kNoUpkeep{24};
constexpr info::passive kNoHeal{82};
constexpr info::passive kRegenRows{92};
constexpr info::passive kSleeper{84};

constexpr uint32_t kCapDamageOverTime = 0x10;
constexpr uint32_t kNoHunger = 0x20;
constexpr int32_t kVoiceStarving = 34, kVoiceHungry = 33;

int32_t clamp_int(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// A real truncated toward zero and held inside the int range (NaN: 0).
int64_t truncate_real(double value) {
    if (std::isnan(value)) return 0;
    // The bound lies inside the 64-bit limit of about 9.22e18, so the cast is defined and a caller
    // can still add a 32-bit amount without overflow.
    return static_cast<int64_t>(std::clamp(std::trunc(value), -9.0e18, 9.0e18));
}

bool battle_decided() { return data::latest_result().value.latest != -1; }

uint32_t rule_flags(const system_t* system) {
    return system && difficulty_of(*system) ? difficulty_of(*system).rule_flags() : 0u;
}

int32_t min_hunger_rate(const system_t& system) {
    return difficulty_of(system) ? rec_i32(difficulty_of(system), 4) : 0;
}
float hunger_factor(const system_t& system) { return difficulty_of(system) ? rec_f32(difficulty_of(system), 8) : 0.0f; }

// The NPC's reaction (hide or show) appended to this order list.
void react_into(unit::unit_t& unit, act::order_list_t& orders) {
    auto* npc = dynamic_cast<unit::npc_unit_t*>(&unit);
    if (!npc) return;
    // The slot does not own the list; the builders only append to it.
    std::shared_ptr<void> slot(std::shared_ptr<void>{}, &orders);
    npc->react(slot, 0, nullptr);
}

void advance_npc_streams(ai_t& ai) {
    (void)ai.action_rng.next();
    (void)ai.skill_rng.next();
}

// A voice is due only on the step that crosses a threshold: 21 to 20 and 11 to 10 give the hungry
// one, 1 to 0 the starving one, and 20 to 19 none.
int32_t hunger_voice(int32_t before, int32_t after) {
    if (after <= 0 && before > 0) return kVoiceStarving;
    if ((after >= 1 && after <= 10 && before > 10) || (after >= 11 && after <= 20 && before > 20)) return kVoiceHungry;
    return 0;
}

// With default settings, no passives and no scaling the rate is 20, so the tenth step costs a
// point of satiety. The party surcharge makes it 30, and the seventh step reaches 210 against the
// limit of 200.
void hunger_step(unit::unit_t& player, act::order_list_t& orders, system_t& system) {
    int64_t rate = btConfig::get_int(102, 20);
    bool found = false;
    (void)party_of(system).visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        if (member->hp() >= 1.0) fold_hunger_passives(*member, rate, found);
        return true;
    });
    if (found) rate += btConfig::get_int(103, 10);
    bool own = false;
    fold_hunger_passives(player, rate, own);
    const int64_t minimum = min_hunger_rate(system);
    if (upkeep_of(system).option_bytes[1] & 0x04)
        rate = std::max(minimum, truncate_real(static_cast<double>(rate) * (1.0 + btConfig::get_double(104, 0.0))));
    // A factor of 0 skips this scaling, its lower limit included; 0.5 turns a rate of 20 into 30.
    if (const float factor = hunger_factor(system); factor != 0.0f)
        rate = std::max(minimum, truncate_real((static_cast<double>(factor) + 1.0) * static_cast<double>(rate)));

    upkeep_of(system).hunger_accumulator = clamp_int(int64_t{upkeep_of(system).hunger_accumulator} + rate);
    if (upkeep_of(system).hunger_accumulator < btConfig::get_int(105, 200)) return;
    // The excess over the limit is dropped, not carried: 210 restarts from 0.
    upkeep_of(system).hunger_accumulator = 0;
    const int32_t before = player_satiety();
    set_player_satiety(clamp_int(int64_t{before} - 1));
    const int32_t after = player_satiety();
    auto change = std::make_shared<act::change_tp_t>();
    stamp(*change, stamp_t::own, &player, nullptr);
    change->target = player.id();
    change->value = player_satiety_raw();
    change->maximum = player_satiety_cap();
    change->flag = false;
    orders.push_back(std::move(change));
    if (const int32_t voice = hunger_voice(before, after)) {
        auto speak = std::make_shared<act::speak_t>();
        stamp(*speak, stamp_t::own, &player, nullptr);
        speak->voices = std::make_shared<std::vector<sound::voice_request_t>>(turn_hooks().unit_voices(player, voice));
        orders.push_back(std::move(speak));
    }
}

void add_whole_hp(hp_tally_t& tally, int32_t h) {
    tally.delta = clamp_int(int64_t{tally.delta} + h);
}

// Applies the tally of a defeatable NPC; a death reveals it and builds its fall.
void npc_defeat_path(unit::unit_t& npc, act::order_list_t& orders, hp_tally_t& tally, const unit::unit_t* commander,
                     bool listeners) {
    // Gains and losses may cancel to a delta of 0 and still leave lines to show, so both are
    // tested.
    if (tally.delta == 0 && tally.lines.empty()) return;
    if (!make_speak_and_dead_anime(orders, npc, tally, commander)) return;
    reveal_npc(orders, npc);
    turn_hooks().defeat_to_hide(orders, npc, commander, listeners);
}

}  // namespace

int32_t add_to_accumulator(int32_t accumulator, int64_t amount) {
    // A change of direction discards what was gathered the other way: 700 with -200 added gives
    // -200, not 500.
    if ((amount < 0 && accumulator > 0) || (amount > 0 && accumulator < 0)) accumulator = 0;
    return clamp_int(int64_t{accumulator} + amount);
}

act::order_list_t player_turn_start(system_t& system) {
    act::order_list_t orders;
    ++battle::command_serial();
    for (const auto& [id, unit] : units_of(system))
        if (unit) unit->log().reset();
    if (const std::shared_ptr<unit::player_unit_t> player = party_of(system).current_player_unit()) {
        log_t& controller = player->log();
        // Upkeep runs from here only without a rest; a rest ended by the passive check does not
        // bring it back in this call.
        if (controller.rest == 0)
            player_upkeep(*player, orders, nullptr);
        else if (player->passive28_check() != 0)
            controller.rest = 0;
    }
    turn_of(system).flag3 = 1;
    turn_of(system).flag4 = 1;
    return orders;
}

void player_upkeep(unit::unit_t& player, act::order_list_t& orders, const unit::unit_t* commander) {
    if (battle_decided()) return;
    system_t* system = player.system();
    log_t& controller = player.log();
    // The flag is read before it is set, so while it is still clear the party's DP gain and the
    // food part are skipped.
    const bool seen = controller.turn_passed;
    controller.turn_passed = true;

    advance_conditions_orders(player, orders, commander, false);
    tick_the_world(player, orders, commander);
    tick_loss(player, orders, commander);
    respawn_traps(player, orders, commander);

    bool dp_changed = false;
    if (const dp_drain_t drain = drain_dp(player); drain.changed) {
        change_dp(orders, player, drain.dp, {});
        turn_hooks().dp_follow_up(orders, player, drain);
        dp_changed = true;
    }

    hp_tally_t tally;
    turn_hp_tick(player, orders, commander, tally, 0, kTickAll, false);

    // A drain that changed DP rules out the gain in the same turn. party_visit stands last in the
    // test and is called only when the rest holds.
    if (seen && system && !dp_changed && turn_hooks().party_visit(*system, 1))
        make_dp_orders(player, orders, turn_hooks().party_dp_gain(*system), {});

    const uint32_t flags = rule_flags(system);
    // A negative value turns to 1 here, which takes the place of this turn's food part and also
    // makes the later test on general8 drop HP gains.
    if (system && field_state_of(*system).general8 < 0) {
        field_state_of(*system).general8 = 1;
        data::set_ivalue(25, 1);
        upkeep_of(*system).hunger_accumulator = 0;
    } else if (seen && system && !player.has_passive(kNoUpkeep) && player.hp() >= 1.0) {
        if (std::isnan(tally.base)) tally.base = player.max_hp();
        const int32_t satiety_raw = player_satiety_raw();
        // food is the smaller of the configured amount and the raw satiety, never below 0. While
        // satiety is above 0, a rise against the stored value restarts the hunger accumulator
        // instead of making a hunger step.
        int32_t food = std::max(0, btConfig::get_int(3, 1));
        if (food >= satiety_raw) food = satiety_raw < 0 ? 0 : satiety_raw;
        data::dungeon2_data_t& run = data::dungeon2_data();
        const int32_t old_food = run.value1;
        run.value1 = food;

        const bool past_limit =
            floor_record_of(*system) && floor_record_of(*system)->floor_type != 2 && upkeep_of(*system).past_limit != 0;
        // Being past the limit counts 2 and starvation 1 more, so both together drain three times
        // the base amount; regeneration is withheld past the limit.
        int32_t multiplier = past_limit ? 2 : 0;
        if (player_satiety() <= 0) {
            if (old_food >= food) {
                multiplier += 1;
                upkeep_of(*system).hunger_accumulator = 0;
            }
        } else {
            if (old_food < food)
                upkeep_of(*system).hunger_accumulator = 0;
            else if (!(flags & kNoHunger))
                hunger_step(player, orders, *system);
            if (!past_limit) add_hp_regen(player, tally.base);
        }
        if (multiplier > 0) add_hp_drain(player, tally.base, multiplier);
        int32_t h = unit::take_whole_units(player.hp_accumulator);
        if (h != 0) {
            // The cap turns a loss of 3 into 1; the other 2 are not put back, and gains are not
            // capped.
            if ((flags & kCapDamageOverTime) && h < -1) h = -1;
            add_whole_hp(tally, h);
            if (h < 0) {
                tally.lines.push_back(h);
                // Cause 4 is set only when nothing earlier in the turn has claimed the cause.
                if (tally.cause_kind == -1) tally.cause_kind = 4;
            }
        }
    }

    if (tally.delta == 0 && tally.lines.empty()) return;
    if ((system && field_state_of(*system).general8 != 0) || player.has_passive(kNoHeal))
        tally.delta = std::min(tally.delta, 0);
    // The clamp above may have removed a pure gain, so emptiness is tested again.
    if (tally.delta == 0 && tally.lines.empty()) return;
    if (make_speak_and_dead_anime(orders, player, tally, commander)) {
        reveal_npc(orders, player);
        turn_hooks().party_scan_after_defeat(orders, player, tally.cause_kind, tally.cause_source);
    }
}

// By default a level 10 unit with 100 max HP gets 0.5 * (200 - 10) * 100 = 9500 in the
// accumulator, and one passive row of 0.5 raises that to 14250. Above level 200 the term would
// turn negative and is held at 0.
void add_hp_regen(unit::unit_t& unit, double max_hp) {
    const double a = btConfig::get_double(106, 200.0);
    const double k = unit.level();
    const double d = btConfig::get_double(108, 0.5) * (a - btConfig::get_double(107, 1.0) * k);
    double factor = 1.0;
    (void)unit.visit_passives(kRegenRows, [&](const info::passiveinf_t& row) {
        if (row.param_a() > 0.0f) factor += row.param_a();
        return false;
    });
    const int64_t r = truncate_real(std::max(0.0, d) * max_hp * factor);
    unit.hp_accumulator = add_to_accumulator(unit.hp_accumulator, r);
}

// By default 100 max HP and a multiplier of 1 give -5000, and a multiplier of 3 gives -15000.
void add_hp_drain(unit::unit_t& unit, double max_hp, int32_t multiplier) {
    const int64_t r = truncate_real(btConfig::get_double(101, 0.05) * max_hp * -1000.0 * multiplier);
    unit.hp_accumulator = add_to_accumulator(unit.hp_accumulator, r);
}

void fold_hunger_passives(const unit::unit_t& unit, int64_t& rate, bool& found) {
    found = true;
    // Each row applies its own target_id as a lower limit to the running rate, so the order of
    // rows matters: from 20, a param_a of -5 with n 2 gives 10, which a target_id of 12 lifts to
    // 12.
    for (const auto& [row, n] : unit.passives_of_kind(kHungerRows)) {
        const int64_t stacked = truncate_real(static_cast<double>(row.param_a()) * n) + rate;
        rate = std::clamp<int64_t>(std::max<int64_t>(row.target_id(), stacked), INT32_MIN, INT32_MAX);
    }
}

// A call without full runs only the HP tick and the defeat path, and does so even when the battle
// is decided.
void valet_turn_end(unit::unit_t& valet, act::order_list_t& orders, const unit::unit_t* commander, int32_t n,
                    bool full) {
    hp_tally_t tally;
    if (full) {
        if (battle_decided()) return;
        ai_t& ai = valet.ai();
        ai.heard_units.clear();
        const bool seen = ai.turn_passed;
        ai.turn_passed = true;
        advance_npc_streams(ai);
        react_into(valet, orders);
        advance_conditions_orders(valet, orders, commander, false);
        turn_hp_tick(valet, orders, commander, tally, n, kTickAll, false);
        if (seen && !valet.has_passive(kNoUpkeep) && valet.hp() >= 1.0) {
            if (std::isnan(tally.base)) tally.base = valet.max_hp();
            // A valet's regeneration depends on the player's satiety, and running out brings no
            // starvation drain here.
            if (player_satiety_raw() > 0) add_hp_regen(valet, tally.base);
            const int32_t h = unit::take_whole_units(valet.hp_accumulator);
            if (h != 0) {
                if ((rule_flags(valet.system()) & kCapDamageOverTime) && h < -1)
                    add_whole_hp(tally, -1);
                else
                    add_whole_hp(tally, h);
                if (h < 0 && tally.cause_kind == -1) tally.cause_kind = 4;
            }
        }
    } else {
        turn_hp_tick(valet, orders, commander, tally, n, kTickAll, false);
    }
    npc_defeat_path(valet, orders, tally, commander, false);
}

void enemy_turn_end(unit::unit_t& enemy, act::order_list_t& orders, const unit::unit_t* commander, int32_t n) {
    // The mark goes out before the result is tested, so an enemy gets it even in a decided battle.
    auto mark = std::make_shared<act::on_enemy_t>();
    stamp_own_or_pair(*mark, enemy, commander);
    orders.push_back(std::move(mark));
    if (battle_decided()) return;
    ai_t& ai = enemy.ai();
    ai.turn_passed = true;
    advance_npc_streams(ai);
    ai.heard_units.clear();
    const system_t* system = enemy.system();
    // Stopped time skips the sleep check, the hug countdown and the reaction. The random streams
    // have already moved on, and the conditions and HP tick are still called, told of the stop.
    const bool stopped = system && field_state_of(*system).time_stop;
    if (!stopped) {
        // A sleep check that answers true finishes the turn end here, without conditions, HP tick
        // or rain reaction.
        if (enemy.has_passive(kSleeper) && turn_hooks().enemy_sleep_check(enemy, orders, commander)) return;
        if (ai.hug_turns > 0) --ai.hug_turns;
        react_into(enemy, orders);
    }
    advance_conditions_orders(enemy, orders, commander, stopped);
    hp_tally_t tally;
    turn_hp_tick(enemy, orders, commander, tally, n, kTickAll, stopped);
    npc_defeat_path(enemy, orders, tally, commander, true);
    turn_hooks().enemy_rain_reaction(enemy, orders);
}

}  // namespace dunvel::battle::logic
