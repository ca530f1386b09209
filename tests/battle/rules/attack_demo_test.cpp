// The demo content's plain attacks with their passive rows, as the build
// packed them: the player's character (unit 1) hitting enemy 100, and enemy
// 100 hitting back.
#include "demo_rules_fixture.h"

#include "battle/rules/attack_damage.h"
#include "battle/floor/enemy_unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/rules/rule_state.h"
#include "data/dungeon_body.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "engine/archive.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace attack_demo_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::logic;

class AttackDemo : public battletest::demo_rules_fixture {
protected:
    static double damage(actor_state_t& source, actor_state_t& defender, int32_t skill) {
        passive_source_t passives{nullptr, source.raw};
        damage_request_t request;
        request.record = info::find_skillinf(skill);
        request.target_hp = defender.hp_figure_clamped();
        damage_result_t result;
        EXPECT_TRUE(attack_damage(source, passives, defender, request, result));
        return result.amount;
    }
};

TEST_F(AttackDemo, PlainAttacksWithTheirPassiveRows) {
    auto hero = unit_of(1, 0);
    auto foe = unit_of(100, 1);
    actor_state_t hero_state(hero), foe_state(foe);
    ASSERT_EQ(rule_param(hero_state, foe_state, 2, 0), 12.0);
    ASSERT_EQ(rule_param(hero_state, foe_state, 16, 0), 3.0);
    // 12 less half of 3, x (1 - 0.2) by kind 7, x 1.5 by kind 9, x 1.1 by kind 96: 13.86.
    EXPECT_EQ(damage(hero_state, foe_state, 0x22000001), 13.0);
    // 6 + 2 less half of 8: 4.
    EXPECT_EQ(damage(foe_state, hero_state, 0x22000004), 4.0);
    EXPECT_TRUE(hero->has_passive(info::passive{21})) << "the character's critical chance";
}

}  // namespace attack_demo_test
