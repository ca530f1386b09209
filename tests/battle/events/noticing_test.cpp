// Noticing the floor's objects and the orders of a visibility record: what a
// walk enters (room -1, the ids to know anyway), the hide tokens handed out
// and back, the exclamations (once; never for a mutated enemy), the marker
// orders of an empty known set and the blind state.
#include "rule_floor.h"

#include "battle/events/noticing.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "data/passives.h"
#include "engine/hook_slot.h"

#include <gtest/gtest.h>

#include <optional>

namespace noticing_test {

using namespace ruletest;

class Noticing : public RuleFloorFixture {
protected:
    // The setting is forced on, so the results do not depend on a stored one.
    void SetUp() override {
        RuleFloorFixture::SetUp();
        exclamation_hook.emplace(&set_exclamation_setting, [] { return true; });
    }
    void TearDown() override {
        // Reset by hand because a member lives until the fixture is destroyed, which is after the
        // base's TearDown.
        exclamation_hook.reset();
        RuleFloorFixture::TearDown();
    }
    // Picks out the orders of one type in list order. The pointers are borrowed and end with the
    // list's orders.
    template <class T> static std::vector<T*> all_of(const act::order_list_t& orders) {
        std::vector<T*> out;
        for (const auto& o : orders)
            if (auto* t = dynamic_cast<T*>(o.get())) out.push_back(t);
        return out;
    }

