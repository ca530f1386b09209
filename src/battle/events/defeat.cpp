/*
 * Settles what a defeated enemy leaves behind: experience, youriki, money, dp, floor items and
 * pending kotodama or youkon. defeat_unit drives it: it saves the position where needed, values
 * the enemy with defeat_exp_value, scales that by the party's passives, hands it to
 * distribute_exp, then runs the drops and passive 125 last. Results go two ways: straight into
 * saved data and units, and out through the defeat_listeners_t callbacks for presentation. Random
 * draws advance shared generators, so the order of the steps affects later results. The shares and
 * the roll count come from a configuration cache that holds its values until reset_defeat_config.
 */
#include "battle/events/defeat.h"

#include "battle/events/outcome_orders.h"
#include "battle/system/system_turn.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/system/system_units.h"
#include "battle/floor/battle_seed.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/condition_rules.h"
#include "data/passives.h"
#include "battle/floor/rule_record.h"
#include "data/bt_config.h"
#include "data/dropped_tables.h"
#include "data/dungeon_body.h"
#include "data/floor_tables.h"
#include "data/item.h"
#include "data/level_table.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/unit_params.h"
#include "data/unit_table.h"
#include "data/valets.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kNoExperience = 0x40;  // the difficulty's rule flags
constexpr int32_t kMoneySlot = 3;
// Stages with their own experience factor in defeat_exp_value: A and B use configuration 159, C
// uses 160.
constexpr int32_t kStageA = 0x25100008, kStageB = 0x25100009, kStageC = 0x2510000A;

// Configuration values read once for the run.
struct once_config_t {
    bool read = false;
    // Shares of the experience total: c21 for a player or floor valet that took part, c22 for a
    // player that did not, c23 for a floor valet that did not, c24 in the limit for valets away
    // from the floor.
    double c21 = 0.5, c22 = 0.5, c23 = 0.5, c24 = 0.5;
    // Youriki rolls made for each receiving race in grant_youriki.
    int32_t c190 = 1;
};
// Loads on the first call and returns the same object afterwards, so a configuration change has no
// effect here until reset_defeat_config clears it.
once_config_t& once_config() {
    static once_config_t config;
    if (!config.read) {
        config.read = true;
        config.c21 = btConfig::get_double(21, 0.5);
        config.c22 = btConfig::get_double(22, 0.5);
        config.c23 = btConfig::get_double(23, 0.5);
        config.c24 = btConfig::get_double(24, 0.5);
        config.c190 = btConfig::get_int(190, 1);
    }
    return config;
}

bool fixed_object(const unit::unit_t& unit) { return unit.info() && (rec_u8(unit.info(), 0x46) & 0x02) != 0; }
bool drops_forbidden(const unit::unit_t& unit) { return unit.info() && (rec_u8(unit.info(), 0x45) & 0x40) != 0; }
// Two independent marks qualify: bit 2 of the enemy byte, or bit 2 or 3 of the side byte. The
// first alone also opens special_drop.
bool special_enemy(const unit::unit_t& unit) {
    return (unit.enemy_byte() & 0x04) != 0 || (unit.side_byte() & 0x0C) != 0;
}

