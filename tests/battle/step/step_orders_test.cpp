// The step's own orders: the alert countdown, the pick-up orders from the
// item interface's answer, the bag's item marks, the removal of kind-4
// objects, and the reserved departures counted down once per turn.
#include "rule_floor.h"

#include "battle/orders/act_orders.h"
#include "battle/step/defeat_step.h"
#include "battle/step/hp_tally.h"
#include "battle/step/step_orders.h"
#include "data/item_list.h"
#include "data/reserve.h"
#include "data/run_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace step_orders_test {

using namespace ruletest;
using dunvel::battle::field_state_t;
using dunvel::battle::act::order_list_t;
namespace act = dunvel::battle::act;

// Must stay equal to the id of the row that SetUp appends to btPassive: the departure test grants
// this id and then asserts that passive28_check answers non-zero.
constexpr int32_t kKeeps28 = 0x30000043;

// The kinds of the orders, in order.
template <class... T> std::vector<int> kinds(const order_list_t& orders) {
    std::vector<int> out;
    for (const auto& o : orders) {
        // The fold below tries the listed types from left to right: n counts them and kind keeps
        // the first hit. With <show_alert_t, log_t> a log order gives 2, and an order of neither
        // type gives 0. List a derived type before its base, or the base takes it.
        int kind = 0, n = 0;
        ((++n, kind = kind ? kind : (dynamic_cast<const T*>(o.get()) ? n : 0)), ...);
        out.push_back(kind);
    }
    return out;
}

// An order that is not toppable, or an empty pointer, gives 0xFFFFFFFF, so a wrong order type
// shows up as a failed comparison instead of a null dereference.
uint32_t actor_of(const std::shared_ptr<act::order_t>& order) {
    const auto* topped = dynamic_cast<const act::toppable_t*>(order.get());
    return topped ? topped->actor : 0xFFFFFFFFu;
}

class StepOrders : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The write supplies the whole btPassive table, so the shared rule rows are repeated in
        // front of the extra one; without them the other rule passives would be missing from it.
        data.write("btPassive", datatest::fld_file(rule_passives() + R"(
0x30000043 1     0        28    0           0      0     0    0    0    0
)"));
        // Has to follow the write, so that the table is read again with the new row in it.
        info::passive_inf_table().request_reload();
        // The reserves belong to the dungeon data and not to the fixture, so they are emptied
        // before and after a test to keep entries from leaking into a neighbour.
        data::dungeon2_data().reserves.clear();
    }
    void TearDown() override {
        data::dungeon2_data().reserves.clear();
        RuleFloorFixture::TearDown();
    }
};

TEST_F(StepOrders, AnAlertOfThreeTurnsEndsOnTheThird) {
    auto p = floor({"#####", "#P..#", "#####"});
    auto& state = battle().field_state;
    state.alert = std::make_unique<field_state_t::gauge_t>();
    // Counts 3, 2, 1 over the calls: the first two return false and push nothing, the third frees
    // the state and pushes the closing orders.
    state.alert->a = 3;
    order_list_t orders;
    const timed_state_context_t context{p.players[0], &orders};
    EXPECT_FALSE(show_alert(context, state.alert));
    EXPECT_FALSE(show_alert(context, state.alert));
    EXPECT_TRUE(orders.empty());
    EXPECT_TRUE(show_alert(context, state.alert)) << "the third turn-end ends it";
    EXPECT_FALSE(state.alert);
    EXPECT_EQ((kinds<act::show_alert_t, act::log_t>(orders)), (std::vector<int>{1, 2}));
    EXPECT_EQ(actor_of(orders[0]), p.players[0]->id());
    EXPECT_FALSE(show_alert(context, state.alert)) << "an absent state stays absent";
    EXPECT_FALSE(show_anacoustic(context, state.silence));
    EXPECT_EQ(orders.size(), 2u);
}

