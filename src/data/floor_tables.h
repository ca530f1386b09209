// The floor table ("btFloor", one 168-byte record per floor of every stage)
// and the difficulty table ("btDifficulty", one 196-byte record per
// difficulty value), with their lookups; also the declared but unread maze
// and remover tables, so that the reset reloads them with the others.
//
// Promises:
//   - floor weights are rebalanced once per load, before sorting, from the
//     battle configuration (entries 92, 93 and 94);
//   - difficultyinf_find always answers with a record: the nearest one by the
//     rules below, or the default record (factors 1.0, everything else 0)
//     when the table has nothing to offer, even when it is empty;
//   - per-stage and band accessors given an index outside their arrays
//     answer 0 instead of reading past the record.
#pragma once

#include "klib/fld_table.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace dunvel::info {

struct floorinf_t : fld_record<floorinf_t, 168> {
    using fld_record::fld_record;

    int32_t serial() const noexcept { return field<int32_t, 0>(); }
    int32_t floor_level() const noexcept { return field<int32_t, 4>(); }
    int32_t stage_id() const noexcept { return field<int32_t, 8>(); }
    uint16_t floor_no() const noexcept { return field<uint16_t, 12>(); }
    // 3: the boss floor of its stage.
    uint8_t floor_kind() const noexcept { return field<uint8_t, 14>(); }
    // Bit 0: the floor name is decorated, unless bit 6 is set too.
    uint8_t name_flags() const noexcept { return field<uint8_t, 15>(); }
    std::string_view field_name() const noexcept { return text<20, 72>(); }
    uint8_t byte92() const noexcept { return field<uint8_t, 92>(); }
    uint8_t byte93() const noexcept { return field<uint8_t, 93>(); }
    // The least and most initial enemies of the floor.
    int8_t min_enemies() const noexcept { return field<int8_t, 94>(); }
    int8_t max_enemies() const noexcept { return field<int8_t, 95>(); }
    // Weight k (0 to 15); 0 outside.
    float group_weight(int k) const noexcept;
    // Bits 0 and 1: the floor takes part in the rebalancing; bit 1 picks the second cap.
    uint8_t weight_flags() const noexcept { return field<uint8_t, 164>(); }

    using fld_less = fld_detail::key_less<floorinf_t, int32_t, &floorinf_t::serial>;

    // The load-time rebalancing of one weight column (see floor_tables.cpp).
    struct modify_t {
        void operator()(const fld_detail::image_t<floorinf_t>& records) const;
    };

};

struct difficultyinf_t : fld_record<difficultyinf_t, 196> {
    using fld_record::fld_record;

    int32_t difficulty() const noexcept { return field<int32_t, 0>(); }
    std::array<float, 4> factors() const noexcept {
        return {field<float, 12>(), field<float, 16>(), field<float, 20>(), field<float, 24>()};
    }
    // Six (threshold, value) pairs each.
    std::array<int16_t, 12> bands_a() const noexcept { return bands<28>(); }
    std::array<int16_t, 12> bands_b() const noexcept { return bands<52>(); }
    // Per-stage values, indexed by stage_index; 0 for an index outside 0 to 3.
    int8_t trap_table_sel(int stage) const noexcept { return stage_byte<112>(stage); }
    int8_t table_sel_b(int stage) const noexcept { return stage_byte<116>(stage); }
    int8_t table_sel_c(int stage) const noexcept { return stage_byte<120>(stage); }
    float reward_chance(int stage) const noexcept { return stage_float<124>(stage); }
    float chance_a(int stage) const noexcept { return stage_float<140>(stage); }
    float chance_b(int stage) const noexcept { return stage_float<156>(stage); }
    // The chance that a special enemy leaves a special drop when defeated.
    float special_drop_chance(int stage) const noexcept { return stage_float<172>(stage); }
    // Bit 1: skills neither need nor take MP.
    uint32_t rule_flags() const noexcept { return field<uint32_t, 192>(); }

    using fld_less = fld_detail::key_less<difficultyinf_t, int32_t, &difficultyinf_t::difficulty>;

private:
    template <size_t Offset> std::array<int16_t, 12> bands() const noexcept {
        return {field<int16_t, Offset>(),      field<int16_t, Offset + 2>(),  field<int16_t, Offset + 4>(),
                field<int16_t, Offset + 6>(),  field<int16_t, Offset + 8>(),  field<int16_t, Offset + 10>(),
                field<int16_t, Offset + 12>(), field<int16_t, Offset + 14>(), field<int16_t, Offset + 16>(),
                field<int16_t, Offset + 18>(), field<int16_t, Offset + 20>(), field<int16_t, Offset + 22>()};
    }
    template <size_t Offset> int8_t stage_byte(int stage) const noexcept {
        switch (stage) {
        case 0: return field<int8_t, Offset>();
        case 1: return field<int8_t, Offset + 1>();
        case 2: return field<int8_t, Offset + 2>();
        case 3: return field<int8_t, Offset + 3>();
        default: return 0;
        }
    }
    template <size_t Offset> float stage_float(int stage) const noexcept {
        switch (stage) {
        case 0: return field<float, Offset>();
        case 1: return field<float, Offset + 4>();
        case 2: return field<float, Offset + 8>();
        case 3: return field<float, Offset + 12>();
        default: return 0.0f;
        }
    }
};

struct mazeinf_t : fld_record<mazeinf_t, 136> {
    using fld_record::fld_record;
    int32_t id() const noexcept { return field<int32_t, 0>(); }
    using fld_less = fld_detail::key_less<mazeinf_t, int32_t, &mazeinf_t::id>;
};

struct removerinf_t : fld_record<removerinf_t, 8> {
    using fld_record::fld_record;
    int32_t id() const noexcept { return field<int32_t, 0>(); }
    using fld_less = fld_detail::key_less<removerinf_t, int32_t, &removerinf_t::id>;
};

using floor_table_t = fld_t<floorinf_t, floorinf_t::fld_less, floorinf_t::modify_t>;
using difficulty_table_t = fld_t<difficultyinf_t>;
using maze_table_t = fld_t<mazeinf_t>;
using remover_table_t = fld_t<removerinf_t>;

floor_table_t& floor_table();
difficulty_table_t& difficulty_table();
maze_table_t& maze_table();
remover_table_t& remover_table();

// The per-stage index: 1, 2 and 3 for stages 0x25100008 to 0x2510000A, 0 for any other.
int stage_index(int32_t stage_id) noexcept;

}  // namespace dunvel::info

namespace dunvel {

// The floor of a serial, or a null view.
info::floorinf_t floorinf_find(int32_t serial);
// For a stage id (0x25000000 to 0x25FFFFFF): the stage's first floor in table
// order; for any other id the floor of that serial.
info::floorinf_t floorinf_find_any(int32_t id);
// The difficulty record to use for d; never a null view.
info::difficultyinf_t difficultyinf_find(int32_t d);
// The process-wide default difficulty record.
info::difficultyinf_t default_difficultyinf();
// The value of the first of at most six bands whose threshold is at least
// level, stopping at a zero threshold; fallback when none qualifies.
int32_t level_band_lookup(int32_t level, const std::array<int16_t, 12>& bands, int32_t fallback);

}  // namespace dunvel

namespace dunvel::data {

// The battle configuration's numbered values as doubles, which the rebalancing
// reads for its caps. The battle module registers its reader at start-up;
// until then every entry reads as its fallback. Returns the previous reader.
using config_number_fn = double (*)(uint32_t n, double fallback);
config_number_fn set_config_number_source(config_number_fn fn);
double config_number(uint32_t n, double fallback);

}  // namespace dunvel::data
