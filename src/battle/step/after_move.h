// The after-move sequences: once a command or an NPC's turn has moved
// units, every unit whose cell changed is brought up to date in unit id
// order. A moved NPC notices what its new cell shows (and a valet that
// really moved, not one that only appeared, wakes every enemy of the
// floor); a moved player enters its cell and refreshes its own markers;
// when only NPCs moved, the player's markers are refreshed at the end, or
// reported as still due when the caller refreshes them itself.
//
// after_move_npc writes into the act action being built (through listeners
// that push suborders); after_move appends to an order list. Both answer:
//   1  the player unit was among the moved units (its move was handled);
//   0  nothing more to do (nothing relevant moved, or the markers were
//      refreshed here);
//  -1  NPCs moved, a player unit exists and the caller asked not to
//      refresh: its markers are still due.
//
// The cell handlers and the marker updates the sequences call are reached
// through moved_handlers_i; with none registered each runs the rule of the
// same name (markers.h, noticing.h).
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/step/command_step.h"
#include "battle/step/markers.h"

#include <cstdint>
#include <functional>

namespace dunvel::battle::act {
class action_t;
}

namespace dunvel::battle::logic {

// What a moved unit's cell brings: the handlers of an NPC's and of the
// player's new cell, and the player's marker updates, each in its
// act-action form and its order-list form.
class moved_handlers_i {
public:
    virtual ~moved_handlers_i();
    // An NPC stands on `cell` (it stood on `old_cell`); the listeners take
    // what the NPC's new surroundings show.
    virtual void on_npc_moved(unit::unit_t& npc, int32_t cell, int32_t old_cell, int32_t reveal,
                              const visibility_listener_t& visibility, const aura_listener_t& aura);
    // The same for the NPC's current cell, with listeners that append to the orders.
    virtual void update_markers_c(act::order_list_t& orders, unit::unit_t& npc, int32_t old_cell, int32_t reveal);
    // The player entered `cell`.
    virtual void on_unit_moved(act::order_list_t& orders, unit::unit_t& player, int32_t cell, int32_t old_cell,
                               int32_t reveal, bool force);
    virtual void on_unit_moved_b(act::action_t& act, unit::unit_t& player, int32_t cell, int32_t old_cell);
    // The player's markers.
    virtual void update_markers(act::order_list_t& orders, unit::unit_t& player, int32_t cell,
                                const unit::range_limit_t& sight, bool reveal, bool force);
    virtual void update_markers_b(act::action_t& act, unit::unit_t& player, int32_t cell,
                                  const unit::range_limit_t& sight, bool reveal, bool force);
    // The suborders that hide or show what the record lists.
    virtual void visibility_suborders(act::action_t& act, scoped_t&& record, uint8_t& hide_flag, bool blind,
                                      bool force);
};

moved_handlers_i& moved_handlers();
// Registers handlers (null: the defaults); answers the previous registration.
moved_handlers_i* set_moved_handlers(moved_handlers_i* handlers);

// Both mark the radar for the player's arrival (mark_party_radar) before
// its handlers run.
int32_t after_move_npc(act::action_t& act, const moved_units_t& moved, bool appeared, bool refresh_markers);
int32_t after_move(act::order_list_t& orders, const moved_units_t& moved, bool appeared, bool refresh_markers);

// The radar's marks of a party unit standing on the grid cell: the cell
// trodden and the square of the unit's sight seen. Nothing for a cell off
// the floor or a floor without a map.
void mark_party_radar(unit::unit_t& unit, int32_t cell);

// The unit's conditions shown anew (the shared appended-conditions cache
// dropped first), and its aura switched when its floor-object contact
// flipped (kind 2, its passive rate pair, on while in contact).
void refresh_aura_state(act::order_list_t& orders, unit::unit_t& unit);

}  // namespace dunvel::battle::logic
