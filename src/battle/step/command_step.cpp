/*
 * Carries one command through the rest of its turn and gathers all resulting orders in one list,
 * in the order things happen. step_command drives it: a cell snapshot taken before the command is
 * compared afterwards to find who moved, and the pending-trigger queue then yields at most one
 * reaction. Phases, hooks and turn-end rules share one step_context_t, where marker_state set to
 * -1 asks a later stage to rebuild the player's markers. step_scope_t holds the two turn flags,
 * which stages can only withdraw, and its finish must come last because it advances the counters
 * and closes the list. The default hooks forward to the rule functions, using the act action or
 * the order list depending on what the context holds.
 */
#include "battle/step/command_step.h"

#include "battle/step/defeat_step.h"
#include "battle/step/npc_phases.h"
#include "battle/step/step_orders.h"

#include "battle/orders/act_orders.h"
#include "battle/step/after_move.h"
#include "battle/orders/act_records.h"
#include "battle/rules/summon_rules.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_run.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/rules/cell_rules.h"
#include "battle/exec/command_entry.h"
#include "battle/floor/enemy_unit.h"
#include "battle/events/noticing.h"
#include "battle/events/order_builders.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/reach_tests.h"
#include "battle/exec/rule_executor.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "battle/rules/valet_join.h"
#include "battle/rules/target_collector.h"
#include "battle/floor/unit_controllers.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <limits>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kTriggerKind = 0x13000000;  // ids of the skills any unit's trigger may use
constexpr size_t kSpawnIntervalOffset = 96;    // the floor record's 16-bit spawn interval

step_hooks_i g_default_hooks;
dunvel::hook_slot<step_hooks_i*> g_hooks{"battle/step/command_step.step_hooks", &g_default_hooks};

// Answers null when no shared_ptr owns the unit, since the weak pointer then has nothing to lock.
std::shared_ptr<unit::unit_t> shared_of(unit::unit_t& unit) {
    return std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
}

// The executor's list holds act actions; the step's holds orders of every kind.
void append_actions(act::order_list_t& orders, orders_t& actions) {
    // The two lists hold different pointer types, so the elements are moved over one by one;
    // clearing afterwards leaves no emptied pointers behind for a caller that reuses the list.
    for (auto& action : actions) orders.push_back(std::move(action));
    actions.clear();
}

// Walks both sequences in step, which works because the entries were filled in the map's order. It
// compares ownership rather than locking, so no reference count is touched. Cells play no part: a
// unit that only moved still counts as listed.
bool listed(const unit_cell_snapshot_t& snapshot, const std::map<int32_t, std::shared_ptr<unit::unit_t>>& units) {
    if (snapshot.entries.size() != units.size()) return false;
    auto entry = snapshot.entries.begin();
    for (const auto& [id, unit] : units) {
        if (entry->unit.owner_before(unit) || unit.owner_before(entry->unit)) return false;
        // A unit that went and a new one made at the same address still differ:
        // the entry of the one that went has expired.
        if (entry->unit.expired() != (unit == nullptr)) return false;
        ++entry;
    }
    return true;
}

// Alive in the sense of the rules-wide list: still on the floor.
bool on_floor(const unit_cell_snapshot_t& snapshot, const std::shared_ptr<unit::unit_t>& unit) {
    if (!unit) return false;
    // Without a map to check against, any non-null unit passes. With one, the id must lead to this
    // very object, so a removed unit whose id now belongs to another is refused.
    if (!snapshot.units) return true;
    const auto it = snapshot.units->find(static_cast<int32_t>(unit->id()));
    return it != snapshot.units->end() && it->second == unit;
}

// Hands out the dungeon body for a random draw. The caller passes body->uniform to the draw, so
// blob_valid is cleared along with it; when there is no parsed body the flag stays as it was.
data::dungeon_body_t* dungeon_for_draw() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (body) record.blob_valid = 0;
    return body;
}

// Hit points are fractional, so the limit is 1.0 and not zero: an enemy with 0.5 left no longer
// counts towards the floor's population.
bool counted_enemy(const unit::unit_t& unit) {
    return unit.enemy_byte() != 0 && !(rec_u8(unit.info(), 0x46) & 0x02) && unit.hp() >= 1.0;
}

