/*
 * Checks how units and objects leave the floor and how units come back to it: departures, dropped
 * grabs, moves off the grid, returns from the reserve and the removal of a kind of object. Most
 * tests hand an empty order list to one function and then look at two things, the state of the
 * units or the battle and the orders that were appended. The fixture puts small passive and text
 * tables and a walled floor in place before each test, and it resets the texts afterwards because
 * they are shared.
 */
#include "rule_floor.h"

#include "battle/floor/unit_hug.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/rules/departure_rules.h"
#include "data/bt_text.h"
#include "data/reserve.h"
#include "support/battle_test_util.h"

namespace ruletest {
namespace departure_rules_test {

constexpr int32_t kCourier = 0x30000030;  // passive 134
constexpr uint32_t kGrab = 0x24000007;
constexpr uint32_t kDelivered = 0x2400002b;

class DepartureRules : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The added row makes passive 134 known under kCourier's id, so that grant finds it. The
        // rules are reloaded after the write, as tables read earlier would lack the row.
        data.write("btPassive", datatest::fld_file(rule_passives() + "0x30000030 1 0 134 0 0 0 0 0 0 0\n"));
        reload_rules();
        // Each text starts with a word of its own, which lets a test tell the valet's line from
        // the enemy's without knowing the unit's name. The reset makes the new texts take effect.
        data.write("btText", battletest::document(R"({"2": {"233": "VALETGONE <unit>", "234": "ENEMYGONE <unit>"}})"));
        btText::reset();
        (void)floor({"#######", "#.....#", "#.....#", "#.....#", "#######"});
    }
    // Drops these two texts before the base cleans up, so that a later test does not meet them.
    void TearDown() override {
        btText::reset();
        RuleFloorFixture::TearDown();
    }
    // Returns the first word of each log line, in list order, and skips other orders. For a text
    // without a space, find gives npos and substr keeps it whole.
    static std::vector<std::string> texts(const act::order_list_t& orders) {
        std::vector<std::string> out;
        for (const auto& o : orders)
            if (const auto* line = dynamic_cast<const act::log_t*>(o.get()))
                out.push_back(line->text.str().substr(0, line->text.str().find(' ')));
        return out;
    }
    // Picks the orders of one type and keeps their order. The pointers still belong to the list,
    // so they are good only as long as it lives.
    template <class T> static std::vector<const T*> of(const act::order_list_t& orders) {
        std::vector<const T*> out;
        for (const auto& o : orders)
            if (const auto* t = dynamic_cast<const T*>(o.get())) out.push_back(t);
        return out;
    }
};

TEST_F(DepartureRules, DepartingUnitsLeaveTheMapWithTheirLineAndEffect) {
    auto valet = plain(kValetSide, 1, 1);
    grant(*valet, kCourier);
    valet->hold(kDelivered);
    auto enemy = plain(kEnemySide, 3, 1);
    enemy->hold(kDelivered);
    act::order_list_t orders;
    EXPECT_TRUE(logic::valet_departs(orders, *valet, battle()));
    EXPECT_TRUE(logic::enemy_departs(orders, *enemy, battle()));
    EXPECT_EQ(valet->hp(), 0.0);
    EXPECT_EQ(enemy->hp(), 0.0);
    // Only the map lets go of the units. The test's own pointers keep them alive, which is why
    // their conditions can still be read below.
    EXPECT_FALSE(battle().units.count(static_cast<int32_t>(valet->id())));
    EXPECT_FALSE(battle().units.count(static_cast<int32_t>(enemy->id())));
    // turns_of answers with a negative number for a condition that is not held. Both units held
    // kDelivered, but only the valet has the courier passive.
    EXPECT_LT(turns_of(*valet, kDelivered), 0.0) << "the courier's mark goes with it";
    EXPECT_GT(turns_of(*enemy, kDelivered), 0.0) << "an enemy keeps its conditions";
    EXPECT_EQ(texts(orders), (std::vector<std::string>{"VALETGONE", "ENEMYGONE"}));
    const auto effects = of<act::singly_od>(orders);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0]->effect, 31);
    EXPECT_EQ(effects[0]->source, valet->id());
    EXPECT_EQ(effects[1]->source, enemy->id());

    // A unit the map no longer holds departs all the same.
    act::order_list_t again;
    // The id is already gone from the map, so taking it out once more must do no harm and must not
    // make the departure fail.
    EXPECT_TRUE(logic::valet_departs(again, *valet, battle()));
}

