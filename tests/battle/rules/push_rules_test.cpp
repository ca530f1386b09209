/*
 * Pushes and swaps units on drawn and random floors, then checks their cells, facing, HP and the
 * records kept for display. A push runs through after_compute on a list of hit targets; it moves
 * units that stand in the way along with the target and charges HP for collisions. A swap runs
 * through apply on one hit subject, and swap_npc_test gives the same verdict beforehand. The last
 * test covers the order that reports a unit's conditions. Tests that build several floors empty
 * the unit list after each one.
 */
#include "more_rules_fixture.h"

#include "battle/floor/unit_hug.h"
#include "battle/orders/act_orders.h"
#include "battle/rules/push_rules.h"
#include "battle/floor/reach_table.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ruletest {
namespace push_rules_test {

inline constexpr int32_t kUnpushable = 0x30000030;  // passive 0x88
inline constexpr int32_t kGrantsIds = 0x30000031;   // passive 32: ids 9 and 3

class PushRules : public MoreRulesFloorFixture {
protected:
    void SetUp() override {
        MoreRulesFloorFixture::SetUp();
        std::string passives = rule_passives();
        // The write replaces the table, so the rows of the base fixture are put in front of the
        // two new ones. reload_rules has to come after it for grants of the new ids to find their
        // rows. The second row lists 9 before 3, so an order that carries 3, 9 must have sorted
        // them.
        data.write("btPassive", datatest::fld_file(passives + "0x30000030 1 0 0x88 0 0 0 0 0 0 0\n" +
                                                          "0x30000031 1 0 32 9 3 0 0 0 0 0\n"));
        reload_rules();
        data.write("btText", battletest::document(R"({"2": {"14": "LOSS <unit> <num>", "199": "FLUNG <unit>",
            "200": "PUSHED <unit>", "201": "INTO <unit>", "202": "WALL <unit>", "203": "STRUCK <unit>"}})"));
        btText::reset();
    }
    // Each width of show_log_t is a type of its own, so lines of another width would not appear
    // here.
    static std::vector<std::string> log6(const act::action_t& act) {
        std::vector<std::string> out;
        for (const auto& so : act.suborders)
            if (const auto* l = dynamic_cast<const act::show_log_t<6>*>(so.get())) out.push_back(l->text.str());
        return out;
    }
    static cell_t at(const unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }
    // Knocks the targets back from the user with the record: each target is hit.
    void push(execution_t& run, const record_t& record, const std::vector<std::shared_ptr<test_unit>>& targets) {
        auto action = action_of<knockback_t>(run, record);
        exec_locals_t locals;
        for (const auto& t : targets) {
            locals.targets.push_back(std::make_unique<actor_state_t>(t));
            hit_subject(run, *t);
        }
        action->after_compute(locals, 2);
    }
    // Byte 36 holds the distance in cells and byte 40 the flip of the facing.
    static record_t knock(int32_t distance, int32_t flip = 0) { return record_t(21).put(36, distance).put(40, flip); }
};

// Each target is held in place for another reason: a passive, being an object, and holding another
// unit. The empty log shows that not even the push itself is announced.
TEST_F(PushRules, UnmovableTargetsStayPut) {
    auto placed = floor({"#######", "#P....#", "#######"});
    auto user = placed.players[0];
    auto guarded = plain(kEnemySide, 2, 1);
    grant(*guarded, kUnpushable);
    auto object = plain(kEnemySide, 3, 1, kObject);
    auto grabber = plain(kEnemySide, 4, 1);
    auto held = plain(kEnemySide, 5, 1);
    grabber->own_hug() = unit::make_hug(*held, *grabber);
    execution_t run(user, skill(kMainSkill));
    push(run, knock(2), {guarded, object, grabber});
    EXPECT_EQ(at(*guarded), (cell_t{2, 1}));
    EXPECT_EQ(at(*object), (cell_t{3, 1}));
    EXPECT_EQ(at(*grabber), (cell_t{4, 1}));
    EXPECT_TRUE(log6(run.act).empty());
}

TEST_F(PushRules, AWallAtTheFirstStepMovesNothingAndHurts) {
    auto placed = floor({"####", "#PE#", "####"});
    auto user = placed.players[0], enemy = placed.enemies[0];
    execution_t run(user, skill(kMainSkill));
    push(run, knock(3), {enemy});
    // The wall is at x = 3, right behind the enemy, so none of the 3 cells can be covered. The
    // facing, the texts and the damage apply all the same.
    EXPECT_EQ(at(*enemy), (cell_t{2, 1}));
    EXPECT_EQ(enemy->hp_value, 9.0) << "0.01 of 10 rounds to 0, and a collision costs at least 1";
    EXPECT_EQ(enemy->dir(), 6) << "it faces the pusher";
    const std::vector<std::string> lines = log6(run.act);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("PUSHED ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("WALL ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("LOSS ", 0), 0u);
    EXPECT_NE(lines[2].find(" 1"), std::string::npos);
    const act::subject_t& subject = run.act.subjects.back();
    ASSERT_NE(subject.hp, nullptr);
    EXPECT_EQ(subject.hp->after, 9.0);
}

