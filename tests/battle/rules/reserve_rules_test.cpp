// The reserve actions: reservations into the dungeon's second record and
// their release.
#include "rule_floor.h"

#include "battle/rules/reserve_rules.h"
#include "battle/rules/rule_factory.h"
#include "data/reserve.h"
#include "data/run_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace reserve_rules_test {

using namespace ruletest;

// A negative duration makes the record a release. The skill id has bit 23 set, which the key
// stored for id 0 lacks: 0x22800800 becomes 0x22000800.
record_copy_t record(int32_t kind, int32_t id, int32_t duration, int32_t extra = 0) {
    record_copy_t r;
    auto put = [&](size_t at, int32_t v) { std::memcpy(r.bytes.data() + at, &v, 4); };
    put(0, 0x22800800);
    put(28, kind);
    put(32, id);
    put(36, duration);
    put(40, extra);
    return r;
}

class Reserves : public RuleFloorFixture {
protected:
    // Reservations sit in the global dungeon data and not in the fixture, so they are cleared on
    // both sides of a test.
    void SetUp() override {
        RuleFloorFixture::SetUp();
        slots().clear();
    }
    void TearDown() override {
        slots().clear();
        RuleFloorFixture::TearDown();
    }
    static data::reserve_map_t& slots() { return data::dungeon2_data().reserves; }
    std::unique_ptr<execution_t> run(const std::shared_ptr<unit_t>& actor, const record_copy_t& r) {
        // Kept on the heap because the action is given pointers into it, and the caller reads the
        // act after the action is gone.
        auto exec = std::make_unique<execution_t>(actor, info::skillinf_t{});
        action_ptr action;
        // The record's kind picks the action: 87, 88 and 89 stand for reservation kinds 1, 2 and
        // 3. Storing and releasing both happen in before_compute, so no other stage is run.
        make_action(action, &exec->act, &exec->actor, &exec->ids, &exec->use, r.view(), {});
        exec_locals_t locals;
        EXPECT_TRUE(dynamic_cast<has_global_before_compute_t*>(action.get())->before_compute(locals));
        return exec;
    }
};

TEST_F(Reserves, EqualReservationsStackAndOneReleaseTakesThemAll) {
    auto actor = floor({"#####", "#E..#", "#####"}).enemies[0];
    (void)run(actor, record(87, 5, 3));
    (void)run(actor, record(87, 5, 4));
    (void)run(actor, record(87, 0, 4));
    // Equal reservations keep a slot each, but their durations add up in the first: 3 + 4 = 7.
    ASSERT_EQ(slots().size(), 3u);
    const auto& first = *slots().begin()->second;
    EXPECT_EQ(first.kind, 1);
    EXPECT_EQ(first.id, static_cast<int32_t>(actor->id()));
    EXPECT_EQ(first.key, 5);
    EXPECT_EQ(first.value, 7);
    EXPECT_EQ(std::prev(slots().end())->second->key, 0x22000800) << "id 0: the skill id without bit 23";

    (void)run(actor, record(87, 0, -1));
    // Id 0 was stored under the skill id, while the release looks for 0 itself and so finds no
    // slot.
    EXPECT_EQ(slots().size(), 3u) << "a release of id 0 matches id 0 only";
    (void)run(actor, record(88, 5, -1));
    EXPECT_EQ(slots().size(), 3u) << "another kind stays";
    (void)run(actor, record(87, 5, -1));
    ASSERT_EQ(slots().size(), 1u);
    EXPECT_EQ(slots().begin()->second->key, 0x22000800);
}

TEST_F(Reserves, AKind2ReleaseRemovesItsObjectsAndTheirActors) {
    auto placed = floor({"######", "#Eo.o#", "######"});
    auto actor = placed.enemies[0];
    (void)run(actor, record(88, 9, 2, kTrap5));
    auto removed = run(actor, record(88, 9, -1));
    EXPECT_FALSE(removed->act.suborders.empty());
    // The rectangle is the whole 6 by 3 floor, so both objects, at (2, 1) and (4, 1), must be
    // gone.
    EXPECT_TRUE(battle().lowers.objects_in_rect({0, 0, 6, 3}).empty());

    (void)run(actor, record(88, 9, 2, kTrap4));
    auto none = run(actor, record(88, 9, -1));
    // The first release already cleared the floor. The slot goes all the same; what depends on an
    // object being there is the suborder.
    EXPECT_TRUE(none->act.suborders.empty()) << "no object of the id: nothing to show";
    EXPECT_TRUE(slots().empty());
}

TEST_F(Reserves, AKind3ReservationParksTheActorAndItsReleaseBringsItBack) {
    auto placed = floor({"######", "#E...#", "######"});
    auto actor = placed.enemies[0];
    // Copied before the reservation moves the actor, since the slot's extras and the return are
    // checked against it.
    const unit::rect_t home = actor->cell_area();
    auto parked = run(actor, record(89, 3, 1));
    EXPECT_EQ(actor->cell_area(), (unit::rect_t{-100, -100, -99, -99}));
    EXPECT_EQ(parked->act.user.new_area, actor->cell_area());
    ASSERT_EQ(slots().size(), 1u);
    // The cast is valid because a record of kind 89 stored this slot; its extras hold the cell to
    // return to.
    const auto& slot = static_cast<const data::reserve_t<3>&>(*slots().begin()->second);
    EXPECT_EQ(slot.extra1, home.x0);
    EXPECT_EQ(slot.extra2, home.z0);

    (void)run(actor, record(89, 3, -1));
    EXPECT_EQ(actor->cell_area(), home);
    EXPECT_TRUE(slots().empty());

    // Off the map, the reservation is stored and nothing moves.
    battle().units.erase(static_cast<int32_t>(actor->id()));
    (void)run(actor, record(89, 4, 1));
    // The battle no longer lists the unit, but the test's own pointer keeps it alive to be asked.
    EXPECT_EQ(actor->cell_area(), home);
    EXPECT_EQ(slots().size(), 1u);
}

// Another unit's release brings the parked unit back beside it; the
// caller's own record stays where the caller stands, and the returning
// unit's record shows where it came back.
TEST_F(Reserves, AKind3ReleaseByAnotherUnitBringsTheUnitBackBesideIt) {
    auto placed = floor({"########", "#E....E#", "########"});
    auto parked = placed.enemies[0];
    auto caller = placed.enemies[1];
    (void)run(parked, record(89, 3, 1));
    ASSERT_EQ(parked->cell_area().x0, -100);

    auto released = run(caller, record(89, 3, -1));
    EXPECT_TRUE(slots().empty());
    const unit::rect_t back = parked->cell_area();
    // The caller stands at (6, 1), so the unit lands on (5, 1) and not on its old cell (1, 1),
    // although that one is free.
    EXPECT_EQ(back, (unit::rect_t{5, 1, 6, 2})) << "the free cell next to the caller";
    EXPECT_EQ(released->act.user.new_area, caller->cell_area()) << "the caller's record is its own";
    const auto returned = std::find_if(released->act.subjects.begin(), released->act.subjects.end(),
                                       [&](const auto& s) { return s.unit_id == parked->id(); });
    ASSERT_NE(returned, released->act.subjects.end());
    EXPECT_EQ(returned->new_area, back);
}

}  // namespace reserve_rules_test
