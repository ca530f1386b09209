// A player's attack run as the command of a step: the command entry's
// executor, the act action handed back to the step, the closing turn end,
// and the step's orders played through the recording screen.
#include "swing_fixture.h"

#include "battle/orders/act_orders.h"
#include "battle/exec/rule_executor.h"
#include "battle/step/command_step.h"
#include "support/act_build_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace attacktest {
namespace {

class StepAttack : public SwingFixture {
protected:
    void SetUp() override {
        // The LOSS text defined here is what the last check of the test looks for in the trace.
        set_up_swing(R"({
            "1": {"570426400": "Swing", "60": "Hero", "82": "Reactor"},
            "2": {"117": "ATK <unit>", "14": "LOSS <unit> <num>"}
        })");
    }
};

TEST_F(StepAttack, ThePlayersAttackStepPlaysOnTheScreen) {
    auto hero = plain(0x01, 1, 1);
    auto foe = plain(0x100, 2, 1, kReactor);
    set_hp(*foe, 30.0, 30.0);
    // Eight distinct fixed states, for example 0x12346789 for index 1, make the draws from these
    // generators repeatable; the exact hp checked below relies on a repeatable attack.
    for (int i = 0; i < 8; ++i) dungeon_gen(i).set_state(0x12345678u + 0x1111u * static_cast<uint32_t>(i));

    // Kept outside the command, because the action slot passed in by the step cannot be reached
    // once step_command has returned.
    std::shared_ptr<act::action_t> made;
    const command_fn_t attack = [&](act::order_list_t& orders, std::shared_ptr<act::action_t>& act,
                                    FLICK_WEAPON& flick) {
        orders_t actions;
        use_t use(skill(kSwing), 0, 0, {}, false);
        int32_t extra = 0;
        const uint8_t mode = 3;
        const int32_t result =
            execute_actions(actions, act, *hero, false, use, nullptr, 1, 0, &extra, &mode, nullptr, nullptr, nullptr, 0, 0);
        flick = extra == 1 ? FLICK_USE : FLICK_NONE;
        // The executor fills a list of its own, so its orders are moved into the step's list here,
        // ahead of the turn end that the step appends.
        for (auto& a : actions) orders.push_back(std::move(a));
        made = act;
        return result != 0;
    };
    const uint32_t player_turn = battle().turn.player, world_turn = battle().turn.enemy;
    const act::order_list_t orders = step_command(*hero, attack, false, false);
    // The hp has already dropped from 30 to 20 when the step returns; playing the orders below
    // merely shows the loss.
    EXPECT_EQ(foe->hp(), 20.0);
    ASSERT_TRUE(made) << "the executor handed its act action back";
    ASSERT_EQ(orders.size(), 2u) << "the attack's act action, then the turn end";
    EXPECT_EQ(orders.front(), made);
    const auto* end = dynamic_cast<const act::turnend_t*>(orders.back().get());
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->player_turn);
    EXPECT_TRUE(end->world_turn);
    EXPECT_EQ(battle().turn.player, player_turn + 1);
    EXPECT_EQ(battle().turn.enemy, world_turn + 1);

    buildtest::build_base b;
    // The motion is registered under the id that the finished action carries, so this has to
    // follow the step.
    b.motion(made->motion_id, "ATTACK0");
    b.times(0.1, 0.3, 0.5, 0.8, hero->id());
    act::play_orders(b.screen, orders);
    ASSERT_TRUE(b.screen.run());
    const std::string trace = b.trace();
    EXPECT_FALSE(b.of("hp_change_popup", foe->id()).empty()) << trace;
    EXPECT_FALSE(b.of("puppet_motion", hero->id()).empty()) << trace;
    EXPECT_NE(trace.find("LOSS "), std::string::npos) << trace;
}

}  // namespace
}  // namespace attacktest