int32_t clamp_int(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// trunc(value) through the battle's conversion, at least 1 when above 0.
int32_t share_of(double value) {
    // Written as a negated comparison so that NaN also ends here with 0.
    if (!(value > 0.0)) return 0;
    const int32_t whole = to_int32(value);
    // A positive value cannot truncate to the lowest int, so that result is taken as a failed
    // conversion and gives 0. Otherwise 0.3 becomes 1 and 7.9 becomes 7.
    return whole == static_cast<int32_t>(0x80000000u) ? 0 : std::max<int32_t>(1, whole);
}

// The level an enemy of this floor is made at: the floor's level and the
// difficulty's band for it.
int32_t reference_level(const system_t& system, bool party_side) {
    const int32_t floor_level = floor_record_of(system) ? floor_record_of(system)->level : 0;
    // Without a difficulty there is no band to add, and the floor's own level stands.
    if (!difficulty_of(system)) return floor_level;
    return floor_level +
           level_band_lookup(floor_level, party_side ? difficulty_of(system).bands_b() : difficulty_of(system).bands_a(), 0);
}

int32_t linked_stage(const system_t& system) {
    return floor_record_of(system) && floor_record_of(system)->floor_info ? floor_record_of(system)->floor_info.stage_id() : 0;
}

// The leading real of level table row i (0 past the table).
double table_real(size_t i) {
    const auto& rows = info::level_table().records();
    return i < rows.size() ? rows[i].lead() : 0.0;
}

int32_t centre_cell(const unit::unit_t& unit) { return stratum::float_to_grid_no(unit.center()); }


// The unit was the last living one of its group: a party-side enemy whose
// record flags it as a group member (0x47 bit 5), the group its record id
// rounded down to ten, no other non-party member left with 1 HP or more.
bool group_wiped(const system_t& system, const unit::unit_t& unit) {
    const info::unitinf_t& record = unit.origin_info();
    if (!(unit.enemy_byte() & 0x02) || !record || !(rec_u8(record, 0x47) & 0x20)) return false;
    // Integer division drops the last digit: records 1230 to 1239 all belong to group 1230.
    const int32_t group = record.id() / 10 * 10;
    for (const auto& [id, other] : units_of(system)) {
        // The defeated unit is skipped whatever its HP, so the result does not depend on whether
        // its HP was already cleared.
        if (!other || other.get() == &unit || other->side_byte() != 0 || other->hp() < 1.0) continue;
        if (other->origin_info() && other->origin_info().id() / 10 * 10 == group) return false;
    }
    return true;
}

// The unit of each valet of the floor, by valet id.
std::map<int32_t, unit::valet_unit_t*> valets_on_floor(system_t& system) {
    // The pointers are borrowed from the floor's unit table, which keeps ownership; use the map
    // before units are removed and build it anew each time.
    std::map<int32_t, unit::valet_unit_t*> out;
    for (const auto& [id, unit] : units_of(system))
        if (auto* valet = dynamic_cast<unit::valet_unit_t*>(unit.get())) out[valet->valet_id()] = valet;
    return out;
}

void give_player(unit::unit_t& player, const unit::unit_t& defeated, int32_t amount, bool& first,
                 const decltype(defeat_listeners_t::exp_gained)& exp_gained,
                 const decltype(defeat_listeners_t::level_changed)& level_changed) {
    if (amount <= 0) return;
    // Reported before the level cap is tested, so a player at the cap still shows the gain
    // although gain_exp is not called.
    exp_gained(player, defeated, amount);
    if (player.level() >= btConfig::get_int(6, 100)) return;
    const int32_t old_level = player.level();
    const unit::level_result_t result = player.gain_exp(amount);
    if (result.change == 0) return;
    // The level before the gain is passed along because the unit already holds the new one.
    // `first` is true for the first level change of this defeat and is cleared for those who
    // follow.
    level_changed(player, defeated, result, old_level, first);
    first = false;
}

void give_valet(unit::valet_unit_t& valet, const unit::unit_t& defeated, int32_t amount, bool& first,
                const decltype(defeat_listeners_t::exp_gained)& exp_gained,
                const decltype(defeat_listeners_t::level_changed)& level_changed) {
    if (amount <= 0) return;
    exp_gained(valet, defeated, amount);
    // Same order as for the player, but the cap is the valets' own maximum level.
    if (valet.level() >= data::valet_max_level()) return;
    const int32_t old_level = valet.level();
    const unit::level_result_t result = valet.gain_exp(amount);
    if (result.change == 0) return;
    level_changed(valet, defeated, result, old_level, first);
    first = false;
}

// A fixed object's own drop: configuration 156 on the dungeon's item
// generator, then one floor item row by weight.
void fixed_object_drop(system_t& system, const unit::unit_t& unit, const defeat_listeners_t& listeners) {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (!body) return;
    // The roll below draws from a generator held inside the parsed record, so the record's blob no
    // longer counts as valid.
    record.blob_valid = 0;
    // The chance is drawn from the dungeon body's generator, the item further down from the
    // system's; swapping them would shift both sequences.
    if (!data::roll_chance32(body->item, btConfig::get_double(156, 0.1))) return;
    const int32_t level = floor_record_of(system) ? floor_record_of(system)->level : 0;
    const int32_t difficulty = difficulty_of(system) ? difficulty_of(system).difficulty() : 0;
    const double factor = btConfig::get_double(157, 1.0);
    data::weighted_list_t rows;
    for (const data::dropped_row_t& row : data::item_rows_for_floor(level, difficulty).rows) {
        const info::unitinf_t info = info::find_unitinf(static_cast<int32_t>(row.id));
        // Rows without a unit record, or whose record lacks bit 3 of byte 0x45, never enter the
        // list.
        if (!info || !(rec_u8(info, 0x45) & 0x08)) continue;
        // Type 6 items have their weight scaled by configuration 157: weight 20 with factor 1.5
        // enters as 30. The default of 1.0 changes nothing.
        rows.push_back({info.type() == 6 ? row.weight * factor : row.weight, static_cast<int32_t>(row.id)});
    }
    // Ordering by id makes the list given to the pick independent of the order of the table rows.
    std::sort(rows.begin(), rows.end(),
              [](const data::weighted_row_t& a, const data::weighted_row_t& b) { return a.id < b.id; });
    // An empty list picks nothing.
    const int32_t id = data::weighted_pick(generators_of(system).item, rows);
    const info::unitinf_t picked = id != 0 ? info::find_unitinf(id) : info::unitinf_t{};
    if (picked) (void)drop_at_free_cell(unit, data::item_t(picked, 0), 4, listeners.item_dropped);
}

// A special enemy's own drop: the difficulty's chance for the floor's stage
// on the system's generator, then one id of the configured weighted list
// (the short list for an enemy of the special kind).
void special_drop(system_t& system, const unit::unit_t& unit, const defeat_listeners_t& listeners) {
    if (!difficulty_of(system)) return;
    const float chance = difficulty_of(system).special_drop_chance(info::stage_index(linked_stage(system)));
    // The chance is rolled before the choice, so a failed roll makes no second draw from this
    // generator.
    if (!data::roll_chance64(generators_of(system).item, chance)) return;
    const int32_t id = data::weighted_config_choice(generators_of(system).item, (unit.enemy_byte() & 0x04) != 0);
    const info::unitinf_t picked = id != 0 ? info::find_unitinf(id) : info::unitinf_t{};
    if (picked) (void)drop_at_free_cell(unit, data::item_t(picked, 0), 4, listeners.item_dropped);
}

// The youkon of a defeat: the kind the floor grants and as many pending
// youkon at the cell as the floor's count for that kind.
void youkon_at(system_t& system, const unit::unit_t& unit, int32_t cell) {
    const int32_t race = unit.origin_info() ? unit.origin_info().id() : 0;
    const int32_t kind = items_of(system).roll_drop_collectible(race, &unit, special_enemy(unit) ? 1 : 0);
    if (kind == 0) return;
    auto& pending = data::dungeon2_data().youkon;
    // One entry per youkon, all at the same cell: a count of 3 pushes the cell three times, a
    // count of 0 or less pushes nothing.
    for (int32_t count = items_of(system).floor_flag(kind); count > 0; --count) pending.push_back(cell);
}

// Rewards appear at the player's centre cell; the defeated unit's own cell is the fallback when
// there is no current player unit.
int32_t party_cell(system_t& system, const unit::unit_t& unit) {
    const auto player = party_of(system).current_player_unit();
    return centre_cell(player ? static_cast<const unit::unit_t&>(*player) : unit);
}

// Passive 125: every unit of the kind the passive names that takes its
// condition reports it.
void passive125(system_t& system, unit::enemy_unit_t& unit, const defeat_listeners_t& listeners) {
    if (!unit.has_passive(info::passive{125})) return;
    // Each row applies once; the count of a passive held several times is not used here.
    for (const auto& [row, count] : unit.passives_of_kind(info::passive{125})) {
        const int32_t kind_id = row.target_id();
        const info::conditioninf_t condition = data::conditioninf_find(row.second_value());
        if (!condition) continue;
        // Targets are collected first and held by shared pointers, so putting conditions and
        // calling listeners does not happen while the unit table is being walked.
        std::vector<std::shared_ptr<unit::unit_t>> targets;
        for (const auto& [id, other] : units_of(system))
            if (other && other->origin_info() && other->origin_info().id() == kind_id) targets.push_back(other);
        for (const auto& target : targets) {
            const put_result_t put = put_condition(*target, unit, condition, 0, kTableDuration, 0);
            if (!put.added) continue;
            listeners.conditions_changed(unit, *target, {condition}, put.ids_before, target->fold_kind_passives());
        }
    }
}

}  // namespace

