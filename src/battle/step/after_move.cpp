/*
 * Brings markers, visibility and auras up to date after units have changed cells. One walk over
 * the moved units serves two forms, one writing suborders into a running act and one writing to an
 * order list; each passes in its own three callbacks. NPCs are handled during the walk, a moved
 * player only after it, and the current player's markers are refreshed only when no player moved.
 * The callbacks go through a replaceable handler object whose default forwards to the free
 * functions of the same names. A separate function at the end renews a single unit's conditions
 * and its aura from floor contact.
 */
#include "battle/step/after_move.h"

#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/exec/controller_rules.h"
#include "battle/floor/npc_unit.h"
#include "battle/events/noticing.h"
#include "battle/events/event_makers.h"
#include "battle/events/order_builders.h"
#include "battle/rules/belongings_rules.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_controllers.h"
#include "engine/hook_slot.h"

#include <algorithm>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kAuraKind = 2;
constexpr info::passive kObjectAura{79};

// Stands before the slot because the slot takes its address as the initial handler.
moved_handlers_i g_default_handlers;
dunvel::hook_slot<moved_handlers_i*> g_handlers{"battle/step/after_move.moved_handlers", &g_default_handlers};

act::aura_t aura_of(const unit::unit_t& unit) {
    const auto [first, second] = unit.passive_rate_pair();
    return {kAuraKind, first, second};
}

// The walk both forms share; `npc` handles one moved NPC, `player` the
// first moved player unit, `markers` the player's marker refresh.
template <class Npc, class Player, class Markers>
int32_t walk(const moved_units_t& moved, bool appeared, bool refresh_markers, Npc&& npc, Player&& player_moved,
             Markers&& markers) {
    // Returns 1 when a player unit moved, -1 when an NPC moved and a current player exists but the
    // caller wanted no marker refresh, and 0 otherwise, including after a refresh.
    if (moved.units.empty()) return 0;
    std::shared_ptr<unit::unit_t> player;
    int32_t player_cell = -1;
    system_t* system = nullptr;
    for (const auto& [unit, recorded] : moved.units) {
        if (dynamic_cast<unit::player_unit_t*>(unit.get())) {
            // Only the first player unit in the list is kept, with its recorded cell; further ones
            // are passed over, while NPCs behind it are still handled.
            if (!player) {
                player = unit;
                player_cell = recorded;
            }
        } else if (dynamic_cast<unit::npc_unit_t*>(unit.get())) {
            // Doubles as the sign that an NPC was handled: it stays null when the list held none.
            system = unit->system();
            npc(*unit, recorded);
            // From here on it also means: an NPC moved.
            appeared = true;
        }
    }
    if (player) {
        // The radar is marked first, then the handler gets the present cell and the recorded one
        // as the old cell. A moved player ends the walk here, so the marker callback below is not
        // used.
        mark_party_radar(*player, unit_grid_cell(*player));
        player_moved(*player, unit_grid_cell(*player), player_cell);
        return 1;
    }
    if (!system) return 0;
    const auto current = party_of(*system).current_player_unit();
    if (!current) return 0;
    if (!refresh_markers) return -1;
    // system is set only in the NPC branch, which also sets appeared, so this refresh runs with
    // force true whatever the caller passed.
    markers(*current, unit_grid_cell(*current), current->range_limit(), appeared);
    return 0;
}

}  // namespace

// ---- Handlers -------------------------------------------------------------------------

moved_handlers_i::~moved_handlers_i() = default;
// The logic:: qualifier is needed here and in the forwards below: without it the name would find
// this member and call itself without end.
void moved_handlers_i::on_npc_moved(unit::unit_t& npc, int32_t cell, int32_t old_cell, int32_t reveal,
                                    const visibility_listener_t& visibility, const aura_listener_t& aura) {
    logic::on_npc_moved(npc, cell, old_cell, reveal, visibility, aura);
}
void moved_handlers_i::update_markers_c(act::order_list_t& orders, unit::unit_t& npc, int32_t old_cell,
                                        int32_t reveal) {
    logic::update_markers_c(orders, npc, old_cell, reveal);
}
void moved_handlers_i::on_unit_moved(act::order_list_t& orders, unit::unit_t& player, int32_t cell,
                                     int32_t old_cell, int32_t reveal, bool force) {
    logic::on_unit_moved(orders, player, cell, old_cell, reveal, force);
}
void moved_handlers_i::on_unit_moved_b(act::action_t& act, unit::unit_t& player, int32_t cell, int32_t old_cell) {
    logic::on_unit_moved_b(act, player, cell, old_cell);
}
void moved_handlers_i::update_markers(act::order_list_t& orders, unit::unit_t& player, int32_t cell,
                                      const unit::range_limit_t& sight, bool reveal, bool force) {
    logic::update_markers(orders, player, cell, sight, reveal, force);
}
void moved_handlers_i::update_markers_b(act::action_t& act, unit::unit_t& player, int32_t cell,
                                        const unit::range_limit_t& sight, bool reveal, bool force) {
    logic::update_markers_b(act, player, cell, sight, reveal, force);
}
void moved_handlers_i::visibility_suborders(act::action_t& act, scoped_t&& record, uint8_t& hide_flag, bool blind,
                                            bool force) {
    logic::visibility_suborders(act, record, hide_flag, blind ? 1 : 0, force);
}

