/*
 * Brings the player's view, the movers' cell memories and the floor-object contact up to date
 * after a move or placement. A player's move does its bookkeeping first, then lets the watching
 * NPCs react, and last settles what is noticed; an NPC's move settles the player's notice of it
 * first and does its bookkeeping after. The shared cores hand their results to listeners, which
 * paired wrappers turn into orders of a list or suborders of an action. State kept in the
 * controllers decides what counts as a change, while the cell left behind has to come from the
 * caller.
 */
#include "battle/step/markers.h"

#include "battle/events/event_makers.h"
#include "battle/events/noticing.h"
#include "battle/events/order_builders.h"
#include "battle/exec/controller_rules.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/cell_room.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/valet_unit.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/floor/rule_utils.h"
#include "battle/step/after_move.h"
#include "battle/step/command_step.h"
#include "battle/rules/reach_tests.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kContactAuraKind = 2;
constexpr int32_t kAuraObject = 1014;
constexpr info::passive kContactPassive{79};
constexpr info::passive kUnnoticedPassive{85};
constexpr size_t kTrailLimit = 8;
constexpr size_t kExitLimit = 5;

stratum::implement_t* map_of(const system_t* system) {
    return system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
}

// Judged by the area's low corner (x0, z0) alone, so a unit larger than one cell belongs to the
// room under that corner.
int32_t room_of_area(const unit::object_t& object) {
    const unit::rect_t area = object.area();
    return stratum::cell_room_index(map_of(object.system()), {area.x0, area.z0}).room;
}

// The negative test comes before the cast, since room -1 would turn into a huge index. The lookup
// relies on the map giving a room's exits in sorted order.
bool is_exit_of(const stratum::implement_t& map, int32_t room, int32_t cell) {
    if (room < 0) return false;
    return contains_sorted(map.room_exits(static_cast<uint32_t>(room)), cell);
}

// The trail upkeep at a cell entry: a trail that is due a restart empties,
// else it notes the previous cell; then the new cell. The trail counts as
// changed only when a cell was recorded: a unit refreshed where it stands
// (a placement, a restored floor) leaves its controller as it was.
void note_cells(log_t& c, int32_t cell, int32_t old_cell, int32_t turn) {
    // Compares the trail with a copy taken before the call, so a cell that leaves the trail as it
    // was does not raise trail_changed.
    const auto note = [&c](int32_t n) {
        const std::deque<int32_t> before = c.trail;
        note_room_entry(c.trail, n, kTrailLimit);
        if (c.trail != before) c.trail_changed = true;
    };
    // The request is used up by setting it to -1: with a restart due on turn 12, the first entry
    // of turn 12 clears the trail and keeps only the new cell, and a second entry on that turn
    // notes both cells again.
    if (c.trail_reset_turn == turn) {
        c.trail_reset_turn = -1;
        c.trail_reset_at = turn;
        c.trail.clear();
    } else {
        note(old_cell);
    }
    note(cell);
}

// Areas that only share an edge do not overlap: x from 0 to 2 against x from 2 to 4 fails on 2 <
// 2.
bool strict_overlap(const unit::rect_t& a, const unit::rect_t& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.z0 < b.z1 && b.z0 < a.z1;
}

act::aura_t contact_aura(const unit::unit_t& unit) {
    const auto [first, second] = unit.passive_rate_pair();
    return {kContactAuraKind, first, second};
}

// The watchers' reactions over a snapshot, then the expired entries pruned.
template <class React> void walk_watchers(React&& react) {
    const std::vector<std::weak_ptr<unit::npc_unit_t>> snapshot = unit::reacting_npcs();
    // The lock keeps an NPC alive through its own reaction and passes over one that an earlier
    // reaction destroyed. Watchers added during the walk wait for the next one.
    for (const auto& weak : snapshot)
        if (const std::shared_ptr<unit::npc_unit_t> npc = weak.lock()) react(*npc);
    std::erase_if(unit::reacting_npcs(), [](const auto& weak) { return weak.expired(); });
}