// Replaces the cache with a fresh one whose read flag is false, so the next once_config call reads
// the configuration again.
void reset_defeat_config() { once_config() = once_config_t{}; }

double defeat_exp_value(const unit::enemy_unit_t& enemy) {
    const system_t* system = enemy.system();
    if (!system) return 0.0;
    if (difficulty_of(*system) && (difficulty_of(*system).rule_flags() & kNoExperience)) return 0.0;
    const info::unitinf_t record = enemy.origin_info();
    if (!record) return 0.0;
    const double base = record.experience_base();
    // A NaN base would pass through the arithmetic and the later minimum unchanged, so it is
    // stopped here.
    if (std::isnan(base)) return 0.0;
    // How far the enemy stands above the level expected on this floor; an enemy with bit 1 of its
    // enemy byte is measured against the other band.
    const int32_t d = enemy.level() - reference_level(*system, (enemy.enemy_byte() & 0x02) != 0);
    double x = 0.0;
    if (d <= 1) {
        x = std::abs(base) + 1.0;
    } else {
        // An empty level table has no row to add: its bonus is 0.
        const size_t rows = info::level_table().records().size();
        const size_t n = rows > 0 ? rows - 1 : 0;
        // With d 6, base 10 and a table value of 3: 2.4 + 10 + 3 = 15.4, rounded up to 16. A d
        // beyond the table uses its last row.
        x = std::ceil(d * base * 0.04 + base + table_real(std::min<size_t>(static_cast<size_t>(d), n)));
    }
    // Each halving divides by two: 40 with two halvings becomes 10. Fractions survive until the
    // floor below.
    if (const int32_t halvings = record.experience_halving(); halvings > 0) x = std::ldexp(x, -halvings);
    if (base < 0.0) x = -x;
    // An enemy that reaches this point is worth at least 1 before the stage factor. A base of -10
    // with d at 1 or less gives 11, flipped to -11, and ends as 1 here.
    x = std::floor(std::max(x, 1.0));
    const int32_t stage = linked_stage(*system);
    // Applied after the rounding, so the returned value may have a fraction; share_of truncates it
    // later.
    if (stage == kStageA || stage == kStageB) x *= btConfig::get_double(159, 1.0);
    else if (stage == kStageC) x *= btConfig::get_double(160, 1.0);
    return x;
}