// Decides in two stages whether the turn end brings a newcomer: first the turn counter must fall
// on the interval, then the living enemies must not exceed the allowed total. Alert and silence
// change both the interval (their b) and the total (their c).
void spawn_enemies(step_context_t& context) {
    system_t& system = *context.system;
    if (!spawner_of(system).spawn_switch || !floor_record_of(system)) return;
    const int32_t interval = floor_spawn_interval(system);
    if (interval <= 0) return;
    const field_state_t& field = field_state_of(system);
    double factor = 1.0;
    if (field.alert) factor += field.alert->b;
    if (field.silence) factor += field.silence->b;
    // An interval of 30 with an alert b of -0.5 gives a factor of 0.5 and n = 15. The lower bound
    // of 1 matters because the factor can shrink to zero or below, and n is the divisor of the
    // modulo further down.
    int32_t n = std::max(1, to_int32(interval * factor));
    uint32_t turn = turn_of(system).enemy;
    if (const auto player = party_of(system).current_player_unit(); player && player->passive27_check() != 0) {
        turn /= 2;
        n = std::max(1, n / 2);
    }
    // The counter is read before step_scope_t::finish advances it, so the first world turn is
    // tested as 0, which passes for every n.
    if (turn % static_cast<uint32_t>(n) != 0) return;

    const info::floorinf_t& floor = floor_record_of(system)->floor_info;
    const int32_t minimum = floor ? floor.min_enemies() : 0, maximum = floor ? floor.max_enemies() : 0;
    int32_t cap = minimum;
    // Nothing is drawn when the bounds leave no choice, so the generator does not advance then. If
    // the dungeon body is missing, the minimum stands.
    if (minimum < maximum)
        if (data::dungeon_body_t* body = dungeon_for_draw()) cap = random_int({minimum, maximum}, body->uniform);
    // Tested before the alert and silence additions: a negative base count stops the spawn
    // whatever they would add.
    if (cap < 0) return;
    // Summed in 64 bits so that the additions cannot overflow, then clamped to the int32 range
    // with 0 as the floor.
    int64_t total = cap;
    if (field.alert) total += field.alert->c;
    if (field.silence) total += field.silence->c;
    total = std::clamp<int64_t>(total, 0, std::numeric_limits<int32_t>::max());

    int64_t living = 0;
    for (const auto& [id, unit] : units_of(system)) living += unit && counted_enemy(*unit);
    // Equality passes: with a total of 4, four living enemies still let a spawn through and five
    // stop it.
    if (living > total) return;

    const std::vector<std::shared_ptr<unit::unit_t>> spawned = step_hooks().spawn_random_enemies(system);
    // The newcomers enter in the turn of the unit that acted last, not as
    // actors of their own beside the step's other moves.
    const auto actor = context.current_actor.lock();
    const uint32_t actor_id = actor ? actor->id() : 0u;
    for (const auto& unit : spawned) {
        if (!unit) continue;
        context.orders->push_back(std::make_shared<act::add_unit_actor_t>(actor_id, unit));
        // The step's earlier marker pass is already over by now; this value makes its second pass,
        // update_markers_core, run for the newcomers.
        context.marker_state = -1;
    }
}

// Brings the units' shown state up to date once the silence has ended. With a current actor, each
// unit gets a condition order of its own, and the shared cache is dropped first so that the lists
// are not built from stale entries. With no actor, as when neither a command nor a phase set one,
// a single aura change over the system takes its place.
void anacoustic_end(step_context_t& context) {
    system_t& system = *context.system;
    if (!context.current_actor.expired()) {
        unit::clear_append_conditions_cache();
        for (const auto& [id, unit] : units_of(system)) {
            if (!unit) continue;
            std::vector<int32_t> kinds = unit->sorted_ids();
            context.orders->push_back(make_actor_condition_of_unit(*unit, unit->id(), unit->passive_ids(), std::move(kinds)));
        }
    } else {
        make_change_aura(system, *context.orders);
    }
}

}  // namespace

// ---- Snapshot -------------------------------------------------------------------------

int32_t unit_grid_cell(const unit::unit_t& unit) {
    const unit::rect_t area = unit.cell_area();
    return stratum::to_grid_no({area.x0, area.z0});
}