int32_t blind_state(const unit::range_limit_t& sight) { return sight.unlimited ? 1 : 2; }

}  // namespace

int32_t room_of_cell(const system_t* system, int32_t cell) {
    const stratum::implement_t* map = map_of(system);
    // Cells count from 0, so on a map of 30 by 20 the last valid one is 599, and 600 gives -1 like
    // a negative cell.
    if (!map || cell < 0 || static_cast<uint32_t>(cell) >= map->width() * map->height()) return -1;
    return map->room_of_cell(cell);
}

// Both listeners run before this returns, the view listener first, which lets the wrappers capture
// their arguments by reference. The visibility listener gets a record even when nothing was
// scanned for it.
void update_markers_core(unit::unit_t& player, int32_t cell, const unit::range_limit_t& sight, bool reveal,
                         bool force, const view_listener_t& view, const visibility_listener_t& visibility) {
    system_t* system = player.system();
    const int32_t room = room_of_cell(system, cell);
    pc_t& pc = player.pc();
    scoped_t record(&pc.tracker);
    // A view built for another sight value is let go; the builders hide what it showed.
    if (pc.view_record && *pc.view_record != sight.limit) record.shown.push_back(std::exchange(pc.view_record, {}));
    // The whole-room case needs both a limited sight and a cell inside a room; unlimited sight, or
    // a cell outside the rooms, takes the branch with the view holder.
    if (!sight.unlimited && room != -1) {
        // A room is seen whole: the view of the surroundings, if any, goes.
        const bool had_view = pc.view_record != nullptr;
        if (had_view) record.shown.push_back(std::exchange(pc.view_record, {}));
        // A view still held here means the player has just come in from outside the rooms, so the
        // room is scanned once. Further steps inside it skip the scan unless reveal or force asks
        // for it. The exchange hands over the ids noticed before and leaves the controller's set
        // empty.
        if (system && (had_view || reveal || force))
            notice_all_objects(record, *system, player, sight.limit, std::exchange(pc.noticed, {}), room);
    } else {
        // A holder is made only when none is left, so the view listener hears of each new view
        // once and not at every step; the objects in sight are scanned each time.
        if (!pc.view_record) {
            pc.view_record = std::make_shared<int32_t>(sight.limit);
            if (view) view(player, sight.limit, pc.view_record, reveal);
        }
        if (system) notice_all_objects_b(record, *system, player, sight.limit);
    }
    if (visibility) visibility(std::move(record));
}

void update_markers(act::order_list_t& orders, unit::unit_t& player, int32_t cell, const unit::range_limit_t& sight,
                    bool reveal, bool force) {
    const uint32_t id = player.id();
    update_markers_core(
        player, cell, sight, reveal, force,
        [&orders](unit::unit_t& unit, int32_t value, const std::shared_ptr<int32_t>& holder, bool shown) {
            make_scope_order(orders, unit, value, holder, shown);
        },
        [&orders, id, reveal, force, &sight](scoped_t&& record) {
            visibility_orders(orders, record, id, reveal ? 1 : 0, blind_state(sight), force);
        });
}

// The same update as update_markers, written into the action being built; the suborders are made
// without the player's id.
void update_markers_b(act::action_t& act, unit::unit_t& player, int32_t cell, const unit::range_limit_t& sight,
                      bool reveal, bool force) {
    update_markers_core(
        player, cell, sight, reveal, force,
        [&act](unit::unit_t&, int32_t value, const std::shared_ptr<int32_t>& holder, bool shown) {
            (void)act.push_suborder(make_scope_so(value, holder, shown));
        },
        [&act, reveal, force, &sight](scoped_t&& record) {
            visibility_suborders(act, record, reveal ? 1 : 0, blind_state(sight), force);
        });
}