// Bonuses add up instead of multiplying: from 1.0, a row of 0.2 held twice and a row of 0.3 held
// once give 1.7.
void exp_multiplier(double& factor, const unit::unit_t& unit) {
    for (const auto& [row, count] : unit.passives_of_kind(info::passive{15}))
        for (int32_t i = 0; i < count; ++i) factor += row.param_a();
}

void distribute_exp(system_t& system, const uint8_t* participation, const unit::enemy_unit_t& defeated,
                    const decltype(defeat_listeners_t::exp_gained)& exp_gained,
                    const decltype(defeat_listeners_t::level_changed)& level_changed, double value) {
    const double factor = difficulty_of(system) ? difficulty_of(system).factors()[2] : 1.0;
    const double total = factor * value;
    if (!(total > 0.0)) return;
    std::shared_ptr<unit::player_unit_t> player = party_of(system).current_player_unit();
    // A player below 1 HP gets no share, while the valets below are still served. Only this local
    // pointer is cleared.
    if (player && player->hp() < 1.0) player.reset();

    const once_config_t& c = once_config();
    const uint8_t took_part = participation ? *participation : 0;
    int32_t player_share = 0, valet_share = 0, absent_share = 0;
    // For enemies with bit 1 or 2 set, participation is ignored and everyone's share is the whole
    // total, at least 1.
    if (defeated.enemy_byte() & 0x06) {
        player_share = valet_share = absent_share = std::max(1, share_of(total));
    } else {
        // With a total of 100 and the default 0.5, the player gets 50. The player and the valets
        // have separate participation bits.
        player_share = share_of(total * ((took_part & kPlayerTookPart) ? c.c21 : c.c22));
        valet_share = share_of(total * ((took_part & kValetTookPart) ? c.c21 : c.c23));
        absent_share = share_of(total * c.c24);
    }

    bool first = true;
    if (player) give_player(*player, defeated, player_share, first, exp_gained, level_changed);

    const std::map<int32_t, unit::valet_unit_t*> on_floor = valets_on_floor(system);
    // The ids are copied out first because the loop changes valet records and calls listeners.
    const std::vector<int32_t> ids = [] {
        std::vector<int32_t> out;
        for (const auto& [id, record] : data::valets().value) out.push_back(id);
        return out;
    }();
    for (const int32_t id : ids) {
        if (const auto it = on_floor.find(id); it != on_floor.end()) {
            unit::valet_unit_t& valet = *it->second;
            // A floor valet that is down or below 1 HP gets nothing; the continue also keeps it
            // from being treated as absent.
            if (valet.down() || valet.hp() < 1.0) continue;
            give_valet(valet, defeated, valet_share, first, exp_gained, level_changed);
            continue;
        }
        data::valet_t* record = data::valet_record(id);
        if (!record) continue;
        const int64_t exp = record->exp;
        const int64_t best = data::best_exp(id);
        // An absent valet may not pass the best experience plus absent_share, but gains at least
        // 1. With exp 100, share 50, best 120 and absent_share 10 the gain is 130 - 100 = 30; with
        // exp 200 it is 1.
        const int64_t gain = std::max<int64_t>(1, std::min(exp + valet_share, best + absent_share) - exp);
        if (record->level >= data::valet_max_level()) continue;
        const int32_t before = record->level;
        (void)data::add_valet_exp(*record, clamp_int(gain));
        data::valets_mut();
        // An absent valet's level change is not sent to level_changed, yet it clears `first` for
        // the valets that follow.
        if (record->level != before) first = false;
    }
}

