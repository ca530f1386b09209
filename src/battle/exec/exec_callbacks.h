// The callbacks the execution core and the NPC logic hand to the passive and
// floor-object walks. Passive callbacks answer true to end the walk;
// "continues" means they answer false.
//
//   enemy_passive_ready     w 0, or the enemy still has something to give
//                           (battle/exec/npc_command.h, passive52_applies)
//   passive_id_in_list      i1 the captured id: w among the unit's held
//                           conditions (i2 non-zero) or not among them (i2 0)
//   passive_value_equals    w the captured id: i1..i3 then x1..x3 (reals
//                           truncated), a missing value read as 0, against an
//                           integer; the first equal one sets a flag and ends
//                           the walk
//   passive_n1_is           i1 the captured id
//   skill_gate              i1's battle parameter record passes the skill
//                           test with the flag, or with the fallback flag
//   collect_passive_key     inserts w into a set; continues
//   passive_step_data       forwards to the creator's step-data routine
//   adjacent_object         floor object within one step of a cell, but never
//                           info id 1014 nor a trap whose state byte is set
//   collect_w_by_n1         i1 the captured id: appends w; continues
//   note_unless_allowed     unless the skill flags allow the unit's state by
//                           w (or w and the unit's flags share bit 0x10),
//                           notes i1; continues
//   collect_passive_w       appends a non-zero w; continues
//   max_passive_x1_double   raises a double to x1; continues
//
// Main thread only.
#pragma once

#include "battle/floor/lower.h"
#include "battle/floor/passive_values.h"
#include "battle/floor/reach_table.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

struct enemy_passive_ready {
    const unit::unit_t& unit;
    bool operator()(const info::passiveinf_t& row) const;
};

struct passive_id_in_list {
    const unit::unit_t& unit;
    int32_t id;
    bool operator()(const info::passiveinf_t& row) const;
};

struct passive_value_equals {
    int32_t id;
    int32_t value;
    bool& found;
    bool operator()(const info::passiveinf_t& row) const;
};

struct passive_n1_is {
    int32_t id;
    bool operator()(const info::passiveinf_t& row) const { return passive_i(row, 1) == id; }
};

// The skill test against a battle parameter record id, with a flag value.
using skill_param_test_fn = std::function<bool(int32_t param_id, int32_t flag)>;

struct skill_gate {
    const skill_param_test_fn& test;
    int32_t flag;
    int32_t fallback;  // -1 or -2
    bool operator()(const info::passiveinf_t& row) const {
        if (!test) return false;
        const int32_t id = passive_i(row, 1);
        return test(id, flag) || test(id, fallback);
    }
};

struct collect_passive_key {
    std::set<int32_t>& keys;
    bool operator()(const info::passiveinf_t& row) const {
        keys.insert(passive_w(row));
        return false;
    }
};

struct passive_step_data {
    const std::function<bool(const info::passiveinf_t&)>& step_data;
    bool operator()(const info::passiveinf_t& row) const { return step_data && step_data(row); }
};

struct adjacent_object {
    cell_t cell;
    bool operator()(const unit::lower_t& object) const;
};

struct collect_w_by_n1 {
    int32_t id;
    std::vector<int32_t>& out;
    bool operator()(const info::passiveinf_t& row) const {
        if (passive_i(row, 1) == id) out.push_back(passive_w(row));
        return false;
    }
};

struct note_unless_allowed {
    const std::function<bool(int32_t w)>& allows;
    uint8_t unit_flags;
    const std::function<void(int32_t)>& note;
    bool operator()(const info::passiveinf_t& row) const {
        const int32_t w = passive_w(row);
        const bool allowed = (allows && allows(w)) || ((w & 0x10) && (unit_flags & 0x10));
        if (!allowed && note) note(passive_i(row, 1));
        return false;
    }
};

struct collect_passive_w {
    std::vector<int32_t>& out;
    bool operator()(const info::passiveinf_t& row) const {
        if (const int32_t w = passive_w(row); w != 0) out.push_back(w);
        return false;
    }
};

struct max_passive_x1_double {
    double& value;
    bool operator()(const info::passiveinf_t& row) const {
        const double x1 = passive_x(row, 1);
        if (x1 > value) value = x1;
        return false;
    }
};

}  // namespace dunvel::battle::logic
