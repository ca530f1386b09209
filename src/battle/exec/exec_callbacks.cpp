/*
 * Decides, row by row or object by object, whether a walk over passives or floor objects has found
 * what its caller wants, from the captured fields and the item handed in.
 */
#include "battle/exec/exec_callbacks.h"

#include "battle/exec/npc_command.h"
#include "battle/floor/unit.h"
#include "battle/system/system_turn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dunvel::battle::logic {

bool enemy_passive_ready::operator()(const info::passiveinf_t& row) const { return passive52_applies(unit, row); }

bool passive_id_in_list::operator()(const info::passiveinf_t& row) const {
    if (passive_i(row, 1) != id) return false;
    const int32_t i2 = passive_i(row, 2);
    const bool held = unit.kind_has_id(static_cast<uint32_t>(passive_w(row)));
    // Any non-zero i2, none included, asks for the id to be held.
    return i2 != 0 ? held : !held;
}

bool passive_value_equals::operator()(const info::passiveinf_t& row) const {
    if (passive_w(row) != id) return false;
    int32_t slots[6];
    for (int32_t k = 1; k <= 3; ++k) {
        const int32_t v = passive_i(row, k);
        // A missing integer reads as 0, so a sought value of 0 matches a row that leaves one of i1
        // to i3 out.
        slots[k - 1] = v == kNoPassiveInt ? 0 : v;
        const float x = passive_x(row, k);
        // A real out of the 32-bit range truncates to none, which matches nothing.
        slots[k + 2] = std::isnan(x) ? 0 : to_int32(x);
    }
    for (const int32_t slot : slots)
        if (slot != kNoPassiveInt && slot == value) {
            found = true;
            return true;
        }
    return false;
}

bool adjacent_object::operator()(const unit::lower_t& object) const {
    if (object.info_id() == 1014) return false;
    if (const auto* trap = dynamic_cast<const unit::ltrap_t*>(&object); trap && trap->extended) return false;
    // The larger offset decides, so diagonals count: (1, -1) gives 1 and passes, (2, 0) gives 2
    // and fails; the cell itself passes too.
    return std::max(std::abs(object.x - cell.x), std::abs(object.z - cell.y)) < 2;
}

}  // namespace dunvel::battle::logic
