// The one-command step on a hand-drawn floor: the flags and the turn
// counters, the first pending trigger and its aim, the snapshot of unit
// cells, and the enemy spawn at the turn end. The collaborators are a
// recording set of hooks.
#include "rule_floor.h"

#include "battle/orders/act_orders.h"
#include "battle/step/command_step.h"
#include "battle/events/order_builders.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/reach_table.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "data/floor_tables.h"
#include "engine/hook_slot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace command_step_test {

using namespace ruletest;
namespace act = dunvel::battle::act;

constexpr int32_t kNorthPoke = 0x22000720;   // reach: the one cell ahead; per-unit area; opposing units
constexpr int32_t kAnyPoke = 0x13000001;     // the same, with the id kind any unit's trigger may use
constexpr uint32_t kRepeat = 0x24000030;     // a condition granting passive 27 (the extra turn)
// Has to match a serial in floor_rows(), or use_floor_record() finds no floor.
constexpr int32_t kFloor = 7001;

// Stands in for the step's collaborators: each hook records its call and gives the answer a test
// has set. The defaults let a step run to its end without a stop. Counters and the phase list grow
// over the whole test, so a test with several steps clears them or compares with an earlier value.
struct recording_hooks final : step_hooks_i {
    void run_phases(step_context_t& context, phase_set_t set) override {
        phases.push_back(set);
        // Copied out because a test has no access to the context after the step has returned. The
        // copies are taken before in_phases runs, so changes made by that callback do not show up
        // in them.
        trigger_ran = context.trigger_ran;
        acted = context.acted;
        if (stop_in_phases) context.stop = true;
        if (in_phases) in_phases(context);
    }
    int32_t after_move(step_context_t&, const moved_units_t& m, bool, bool) override {
        moved = m;
        return after_move_result;
    }
    bool show_floor_pickup(step_context_t&, unit_t&) override {
        ++pickups;
        return pickup_stop;
    }
    // Counted apart from update_markers_core, so that a test can tell which of the two ways of
    // refreshing markers a step took.
    void update_markers(step_context_t&, unit_t&, int32_t, const range_limit_t&, bool, bool) override { ++markers; }
    void update_markers_core(step_context_t&, unit_t&, int32_t, const range_limit_t&,
                             const std::vector<int32_t>&) override {
        ++markers_core;
    }
    bool show_alert(step_context_t&) override {
        ++alerts;
        return alert_ends;
    }
    bool show_anacoustic(step_context_t&) override { return silence_ends; }
    std::vector<std::shared_ptr<unit_t>> spawn_random_enemies(system_t& system) override {
        // Counted before the callback is asked, so an attempt that yields no enemy still counts.
        // The interval test depends on this.
        ++spawns;
        return spawn ? spawn(system) : std::vector<std::shared_ptr<unit_t>>{};
    }

    std::vector<phase_set_t> phases;
    bool trigger_ran = false, stop_in_phases = false, pickup_stop = false, alert_ends = false, silence_ends = false;
    std::set<int32_t> acted;
    moved_units_t moved;
    int32_t after_move_result = 0;
    int pickups = 0, markers = 0, markers_core = 0, alerts = 0, spawns = 0;
    std::function<std::vector<std::shared_ptr<unit_t>>(system_t&)> spawn;
    std::function<void(step_context_t&)> in_phases;
};

