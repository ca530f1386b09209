// The after-move sequences: which cell handler runs for which moved unit and
// in which order, when a moved valet wakes the floor's enemies, what the
// result tells the caller about the player's markers, the aura listener the
// act-action form hands to a moved NPC's handler, and the step's default
// hooks that now run these sequences.
#include "rule_floor.h"

#include "battle/orders/act_suborders.h"
#include "battle/step/after_move.h"
#include "battle/step/command_step.h"
#include "battle/orders/act_orders.h"
#include "battle/events/order_builders.h"
#include "engine/hook_slot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace after_move_test {

using namespace ruletest;

// Records every handler call as "name:unit id:cell:old cell[:flags]".
struct recording_handlers final : moved_handlers_i {
    void on_npc_moved(unit_t& npc, int32_t cell, int32_t old_cell, int32_t reveal, const visibility_listener_t&,
                      const aura_listener_t& aura) override {
        // The aura listener is called from inside the handler and after logging, as a real handler
        // would report an aura while it runs. It gets just a bool; the unit has to be known to the
        // listener already.
        log.push_back("npc:" + tag(npc, cell, old_cell) + ":" + std::to_string(reveal));
        if (aura_on) aura(true);
    }
    void update_markers_c(act::order_list_t&, unit_t& npc, int32_t old_cell, int32_t reveal) override {
        // This form receives no new cell, so its entry holds the id, the old cell and reveal.
        log.push_back("npc_c:" + std::to_string(npc.id()) + ":" + std::to_string(old_cell) + ":" +
                      std::to_string(reveal));
    }
    void on_unit_moved(act::order_list_t&, unit_t& player, int32_t cell, int32_t old_cell, int32_t reveal,
                       bool force) override {
        // The f follows reveal without a colon: "0f" means reveal 0 and forced.
        log.push_back("player:" + tag(player, cell, old_cell) + ":" + std::to_string(reveal) + (force ? "f" : ""));
    }
    void on_unit_moved_b(act::action_t&, unit_t& player, int32_t cell, int32_t old_cell) override {
        // The action form has neither reveal nor force, so its entry ends with the old cell. That
        // is how it differs from "player:" besides the name.
        log.push_back("player_b:" + tag(player, cell, old_cell));
    }
    void update_markers(act::order_list_t&, unit_t& player, int32_t cell, const unit::range_limit_t&, bool reveal,
                        bool force) override {
        log.push_back("markers:" + std::to_string(player.id()) + ":" + std::to_string(cell) + flags(reveal, force));
    }
    void update_markers_b(act::action_t&, unit_t& player, int32_t cell, const unit::range_limit_t&, bool reveal,
                          bool force) override {
        log.push_back("markers_b:" + std::to_string(player.id()) + ":" + std::to_string(cell) + flags(reveal, force));
    }
    static std::string tag(const unit_t& u, int32_t cell, int32_t old_cell) {
        return std::to_string(u.id()) + ":" + std::to_string(cell) + ":" + std::to_string(old_cell);
    }
    // Gives both flags a fixed place, as in ":-f" for forced without reveal, so swapped arguments
    // show up in the log.
    static std::string flags(bool reveal, bool force) {
        return std::string(":") + (reveal ? "r" : "-") + (force ? "f" : "-");
    }
    std::vector<std::string> log;
    bool aura_on = false;
};

// Installs the recording handlers in place of the real ones, so the tests see which handler is
// called, in which order and with what, and none of the effects of a real one.
class AfterMove : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        moved_handlers_hook.emplace(&set_moved_handlers, &handlers);
    }
    void TearDown() override {
        // The hook is taken out before the base class tears down, so nothing can call the recorder
        // during that time.
        moved_handlers_hook.reset();
        RuleFloorFixture::TearDown();
    }
    // Cells are numbered row by row. On a floor 7 wide, (3, 1) is 3 + 1 * 7 = 10 and (2, 1) is 9.
    int32_t grid(int32_t x, int32_t z) { return x + z * static_cast<int32_t>(battle().floor_map->map->width()); }
    static std::string id(const std::shared_ptr<unit_t>& u) { return std::to_string(u->id()); }

    // Declared before the hook that points to it. Members are destroyed in reverse order, so the
    // recorder outlives the hook even if TearDown does not run.
    recording_handlers handlers;
    std::optional<dunvel::scoped_hook> moved_handlers_hook;
    act::order_list_t orders;
};

