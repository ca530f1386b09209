/*
 * Checks a slot that holds one replaceable hook, the guard that installs a hook for a scope, and
 * the list that reports which slots are filled. Setting returns the old value, and the guard's
 * restoring rests on that. Some slots here are static and shared by the tests, so a test that
 * fills one must empty it again before the list test expects it empty.
 */
#include "engine/hook_slot.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace dunvel {
namespace {

int one() { return 1; }
int two() { return 2; }

using number_fn = int (*)();

// A hook value of two pointers. It has no null state of its own, so its slot needs a rule for when
// it counts as filled.
struct pair_of_hooks_t {
    number_fn first = nullptr;
    number_fn second = nullptr;
};

hook_slot<number_fn> number_slot{"hook_slot_test.number"};
// Both slots are built together on the first call, whichever key is asked for. The key must be 0
// or 1; it is not checked.
hook_slot<number_fn>& keyed_slot(int key) {
    static hook_slot<number_fn> slots[2] = {hook_slot<number_fn>{"hook_slot_test.keyed[0]"},
                                            hook_slot<number_fn>{"hook_slot_test.keyed[1]"}};
    return slots[key];
}

// Setters as plain functions, one with a key before the value: the two other forms that
// scoped_hook accepts.
number_fn set_number(number_fn fn) { return number_slot.set(fn); }
number_fn set_keyed(int key, number_fn fn) { return keyed_slot(key).set(fn); }

bool filled_state(const char* name) {
    for (const hook_slot_state_t& s : hook_slots())
        if (std::string(s.name) == name) return s.filled;
    // Without this, a missing slot would look the same as an empty one.
    ADD_FAILURE() << name << " is not listed";
    return false;
}

TEST(HookSlot, SetReturnsTheValueItReplaces) {
    hook_slot<number_fn> slot{"hook_slot_test.local"};
    EXPECT_EQ(slot.get(), nullptr);
    EXPECT_EQ(slot.set(&one), nullptr);
    EXPECT_EQ(slot.set(&two), &one);
    EXPECT_EQ(slot.get()(), 2);
    EXPECT_EQ(slot.set(nullptr), &two);

    hook_slot<std::function<int()>> held{"hook_slot_test.function", [] { return 7; }};
    EXPECT_EQ(held.get()(), 7);
    // The old function comes back by value and can still be called after the slot has been
    // emptied.
    EXPECT_EQ(held.set({})(), 7);
    EXPECT_FALSE(held.get());
}

TEST(HookSlot, CallOrCallsWhatIsInstalledOrAnswersTheFallback) {
    hook_slot<int (*)(int, int)> sum{"hook_slot_test.sum"};
    EXPECT_EQ(sum.call_or(-1, 2, 3), -1);
    (void)sum.set([](int a, int b) { return a + b; });
    EXPECT_EQ(sum.call_or(-1, 2, 3), 5);

    hook_slot<std::function<std::string(const std::string&)>> echo{"hook_slot_test.echo"};
    EXPECT_EQ(echo.call_or(std::string("none"), std::string("x")), "none");
    (void)echo.set([](const std::string& s) { return s + s; });
    EXPECT_EQ(echo.call_or(std::string("none"), std::string("x")), "xx");
}

TEST(HookSlot, ScopedHookRestoresOnEveryWayOut) {
    number_slot.set(&one);
    const auto returns_early = [](bool leave) {
        // The early return reads the slot while the guard is alive, so it yields 2; the old hook
        // is back by the next check.
        const scoped_hook installed(number_slot, &two);
        if (leave) return number_slot.get()();
        return 0;
    };
    EXPECT_EQ(returns_early(true), 2);
    EXPECT_EQ(number_slot.get(), &one);

    // The guard's destructor runs while the exception unwinds the block.
    EXPECT_THROW(
        {
            const scoped_hook installed(&set_number, &two);
            EXPECT_EQ(number_slot.get(), &two);
            throw std::runtime_error("leave");
        },
        std::runtime_error);
    EXPECT_EQ(number_slot.get(), &one);

    {
        const scoped_hook installed(&set_keyed, 1, &two);
        EXPECT_EQ(keyed_slot(1).get(), &two);
        EXPECT_EQ(keyed_slot(0).get(), nullptr);
    }
    EXPECT_EQ(keyed_slot(1).get(), nullptr);
    // Leaves the shared slot empty for the list test.
    number_slot.set(nullptr);
}

TEST(HookSlot, TheListSeesEverySlotAndWhetherItIsFilled) {
    // A slot that is a function-local static is listed once first reached.
    (void)keyed_slot(1);
    // The third argument decides when the pair counts as filled: either pointer is enough, so
    // {nullptr, &two} does.
    hook_slot<pair_of_hooks_t> record{"hook_slot_test.record", {},
                                      [](const pair_of_hooks_t& h) { return h.first || h.second; }};
    struct Case {
        const char* name;
        std::function<void()> fill;
        std::function<void()> empty;
    };
    const Case cases[] = {
        {"hook_slot_test.number", [] { number_slot.set(&one); }, [] { number_slot.set(nullptr); }},
        {"hook_slot_test.keyed[1]", [] { keyed_slot(1).set(&one); }, [] { keyed_slot(1).set(nullptr); }},
        {"hook_slot_test.record", [&] { record.set({nullptr, &two}); }, [&] { record.set({}); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(filled_state(c.name)) << c.name;
        c.fill();
        EXPECT_TRUE(filled_state(c.name)) << c.name;
        c.empty();
        EXPECT_FALSE(filled_state(c.name)) << c.name;
    }

    {
        // Filled from its initial value. Its end must also take it off the list, which would
        // otherwise point at a dead slot.
        hook_slot<number_fn> gone{"hook_slot_test.gone", &one};
        EXPECT_TRUE(filled_state("hook_slot_test.gone"));
    }
    for (const hook_slot_state_t& s : hook_slots()) EXPECT_NE(std::string(s.name), "hook_slot_test.gone");
}

}  // namespace
}  // namespace dunvel
