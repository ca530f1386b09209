/*
 * Checks the free functions through which the engine reaches a script host, first with nothing
 * registered and then with a fake host. A fake_script_host is registered for as long as it lives,
 * so its scope decides what services() and script_host() answer, and the first test relies on
 * nothing being registered when it starts. An engine whose host is down reads as having no host,
 * although it stays registered.
 */
#include "engine/script_services.h"

#include "support/fake_script_host.h"

#include <gtest/gtest.h>

namespace dunvel::script {
namespace {

using testing::fake_script_host;

TEST(ScriptServices, WithoutAScriptEngineEverythingReadsAsNoHost) {
    ASSERT_EQ(services(), nullptr);
    EXPECT_EQ(script_host(), nullptr);
    EXPECT_EQ(host_state(), nullptr);
    EXPECT_EQ(CallScript("a.lua", "label"), 0);
    EXPECT_EQ(GetScriptVar("Difficulty"), 0);
    EXPECT_FALSE(skip_requested());
    UpdateSkipState();
    clear_skip_flag();
}

TEST(ScriptServices, CallsReachTheRegisteredEngine) {
    {
        fake_script_host host;
        host.call_answers = {1};
        host.variables["Difficulty"] = 3;
        host.skip_request = true;
        host.skip_flag = true;

        ASSERT_EQ(script_host(), &host);
        EXPECT_EQ(host_state(), host.state());
        EXPECT_EQ(CallScript("s.lua", "top"), 1);
        EXPECT_EQ(CallScript(nullptr, nullptr), 0);  // answers ran out
        ASSERT_EQ(host.calls.size(), 2u);
        EXPECT_EQ(host.calls[0].path, "s.lua");
        EXPECT_EQ(host.calls[0].label, "top");
        EXPECT_EQ(host.calls[1].path, "");
        EXPECT_EQ(host.calls[1].label, "");

        EXPECT_EQ(GetScriptVar("Difficulty"), 3);
        // Variable names are matched by exact case.
        EXPECT_EQ(GetScriptVar("difficulty"), 0);
        EXPECT_EQ(GetScriptVar(nullptr), 0);

        EXPECT_TRUE(skip_requested());
        clear_skip_flag();
        EXPECT_FALSE(host.skip_flag);
        UpdateSkipState();
        EXPECT_EQ(host.update_skip_state_calls, 1);

        // The engine stays registered while its host is down.
        host.host_present = false;
        EXPECT_EQ(script_host(), nullptr);
        EXPECT_EQ(host_state(), nullptr);
        EXPECT_EQ(CallScript("s.lua", "again"), 0);
        // The call made while the host is down returns 0 but is still recorded, as the third after
        // the two above.
        EXPECT_EQ(host.calls.size(), 3u);
    }
    EXPECT_EQ(services(), nullptr);
}

TEST(ScriptServices, ANestedRegistrationGivesThePreviousOneBack) {
    fake_script_host outer;
    {
        fake_script_host inner;
        EXPECT_EQ(script_host(), &inner);
    }
    EXPECT_EQ(script_host(), &outer);
}

}  // namespace
}  // namespace dunvel::script