TEST_F(AfterMove, APlayerAloneIsHandledAndAnswersOne) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(3, 1);
    moved_units_t moved;
    // The map holds the cell the unit came from; its new cell is read from the unit. The move must
    // therefore be made before the sequence runs.
    moved.units[player] = grid(2, 1);
    act::action_t act(&battle());
    // The answers used in these tests are 1 when the player was among the moved units, -1 when the
    // caller still has to refresh the player's markers, and 0 when nothing is left to do. The last
    // argument asks for that refresh to be done here.
    EXPECT_EQ(after_move_npc(act, moved, false, true), 1);
    EXPECT_EQ(after_move(orders, moved, false, true), 1);
    const std::string cells = id(player) + ":" + std::to_string(grid(3, 1)) + ":" + std::to_string(grid(2, 1));
    EXPECT_EQ(handlers.log, (std::vector<std::string>{"player_b:" + cells, "player:" + cells + ":0f"}))
        << "no NPC handler, no marker refresh";
    EXPECT_EQ(after_move(orders, moved_units_t{}, true, true), 0) << "an empty map";
}

TEST_F(AfterMove, NpcsAndThePlayerInUnitIdOrder) {
    floor({"#######", "#.....#", "#.....#", "#######"});
    auto valet = make_valet(kValet, 2, 2);  // made first: the lower id
    auto player = make_player();
    player->move_to(3, 1);
    auto enemy = make_enemy();
    enemy->move_to(5, 2);
    // Filled as enemy, player, valet, which is neither the order of the ids nor the expected one,
    // so the result cannot come from insertion order.
    moved_units_t moved;
    moved.units[enemy] = grid(4, 2);
    moved.units[player] = grid(2, 1);
    moved.units[valet] = grid(1, 2);
    act::action_t act(&battle());
    EXPECT_EQ(after_move_npc(act, moved, false, true), 1);
    const std::string p = id(player) + ":" + std::to_string(grid(3, 1)) + ":" + std::to_string(grid(2, 1));
    // By id the order would be valet, player, enemy. The player is held back to the end, and the
    // others keep their id order.
    EXPECT_EQ(handlers.log,
              (std::vector<std::string>{
                  "npc:" + id(valet) + ":" + std::to_string(grid(2, 2)) + ":" + std::to_string(grid(1, 2)) + ":0",
                  "npc:" + id(enemy) + ":" + std::to_string(grid(5, 2)) + ":" + std::to_string(grid(4, 2)) + ":0",
                  "player_b:" + p}))
        << "the player's move handled last, its markers not refreshed again";
    // Emptied so that the next comparison sees the order-list form alone. It reports the same
    // units in the same order through its own handlers.
    handlers.log.clear();
    EXPECT_EQ(after_move(orders, moved, false, true), 1);
    EXPECT_EQ(handlers.log, (std::vector<std::string>{"npc_c:" + id(valet) + ":" + std::to_string(grid(1, 2)) + ":0",
                                                      "npc_c:" + id(enemy) + ":" + std::to_string(grid(4, 2)) + ":0",
                                                      "player:" + p + ":0f"}));
}

TEST_F(AfterMove, OnlyAValetThatReallyMovedWakesTheEnemies) {
    floor({"#######", "#.....#", "#######"});
    auto valet = make_valet(kValet, 2, 1);
    auto enemy = make_enemy();
    enemy->move_to(5, 1);
    auto other = make_enemy();
    other->move_to(4, 1);
    // The first case records cell 9, where the valet stands, so it has not moved. The last two
    // record cell 8 for the same valet and differ in the form called, which shows that the
    // order-list form wakes nobody. Both enemies are checked, so waking just one of them would
    // fail.
    struct case_t {
        std::shared_ptr<unit_t> unit;
        int32_t recorded;
        bool npc_form;
        bool wakes;
        const char* what;
    } cases[] = {
        {valet, grid(2, 1), true, false, "a valet that appeared where it stands"},
        {enemy, grid(4, 1), true, false, "an enemy that moved"},
        {valet, grid(1, 1), false, false, "a valet that moved, order-list form"},
        {valet, grid(1, 1), true, true, "a valet that moved"},
    };
    for (const case_t& c : cases) {
        // Cleared for every case, since a flag set by one case would otherwise still be set in the
        // next.
        enemy->ai().woken = other->ai().woken = false;
        moved_units_t moved;
        moved.units[c.unit] = c.recorded;
        act::action_t act(&battle());
        if (c.npc_form)
            (void)after_move_npc(act, moved, false, false);
        else
            (void)after_move(orders, moved, false, false);
        EXPECT_EQ(enemy->ai().woken, c.wakes) << c.what;
        EXPECT_EQ(other->ai().woken, c.wakes) << c.what;
        EXPECT_FALSE(valet->ai().woken) << c.what;
    }
}

