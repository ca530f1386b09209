// The event order makers: the pair rule (no other unit, a null one and a
// real one), removed floor objects with their lines, condition displays,
// the view scope's forms and the whole floor's condition refresh.
#include "rule_floor.h"

#include "battle/events/event_makers.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"

#include <gtest/gtest.h>

namespace event_makers_test {

using namespace ruletest;

// Each order is reduced to its addressing fields, so a wrong actor, target list or flag fails one
// comparison.
class EventMakers : public RuleFloorFixture {
protected:
    // The targets compare as a vector, so their order counts: a pair listed the other way round is
    // not equal.
    struct header_t {
        uint32_t actor;
        std::vector<uint32_t> targets;
        uint8_t use_lanes, in_sub;
        friend bool operator==(const header_t&, const header_t&) = default;
    };
    // Takes the common base, so an order of any type derived from it fits. The targets are copied,
    // which lets callers pass an order held only by a temporary pointer.
    static header_t header(const act::toppable_t& o) { return {o.actor, o.targets, o.use_lanes, o.in_sub}; }
};

TEST_F(EventMakers, ANullOtherIsNoOtherForEveryMaker) {
    auto unit = plain(kValetSide, 1, 1);
    auto other = plain(kPlayerSide, 2, 1);
    // The two shapes under test. Alone, the unit is the actor, in_sub is 1 and there are no
    // targets; with another unit the actor is 0 and both ids are targets, the event unit first.
    const header_t own{unit->id(), {}, 0, 1};
    const header_t pair{0, {unit->id(), other->id()}, 0, 0};
    // A typed null, because both elements of the braced list in the loop must have the same type;
    // a bare nullptr would not compile there.
    const unit_t* none = nullptr;
    for (const unit_t* o : {none, static_cast<const unit_t*>(other.get())}) {
        const header_t& want = o ? pair : own;
        EXPECT_EQ(header(*make_footer(o, *unit, 7, "x")), want);
        EXPECT_EQ(header(*make_se_speak(o, *unit, *unit, {}, "se")), want);
        EXPECT_EQ(header(*make_change_hp(o, *unit, {}, false, 0.0)), want);
        EXPECT_EQ(header(*make_pop_hp(o, *unit, 1.0, false, 0.0)), want);
        EXPECT_EQ(header(*make_actor_condition(o, unit->id(), {}, {})), want);
        // A new list on each pass, so the size check counts this call's order alone.
        act::order_list_t orders;
        make_unit_condition_order(orders, *unit, o);
        ASSERT_EQ(orders.size(), 1u);
        // The cast to a reference throws on a wrong type instead of giving a null pointer that
        // would then be read.
        EXPECT_EQ(header(dynamic_cast<act::toppable_t&>(*orders[0])), want);
    }
}

TEST_F(EventMakers, RemovedObjectsTakeTwoOrdersEachRemovalFirst) {
    floor({"#######", "#.....#", "#######"});
    auto unit = plain(kValetSide, 1, 1);
    const auto a = object_at(2, 1, kTrap5), b = object_at(3, 1, kTrap4);
    act::order_list_t orders;
    // The null between the two objects is skipped without an order of its own: two objects at two
    // orders each make four.
    make_del_unit_actor_with_log(orders, *unit, {a, nullptr, b}, nullptr);
    ASSERT_EQ(orders.size(), 4u);
    const auto* first = dynamic_cast<act::del_unit_actor_t*>(orders[0].get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->unit_id, a->id());
    EXPECT_TRUE(dynamic_cast<act::log_t*>(orders[1].get()));
    const auto* second = dynamic_cast<act::del_unit_actor_t*>(orders[2].get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->unit_id, b->id());
    EXPECT_EQ(dynamic_cast<act::log_t&>(*orders[3]).actor, unit->id()) << "the line names the event unit";
}

TEST_F(EventMakers, ConditionDisplaysCarryTheSortedIds) {
    auto unit = plain(kValetSide, 1, 1);
    // Sleep is taken on before poison, yet poison must come first below, so the list cannot simply
    // follow the order in which the conditions were gained.
    unit->hold(kSleep);
    unit->hold(kPoison);
    act::order_list_t orders;
    make_unit_condition_order(orders, *unit, nullptr);
    const auto& shown = dynamic_cast<act::actor_condition_t&>(*orders[0]);
    EXPECT_EQ(shown.target, unit->id());
    EXPECT_EQ(shown.kinds, (std::vector<int32_t>{static_cast<int32_t>(kPoison), static_cast<int32_t>(kSleep)}));

    act::action_t act(&battle());
    // The suborder form must list the same ids as the order form above.
    apply_condition_changes(act, *unit, 2);
    ASSERT_EQ(act.suborders.size(), 1u);
    const auto& so = dynamic_cast<act::actor_condition_so&>(*act.suborders[0]);
    EXPECT_EQ(so.kinds, shown.kinds);
    EXPECT_EQ(so.first, 1);
}

TEST_F(EventMakers, TheScopeForms) {
    auto unit = plain(kPlayerSide, 1, 1);
    // The scope orders refer to the token weakly, so this pointer has to live until lock() is
    // compared with it.
    auto token = std::make_shared<int32_t>(0);
    act::order_list_t orders;
    // The last argument changes only in_sub: false gives 1 and true gives 0, with the unit as
    // actor both times.
    push_scope(orders, *unit, 3, token, false);
    push_scope(orders, *unit, 3, token, true);
    ASSERT_EQ(orders.size(), 2u);
    const auto& beside = dynamic_cast<act::scope_t&>(*orders[0]);
    const auto& lane = dynamic_cast<act::scope_t&>(*orders[1]);
    EXPECT_EQ(header(beside), (header_t{unit->id(), {}, 0, 1}));
    EXPECT_EQ(header(lane), (header_t{unit->id(), {}, 0, 0}));
    EXPECT_EQ(lane.value, 3);
    EXPECT_EQ(lane.params.lock(), token);
    const auto so = make_scope_so(4, token, true);
    EXPECT_EQ(so->unit_id, 4u);
    EXPECT_TRUE(so->flag);
    const auto line = make_act_log("x");
    EXPECT_EQ(header(*line), (header_t{0, {}, 0, 1}));
}

TEST_F(EventMakers, AnEmptyFloorStillReleasesThePassiveCache) {
    auto outside = make(kSmall, 0, 0, 0x100, &battle());  // not in the unit map
    // Read before the refresh, for comparison with a unit made afterwards. A difference shows that
    // the cache was dropped although no unit was walked.
    const auto before = outside->append_conditions();
    act::order_list_t orders;
    refresh_all_conditions(units_of(battle()), orders);
    EXPECT_TRUE(orders.empty());
    auto fresh = make(kSmall, 0, 0, 0x100, &battle());
    EXPECT_NE(fresh->append_conditions(), before) << "a new shared cache";

    auto listed = plain(kValetSide, 1, 1);
    // The list is still empty from the first refresh, so the single order comes from the one
    // listed unit.
    refresh_all_conditions(units_of(battle()), orders);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(header(dynamic_cast<act::toppable_t&>(*orders[0])), (header_t{listed->id(), {}, 0, 1}));
}

}  // namespace event_makers_test
