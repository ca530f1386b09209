// The NPC logic's visits over the party's valets: which valets each one
// sees, where each stops, and that a visit run inside another walk never
// erases an expired entry.
#include "rule_floor.h"

#include "battle/floor/cell_room.h"
#include "battle/floor/reach_table.h"
#include "battle/step/valet_visits.h"
#include "data/sections.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace valet_visits_test {

using namespace ruletest;
using unit_ptr = std::shared_ptr<unit_t>;

class ValetVisits : public RuleFloorFixture {
protected:
    // A unit of the side in the party chain under the key.
    std::shared_ptr<test_unit> member(uint32_t side, uint32_t key, int32_t x, int32_t y) {
        auto u = plain(side, x, y);
        (void)battle().party.register_unit(u, {key, 0}, 0);
        return u;
    }
    std::shared_ptr<test_unit> valet(uint32_t key, int32_t x, int32_t y) { return member(kValetSide, key, x, y); }
    // A chain entry whose unit is gone.
    void expired_valet(uint32_t key) {
        auto gone = valet(key, 1, 1);
        battle().units.erase(static_cast<int32_t>(gone->id()));
    }
    int32_t room(int32_t x, int32_t y) {
        return dunvel::stratum::cell_room_index(battle().floor_map->map.get(), {x, y}).room;
    }
};

TEST_F(ValetVisits, AVisitInsideAnotherWalkLeavesExpiredEntries) {
    floor({"#######", "#.....#", "#######"});
    auto first = valet(1, 1, 1);
    expired_valet(2);
    auto last = valet(3, 3, 1);
    const std::vector<uint32_t> living{static_cast<uint32_t>(first->id()), static_cast<uint32_t>(last->id())};
    // Every visit, run once nested inside another and once on its own.
    const std::vector<std::pair<std::string, std::function<void()>>> visits = {
        {"in view", [&] { (void)collect_units_in_view(battle(), *first, -1, {5, false}); }},
        {"valet", [&] { visit_units_for_valet(party_of(battle()), [](const unit_ptr&) {}); }},
        {"step", [&] { visit_units_for_step(party_of(battle()), [](const unit_ptr&) {}); }},
        {"same position", [&] { std::vector<unit_ptr> out; units_at_same_position(party_of(battle()), *first, out); }},
        {"any", [&] { (void)any_unit_matches(party_of(battle()), [](const unit_t&) { return false; }); }},
        {"meddler", [&] { (void)meddler_reaches(party_of(battle()), *first, {}); }},
        {"nearest", [&] { nearest_units_t q{first.get(), last.get(), 9, 9}; nearest_unit_distances(party_of(battle()), q); }},
        {"living", [&] {
             std::vector<uint32_t> ids;
             collect_living_unit_ids(party_of(battle()), ids);
             EXPECT_EQ(ids, living) << "the expired entry is skipped";
         }},
    };
    for (const auto& [name, visit] : visits) {
        ASSERT_EQ(battle().party.chain.size(), 3u) << name;
        visit_units_for_step(party_of(battle()), [&, &visit = visit](const unit_ptr& v) {
            if (v == first) visit();
        });
        // The outer walk met the entry after the nested one left it, and erased it.
        EXPECT_EQ(battle().party.chain.size(), 2u) << name << ": nested, then erased by the outer walk";
        expired_valet(2);
        visit();
        EXPECT_EQ(battle().party.chain.size(), 2u) << name << ": erased by an outermost visit";
        EXPECT_EQ(battle().party.chain_guard, 0) << name;
        expired_valet(2);
    }
}

