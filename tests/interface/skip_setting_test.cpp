// The battle's always-skip query reads the program's setting each time it
// is asked, so a change the camp makes counts at the next question.
#include "engine/hook_slot.h"
#include "interface/screen.h"

#include <gtest/gtest.h>

namespace {

using namespace dunvel;

bool g_setting = false;

TEST(SkipSetting, AlwaysSkipFollowsTheSettingLive) {
    // Puts back at the end whatever is registered before the test.
    const dunvel::scoped_hook services_hook(&battle::set_services, battle::services());
    (void)Interface::register_battle_services();
    const dunvel::scoped_hook skip_setting_hook(&Interface::set_skip_setting, nullptr);
    battle::services_i* services = battle::services();
    ASSERT_NE(services, nullptr);
    EXPECT_FALSE(services->always_skip()) << "without a reader the setting is off";
    (void)Interface::set_skip_setting([] { return g_setting; });
    EXPECT_FALSE(services->always_skip());
    g_setting = true;
    EXPECT_TRUE(services->always_skip()) << "read at the question, not cached";
    g_setting = false;
    EXPECT_FALSE(services->always_skip());
}

}  // namespace