TEST_F(AfterMove, MarkersAfterOnlyNpcsMoved) {
    floor({"#######", "#.....#", "#######"});
    auto enemy = make_enemy();
    enemy->move_to(5, 1);
    moved_units_t moved;
    moved.units[enemy] = grid(4, 1);
    act::action_t act(&battle());
    // Without a player there are no markers to refresh, so the answer is 0 and not -1, although an
    // NPC moved.
    EXPECT_EQ(after_move_npc(act, moved, false, false), 0) << "no player unit";
    EXPECT_EQ(after_move(orders, moved, false, true), 0) << "no player unit";

    // The player now exists but is not in the moved map, so it is the enemy's move that makes its
    // markers due.
    auto player = make_player();
    player->move_to(1, 1);
    handlers.log.clear();
    EXPECT_EQ(after_move_npc(act, moved, false, false), -1) << "the markers are due";
    EXPECT_EQ(after_move(orders, moved, false, false), -1);
    // The two entries are the NPC handlers of the two forms, one each. The -1 answers left the
    // markers to the caller.
    ASSERT_EQ(handlers.log.size(), 2u) << "no marker update when the caller refreshes";
    // Refreshed here: forced, since an NPC moved.
    handlers.log.clear();
    EXPECT_EQ(after_move_npc(act, moved, false, true), 0);
    EXPECT_EQ(after_move(orders, moved, false, true), 0);
    const std::string cell = id(player) + ":" + std::to_string(grid(1, 1));
    // Each form logs its NPC handler first and its marker update second, so the markers stand at 1
    // and 3. The cell is the one where the player stands, and the answer is 0 because the refresh
    // is done.
    EXPECT_EQ(handlers.log[1], "markers_b:" + cell + ":-f");
    EXPECT_EQ(handlers.log[3], "markers:" + cell + ":-f");
}

TEST_F(AfterMove, AMovedNpcsAuraGoesIntoTheAction) {
    floor({"#######", "#.....#", "#######"});
    auto valet = make_valet(kValet, 2, 1);
    moved_units_t moved;
    moved.units[valet] = grid(1, 1);
    // Makes the recorder call the listener it is given, which the action form turns into a
    // suborder of the action.
    handlers.aura_on = true;
    act::action_t act(&battle());
    (void)after_move_npc(act, moved, false, false);
    ASSERT_EQ(act.suborders.size(), 1u);
    const auto* aura = dynamic_cast<const act::change_aura_so*>(act.suborders[0].get());
    ASSERT_NE(aura, nullptr);
    // The handler passed on just true, so the valet's id must have been bound when the listener
    // was made for this unit.
    EXPECT_EQ(aura->unit_id, valet->id());
    EXPECT_EQ(aura->aura.kind, 2);
    EXPECT_EQ(aura->on, 1);
}

TEST_F(AfterMove, TheStepsDefaultHooksRunTheSequences) {
    floor({"#######", "#.....#", "#######"});
    auto player = make_player();
    player->move_to(3, 1);
    moved_units_t moved;
    moved.units[player] = grid(2, 1);
    // The plain base object, with nothing overridden, so the calls below run the default hooks
    // themselves.
    step_hooks_i defaults;
    step_context_t context;
    // The action is left unset at first, so the default marker hook writes to the order list. Once
    // context.act is set further down, the same call goes to the action form.
    context.system = &battle();
    context.orders = &orders;
    EXPECT_EQ(defaults.after_move(context, moved, false, true), 1);
    defaults.update_markers(context, *player, grid(3, 1), player->range_limit(), false, true);
    context.act = std::make_shared<act::action_t>(&battle());
    EXPECT_EQ(defaults.npc_after_move(context, moved, false, true), 1);
    // The flags are the reverse of the first marker call, so the log shows ":-f" and then ":r-". A
    // hook that swapped or fixed them would fail one of the two.
    defaults.update_markers(context, *player, grid(3, 1), player->range_limit(), true, false);
    ASSERT_EQ(handlers.log.size(), 4u);
    EXPECT_EQ(handlers.log[0].rfind("player:", 0), 0u);
    EXPECT_EQ(handlers.log[1], "markers:" + id(player) + ":" + std::to_string(grid(3, 1)) + ":-f");
    EXPECT_EQ(handlers.log[2].rfind("player_b:", 0), 0u);
    EXPECT_EQ(handlers.log[3], "markers_b:" + id(player) + ":" + std::to_string(grid(3, 1)) + ":r-");
}