void refresh_snapshot(unit_cell_snapshot_t& snapshot, const std::map<int32_t, std::shared_ptr<unit::unit_t>>& units) {
    affected_units().clear();
    snapshot.units = &units;
    // Returning here keeps the old cells on purpose: a move not yet collected still differs from
    // its entry and is reported by the next collect. Rebuilding every time would lose it.
    if (listed(snapshot, units)) return;
    ++snapshot.rebuilds;
    snapshot.entries.clear();
    snapshot.entries.reserve(units.size());
    for (const auto& [id, unit] : units) snapshot.entries.push_back({unit, unit ? unit_grid_cell(*unit) : -1, unit.get()});
}

moved_units_t collect_moved_units(unit_cell_snapshot_t& snapshot) {
    moved_units_t moved;
    for (auto& entry : snapshot.entries) {
        if (entry.unit.expired()) continue;
        // The raw pointer may be read because the entry was just found unexpired and nothing
        // between the two lines can destroy the unit.
        const int32_t now = unit_grid_cell(*entry.raw);
        if (now == entry.cell) continue;
        // The old cell is reported before the entry is overwritten. A unit going from 41 to 42 is
        // listed with 41 and its entry becomes 42, so a second collect does not report the same
        // move again.
        moved.units[entry.unit.lock()] = entry.cell;
        entry.cell = now;
    }
    // Taken out first: a caller that places units while it walks the result
    // starts a new list.
    std::vector<std::shared_ptr<unit::unit_t>> placed;
    placed.swap(affected_units());
    for (const auto& unit : placed) {
        // Also drops null entries, which must not reach the map because its ordering reads the id
        // of each key.
        if (!on_floor(snapshot, unit)) continue;
        // A unit already listed as moved keeps its true previous cell. A newly placed one gets its
        // current cell as the old one, so old and new are equal for it, and `appeared` tells the
        // caller why it is listed.
        moved.units.try_emplace(unit, unit_grid_cell(*unit));
        moved.appeared = true;
    }
    return moved;
}

// ---- Scope ----------------------------------------------------------------------------

void clear_player_command(party_t& party) {
    const auto player = party.current_player_unit();
    if (!player) return;
    pc_t& pc = player->pc();
    pc.command_kind = 0;
    pc.command_use = {};
    pc.command_flag = false;
}

step_scope_t::step_scope_t(system_t& system, act::order_list_t& orders) : system(&system), orders(&orders) {
    orders.reserve(units_of(system).size() * 120 / 100);
    clear_player_command(party_of(system));
}

// The closing order is pushed even when both flags are false; it carries them so that a reader of
// the list can tell which counters advanced.
void step_scope_t::finish() {
    if (player_turn) ++turn_of(*system).player;
    if (world_turn) {
        ++turn_of(*system).enemy;
        clear_player_command(party_of(*system));
    }
    orders->push_back(std::make_shared<act::turnend_t>(player_turn, world_turn));
}

// ---- Triggers -------------------------------------------------------------------------

bool in_skill_reach(const unit::unit_t& source, const unit::unit_t& target, const info::skillinf_t& record,
                    int32_t facing) {
    const targets_t found = collect_skill_targets(record, rng_holder_t(false), source, facing, false, false);
    for (const reach_t& reach : found.reaches)
        for (const auto& unit : reach.units)
            if (unit.get() == &target) return true;
    return false;
}

aimed_t aim_trigger(unit::unit_t& source, unit::unit_t& target, info::skillinf_t record, int32_t forced) {
    const int32_t facing = source.dir();
    if (source.hp() < 1.0 || target.hp() < 1.0) return {{}, facing};
    // A nonzero `forced` skips the tests of whether the source can act and the skill is usable,
    // but a record is still required. run_first_trigger passes the entry's chained id here, so
    // chained triggers are the forced ones.
    if (forced == 0) {
        if (source.cannot_act() || !record || !skill_usable_now(source, record)) return {{}, facing};
    } else if (!record) {
        return {{}, facing};
    }
    // With this bit set, a unit aiming at itself needs no reach test and keeps its facing.
    if ((rec_u8(record, 0x54) & 0x10) && &source == &target) return {record, facing};
    if (in_skill_reach(source, target, record, facing)) return {record, facing};
    if (source.range_limit().unlimited) return {{}, facing};
    // Facings are eight steps round a circle. From 0 the order is 1, 7, 2, 6, 3, 5; the opposite
    // facing 4 is not tried. Adding 8 before the second modulo is needed because -1 % 8 is -1 in
    // C++, which becomes 7.
    for (int32_t i = 1; i <= 3; ++i)
        for (const int32_t turn : {facing + i, facing - i}) {
            const int32_t candidate = ((turn % 8) + 8) % 8;
            if (in_skill_reach(source, target, record, candidate)) return {record, candidate};
        }
    return {{}, facing};
}