// An empty slot falls back to the default object, so callers can use the reference without a null
// check.
moved_handlers_i& moved_handlers() { return g_handlers.get() ? *g_handlers.get() : g_default_handlers; }

moved_handlers_i* set_moved_handlers(moved_handlers_i* handlers) { return g_handlers.set(handlers); }

// ---- The sequences --------------------------------------------------------------------

void mark_party_radar(unit::unit_t& unit, int32_t cell) {
    system_t* system = unit.system();
    // A negative cell means the unit has no place on the grid, and without a loaded map there is
    // nothing to mark.
    if (cell < 0 || !system || !floor_map_of(*system) || !floor_map_of(*system)->map) return;
    stratum::implement_t& map = *floor_map_of(*system)->map;
    const unit::range_limit_t sight = unit.range_limit();
    // The longer side serves as the radius for unlimited sight and as the cap for limited sight.
    // On a 40 by 30 map, unlimited gives 40, a limit of 5 stays 5, and a limit of 99 becomes 40.
    const int32_t whole = static_cast<int32_t>(std::max(map.width(), map.height()));
    map.explore_cell(static_cast<stratum::grid_no>(cell), sight.unlimited ? whole : std::min(sight.limit, whole));
}

int32_t after_move_npc(act::action_t& act, const moved_units_t& moved, bool appeared, bool refresh_markers) {
    // Fetched once for the whole walk, so replacing the handlers meanwhile takes effect only at
    // the next call.
    moved_handlers_i& handlers = moved_handlers();
    const auto npc = [&](unit::unit_t& unit, int32_t recorded) {
        // A valet that really moved (not one that only appeared) wakes the floor.
        if (unit_grid_cell(unit) != recorded && unit.side_byte() != 0)
            if (system_t* system = unit.system()) wake_all_enemies(units_of(*system));
        // One flag per NPC: the visibility listener holds it by reference, so all records reported
        // for this unit share it and the next unit starts again from 0. The listeners refer to
        // locals and must not be kept beyond the handler call.
        uint8_t hide_flag = 0;
        // Reads the aura when the listener fires, not when it is made, and sends the same pair of
        // rates for switching on and off.
        const aura_listener_t aura = [&act, &unit](bool on) {
            (void)act.push_change_aura_so(unit.id(), aura_of(unit), on ? 1 : 0);
        };
        const visibility_listener_t visibility = [&act, &handlers, &hide_flag](scoped_t&& record) {
            handlers.visibility_suborders(act, std::move(record), hide_flag, false, false);
        };
        // The recorded cell goes in as the old cell. For an NPC that only appeared it may equal
        // the present one.
        handlers.on_npc_moved(unit, unit_grid_cell(unit), recorded, 0, visibility, aura);
    };
    const auto player = [&](unit::unit_t& unit, int32_t cell, int32_t recorded) {
        handlers.on_unit_moved_b(act, unit, cell, recorded);
    };
    const auto markers = [&](unit::unit_t& unit, int32_t cell, const unit::range_limit_t& sight, bool force) {
        handlers.update_markers_b(act, unit, cell, sight, false, force);
    };
    return walk(moved, appeared, refresh_markers, npc, player, markers);
}

// The order-list form does less per NPC: it passes only the old cell to the marker update, with no
// listeners, and does not wake the floor's enemies. A moved player is always handled with force
// on.
int32_t after_move(act::order_list_t& orders, const moved_units_t& moved, bool appeared, bool refresh_markers) {
    moved_handlers_i& handlers = moved_handlers();
    const auto npc = [&](unit::unit_t& unit, int32_t recorded) {
        handlers.update_markers_c(orders, unit, recorded, 0);
    };
    const auto player = [&](unit::unit_t& unit, int32_t cell, int32_t recorded) {
        handlers.on_unit_moved(orders, unit, cell, recorded, 0, true);
    };
    const auto markers = [&](unit::unit_t& unit, int32_t cell, const unit::range_limit_t& sight, bool force) {
        handlers.update_markers(orders, unit, cell, sight, false, force);
    };
    return walk(moved, appeared, refresh_markers, npc, player, markers);
}

// ---- Aura state -----------------------------------------------------------------------

void refresh_aura_state(act::order_list_t& orders, unit::unit_t& unit) {
    // The cache is dropped first, so that neither the condition order nor the passive query below
    // works from entries left over from before.
    unit::clear_append_conditions_cache();
    make_unit_condition_order(orders, unit, nullptr);
    const object_contact_t contact = floor_object_at(unit, unit.log(), unit.has_passive(kObjectAura));
    // An order is made only on a change of contact; a state above 0 switches the aura on, 0 or
    // below switches it off.
    if (contact.changed) make_change_aura_c(unit, contact.state > 0, orders);
}

}  // namespace dunvel::battle::logic