void grant_youriki(system_t& system, const unit::enemy_unit_t& defeated, bool from_capture,
                   const decltype(defeat_listeners_t::youriki_gained)& youriki_gained) {
    const bool party_side = (defeated.enemy_byte() & 0x02) != 0;
    if (!party_side && data::int_set_cache_get(data::int_set_section::avalet).value.empty()) return;
    std::vector<int32_t> races;
    // A party-side enemy grants to the valets on record, on the floor or not, unless bit 2 of byte
    // 0x49 excludes them; other enemies grant to floor valets with 1 HP or more.
    if (party_side) {
        for (const auto& [id, record] : data::valets().value) {
            const info::unitinf_t info = info::find_unitinf(id);
            if (info && !(rec_u8(info, 0x49) & 0x04)) races.push_back(id);
        }
    } else {
        for (const auto& [id, valet] : valets_on_floor(system))
            if (valet->hp() >= 1.0 && valet->origin_info()) races.push_back(valet->origin_info().id());
    }
    const int32_t rolls = once_config().c190;
    for (const int32_t race : races) {
        int64_t sum = 0;
        for (int32_t i = 0; i < rolls; ++i) {
            const int32_t draw =
                items_of(system).roll_reward_collectible(from_capture ? 1 : 0, special_enemy(defeated) ? 1 : 0);
            // Draws other than kinds 1 and 2 add nothing but still use up one of the rolls.
            if (draw != 1 && draw != 2) continue;
            const int32_t value = items_of(system).floor_flag(draw);
            if (value > 0) sum += value;
        }
        if (sum <= 0) continue;
        const int32_t amount = clamp_int(sum);
        // The listener gets the full amount before it is stored; the stored total is clamped
        // separately to the 32-bit range.
        youriki_gained(race, defeated, amount);
        const int32_t old = data::valet_youriki(race);
        (void)data::set_valet_youriki(race, old, clamp_int(int64_t{old} + amount));
    }
}