    // Carries state from one walk to the next, while each scoped_t in the tests records a single
    // walk. The records are given its address, so it must outlive them.
    scope_tracker_t tracker;
    std::optional<dunvel::scoped_hook> exclamation_hook;
};

TEST_F(Noticing, RoomMinusOneEntersEveryObjectAsNeitherSeenNorKnown) {
    // The viewer will stand at x 1, with the enemy at x 2 and the object at x 4, all within the
    // range of 5. Only the room argument of -1 keeps them from being seen.
    auto placed = floor({"#######", "#0E0o0#", "#0000.#", "#######"});
    auto viewer = make_player();
    viewer->move_to(1, 1);
    scoped_t record(&tracker);
    notice_all_objects(record, battle(), *viewer, 5, {static_cast<int32_t>(placed.enemies[0]->id())}, -1);
    EXPECT_TRUE(record.known.empty()) << "not even an id of only_ids";
    EXPECT_EQ(record.hidden.size(), 2u) << "the enemy and the object leave sight";
    EXPECT_EQ(record.changed, 1);
    EXPECT_EQ(tracker.hide_tokens.size(), 2u);

    // The same walk again adds nothing: the tokens are already out.
    scoped_t again(&tracker);
    // A new record on the same tracker, so an empty hidden list means that the tracker remembered
    // the first walk.
    notice_all_objects(again, battle(), *viewer, 5, {}, -1);
    EXPECT_TRUE(again.hidden.empty());
}

TEST_F(Noticing, AnIdOfOnlyIdsIsKnownOutOfRangeAndOutsideTheRoom) {
    // The enemy stands at x 9, while room 0 ends at x 5 and the range is 1. Neither rule can make
    // it known, which leaves only its id.
    auto placed = floor({"###########", "#00000...E#", "#00000....#", "###########"});
    auto viewer = make_player();
    viewer->move_to(1, 1);
    const auto far = placed.enemies[0];
    std::set<int32_t> only{static_cast<int32_t>(far->id())};
    scoped_t record(&tracker);
    notice_all_objects(record, battle(), *viewer, 1, std::move(only), 0);
    EXPECT_EQ(record.known, (std::set<uint32_t>{far->id()}));
    EXPECT_TRUE(only.empty()) << "taken over";

    scoped_t without(&tracker);
    notice_all_objects(without, battle(), *viewer, 1, {}, 0);
    EXPECT_TRUE(without.known.empty()) << "outside the room and out of range";
}

TEST_F(Noticing, AnEnemyBackInSightIsExclaimedOnceAndAMutatedOneNever) {
    floor({"#######", "#.....#", "#######"});
    auto enemy = make_enemy();
    enemy->move_to(3, 1);
    auto mutated = make_enemy();
    mutated->move_to(4, 1);
    // The assertion below makes sure that the held condition counts as a kind id before the test
    // relies on it.
    data::insert_condition(*mutated->condition_passives_mut(), data::make_held_condition(0x24000019, 1, 5.0));
    ASSERT_TRUE(mutated->kind_has_id(0x24000019));
    // A reference to the battle's own set, so the clear further down empties the real state.
    auto& exclaimed = battle().main_state.exclamations;

    // Both enemies must first go out of sight; their return then has a hide token each to hand
    // back.
    scoped_t away(&tracker);
    record_notice(away, *enemy, false, false);
    record_notice(away, *mutated, false, false);
    EXPECT_EQ(away.hidden.size(), 2u);

    scoped_t back(&tracker);
    record_notice(back, *enemy, true, true);
    record_notice(back, *mutated, true, true);
    EXPECT_EQ(exclaimed, (std::set<int32_t>{static_cast<int32_t>(enemy->id())}));
    // Two hide tokens handed back and one exclamation token.
    EXPECT_EQ(back.shown.size(), 3u);
    EXPECT_FALSE(battle().main_state.exclamation_block.expired());

    scoped_t still(&tracker);
    record_notice(still, *enemy, true, true);
    EXPECT_TRUE(still.shown.empty()) << "still in sight: no second exclamation";

    // With the setting off nothing is exclaimed.
    scope_tracker_t quiet;
    // This hook is local and ends before TearDown resets the fixture's own. The new tracker starts
    // without tokens, so nothing from the earlier steps affects the count.
    const dunvel::scoped_hook off(&set_exclamation_setting, [] { return false; });
    exclaimed.clear();
    scoped_t gone(&quiet), seen(&quiet);
    record_notice(gone, *enemy, false, false);
    record_notice(seen, *enemy, true, true);
    EXPECT_TRUE(exclaimed.empty());
    EXPECT_EQ(seen.shown.size(), 1u) << "only the hide token";
}

TEST_F(Noticing, AnEmptyKnownSetClearsTheLastSentSetAndSendsNothing) {
    floor({"#######", "#.....#", "#######"});
    // Stands for a set sent earlier. Even with force on, the empty known set only clears it.
    tracker.marked = {7, 8};
    act::order_list_t orders;
    scoped_t record(&tracker);
    visibility_orders(orders, record, 5, 0, 0, true);
    EXPECT_TRUE(orders.empty());
    EXPECT_TRUE(tracker.marked.empty());

    // A walk's entry sends the set, once; the same set again only with force.
    scoped_t walked(&tracker);
    walked.known = {3};
    walked.changed = 1;
    visibility_orders(orders, walked, 5, 0, 0, false);
    ASSERT_EQ(all_of<act::marker_t>(orders).size(), 1u);
    EXPECT_EQ(all_of<act::marker_t>(orders)[0]->units, (std::set<uint32_t>{3}));
    // The order has taken the set over, leaving the record empty.
    EXPECT_TRUE(walked.known.empty());
    scoped_t same(&tracker);
    same.known = {3};
    visibility_orders(orders, same, 5, 0, 0, false);
    EXPECT_EQ(all_of<act::marker_t>(orders).size(), 1u);
    // Filled again so that the forced call does not depend on what the call before left in the
    // record.
    same.known = {3};
    visibility_orders(orders, same, 5, 1, 0, true);
    ASSERT_EQ(all_of<act::marker_t>(orders).size(), 2u);
    // The fourth argument was 1 this time, which puts the order on lanes with the given id as its
    // actor.
    const act::marker_t& lane = *all_of<act::marker_t>(orders)[1];
    EXPECT_EQ(lane.actor, 5u);
    EXPECT_EQ(lane.use_lanes, 1);
    EXPECT_EQ(lane.in_sub, 0);
}

TEST_F(Noticing, TheBlindStateIsSentOnChangeAndAChangeToZeroIsOnlyStored) {
    floor({"#######", "#.....#", "#######"});
    act::order_list_t orders;
    struct step_t {
        int32_t blind;
        size_t orders;  // marker-blind orders so far
    };
    // Traced from a new tracker: 2 is a change and sends, the second 2 does not, 1 sends again,
    // and 0 is stored without an order. The count is cumulative because the list is never cleared.
    for (const step_t s : {step_t{2, 1}, step_t{2, 1}, step_t{1, 2}, step_t{0, 2}, step_t{0, 2}}) {
        scoped_t record(&tracker);
        visibility_orders(orders, record, 5, 0, s.blind, false);
        EXPECT_EQ(all_of<act::marker_blind_t>(orders).size(), s.orders) << "blind " << s.blind;
        EXPECT_EQ(tracker.blind_mode, s.blind);
    }
    // State 2 was sent with blind false and state 1 with blind true.
    EXPECT_FALSE(all_of<act::marker_blind_t>(orders)[0]->blind);
    EXPECT_TRUE(all_of<act::marker_blind_t>(orders)[1]->blind);

    // The suborder form: the same rule in the act action.
    act::action_t act(&battle());
    // The loop left the stored state at 0, so the 1 passed below is a change and gives a suborder.
    scoped_t record(&tracker);
    record.known = {9};
    record.changed = 1;
    record.flag = 1;
    record.hidden.emplace_back(9u, 0.0, std::weak_ptr<void>());
    visibility_suborders(act, record, 1, 1, false);
    ASSERT_EQ(act.suborders.size(), 3u) << "the hides, the blind state and the marker";
    auto* hides = dynamic_cast<act::hides_so<5>*>(act.suborders[0].get());
    ASSERT_TRUE(hides);
    EXPECT_EQ(hides->first, 1);
    auto* blind = dynamic_cast<act::marker_blind_so*>(act.suborders[1].get());
    ASSERT_TRUE(blind);
    EXPECT_TRUE(blind->blind);
    auto* marker = dynamic_cast<act::marker_so*>(act.suborders[2].get());
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->early);
}

