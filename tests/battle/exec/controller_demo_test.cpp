// The demo content's step-reaction enemy and kind-picking enemy, read from
// the packed tables.
#include "demo_rules_fixture.h"

#include "battle/exec/controller_rules.h"
#include "battle/floor/unit_controllers.h"

#include <gtest/gtest.h>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

// Refreshes step reactions and builds kind picks for demo enemies, checking what arrives from the
// packed tables. Enemy 103 must yield both reactions and 104 a pick, while 100 has no side step
// and picks 0.
class ControllerDemo : public battletest::demo_rules_fixture {};

TEST_F(ControllerDemo, StepReactionsAndKindPick) {
    const auto stepper = unit_of(103, 2);
    logic::ai_t& ai = stepper->ai();
    ai.side_step.refresh(*stepper);
    ai.back_step.refresh(*stepper);
    // Both must stop the test on failure, because the checks after them dereference these
    // pointers.
    ASSERT_TRUE(ai.side_step.data);
    ASSERT_TRUE(ai.back_step.data);
    EXPECT_DOUBLE_EQ(ai.side_step.data->rate, 0.5);
    EXPECT_DOUBLE_EQ(ai.back_step.data->rate, 0.25);
    EXPECT_EQ(static_cast<logic::back_step_t::data_t&>(*ai.back_step.data).blockers,
              (std::vector<int32_t>{0x24000001}));

    const auto plain = unit_of(100, 4);
    logic::side_step_t none;
    none.refresh(*plain);
    EXPECT_FALSE(none.data) << "enemy 100 has no step reaction";

    const auto picker = unit_of(104, 6);
    const logic::unit_type_pick_t pick(*picker);
    // Only the range is pinned, so any id from 100 to 102 will do.
    EXPECT_GE(pick.id, 100);
    EXPECT_LE(pick.id, 102);
    EXPECT_EQ(logic::unit_type_pick_t(*plain).id, 0);
}

}  // namespace