TEST_F(PushRules, AChainedPushMovesBothAsFarAsTheFloorAllows) {
    for (const int32_t flip : {0, 1}) {
        // The first enemy stands at 2, the second at 3, and the wall begins at 6. Of the 3 cells
        // asked for the pair can cover 2, which puts them at 4 and 5.
        auto placed = floor({"########", "#PEE..##", "########"});
        auto user = placed.players[0], first = placed.enemies[0], second = placed.enemies[1];
        execution_t run(user, skill(kMainSkill));
        push(run, knock(3, flip), {first});
        EXPECT_EQ(at(*first), (cell_t{4, 1}));
        EXPECT_EQ(at(*second), (cell_t{5, 1}));
        // Direction 2 points to higher x and 6 back to the user. Unflipped, both units face the
        // pusher; flipped, they face the way they travel.
        const int32_t facing = flip ? 2 : 6;
        EXPECT_EQ(first->dir(), facing);
        EXPECT_EQ(second->dir(), facing);
        const act::subject_t& subject = run.act.subjects.back();
        EXPECT_EQ(subject.new_area, first->cell_area());
        EXPECT_EQ(subject.facing, facing);
        ASSERT_NE(subject.displacement, nullptr);
        ASSERT_NE(subject.pileups, nullptr);
        // The second enemy was never a target and has no subject of its own, so its move is
        // recorded under the one that pushed it.
        EXPECT_EQ(subject.pileups->unit_id, second->id());
        EXPECT_EQ(subject.pileups->new_area, second->cell_area());
        for (const auto& [id, unit] : std::map(battle().units)) battle().units.erase(id);
    }
}

TEST_F(PushRules, CollisionsCostAtLeastOneEvenWithoutASoundMaximum) {
    auto placed = floor({"#####", "#PEE#", "#####"});
    auto user = placed.players[0], first = placed.enemies[0], second = placed.enemies[1];
    grant(*second, kUnpushable);
    // A NaN maximum makes the computed share NaN, and ordered comparisons with NaN are false. The
    // minimum of 1 has to hold even so.
    first->max_hp_value = std::numeric_limits<double>::quiet_NaN();
    first->hp_value = 5.0;
    second->max_hp_value = 1000.0;
    second->hp_value = 1000.0;
    execution_t run(user, skill(kMainSkill));
    std::set<const unit_t*> fallen;
    auto action = action_of<knockback_t>(run, knock(1));
    EXPECT_EQ(collision_damage(*action, *first, true, nullptr, fallen), 1);
    // One hundredth of 1000 is 10, above the minimum, and it is taken from the HP within the call:
    // 1000 - 10 = 990.
    EXPECT_EQ(collision_damage(*action, *second, false, nullptr, fallen), 10);
    EXPECT_EQ(second->hp_value, 990.0);
}

// Random floors: after any push no two units overlap and none stands in a wall.
TEST_F(PushRules, PushesNeverStackUnitsOrWallThem) {
    // The fixed seed gives the same floors on each run, so a failing round can be repeated.
    Xorshift::xorshift_t<32> rng(12345u);
    for (int round = 0; round < 60; ++round) {
        // The loops fill only the inside, which leaves a closed border of walls around each floor.
        std::vector<std::string> rows(8, std::string(10, '#'));
        for (int z = 1; z < 7; ++z)
            for (int x = 1; x < 9; ++x) {
                const uint32_t r = rng.next() % 10;
                // Of the ten values 0 and 1 make a wall, 2 to 4 an enemy and 5 to 9 open floor.
                rows[z][x] = r < 2 ? '#' : r < 5 ? 'E' : '.';
            }
        // Set after the random fill, so it overwrites whatever was drawn there and each floor has
        // exactly one player.
        rows[3][4] = 'P';
        auto placed = floor(testsupport::ascii_rows(rows.begin(), rows.end()));
        auto user = placed.players[0];
        user->set_dir(static_cast<int32_t>(rng.next() % 8));
        std::vector<std::shared_ptr<test_unit>> targets;
        for (const auto& e : placed.enemies)
            if (rng.next() % 3 == 0) targets.push_back(e);
        execution_t run(user, skill(kMainSkill));
        push(run, knock(static_cast<int32_t>(1 + rng.next() % 4)).put(32, static_cast<int32_t>(rng.next() % 2)),
             targets);
        std::vector<unit_t*> all;
        for (const auto& [id, unit] : battle().units) all.push_back(unit.get());
        for (size_t i = 0; i < all.size(); ++i) {
            const unit::rect_t a = all[i]->cell_area();
            // The drawing is not updated by the push, but walls don't move, so it still tells
            // which cells are closed.
            EXPECT_NE(rows[a.z0][a.x0], '#') << "round " << round;
            // Starting at i + 1 compares each pair once and never a unit with itself.
            for (size_t j = i + 1; j < all.size(); ++j) EXPECT_FALSE(rect_overlaps(a, all[j]->cell_area())) << round;
        }
        for (const auto& [id, unit] : std::map(battle().units)) battle().units.erase(id);
    }
}

