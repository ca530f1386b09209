// The floor's countdowns: a stopped world and a loss end after their count
// of upkeeps with their order and one log line, states that are off stay
// untouched, and the darkness ends once, unless a unit keeps it.
#include "rule_floor.h"

#include "battle/orders/act_orders.h"
#include "battle/step/floor_countdowns.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"

#include <gtest/gtest.h>

namespace {

using namespace ruletest;
using dunvel::battle::act::order_list_t;
using dunvel::battle::field_state_t;

// Adds passive 131 to the passive table so a unit can be made to keep the darkness, and counts
// orders by type. The tests hand the tick functions an order list and check both what was appended
// and what is left in the battle's field_state.
class FloorCountdowns : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The base rows come first, so the passives RuleFloorFixture defines still resolve beside
        // the added row. The reload request has to follow the write, or lookups could go on using
        // the table loaded before it.
        data.write("btPassive", datatest::fld_file(rule_passives() + R"(
0x30000042 1     0        131   0           0      0     0    0    0    0
)"));
        info::passive_inf_table().request_reload();
    }
    // dynamic_cast gives null for an order of another type, so each comparison adds 0 or 1.
    template <class T> static int count(const order_list_t& orders) {
        int n = 0;
        for (const auto& o : orders) n += dynamic_cast<const T*>(o.get()) != nullptr;
        return n;
    }
};

TEST_F(FloorCountdowns, StoppedWorldAndLossCountDown) {
    auto p = floor({"#####", "#P..#", "#####"});
    auto& player = *p.players[0];
    auto& state = battle().field_state;
    order_list_t orders;
    tick_the_world(player, orders, nullptr);
    tick_loss(player, orders, nullptr);
    EXPECT_TRUE(orders.empty()) << "states that are off";
    EXPECT_FALSE(state.time_stop);
    EXPECT_FALSE(state.loss);

    // The two counts differ on purpose: the stopped world goes from 2 to 1 and stays, while the
    // loss goes from 1 to 0 and is released in the same upkeep.
    state.time_stop = std::make_unique<field_state_t::time_stop_t>();
    state.time_stop->value = 2;
    state.loss = std::make_unique<int32_t>(1);
    tick_the_world(player, orders, nullptr);
    EXPECT_TRUE(orders.empty());
    ASSERT_TRUE(state.time_stop);
    EXPECT_EQ(state.time_stop->value, 1);
    tick_loss(player, orders, nullptr);
    EXPECT_FALSE(state.loss) << "a count of 1 ends at the next upkeep";
    EXPECT_EQ(count<act::show_loss_t>(orders), 1);
    // Fatal on failure, because orders.back() is read next and must exist. It also relies on the
    // log being appended after show_loss_t.
    ASSERT_EQ(count<act::log_t>(orders), 1);
    // Without a commander: the serial-stamped line beside the main flow.
    const auto* line = dynamic_cast<const act::log_t*>(orders.back().get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->actor, 0u);
    EXPECT_TRUE(line->targets.empty());
    EXPECT_EQ(line->in_sub, 1);
    EXPECT_EQ(line->serial, dunvel::battle::command_serial());
    auto commander = plain(kEnemySide, 3, 1);
    // The second tick takes the count from 1 to 0, this time with a commander, and the same list
    // keeps growing.
    tick_the_world(player, orders, commander.get());
    EXPECT_FALSE(state.time_stop);
    EXPECT_EQ(count<act::restore_the_world_t>(orders), 1);
    EXPECT_EQ(count<act::log_t>(orders), 2);
    // Two orders from the loss and two from the stopped world; an extra order of any type would
    // show here.
    EXPECT_EQ(orders.size(), 4u);
}

TEST_F(FloorCountdowns, DarknessEndsOnce) {
    floor({"#####", "#...#", "#####"});
    auto& state = battle().field_state;
    order_list_t orders;
    EXPECT_FALSE(make_show_dark(battle(), orders, nullptr, false)) << "no darkness";
    state.darkness = std::make_unique<float>(2.0f);
    auto keeper = plain(kValetSide, 1, 1);
    grant(*keeper, 0x30000042);
    EXPECT_FALSE(make_show_dark(battle(), orders, nullptr, false)) << "passive 131 keeps it";
    EXPECT_TRUE(state.darkness);
    // The local pointer still owns the keeper, so it is the removal from the battle's unit map
    // that ends its hold on the darkness.
    battle().units.erase(static_cast<int32_t>(keeper->id()));
    ASSERT_TRUE(make_show_dark(battle(), orders, nullptr, true));
    EXPECT_FALSE(state.darkness);
    // The list was never cleared, so a size of 1 also shows that both refused calls appended
    // nothing.
    ASSERT_EQ(orders.size(), 1u);
    const auto* dark = dynamic_cast<const act::show_dark_t*>(orders[0].get());
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->dark, 0);
    EXPECT_EQ(dark->level, 1.0f);
    EXPECT_EQ(dark->in_sub, 1);
    EXPECT_FALSE(make_show_dark(battle(), orders, nullptr, false)) << "only once";
}

}  // namespace
