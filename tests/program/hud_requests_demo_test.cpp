// The HUD requests in the program's composition: the showcase's battle scene
// puts a smoke aura on the first actor, brings the DP gauge sliding in with a
// valet panel and blinks the alert, all through the screen's request makers.
#include "demo_floor_fixture.h"

#include "battle/floor/floor_setup.h"
#include "battle/system/system_presentation.h"
#include "interface/hud/hud_panels.h"
#include "interface/screen.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace hud_requests_demo_test {

using namespace dunvel;

class HudRequestsDemo : public programtest::demo_floor_fixture {
protected:
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(HudRequestsDemo, TheShowcasesBattleShowsAnAuraTheDpGaugeAndABlinkingAlert) {
    frames(1);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
    ASSERT_NE(screen, nullptr);
    Interface::implement_t& implement = *screen->facade().implement_raw;
    Interface::cockpit_t& cockpit = *implement.cockpit_raw;

    frames(150);
    const std::string log = folder.take_log();
    for (const char* line : {"Showcase: an aura rises around the party", "Showcase: the DP gauge slides in",
                             "Showcase: an alert blinks"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    ASSERT_FALSE(implement.actors.empty());
    EXPECT_TRUE(implement.actors.begin()->second->auras[1]) << "the smoke aura on the first actor";
    const auto dp = cockpit.dp_drawer.lock();
    ASSERT_TRUE(dp);
    EXPECT_GT(dp->position.x, -300.0f) << "sliding in from the left";
    const auto alert = cockpit.alert.lock();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->pulse);
    EXPECT_GT(alert->opacity, 0.0) << "fading in";

    frames(480);
    EXPECT_FALSE(cockpit.alert.lock() && cockpit.alert.lock()->pulse) << "switched off after six seconds";
}

// The demo's deviltry gives a DP maximum of 3, a point a card: at 0 DP the
// panel between the player's and the valets' shows its cards empty, no
// segment drawn full; one point fills the first card.
TEST_F(HudRequestsDemo, TheDemosDpCardsAreEmptyWithoutPoints) {
    frames(1);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
    ASSERT_NE(screen, nullptr);
    Interface::cockpit_t& cockpit = *screen->facade().implement_raw->cockpit_raw;
    frames(150);
    const auto dp = cockpit.dp_drawer.lock();
    ASSERT_TRUE(dp);
    EXPECT_EQ(dp->maximum, 3);
    // The share of each segment drawn, as its gauge draws it: one of no
    // width draws full.
    const auto drawn = [&] {
        std::string out;
        for (const auto& g : dp->segments) {
            const double d = g->maximum == g->minimum ? 1.0 : (g->value - g->minimum) / (g->maximum - g->minimum);
            out += d >= 1.0 ? '#' : d <= 0.0 ? '.' : '+';
        }
        return out;
    };
    dp->set_value(0, true);
    EXPECT_EQ(drawn(), ".........");
    dp->set_value(1, true);
    EXPECT_EQ(drawn(), "###......");
}

}  // namespace hud_requests_demo_test