TEST_F(PushRules, SwapsNeedAnAdjacentMovableTarget) {
    auto placed = floor({"#######", "#P.E..#", "#######"});
    auto user = placed.players[0], far = placed.enemies[0];
    // The object is next to the user but may not be moved, while the enemy may be moved but stands
    // two cells away. Each refusal thus has a single cause.
    auto object = plain(kEnemySide, 1, 1, kObject);
    object->move_to(2, 1);
    execution_t run(user, skill(kMainSkill));
    auto swap = action_of<swap_t>(run, record_t(49).put(36, 1));
    actor_state_t f(far), o(object);
    EXPECT_FALSE(swap->apply(hit_subject(run, *far), f));
    EXPECT_FALSE(swap->apply(hit_subject(run, *object), o));
    EXPECT_EQ(swap_npc_test(*user, *far), 2);
    EXPECT_EQ(at(*user), (cell_t{1, 1}));

    // The object has to leave cell (2, 1) before the enemy is put there.
    battle().units.erase(static_cast<int32_t>(object->id()));
    far->move_to(2, 1);
    EXPECT_EQ(swap_npc_test(*user, *far), 0);
    act::subject_t& subject = hit_subject(run, *far);
    EXPECT_TRUE(swap->apply(subject, f));
    EXPECT_EQ(at(*user), (cell_t{2, 1}));
    EXPECT_EQ(at(*far), (cell_t{1, 1}));
    // Each unit faces the way it went, so the two end up back to back.
    EXPECT_EQ(user->dir(), 2);
    EXPECT_EQ(far->dir(), 6);
    EXPECT_EQ(subject.new_area, far->cell_area());
    // The count spans the three apply calls, which shows that the two refused ones added nothing.
    EXPECT_EQ(run.act.suborders.size(), 1u) << "the dash presentation";
}

TEST_F(PushRules, AnActorConditionOrderCarriesTheSortedIdsOfItsUnit) {
    auto unit = plain(kEnemySide, 1, 1);
    grant(*unit, kGrantsIds);
    // The higher id is taken on first, so the sorted list checked below can't simply be the order
    // of holding.
    unit->hold(0x24000006);
    unit->hold(0x24000002);
    act::order_list_t orders;
    logic::push_actor_condition(*unit, orders);
    ASSERT_EQ(orders.size(), 1u);
    const auto* order = dynamic_cast<const act::actor_condition_t*>(orders[0].get());
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->target, unit->id());
    EXPECT_EQ(order->granted, (std::vector<int32_t>{3, 9})) << "the passive-32 ids, sorted";
    EXPECT_TRUE(std::is_sorted(order->kinds.begin(), order->kinds.end()));
    // In a sorted list equal ids would be neighbours, so finding no equal pair means there are no
    // duplicates. The binary searches that follow depend on the sorting as well.
    EXPECT_EQ(std::adjacent_find(order->kinds.begin(), order->kinds.end()), order->kinds.end());
    for (const int32_t held : {0x24000002, 0x24000006})
        EXPECT_TRUE(std::binary_search(order->kinds.begin(), order->kinds.end(), held)) << held;

    // A second order sees what changed since the first.
    unit->hold(0x24000007);
    // Appends to the same list, so the first order stays at index 0 and the new one is read from
    // index 1.
    logic::push_actor_condition(*unit, orders);
    ASSERT_EQ(orders.size(), 2u);
    const auto* again = dynamic_cast<const act::actor_condition_t*>(orders[1].get());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(std::binary_search(again->kinds.begin(), again->kinds.end(), 0x24000007));
}

}  // namespace push_rules_test
}  // namespace ruletest