class CommandStep : public RuleFloorFixture {
protected:
    // The order matters: the base fixture comes first, then the data files, then the reloads that
    // make the tables read them, and the hooks last.
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The two skills differ in nothing but their id, so a different outcome for them comes
        // from the kind of id alone.
        data.write("btSkill", datatest::fld_file(std::string(R"(id:i32 mp:i8 :pad[1] tier:i16 action:i32 reach:u32 area:u32 :pad[4] order:i32 kind:i32 :pad[40] b72:u8 :pad[5] b78:u8 :pad[1] b80:u8 :pad[3] b84:u8 :pad[3]
0x13000001 0 0 0 0x22000107 0 0 4 0 0 0 0x20
0x22000720 0 0 0 0x22000107 0 0 4 0 0 0 0x20
)")));
        // The key is the skills' reach value in decimal: 0x22000107 is 570425607.
        data.write("btRange", datatest::document(R"({"570425607": {"1": [0, [0, -1], [1, -1]]}})"));
        // The row for kRepeat is appended to the fixture's own passives, which stay available to
        // the rules.
        data.write("btPassive", datatest::fld_file(rule_passives() + "0x24000030 1 0 27 0 0 0 0 0 0 0\n"));
        data.write("btFloor", datatest::fld_file(
                                  "serial:i32 level:i32 stage:i32 flags:u32 w:i16 h:i16 field:text[72] b92:u8 b93:u8 "
                                  "min:i8 max:i8 spawn:i16 :pad[2] :pad[64] wflags:u8 :pad[3]\n" +
                                  floor_rows()));
        reload_rules();
        // The range and floor tables keep what they have loaded, so both are dropped here to pick
        // up the rows just written.
        rangeinf_t::unload_table();
        info::floor_table().request_reload();
        (void)data::status_data();
        step_hooks_hook.emplace(&set_step_hooks, &hooks);
    }
    void TearDown() override {
        // The hooks are taken out before anything else is torn down, and the tables are dropped
        // again so that a later test does not read this fixture's rows.
        step_hooks_hook.reset();
        rangeinf_t::unload_table();
        info::floor_table().request_reload();
        RuleFloorFixture::TearDown();
    }
    // One floor with a minimum and maximum of 2 enemies, which fixes the cap at 2, and a spawn
    // interval of 1. SetUp calls this at run time, so a derived fixture can replace the rows by
    // overriding it.
    virtual std::string floor_rows() const { return "7001 1 0 1 0 0 \"\" 0 0 2 2 1 0\n"; }

    void use_floor_record() {
        *battle().floor_record = floor_record_t{};
        // The record was emptied first, so nothing of an earlier floor remains beside the new
        // floor info. The lookup needs the table reloaded by SetUp.
        battle().floor_record->floor_info = floorinf_find(kFloor);
        ASSERT_TRUE(battle().floor_record->floor_info);
    }
    // Yields null for an empty list and also when the last order is something else, so a non-null
    // result proves that the turn end closes the step.
    static std::shared_ptr<act::turnend_t> turnend(const act::order_list_t& orders) {
        if (orders.empty()) return nullptr;
        return std::dynamic_pointer_cast<act::turnend_t>(orders.back());
    }
    // Looks through the whole list, which catches a second turn end that turnend() would miss
    // because it sees only the last order.
    static size_t count_of_turnends(const act::order_list_t& orders) {
        size_t n = 0;
        for (const auto& o : orders) n += dynamic_cast<const act::turnend_t*>(o.get()) != nullptr;
        return n;
    }

    // Writes the stored values directly, without passing through any damage rule. The tests use 0
    // of 10 for a unit that is down.
    static void set_hp(test_unit& unit, double hp, double max_hp) {
        unit.hp_value = hp;
        unit.max_hp_value = max_hp;
    }

    // Declared before the scoped hook, because members are destroyed in reverse order: the hook
    // that points here goes first, even when TearDown did not reset it.
    recording_hooks hooks;
    std::optional<dunvel::scoped_hook> step_hooks_hook;
};

// Runs one battle through a table of flag combinations. World-only wins over a supplied command, a
// reduced command still advances both counters, and a pending main object suppresses the phases
// and both counters while a player command is still called.
TEST_F(CommandStep, FlagsAndTurnCounters) {
    placed_t p = floor({"#####", "#.P.#", "#####"});
    auto& player = *p.players[0];
    bool called = false;
    const command_fn_t command = [&](act::order_list_t& orders, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) {
        called = true;
        // A recognisable order from the command, so that the size check below can tell 2 orders
        // with a command from 1 without.
        orders.push_back(make_log_free(string_t("moved")));
        return true;
    };
    auto main = std::make_shared<dunvel::testing::fake_main>();
    battle().driver = main;

    struct Case {
        const char* name;
        bool with_command, reduced, world_only, pending;
        bool called;
        phase_set_t phases;  // the phases asked (none: not asked)
        bool player_turn, world_turn;
    };
    const Case cases[] = {
        {"empty world-only step", false, false, true, false, false, phase_set_t::full, false, true},
        {"a command that is world-only runs no command", true, false, true, false, false, phase_set_t::full, false, true},
        {"a player command", true, false, false, false, true, phase_set_t::full, true, true},
        {"a reduced command", true, true, false, false, true, phase_set_t::reduced, true, true},
        {"the main object's pending command", true, false, false, true, true, phase_set_t::none, false, false},
        {"pending, world-only", false, false, true, true, false, phase_set_t::none, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        called = false;
        // Phases recorded by the previous case would otherwise break the check for exactly one
        // call.
        hooks.phases.clear();
        main->pending = c.pending;
        // The battle is shared by all cases and its counters keep rising, so each case measures
        // the difference from here.
        const uint32_t player_turn = battle().turn.player, world_turn = battle().turn.enemy;
        const act::order_list_t orders = step_command(player, c.with_command ? command : command_fn_t{}, c.reduced,
                                                      c.world_only);
        EXPECT_EQ(called, c.called);
        if (c.phases == phase_set_t::none) {
            EXPECT_TRUE(hooks.phases.empty());
        } else {
            ASSERT_EQ(hooks.phases.size(), 1u);
            EXPECT_EQ(hooks.phases[0], c.phases);
            // This holds for the world-only cases too, where the commander is marked although its
            // command was not run.
            EXPECT_EQ(hooks.acted, std::set<int32_t>{static_cast<int32_t>(player.id())}) << "the commander has acted";
        }
        ASSERT_NE(turnend(orders), nullptr);
        EXPECT_EQ(count_of_turnends(orders), 1u);
        EXPECT_EQ(turnend(orders)->player_turn, c.player_turn);
        EXPECT_EQ(turnend(orders)->world_turn, c.world_turn);
        EXPECT_EQ(battle().turn.player, player_turn + (c.player_turn ? 1u : 0u));
        EXPECT_EQ(battle().turn.enemy, world_turn + (c.world_turn ? 1u : 0u));
        EXPECT_EQ(orders.size(), c.called ? 2u : 1u) << "the command's order, then the turn end";
    }

    // Phases that end through the stop flag make the rest reduced: the world turn stays.
    main->pending = false;
    hooks.stop_in_phases = true;
    // The cases above may have raised this count, so it starts again from 0 for the stopped step.
    hooks.alerts = 0;
    const uint32_t world_turn = battle().turn.enemy;
    const act::order_list_t stopped = step_command(player, command, false, false);
    // The stop comes after the player's part of the step, so the player's counter still advances
    // while the world's does not.
    EXPECT_TRUE(turnend(stopped)->player_turn);
    EXPECT_FALSE(turnend(stopped)->world_turn);
    EXPECT_EQ(battle().turn.enemy, world_turn);
    EXPECT_EQ(hooks.alerts, 0) << "no turn-end processing after a stop";
}

TEST_F(CommandStep, APickUpStopRunsOnlyTheReducedPhase) {
    placed_t p = floor({"######", "#.P..#", "######"});
    auto player = p.players[0];
    use_floor_record();
    // The command changes the cell and adds no order, so the step has to notice the move by
    // comparing cells.
    const command_fn_t step_east = [&](act::order_list_t&, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) {
        player->move_to(3, 1);
        return true;
    };
    // A non-zero after-move result together with a stopping pick-up is the combination under test;
    // both are 0 and false by default.
    hooks.after_move_result = 1;
    hooks.pickup_stop = true;
    const uint32_t player_turn = battle().turn.player, world_turn = battle().turn.enemy;
    const act::order_list_t orders = step_command(*player, step_east, false, false);
    ASSERT_EQ(hooks.moved.units.size(), 1u);
    // Cells are numbered row by row as y * width + x. The player began at (2, 1) on a floor 6
    // wide, so its previous cell is 8.
    EXPECT_EQ(hooks.moved.units.begin()->second, 1 * 6 + 2) << "the moved unit with its previous cell";
    EXPECT_FALSE(hooks.moved.appeared);
    EXPECT_EQ(hooks.pickups, 1);
    EXPECT_EQ(hooks.phases, std::vector<phase_set_t>{phase_set_t::reduced});
    EXPECT_EQ(hooks.alerts, 0);
    EXPECT_EQ(hooks.spawns, 0) << "the turn end's spawn is skipped although the interval is 1";
    EXPECT_TRUE(turnend(orders)->player_turn);
    EXPECT_FALSE(turnend(orders)->world_turn);
    EXPECT_EQ(battle().turn.player, player_turn + 1);
    EXPECT_EQ(battle().turn.enemy, world_turn);

    // Without the stop the same move lets the whole turn end run.
    hooks.pickup_stop = false;
    hooks.phases.clear();
    // The player already stands on (3, 1), so the same command now leaves the cell unchanged and
    // the step finds no moved unit.
    const act::order_list_t again = step_command(*player, step_east, false, false);
    EXPECT_EQ(hooks.pickups, 1) << "the unit stayed put: no after-move sequence, so no pick-up is asked";
    EXPECT_EQ(hooks.phases, std::vector<phase_set_t>{phase_set_t::full});
    EXPECT_EQ(hooks.alerts, 1);
    EXPECT_TRUE(turnend(again)->world_turn);
}

TEST_F(CommandStep, EndedAlertAndSilenceAtTheTurnEnd) {
    placed_t p = floor({"######", "#.PE.#", "#..E.#", "######"});
    auto& player = *p.players[0];
    // The trails are filled beforehand, so that finding them empty later shows that the step
    // cleared them.
    for (const auto& e : p.enemies) e->ai().trail = {5, 6};
    hooks.alert_ends = hooks.silence_ends = true;
    const command_fn_t wait = [](act::order_list_t&, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) { return true; };
    const act::order_list_t orders = step_command(player, wait, false, false);
    for (const auto& e : p.enemies) EXPECT_TRUE(e->ai().trail.empty()) << "the enemies forget their room entries";
    // A set, because one unit may show several conditions: the check is about how many different
    // units appear, not how many orders there are.
    std::set<uint32_t> shown;
    for (const auto& o : orders)
        if (const auto* c = dynamic_cast<const act::actor_condition_t*>(o.get())) shown.insert(c->target);
    EXPECT_EQ(shown.size(), battle().units.size()) << "every unit shows its conditions again";
    EXPECT_NE(turnend(orders), nullptr);

    // A reduced step has no turn end: nothing ends.
    for (const auto& e : p.enemies) e->ai().trail = {5};
    // The hooks would still answer that alert and silence have ended, so the surviving trails show
    // that a reduced step does not act on those answers.
    const act::order_list_t reduced = step_command(player, wait, true, false);
    for (const auto& e : p.enemies) EXPECT_EQ(e->ai().trail.size(), 1u);
    EXPECT_EQ(reduced.size(), 1u);
}

// Queues entries that fail for different reasons ahead of two that could run, then reads the
// facings to see who acted. Facings run clockwise from 0 for north in eight parts, so 2 is east
// and 6 is west.
TEST_F(CommandStep, OnlyTheFirstQualifyingTriggerRuns) {
    placed_t p = floor({"#######", "#.....#", "#V.EPE#", "#..E..#", "#######"});
    auto valet = p.valets[0];
    auto first = p.enemies[0], later = p.enemies[1], lonely = p.enemies[2];
    auto player = p.players[0];
    // Everyone starts facing north, which makes any turn visible in dir().
    for (auto* e : {first.get(), later.get(), lonely.get(), valet.get()}) e->set_dir(0);
    auto gone = plain(kEnemySide, 1, 1);
    std::weak_ptr<unit_t> gone_ref = gone;
    battle().units.erase(static_cast<int32_t>(gone->id()));
    // The battle's unit map and this pointer both own the unit; both have to let go before the
    // weak reference expires.
    gone.reset();

    auto trigger = [](const std::shared_ptr<unit_t>& source, const std::weak_ptr<unit_t>& target, int32_t skill_id) {
        auto t = std::make_unique<pending_trigger_t>();
        t->source = source;
        t->target = target;
        t->record = info::find_skillinf(skill_id);
        return t;
    };
    const command_fn_t queue_triggers = [&](act::order_list_t&, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) {
        auto& q = battle().queues.pending_triggers;
        // An empty entry has to be passed over like one that does not qualify, without ending the
        // search.
        q.push_back(nullptr);
        q.push_back(trigger(valet, first, kNorthPoke));     // a party unit needs a trigger-kind skill
        q.push_back(trigger(lonely, gone_ref, kNorthPoke)); // its target is gone
        q.push_back(trigger(first, player, kNorthPoke));    // runs: the player stands east, two facings right
        q.push_back(trigger(later, player, kNorthPoke));    // would turn two facings left; stays queued
        return true;
    };
    // If this entry stayed, it would be the first to qualify and would turn the later enemy from 0
    // to 6.
    battle().queues.pending_triggers.push_back(trigger(later, player, kNorthPoke));  // emptied before the command
    (void)step_command(*player, queue_triggers, false, false);
    EXPECT_TRUE(hooks.trigger_ran);
    EXPECT_EQ(first->dir(), 2) << "the source turned to face its target";
    EXPECT_EQ(later->dir(), 0) << "the later trigger did not run";
    EXPECT_EQ(valet->dir(), 0);
    // Five entries went in, at 0 to 4. The one at 3 ran and was removed, so the later enemy's
    // entry moved from 4 to 3, and the skipped ones before it kept their places.
    ASSERT_EQ(battle().queues.pending_triggers.size(), 4u) << "only the entry that ran left the queue";
    EXPECT_EQ(battle().queues.pending_triggers[3]->source.lock(), later);

    // A party unit's trigger runs with a skill of the trigger kind.
    auto ahead = plain(kEnemySide, 1, 1);  // just north of the valet
    const command_fn_t party_trigger = [&](act::order_list_t&, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) {
        // The same valet was passed over with kNorthPoke; the skill's id kind is what lets it run
        // now.
        battle().queues.pending_triggers.push_back(trigger(valet, ahead, kAnyPoke));
        return true;
    };
    (void)step_command(*player, party_trigger, false, false);
    EXPECT_TRUE(hooks.trigger_ran);
    // The four entries left by the first step are gone as well, because a step empties the queue
    // before it calls its command.
    EXPECT_TRUE(battle().queues.pending_triggers.empty());
}

// Calls the aim on its own first, then runs a whole step with the one direction that is out of
// reach, and last tries the conditions that rule out a source.
TEST_F(CommandStep, TriggerAimTurnsAtMostThreeFacings) {
    placed_t p = floor({"#######", "#..E..#", "#.EPE.#", "#..E..#", "#######"});
    auto player = p.players[0];
    const info::skillinf_t poke = info::find_skillinf(kNorthPoke);
    ASSERT_TRUE(poke);
    // Each enemy faces north; the player stands at a different facing from each.
    struct Case {
        size_t enemy;
        bool reached;
        int32_t facing;
    };
    // Enemies in reading order: north of the player, west, east, south.
    const Case cases[] = {{3, true, 0}, {1, true, 2}, {2, true, 6}, {0, false, 0}};
    // Facings are counted the shorter way round: from 0 to 6 is two turns to the left, not six to
    // the right. The player north, east or west of a source is therefore in reach, while directly
    // behind it is four turns away.
    for (const Case& c : cases) {
        auto& source = *p.enemies[c.enemy];
        source.set_dir(0);
        // The result carries the facing as a proposal and leaves the source as it was; turning it
        // is left to the step that runs the trigger.
        const aimed_t aimed = aim_trigger(source, *player, poke, 0);
        EXPECT_EQ(static_cast<bool>(aimed.record), c.reached) << "enemy " << c.enemy;
        EXPECT_EQ(aimed.facing, c.facing) << "enemy " << c.enemy;
        EXPECT_EQ(source.dir(), 0) << "aiming turns nobody";
    }
    // The south enemy would have to turn four facings: its trigger does nothing.
    auto& north = *p.enemies[0];
    const command_fn_t queue = [&](act::order_list_t&, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) {
        auto t = std::make_unique<pending_trigger_t>();
        t->source = p.enemies[0];
        t->target = player;
        t->record = poke;
        battle().queues.pending_triggers.push_back(std::move(t));
        return true;
    };
    (void)step_command(*player, queue, false, false);
    EXPECT_FALSE(hooks.trigger_ran);
    EXPECT_EQ(north.dir(), 0);
    EXPECT_TRUE(battle().queues.pending_triggers.empty()) << "the entry was taken, though it did nothing";

    // A source that is down, or a blind one that cannot turn, yields nothing.
    auto& west = *p.enemies[1];
    west.set_dir(0);
    set_hp(west, 0.0, 10.0);
    // The table reached the player from this same enemy and facing, so the hp of 0 is what makes
    // the aim fail here.
    EXPECT_FALSE(aim_trigger(west, *player, poke, 0).record);
    set_hp(west, 10.0, 10.0);
    EXPECT_FALSE(aim_trigger(west, *player, info::skillinf_t{}, 1).record) << "forced, but no record";
    // The same forced call succeeds once it has a record, which shows that the hp is back in order
    // and the missing record caused the failure above.
    EXPECT_TRUE(aim_trigger(west, *player, poke, 1).record);
}

// Follows one snapshot through the cycle of a step: refresh before the command, collect after it.
// Refreshing rebuilds the entries when units were added or removed, and collecting reports changed
// cells and then stores the new ones.
TEST_F(CommandStep, SnapshotKeepsCellsUntilTheMapChanges) {
    placed_t p = floor({"######", "#.PE.#", "#....#", "######"});
    auto player = p.players[0];
    auto enemy = p.enemies[0];
    unit_cell_snapshot_t snapshot;
    refresh_snapshot(snapshot, battle().units);
    ASSERT_EQ(snapshot.entries.size(), 2u);
    EXPECT_EQ(snapshot.rebuilds, 1u);

    player->move_to(2, 2);
    refresh_snapshot(snapshot, battle().units);
    EXPECT_EQ(snapshot.rebuilds, 1u) << "nothing added or removed: the entries stay";
    // The entry still holds cell 8 although the player now stands on cell 14; that difference is
    // how a move is found.
    EXPECT_EQ(snapshot.entries[0].cell, 1 * 6 + 2);

    // A unit summoned on a cell another unit just left is listed once, with its
    // current cell, and marks the result as appeared.
    auto summoned = plain(kEnemySide, 2, 1);
    push_shared_unit(summoned);
    // The enemy has not left cell 9, so being pushed is the sole reason for it to be listed.
    push_shared_unit(enemy);  // a unit the command touched without moving it
    moved_units_t moved = collect_moved_units(snapshot);
    ASSERT_EQ(moved.units.size(), 3u);
    // A unit that was already known is listed with the cell it left, here 8, while the newcomer is
    // listed with 8 because it stands there now.
    EXPECT_EQ(moved.units.at(player), 1 * 6 + 2);
    EXPECT_EQ(moved.units.at(summoned), 1 * 6 + 2);
    EXPECT_EQ(moved.units.at(enemy), 1 * 6 + 3);
    EXPECT_TRUE(moved.appeared);
    // Collecting uses up the pushed units, so they do not count again in the next command.
    EXPECT_TRUE(affected_units().empty());
    // The entry moves on from 8 to 14, which is why a second collection right after this one finds
    // nothing.
    EXPECT_EQ(snapshot.entries[0].cell, 2 * 6 + 2) << "the entry took the new cell";

    EXPECT_TRUE(collect_moved_units(snapshot).units.empty()) << "nothing moved since";
    refresh_snapshot(snapshot, battle().units);
    EXPECT_EQ(snapshot.rebuilds, 2u) << "a unit was added";
    EXPECT_EQ(snapshot.entries.size(), 3u);

    // A unit placed and taken off again during the command does not count.
    auto gone = plain(kEnemySide, 4, 2);
    push_shared_unit(gone);
    // The local pointer still keeps the unit alive, so collecting has to go by the battle's unit
    // map and not by whether the unit exists.
    battle().units.erase(static_cast<int32_t>(gone->id()));
    moved = collect_moved_units(snapshot);
    EXPECT_TRUE(moved.units.empty());
    EXPECT_FALSE(moved.appeared);
}

// Adds floors with different caps and intervals, a player in an open room without enemies, and a
// spawn hook that places one enemy. The tests drive mostly world-only steps, so that the turn end
// is nearly all that happens.
class CommandStepSpawn : public CommandStep {
protected:
    // Floors: 7001 cap 2 interval 1; 7002 interval 2; 7003 interval 0; 7004 a cap of -1.
    std::string floor_rows() const override {
        // The caps of 9 keep the cap out of the way where the interval is tested. A cap of -1
        // blocks spawning even with no enemy alive, whatever the interval.
        return "7001 1 0 1 0 0 \"\" 0 0 2 2 1 0\n"
               "7002 1 0 1 0 0 \"\" 0 0 9 9 2 0\n"
               "7003 1 0 1 0 0 \"\" 0 0 9 9 0 0\n"
               "7004 1 0 1 0 0 \"\" 0 0 -1 -1 1 0\n";
    }
    void SetUp() override {
        // The base SetUp has to run first: it writes and reloads the floor rows that
        // use_floor_record() looks up.
        CommandStep::SetUp();
        placed = floor({"#######", "#.....#", "#.....#", "#######"});
        player = make_player();
        use_floor_record();
        // The newcomer always gets column 5, which the tests leave free, so they can recognise it
        // by that column alone.
        hooks.spawn = [this](system_t&) {
            auto made = plain(kEnemySide, 5, 2);
            return std::vector<std::shared_ptr<unit_t>>{made};
        };
    }
    // Besides counting the entry orders, this checks each one for its mode and for the column the
    // spawn hook uses.
    size_t added(const act::order_list_t& orders) {
        size_t n = 0;
        for (const auto& o : orders)
            if (const auto* a = dynamic_cast<const act::add_unit_actor_t*>(o.get())) {
                ++n;
                EXPECT_EQ(a->mode, 1);
                EXPECT_EQ(a->x, 5);
            }
        return n;
    }
    placed_t placed;
    std::shared_ptr<player_unit_t> player;
};

// A spawn goes ahead while the living enemies are no more than the cap, so two enemies under a cap
// of 2 still get a third. The spawned units stay in the battle and count in the steps that follow.
TEST_F(CommandStepSpawn, TheCapCountsLivingEnemies) {
    plain(kEnemySide, 1, 1);
    plain(kEnemySide, 2, 1);
    auto third = plain(kEnemySide, 3, 1);
    plain(kEnemySide, 4, 1, kObject);  // not counted among the living enemies
    ASSERT_EQ(floor_spawn_interval(battle()), 1);

    act::order_list_t orders = step_command(*player, {}, false, true);
    EXPECT_EQ(hooks.spawns, 0) << "three living enemies and a cap of 2";
    EXPECT_EQ(added(orders), 0u);
    EXPECT_EQ(hooks.markers_core, 0);

    // That leaves two living enemies, which equals the cap, and the next step spawns.
    set_hp(*third, 0.0, 10.0);  // down: no longer counted
    orders = step_command(*player, {}, false, true);
    EXPECT_EQ(hooks.spawns, 1);
    EXPECT_EQ(added(orders), 1u);
    EXPECT_EQ(hooks.markers_core, 1) << "the player's markers rebuilt once after the spawn";
    EXPECT_EQ(hooks.markers, 0);
    ASSERT_NE(turnend(orders), nullptr);
    EXPECT_EQ(dynamic_cast<const act::add_unit_actor_t*>(orders[orders.size() - 2].get()) != nullptr, true)
        << "the spawned actor just before the turn end";

    // Alert and silence bonuses raise the cap; negative sums count as 0.
    battle().field_state.alert = std::make_unique<field_state_t::gauge_t>(field_state_t::gauge_t{3, 0.0f, 1});
    // Two of the first enemies and the newcomer make three again; the raised cap of 3 lets a
    // fourth in.
    orders = step_command(*player, {}, false, true);
    EXPECT_EQ(hooks.spawns, 2) << "three living enemies against 2 + 1";
    battle().field_state.silence = std::make_unique<field_state_t::gauge_t>(field_state_t::gauge_t{3, 0.0f, INT32_MIN});
    // The sum is now 2 - 2147483648 - 2147483648 = -4294967294, which does not fit in 32 bits.
    battle().field_state.alert->c = INT32_MIN;
    orders = step_command(*player, {}, false, true);
    EXPECT_EQ(hooks.spawns, 2) << "the sum is taken in 64 bits and clamped at 0, not wrapped";
}

TEST_F(CommandStepSpawn, TheNewcomerEntersInTheTurnOfTheUnitThatActedLast) {
    // The entry order's actor; the newcomer then leaves, so that the cap of 2
    // lets the next step spawn again.
    const auto actor_of_entry = [this](const act::order_list_t& orders) -> std::optional<uint32_t> {
        // Erasing invalidates the current iterator, so the loop goes on from the one that erase
        // returns.
        for (auto it = battle().units.begin(); it != battle().units.end();)
            it = it->second->cell_area().x0 == 5 ? battle().units.erase(it) : std::next(it);
        for (const auto& o : orders)
            if (const auto* a = dynamic_cast<const act::add_unit_actor_t*>(o.get())) return a->actor;
        // No value means that there was no entry order at all, which differs from an entry order
        // with the actor 0.
        return std::nullopt;
    };
    auto mover = plain(kEnemySide, 1, 1);
    // Plays the part of an NPC that acts during the phases, after the step has named its own
    // commander.
    hooks.in_phases = [&](step_context_t& context) { context.current_actor = mover; };
    act::order_list_t orders = step_command(*player, {}, false, true);
    ASSERT_EQ(hooks.spawns, 1);
    EXPECT_EQ(actor_of_entry(orders), mover->id()) << "the NPC that moved last, not the newcomer";

    // The player's own command: the commander is the actor.
    hooks.in_phases = nullptr;
    // With the callback removed nothing replaces the commander, so the actor of the entry is the
    // player.
    const command_fn_t wait = [](act::order_list_t&, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) { return true; };
    orders = step_command(*player, wait, false, false);
    ASSERT_EQ(hooks.spawns, 2);
    EXPECT_EQ(actor_of_entry(orders), player->id());

    // An actor that is gone by the turn end: no actor.
    hooks.in_phases = [&](step_context_t& context) {
        const auto owner = std::make_shared<int>(0);
        // This pointer leads to the mover but shares its lifetime with the local int, so the
        // context's reference has expired when the callback returns, while the mover itself stays
        // in the battle.
        context.current_actor = std::shared_ptr<unit_t>(owner, mover.get());
    };
    orders = step_command(*player, {}, false, true);
    ASSERT_EQ(hooks.spawns, 3);
    EXPECT_EQ(actor_of_entry(orders), 0u);
}

// The extra turn halves the interval and the alert factor scales it by 1 plus the factor, with 1
// as the lowest result. For floor 7002 a factor of -2 gives 2 x -1 = -2, which is raised to 1. An
// interval of 0 in the floor data means no spawns.
TEST_F(CommandStepSpawn, TheIntervalAndTheExtraTurn) {
    struct Case {
        int32_t floor;
        bool extra_turn;
        float alert_factor;
        std::vector<uint32_t> spawning_turns;  // of world turns 1 to 6
    };
    const Case cases[] = {
        {7001, false, 0.0f, {1, 2, 3, 4, 5, 6}},
        {7001, true, 0.0f, {1, 2, 3, 4, 5, 6}},  // 1 / 2 is still an interval of 1
        {7002, false, 0.0f, {2, 4, 6}},
        {7002, true, 0.0f, {1, 2, 3, 4, 5, 6}},
        {7002, false, 0.5f, {3, 6}},      // 2 x 1.5
        {7002, false, -2.0f, {1, 2, 3, 4, 5, 6}},  // a factor below 0 still gives an interval of 1
        {7003, false, 0.0f, {}},
        {7004, false, 0.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.floor << (c.extra_turn ? " extra turn" : "") << " alert " << c.alert_factor);
        // The player and the battle are reused, so each case sets the floor, the conditions and
        // the alert anew before its six steps.
        battle().floor_record->floor_info = floorinf_find(c.floor);
        ASSERT_TRUE(battle().floor_record->floor_info);
        player->condition_passives_mut()->clear();
        if (c.extra_turn) data::insert_condition(*player->condition_passives_mut(), data::make_held_condition(kRepeat, 1, 100.0));
        // The passive check may answer from cached values, so the caches are dropped after the
        // conditions were changed by hand.
        player->invalidate_caches();
        ASSERT_EQ(player->passive27_check() != 0, c.extra_turn);
        battle().field_state.alert.reset();
        if (c.alert_factor != 0.0f)
            battle().field_state.alert = std::make_unique<field_state_t::gauge_t>(field_state_t::gauge_t{9, c.alert_factor, 0});
        // No enemy is really added, so the living count stays at 0 and the cap of 2 on floor 7001
        // cannot hide an attempt.
        hooks.spawn = [](system_t&) { return std::vector<std::shared_ptr<unit_t>>{}; };
        std::vector<uint32_t> spawning;
        for (uint32_t turn = 1; turn <= 6; ++turn) {
            // Set by hand, so that the turn recorded is the one the step starts with. With an
            // interval of 2, turn 2 spawns and turn 3 does not.
            battle().turn.enemy = turn;
            const int before = hooks.spawns;
            (void)step_command(*player, {}, false, true);
            if (hooks.spawns != before) spawning.push_back(turn);
        }
        EXPECT_EQ(spawning, c.spawning_turns);
    }
    battle().spawner.spawn_switch = 0;
    // Floor 7001 has an interval of 1 and there is no living enemy, so the switch is the only
    // thing left to prevent a spawn.
    battle().floor_record->floor_info = floorinf_find(7001);
    const int before = hooks.spawns;
    (void)step_command(*player, {}, false, true);
    EXPECT_EQ(hooks.spawns, before) << "the floor's spawn switch is off";
}

TEST_F(CommandStepSpawn, TheCapDrawsFromTheDungeonRecordsEngine) {
    // Replaces the rows written by SetUp. A minimum of 0 and a maximum of 1 leave the cap to a
    // draw, while the interval of 1 makes each step try.
    data.write("btFloor", datatest::fld_file(
                              "serial:i32 level:i32 stage:i32 flags:u32 w:i16 h:i16 field:text[72] b92:u8 b93:u8 "
                              "min:i8 max:i8 spawn:i16 :pad[2] :pad[64] wflags:u8 :pad[3]\n"
                              "7005 1 0 1 0 0 \"\" 0 0 0 1 1 0\n"));
    info::floor_table().request_reload();
    battle().floor_record->floor_info = floorinf_find(7005);
    plain(kEnemySide, 1, 1);
    data::dungeon_body_t& body = dungeon();
    const uint32_t seed = 0x2468ACE1u;
    int spawned = 0, kept = 0;
    for (uint32_t i = 0; i < 20; ++i) {
        body.uniform.set_state(seed + i);
        // Set to valid before each step, since otherwise a 0 afterwards would not show that the
        // draw cleared it.
        data::dungeon_data().blob_valid = 1;
        // A second engine with the same seed makes the same draw, which predicts the cap and gives
        // the state the dungeon's engine must end in.
        rng32_t ref(seed + i);
        const bool cap_one = random_int({0, 1}, ref) == 1;
        const int before = hooks.spawns;
        (void)step_command(*player, {}, false, true);
        // Equal states mean that the step took exactly as much from the engine as this single
        // draw; one output more or less would show here.
        EXPECT_EQ(body.uniform, ref) << "one output for a cap of 0 or 1";
        EXPECT_EQ(data::dungeon_data().blob_valid, 0) << "the record's stored form goes stale";
        EXPECT_EQ(hooks.spawns - before, cap_one ? 1 : 0) << "one living enemy against a cap of " << cap_one;
        spawned += cap_one;
        kept += !cap_one;
        // The spawned enemy goes again, so that one enemy lives at every draw.
        for (auto it = battle().units.begin(); it != battle().units.end();)
            it = it->second->cell_area().x0 == 5 ? battle().units.erase(it) : std::next(it);
    }
    // Both caps have to occur among the twenty seeds, or one of the two outcomes would have gone
    // untested.
    EXPECT_GT(spawned, 0);
    EXPECT_GT(kept, 0);
}

}  // namespace command_step_test