TEST_F(ValetVisits, PositionAndDistanceVisitsLeaveOutTheUnitItself) {
    floor({"##########", "#........#", "#........#", "##########"});
    auto a = valet(1, 2, 1);
    auto b = valet(2, 2, 1);
    auto other = valet(3, 5, 1);
    (void)member(kPlayerSide, 4, 2, 1);  // the player is no valet
    auto enemy = plain(kEnemySide, 2, 1);
    std::vector<unit_ptr> out;
    units_at_same_position(party_of(battle()), *a, out);
    EXPECT_EQ(out, (std::vector<unit_ptr>{b}));
    out.clear();
    units_at_same_position(party_of(battle()), *enemy, out);
    EXPECT_EQ(out, (std::vector<unit_ptr>{a, b})) << "a unit outside the chain meets every valet on its cell";

    // Minima start with the caller's values and only go down; a reference
    // valet is not measured against itself.
    struct case_t {
        const unit_t* ref_a;
        const unit_t* ref_b;
        int64_t start_a, start_b, want_a, want_b;
        const char* what;
    } cases[] = {
        {other.get(), enemy.get(), 4, 100, 4, 0, "a's start is nearer than every valet; b stands on a valet"},
        {other.get(), enemy.get(), 50, 100, 9, 0, "a's nearest valet is three cells off"},
        {a.get(), nullptr, 50, 7, 0, 7, "a shares its cell with b; no second reference"},
    };
    for (const case_t& c : cases) {
        nearest_units_t q{c.ref_a, c.ref_b, c.start_a, c.start_b};
        nearest_unit_distances(party_of(battle()), q);
        EXPECT_EQ(q.nearest_a, c.want_a) << c.what;
        EXPECT_EQ(q.nearest_b, c.want_b) << c.what;
    }
    // With no valet on the floor the caller's minima stay.
    battle().party.chain.clear();
    nearest_units_t q{enemy.get(), a.get(), 4, 5};
    nearest_unit_distances(party_of(battle()), q);
    EXPECT_EQ(q.nearest_a, 4);
    EXPECT_EQ(q.nearest_b, 5);
}

TEST_F(ValetVisits, QuestionsStopAtTheFirstValetThatAnswers) {
    // The test units' plain attack: the eight neighbours.
    data.write("btRange", datatest::document(R"({"0": {"1": [0, [0, -1], [1, -1]]}})"));
    rangeinf_t::unload_table();
    floor({"##########", "#........#", "##########"});
    auto player = member(kPlayerSide, 1, 1, 1);
    auto far = valet(2, 6, 1);
    auto beside = valet(3, 3, 1);
    auto last = valet(4, 4, 1);
    std::vector<const unit_t*> tested;
    const auto matches = [&](const unit_t* wanted) {
        tested.clear();
        return any_unit_matches(party_of(battle()), [&](const unit_t& v) {
            tested.push_back(&v);
            return &v == wanted;
        });
    };
    EXPECT_TRUE(matches(beside.get()));
    EXPECT_EQ(tested, (std::vector<const unit_t*>{far.get(), beside.get()})) << "the player is skipped, the last untested";
    EXPECT_FALSE(matches(nullptr));
    EXPECT_EQ(tested.size(), 3u);

    auto enemy = plain(kEnemySide, 2, 1);
    const cells_t reach = attack_reach_cells(*enemy);
    EXPECT_TRUE(meddler_reaches(party_of(battle()), *enemy, reach)) << "the valet beside it";
    EXPECT_FALSE(meddler_reaches(party_of(battle()), *beside, attack_reach_cells(*beside))) << "valets do not meddle with valets";
    beside->move_to(5, 1);
    EXPECT_FALSE(meddler_reaches(party_of(battle()), *enemy, reach)) << "only the player, no valet, in reach";
    rangeinf_t::unload_table();
}

TEST_F(ValetVisits, UnitsInViewAndLivingIds) {
    floor({"##########", "#0000....#", "#0000....#", "##########"});
    auto viewer = plain(kEnemySide, 4, 1);
    (void)member(kPlayerSide, 1, 2, 1);            // in the room, but the player
    auto in_room = valet(2, 1, 2);                 // the viewer's room, three cells off
    auto changed = valet(3, 2, 2);                 // in the room, in its changed form
    (void)changed->set_info(changed->info(), false, true);
    auto corridor = valet(4, 5, 1);                // beside the viewer, outside the room
    auto far = valet(5, 7, 2);                     // neither
    const int32_t r = room(4, 1);
    ASSERT_GE(r, 0);
    ASSERT_EQ(room(5, 1), -1);
    using seen_t = std::multimap<int32_t, unit_ptr>;
    EXPECT_EQ(collect_units_in_view(battle(), *viewer, r, {1, false}), (seen_t{{-1, corridor}, {r, in_room}}));
    EXPECT_EQ(collect_units_in_view(battle(), *viewer, r, {1, true}), (seen_t{{-1, corridor}}))
        << "a limited view sees only within its range";

    in_room->hp_value = 1.0;
    corridor->hp_value = 0.5;
    far->hp_value = 0.0;
    std::vector<uint32_t> ids{7};
    collect_living_unit_ids(party_of(battle()), ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{7, static_cast<uint32_t>(in_room->id()), static_cast<uint32_t>(changed->id())}))
        << "appended after what the list held; below 1.0 HP left out";
}

}  // namespace