TEST_F(DepartureRules, EachListedUnitDepartsAsAValetAndDropsItsGrab) {
    auto held = plain(kValetSide, 1, 1);
    auto grabber = plain(kEnemySide, 2, 1);
    auto other = plain(kValetSide, 4, 2);
    (void)unit::make_hug(*held, *grabber);
    held->hold(kGrab);
    act::order_list_t orders;
    // The null entry stands in the middle, so the test would notice if it ended the loop instead
    // of being skipped: the unit behind it has to depart too.
    logic::units_depart(orders, {held, nullptr, other}, battle());
    for (const auto& u : {held, other}) {
        EXPECT_FALSE(battle().units.count(static_cast<int32_t>(u->id())));
        EXPECT_EQ(u->hp(), 0.0);
    }
    EXPECT_TRUE(battle().units.count(static_cast<int32_t>(grabber->id()))) << "only the listed units go";
    EXPECT_LT(turns_of(*held, kGrab), 0.0) << "the grab goes with the unit";
    EXPECT_EQ(texts(orders), (std::vector<std::string>{"VALETGONE", "VALETGONE"})) << "both as valets, in order";
    EXPECT_EQ(of<act::singly_od>(orders).size(), 2u);

    act::order_list_t none;
    logic::units_depart(none, {}, battle());
    EXPECT_TRUE(none.empty());
}

TEST_F(DepartureRules, AGrabConditionGoesOnlyWhereALinkTouchesTheUnit) {
    auto held = plain(kEnemySide, 1, 1);
    auto grabber = plain(kEnemySide, 2, 1);
    auto loose = plain(kEnemySide, 4, 1);
    (void)unit::make_hug(*held, *grabber);
    for (auto* u : {held.get(), grabber.get(), loose.get()}) u->hold(kGrab);
    act::action_t act(&battle());
    // Clears whatever was reported while the units were set up, so that the two entries counted
    // below come from the releases alone.
    changes().clear();
    // All three hold the condition, but only the first two are joined by a link. Either end of the
    // link is enough for a release, and the loose unit neither loses the condition nor reports a
    // change.
    for (auto* u : {held.get(), grabber.get(), loose.get()}) logic::release_grab_reported(act, *u);
    EXPECT_LT(turns_of(*held, kGrab), 0.0);
    EXPECT_LT(turns_of(*grabber, kGrab), 0.0);
    EXPECT_GT(turns_of(*loose, kGrab), 0.0);
    ASSERT_EQ(changes().size(), 2u);
    EXPECT_EQ(changes()[0].unit, held.get());
    EXPECT_EQ(changes()[0].argument, 5);
    EXPECT_EQ(changes()[1].unit, grabber.get());
}

TEST_F(DepartureRules, AUnitSentOffTheGridTakesTheUserRecordAlong) {
    auto u = plain(kEnemySide, 2, 2);
    act::action_t act(&battle());
    actor_state_t state(u);
    // The area keeps the size of one cell, from -100 to -99 on both axes. The act's user record
    // has to follow in the same step, or it would still name the cell the unit has left.
    logic::send_off_grid(act, state);
    EXPECT_EQ(u->cell_area(), (unit::rect_t{-100, -100, -99, -99}));
    EXPECT_EQ(act.user.new_area, u->cell_area());
    EXPECT_EQ(act.user.dir_after, u->dir());
}

