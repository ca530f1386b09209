// The F2 guide on a floor closes with the keys its own table names for
// Cancel: Escape as well as Space, and F2 again.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "interface/boxes/click_wait.h"

#include <gtest/gtest.h>

#include <memory>

namespace guide_escape_demo_test {

using namespace playtest;
using namespace demo_steps;

constexpr int kF2 = 0x3B;

// The guide panel in the battle's keep-alive list, or null.
std::shared_ptr<dunvel::Interface::manual_t> guide_panel() {
    battle::system_t* system = battle::running_system();
    if (!system) return nullptr;
    for (const auto& entry : system->keep_alive().entries)
        if (auto panel = std::dynamic_pointer_cast<dunvel::Interface::manual_t>(entry)) return panel;
    return nullptr;
}

play_t play_guide_keys(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr, 600);
    PLAY_UNTIL(d, player_may_act(), 600);
    // The first turn's guide goes with the first key.
    PLAY_UNTIL(d, guide_panel() != nullptr, 60);
    const std::weak_ptr<dunvel::Interface::manual_t> first = guide_panel();
    // It ends on any key, which the floor still takes: Shift alone does
    // nothing there.
    constexpr int kLeftShift = 0xE1;
    for (int tries = 0; tries < 10 && !first.expired(); ++tries) {
        d.press(kLeftShift);
        for (int i = 0; i < 5; ++i) co_await d.frame();
        d.release(kLeftShift);
        for (int i = 0; i < 5; ++i) co_await d.frame();
    }
    PLAY_ASSERT(first.expired());
    PLAY_UNTIL(d, player_may_act(), 600);
    for (const int close : {kEscape, kSpace, kF2}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        // One press of F2 opens the guide, also the first one right after
        // the hall's announcement has closed.
        d.press(kF2);
        for (int i = 0; i < 30 && guide_panel() == nullptr; ++i) co_await d.frame();
        d.release(kF2);
        PLAY_ASSERT(guide_panel() != nullptr);
        const std::weak_ptr<dunvel::Interface::manual_t> panel = guide_panel();
        for (int i = 0; i < 10; ++i) co_await d.frame();
        PLAY_ASSERT(!panel.expired());
        d.press(close);
        for (int i = 0; i < 30 && !panel.expired(); ++i) co_await d.frame();
        d.release(close);
        EXPECT_TRUE(panel.expired()) << "key " << close << " leaves the guide open";
        PLAY_UNTIL(d, player_may_act(), 600);
    }
}

class DemoGuideKeys : public demo_program_test {};

TEST_F(DemoGuideKeys, EscapeSpaceAndF2CloseTheGuide) {
    driver_t driver(&play_guide_keys);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace guide_escape_demo_test