void return_money(unit::enemy_unit_t& defeated, const decltype(defeat_listeners_t::money_returned)& money_returned) {
    unit::enemy_record_t& record = defeated.record_mut();
    if (!record.has_amount || record.amount <= 0) return;
    const int64_t money = record.amount;
    // Cleared before the purse is worked out, so a second call returns nothing, even if the purse
    // was too full to take the money.
    record.amount = 0;
    record.has_amount = 0;
    const int64_t have = std::max(0, data::ivalue(kMoneySlot));
    // 64 bits: a saved purse near the limit cannot wrap.
    const int64_t now = std::min<int64_t>(money + have, btConfig::get_int(9, 99999999));
    // Only the part that fits is credited: a purse of 99999900 plus 500 under the default limit of
    // 99999999 reports 99. A full purse is neither written nor reported.
    if (now - have <= 0) return;
    data::set_ivalue(kMoneySlot, static_cast<int32_t>(now));
    money_returned(defeated, static_cast<int32_t>(now - have));
}

bool drop_at_free_cell(const unit::unit_t& unit, const data::item_t& item, int32_t mode,
                       const decltype(defeat_listeners_t::item_dropped)& item_dropped) {
    system_t* system = unit.system();
    if (!system || !item.info) return false;
    const unit::rect_t& area = unit.cell_area();
    const cell_t own{area.x0, area.z0};
    const placement_request_t request{false, item.info.type(), unit::info_size(item.info), 0, system};
    const std::optional<cell_t> cell = find_free_cell_near(own, unit.dir(), request, 0, std::nullopt);
    // The same integer is shared by the spawn call and the listener, so both refer to one value.
    auto holder = std::make_shared<int32_t>(0);
    // When the search finds no free cell, the item is offered to the unit's own first cell; if
    // that spawns nothing, the function returns false without a report.
    const item_spawn_t spawn = items_of(*system).add_floor_item(
        item.info, cell ? horizontal_t<int>{cell->x, cell->y} : horizontal_t<int>{own.x, own.y}, mode, item, holder);
    if (!spawn.item) return false;
    item_dropped(unit, spawn.item, spawn.chain, std::move(holder));
    return true;
}