// `cell` is where the unit stands now and `old_cell` where it came from, -1 when there is none.
// `reveal` governs only the player's notice of the unit; contact, queue, trail and exit memory are
// handled either way.
void on_npc_moved(unit::unit_t& npc, int32_t cell, int32_t old_cell, int32_t reveal,
                  const visibility_listener_t& visibility, const aura_listener_t& aura) {
    system_t* system = npc.system();
    // Object-like units are left out of the floor's unit counts, which are
    // made again when one moves.
    if (system && unit::has_object_flag(npc.info())) floor_caches_of(*system).count_record.reset();
    const int32_t new_room = room_of_cell(system, cell);
    const int32_t old_room = room_of_cell(system, old_cell);
    const bool is_npc = dynamic_cast<unit::npc_unit_t*>(&npc) != nullptr;
    // An NPC's memory lives in its AI controller, another unit's in its plain log; the contact
    // test and the trail below both work on the one chosen here.
    log_t& c = is_npc ? static_cast<log_t&>(npc.ai()) : npc.log();

    if (reveal != 0 && system) {
        if (const auto player = party_of(*system).current_player_unit()) {
            pc_t& pc = player->pc();
            if (pc.view_record) {
                scoped_t record(&pc.tracker);
                notice_object(record, *player, *pc.view_record, npc, notice_mode());
                if (visibility) visibility(std::move(record));
            } else {
                const int32_t player_room = room_of_cell(system, unit_grid_cell(*player));
                // With the player in room 3, a unit going from room 3 to a corridor (-1) is still
                // tested, so that its leaving sight gets recorded; one going from room 5 to a
                // corridor is not. Equal cells mean a refresh in place, which is tested wherever
                // the unit stands.
                if (player_room != -1 && (cell == old_cell || new_room == player_room || old_room == player_room)) {
                    const unit::range_limit_t sight = player->range_limit();
                    scoped_t record(&pc.tracker);
                    // Any one of three grounds is enough: the unit's corner lies in the player's
                    // room, its area is within the sight limit, or the reveal flag is set and it
                    // is an enemy of info type 1 without passive 85.
                    const bool seen = room_of_area(npc) == player_room ||
                                      object_in_range(*player, npc.cell_area(), sight.limit) ||
                                      (npc.info() && npc.info().type() == 1 && reveal_flag_set() &&
                                       dynamic_cast<unit::enemy_unit_t*>(&npc) && !npc.has_passive(kUnnoticedPassive));
                    record_notice(record, npc, true, seen);
                    record.changed = 1;
                    if (visibility) visibility(std::move(record));
                }
            }
        }
    }

    (void)check_floor_object_at(npc, c, aura);

    // A mover with this flag puts each flagged unit whose area it overlaps into the waiting turns,
    // in the order the units are walked. The queue is created on first use, so a null queue means
    // that none has waited yet.
    if (system && npc.info() && (npc.info().flags_g() & 0x01) != 0) {
        const auto units = units_of(*system);
        for (const auto& [id, other] : units) {
            if (!other || other.get() == &npc || !other->info() || (other->info().flags_b() & 0x40) == 0) continue;
            if (!strict_overlap(other->cell_area(), npc.cell_area())) continue;
            auto& queue = queues_of(*system).waiting_turns;
            if (!queue) queue = std::make_unique<std::deque<int32_t>>();
            queue->push_back(id);
        }
    }

    // NPC trails are timed by the enemy turn counter and the player's by the player counter, so a
    // restart turn has to be set in the mover's own count.
    if (system) note_cells(c, cell, old_cell, static_cast<int32_t>(turn_of(*system).enemy));

    if (const auto* valet = dynamic_cast<unit::valet_unit_t*>(&npc); valet && (npc.side_byte() & 0x02) != 0)
        if (const auto leader = valet->followed_unit()) npc.ai().anchor_cell = unit_grid_cell(*leader);

    const stratum::implement_t* map = map_of(system);
    // A room's exits include cells outside it: an NPC stepping from corridor cell 45 into room 2
    // remembers 45 when room 2 lists it as an exit. Moves within one room, out into a corridor or
    // from no cell add nothing.
    if (is_npc && map && old_cell != -1 && new_room != -1 && new_room != old_room && is_exit_of(*map, new_room, old_cell))
        note_room_entry(npc.ai().exit_memory, old_cell, kExitLimit);
}