TEST_F(DepartureRules, AReservedUnitReturnsAndIsShownMovingAtOnce) {
    auto actor = plain(kPlayerSide, 5, 3);
    auto away = plain(kValetSide, 0, 0);
    away->restore_area(logic::off_grid_area(1));
    auto second = plain(kValetSide, 0, 0);
    second->restore_area(logic::off_grid_area(1));
    // The entry names one unit and the cell (2, 1). The second unit is passed to unit_leave on its
    // own and wants the same cell.
    const data::reserve_t<3> entry(static_cast<int32_t>(away->id()), 0, 0, 2, 1);
    act::order_list_t orders;
    logic::unit_leave(entry, orders, battle(), second, actor);
    EXPECT_EQ(away->cell_area(), (unit::rect_t{2, 1, 3, 2}));
    // Which free cell it gets is left open. The test only rules out the taken one and, with x0 at
    // 0 or above, a unit still waiting off the grid.
    EXPECT_FALSE(second->cell_area().x0 == 2 && second->cell_area().z0 == 1) << "the cell is taken: the next free one";
    EXPECT_GE(second->cell_area().x0, 0);
    const auto moves = of<act::imm_move_t>(orders);
    // One move for each unit, the reserved one first. They have to come in this order because the
    // first decides which cells are left for the second.
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0]->unit_id, away->id());
    EXPECT_EQ(moves[0]->x, 2);
    EXPECT_EQ(moves[0]->y, 1);
    EXPECT_EQ(moves[0]->dir, away->dir());
    EXPECT_EQ(moves[0]->actor, actor->id());
    EXPECT_EQ(moves[1]->unit_id, second->id());

    // A unit that is down does not come back.
    auto down = plain(kValetSide, 0, 0);
    down->restore_area(logic::off_grid_area(1));
    // Hit points are the only thing that sets this unit apart from the ones that returned. No unit
    // is found, and its area stays negative, off the grid.
    down->hp_value = 0.0;
    const data::reserve_t<3> gone(static_cast<int32_t>(down->id()), 0, 0, 2, 2);
    EXPECT_FALSE(logic::find_returning(gone, battle(), std::nullopt).unit);
    EXPECT_LT(down->cell_area().x0, 0);
}

TEST_F(DepartureRules, RemovingObjectsOfAKind) {
    auto kept = object_at(1, 1, kTrap4);
    auto first = object_at(2, 1, kTrap5);
    auto second = object_at(3, 1, kTrap5);
    auto actor = plain(kPlayerSide, 5, 3);
    const uint32_t version = battle().lowers.version();

    act::order_list_t orders;
    // The object passed in serves to name the kind: the first object of that kind goes along with
    // it, and the one of another kind stays as the single entry left.
    logic::remove_unit_actor(*second, orders, battle(), actor);
    EXPECT_NE(battle().lowers.version(), version);
    const auto deleted = of<act::del_unit_actor_t>(orders);
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0]->unit_id, first->id());
    EXPECT_EQ(deleted[1]->unit_id, second->id());
    EXPECT_EQ(deleted[0]->actor, actor->id());
    EXPECT_EQ(battle().lowers.entries().size(), 1u);

    // A kind the floor does not hold: nothing moves, nothing is appended.
    const uint32_t after = battle().lowers.version();
    act::order_list_t none;
    // The second object is still alive through the test's pointer and can name its kind again,
    // though the floor no longer holds one.
    logic::remove_unit_actor(*second, none, battle(), actor);
    const logic::removed_objects_t removed = logic::remove_unit_helper(lowers_of(battle()), kTrap5);
    EXPECT_FALSE(removed.found);
    EXPECT_TRUE(none.empty());
    // An unchanged version proves that the list was not touched, which an unchanged number of
    // entries alone would not.
    EXPECT_EQ(battle().lowers.version(), after);
    (void)kept;
}

}  // namespace departure_rules_test
}  // namespace ruletest
