// The skill table ("btSkill": one 88-byte row per rule action, the rows of a
// skill kept in file order), the condition table ("btCondition", 54-byte
// rows) and the passive table ("btPassive", 48-byte rows, the rows of one
// source kept in file order), with their lookups and the small predicates
// the battle rules apply to skill rows (hostility, reach class, MP cost).
//
// Lookups give a null view (or an empty range) for an id without rows.
#pragma once

#include "klib/fld_table.h"

#include <array>
#include <cstdint>

namespace dunvel::info {

struct skillinf_t : fld_record<skillinf_t, 88> {
    using fld_record::fld_record;
    static constexpr size_t order_offset = 24;

    int32_t id() const noexcept { return field<int32_t, 0>(); }
    // 127: all of the current MP, at least 1.
    int8_t mp_cost() const noexcept { return field<int8_t, 4>(); }
    int16_t tier() const noexcept { return field<int16_t, 6>(); }
    // The action a basic action carries out.
    int32_t action_id() const noexcept { return field<int32_t, 8>(); }
    // The fifth word: the parameter of a basic action's attack.
    int32_t attack_parameter() const noexcept { return field<int32_t, 16>(); }
    // The row's position in the file, written at load.
    int32_t order() const noexcept { return field<int32_t, 24>(); }
    int32_t action_kind() const noexcept { return field<int32_t, 28>(); }
    std::array<int32_t, 3> params() const noexcept {
        return {field<int32_t, 32>(), field<int32_t, 36>(), field<int32_t, 40>()};
    }
    // A real of some kinds: the rate of a level-scaled amount in the parameters.
    float rate_value() const noexcept { return field<float, 52>(); }
    // Bit 5: the skill is level-ranged; bit 6 the basic action's flag; bit 7
    // the plain attack.
    uint8_t skill_flags() const noexcept { return field<uint8_t, 80>(); }
    uint8_t reach_flags_a() const noexcept { return field<uint8_t, 84>(); }
    uint8_t reach_flags_b() const noexcept { return field<uint8_t, 85>(); }

    using fld_less = fld_detail::key_less<skillinf_t, int32_t, &skillinf_t::id>;
};

struct conditioninf_t : fld_record<conditioninf_t, 54> {
    using fld_record::fld_record;

    int32_t id() const noexcept { return field<int32_t, 0>(); }
    uint32_t compare_value() const noexcept { return field<uint32_t, 16>(); }
    // 0x20 never runs out; 0x40 may be handed over; 0x04 excluded from a hand-over that asks for it.
    uint8_t hold_flags() const noexcept { return field<uint8_t, 50>(); }
    // Bit 0: harmful to its holder.
    uint8_t harm_flags() const noexcept { return field<uint8_t, 51>(); }
    // 0x04: reported when it runs out, and held while the caller asks.
    uint8_t end_flags() const noexcept { return field<uint8_t, 52>(); }

    using fld_less = fld_detail::key_less<conditioninf_t, int32_t, &conditioninf_t::id>;
};

struct passiveinf_t : fld_record<passiveinf_t, 48> {
    using fld_record::fld_record;

    int32_t source_id() const noexcept { return field<int32_t, 0>(); }
    int32_t level() const noexcept { return field<int32_t, 4>(); }
    int32_t required_condition() const noexcept { return field<int32_t, 8>(); }
    int32_t passive_kind() const noexcept { return field<int32_t, 12>(); }
    int32_t target_id() const noexcept { return field<int32_t, 16>(); }
    int32_t second_value() const noexcept { return field<int32_t, 20>(); }
    int32_t third_value() const noexcept { return field<int32_t, 24>(); }
    float param_a() const noexcept { return field<float, 32>(); }
    // The same word read as the action id of a basic-action override row.
    int32_t override_action() const noexcept { return field<int32_t, 32>(); }
    float param_b() const noexcept { return field<float, 36>(); }
    // The real of side index 2.
    float param_c() const noexcept { return field<float, 40>(); }
    // 4: the required condition must be absent.
    int32_t passive_flags() const noexcept { return field<int32_t, 44>(); }

    using fld_less = fld_detail::key_less<passiveinf_t, int32_t, &passiveinf_t::source_id>;
};

using skill_table_t = fld_t<skillinf_t, skillinf_t::fld_less, fld_detail::recorde_order_t>;
using condition_table_db_t = fld_t<conditioninf_t>;
using passive_table_db_t = fld_t<passiveinf_t>;

skill_table_t& skill_table();
condition_table_db_t& condition_inf_table();
passive_table_db_t& passive_inf_table();

// The first row of a skill, in file order.
skillinf_t find_skillinf(int32_t skill_id);
// Every row of a skill, in file order.
fld_range<skillinf_t> skillinf_equal_range(int32_t skill_id);
fld_range<passiveinf_t> passiveinf_equal_range(int32_t source_id);

}  // namespace dunvel::info

namespace dunvel::data {

info::conditioninf_t conditioninf_find(int32_t condition_id);

}  // namespace dunvel::data

namespace dunvel {

// Whether the row's action harms its target.
[[nodiscard]] bool skill_is_hostile(const info::skillinf_t& row);
// 2 with bit 1 of reach_flags_b, 1 with any other bit, 0 without bits.
int skill_reach_class(const info::skillinf_t& row);
// Skills in file order: by the order of each skill's first row; a skill
// without rows comes last and is never less than another.
[[nodiscard]] bool skill_order_less(int32_t a, int32_t b);

// The cost of one use: mp_cost, or for 127 the current MP (clamped to 0 and
// max_mp), at least 1.
int32_t auto_byte_value(const info::skillinf_t& row, int32_t current_mp, int32_t max_mp);
// Whether the skill may be used with current_mp under the difficulty's rule flags.
[[nodiscard]] bool skill_mp_usable(const info::skillinf_t& row, int32_t current_mp, int32_t max_mp, uint32_t rule_flags);
// The MP after one use.
int32_t skill_mp_after_use(const info::skillinf_t& row, int32_t current_mp, int32_t max_mp, uint32_t rule_flags);

}  // namespace dunvel
