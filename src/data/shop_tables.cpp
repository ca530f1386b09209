/*
 * Keeps one shared instance of each shop-side table, built on the first call of its accessor, and
 * turns rows into skill lists. Deviltry rows that ask for defaults are rewritten in the loaded
 * image first, so the builders need no special case for them. One builder filters a single master
 * row by level and rank; the other joins deviltry rows with the skill table and derives a rate per
 * tier.
 */
#include "data/shop_tables.h"

#include "data/skill_tables.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dunvel::info {

void deviltryinf_t::fill_defaults_t::operator()(const fld_detail::image_t<deviltryinf_t>& records) const noexcept {
    for (size_t i = 0; i < records.size(); ++i) {
        const deviltryinf_t row = records.record(i);
        if (row.use_defaults() == 0) continue;
        const int32_t skill = row.skill_id();
        const auto bytes = records[i];
        // Clearing the request marks the row as filled; the stores below write its entry at
        // offsets 16 to 27.
        fld_detail::store<int32_t, 12>(bytes, 0);
        fld_detail::store<int32_t, 16>(bytes, skill);
        fld_detail::store<int16_t, 20>(bytes, 0);
        // With 0 before it, this opens the window to levels 0 to 32766; 32767 in from_level
        // instead would make the entry rank-gated.
        fld_detail::store<int16_t, 22>(bytes, 32767);
        fld_detail::store<float, 24>(bytes, 1.0f);
    }
}

shop_table_t& shop_table() {
    static shop_table_t table("btShop");
    return table;
}

exchange_table_t& exchange_table() {
    static exchange_table_t table("btExchange");
    return table;
}

camp_key_table_t& camp_key_table() {
    static camp_key_table_t table("btCampKey");
    return table;
}

expansion_table_t& expansion_table() {
    static expansion_table_t table("btExpansion");
    return table;
}

master_table_t& master_table() {
    static master_table_t table("btMaster");
    return table;
}

deviltry_table_t& deviltry_table() {
    static deviltry_table_t table("btDeviltry");
    return table;
}

masterinf_t find_masterinf(int32_t valet_id) { return master_table().find(valet_id); }

}  // namespace dunvel::info

namespace dunvel::data {

skill_list_t skill_rows_for(int32_t valet_id, int32_t level, int32_t rank) {
    skill_list_t list;
    if (valet_id == 0) return list;
    const info::masterinf_t row = info::find_masterinf(valet_id);
    if (!row) return list;
    for (size_t i = 0; i < info::masterinf_t::skill_count; ++i) {
        const info::skill_entry_t entry = row.skill(i);
        if (entry.skill_id() == 0) continue;
        // The window is half-open: 5 to 10 holds levels 5 to 9. A rank-gated entry can't pass
        // here, since its to_level is at most 32767 and its from_level is 32767.
        const bool in_window = entry.from_level() <= level && level < entry.to_level();
        const bool by_rank = entry.rank_gated() && entry.to_level() <= rank;
        if (in_window || by_rank) list.push_back({entry, 0, 1});
    }
    return list;
}

std::unique_ptr<deviltry_skills_t> build_deviltry_skills(int32_t level) {
    auto result = std::make_unique<deviltry_skills_t>();
    skill_list_t ranged;
    std::map<int32_t, uint32_t> counts;  // tier -> running count reached
    uint32_t c = 0;
    // The order key of each ordinary entry, looked up once.
    std::vector<std::pair<int64_t, skill_list_item_t>> ordinary;
    for (const info::deviltryinf_t row : info::deviltry_table().records()) {
        if (row.min_level() > level) continue;
        const info::skillinf_t skill = info::find_skillinf(row.skill_id());
        if (!skill) continue;
        // Level-ranged skills are set aside before any counting, so they affect neither max_tier
        // nor the rates.
        if (skill.skill_flags() & 0x20) {
            ranged.push_back({row.entry(), 0, 1});
            continue;
        }
        const int32_t tier = skill.tier();
        ordinary.emplace_back(skill.order(), skill_list_item_t{row.entry(), 0, 1});
        result->max_tier = std::max(result->max_tier, tier);
        // Each ordinary row raises the count by at least one, or up to its min_count: minimums 3,
        // 0 and 10 give 3, 4 and 10. The result therefore depends on the order of the rows.
        c = std::max(c + 1, static_cast<uint32_t>(row.min_count()));
        uint32_t& count = counts[tier];
        count = std::max(count, c);
    }

    int32_t previous_tier = 0;
    uint32_t previous_count = 0;
    for (const auto& [tier, count] : counts) {
        // The map runs by ascending tier, so each rate is the tier step over the count step: tier
        // 1 at count 4 and tier 2 at 10 give 1/4 and 1/6. The count rises with every ordinary row,
        // so no two tiers share one and the divisor is never zero.
        const double rate = static_cast<double>(tier - previous_tier) /
                            (static_cast<double>(count) - static_cast<double>(previous_count));
        // Just below the quotient, so that a draw compared with it never reaches the next tier.
        result->rates[tier] = std::nextafter(static_cast<float>(rate), -INFINITY);
        previous_tier = tier;
        previous_count = count;
    }

    // Entries whose skill has a row: ordinary entries always do.
    std::sort(ordinary.begin(), ordinary.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    result->skills.reserve(ordinary.size() + ranged.size());
    for (auto& [order, item] : ordinary) result->skills.push_back(item);
    result->skills.insert(result->skills.end(), ranged.begin(), ranged.end());
    return result;
}

void deviltry_holder_reset(deviltry_holder_t& holder, std::unique_ptr<deviltry_skills_t> set) { holder.set = std::move(set); }

// The skill table, which build_deviltry_skills also reads, is not among these.
void reload_shop_tables() {
    info::shop_table().request_reload();
    info::exchange_table().request_reload();
    info::camp_key_table().request_reload();
    info::expansion_table().request_reload();
    info::master_table().request_reload();
    info::deviltry_table().request_reload();
}

}  // namespace dunvel::data
