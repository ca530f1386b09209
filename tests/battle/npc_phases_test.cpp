// The NPC phases' turn order: the merge sort under predicates that are no
// strict weak order, the enemies' corridor order, the valets' near-first
// rule, and the extra-turn check.
#include "rule_floor.h"

#include "battle/npc_phases.h"

#include <gtest/gtest.h>

namespace {

using namespace ruletest;

class NpcPhases : public RuleFloorFixture {
protected:
    static std::vector<int32_t> ids(const std::vector<weak_unit_t>& list) {
        std::vector<int32_t> out;
        for (const auto& w : list) out.push_back(w.expired() ? -1 : static_cast<int32_t>(w.lock()->id()));
        return out;
    }
    static std::vector<weak_unit_t> weak(const std::vector<std::shared_ptr<test_unit>>& units) {
        return {units.begin(), units.end()};
    }
};

TEST_F(NpcPhases, MergeSortIsStableForAnyPredicate) {
    floor({"##########", "#........#", "##########"});
    std::vector<std::shared_ptr<test_unit>> units;
    for (int x = 1; x <= 8; ++x) units.push_back(plain(kEnemySide, x, 1));
    const auto x_of = [](const weak_unit_t& w) { return w.lock()->cell_area().x0; };
    // A predicate that ranks nothing keeps the list as it was.
    auto list = weak(units);
    const auto before = ids(list);
    stable_merge_sort(list, [](const weak_unit_t&, const weak_unit_t&) { return false; });
    EXPECT_EQ(ids(list), before);
    // A plain order sorts; equal keys keep their order (x / 3 groups).
    stable_merge_sort(list, [&](const weak_unit_t& a, const weak_unit_t& b) { return x_of(a) / 3 > x_of(b) / 3; });
    std::vector<int32_t> xs;
    for (const auto& w : list) xs.push_back(x_of(w));
    EXPECT_EQ(xs, (std::vector<int32_t>{6, 7, 8, 3, 4, 5, 1, 2}));
    // Adjacency-like, non-transitive: defined and the same on every run.
    const auto odd = [&](const weak_unit_t& a, const weak_unit_t& b) {
        return std::abs(x_of(a) - x_of(b)) == 1 && x_of(a) > x_of(b);
    };
    auto first = weak(units), second = weak(units);
    stable_merge_sort(first, odd);
    stable_merge_sort(second, odd);
    EXPECT_EQ(ids(first), ids(second));
    EXPECT_EQ(first.size(), units.size());
    // Expired entries go last.
    auto gone = plain(kEnemySide, 1, 1);
    std::vector<weak_unit_t> with_gone{gone, units[0]};
    battle().units.erase(static_cast<int32_t>(gone->id()));
    gone.reset();
    auto context = make_turn_order_context(battle(), nullptr);
    stable_merge_sort(with_gone, [&](const weak_unit_t& a, const weak_unit_t& b) { return enemy_turn_before(context, a, b); });
    EXPECT_EQ(ids(with_gone), (std::vector<int32_t>{static_cast<int32_t>(units[0]->id()), -1}));
}

TEST_F(NpcPhases, CorridorEnemiesLeadInTheirFacing) {
    struct case_t {
        int32_t dir;
        std::vector<std::pair<int32_t, int32_t>> cells;  // in the order they act
    } cases[] = {
        {2, {{4, 2}, {3, 2}}},
        {6, {{2, 2}, {3, 2}}},
        {4, {{2, 4}, {2, 3}}},
        {0, {{2, 2}, {2, 3}}},
    };
    for (const case_t& c : cases) {
        floor({"#######", "#.....#", "#.....#", "#.....#", "#.....#", "#######"});
        std::vector<std::shared_ptr<test_unit>> units;
        // Listed in the reverse of the expected order.
        for (auto it = c.cells.rbegin(); it != c.cells.rend(); ++it) {
            units.push_back(plain(kEnemySide, it->first, it->second));
            units.back()->set_dir(c.dir);
        }
        auto list = weak(units);
        auto context = make_turn_order_context(battle(), nullptr);
        stable_merge_sort(list, [&](const weak_unit_t& a, const weak_unit_t& b) { return enemy_turn_before(context, a, b); });
        for (size_t i = 0; i < list.size(); ++i) {
            const auto u = list[i].lock();
            EXPECT_EQ(u->cell_area().x0, c.cells[i].first) << "facing " << c.dir << " #" << i;
            EXPECT_EQ(u->cell_area().z0, c.cells[i].second) << "facing " << c.dir << " #" << i;
        }
        for (auto& u : units) battle().units.erase(static_cast<int32_t>(u->id()));
    }
}

TEST_F(NpcPhases, ValetsOnTheCommandersCellGoFirst) {
    auto p = floor({"#######", "#.....#", "#######"});
    auto commander = plain(kPlayerSide, 1, 1);
    auto far = plain(kValetSide, 4, 1);
    auto on_cell = plain(kValetSide, 1, 1);
    auto context = make_turn_order_context(battle(), commander);
    EXPECT_TRUE(valet_turn_before(context, on_cell, far));
    EXPECT_FALSE(valet_turn_before(context, far, on_cell));
    // Without bit 1 of the side byte a unit ties with every other.
    auto other = plain(kPlayerSide, 1, 1);
    EXPECT_FALSE(valet_turn_before(context, other, far));
    EXPECT_FALSE(valet_turn_before(context, far, other));
}

TEST_F(NpcPhases, ExtraTurnSign) {
    floor({"#####", "#...#", "#####"});
    auto plain_unit = plain(kEnemySide, 1, 1);
    std::vector<std::shared_ptr<unit::unit_t>> slow;
    EXPECT_FALSE(check_extra_turn(slow, plain_unit));
    EXPECT_TRUE(slow.empty()) << "no passive 27: neither fast nor slow";
}

}  // namespace