TEST_F(StepOrders, APickUpShowsEachItemTakenAndLeft) {
    auto p = floor({"#####", "#P..#", "#####"});
    // The source lambda below captures nothing, so what it hands back needs static storage.
    // Statics outlive the test body, which is why both lists are cleared before use.
    static std::vector<std::shared_ptr<unit::litem_t>> taken, left;
    static bool stop = false;
    taken.clear();
    left.clear();
    // Builds an item object on cell (1, 1), where the map puts the player. The item id is set
    // after fill_lower_init so that the filled defaults cannot replace it.
    const auto item = [this](int32_t id) {
        unit::litem_init_t init;
        unit::fill_lower_init(init, &battle(), counter, info::find_unitinf(kTrap5), 1, 1);
        init.item.id = id;
        return std::make_shared<unit::litem_t>(init);
    };
    taken = {item(71), item(72)};
    left = {item(73)};
    // The previous source is kept and put back on the last line. The checks in between are
    // EXPECTs; an ASSERT that failed would return early and leave this source installed for later
    // tests.
    const pickup_source_fn before = set_pickup_source(
        [](dunvel::battle::system_t&, unit::unit_t&, int32_t) { return floor_pickup_t{stop, taken, left}; });
    order_list_t orders;
    EXPECT_FALSE(show_floor_pickup(orders, *p.players[0]));
    // A taken item gives four orders (pop, removal, sound, log) and an item left behind gives a
    // log alone, so two taken and one left make 4 + 4 + 1 = 9.
    EXPECT_EQ((kinds<act::pop_item_t, act::del_unit_actor_t, act::se_speak_t, act::log_t>(orders)),
              (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 4}));
    auto* pop = dynamic_cast<act::pop_item_t*>(orders[0].get());
    EXPECT_EQ(pop->cell, std::make_pair(1, 1));
    // The pop order carries a cell and actor 0, while the removal order after it carries the
    // player's id as its actor.
    EXPECT_EQ(pop->actor, 0u);
    EXPECT_EQ(dynamic_cast<act::del_unit_actor_t*>(orders[1].get())->unit_id, taken[0]->id());
    EXPECT_EQ(actor_of(orders[1]), p.players[0]->id());
    EXPECT_EQ(dynamic_cast<act::se_speak_t*>(orders[2].get())->sound.str(), "sb050");

    // A cell that stops the step (a trap with the item) picks nothing up.
    stop = true;
    taken.clear();
    left.clear();
    orders.clear();
    EXPECT_TRUE(show_floor_pickup(orders, *p.players[0]));
    EXPECT_TRUE(orders.empty());
    stop = false;
    (void)set_pickup_source(before);
}

TEST_F(StepOrders, MarkingAnIdMarksEveryRecordOfIt) {
    data::item_list_t& bag = data::items_mut();
    bag.records.clear();
    // The repeated 71 shows that marking does not stop at the first match, and the record with id
    // 0 shows that 0 is refused even when such a record exists.
    for (const int32_t id : {71, 72, 71, 0}) {
        data::item_t record;
        record.id = id;
        record.flags = 0x08;
        bag.records.push_back(record);
    }
    mark_item_known(71);
    mark_item_known(0);
    std::vector<uint32_t> flags;
    for (const auto& r : data::items().value.records) flags.push_back(r.flags);
    // Marking replaces 0x08 with 0x10 instead of adding to it, which would give 0x18.
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x10, 0x08, 0x10, 0x08}));
    EXPECT_FALSE(mark_item_known_and_check(0));
    // The bag is shared data that outlives the test, so the records are taken out again.
    bag.records.clear();
}

TEST_F(StepOrders, AnOwnedOrderJoinsTheListSharedAndAnEmptyOneNot) {
    order_list_t orders;
    push_order(orders, nullptr);
    EXPECT_TRUE(orders.empty());
    auto order = std::make_unique<dunvel::battle::act::del_unit_actor_t>();
    // The raw address is noted before the move empties the unique_ptr, so that the test can tell
    // the pushed order from a copy.
    const auto* made = order.get();
    push_order(orders, std::move(order));
    push_order(orders, std::make_unique<dunvel::battle::act::del_unit_actor_t>());
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].get(), made) << "the same order, now shared, first in line";
    // A count of 1 means that the list is the sole owner, so dropping the list frees the order.
    EXPECT_EQ(orders[0].use_count(), 1);
}

TEST_F(StepOrders, KindFourObjectsLeaveAndTheVersionNeverWrapsToZero) {
    // The map's two o cells, (2, 1) and (4, 1), hold the kind-5 objects. The kind-4 ones are added
    // on the free cells (3, 1) and (5, 1), making four in all.
    auto p = floor({"#######", "#Po.o.#", "#######"});
    const auto four = object_at(3, 1, kTrap4), other_four = object_at(5, 1, kTrap4);
    // The step after the largest value skips 0 and lands on 1.
    EXPECT_EQ(dunvel::battle::lower_index_t::next_version(0xFFFFFFFFu), 1u);
    order_list_t orders;
    show_kind4_removal(battle(), orders);
    EXPECT_EQ((kinds<act::del_unit_actor_t>(orders)), (std::vector<int>{1, 1}));
    EXPECT_EQ(dynamic_cast<act::del_unit_actor_t*>(orders[0].get())->unit_id, four->id());
    EXPECT_EQ(battle().lowers.entries().size(), 2u) << "the two kind-5 objects stay";
    EXPECT_TRUE(remove_kind4_objects(lowers_of(battle())).empty());
}

