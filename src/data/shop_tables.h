// The shop and exchange tables ("btShop", "btExchange": 20-byte rows of a
// counter id and four goods), the camp key's modifier rows ("btCampKey":
// the facilities the camp key opens with Ctrl or Ctrl and Shift held, in
// turn), the storage-expansion prices ("btExpansion",
// one 32-bit price per row, in file order), the valets' master table
// ("btMaster": ten skill entries per valet, opened by level windows or by
// youriki ranks) and the deviltry table ("btDeviltry": skills that become
// available by level), with the builders that turn master and deviltry rows
// into skill lists.
#pragma once

#include "klib/fld_table.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::info {

// A skill entry inside master and deviltry rows (12 bytes).
struct skill_entry_t : fld_record<skill_entry_t, 12> {
    using fld_record::fld_record;
    int32_t skill_id() const noexcept { return field<int32_t, 0>(); }  // 0: empty
    // 32767: the entry is opened by a youriki rank instead of a level window.
    int16_t from_level() const noexcept { return field<int16_t, 4>(); }
    // The window's end (exclusive), or the youriki rank that opens the entry.
    int16_t to_level() const noexcept { return field<int16_t, 6>(); }
    float factor() const noexcept { return field<float, 8>(); }
    [[nodiscard]] bool rank_gated() const noexcept { return from_level() == 32767; }
};

struct shopinf_t : fld_record<shopinf_t, 20> {
    using fld_record::fld_record;
    int32_t shop_id() const noexcept { return field<int32_t, 0>(); }
    std::array<int32_t, 4> goods() const noexcept {
        return {field<int32_t, 4>(), field<int32_t, 8>(), field<int32_t, 12>(), field<int32_t, 16>()};
    }
    using fld_less = fld_detail::key_less<shopinf_t, int32_t, &shopinf_t::shop_id>;
};

struct exchangeinf_t : fld_record<exchangeinf_t, 20> {
    using fld_record::fld_record;
    int32_t shop_id() const noexcept { return field<int32_t, 0>(); }
    std::array<int32_t, 4> goods() const noexcept {
        return {field<int32_t, 4>(), field<int32_t, 8>(), field<int32_t, 12>(), field<int32_t, 16>()};
    }
    using fld_less = fld_detail::key_less<exchangeinf_t, int32_t, &exchangeinf_t::shop_id>;
};

// A row of what the camp key opens over a floor with modifiers held: the keys
// (1 Ctrl, 3 Ctrl and Shift), the facility (camp_key_facility) and its
// argument (a shop's counter in btShop). Rows of the same keys are taken in
// turn, in file order.
struct campkeyinf_t : fld_record<campkeyinf_t, 12> {
    using fld_record::fld_record;
    int32_t keys() const noexcept { return field<int32_t, 0>(); }
    int32_t facility() const noexcept { return field<int32_t, 4>(); }
    int32_t argument() const noexcept { return field<int32_t, 8>(); }
    using fld_less = fld_detail::key_less<campkeyinf_t, int32_t, &campkeyinf_t::keys>;
};
enum class camp_key_facility : int32_t { shop = 1, refinery = 2, storage = 3, delivery = 4 };
inline constexpr int32_t camp_key_ctrl = 1, camp_key_shift = 2;

struct expansioninf_t : fld_record<expansioninf_t, 4> {
    using fld_record::fld_record;
    int32_t price() const noexcept { return field<int32_t, 0>(); }
};

struct masterinf_t : fld_record<masterinf_t, 128> {
    using fld_record::fld_record;
    static constexpr size_t skill_count = 10;
    int32_t id() const noexcept { return field<int32_t, 0>(); }
    skill_entry_t skill(size_t i) const noexcept { return i < skill_count ? skill_entry_t(data() + 8 + 12 * i) : skill_entry_t(); }
    using fld_less = fld_detail::key_less<masterinf_t, int32_t, &masterinf_t::id>;
};

struct deviltryinf_t : fld_record<deviltryinf_t, 28> {
    using fld_record::fld_record;
    int32_t skill_id() const noexcept { return field<int32_t, 0>(); }
    uint16_t min_level() const noexcept { return field<uint16_t, 6>(); }
    uint16_t min_count() const noexcept { return field<uint16_t, 10>(); }
    // Non-zero in the file: the entry is filled with defaults at load.
    int32_t use_defaults() const noexcept { return field<int32_t, 12>(); }
    skill_entry_t entry() const noexcept { return skill_entry_t(data() + 16); }
    using fld_less = fld_detail::key_less<deviltryinf_t, int32_t, &deviltryinf_t::skill_id>;

    // Rows that ask for defaults get the entry {skill id, 0, 32767, 1.0} and
    // lose the request, before any reader sees them.
    struct fill_defaults_t {
        void operator()(const fld_detail::image_t<deviltryinf_t>& records) const noexcept;
    };
};

using shop_table_t = fld_t<shopinf_t>;
using exchange_table_t = fld_t<exchangeinf_t>;
using camp_key_table_t = fld_t<campkeyinf_t>;
using expansion_table_t = fld_t<expansioninf_t, fld_detail::no_operate>;
using master_table_t = fld_t<masterinf_t>;
using deviltry_table_t = fld_t<deviltryinf_t, deviltryinf_t::fld_less, deviltryinf_t::fill_defaults_t>;

shop_table_t& shop_table();
exchange_table_t& exchange_table();
camp_key_table_t& camp_key_table();
expansion_table_t& expansion_table();
master_table_t& master_table();
deviltry_table_t& deviltry_table();

masterinf_t find_masterinf(int32_t valet_id);

}  // namespace dunvel::info

namespace dunvel::data {

struct skill_list_item_t {
    info::skill_entry_t entry;
    int32_t value = 0;
    uint8_t flag = 1;
};
using skill_list_t = std::vector<skill_list_item_t>;

// The master entries of a valet that apply at a level and youriki rank: an
// entry whose window holds the level, or a rank-gated one whose rank is
// reached, in entry order. Empty for id 0 or a valet without a row.
skill_list_t skill_rows_for(int32_t valet_id, int32_t level, int32_t rank);

struct deviltry_skills_t {
    // The ordinary skills in skill-file order, then the level-ranged ones in table order.
    skill_list_t skills;
    int32_t max_tier = 0;
    std::map<int32_t, float> rates;  // tier -> rate
};

// The deviltry skills available at a level, with the tier rates.
[[nodiscard]] std::unique_ptr<deviltry_skills_t> build_deviltry_skills(int32_t level);

struct deviltry_holder_t {
    std::unique_ptr<deviltry_skills_t> set;
};
// Installs a set (null: none), releasing the previous one.
void deviltry_holder_reset(deviltry_holder_t& holder, std::unique_ptr<deviltry_skills_t> set);

// Every table of this file flagged for reloading.
void reload_shop_tables();

}  // namespace dunvel::data
