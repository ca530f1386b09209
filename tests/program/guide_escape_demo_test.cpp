// The F2 guide on a floor closes with the keys its own table names for
// Cancel: Escape as well as Space, and F2 again; the press that closes it,
// and the Escape that closes the guide shown over the first turn, is the
// guide's: the floor does not act on it (no camp opens, no guide again).
// Another key that closes the first turn's guide is the floor's as well.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/system/system_run.h"
#include "engine/core.h"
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
    for (const auto& entry : battle::core_of(*system).keep_alive().entries)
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
    // It ends on any key; Escape is one of its own, whose press the floor
    // does not take: no camp opens, neither at once nor on its release.
    bool camp = false;
    d.press(kEscape);
    for (int i = 0; i < 30 && !first.expired(); ++i) co_await d.frame();
    for (int i = 0; i < 10; ++i) {
        co_await d.frame();
        camp = camp || camp_waits();
    }
    d.release(kEscape);
    for (int i = 0; i < 30; ++i) {
        co_await d.frame();
        camp = camp || camp_waits();
    }
    EXPECT_FALSE(camp) << "the Escape that closed the first turn's guide opened the camp";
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
        // The press that closed the guide is spent: neither while it is held
        // nor on its release does the floor act on it (no camp, no guide again).
        bool camp = false, reopened = false;
        for (int i = 0; i < 10; ++i) {
            co_await d.frame();
            camp = camp || camp_waits();
        }
        d.release(close);
        EXPECT_TRUE(panel.expired()) << "key " << close << " leaves the guide open";
        for (int i = 0; i < 30; ++i) {
            co_await d.frame();
            camp = camp || camp_waits();
            reopened = reopened || guide_panel() != nullptr;
        }
        EXPECT_FALSE(camp) << "key " << close << " closed the guide and opened the camp";
        EXPECT_FALSE(reopened) << "key " << close << " closed the guide and opened it again";
        PLAY_ASSERT(player_may_act());
    }
}

// Any other key that closes the first turn's guide goes on to the floor:
// an arrow that closes it takes its step as soon as an arrow pressed with
// no guide open does.
play_t play_guide_closed_by_an_arrow(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr, 600);
    PLAY_UNTIL(d, player_may_act(), 600);
    PLAY_UNTIL(d, guide_panel() != nullptr, 60);
    const std::weak_ptr<dunvel::Interface::manual_t> first = guide_panel();
    int frames_to_step[2] = {-1, -1};
    for (int& frames : frames_to_step) {
        const arrow_t* arrow = nullptr;
        for (const arrow_t& a : kArrows)
            if (!arrow && a.second == 0 && free_cell(after(a))) arrow = &a;
        PLAY_ASSERT(arrow != nullptr);
        const cell_t from = cell_of(*player());
        d.press(arrow->key);
        for (frames = 0; frames < 120 && cell_of(*player()) == from; ++frames) co_await d.frame();
        d.release(arrow->key);
        PLAY_ASSERT(!(cell_of(*player()) == from));
        PLAY_ASSERT(first.expired());
        PLAY_UNTIL(d, player_may_act(), 600);
    }
    EXPECT_EQ(frames_to_step[0], frames_to_step[1]) << "the arrow that closed the guide stepped late";
    EXPECT_FALSE(camp_waits());
}

class DemoGuideKeys : public demo_program_test {};

TEST_F(DemoGuideKeys, EscapeSpaceAndF2CloseTheGuide) {
    driver_t driver(&play_guide_keys);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

class DemoGuideFirstArrow : public demo_program_test {};

TEST_F(DemoGuideFirstArrow, AnArrowClosesTheFirstTurnsGuideAndSteps) {
    driver_t driver(&play_guide_closed_by_an_arrow);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
}

}  // namespace guide_escape_demo_test