TEST_F(StepOrders, ReservedDeparturesCountDown) {
    auto p = floor({"######", "#PE..#", "######"});
    auto& keeper = *p.enemies[0];
    grant(keeper, kKeeps28);
    // The cases below rest on this passive; if the grant had not taken hold, the keeper would
    // count by 2 like the others.
    ASSERT_NE(keeper.passive28_check(), 0);
    data::reserve_map_t& slots = data::dungeon2_data().reserves;
    struct Case {
        const char* name;
        int32_t unit, countdown;
        int fires_on;  // the call on which it fires
    };
    // The countdown drops by 2, or by 1 for a unit with the passive, and fires at 0 or below. So 3
    // goes 1, -1 and 4 goes 2, 0, both on the second call, while 1 goes straight to -1 on the
    // first.
    const Case cases[] = {
        {"3 without the passive: 3, 1, then -1", static_cast<int32_t>(p.players[0]->id()), 3, 2},
        {"2 with the passive: 2, 1, then 0", static_cast<int32_t>(keeper.id()), 2, 2},
        {"a unit no longer on the floor counts by 2", 9999, 4, 2},
        {"1 without the passive fires at once", 9999, 1, 1},
    };
    for (const Case& c : cases) {
        slots.clear();
        slots.emplace(2, std::make_unique<data::reserve_t<2>>(c.unit, 0, c.countdown, kTrap4));
        // An entry without a record under the same key: the walk has to cope with it and drop it
        // as well, because the check below waits for the container to be empty.
        slots.emplace(2, nullptr);
        int fired = 0;
        // Three calls are one more than the slowest case needs; if nothing fires, fired stays 0
        // and the comparison fails instead of looping on.
        for (int call = 1; call <= 3 && !fired; ++call) {
            order_list_t orders;
            count_down_reserves(battle(), orders, nullptr, nullptr);
            if (slots.empty()) fired = call;
        }
        EXPECT_EQ(fired, c.fires_on) << c.name;
    }
}

TEST_F(StepOrders, DueEntriesFireAfterTheWalk) {
    auto p = floor({"#######", "#P.o..#", "#######"});
    object_at(3, 1, kTrap4);
    data::reserve_map_t& slots = data::dungeon2_data().reserves;
    // With a step of 2 the three countdowns go 1 to -1, 2 to 0 and 9 to 7, so the first two fall
    // due in the same call and the third remains.
    slots.emplace(2, std::make_unique<data::reserve_t<2>>(1, 0, 1, kTrap4));
    slots.emplace(3, std::make_unique<data::reserve_t<3>>(9999, 0, 2, 1, 1));
    slots.emplace(2, std::make_unique<data::reserve_t<2>>(1, 0, 9, kTrap4));
    order_list_t orders;
    count_down_reserves(battle(), orders, p.players[0], nullptr);
    ASSERT_EQ(slots.size(), 1u) << "the two due entries went, the late one stays";
    EXPECT_EQ(slots.begin()->second->value, 7);
    // The list holds a single order, so the kind-3 entry that fell due added none.
    EXPECT_EQ((kinds<act::del_unit_actor_t>(orders)), (std::vector<int>{1})) << "the kind-2 entry removed its actor";
}

TEST_F(StepOrders, ADefeatWithoutCauseOrLinesIsNotShown) {
    auto p = floor({"#####", "#PE.#", "#####"});
    // An empty tally and a null cause: both functions then push no orders, and the unit stays in
    // the unit map.
    hp_tally_t nothing;
    order_list_t orders;
    on_unit_defeated(*p.enemies[0], orders, nullptr, nothing);
    on_unit_fallen_in_step(*p.enemies[0], orders, nullptr, nothing);
    EXPECT_TRUE(orders.empty());
    EXPECT_TRUE(battle().units.count(static_cast<int32_t>(p.enemies[0]->id())));
}

}  // namespace step_orders_test
