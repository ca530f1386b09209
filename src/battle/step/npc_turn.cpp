/*
 * Carries out one NPC turn as a fixed sequence: npc_turn settles a pending delivery, refreshes the
 * position snapshot, issues the command and then compares positions with that snapshot. The
 * refresh has to come before the command, since the moves reported afterwards are measured from
 * it. The results travel through step_context_t, whose trigger, marker and actor fields carry over
 * from one turn to the next.
 */
#include "battle/step/npc_turn.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/exec/npc_command.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit_controllers.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"

namespace dunvel::battle::logic {

namespace {

// Whether a trap lies at the cell of the party's last pick-up (the unit's
// own grid cell while it has made none).
bool trap_under(system_t& system, const unit::unit_t& unit) {
    const unit::rect_t& a = unit.cell_area();
    int32_t x = a.x0, z = a.z0;
    // A recorded pick-up cell replaces the corner of the unit's own area; the y of the converted
    // cell is the floor's z.
    if (played_floor_of(system).last_pickup_cell >= 0) {
        const horizontal_t<int> cell = stratum::from_grid_no(played_floor_of(system).last_pickup_cell);
        x = cell.x;
        z = cell.y;
    }
    return lowers_of(system).any_in_cell(lower_index_t::key_of(x, z), [](unit::lower_t& object) {
        return dynamic_cast<unit::ltrap_t*>(&object) != nullptr;
    });
}

// The pending valet delivery is consumed by the first NPC turn that finds
// it; the valet it brings, if any, is the turn's current actor.
void take_delivery(step_context_t& context) {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (!body || !body->delivery_record) return;
    // Moving the record out before the hook runs leaves the body without one, so a later turn
    // cannot deliver it again.
    const std::unique_ptr<data::delivery_record_t> delivery = std::move(body->delivery_record);
    record.blob_valid = 0;
    if (const auto valet = step_hooks().deliver_valet(context, *delivery)) context.current_actor = valet;
}

}  // namespace

int32_t npc_turn(step_context_t& context, const std::shared_ptr<unit::unit_t>& unit, int32_t phase, int32_t tempo,
                 bool skill_first, bool walk) {
    system_t* system = context.system;
    if (!system || !unit || !context.orders) return 0;
    context.current_actor = unit;
    take_delivery(context);
    if (context.snapshot) refresh_snapshot(*context.snapshot, units_of(*system));

    std::shared_ptr<unit::unit_t> player = context.commander;
    if (!player) player = party_of(*system).current_player_unit();
    int32_t status = 0;
    if (player) {
        const npc_turn_args_t args{phase, tempo, skill_first, walk,
                                   context.trigger_ran && (unit->side_byte() & 0x02) != 0};
        status = npc_command(*context.orders, context.act, *unit, *player, args);
    }
    if (status != 0) {
        // A non-zero status uses up the trigger flag; an NPC that did nothing leaves it for the
        // next one.
        context.trigger_ran = false;
        ai_t& ai = unit->ai();
        if (status > 0) {
            // current_actor may be the valet just delivered, whereas the acted set below takes the
            // id of the unit that was asked.
            context.last_actor = context.current_actor;
            ai.acted = true;
        } else {
            ai.passed = true;
            ai.moved = true;
        }
        ai.attacked_by = 0;
        context.acted.insert(static_cast<int32_t>(unit->id()));
    }

    bool party_moved = false;
    if (context.snapshot) {
        const moved_units_t moved = collect_moved_units(*context.snapshot);
        if (!moved.units.empty()) {
            for (const auto& [moved_unit, cell] : moved.units)
                if (moved_unit->side_byte() & 0x01) party_moved = true;
            step_hooks_i& hooks = step_hooks();
            const int32_t result = context.act ? hooks.npc_after_move(context, moved, moved.appeared, false)
                                               : hooks.after_move(context, moved, moved.appeared, false);
            // Only -1 and 1 change the marker state, -1 making an update due and 1 settling it;
            // other results keep what an earlier turn left.
            if (result == -1) context.marker_state = -1;
            else if (result == 1) context.marker_state = 0;
        }
    }

    // A due update waits through turns with a status of zero or below, and stays due while there
    // is no current player unit.
    if (status > 0 && context.marker_state == -1) {
        if (const auto current = party_of(*system).current_player_unit()) {
            step_hooks().update_markers(context, *current, unit_grid_cell(*current), current->range_limit(), false,
                                        true);
            context.marker_state = 0;
        }
    }

    // The trap test looks at the current player unit, whichever unit of its side was moved.
    if (party_moved)
        if (const auto current = party_of(*system).current_player_unit(); current && trap_under(*system, *current))
            context.stop = true;
    return status;
}

}  // namespace dunvel::battle::logic