// Takes at most one entry per call. Entries that are null, whose units are gone or that do not
// qualify are passed over and stay in the queue.
bool run_first_trigger(step_context_t& context) {
    auto& queue = queues_of(*context.system).pending_triggers;
    std::shared_ptr<unit::unit_t> source, target;
    int32_t chained_id = 0, mode = 0;
    info::skillinf_t record;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        const pending_trigger_t* entry = it->get();
        if (!entry) continue;
        auto s = entry->source.lock();
        if (!s) continue;
        // A source whose enemy byte is zero needs a record with the top id byte 0x13: 0x13000021
        // qualifies, 0x12000021 does not. A missing record disqualifies it too, so the fallback to
        // the basic action below is reached only by sources with a nonzero enemy byte.
        if (s->enemy_byte() == 0 &&
            (!entry->record || (static_cast<uint32_t>(entry->record.id()) & 0xFF000000u) != kTriggerKind))
            continue;
        auto t = entry->target.lock();
        if (!t) continue;
        source = std::move(s);
        target = std::move(t);
        // Everything needed is copied out before the erase, which destroys the queue's hold on the
        // entry and invalidates the iterator; the loop must therefore end right after it.
        chained_id = entry->chained_id;
        record = entry->record;
        mode = entry->mode;
        queue.erase(it);
        break;
    }
    if (!source) return false;

    const info::skillinf_t use_record = record ? record : source->basic_action().row;
    const aimed_t aimed = aim_trigger(*source, *target, use_record, chained_id);
    // The entry is used up even if no facing reaches the target. The answer is still true, but
    // trigger_ran stays false because nothing was executed.
    if (!aimed.record) return true;
    // Must be compared before set_dir below, or the turn would never be noticed. The new facing is
    // then set before the passives are gathered and the command runs, so both see the source as it
    // was aimed.
    const bool turned = source->dir() != aimed.facing;
    use_t use(aimed.record, 0, 0, target, true);
    use.source_name_id = chained_id;
    use.mode = static_cast<uint32_t>(mode);
    source->set_dir(aimed.facing);
    const command_passives_t passives = command_hooks().passives(*source, use);
    orders_t actions;
    (void)execute_command(actions, *source, use, &passives, nullptr, turned);
    append_actions(*context.orders, actions);
    if (source->enemy_byte() != 0)
        if (const auto& ai = source->ai_controller()) ai->hugged = false;
    context.trigger_ran = true;
    return true;
}

// ---- Hooks ----------------------------------------------------------------------------

