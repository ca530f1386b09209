// The plain attack's reach and the target searches on a floor drawn with its
// units and floor objects, and the free-cell search around a floor object.
#include "rule_floor.h"

#include "battle/rules/cell_rules.h"
#include "battle/rules/reach_tests.h"

#include <gtest/gtest.h>

namespace {

using namespace ruletest;

class AttackReach : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The test units' plain attack: the eight neighbours.
        data.write("btRange", datatest::document(R"({"0": {"1": [0, [0, -1], [1, -1]]}})"));
        rangeinf_t::unload_table();
    }
    void TearDown() override {
        rangeinf_t::unload_table();
        RuleFloorFixture::TearDown();
    }
};

TEST_F(AttackReach, TargetsInTheNeighbourhood) {
    const placed_t placed = floor({
        "#######",
        "#.E...#",
        "#.P.o.#",
        "#.V..E#",
        "#######",
    });
    const auto& player = placed.players.at(0);
    const auto& near = placed.enemies.at(0);
    const auto& far = placed.enemies.at(1);
    const auto& valet = placed.valets.at(0);
    ASSERT_EQ(attack_request(*player).id, 0) << "the test units' basic action names reach 0";
    EXPECT_EQ(attack_reach_cells(*player), (cells_t{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(attack_reach_box(*player, attack_reach_entry(*player)), (unit::rect_t{1, 1, 4, 4})) << "the eight neighbours' rectangle";
    EXPECT_EQ(attack_reach_cells_dir(*player, 0), (cells_t{{2, 1}}));
    EXPECT_EQ(attack_reach_cells_dir(*player, 3), (cells_t{{3, 3}}));
    EXPECT_EQ(find_attack_target(*player), near);
    EXPECT_TRUE(attack_can_hit_unit(*player, *near));
    EXPECT_FALSE(attack_can_hit_unit(*player, *far)) << "out of reach";
    EXPECT_FALSE(attack_can_hit_unit(*player, *valet)) << "an ally is no attack target";
    EXPECT_EQ(find_skill_target(*player, 4, 4, {}), valet) << "same side, facing south";
    EXPECT_EQ(find_skill_target(*player, 4, 0, {}), nullptr);
    EXPECT_EQ(find_attack_target_filtered(*player, {0, true}), nullptr) << "a limited view of range 0 sees nothing beside";
    EXPECT_EQ(find_attack_target_filtered(*player, {1, true}), near);
    EXPECT_EQ(find_unit_at_point({2, 1}, 0, attack_reach_cells(*player), std::nullopt, *player), near);
    EXPECT_EQ(find_unit_at_point({5, 3}, 0, attack_reach_cells(*player), std::nullopt, *player), nullptr);
    EXPECT_EQ(find_attack_target(*far), nullptr);
    // The registry walks, in id order.
    EXPECT_EQ(unit_anchor_cells(units_of(battle())), (cells_t{{2, 1}, {2, 2}, {2, 3}, {5, 3}}));
    EXPECT_EQ(unit_cells(units_of(battle()), battle().floor_map->map.get(), true), (std::set<int32_t>{2 + 7, 2 + 14, 2 + 21, 5 + 21}));
    (void)far->set_info(far->info(), false, true);
    EXPECT_EQ(unit_cells(units_of(battle()), battle().floor_map->map.get(), false), (std::set<int32_t>{5 + 21})) << "only the units out of play";
}

TEST_F(AttackReach, FloorObjectsKeepObjectsAway) {
    const placed_t placed = floor({
        "#####",
        "#...#",
        "#.o.#",
        "#...#",
        "#####",
    });
    ASSERT_EQ(placed.objects.size(), 1u);
    placement_request_t request;
    request.system = &battle();
    request.kind = 3;
    EXPECT_EQ(find_free_cell({2, 2}, 0, request), (cell_t{2, 1})) << "the object's cell is taken";
    request.kind = 1;
    EXPECT_EQ(find_free_cell({2, 2}, 0, request), (cell_t{2, 2})) << "units stand on floor objects";
}

}  // namespace
