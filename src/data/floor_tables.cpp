/*
 * Gives access to the floor, difficulty, maze and remover tables, and holds the lookups that
 * choose a record when the wanted one may not exist. Floor records stay raw bytes that are decoded
 * on access, and one pass over them can cap a weight column in place. Its settings come through
 * config_number and its integer counterpart, for which the caller supplies the fallback.
 */
#include "data/floor_tables.h"

#include "data/game_services.h"
#include "engine/hook_slot.h"

#include <bit>
#include <cstring>

namespace dunvel::info {

namespace {

// Puts the little-endian bytes together one by one, so the pointer needs no alignment and the
// host's byte order does not matter.
float load_float(const uint8_t* p) noexcept {
    const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return std::bit_cast<float>(bits);
}

void store_float(uint8_t* p, float v) noexcept {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

constexpr size_t kWeightsOffset = 100;
// The 16 weights of 4 bytes each start at 100 and end right before this byte: 100 + 16 * 4 = 164.
constexpr size_t kWeightFlagsOffset = 164;

}  // namespace

float floorinf_t::group_weight(int k) const noexcept {
    if (!*this || k < 0 || k >= 16) return 0.0f;
    return load_float(data() + kWeightsOffset + 4 * static_cast<size_t>(k));
}

// One weight column may be capped per floor; what is cut off is spread evenly
// over the floor's other positive weights, so the floor's total stays the same.
void floorinf_t::modify_t::operator()(const fld_detail::image_t<floorinf_t>& records) const {
    // The column number counts from 1, and the fallback 0 switches the whole pass off.
    const int32_t k = data::config_int(92, 0);
    if (k < 1 || k > 16) return;
    const float cap1 = static_cast<float>(data::config_number(93, 1.0));
    const float cap2 = static_cast<float>(data::config_number(94, 1.0));
    for (size_t r = 0; r < records.size(); ++r) {
        uint8_t* rec = records[r].data();
        const uint8_t flags = rec[kWeightFlagsOffset];
        if ((flags & 0x03) == 0) continue;
        // When both bits are set, 0x02 decides and the second cap applies.
        const float cap = (flags & 0x02) ? cap2 : cap1;
        uint8_t* weights = rec + kWeightsOffset;
        const float v = load_float(weights + 4 * (k - 1));
        // Written as a negation so that NaN is skipped as well. A column already at its cap is
        // left alone, so a second pass with the same settings changes nothing.
        if (!(v > cap)) continue;
        int n = 0;
        for (int i = 0; i < 16; ++i)
            if (load_float(weights + 4 * i) > 0.0f) ++n;
        // With no other positive weight there is nowhere to put the excess, so the column keeps
        // its value.
        if (n - 1 <= 0) continue;
        // Weights 0.5, 0.3 and 0.2 with the first capped at 0.3 give a share of 0.2 / 2 = 0.1 and
        // end as 0.3, 0.4 and 0.3. Weights of zero stay zero.
        const float share = (v - cap) / static_cast<float>(n - 1);
        store_float(weights + 4 * (k - 1), cap);
        for (int i = 0; i < 16; ++i) {
            if (i == k - 1) continue;
            const float w = load_float(weights + 4 * i);
            if (w > 0.0f) store_float(weights + 4 * i, w + share);
        }
    }
}

// Each of the four tables is built at the first call of its function, so the order of static
// initialisation does not matter.
floor_table_t& floor_table() {
    static floor_table_t table("btFloor");
    return table;
}
difficulty_table_t& difficulty_table() {
    static difficulty_table_t table("btDifficulty");
    return table;
}
maze_table_t& maze_table() {
    static maze_table_t table("btMaze");
    return table;
}
remover_table_t& remover_table() {
    static remover_table_t table("btRemover");
    return table;
}

int stage_index(int32_t stage_id) noexcept {
    switch (stage_id) {
    case 0x25100008: return 1;
    case 0x25100009: return 2;
    case 0x2510000A: return 3;
    default: return 0;
    }
}

}  // namespace dunvel::info

namespace dunvel {

info::floorinf_t floorinf_find(int32_t serial) { return info::floor_table().find(serial); }

// An id with the top byte 0x25 is compared with the stage ids, and the first floor in table order
// wins; any other id is taken as a serial. No match gives an empty record.
info::floorinf_t floorinf_find_any(int32_t id) {
    const uint32_t u = static_cast<uint32_t>(id);
    if ((u >> 24) != 0x25) return floorinf_find(id);
    for (const info::floorinf_t floor : info::floor_table().records())
        if (floor.stage_id() == id) return floor;
    return {};
}

info::difficultyinf_t default_difficultyinf() {
    // Static because the returned view points into these bytes. The four floats at offsets 12, 16,
    // 20 and 24 are 1.0 and everything else is zero.
    static const std::array<uint8_t, info::difficultyinf_t::size> record = [] {
        std::array<uint8_t, info::difficultyinf_t::size> bytes{};
        const uint32_t one = std::bit_cast<uint32_t>(1.0f);
        for (size_t f = 0; f < 4; ++f)
            for (size_t i = 0; i < 4; ++i) bytes[12 + 4 * f + i] = static_cast<uint8_t>(one >> (8 * i));
        return bytes;
    }();
    return info::difficultyinf_t(record.data());
}

// With records in ascending order, a missing difficulty resolves towards zero: among -2, 0 and 3,
// both -1 and 2 give record 0. Beyond the ends, -5 gives -2 and 7 gives 3. Difficulty 0 takes an
// exact match or the default, never a neighbour.
info::difficultyinf_t difficultyinf_find(int32_t d) {
    const auto all = info::difficulty_table().records();
    // An empty table has no first or last record to fall back on.
    if (all.empty()) return default_difficultyinf();
    if (d == 0) {
        const info::difficultyinf_t found = info::difficulty_table().find(0);
        return found ? found : default_difficultyinf();
    }
    if (d < 0) {
        for (const info::difficultyinf_t r : all)
            if (r.difficulty() >= d) return r;
        return all[0];
    }
    for (size_t i = all.size(); i-- > 0;)
        if (all[i].difficulty() <= d) return all[i];
    return all[all.size() - 1];
}

// The bands are pairs of upper level and value, tried in order, so the levels have to ascend. With
// {10, 1, 20, 2, 0, ...}, level 10 gives 1, level 11 gives 2, and level 21 reaches the closing 0
// and gives the fallback.
int32_t level_band_lookup(int32_t level, const std::array<int16_t, 12>& bands, int32_t fallback) {
    for (size_t i = 0; i < 6; ++i) {
        const int16_t threshold = bands[2 * i];
        if (threshold == 0) break;
        if (threshold >= level) return bands[2 * i + 1];
    }
    return fallback;
}

}  // namespace dunvel

namespace dunvel::data {

namespace {
dunvel::hook_slot<config_number_fn> g_config_number{"data/floor_tables.config_number_source"};
}

config_number_fn set_config_number_source(config_number_fn fn) { return g_config_number.set(fn); }

// The fallback goes in twice: as the result when no source is set, and as an argument for the
// source to use.
double config_number(uint32_t n, double fallback) { return g_config_number.call_or(fallback, n, fallback); }

}  // namespace dunvel::data
