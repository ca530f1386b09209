/*
 * Enters units that have just appeared into the turn: NPC units are flagged as summoned and,
 * unless the caller opts out, as done for this turn. Every unit in the list is then shared for
 * later reactions, and null entries are skipped.
 */
#include "battle/rules/new_units.h"

#include "battle/floor/unit_controllers.h"
#include "battle/floor/npc_unit.h"
#include "battle/rules/rule_helpers.h"

namespace dunvel::battle::logic {

bool present_new_units(act::action_t*, const std::vector<std::shared_ptr<unit::unit_t>>& units,
                       bool skip_start_flags, int32_t, bool, const std::shared_ptr<void>&) {
    if (units.empty()) return false;
    for (const std::shared_ptr<unit::unit_t>& unit : units) {
        if (!unit) continue;
        // Only NPC units have their ai flags set here; other units are just shared.
        if (dynamic_cast<unit::npc_unit_t*>(unit.get())) {
            ai_t& ai = unit->ai();
            ai.summoned = true;
            if (!skip_start_flags) {
                ai.acted = true;
                ai.passed = true;
                ai.moved = true;
                ai.newcomer = true;
            }
        }
        push_shared_unit(unit);
    }
    return true;
}

}  // namespace dunvel::battle::logic
