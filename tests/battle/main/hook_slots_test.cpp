#include "engine/hook_slot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Every registration slot linked into the battle's test binary answers to one
// name of its own, so a report of what is installed can say which is which.
TEST(HookSlots, EverySlotOfTheProcessHasAUniqueName) {
    const auto slots = dunvel::hook_slots();
    ASSERT_FALSE(slots.empty());
    std::set<std::string> seen;
    for (const dunvel::hook_slot_state_t& slot : slots) {
        ASSERT_NE(slot.name, nullptr);
        EXPECT_STRNE(slot.name, "");
        EXPECT_TRUE(seen.insert(slot.name).second) << slot.name << " is listed twice";
    }
    EXPECT_TRUE(seen.count("battle/step/turn_support.turn_hooks")) << "a battle slot at namespace scope is listed";
}

}  // namespace