// Reads the new cell from the unit itself, so the unit must already stand there when this is
// called.
void update_markers_c(act::order_list_t& orders, unit::unit_t& npc, int32_t old_cell, int32_t reveal) {
    const uint32_t id = npc.id();
    on_npc_moved(
        npc, unit_grid_cell(npc), old_cell, reveal,
        [&orders, id](scoped_t&& record) { visibility_orders_b(orders, record, id, 0); },
        [&orders, &npc](bool on) { make_change_aura_b(orders, npc, on, false); });
}

// Does the player's bookkeeping only, without touching the view. The contact test and the trail do
// not need a map; the exit rules after them do.
void enter_cell(unit::unit_t& player, int32_t cell, int32_t old_cell, const unit::range_limit_t& sight,
                const aura_listener_t& aura) {
    system_t* system = player.system();
    const int32_t room = room_of_cell(system, cell);
    log_t& c = player.log();
    (void)check_floor_object_at(player, c, aura);
    stratum::implement_t* map = map_of(system);
    // With unlimited sight the map is told -1, as if no room had been entered, even when the cell
    // lies in one.
    if (map) map->enter_room(!sight.unlimited ? room : -1);
    if (system) note_cells(c, cell, old_cell, static_cast<int32_t>(turn_of(*system).player));
    if (!map) return;

    const int32_t old_room = room_of_cell(system, old_cell);
    // Set only when the step ends outside the rooms on an exit of the room just left; an old room
    // of -1 fails inside is_exit_of.
    if (room == -1 && cell != old_cell && is_exit_of(*map, old_room, cell)) player.pc().last_exit_cell = cell;

    if (old_cell == -1 || old_room == -1 || old_room == room) return;
    // The enemies of the room left behind learn every other way out of it.
    const auto units = units_of(*system);
    for (const auto& [id, unit] : units) {
        if (!unit || !dynamic_cast<unit::enemy_unit_t*>(unit.get()) || room_of_area(*unit) != old_room) continue;
        // With exits 12, 40 and 77 and the player leaving onto 40, each enemy there notes 12 and
        // 77. The return above has ruled out room -1, so the cast is sound.
        for (const int32_t exit : map->room_exits(static_cast<uint32_t>(old_room)))
            if (exit != cell) note_room_entry(unit->ai().exit_memory, exit, kExitLimit);
    }
}

// The sight is read once, before the watchers react, so the bookkeeping and the markers work from
// the same value even if a reaction alters the player.
void on_unit_moved(act::order_list_t& orders, unit::unit_t& player, int32_t cell, int32_t old_cell, int32_t reveal,
                   bool force) {
    const unit::range_limit_t sight = player.range_limit();
    enter_cell(player, cell, old_cell, sight, [&orders, &player](bool on) { make_change_aura_b(orders, player, on, false); });
    // The reaction builders take the list through an untyped slot that does not own it.
    std::shared_ptr<void> slot(std::shared_ptr<void>{}, &orders);
    walk_watchers([&](unit::npc_unit_t& npc) { npc.react(slot, 1, &player); });
    update_markers(orders, player, cell, sight, reveal != 0, force);
}

void on_unit_moved_b(act::action_t& act, unit::unit_t& player, int32_t cell, int32_t old_cell) {
    // A call with equal cells is a refresh in place and wakes no one.
    if (cell != old_cell)
        if (system_t* system = player.system()) wake_all_enemies(units_of(*system));
    const unit::range_limit_t sight = player.range_limit();
    enter_cell(player, cell, old_cell, sight, [&act, &player](bool on) {
        (void)act.push_change_aura_so(player.id(), contact_aura(player), on ? 1 : 0);
    });
    std::shared_ptr<void> slot(std::shared_ptr<void>{}, &act);
    walk_watchers([&](unit::npc_unit_t& npc) { npc.react_b(slot, 1, &player); });
    update_markers_b(act, player, cell, sight, false, true);
}