TEST_F(Noticing, HideAndDiscardOrdersCarryTheTokens) {
    // The enemy is at x 2 and the range is 1: from x 5 it is out of sight, from x 3 it is next to
    // the viewer.
    floor({"#######", "#.E...#", "#######"});
    auto viewer = make_player();
    viewer->move_to(5, 1);
    act::order_list_t orders;
    scoped_t away(&tracker);
    notice_all_objects_b(away, battle(), *viewer, 1);
    visibility_orders(orders, away, viewer->id(), 0, 2, false);
    ASSERT_EQ(all_of<act::hides_t>(orders).size(), 1u);
    ASSERT_EQ(all_of<act::hides_t>(orders)[0]->entries.size(), 1u);
    // Kept as a weak pointer so that the test itself does not hold the token alive.
    const std::weak_ptr<void> token = std::get<2>(all_of<act::hides_t>(orders)[0]->entries[0]);
    EXPECT_FALSE(token.expired()) << "the tracker keeps it while out of sight";

    viewer->move_to(3, 1);
    scoped_t back(&tracker);
    notice_all_objects_b(back, battle(), *viewer, 1);
    orders.clear();
    visibility_orders(orders, back, viewer->id(), 0, 2, false);
    ASSERT_EQ(all_of<act::discard_t>(orders).size(), 1u);
    EXPECT_FALSE(token.expired()) << "the discard order holds it until it runs";
    // Drops the discard order, the token's last owner. The tracker and the record of the walk back
    // are both still alive here, so the expiry also shows that neither of them kept a reference.
    orders.clear();
    EXPECT_TRUE(token.expired());
}

}  // namespace noticing_test
