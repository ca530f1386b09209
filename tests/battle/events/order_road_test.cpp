// The road from a rule's outcome to the screen: a player's attack computed
// by the attack rule into its act action, the outcome orders built after it
// (a log line about the target, the DP change), and the list played through
// play_orders on the recording screen. The trace is a golden text.
#include "attack_fixture.h"
#include "demo_rules_fixture.h"

#include "battle/orders/act_orders.h"
#include "battle/events/order_builders.h"
#include "battle/events/outcome_orders.h"
#include "battle/floor/player_unit.h"
#include "support/act_build_fixture.h"
#include "support/golden_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace attacktest;
namespace act = dunvel::battle::act;

using dunvel::testing_support::expect_golden_trace;

class OrderRoad : public AttackFixture {
protected:
    void SetUp() override {
        AttackFixture::SetUp();
        data.write("btText", battletest::document(R"({
            "1": {"60": "Hero", "82": "Reactor"},
            "2": {"14": "LOSS <unit> <num>", "20": "ANN <unit>"}
        })"));
        btText::reset();
    }
};

TEST_F(OrderRoad, APlayersAttackPlaysItsOrdersOnTheScreen) {
    auto hero = make_player();
    auto foe = plain(0x100, 3, 0, kReactor);
    set_hp(*foe, 40.0, 40.0);

    // The command's presentation record with its announcement, as the executor hands it on.
    auto action = std::make_shared<act::action_t>(&battle());
    action->set_user(*hero);
    action->flags = 1;
    action->motion_id = 0x23000100;
    btText::message_t m;
    btText::begin_message(m, 20, 0);
    dunvel::battle::unit::tagged_unit_name(m, *hero);
    (void)action->push_show_log3(btText::narrow_text(m));
    actor_state_t actor(hero), target(foe);
    use_t use(skill(kFixed10), 0, 0, {}, false);
    shared_ids_t ids;
    exec_locals_t locals;
    attack_t attack(action.get(), &actor, &ids, &use, skill(kFixed10), info::skillinf_t{});
    act::subject_t& subject = action->subjects.emplace_back(*foe);
    subject.level = 2;
    ASSERT_TRUE(attack.compute(subject, target, locals));
    ASSERT_TRUE(subject.hp);

    // The outcome orders after it.
    order_list_t orders{action};
    orders.push_back(make_log_order(*hero, foe.get(), string_t("after the blow")));
    change_dp(orders, *hero, 3, nullptr);

    buildtest::build_base b;
    b.motion(0x23000100, "ATTACK0");
    b.times(0.1, 0.3, 0.5, 0.8, hero->id());
    act::play_orders(b.screen, orders);
    ASSERT_TRUE(b.screen.run());
    ASSERT_EQ(b.of("show_log").size() + b.of("log_line").size(), 3u) << b.trace();
    EXPECT_FALSE(b.of("puppet_motion", hero->id()).empty());
    EXPECT_FALSE(b.of("hp_change_popup", foe->id()).empty());
    expect_golden_trace(b.trace(), "order_road_attack.txt");
}

}  // namespace

namespace {

// The same road on the demo floor from the packed archive: the demo's plain
// attack of its character (unit 1) on its enemy (unit 100) with the demo's
// motion table and battle texts, and the level-up the rules then show.
class DemoOrderRoad : public battletest::demo_rules_fixture {};

TEST_F(DemoOrderRoad, TheDemoCharactersAttackPlaysOnTheScreen) {
    using namespace dunvel::battle;
    btText::reset();
    unit::unit_init_t init =
        unit::make_unit_init(system.get(), counter, info::find_unitinf(1), 0, 0, 4, 0x01, {5, 6, 7, 8});
    auto hero = std::make_shared<unit::player_unit_t>(init);
    system->units[static_cast<int32_t>(hero->id())] = hero;
    auto foe = unit_of(100, 1);

    auto action = std::make_shared<act::action_t>(system.get());
    action->set_user(*hero);
    action->flags = 1;
    action->motion_id = 0x23000001;
    const info::skillinf_t record = info::find_skillinf(0x22000001);
    ASSERT_TRUE(record);
    logic::actor_state_t actor(hero), target(foe);
    logic::use_t use(record, 0, 0, {}, false);
    logic::shared_ids_t ids;
    logic::exec_locals_t locals;
    logic::attack_t attack(action.get(), &actor, &ids, &use, record, info::skillinf_t{});
    act::subject_t& subject = action->subjects.emplace_back(*foe);
    subject.level = 2;
    ASSERT_TRUE(attack.compute(subject, target, locals));
    logic::show_levelup(*action, *hero, {1, 1, 2}, 1, false, nullptr);

    buildtest::build_base b;  // the motion table now comes from the archive
    b.times(0.0, 0.25, 0.3, 0.6, hero->id());
    act::play_orders(b.screen, {action});
    ASSERT_TRUE(b.screen.run());
    const std::string trace = b.trace();
    EXPECT_NE(trace.find("[80ffff]Hina[] rose to a new level!"), std::string::npos) << trace;
    btText::reset();
    expect_golden_trace(trace, "order_road_demo_attack.txt");
}

}  // namespace
