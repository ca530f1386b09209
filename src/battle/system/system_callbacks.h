// The small function objects the battle system hands to walkers. A passive
// callback answers true to end the walk it is handed to (the record's fields:
// battle/floor/passive_values.h). A callback holds references to its
// creator's variables and keeps no state of its own.
//
// Main thread only.
#pragma once

#include "data/skill_tables.h"

#include <cstdint>

namespace dunvel::battle::logic {

// void (bool): stores the argument.
struct store_flag {
    bool& flag;
    void operator()(bool value) const { flag = value; }
};

// Raises the captured value to x1 when x1 is larger; continues the walk.
struct max_passive_x1 {
    float& value;
    bool operator()(const info::passiveinf_t& row) const {
        if (row.param_a() > value) value = row.param_a();
        return false;
    }
};

}  // namespace dunvel::battle::logic
