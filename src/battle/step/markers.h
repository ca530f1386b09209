// The marker and visibility updates: when a unit moves, is placed or
// changes what it can see, the player's view and the map's markers are
// brought up to date and the units involved are told. Like every rule it
// never draws: its listeners append orders to an order list or suborders to
// the act action being built.
//
// The player's view lives in its controller (pc_t): a view holder (the
// sight value its view was built for; renewed when the sight value changes,
// the old holder released through the visibility record so that the
// builders can hide what it showed), the scope tracker and the ids noticed
// by the last command. A unit that sees no room (its sight record's flag)
// keeps a view holder of its own surroundings; one that sees a room notices
// the whole room.
//
// Cell bookkeeping: every entered cell is noted in the mover's trail (at
// most 8, the previous cell and the new one), entrances in an NPC's exit
// memory (at most 5); when the player leaves a room, each enemy in it notes
// every other entrance of that room.
//
// The floor-object contact (object 1014 under a unit holding passive 79, or
// the floor's object lock) is tri-state per controller: a change is
// reported once, to the aura listener.
//
// Watchers are the reacting NPCs (unit::reacting_npcs()): each live one
// reacts to the player's move. A reaction may add or drop watchers, so the
// walk runs over a snapshot and prunes expired entries afterwards.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/floor/unit.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::logic {

class log_t;
struct scoped_t;
struct object_contact_t;

using aura_listener_t = std::function<void(bool on)>;
using visibility_listener_t = std::function<void(scoped_t&& record)>;
// (unit, sight value, view holder, reveal).
using view_listener_t =
    std::function<void(unit::unit_t& unit, int32_t sight, const std::shared_ptr<int32_t>& holder, bool reveal)>;

// The room of a grid cell; -1 off the floor or outside the rooms.
[[nodiscard]] int32_t room_of_cell(const system_t* system, int32_t cell);

void update_markers_core(unit::unit_t& player, int32_t cell, const unit::range_limit_t& sight, bool reveal,
                         bool force, const view_listener_t& view, const visibility_listener_t& visibility);
void update_markers(act::order_list_t& orders, unit::unit_t& player, int32_t cell, const unit::range_limit_t& sight,
                    bool reveal, bool force);
void update_markers_b(act::action_t& act, unit::unit_t& player, int32_t cell, const unit::range_limit_t& sight,
                      bool reveal, bool force);

void on_npc_moved(unit::unit_t& npc, int32_t cell, int32_t old_cell, int32_t reveal,
                  const visibility_listener_t& visibility, const aura_listener_t& aura);
void update_markers_c(act::order_list_t& orders, unit::unit_t& npc, int32_t old_cell, int32_t reveal);
void on_unit_moved(act::order_list_t& orders, unit::unit_t& player, int32_t cell, int32_t old_cell, int32_t reveal,
                   bool force);
void on_unit_moved_b(act::action_t& act, unit::unit_t& player, int32_t cell, int32_t old_cell);
void enter_cell(unit::unit_t& player, int32_t cell, int32_t old_cell, const unit::range_limit_t& sight,
                const aura_listener_t& aura);

// The floor-object test registered with set_floor_object_test: disabled
// gives -1; the floor's object lock gives 1 without looking; otherwise 1
// when object 1014 lies in the unit's area, else -1.
object_contact_t object_contact_test(unit::unit_t& unit, log_t& controller, bool enabled);
// Tests (when the unit holds passive 79 or is in contact) and tells the
// listener of a change; answers whether it did.
bool check_floor_object_at(unit::unit_t& unit, log_t& controller, const aura_listener_t& aura);

void make_change_aura_b(act::order_list_t& orders, const unit::unit_t& unit, bool on, bool hide);
void make_scope_order(act::order_list_t& orders, const unit::unit_t& unit, int32_t sight,
                      const std::shared_ptr<int32_t>& holder, bool reveal);

// The unit's marker value taken as the floor's: when it differs, it is
// stored and the floor's marker word merged again; when the word changed,
// one marker update (the new word, the dungeon record's marker switch) is
// appended. Answers whether it was.
bool take_marker_value(act::order_list_t& orders, unit::unit_t& unit);

// The refresh of a unit placed or restored outside a step: its contact,
// conditions and aura, its cell bookkeeping and markers, its marker value,
// and the floor's auras, played at once on the battle screen when there is
// one. A unit refreshed where it stands keeps its trail as it was, so a
// restored leader saves as it was saved.
void refresh_markers(unit::unit_t& unit);

}  // namespace dunvel::battle::logic
