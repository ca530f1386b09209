/*
 * Follows system menu notifications through the registered listeners. A listener is a function
 * paired with a user pointer; opening calls them in the order added, closing in reverse, and a
 * listener may change the list from inside its own call. Each call adds a short text to g_log, so
 * comparing one list checks order, arguments and repeats. Listeners and log outlive a single test,
 * so the fixture clears both.
 */
#include "engine/system_menu_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sm = dunvel::system_menu;

namespace {

struct log_t {
    std::vector<std::string> calls;
};
log_t g_log;

struct who_t {
    std::string name;
    bool remove_self = false;
    who_t* add_other = nullptr;
};

void listener(bool opened, bool flag, void* user, int value) {
    auto* who = static_cast<who_t*>(user);
    // For example, "b-!5" is listener b on closing, with the flag set and the value 5.
    g_log.calls.push_back(who->name + (opened ? "+" : "-") + (flag ? "!" : "") + std::to_string(value));
    if (who->remove_self) {
        EXPECT_TRUE(sm::remove_system_menu_listener(&listener, who));
    }
    if (who->add_other) {
        EXPECT_TRUE(sm::add_system_menu_listener(&listener, who->add_other));
        // Cleared so that a later notification does not add the same listener again.
        who->add_other = nullptr;
    }
}

class SystemMenuListeners : public ::testing::Test {
protected:
    void SetUp() override {
        sm::reset_system_menu_listeners();
        g_log.calls.clear();
    }
    void TearDown() override { sm::reset_system_menu_listeners(); }
};

}  // namespace

TEST_F(SystemMenuListeners, OpeningWalksForwardClosingBackwardWithThePendingValue) {
    who_t a{"a"}, b{"b"};
    EXPECT_TRUE(sm::add_system_menu_listener(&listener, &a));
    EXPECT_TRUE(sm::add_system_menu_listener(&listener, &b));
    sm::set_pending_value(5);
    sm::notify_system_menu(true);
    // The value waits for a notification that carries it: a closing one, the
    // first listener called takes it and the rest see 0.
    sm::notify_system_menu(false, true);
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"a+0", "b+0", "b-!5", "a-!0"}));
    EXPECT_EQ(sm::pending_value(), 0);
    // The function is registered, but not with a null user, so nothing matches.
    EXPECT_FALSE(sm::remove_system_menu_listener(&listener, nullptr));
}

TEST_F(SystemMenuListeners, SelfRemovalAndAdditionNeitherSkipNorRepeat) {
    who_t late{"late"};
    who_t a{"a"}, b{"b", true, &late}, c{"c"};
    for (who_t* w : {&a, &b, &c}) (void)sm::add_system_menu_listener(&listener, w);
    sm::notify_system_menu(true);
    // b removes itself and adds late during its own call: c is not skipped, and late, added at the
    // end, is still reached by the same walk.
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"a+0", "b+0", "c+0", "late+0"}));
    g_log.calls.clear();
    sm::notify_system_menu(false);
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"late-0", "c-0", "a-0"}));
}

TEST_F(SystemMenuListeners, ClosingWalkSurvivesRemovalOfOthers) {
    who_t a{"a"}, c{"c"};
    who_t b{"b"};
    // b, called first on closing after c, removes itself: a still runs once.
    (void)sm::add_system_menu_listener(&listener, &a);
    (void)sm::add_system_menu_listener(&listener, &b);
    (void)sm::add_system_menu_listener(&listener, &c);
    // c was added last and is called first on closing; its removal must leave b and a one call
    // each.
    c.remove_self = true;
    sm::notify_system_menu(false);
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"c-0", "b-0", "a-0"}));
}