// The result is stored in the controller even when disabled: a unit in contact (1) tested with
// `enabled` false goes to -1 and reports a change.
object_contact_t object_contact_test(unit::unit_t& unit, log_t& controller, bool enabled) {
    int32_t v = -1;
    if (enabled) {
        system_t* system = unit.system();
        if (system && field_state_of(*system).loss) {
            v = 1;
        } else if (system) {
            const bool found = lowers_of(*system).any_in_rect(
                unit.cell_area(), [](unit::lower_t& object) { return object.info_id() == kAuraObject; });
            v = found ? 1 : -1;
        }
    }
    object_contact_t result;
    result.state = v;
    // Compared before the store below; in the other order no change would ever show.
    result.changed = controller.object_contact != v;
    controller.object_contact = v;
    return result;
}

bool check_floor_object_at(unit::unit_t& unit, log_t& controller, const aura_listener_t& aura) {
    // Spares the area search for units without the passive whose stored contact is 0 or -1.
    if (!unit.has_passive(kContactPassive) && controller.object_contact <= 0) return false;
    const object_contact_t contact = floor_object_at(unit, controller, true);
    if (!contact.changed) return false;
    if (aura) aura(contact.state > 0);
    return true;
}

void make_change_aura_b(act::order_list_t& orders, const unit::unit_t& unit, bool on, bool hide) {
    auto order = std::make_shared<act::change_aura_t>();
    act::set_unit_form(*order, unit.id());
    if (hide) order->in_sub = 0;
    order->unit_id = unit.id();
    order->aura = contact_aura(unit);
    order->on = on ? 1 : 0;
    orders.push_back(std::move(order));
}

void make_scope_order(act::order_list_t& orders, const unit::unit_t& unit, int32_t sight,
                      const std::shared_ptr<int32_t>& holder, bool reveal) {
    auto order = std::make_shared<act::scope_t>();
    act::set_unit_form(*order, unit.id());
    order->value = sight;
    order->params = holder;
    order->flag = reveal;
    orders.push_back(std::move(order));
}

// False can also follow a store: when the merged word comes out the same, the floor keeps the new
// value and only the order is left out.
bool take_marker_value(act::order_list_t& orders, unit::unit_t& unit) {
    system_t* system = unit.system();
    if (!system) return false;
    field_state_t& floor = field_state_of(*system);
    if (unit.marker_value == floor.marker_value()) return false;
    const uint32_t before = floor.merged()[0];
    floor.marker_value() = unit.marker_value;
    merge_flags(floor);
    const uint32_t after = floor.merged()[0];
    if (after == before) return false;
    auto order = std::make_shared<act::upd_marker_t>();
    act::set_unit_form(*order, unit.id());
    order->set_mode = true;
    order->mode = static_cast<int32_t>(after);
    // The switch is read only when its hook is installed; without one the flag is false.
    order->update_flag = party_hooks().marker_byte && (party_hooks().marker_byte() & 1u) != 0;
    orders.push_back(std::move(order));
    return true;
}

void refresh_markers(unit::unit_t& unit) {
    system_t* system = unit.system();
    if (!system) return;
    act::order_list_t orders;
    (void)check_floor_object_at(unit, unit.log(), [&orders, &unit](bool on) { make_change_aura_b(orders, unit, on, false); });
    refresh_aura_state(orders, unit);
    const int32_t cell = unit_grid_cell(unit);
    // Passing the same cell twice means no room is left, so no enemy learns exits and the last
    // exit stays; force has the markers worked out again although nothing moved.
    on_unit_moved(orders, unit, cell, cell, 0, true);
    (void)take_marker_value(orders, unit);
    make_change_aura(*system, orders);
    // Without a battle screen the collected orders are dropped, while the state changed above
    // stays.
    if (!orders.empty() && presentation_of(*system).screen) act::play_orders(*presentation_of(*system).screen, orders);
}

}  // namespace dunvel::battle::logic