step_hooks_i::~step_hooks_i() = default;
// phase_set_t::none matches neither branch and runs nothing.
void step_hooks_i::run_phases(step_context_t& context, phase_set_t phases) {
    if (phases == phase_set_t::full) run_npc_phases(context, npc_phase_table());
    else if (phases == phase_set_t::reduced) run_npc_phases(context, npc_reduced_phase());
}
int32_t step_hooks_i::npc_after_move(step_context_t& context, const moved_units_t& moved, bool appeared, bool flag) {
    if (context.act) return after_move_npc(*context.act, moved, appeared, flag);
    return context.orders ? logic::after_move(*context.orders, moved, appeared, flag) : 0;
}
int32_t step_hooks_i::after_move(step_context_t& context, const moved_units_t& moved, bool appeared, bool flag) {
    return context.orders ? logic::after_move(*context.orders, moved, appeared, flag) : 0;
}
bool step_hooks_i::show_floor_pickup(step_context_t& context, unit::unit_t& commander) {
    return context.orders && logic::show_floor_pickup(*context.orders, commander);
}
void step_hooks_i::update_markers(step_context_t& context, unit::unit_t& player, int32_t cell,
                                  const unit::range_limit_t& sight, bool reveal, bool force) {
    if (context.act) moved_handlers().update_markers_b(*context.act, player, cell, sight, reveal, force);
    else if (context.orders) moved_handlers().update_markers(*context.orders, player, cell, sight, reveal, force);
}
// Writes to the order list even when the context holds an act action, so these markers land behind
// the add-unit orders that the spawn has just appended.
void step_hooks_i::update_markers_core(step_context_t& context, unit::unit_t& player, int32_t cell,
                                       const unit::range_limit_t& sight, const std::vector<int32_t>& ids) {
    if (!context.orders) return;
    act::order_list_t& orders = *context.orders;
    const std::vector<uint32_t> targets(ids.begin(), ids.end());
    logic::update_markers_core(
        player, cell, sight, false, true,
        [&orders](unit::unit_t& unit, int32_t value, const std::shared_ptr<int32_t>& holder, bool reveal) {
            make_scope_order(orders, unit, value, holder, reveal);
        },
        [&orders, &targets, &sight](scoped_t&& record) {
            visibility_orders_for(orders, record, targets, 0, sight.unlimited ? 1 : 2, true);
        });
}
bool step_hooks_i::show_alert(step_context_t& context) {
    if (!context.system) return false;
    return logic::show_alert({context.current_actor, context.orders}, field_state_of(*context.system).alert);
}
bool step_hooks_i::show_anacoustic(step_context_t& context) {
    if (!context.system) return false;
    return logic::show_anacoustic({context.current_actor, context.orders}, field_state_of(*context.system).silence);
}
void step_hooks_i::count_down_reserves(step_context_t& context) {
    if (context.system && context.orders)
        logic::count_down_reserves(*context.system, *context.orders, context.current_actor.lock(), nullptr);
}
std::vector<std::shared_ptr<unit::unit_t>> step_hooks_i::spawn_random_enemies(system_t& system) {
    const auto made = spawner_of(system).spawn_random_enemies(stratum::no_cell_point, 4, 1, false, 0.0f);
    return {made.begin(), made.end()};
}
std::shared_ptr<unit::unit_t> step_hooks_i::deliver_valet(step_context_t& context,
                                                         const data::delivery_record_t& delivery) {
    if (!context.system || !context.orders) return nullptr;
    return logic::deliver_valet(*context.system, *context.orders, delivery_t::from_record(delivery), nullptr);
}
// An enemy's defeat brings its rewards; any other unit only falls.
void step_hooks_i::slow_unit_defeat(step_context_t& context, unit::unit_t& unit, hp_tally_t& record) {
    if (!context.orders) return;
    // Locking once keeps the last actor alive for the whole call; if it is already gone, the
    // defeat rules receive null as the source. The branch below goes by the object's class, not by
    // its enemy byte.
    const auto last = context.last_actor.lock();
    if (dynamic_cast<unit::enemy_unit_t*>(&unit)) on_unit_defeated(unit, *context.orders, last.get(), record);
    else on_unit_fallen_in_step(unit, *context.orders, last.get(), record);
}

step_hooks_i& step_hooks() { return g_hooks.get() ? *g_hooks.get() : g_default_hooks; }

step_hooks_i* set_step_hooks(step_hooks_i* hooks) { return g_hooks.set(hooks); }

// The value is signed. Zero, which is also the answer without a floor record, and negative values
// both make spawn_enemies do nothing.
int16_t floor_spawn_interval(const system_t& system) {
    if (!floor_record_of(system)) return 0;
    return rec_i16(floor_record_of(system)->floor_info, kSpawnIntervalOffset);
}

// ---- The step -------------------------------------------------------------------------

