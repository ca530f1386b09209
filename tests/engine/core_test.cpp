/*
 * Drives the engine core frame by frame against fake devices, a fake shell and a null graphics
 * device, and checks the time steps, input flags and draw calls that come out. A typical test puts
 * a CProcess on the process stack, makes a core, pushes nodes into its trees and calls advance or
 * draw, then reads what the nodes recorded or the backend logged. Many tests spend one advance
 * before measuring, because a new core runs its first one with step zero.
 */
#include "engine/core.h"

#include "core_test_support.h"
#include "engine/debugdraw.h"
#include "engine/graphic.h"
#include "engine/input.h"
#include "engine/system.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace dunvel::core_testing {
namespace {

// The smallest positive normal double, expected as the dt of a sub-step that runs after the
// frame's time is used up: next to nothing, yet still above zero.
constexpr double tiny = std::numeric_limits<double>::min();

class Core : public core_fixture {};

TEST_F(Core, FirstAdvanceAndTheAdvanceAfterReleaseRunWithStepZero) {
    CProcess body("Battle");
    auto core = make_core<test_stepping_core>();
    auto recorder = core->advancers().push(std::make_shared<recorder_t>());

    core->advance(&body, false, 1.0 / 60);
    core->advance(&body, false, 1.0 / 60);
    core->release();
    core->advance(&body, false, 0.0);  // a zero step leaves the request for the next
    core->advance(&body, false, 1.0 / 60);
    core->advance(&body, false, 1.0 / 30);

    ASSERT_EQ(recorder->seen.size(), 5u);
    // The new core swallows the first 1/60. After release the passed 0.0 goes through as it is and
    // the pending request then swallows the following 1/60, so 1/30 is the first full step again.
    const double expected[] = {0.0, 1.0 / 60, 0.0, 0.0, 1.0 / 30};
    for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(recorder->seen[i].dt, expected[i]) << "advance " << i;
    EXPECT_EQ(devices.refreshes, 1);  // release resamples keyboard and mouse
}

TEST_F(Core, TheStepClampLimitsOnlyTheNextAdvance) {
    CProcess body("Battle");
    auto core = make_core<test_stepping_core>();
    auto recorder = core->advancers().push(std::make_shared<recorder_t>());
    core->advance(&body, false, 0.5);  // the first advance runs with step 0
    // The flag caps one step at 1/60 and clears itself, so 0.5 comes out as 1/60 here and the next
    // 0.5 comes out whole.
    core->state().clamp_next = 1;
    core->advance(&body, false, 0.5);
    EXPECT_EQ(core->state().clamp_next, 0);
    core->advance(&body, false, 0.5);
    core->state().clamp_next = 1;
    core->advance(&body, false, 0.01);  // a shorter step stays as it is

    ASSERT_EQ(recorder->seen.size(), 4u);
    const double expected[] = {0.0, 1.0 / 60, 0.5, 0.01};
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(recorder->seen[i].dt, expected[i]) << "advance " << i;
}

TEST_F(Core, FineSteppingCutsTheFrameIntoSubSteps) {
    struct Case {
        bool vsync_off;
        double frame;
        std::vector<double> steps;  // every sub-step's dt
        size_t polls;               // input polls inside the advance
    };
    // A frame of 1/60 is halved into steps of 1/120. With vsync off, 1/200 is already shorter than
    // that and runs whole, and a tiny step follows to make up two. At 1/120 each, 0.1 s would need
    // twelve steps, but a long frame gets six longer ones instead.
    const Case cases[] = {
        {false, 1.0 / 60, {1.0 / 120, 1.0 / 120}, 2},
        {true, 1.0 / 200, {1.0 / 200, tiny}, 2},
        {false, 0.1, {0.1 / 6, 0.1 / 6, 0.1 / 6, 0.1 / 6, 0.1 / 6, 0.1 / 6}, 6},
        {true, 0.1, {0.1 / 6, 0.1 / 6, 0.1 / 6, 0.1 / 6, 0.1 / 6, 0.1 / 6}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "vsync_off " << c.vsync_off << " frame " << c.frame);
        // The sub-step minimum is not part of a core, so a new core for each case would not clear
        // it.
        core::reset_minimum_sub_steps();
        // Set before make_core, because the core takes its vsync_off from the shell while it is
        // constructed.
        shell.immediate_present = c.vsync_off;
        CProcess body("Battle");
        auto core = make_core();
        auto recorder = core->advancers().push(std::make_shared<recorder_t>());
        core->advance(&body, false, c.frame);  // the zero step
        core->boost(10.0);
        recorder->seen.clear();
        devices.polls.clear();
        shell.command_key_checks = 0;

        core->advance(&body, false, c.frame);

        ASSERT_EQ(recorder->seen.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_DOUBLE_EQ(recorder->seen[i].dt, c.steps[i]) << "sub-step " << i;
            EXPECT_DOUBLE_EQ(recorder->seen[i].game_dt, c.steps[i]) << "sub-step " << i;
        }
        EXPECT_EQ(devices.polls.size(), c.polls);
        for (DWORD mask : devices.polls) EXPECT_EQ(mask, 7u);
        EXPECT_EQ(shell.command_key_checks, static_cast<int>(c.polls));
    }
}

TEST_F(Core, WithoutABoosterAFrameIsOneSubStepUnlessANodeAsksForMore) {
    // Asks for another sub-step from inside its own advance, as long as asks lasts; the countdown
    // is what lets the frame end.
    struct asker_t : advancer::node_t {
        void advance(const advance_info& info) override {
            seen.push_back(info.dt);
            if (asks > 0) {
                --asks;
                core->more_steps = 1;
            }
        }
        core::core_t* core = nullptr;
        int asks = 0;
        std::vector<double> seen;
    };
    CProcess body("Camp");
    auto core = make_core();
    auto asker = core->advancers().push(std::make_shared<asker_t>());
    asker->core = core.get();
    core->advance(&body, false, 0.5);
    asker->seen.clear();

    core->advance(&body, false, 0.5);
    EXPECT_EQ(asker->seen, (std::vector<double>{0.5}));
    EXPECT_TRUE(devices.polls.empty());

    asker->seen.clear();
    asker->asks = 2;
    core->advance(&body, false, 0.5);
    // The first sub-step has used the whole 0.5, so the two that were asked for get tiny. The two
    // polls match the added sub-steps, not the total of three.
    EXPECT_EQ(asker->seen, (std::vector<double>{0.5, tiny, tiny}));
    EXPECT_EQ(devices.polls.size(), 2u);
}

TEST_F(Core, BoosterCountsGameTimeAndEndsWithTheFrame) {
    CProcess body("Battle");
    auto core = make_core();
    core->advance(&body, false, 1.0 / 60);
    core->boost(0.04);
    core->boost(0.02);  // a shorter request does not shorten it
    EXPECT_TRUE(core->boosting());

    // Two frames use 2/60, about 0.033 of the 0.04 s. The third passes 0.04 in its advance, but
    // the booster goes only in draw, so that whole frame still counts as boosted.
    for (int frame = 0; frame < 2; ++frame) {
        core->advance(&body, false, 1.0 / 60);
        core->draw(&body);
        EXPECT_TRUE(core->boosting()) << "frame " << frame;
    }
    core->advance(&body, false, 1.0 / 60);
    EXPECT_TRUE(core->boosting()) << "alive until the end of the frame";
    core->draw(&body);
    EXPECT_FALSE(core->boosting());

    // A request that comes while the booster runs extends it.
    core->boost(0.02);
    core->boost(1.0);
    // Five frames come to about 0.083 s of game time, well past the first 0.02, so boosting can
    // hold only if the request for 1.0 took over.
    for (int frame = 0; frame < 5; ++frame) {
        core->advance(&body, false, 1.0 / 60);
        core->draw(&body);
    }
    EXPECT_TRUE(core->boosting());
}

TEST_F(Core, FastForwardKeyMultipliesByTheCoresFactor) {
    struct Case {
        const char* what;
        double factor;
        bool blocked;
        bool on_top;
        double speed;
        double multiplier;
        bool boosted;
    };
    // The multiplier is speed times factor, so 0.5 with 3.0 gives 1.5. With another process on top
    // neither counts, and the step stays unscaled even though speed is 0.5. A factor of 1.0 is not
    // reported as a boost.
    const Case cases[] = {
        {"battle factor", 3.0, false, true, 1.0, 3.0, true},
        {"camp factor", 1.0, false, true, 1.0, 1.0, false},
        {"boost blocker alive", 5.0, true, true, 1.0, 1.0, false},
        {"not on top", 5.0, false, false, 1.0, 1.0, false},
        {"speed on top", 3.0, false, true, 0.5, 1.5, true},
        {"speed not on top", 3.0, false, false, 0.5, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProcess body("Battle");
        auto core = make_core(c.factor);
        auto recorder = core->advancers().push(std::make_shared<recorder_t>());
        // Kept outside the if so that it lives until the end of the case: the core holds blockers
        // weakly, and one that died early would not block.
        auto blocker = std::make_shared<int>(0);
        if (c.blocked) core->add_boost_blocker(blocker);
        core->state().speed = c.speed;
        core->advance(&body, false, 0.1);
        std::unique_ptr<CProcess> above;
        // Constructing a CProcess puts it on the stack, above body, so body is no longer the top
        // process.
        if (!c.on_top) above = std::make_unique<CProcess>("SystemMenu");
        recorder->seen.clear();

        devices.press(VK_LCONTROL);
        core->advance(&body, false, 0.1);
        devices.release_all();

        ASSERT_EQ(recorder->seen.size(), 1u);
        EXPECT_NEAR(recorder->seen[0].dt, 0.1 * c.multiplier, 1e-12);
        EXPECT_EQ(recorder->seen[0].boosted, c.boosted ? 1 : 0);
        EXPECT_EQ(core->boost_changes, c.boosted ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(core->boosted_last, c.boosted ? 1 : 0);
    }
}

TEST_F(Core, BoostBlockersThatDiedNoLongerBlock) {
    CProcess body("Battle");
    auto core = make_core(4.0);
    auto recorder = core->advancers().push(std::make_shared<recorder_t>());
    core->advance(&body, false, 0.1);
    auto blocker = std::make_shared<int>(0);
    core->add_boost_blocker(blocker);
    core->add_boost_blocker(std::weak_ptr<int>());  // an expired one is not kept
    EXPECT_EQ(core->state().boost_blockers.size(), 1u);
    devices.press(VK_LCONTROL);
    core->advance(&body, false, 0.1);
    // Only the owner's pointer is dropped and nobody tells the core; the next advance finds the
    // blocker dead and runs at 0.1 times 4.0, which is 0.4.
    blocker.reset();
    core->advance(&body, false, 0.1);
    ASSERT_EQ(recorder->seen.size(), 3u);
    EXPECT_DOUBLE_EQ(recorder->seen[1].dt, 0.1);
    EXPECT_DOUBLE_EQ(recorder->seen[2].dt, 0.4);
    EXPECT_EQ(core->boost_changes, (std::vector<bool>{true}));
}

TEST_F(Core, InputIsIgnoredForAQuarterSecondAfterActivation) {
    CProcess body("Camp");
    auto core = make_core();
    auto recorder = core->advancers().push(std::make_shared<recorder_t>());
    core->advance(&body, false, 0.1);
    poll();
    core->advance(&body, false, 0.1);
    ASSERT_EQ(recorder->seen.back().accept_input, 1);

    // Without a new poll the same input is not offered twice.
    core->advance(&body, false, 0.1);
    EXPECT_EQ(recorder->seen.back().accept_input, 0);

    // Another window's activation is none of the core's business.
    core->message(nullptr, 6, 0, &body);
    EXPECT_EQ(core->state().window_active, 1);

    // Message 6 for the core's own window deactivates it with parameter 0 and activates it with 1.
    // The poll after it puts fresh input on offer, so that the refusal comes from the inactive
    // window.
    core->message(shell.window, 6, 0, &body);
    poll();
    core->advance(&body, false, 0.1);
    EXPECT_EQ(recorder->seen.back().active, 0);
    EXPECT_EQ(recorder->seen.back().accept_input, 0);

    core->message(shell.window, 6, 1, &body);
    std::vector<int> accepted;
    for (int frame = 0; frame < 5; ++frame) {
        poll();
        core->advance(&body, false, 0.1);
        accepted.push_back(recorder->seen.back().accept_input);
        EXPECT_EQ(recorder->seen.back().active, 1);
    }
    // 0.25 s: three frames of 0.1 s pass before the delay has run out.
    EXPECT_EQ(accepted, (std::vector<int>{0, 0, 0, 1, 1}));

    // At sixty frames a second, each a few nanoseconds short of its sixtieth
    // as a nanosecond clock rounds it, the delay is fifteen frames, not
    // sixteen: what is left over is no delay.
    core->message(shell.window, 6, 1, &body);
    accepted.clear();
    for (int frame = 0; frame < 17; ++frame) {
        poll();
        core->advance(&body, false, 1.0 / 60.0 - 2e-9);
        accepted.push_back(recorder->seen.back().accept_input);
    }
    std::vector<int> fifteen(15, 0);
    fifteen.push_back(1);
    fifteen.push_back(1);
    EXPECT_EQ(accepted, fifteen);
}

TEST_F(Core, RecordFlagsFollowTheProcessAndTheShell) {
    struct Case {
        const char* what;
        bool update_enabled, window_active, pause_inactive, suspended, hold, on_top;
        int enabled, running;
    };
    // Two levels are told apart. enabled drops when update is switched off, when the shell
    // suspends, or when the window is inactive and pausing is on, and running drops with it. A
    // hold or a process on top stops running alone.
    const Case cases[] = {
        {"normal", true, true, false, false, false, true, 1, 1},
        {"held", true, true, false, false, true, true, 1, 0},
        {"update switched off", false, true, false, false, false, true, 0, 0},
        {"inactive, PauseInactive off", true, false, false, false, false, true, 1, 1},
        {"inactive, PauseInactive on", true, false, true, false, false, true, 0, 0},
        {"suspended", true, true, false, true, false, true, 0, 0},
        {"not on top", true, true, false, false, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell.active = c.window_active;
        shell.pause_when_inactive = c.pause_inactive;
        shell.suspend = c.suspended;
        CProcess body("Camp");
        body.update_enabled = c.update_enabled;
        auto core = make_core();
        auto recorder = core->advancers().push(std::make_shared<recorder_t>());
        std::unique_ptr<CProcess> above;
        if (!c.on_top) above = std::make_unique<CProcess>("Script");
        core->advance(&body, c.hold, 0.1);
        // The checks need a second advance: the first has step zero, so game_dt would be 0 even
        // for a running core.
        core->advance(&body, c.hold, 0.1);
        const advance_info& r = recorder->seen.back();
        EXPECT_EQ(r.enabled, c.enabled);
        EXPECT_EQ(r.running, c.running);
        EXPECT_EQ(r.on_top, c.on_top ? 1 : 0);
        EXPECT_EQ(r.hold, c.hold ? 1 : 0);
        EXPECT_DOUBLE_EQ(r.game_dt, c.running ? 0.1 : 0.0);
        EXPECT_EQ(r.inputters, &core->inputters());
        EXPECT_EQ(r.cursor, &core->cursor());
    }
}

TEST_F(Core, PauseLockStopsEveryCore) {
    CProcess body("Camp");
    auto core = make_core();
    auto recorder = core->advancers().push(std::make_shared<recorder_t>());
    auto lock = std::make_shared<int>(0);
    // The lock sits in the state that live cores share, so setting it through one core reaches
    // them all.
    core->state().pause_lock = lock;
    poll();
    core->advance(&body, false, 0.1);
    const advance_info& r = recorder->seen.back();
    EXPECT_EQ(r.enabled, 0);
    EXPECT_EQ(r.running, 0);
    EXPECT_EQ(r.accept_input, 0);
}

TEST_F(Core, SuppressInputTakesTheRecordBeingDispatched) {
    // Reads accept_input before and after suppress_input through the same const reference. The
    // value changes under it, which shows that the core edits the record in flight and does not
    // wait for the next one.
    struct suppressor_t : advancer::node_t {
        void advance(const advance_info& info) override {
            if (!armed) return;
            before = info.accept_input;
            core->suppress_input();
            after = info.accept_input;
        }
        core::core_t* core = nullptr;
        bool armed = false;
        int before = -1, after = -1;
    };
    CProcess body("Battle");
    auto core = make_core();
    auto node = core->advancers().push(std::make_shared<suppressor_t>());
    node->core = core.get();
    core->advance(&body, false, 0.1);
    poll();
    node->armed = true;
    core->advance(&body, false, 0.1);
    EXPECT_EQ(node->before, 1);
    EXPECT_EQ(node->after, 0);
    EXPECT_EQ(core->state().current_info, nullptr) << "cleared after the advance";
    // Still the whole 0.25: the 0.1 s advance in which the call came takes nothing off the delay.
    EXPECT_DOUBLE_EQ(core->state().input_delay, 0.25);
    EXPECT_EQ(core->state().suppress_active, 1);
}

TEST_F(Core, SystemMenuSuppressesAndDelaysInput) {
    CProcess body("Camp");
    auto core = make_core();
    auto recorder = core->advancers().push(std::make_shared<recorder_t>());
    core->advance(&body, false, 0.1);
    system_menu::notify_system_menu(true);
    poll();
    core->advance(&body, false, 0.1);
    EXPECT_EQ(recorder->seen.back().active, 0);
    system_menu::notify_system_menu(false);
    EXPECT_DOUBLE_EQ(core->state().input_delay, 0.25);

    // The listener leaves with the core.
    core.reset();
    // If the listener were still registered, this call would reach a destroyed core.
    system_menu::notify_system_menu(true);
}

TEST_F(Core, CoresShareOneStateThatDiesWithTheLast) {
    auto first = make_core();
    auto second = make_core();
    EXPECT_EQ(&first->state(), &second->state());
    first->state().speed = 2.0;
    first.reset();
    EXPECT_DOUBLE_EQ(second->state().speed, 2.0);
    second.reset();
    auto third = make_core();
    // No core was left when third was made, so it starts from a fresh state: speed is back at 1.0
    // and not 2.0, and zero_next is set, which is what gives a new core its zero step.
    EXPECT_DOUBLE_EQ(third->state().speed, 1.0);
    EXPECT_EQ(third->state().zero_next, 1);
}

TEST_F(Core, ConstructionReadsTheClockAndTheShell) {
    platform::testing::use_virtual_clock(true);
    const double before = GetElapsedSeconds();
    platform::testing::step_clock(2'000'000'000);
    shell.immediate_present = true;
    shell.active = false;
    auto core = make_core();
    platform::testing::use_virtual_clock(false);
    EXPECT_NEAR(core->created_at - before, 2.0, 1e-6);
    EXPECT_EQ(core->vsync_off, 1);
    EXPECT_EQ(core->fresh, 1);
    EXPECT_EQ(core->state().window_active, 0);
    core->clear_fresh();
    EXPECT_EQ(core->fresh, 0);
    // The newest core owns the mouse cursor; its overlay is an input node.
    EXPECT_EQ(core->inputters().live_count(), 1u);
}

TEST_F(Core, LastLifeEndsTheCoreAtTheNextDraw) {
    CProcess body("Camp");
    auto core = make_core();
    EXPECT_FALSE(core->draw(&body)) << "nothing keeps an empty core alive";

    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    // The list only watches a and b and does not own them, so the resets below really end them.
    // draw returns true as long as one of the two is left.
    core->life_list().add(a);
    core->life_list().add(b);
    EXPECT_TRUE(core->draw(&body));
    a.reset();
    EXPECT_TRUE(core->draw(&body));
    b.reset();
    EXPECT_FALSE(core->draw(&body));
    EXPECT_TRUE(core->life_list().entries.empty());
}

TEST_F(Core, LifeListPurgesLazily) {
    core::life_list_t list;
    std::vector<std::shared_ptr<int>> objects;
    for (int i = 0; i < 9; ++i) {
        objects.push_back(std::make_shared<int>(i));
        list.add(objects.back());
    }
    objects[2].reset();
    objects[8].reset();
    list.purge();  // 9 > 8: everything expired goes
    EXPECT_EQ(list.entries.size(), 7u);
    // The full purge also moves the threshold, to 32 above the seven survivors, so later purges
    // stay cheap until the list has grown past it.
    EXPECT_EQ(list.threshold, 39);

    objects[3].reset();
    objects[7].reset();
    list.purge();  // below the threshold: only the tail
    // Object 7 was the last entry and goes. Object 3 is just as dead but sits in the middle, so it
    // stays until a full purge: seven entries become six.
    EXPECT_EQ(list.entries.size(), 6u);
}

TEST_F(Core, DeferredObjectsGoAtTheEndOfTheFrame) {
    CProcess body("Camp");
    auto core = make_core();
    auto object = std::make_shared<int>(0);
    std::weak_ptr<int> watch = object;
    core->advance(&body, false, 0.1);
    core->deferred.push_back(std::move(object));
    core->advance(&body, false, 0.1);  // same frame: advanced_once is still set
    EXPECT_TRUE(watch.expired()) << "a second advance before the draw releases the previous frame's objects";

    object = std::make_shared<int>(0);
    watch = object;
    core->deferred.push_back(std::move(object));
    EXPECT_FALSE(watch.expired());
    core->draw(&body);
    EXPECT_TRUE(watch.expired());
    // draw clears the flag that tells a second advance of the same frame from the first of a new
    // one.
    EXPECT_EQ(core->advanced_once, 0);
}

TEST_F(Core, TimedHoldsRunOutAndGoOneAdvanceLater) {
    CProcess body("Camp");
    auto core = make_core();
    auto object = std::make_shared<int>(0);
    std::weak_ptr<int> watch = object;
    core->timed_holds.push_back({0.25, std::move(object)});
    core->advance(&body, false, 0.1);  // 0.15 left (the unscaled step counts, even the zero step)
    core->advance(&body, false, 0.1);  // 0.05
    core->advance(&body, false, 0.1);  // run out
    EXPECT_FALSE(watch.expired());
    // NaN marks a hold that has run out. The object stays through this advance and is dropped by
    // the next, so whatever the frame still does with it finds it alive.
    EXPECT_TRUE(std::isnan(core->timed_holds[0].left));
    core->advance(&body, false, 0.1);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(core->timed_holds.empty());
}

TEST_F(Core, MessageCallbacksRunWhileTheirTokenLives) {
    CProcess body("Camp");
    auto core = make_core();
    int first = 0, second = 0;
    auto token1 = core->add_message_callback([&] { ++first; });
    auto token2 = core->add_message_callback([&] { ++second; });
    // An empty callback gets a real token but is not listed, which is why the count below is 2 and
    // not 3.
    auto empty = core->add_message_callback({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*token1, 0);
    EXPECT_EQ(core->message_callbacks.size(), 2u);

    EXPECT_TRUE(core->message(shell.window, 1046, 0, &body));
    token1.reset();
    EXPECT_TRUE(core->message(shell.window, 1046, 0, &body));
    EXPECT_TRUE(core->message(shell.window, 1234, 0, &body));
    // Both ran for the first 1046, only second for the next one, and 1234 runs no callbacks. The
    // fake shell's count follows the 1046 messages too, hence 2.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(core->message_callbacks.size(), 1u);
    EXPECT_EQ(shell.release_list_empties, 2);
}

TEST_F(Core, LetterboxBars) {
    struct Case {
        input_services::viewport_rect_t viewport;
        bool created;
        D3DRECT bars[2];
    };
    // A viewport of 960 by 720 leaves 160 columns on each side, one of 1280 by 600 leaves 60 rows
    // above and below. An exact fit still clears two empty bars, while a viewport larger than the
    // 1280 x 720 screen gets none.
    const Case cases[] = {
        {{0, 0, 1280, 720}, true, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {{160, 0, 1120, 720}, true, {{0, 0, 160, 720}, {1120, 0, 1280, 720}}},
        {{0, 60, 1280, 660}, true, {{0, 0, 1280, 60}, {0, 660, 1280, 720}}},
        {{0, 0, 1281, 721}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.viewport.left << "," << c.viewport.top << "," << c.viewport.right << ","
                                        << c.viewport.bottom);
        input_shell.viewport = c.viewport;
        // The screen matrix survives the core, so one kept from the case before would still
        // describe the old viewport.
        draw::reset_screen_matrix();
        CProcess body("Camp");
        auto core = make_core();
        backend->log.clear();
        core->draw(&body);

        std::vector<platform::d3d9::draw_record_t> clears;
        for (const auto& record : backend->log) {
            if (record.kind == platform::d3d9::draw_record_t::kind_t::clear) clears.push_back(record);
        }
        ASSERT_EQ(clears.size(), c.created ? 2u : 1u);
        EXPECT_TRUE(clears[0].rects.empty());
        EXPECT_EQ(clears[0].flags, 7u);
        EXPECT_EQ(clears[0].color, 0xFF000000u);
        EXPECT_EQ(clears[0].z, 1.0f);
        if (!c.created) continue;
        const auto& bars = clears[1];
        EXPECT_EQ(bars.flags, 3u);
        EXPECT_EQ(bars.color, 0xFF000000u);
        // Depth 0.0 is the nearest value, against 1.0 for the rest of the screen, so later drawing
        // with an ordinary depth test stays out of the bars.
        EXPECT_EQ(bars.z, 0.0f);
        ASSERT_EQ(bars.rects.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(bars.rects[i].x1, c.bars[i].x1);
            EXPECT_EQ(bars.rects[i].y1, c.bars[i].y1);
            EXPECT_EQ(bars.rects[i].x2, c.bars[i].x2);
            EXPECT_EQ(bars.rects[i].y2, c.bars[i].y2);
        }
    }
}

TEST_F(Core, DrawRestoresTheDefaultWorldTransform) {
    CProcess body("Camp");
    auto core = make_core();
    D3DXMATRIXA16 moved;
    D3DXMatrixTranslation(&moved, 5, 6, 7);
    graphic::set_world_transform(moved);
    core->draw(&body);
    D3DMATRIX world;
    device->GetTransform(D3DTS_WORLD, &world);
    // Row 3, column 0 is the x translation, which was 5 before the draw. The device and the
    // engine's own copy are both checked, since they must agree.
    EXPECT_EQ(world.m[3][0], 0.0f);
    EXPECT_EQ(graphic_services::d3d().world._41, 0.0f);
}

TEST_F(Core, DrawUnderDrawsTheProcessBelowAndKeepsItsColour) {
    // Stands lower on the stack and so is constructed before body exists; it therefore takes the
    // address of a pointer that is filled in later, before the first draw.
    struct below_t : CProcess {
        below_t(CProcess** body, int* seen) : CProcess("Script"), body(body), seen(seen) {}
        int Draw() override {
            *seen = (*body)->draw_enabled;
            return 1;
        }
        CProcess** body;
        int* seen;
    };
    CProcess* body_ptr = nullptr;
    int seen = -1;
    below_t below(&body_ptr, &seen);
    CProcess hidden("Hidden");
    // Lies between the two, so the core has to pass over a process that does not draw to reach
    // below.
    hidden.draw_enabled = 0;
    CProcess body("Camp");
    body_ptr = &body;
    auto core = make_core();
    core->draw_under = 1;
    backend->log.clear();
    core->draw(&body);
    EXPECT_EQ(seen, 0) << "the core's own draw flag is cleared during the call";
    EXPECT_EQ(body.draw_enabled, 1);
    ASSERT_FALSE(backend->log.empty());
    // In Direct3D 9 flag value 6 clears depth and stencil but not colour, so the picture drawn by
    // the process below stays on screen.
    EXPECT_EQ(backend->log[0].flags, 6u);
}

// Calls back in the order the test relies on: background first, then the back half of the draw
// tree, then the front half. It draws nothing of its own.
class fake_3d_t : public core::has_3d_t {
public:
    void restore(core::core_t&) override { ++restores; }
    void draw(const std::function<void()>& background, const std::function<void(LAYER)>& layer_function) override {
        background();
        layer_function(LAYER_BACK);
        layer_function(LAYER_FRONT);
    }
    int restores = 0;
};

TEST_F(Core, ThreeDLayerDrawsTheTwoHalvesOfTheTree) {
    struct preparing_t : draw::node_t {
        preparing_t(IDirect3DDevice9* device, DWORD* filter) : draw::node_t(-3, 0.0f), device(device), filter(filter) {}
        void prepare(const draw::draw_context&) override { device->GetSamplerState(0, D3DSAMP_MINFILTER, filter); }
        void draw(const draw::draw_context&) override {}
        IDirect3DDevice9* device;
        DWORD* filter;
    };
    graphic_services::settings().screen_scale = 1.5;  // a linear default filter
    fake_3d_t three_d;
    CProcess body("Battle");
    auto core = make_core(5.0, &three_d);
    std::vector<int> drawn;
    auto back = core->draw_nodes().push(std::make_shared<draw_probe_t>(-5, &drawn));
    auto front = core->draw_nodes().push(std::make_shared<draw_probe_t>(5, &drawn));
    auto zero = core->draw_nodes().push(std::make_shared<draw_probe_t>(0, &drawn));
    DWORD prepare_filter = 0;
    auto preparing = core->draw_nodes().push(std::make_shared<preparing_t>(device, &prepare_filter));
    const DWORD min_before = sampler(0, D3DSAMP_MINFILTER);

    core->draw(&body);
    // Pushed as -5, 5, 0 but drawn by priority, and each once: the two calls for the layers must
    // not overlap or leave priority 0 out.
    EXPECT_EQ(drawn, (std::vector<int>{-5, 0, 5}));
    EXPECT_EQ(prepare_filter, static_cast<DWORD>(D3DTEXF_LINEAR));
    // The core's filter holds for its own drawing only; the device gets back the one it had
    // before.
    EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), min_before);

    core->restore();
    EXPECT_EQ(three_d.restores, 1);
    EXPECT_EQ(devices.refreshes, 1);
}

}  // namespace
}  // namespace dunvel::core_testing
