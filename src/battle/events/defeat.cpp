#include "battle/events/defeat.h"

#include "battle/events/outcome_orders.h"
#include "battle/floor/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/orders/act_records.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/floor_tables.h"
#include "data/level_table.h"
#include "data/sections.h"
#include "data/unit_table.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kGainedLine = 20;      // "<unit> gained <num> experience."
constexpr int32_t kReturnedLine = 219;   // "<unit> returned <num> gold."
constexpr uint32_t kNoExperience = 0x40;  // the difficulty's rule flags
constexpr int32_t kMoneySlot = 3;

void log_amount(act::action_t& act, int32_t line, const unit::unit_t& named, int32_t amount) {
    btText::message_t m;
    btText::begin_message(m, line, 0);
    unit::tagged_unit_name(m, named);
    btText::fill_amount(m, amount);
    const string_t text = btText::narrow_text(m);
    if (!text.empty()) (void)show_log8(act, text);
}

// trunc(value), at least 1 when above 0, 0 otherwise.
int32_t share_of(double value) {
    if (!(value > 0.0)) return 0;
    return std::max<int32_t>(1, static_cast<int32_t>(std::min(value, 2147483647.0)));
}

// The level an enemy of this floor is made at: the floor's level and the
// difficulty's band for it.
int32_t reference_level(const system_t& system, bool party_side) {
    const int32_t floor_level = system.floor_record ? system.floor_record->level : 0;
    if (!system.difficulty) return floor_level;
    return floor_level +
           level_band_lookup(floor_level, party_side ? system.difficulty.bands_b() : system.difficulty.bands_a(), 0);
}

// The leading real of level table row i (0 past the table).
double table_real(size_t i) {
    const auto& rows = info::level_table().records();
    return i < rows.size() ? rows[i].lead() : 0.0;
}

void give(act::action_t& act, unit::unit_t& gainer, int32_t amount, bool& first) {
    if (amount <= 0) return;
    log_amount(act, kGainedLine, gainer, amount);
    const int32_t old_level = gainer.level();
    const unit::level_result_t result = gainer.gain_exp(amount);
    if (result.change == 0) return;
    show_levelup(act, gainer, result, old_level, first, nullptr);
    first = false;
}

void return_money(act::action_t& act, unit::enemy_unit_t& enemy) {
    unit::enemy_record_t& record = enemy.record_mut();
    if (!record.has_amount || record.amount <= 0) return;
    const int64_t money = record.amount;
    record.amount = 0;
    record.has_amount = 0;
    const int64_t have = std::max(0, data::ivalue(kMoneySlot));
    const int64_t now = std::min<int64_t>(money + have, btConfig::get_int(9, 99999999));
    if (now - have <= 0) return;
    data::set_ivalue(kMoneySlot, static_cast<int32_t>(now));
    log_amount(act, kReturnedLine, enemy, static_cast<int32_t>(now - have));
}

}  // namespace

double defeat_exp_value(const unit::enemy_unit_t& enemy) {
    const system_t* system = enemy.system();
    if (!system) return 0.0;
    if (system->difficulty && (system->difficulty.rule_flags() & kNoExperience)) return 0.0;
    const info::unitinf_t record = enemy.origin_info();
    if (!record) return 0.0;
    const double base = record.experience_base();
    if (std::isnan(base)) return 0.0;
    const int32_t d = enemy.level() - reference_level(*system, (enemy.enemy_byte() & 0x02) != 0);
    double x = 0.0;
    if (d <= 1) {
        x = std::abs(base) + 1.0;
    } else {
        const size_t rows = info::level_table().records().size();
        const size_t n = rows > 0 ? rows - 1 : 0;
        x = std::ceil(d * base * 0.04 + base + table_real(std::min<size_t>(static_cast<size_t>(d), n)));
    }
    if (const int32_t halvings = record.experience_halving(); halvings > 0) x = std::ldexp(x, -halvings);
    if (base < 0.0) x = -x;
    return std::floor(std::max(x, 1.0));
}

uint8_t participation_of(const unit::unit_t* actor) {
    if (!actor) return 0;
    if (actor->is_player()) return kPlayerTookPart;
    if (dynamic_cast<const unit::valet_unit_t*>(actor)) return kValetTookPart;
    return 0;
}

void defeat_in_action(act::action_t& act, uint8_t participation, unit::enemy_unit_t& enemy) {
    system_t* system = enemy.system();
    if (!system) return;
    // The kinds the player has defeated; a party-side enemy is none of them.
    if (!(enemy.enemy_byte() & 0x02)) {
        auto& kill = data::int_set_cache_get(data::int_set_section::kill);
        kill.value.insert(enemy.origin_info() ? enemy.origin_info().id() : 0);
        kill.blob_valid = 0;
    }

    const double value = defeat_exp_value(enemy);
    const double factor = system->difficulty ? system->difficulty.factors()[2] : 1.0;
    const double total = factor * value;
    if (total > 0.0) {
        int32_t player_share = 0, valet_share = 0;
        if (enemy.enemy_byte() & 0x06) {
            player_share = valet_share = std::max(1, static_cast<int32_t>(std::min(total, 2147483647.0)));
        } else {
            const double joined = btConfig::get_double(21, 0.5);
            player_share = share_of(total * ((participation & kPlayerTookPart) ? joined : btConfig::get_double(22, 0.5)));
            valet_share = share_of(total * ((participation & kValetTookPart) ? joined : btConfig::get_double(23, 0.5)));
        }
        bool first = true;
        if (const auto player = system->current_player_unit(); player && player->hp() >= 1.0)
            give(act, *player, player_share, first);
        for (const auto& [id, unit] : system->units)
            if (auto* valet = dynamic_cast<unit::valet_unit_t*>(unit.get()); valet && valet->hp() >= 1.0)
                give(act, *valet, valet_share, first);
    }
    return_money(act, enemy);
}

}  // namespace dunvel::battle::logic
