/*
 * Turns database rows and numbered configuration entries into the figures that battles and shops
 * work with. Parameter queries widen a row's four floats to doubles, grow them through the growth
 * row and then apply level bonuses. Price queries start from the row's listed price and work
 * build-up and append factors into it. The difficulty record is the one result cached here, and
 * apply_storage_expansions is the one function that writes game data, though the rolls and the
 * weighted choice advance the generator they are given.
 */
#include "data/unit_params.h"

#include "data/floor_tables.h"
#include "data/game_services.h"
#include "data/passives.h"
#include "data/random_helpers.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/valets.h"
#include "engine/script_services.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace dunvel::data {

namespace {

int32_t clamp32(int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }

int32_t clamp_double(double x) {
    if (std::isnan(x)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(x), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

param_block_t widen(const std::array<float, 4>& values) {
    return {values[0], values[1], values[2], values[3]};
}

// Without a growth row the base block comes back unchanged, whatever the level.
param_block_t grown(int32_t level, const param_block_t& base, const info::growinf_t& growth) {
    if (!growth) return base;
    param_block_t out;
    parameter_block_add(out, level, base, growth.growth_a(), growth.growth_b());
    return out;
}

// The separate flag keeps a fresh cache from passing for a lookup already made for difficulty 0.
struct difficulty_cache_t {
    bool valid = false;
    int32_t value = 0;
    info::difficultyinf_t record;
};

difficulty_cache_t& difficulty_cache() {
    static difficulty_cache_t cache;
    return cache;
}

}  // namespace

bool roll_chance(Xorshift::xorshift_t<32>& g, double p) {
    if (p >= 1.0) return true;
    // Written as a negation so that NaN ends here too; p <= 0.0 would be false for it and let a
    // draw happen.
    if (!(p > 0.0)) return false;
    return p > uniform_canonical(g);
}

bool roll_chance_pick(std::array<Xorshift::xorshift_t<32>, 2>& pair, double p, bool second) {
    return roll_chance(pair[second ? 1 : 0], p);
}

param_block_t scaled_parameters(int32_t level, bool p, bool q, bool r, const param_block_t& base,
                                const info::growinf_t& growth) {
    if (!p && !q) return grown(level, base, growth);
    const int32_t bonus = config_int(113, 0);
    // With entry 113 at 10 and level 50, P or a lone Q grows the block to level 60, while Q with R
    // but no P grows it to 50.
    const int32_t growth_level = (p || (q && !r)) ? clamp32(static_cast<int64_t>(level) + bonus) : level;
    param_block_t block = grown(growth_level, base, growth);
    const int32_t hp_level = (q && r) ? clamp32(static_cast<int64_t>(level) - bonus) : level;
    // Only the first value is scaled. Level 50 with entry 115 at 1.0 gives a factor of 1.5; the
    // division must stay in floating point or the fraction is lost.
    block[0] *= 1.0 + config_number(115, 1.0) * (hp_level / 100.0);
    return block;
}

param_block_t unit_base_parameters(int32_t level, bool p, bool q, bool r, const info::unitinf_t& row) {
    if (!row) return {};
    return scaled_parameters(level, p, q, r, widen(row.base_params()), growinf_find(row.growth_id()));
}

double unit_max_hp_at(const info::unitinf_t& row, int32_t level) {
    if (!row) return 1.0;
    return std::max(1.0, grown(level, widen(row.base_params()), growinf_find(row.growth_id()))[0]);
}

double unit_max_hp(int32_t unit_id) {
    const info::unitinf_t row = info::find_unitinf(unit_id);
    if (!row) return 1.0;
    if (const valet_t* valet = valet_record(unit_id)) return unit_max_hp_at(row, valet->level);
    return unit_max_hp_at(row, row.valet_initial_level());
}

param_block_t valet_parameters(int32_t valet_id, const param_block_t& value) {
    const valet_t* valet = valet_record(valet_id);
    if (!valet) return value;
    param_block_t out;
    valet_youkon_parameters(out, *valet, value);
    return out;
}

std::array<int32_t, 3> equipped_ids(const item_list_t& inventory, int32_t owner) {
    std::array<int32_t, 3> ids{};
    for (const item_t& r : inventory.records) {
        // count_or_owner is compared as an owner only once is_equipment has passed, so a count
        // equal to the id cannot match.
        if (!r.is_equipment() || r.count_or_owner != owner || !r.info) continue;
        const int32_t type = r.type();
        if (type >= 7 && type <= 9) ids[static_cast<size_t>(type - 7)] = r.id;
    }
    return ids;
}

// An empty position holds 0, so it fails a positive requirement and passes a negative one. Ids
// {1200, 0, 35} meet {1200, 0, -40} but not {1200, 0, -35}.
bool flags_match(const std::array<int32_t, 3>& ids, const std::array<int32_t, 3>& requirements) {
    for (size_t i = 0; i < 3; ++i) {
        const int32_t need = requirements[i];
        if (need > 0 && ids[i] != need) return false;
        // The absolute value of INT32_MIN does not exist; no id equals it.
        if (need < 0 && need != INT32_MIN && ids[i] == -need) return false;
    }
    return true;
}

// Works in two passes: the visit adds up the items' own contributions and collects ids and
// passives, and only then are the passive rows tested, because a row may require an item that is
// visited later.
param_block_t equipment_parameters(const param_block_t& owner_block, int32_t owner, const item_list_t& inventory,
                                   const item_t* candidate, bool replace) {
    param_block_t result{};
    std::array<int32_t, 3> ids{};
    passive_counts_t counts;
    const passive_test_t counter = count_rows(counts);
    visit_owner_equipment(inventory, owner, candidate, replace, [&](const item_t& item) {
        const passive_table_t table = collect_item_passives(item, 0, true);
        item_add_to_block(item, result, owner_block, &table);
        // Called for its effect on counts through the counter; the result is not needed.
        table_has_passive(info::passive{60}, table, counter);
        const int32_t type = item.type();
        if (type >= 7 && type <= 9) ids[static_cast<size_t>(type - 7)] = item.id;
    });
    for (const auto& [row, count] : counts) {
        if (!flags_match(ids, {row.target_id(), row.second_value(), row.third_value()})) continue;
        // Scales from the owner's block and not from the running result, so rows do not compound.
        // Rate 0.5, flat 5, owner value 200 and count 2 add (100 + 5) * 2 = 210.
        result[1] += (static_cast<double>(row.param_b()) * owner_block[1] + row.param_a()) * count;
    }
    return result;
}

int32_t level_cost(int32_t level) {
    if (level <= 0) return 0;
    const int32_t n = std::clamp(config_int(10, 99), 0, 32767);
    int32_t cost = config_int(11, 999999);
    if (level >= n) return cost;
    const double r = config_number(12, 1.0);
    const double a = config_int(13, 100);
    // Walks down from the top level: cost 1000 with r 0.5 and a 100 gives 600 one level below and
    // 400 two below. build_up_cost_table holds the same sequence, so next_cost must change
    // together with this step.
    for (int32_t l = n - 1; l >= level; --l) cost = clamp_double(std::trunc((cost * r + a) / 10.0) * 10.0);
    return cost;
}

int32_t item_base_price(const info::unitinf_t& row, const item_t* item) {
    if (!row) return 0;
    const int32_t type = row.type();
    if (type < 6 || type > 11) return 0;
    const int64_t listed = row.price();
    if (type >= 7 && type <= 9) {
        if (!item || listed <= 0 || type == 9) return clamp32(listed);
        double price = static_cast<double>(listed);
        // The sum is cut to a multiple of 10: 1500 plus a level cost of 645 gives 2140.
        if (item->is_equipment() && item->level_int() != 0)
            price = std::trunc((price + level_cost(item->level_int())) / 10.0) * 10.0;
        // Applied after the build-up, so appends multiply that as well: 2140 with two appends and
        // entry 16 at 1.5 gives 4815.
        if (const int32_t appends = item->append_count_ex(); appends != 0)
            price = std::trunc(price * std::pow(config_number(16, 1.0), appends));
        return clamp_double(price);
    }
    // A storage expansion costs what the next unbought one costs, not its listed price, and 0 when
    // the table has no further record.
    if (row.use_kind() == 7) {
        const int32_t index = next_expansion_index();
        return index < 0 ? 0 : info::expansion_table().records()[static_cast<size_t>(index)].price();
    }
    return clamp32(listed);
}

int32_t item_sell_price(const info::unitinf_t& row, const item_t* item) {
    const int32_t base = item_base_price(row, item);
    if (base <= 0) return 0;
    const int32_t type = row.type();
    const double rate = (type == 7 || type == 8) ? config_number(14, 1.0) : config_number(15, 1.0);
    // Anything with a positive base price sells for at least 1, even where the rate truncates to
    // 0.
    return std::max(1, clamp_double(base * rate));
}

int32_t next_expansion_index() {
    const uint32_t bits = static_cast<uint32_t>(ivalue(17));
    // Counting stops at the first clear bit: with bits 12, 13 and 15 set the index is 2. The same
    // number is the record index in the expansion table.
    int32_t index = 0;
    while (index < 19 && (bits >> (12 + index)) & 1u) ++index;
    return static_cast<size_t>(index) < info::expansion_table().records().size() ? index : -1;
}

std::pair<uint32_t, bool> apply_storage_expansions(uint32_t bits) {
    if (!storage_settings_available()) return {0, false};
    const auto [per_expansion, largest, base] = storage_settings();
    // Keeps bits 12 to 30, the 19 that next_expansion_index walks, but here set bits count even
    // after a gap. Base 50 with 10 per expansion and three bits gives 80.
    const uint32_t kept = bits & 0x7FFFF000u;
    const int64_t size = static_cast<int64_t>(base) + static_cast<int64_t>(per_expansion) * std::popcount(kept);
    int64_t limit = std::max<int64_t>(largest, 0);
    limit = std::min(limit, std::max<int64_t>(size, 0));
    item_list_t& storage = strage_mut();
    // The limit compares as unsigned: -1 stands for no limit and stays.
    if (static_cast<uint32_t>(storage.limit) < static_cast<uint64_t>(limit)) storage.limit = static_cast<int32_t>(limit);
    return {kept, true};
}

int32_t weighted_config_choice(Xorshift::xorshift_t<64>& g, bool short_list) {
    const uint32_t first = short_list ? 140 : 122;
    const uint32_t pairs = short_list ? 4 : 8;
    weighted_list_t rows;
    for (uint32_t k = 0; k < pairs; ++k) {
        // Each pair is a weight followed by its id, so 122 weighs the id in 123. A pair with id 0
        // is left out of the draw.
        const int32_t id = config_int(first + 2 * k + 1, 0);
        if (id == 0) continue;
        rows.push_back({config_number(first + 2 * k, 0.0), id});
    }
    return weighted_pick(g, rows);
}

info::difficultyinf_t difficulty_record() {
    difficulty_cache_t& cache = difficulty_cache();
    const int32_t value = static_cast<int32_t>(script::GetScriptVar("Difficulty"));
    if (!cache.valid || cache.value != value) {
        cache.record = difficultyinf_find(value);
        cache.value = value;
        cache.valid = true;
    }
    return cache.record;
}

// The cached record is a view into its table, so it has to be dropped on a reload; comparing the
// difficulty value alone would keep handing out the old view.
void forget_difficulty_record() { difficulty_cache() = difficulty_cache_t(); }

}  // namespace dunvel::data
