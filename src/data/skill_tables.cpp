/*
 * Gives access to the skill, condition and passive tables, each built on first use, and answers
 * the battle rules' questions about a skill row. Hostility may need a second lookup in the
 * condition table, and file order compares the position stored in each skill's first row. The MP
 * functions share auto_byte_value, so the check before a use and the deduction after it agree on
 * the cost.
 */
#include "data/skill_tables.h"

#include <algorithm>
#include <climits>

namespace dunvel::info {

skill_table_t& skill_table() {
    static skill_table_t table("btSkill");
    return table;
}
condition_table_db_t& condition_inf_table() {
    static condition_table_db_t table("btCondition");
    return table;
}
passive_table_db_t& passive_inf_table() {
    static passive_table_db_t table("btPassive");
    return table;
}

skillinf_t find_skillinf(int32_t skill_id) { return skill_table().find(skill_id); }
fld_range<skillinf_t> skillinf_equal_range(int32_t skill_id) { return skill_table().equal_range(skill_id); }
fld_range<passiveinf_t> passiveinf_equal_range(int32_t source_id) {
    return passive_inf_table().equal_range(source_id);
}

}  // namespace dunvel::info

namespace dunvel::data {

info::conditioninf_t conditioninf_find(int32_t condition_id) { return info::condition_inf_table().find(condition_id); }

}  // namespace dunvel::data

namespace dunvel {

bool skill_is_hostile(const info::skillinf_t& row) {
    if (!row) return false;
    switch (row.action_kind()) {
    case 2: case 9: case 11: case 18: case 34:
        return true;
    case 4: {
        // The first parameter is a condition id; a condition without a row counts as not hostile.
        const info::conditioninf_t condition = data::conditioninf_find(row.params()[0]);
        return condition && (condition.harm_flags() & 0x01) != 0;
    }
    case 8: {
        const auto p = row.params();
        // One negative amount among the three is enough.
        return p[0] < 0 || p[1] < 0 || p[2] < 0;
    }
    default:
        return false;
    }
}

int skill_reach_class(const info::skillinf_t& row) {
    if (!row) return 0;
    const uint8_t bits = row.reach_flags_b();
    if (bits & 0x02) return 2;
    return bits != 0 ? 1 : 0;
}

bool skill_order_less(int32_t a, int32_t b) {
    const auto order_of = [](int32_t id) {
        const info::skillinf_t row = info::find_skillinf(id);
        return row ? row.order() : INT32_MAX;
    };
    const int32_t oa = order_of(a);
    // A missing skill is less than nothing, not even another missing one, which keeps the order
    // strict enough for sorting.
    if (oa == INT32_MAX) return false;
    return oa < order_of(b);
}

int32_t auto_byte_value(const info::skillinf_t& row, int32_t current_mp, int32_t max_mp) {
    const int32_t cost = row.mp_cost();
    if (cost != 127) return cost;
    // With 50 current and 30 maximum MP the cost is 30; with 0 current it is 1, so such a skill
    // can't be used on empty MP.
    const int32_t mp = std::min(std::max(current_mp, 0), std::max(max_mp, 0));
    return std::max(1, mp);
}

bool skill_mp_usable(const info::skillinf_t& row, int32_t current_mp, int32_t max_mp, uint32_t rule_flags) {
    if (rule_flags & 0x02) return true;
    const int32_t cost = auto_byte_value(row, current_mp, max_mp);
    return cost <= 0 || current_mp >= cost;
}

// Affordability is not checked here: 3 MP and a cost of 5 give -2, so skill_mp_usable has to be
// asked first.
int32_t skill_mp_after_use(const info::skillinf_t& row, int32_t current_mp, int32_t max_mp, uint32_t rule_flags) {
    if (rule_flags & 0x02) return current_mp;
    const int32_t cost = auto_byte_value(row, current_mp, max_mp);
    if (cost <= 0) return current_mp;
    // MP read from a save can sit near the bottom of the range: it stops there.
    return static_cast<int32_t>(std::max<int64_t>(int64_t{current_mp} - cost, INT32_MIN));
}

}  // namespace dunvel