// The floor-object test stood in by a switch the test turns.
struct contact_switch {
    // The value lives in a function-local static, so it lasts beyond a single test. A test has to
    // set it before relying on it.
    static bool& on() {
        static bool value = false;
        return value;
    }
    static bool& enabled() {
        static bool value = false;
        return value;
    }
    static object_contact_t test(unit_t&, log_t& controller, bool enabled_now) {
        // Keeps the flag passed by the caller, so the test can check it afterwards.
        enabled() = enabled_now;
        object_contact_t result;
        result.state = on() ? 1 : -1;
        // Compared before the new state is stored. The other way round, the two would be equal and
        // no change would ever be reported.
        result.changed = controller.object_contact != result.state;
        controller.object_contact = result.state;
        return result;
    }
};

TEST_F(AfterMove, TheAuraStateFollowsTheObjectContact) {
    floor({"#######", "#.....#", "#######"});
    auto unit = plain(kValetSide, 2, 1);
    const dunvel::scoped_hook floor_object_test_hook(&set_floor_object_test, &contact_switch::test);
    // Returns the on values of the aura orders from one refresh and empties the list, so the next
    // call does not count them again. at(0) throws on an empty list, which makes a missing
    // condition order fail the test.
    const auto auras = [&] {
        std::vector<int32_t> on;
        EXPECT_TRUE(dynamic_cast<const act::actor_condition_t*>(orders.at(0).get())) << "the conditions first";
        for (const auto& o : orders)
            if (const auto* a = dynamic_cast<const act::change_aura_t*>(o.get())) {
                EXPECT_EQ(a->unit_id, unit->id());
                EXPECT_EQ(a->aura.kind, 2);
                on.push_back(a->on);
            }
        orders.clear();
        return on;
    };
    contact_switch::on() = true;
    refresh_aura_state(orders, *unit);
    EXPECT_EQ(auras(), (std::vector<int32_t>{1}));
    EXPECT_FALSE(contact_switch::enabled()) << "no passive 79";
    // The switch is unchanged, so the contact state stays 1. The conditions are still shown, but
    // no aura order follows.
    refresh_aura_state(orders, *unit);
    EXPECT_EQ(auras(), (std::vector<int32_t>{})) << "no flip, no aura";
    // The state goes from 1 to -1, a change, so one aura order comes with on = 0.
    contact_switch::on() = false;
    refresh_aura_state(orders, *unit);
    EXPECT_EQ(auras(), (std::vector<int32_t>{0}));
}

// The unit's condition order is the condition maker's: its conditions,
// sorted and distinct, and its passive list, beside the main flow.
TEST_F(AfterMove, TheAuraRefreshShowsTheUnitsConditions) {
    floor({"#######", "#.....#", "#######"});
    auto unit = plain(kValetSide, 2, 1);
    // Inserted with the higher id first, so the ascending list expected below does not simply
    // repeat the insertion order.
    data::insert_condition(*unit->condition_passives_mut(), data::make_held_condition(0x24000035, 1, 5.0));
    data::insert_condition(*unit->condition_passives_mut(), data::make_held_condition(0x24000010, 1, 5.0));
    refresh_aura_state(orders, *unit);
    // Stops the test here if nothing was ordered, because reading orders[0] from an empty list
    // would be undefined.
    ASSERT_FALSE(orders.empty());
    const auto* shown = dynamic_cast<const act::actor_condition_t*>(orders[0].get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->target, unit->id());
    EXPECT_EQ(shown->kinds, (std::vector<int32_t>{0x24000010, 0x24000035}));
    EXPECT_EQ(shown->granted, unit->passive_ids());
    // The unit is both the actor and the target of its own condition order, and the separate
    // target list stays empty.
    EXPECT_EQ(shown->actor, unit->id());
    EXPECT_TRUE(shown->targets.empty());
    EXPECT_EQ(shown->in_sub, 1);
}

}  // namespace