act::order_list_t step_command(unit::unit_t& commander, const command_fn_t& command, bool reduced, bool world_only) {
    act::order_list_t orders;
    system_t* system = commander.system();
    if (!system) {
        orders.push_back(std::make_shared<act::turnend_t>(false, false));
        return orders;
    }
    step_hooks_i& hooks = step_hooks();
    // This hold, shared with the context, keeps the commander alive through the step even if its
    // own command takes it off the floor; its id is still read afterwards.
    const std::shared_ptr<unit::unit_t> self = shared_of(commander);

    step_scope_t scope(*system, orders);
    unit_cell_snapshot_t snapshot;
    // Has to come before the command: the cells recorded here are what the later collect compares
    // against, so a later snapshot would hide the command's own moves.
    refresh_snapshot(snapshot, units_of(*system));
    step_context_t context;
    context.system = system;
    context.orders = &orders;
    context.snapshot = &snapshot;
    context.commander = self;
    context.world_only = world_only;

    bool pickup_stop = false;
    if (command && !world_only) {
        // Drops triggers left over from earlier steps, so that run_first_trigger below cannot pick
        // up one that this command did not cause.
        queues_of(*system).pending_triggers.clear();
        std::shared_ptr<meddling_pair_t> meddling = make_meddling_pair();
        context.current_actor = self;
        FLICK_WEAPON flick = FLICK_NONE;
        added_units().clear();
        // A command that was not carried out leaves last_actor unset, while current_actor names
        // the commander either way.
        if (command(orders, context.act, flick)) context.last_actor = context.current_actor;
        // Runs before the moved units are collected, so any cell change the item causes goes
        // through the same after-move sequence as the command's own.
        if (flick == FLICK_USE) {
            orders_t actions;
            (void)use_item_command(actions, commander);
            append_actions(orders, actions);
        }
        const moved_units_t moved = collect_moved_units(snapshot);
        if (!moved.units.empty()) {
            const int32_t result = context.act ? hooks.npc_after_move(context, moved, moved.appeared, true)
                                               : hooks.after_move(context, moved, moved.appeared, true);
            if (result == 1) pickup_stop = hooks.show_floor_pickup(context, commander);
        }
        (void)run_first_trigger(context);
        // Released here and not at the end of the block's owner, so the pair covers the command,
        // its after-move sequence and the first trigger, but not the phases.
        meddling.reset();
    }
    // Done outside the command block, so the commander is entered as having acted even when the
    // step is world_only or has no command.
    context.acted.insert(static_cast<int32_t>(commander.id()));

    scope.player_turn = scope.player_turn && !world_only;
    scope.world_turn = scope.world_turn && !pickup_stop;
    bool reduce = reduced || pickup_stop;
    bool no_phases = false;
    if (main_flag(*system)) {
        // Setting `reduce` as well as no_phases matters: it also shuts off the turn-end block
        // below, so no spawn or countdown happens while both counters stand still.
        reduce = no_phases = true;
        scope.player_turn = scope.world_turn = false;
    }
    // Read before the phases run, so a time stop that begins or ends during them does not change
    // whether this step has a turn end. The stop skips the spawn and the countdowns but does not
    // hold back the turn counters.
    const bool time_stop = field_state_of(*system).time_stop != nullptr;

    if (!no_phases) {
        hooks.run_phases(context, reduce ? phase_set_t::reduced : phase_set_t::full);
        if (context.stop) {
            // A stopped phase run withholds the world turn and the turn-end block; the player turn
            // still counts.
            reduce = true;
            scope.world_turn = false;
        }
    }

    if (context.marker_state == -1) {
        if (const auto player = party_of(*system).current_player_unit()) {
            hooks.update_markers(context, *player, unit_grid_cell(*player), player->range_limit(), false, true);
            // Resetting this lets the second marker pass tell a request made by the spawn from one
            // already served. Without a player the request stays, and the second pass finds nobody
            // either.
            context.marker_state = 0;
        }
    }

    if (!reduce && !time_stop) {
        spawn_enemies(context);
        // Once the alert is over, the enemies' recorded trails are emptied, skipping units without
        // an AI controller.
        if (hooks.show_alert(context))
            for (const auto& [id, unit] : units_of(*system))
                if (unit && unit->enemy_byte() != 0)
                    if (const auto& ai = unit->ai_controller()) ai->trail.clear();
        if (hooks.show_anacoustic(context)) anacoustic_end(context);
        hooks.count_down_reserves(context);
    }

    if (context.marker_state == -1) {
        if (const auto player = party_of(*system).current_player_unit()) {
            std::vector<int32_t> ids;
            // The actor's id limits the visibility orders to that unit; if the actor is gone the
            // list is empty.
            if (const auto actor = context.current_actor.lock()) ids.push_back(static_cast<int32_t>(actor->id()));
            hooks.update_markers_core(context, *player, unit_grid_cell(*player), player->range_limit(), ids);
            context.marker_state = 0;
        }
    }

    scope.finish();
    return orders;
}

}  // namespace dunvel::battle::logic