void defeat_unit(const uint8_t* participation, unit::enemy_unit_t& defeated, const uint8_t* defeating_flags,
                 int32_t reason, const defeat_listeners_t& listeners) {
    system_t* system = defeated.system();
    if (!system) return;
    unit::enemy_unit_t& u = defeated;
    // Read before actor_call and reported after it, so the answer reflects the unit as it was on
    // entry.
    const bool darkness = u.has_passive(info::passive{131});
    u.actor_call();
    if (darkness) listeners.darkness();

    if (fixed_object(u)) {
        // The cached cells of fixed objects are dropped even for a quiet defeat, as the object is
        // gone either way. The return then skips experience, money and passive 125.
        floor_caches_of(*system).fixed_cells_cache.reset();
        if (reason != kQuietDefeat && !drops_forbidden(u)) fixed_object_drop(*system, u, listeners);
        return;
    }

    const int32_t floor_kind = floor_record_of(*system) ? (floor_record_of(*system)->serial >> 16) & 0xFF : 0;
    if ((u.enemy_byte() & 0x02) || floor_kind == 5) {
        const horizontal_t<int> centre = stratum::point_from_float(u.center());
        // Slots 19 to 21 keep the position and direction, with both coordinates shifted by two: a
        // centre of (10, 7) is stored as 8 and 5.
        data::set_ivalue(19, centre.x - 2);
        data::set_ivalue(20, centre.y - 2);
        data::set_ivalue(21, u.dir());
    }

    if (reason != kQuietDefeat) {
        // A party-side enemy neither sets the turn's defeat mark nor enters the kill set.
        if (!(u.enemy_byte() & 0x02)) {
            items_of(*system).defeat_this_turn = true;
            auto& kill = data::int_set_cache_get(data::int_set_section::kill);
            kill.value.insert(u.info_id());
            kill.blob_valid = 0;
        }

        // Reasons of 3 and above give no experience, youriki or money, but a defeat that is not
        // quiet still goes on to dp, carried items and floor rewards.
        if (reason < 3) {
            double value = defeat_exp_value(u);
            if (value > 0.0) {
                double factor = 1.0;
                // The bonuses of the player and of all floor valets add into one factor shared by
                // every receiver, whatever the HP of the unit holding the passive.
                if (const auto player = party_of(*system).current_player_unit()) exp_multiplier(factor, *player);
                for (const auto& [id, valet] : valets_on_floor(*system)) exp_multiplier(factor, *valet);
                value *= factor;
            }
            distribute_exp(*system, participation, u, listeners.exp_gained, listeners.level_changed, value);
            if (participation && *participation != 0) grant_youriki(*system, u, false, listeners.youriki_gained);
            return_money(u, listeners.money_returned);
        }

        const bool suppressed = defeating_flags && (*defeating_flags & 0x01);
        // A null participation passes this test and a value of 0 fails it, whereas the youriki
        // step above needs a pointer to a non-zero value.
        if (!suppressed && u.enemy_byte() != 0 && (!participation || *participation != 0) && !drops_forbidden(u)) {
            // Selects configuration 48 for a plain enemy, 49 for a special one and 50 for the last
            // of a group; special wins when both hold.
            const int32_t m = special_enemy(u) ? 1 : group_wiped(*system, u) ? 2 : 0;
            if (const int32_t dp = played_floor_of(*system).scaled_config(static_cast<uint32_t>(48 + m)); dp != 0)
                listeners.dp_gained(dp);
        }

        std::deque<data::item_t> carried;
        // Swapping empties the enemy's record before the first drop, so no item is handed out
        // twice. An item that cannot be placed is not put back.
        carried.swap(u.record_mut().carried);
        for (const data::item_t& item : carried)
            if (item.id != 0) (void)drop_at_free_cell(u, item, 5, listeners.item_dropped);

        // A summoned enemy brings no floor events and no special drop.
        const bool no_reward = u.ai_controller() && u.ai_controller()->summoned;
        if (!no_reward && ((u.enemy_byte() & 0x05) || (u.side_byte() & 0x0C))) {
            const bool special = special_enemy(u);
            const int32_t unit_record = u.origin_info() ? u.origin_info().id() : 0;
            const int32_t cell = party_cell(*system, u);
            // Kotodama comes first; youkon are rolled only when no kotodama is granted, so one
            // defeat does not add both here.
            if (const int32_t kotodama = items_of(*system).kotodama_to_grant(unit_record, special); kotodama != 0)
                data::dungeon2_data().kotodama.emplace_back(kotodama, cell);
            else
                youkon_at(*system, u, cell);
        }

        if (!no_reward && (u.enemy_byte() & 0x04)) special_drop(*system, u, listeners);
    }

    // Outside the reward block, so a quiet defeat also triggers it, after all rewards have been
    // settled.
    passive125(*system, u, listeners);
}

// Runs the youkon step alone, without the kotodama choice or the summoned check that defeat_unit
// makes first.
void add_defeat_youkon(system_t& system, const unit::unit_t& defeated) {
    youkon_at(system, defeated, party_cell(system, defeated));
}

// Gives at most one bit, in the form distribute_exp tests; a missing actor or a unit that is
// neither player nor valet gives 0.
uint8_t participation_of(const unit::unit_t* actor) {
    if (!actor) return 0;
    if (actor->is_player()) return kPlayerTookPart;
    if (dynamic_cast<const unit::valet_unit_t*>(actor)) return kValetTookPart;
    return 0;
}

}  // namespace dunvel::battle::logic
