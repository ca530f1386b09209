// The enemy's rain and sleep reactions on small floors: which passive-167
// row starts the rain, who takes part, the once-per-turn rule, waking by a
// neighbour, the falling-asleep tests and the stopped turn end.
#include "executor_fixture.h"

#include "battle/rules/enemy_reactions.h"
#include "battle/step/turn_ends.h"
#include "battle/step/turn_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace executortest {
namespace enemy_reactions_test {

constexpr int32_t kRainStarts = 0x30000080;  // passive 167: 0.5 -> kSpell, 0.25 -> kSided
constexpr int32_t kSleepy = 0x30000081;      // passive 84, chance 1.0
constexpr int32_t kNeverSleepy = 0x30000082; // passive 84, chance 0
constexpr uint32_t kAwake = 0x24000031;      // a condition that keeps its holder awake

// Records every command's skill and message; the rain's start skill makes
// the rain record, as the rain action does.
struct skill_hooks_t : recording_hooks_t {
    // The record gets only b here, set to the running enemy turn. A test that finds c equal to the
    // turn therefore sees the reaction's own work and not this hook's. A record that exists
    // already is left alone, so a test can prepare its own. The base hook still supplies the
    // result.
    command_passives_t passives(unit::unit_t& actor, const use_t& use) override {
        ran.push_back({use.skill.id(), use.mode});
        if (use.skill.id() == kSpell && actor.system() && !actor.system()->field_state.thunderstorm) {
            auto& rain = actor.system()->field_state.thunderstorm;
            rain = std::make_unique<field_state_t::thunder_t>();
            rain->b = actor.system()->turn.enemy;
        }
        return recording_hooks_t::passives(actor, use);
    }
    // Skill id and use.mode in the order the commands ran. The tests compare the mode with the
    // message number, such as 280 or 283.
    std::vector<std::pair<int32_t, uint32_t>> ran;
};

// Routes the sleep check of a turn end to the real rule, so that enemy_turn_end and
// logic::enemy_sleep_check are tested together.
struct sleep_hooks_t : turn_hooks_i {
    bool enemy_sleep_check(unit::unit_t& enemy, order_list_t& orders, const unit::unit_t* commander) override {
        return logic::enemy_sleep_check(enemy, orders, commander);
    }
};

class EnemyReactions : public ExecutorFixture {
protected:
    // The tables have to be written before reload_rules, since the passives and conditions that
    // the tests grant are looked up in these rows.
    void SetUp() override {
        ExecutorFixture::SetUp();
        // The two added conditions differ only in the 4 in the next-to-last column of 0x24000031,
        // the row behind kAwake.
        data.write("btCondition", datatest::fld_file(rule_conditions() +
                                                     "0x24000019 0 0 0 0 0 3 3 3 3 3 3 3 3 3 3 3 3 0 0 0 0 0\n"
                                                     "0x24000031 0 0 0 0 0 3 3 3 3 3 3 3 3 3 3 3 3 0 0 0 4 0\n"));
        // Both rows of 0x30000080 are passive 167, and their order matters: 0.5 stands before
        // 0.25. The passive 84 rows carry their chance one column further to the right than these
        // thresholds.
        data.write("btPassive", datatest::fld_file(rule_passives() +
                                                       "0x24000019 1 0 200 0 0 0 0 0 0 0\n"
                                                       "0x24000031 1 0 200 0 0 0 0 0 0 0\n"
                                                       "0x24010004 1 0 200 0x22000900 0 0x2200090e 3.0 0 0 0\n"
                                                       "0x30000080 1 0 167 0x2200090e 0 0 0.5 0 0 0\n"
                                                       "0x30000080 1 0 167 0x2200090f 0 0 0.25 0 0 0\n"
                                                       "0x30000081 1 0 84 0 0 0 0 1.0 0 0\n"
                                                       "0x30000082 1 0 84 0 0 0 0 0 0 0\n"));
        reload_rules();
        set_command_hooks(&skills);
    }
    void TearDown() override {
        battle().field_state.thunderstorm.reset();
        ExecutorFixture::TearDown();
    }
    // Sets up an enemy whose hp ratio is hp / 100, for example 30.0 gives 0.3, and puts the first
    // player into the party list. The floor needs at least one enemy and one player, because at(0)
    // throws on an empty list.
    std::shared_ptr<test_unit> boss(const placed_t& placed, double hp) {
        auto& enemy = placed.enemies.at(0);
        enemy->set_type(0x200);
        enemy->max_hp_value = 100.0;
        enemy->hp_value = hp;
        grant(*enemy, kRainStarts);
        battle().party.list.push_back(placed.players.at(0));
        return enemy;
    }
    skill_hooks_t skills;
};

// With 30 of 100 hp the ratio is 0.3. The 0.5 row already reaches it and the 0.25 row does not, so
// kSpell has to run and kSided must not come first.
TEST_F(EnemyReactions, TheFirstRowWhoseThresholdReachesTheRatioStartsTheRain) {
    const placed_t placed = fresh({"#######", "#P...E#", "#######"});
    auto enemy = boss(placed, 30.0);
    battle().turn.enemy = 7;
    order_list_t orders;
    enemy_rain_reaction(*enemy, orders);
    ASSERT_FALSE(skills.ran.empty());
    EXPECT_EQ(skills.ran.front(), (std::pair<int32_t, uint32_t>{kSpell, 280u})) << "0.5 is reached first";
    ASSERT_TRUE(battle().field_state.thunderstorm);
    EXPECT_EQ(battle().field_state.thunderstorm->c, 7u) << "the turn is handled";
    // The start skill of the rain's rows then runs with message 283.
    ASSERT_GE(skills.ran.size(), 2u);
    EXPECT_EQ(skills.ran[1], (std::pair<int32_t, uint32_t>{kProbe, 283u}));
}

TEST_F(EnemyReactions, APartyFlaggedEnemyNeverRains) {
    const placed_t placed = fresh({"#######", "#P...E#", "#######"});
    auto enemy = boss(placed, 10.0);
    // Only bit 0 is new compared with the type that boss() sets. The ratio of 0.1 is below both
    // thresholds and a rain record exists, so it is the type that has to stop the reaction.
    enemy->set_type(0x201);
    battle().field_state.thunderstorm = std::make_unique<field_state_t::thunder_t>();
    order_list_t orders;
    enemy_rain_reaction(*enemy, orders);
    EXPECT_TRUE(skills.ran.empty());
    EXPECT_TRUE(orders.empty());
}

// Neither enemy is granted kRainStarts; the rain is already there and only its own start skill can
// run. The last handled turn is 3 and the running one is 4, so the first call acts and the second
// finds nothing left to do.
TEST_F(EnemyReactions, TheSecondRainEnemyFindsTheTurnHandled) {
    const placed_t placed = fresh({"#######", "#P..EE#", "#######"});
    battle().turn.enemy = 4;
    battle().field_state.thunderstorm = std::make_unique<field_state_t::thunder_t>();
    battle().field_state.thunderstorm->b = 100;  // no end yet
    battle().field_state.thunderstorm->c = 3;
    battle().party.list.push_back(placed.players.at(0));
    order_list_t orders;
    enemy_rain_reaction(*placed.enemies.at(0), orders);
    const size_t first = skills.ran.size();
    EXPECT_EQ(first, 1u) << "the start skill of the rain";
    enemy_rain_reaction(*placed.enemies.at(1), orders);
    EXPECT_EQ(skills.ran.size(), first);
    // The first call replaces the 100 set above by 4 + 3 - 1 = 6.
    EXPECT_EQ(battle().field_state.thunderstorm->b, 4u + 3u - 1u) << "the next rain turn after the period";
}

TEST_F(EnemyReactions, ASleeperWakesBesideThePlayerAndSleepsOnAlone) {
    struct case_t {
        const char* name;
        testsupport::ascii_rows rows;
        bool sleeps_on;
    };
    const case_t cases[] = {
        {"beside the player", {"#######", "#..PE.#", "#######"}, false},
        {"beside a valet", {"#######", "#P..EV#", "#######"}, false},
        {"alone", {"#######", "#P...E#", "#######"}, true},
    };
    sleep_hooks_t sleep;
    // Bound to this scope, so the hook does not outlive the test.
    dunvel::scoped_hook turn_hook(&set_turn_hooks, &sleep);
    for (const case_t& c : cases) {
        const placed_t placed = fresh(c.rows);
        if (!placed.players.empty()) {
            // Replaces the placed player by one from player_at on the same cell. The reference to
            // the cell area is read after the erase, which works because placed still holds the
            // old player.
            battle().units.erase(static_cast<int32_t>(placed.players.at(0)->id()));
            const unit::rect_t& at = placed.players.at(0)->cell_area();
            (void)player_at(at.x0, at.z0);
        }
        auto& enemy = *placed.enemies.at(0);
        // The chance of 1.0 makes the waking cases strict: an enemy woken by its neighbour must
        // not be asleep again when the same turn end is over.
        grant(enemy, kSleepy);
        (void)enemy.table_passive_query(kSleepCondition, 2147483647.0);
        enemy.ai().hug_turns = 2;  // counted down by a turn end that goes on
        order_list_t orders;
        enemy_turn_end(enemy, orders, nullptr, 2);
        EXPECT_EQ(enemy.kind_has_id(kSleepCondition), c.sleeps_on) << c.name;
        // An enemy that woke goes on to the countdown, 2 to 1. One that sleeps on stops before it
        // and keeps 2.
        EXPECT_EQ(enemy.ai().hug_turns, c.sleeps_on ? 2 : 1) << c.name << ": a sleeper's turn end stops";
    }
}

TEST_F(EnemyReactions, FallingAsleep) {
    struct case_t {
        const char* name;
        int32_t x;  // the enemy's cell in room 0 (x, 2)
        int32_t chance_source;
        bool object_under, awake_condition;
        bool sleeps;
    };
    // The first case falls asleep, and each later one changes a single input against it, so a
    // failure points at one test of the rule. Room 0 spans x 1 to 5 and its exit is at x 6, which
    // puts x = 5 right beside the exit and x = 2 well away from it.
    const case_t cases[] = {
        {"chance 1.0, nobody near", 2, kSleepy, false, false, true},
        {"chance 0", 2, kNeverSleepy, false, false, false},
        {"on a floor object", 2, kSleepy, true, false, false},
        {"beside the room's exit", 5, kSleepy, false, false, false},
        {"kept awake", 2, kSleepy, false, true, false},
    };
    for (const case_t& c : cases) {
        // Room 0 with its exit 'a' on the right; the player far away in the corridor.
        const placed_t placed = fresh({"###########", "#00000#####", "#00000a..P#", "#00000#####", "###########"});
        battle().units.erase(static_cast<int32_t>(placed.players.at(0)->id()));
        (void)player_at(9, 2);
        auto enemy = plain(kEnemySide, c.x, 2);
        grant(*enemy, c.chance_source);
        if (c.object_under) shelter_at(c.x, 2);
        if (c.awake_condition) (void)enemy->table_passive_query(kAwake, 5.0);
        order_list_t orders;
        // The return value and the condition have to agree: a refused check must not leave the
        // enemy asleep.
        EXPECT_EQ(enemy_sleep_check(*enemy, orders, nullptr), c.sleeps) << c.name;
        EXPECT_EQ(enemy->kind_has_id(kSleepCondition), c.sleeps) << c.name;
    }
}

}  // namespace enemy_reactions_test
}  // namespace executortest
