#include "app/frame/frame.h"

#include "app/shell_state.h"
#include "device/d3d_app.h"
#include "engine/process.h"
#include "engine/system.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/d3d_app_fixture.h"
#include "support/fake_core_services.h"
#include "support/fake_frame_services.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t ms = 1'000'000;  // nanoseconds

// A process that records the steps it was updated with and its draws.
class recording_process : public CProcess {
public:
    explicit recording_process(std::string_view name, int result = 1) : CProcess(name), result(result) {}
    int Update(double dt) override {
        steps.push_back(dt);
        if (on_update) on_update();
        return result;
    }
    int Draw() override {
        ++draws;
        return 1;
    }

    int result;
    std::vector<double> steps;
    int draws = 0;
    std::function<void()> on_update;
};

class FrameTest : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        platform::testing::use_virtual_clock(true);
        // The process clock reads 0 only at its very first reading: never in a test.
        GetElapsedSeconds();
        platform::testing::step_clock(ms);
        d3d_app_test::SetUp();
        ResetShellState();
        RunState().active = 1;
        RunState().windowed = 1;
    }
    void TearDown() override {
        processes.clear();
        ResetShellState();
        d3d_app_test::TearDown();
        platform::testing::use_virtual_clock(false);
    }

    recording_process& push(std::string_view name, int result = 1) {
        processes.push_back(std::make_unique<recording_process>(name, result));
        return *processes.back();
    }
    // A first frame starts the clock; the test's frames follow it.
    void start_clock() {
        RunFrame(true);
        hooks.events.clear();
        for (auto& p : processes) p->steps.clear();
    }
    static double now() { return GetElapsedSeconds(); }
    platform::d3d9::null_backend_t& backend() {
        return dynamic_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }

    dunvel::testing::fake_frame_services hooks;
    dunvel::testing::fake_core_shell shell;
    dunvel::testing::fake_input_devices input;
    dunvel::testing::fake_shell input_shell;
    std::vector<std::unique_ptr<recording_process>> processes;
};

// ---- the step ----

TEST_F(FrameTest, LongPausesAreClampedAndShortOnesSleepOnce) {
    recording_process& top = push("Script");
    RunFrame(true);
    // The first frame has no previous one: it sleeps once and moves by the
    // shortest step.
    ASSERT_EQ(top.steps.size(), 1u);
    EXPECT_EQ(top.steps[0], 1.0 / 990.0);

    // A stall moves the game by 1/15 s, as four nominal updates.
    platform::testing::step_clock(500 * ms);
    RunFrame(true);
    ASSERT_EQ(top.steps.size(), 5u);
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(top.steps[i], 1.0 / 15.0 / 4);

    platform::testing::step_clock(ms / 2);
    const double before = now();
    RunFrame(true);
    EXPECT_NEAR(now() - before, 0.001, 1e-9);  // one 1 ms sleep, on a clock that may have run long
    EXPECT_NEAR(top.steps.back(), 0.0015, 1e-9);
    EXPECT_GE(top.steps.back(), 1.0 / 990.0);

    platform::testing::step_clock(20 * ms);
    const double before_normal = now();
    const size_t updates = top.steps.size();
    RunFrame(true);
    EXPECT_EQ(now(), before_normal);  // no sleep
    ASSERT_EQ(top.steps.size(), updates + 2);  // longer than 1/60 s: two updates
    EXPECT_NEAR(top.steps[updates] + top.steps[updates + 1], 0.020, 1e-9);
}

// At 990 frames a second a step of 1/990 s reads 1.0101 ms or 1.0102 ms on a
// clock of tenths of a microsecond: never shorter than the shortest step by
// more than the clock's resolution, so no frame waits, and one second of
// frames moves the game by one second.
TEST_F(FrameTest, StepsOfTheHighestRateDoNotWait) {
    recording_process& top = push("Script");
    start_clock();
    double moved = 0.0;
    for (int64_t frame = 1; frame <= 990; ++frame) {
        platform::testing::step_clock(frame * 1'000'000'000 / 990 - (frame - 1) * 1'000'000'000 / 990);
        const double before = now();
        RunFrame(true);
        ASSERT_EQ(now(), before) << "frame " << frame << " waited";
        moved += top.steps.back();
    }
    EXPECT_NEAR(moved, 1.0, 1e-6);
}

// A frame longer than 1/60 s updates the processes once for every 1/60 s in
// it, each by an equal share, with the input polled before each update after
// the first; a frame of 1/60 s or less (within the clock's nanoseconds) is
// one update.
TEST_F(FrameTest, LongFramesUpdateOncePerSixtiethOfASecond) {
    struct Case {
        int64_t step_ns;
        size_t updates;
    };
    const Case cases[] = {
        {16'666'667, 1}, {10 * ms, 1}, {16'700'000, 2}, {33'333'333, 2}, {25 * ms, 2}, {50 * ms, 3}, {66'666'667, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step_ns);
        processes.clear();
        recording_process& top = push("Battle");
        start_clock();
        input.polls.clear();
        shell.command_key_checks = 0;
        const int draws = top.draws;
        platform::testing::step_clock(c.step_ns);
        RunFrame(true);
        EXPECT_EQ(top.draws, draws + 1);  // one draw a frame
        ASSERT_EQ(top.steps.size(), c.updates);
        // The clock reads in tenths of a microsecond.
        for (const double step : top.steps) EXPECT_NEAR(step, c.step_ns * 1e-9 / c.updates, 1e-7);
        EXPECT_EQ(input.polls, std::vector<DWORD>(c.updates, 7));
        EXPECT_EQ(shell.command_key_checks, static_cast<int>(c.updates));
    }
}

TEST_F(FrameTest, PauseAdvancesExactlyOneThirtiethThenBlocks) {
    recording_process& top = push("Script");
    start_clock();
    RunState().blocking = 1;
    platform::testing::step_clock(200 * ms);
    RunFrame(true);
    EXPECT_EQ(top.steps.back(), 0.0);

    RunState().pause_request = 1;
    platform::testing::step_clock(200 * ms);
    RunFrame(true);
    EXPECT_EQ(top.steps.back(), 1.0 / 30.0);
    EXPECT_EQ(RunState().pause_request, 0);
    EXPECT_EQ(RunState().blocking, 1);

    platform::testing::step_clock(200 * ms);
    RunFrame(true);
    EXPECT_EQ(top.steps.back(), 0.0);
}

TEST_F(FrameTest, InactiveWindowAdvancesByTheSmallestStep) {
    recording_process& top = push("Script");
    start_clock();
    RunState().active = 0;
    platform::testing::step_clock(300 * ms);
    RunFrame(true);
    EXPECT_EQ(top.steps.back(), DBL_MIN);
    EXPECT_GT(top.steps.back(), 0.0);
}

TEST_F(FrameTest, PaintFrameNeitherAdvancesNorPollsNorCountsDownTheRestart) {
    recording_process& top = push("Script");
    start_clock();
    input.polls.clear();
    shell.command_key_checks = 0;
    RunState().timing_restart_count = 2;
    platform::testing::step_clock(100 * ms);
    RunFrame(false);
    EXPECT_EQ(top.steps.back(), 0.0);
    EXPECT_TRUE(input.polls.empty());
    EXPECT_EQ(shell.command_key_checks, 0);
    EXPECT_EQ(RunState().timing_restart_count, 2);

    // An advancing frame counts it down and restarts the clock: a short step.
    platform::testing::step_clock(100 * ms);
    RunFrame(true);
    EXPECT_EQ(RunState().timing_restart_count, 1);
    EXPECT_DOUBLE_EQ(top.steps.back(), 1.0 / 990.0);
    EXPECT_EQ(input.polls, std::vector<DWORD>{7});
    EXPECT_EQ(shell.command_key_checks, 1);
}

TEST_F(FrameTest, DialogModeAndDisguiseStopTheStep) {
    recording_process& top = push("Script");
    start_clock();
    RunState().dialog_mode = 1;
    platform::testing::step_clock(50 * ms);
    RunFrame(true);
    EXPECT_EQ(top.steps.back(), 0.0);

    RunState().dialog_mode = 0;
    hooks.disguise = true;
    platform::testing::step_clock(50 * ms);
    RunFrame(true);
    EXPECT_EQ(RunState().blocking, 1);
    EXPECT_EQ(top.steps.back(), 0.0);
}

TEST_F(FrameTest, InputClockMovesByTheStep) {
    push("Script");
    start_clock();
    const double before = input.clock;
    platform::testing::step_clock(40 * ms);
    RunFrame(true);
    EXPECT_NEAR(input.clock - before, 0.040, 1e-9);
}

// ---- the process update ----

TEST_F(FrameTest, SystemMenuOnTopLetsTheProcessBelowUpdateOnlyWhenItSaysSo) {
    recording_process& below = push("Script");
    recording_process& menu = push("SystemMenu", 1);
    start_clock();
    platform::testing::step_clock(10 * ms);
    RunFrame(true);
    EXPECT_EQ(menu.steps.size(), 1u);
    EXPECT_EQ(below.steps.size(), 1u);

    menu.result = 0;
    below.update_enabled = 1;
    RunFrame(true);
    EXPECT_EQ(menu.steps.size(), 2u);
    EXPECT_EQ(below.steps.size(), 1u);

    // The menu is updated whatever its own enabled byte says; the process
    // below only when its byte is set.
    menu.result = 1;
    menu.update_enabled = 0;
    below.update_enabled = 0;
    RunFrame(true);
    EXPECT_EQ(menu.steps.size(), 3u);
    EXPECT_EQ(below.steps.size(), 1u);
}

TEST_F(FrameTest, SystemMenuBelowTheTopKeepsTheTopFrozen) {
    struct Case {
        std::vector<std::string> stack;  // bottom first
        std::vector<int> updates;        // per process, after one frame
    };
    const Case cases[] = {
        // Directly below the top: the second from the top is the menu itself.
        {{"Script", "SystemMenu", "Camp"}, {0, 1, 0}},
        // Deeper: the menu and the second from the top, never the top.
        {{"SystemMenu", "Script", "Camp"}, {1, 1, 0}},
        {{"Title", "SystemMenu", "Script", "Camp"}, {0, 1, 1, 0}},
        // No menu: the top alone.
        {{"Script", "Camp"}, {0, 1}},
    };
    for (const Case& c : cases) {
        processes.clear();
        for (const std::string& name : c.stack) push(name, 1);
        start_clock();
        RunFrame(true);
        for (size_t i = 0; i < c.stack.size(); ++i)
            EXPECT_EQ(processes[i]->steps.size(), static_cast<size_t>(c.updates[i]))
                << c.stack[i] << " in a stack of " << c.stack.size();
    }
}

TEST_F(FrameTest, ChangedTopIsUpdatedAgainWithAZeroStepInTheSameFrame) {
    recording_process& script = push("Script");
    start_clock();
    const uint32_t passes = FrameClockState().update_count;
    script.on_update = [this] {
        if (processes.size() == 1) push("Title");
    };
    platform::testing::step_clock(15 * ms);
    RunFrame(true);
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_NEAR(script.steps.back(), 0.015, 1e-9);
    EXPECT_EQ(processes[1]->steps, std::vector<double>{0.0});
    EXPECT_EQ(FrameClockState().update_count, passes + 2);
    EXPECT_EQ(processes[1]->draws, 1);
    EXPECT_EQ(script.draws, 1);  // from start_clock only
}

TEST_F(FrameTest, ReplacingTheTopByOneOfTheSameNameDoesNotRepeat) {
    recording_process& first = push("Script");
    start_clock();
    const uint32_t passes = FrameClockState().update_count;
    first.on_update = [this] {
        if (processes.size() == 1) push("Script");
    };
    RunFrame(true);
    EXPECT_EQ(FrameClockState().update_count, passes + 1);
    EXPECT_TRUE(processes[1]->steps.empty());
}

// ---- device, drawing and presenting ----

TEST_F(FrameTest, WithoutCallFramesTheFrameIsClearedBlack) {
    recording_process& top = push("Script");
    start_clock();
    backend().log.clear();
    hooks.call_frame = false;
    RunFrame(true);
    EXPECT_EQ(top.draws, 1);  // from start_clock only
    ASSERT_FALSE(backend().log.empty());
    const auto& clear = backend().log.front();
    EXPECT_EQ(clear.kind, platform::d3d9::draw_record_t::kind_t::clear);
    EXPECT_EQ(clear.flags, D3DCLEAR_TARGET);
    EXPECT_EQ(clear.color, 0xFF000000u);

    // The 2D state left for the overlays.
    const auto& state = platform::d3d9::state_of(device());
    EXPECT_EQ(state.sampler[0][D3DSAMP_MINFILTER], static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(state.render[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(state.render[D3DRS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(state.render[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(state.render[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
}

TEST_F(FrameTest, FrameRunsItsStepsInOrder) {
    push("Script");
    start_clock();
    hooks.snapshot_pending = true;
    RunFrame(true);
    const std::vector<std::string> expected = {
        "advance_sprites", "update_planes", "advance_menus", "clear_balloons", "draw_overlay_planes",
        "draw_sprites",    "draw_menus",    "draw_balloons", "snapshot",       "update_cursor",
        "before_present"};
    EXPECT_EQ(hooks.events, expected);
    EXPECT_EQ(hooks.counter.previous + 1, hooks.counter.current);
}

TEST_F(FrameTest, WidgetFrameCounterSkipsZero) {
    push("Script");
    hooks.counter.current = 0xFFFFFFFFu;
    RunFrame(true);
    EXPECT_EQ(hooks.counter.previous, 0xFFFFFFFFu);
    EXPECT_EQ(hooks.counter.current, 1u);
}

TEST_F(FrameTest, SkipDrawEndsAfterTheUpdate) {
    recording_process& top = push("Script");
    start_clock();
    const uint32_t draws = FrameClockState().draw_count;
    RunState().skip_draw_request = 1;
    RunState().pause_request = 1;
    RunFrame(true);
    EXPECT_EQ(top.steps.size(), 1u);
    EXPECT_EQ(top.draws, 1);  // from start_clock only
    EXPECT_EQ(FrameClockState().draw_count, draws);
    EXPECT_EQ(RunState().skip_draw_request, 0);
    EXPECT_EQ(RunState().pause_request, 1);
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"advance_sprites", "update_planes", "advance_menus",
                                                      "clear_balloons"}));
    // The scene was ended: a new one can begin.
    EXPECT_EQ(device()->BeginScene(), S_OK);
    device()->EndScene();
}

TEST_F(FrameTest, RedoRequestRunsASecondFrame) {
    recording_process& top = push("Script");
    start_clock();
    RunState().redo_request = 1;
    RunFrameFpu(true);
    EXPECT_EQ(top.steps.size(), 2u);
    EXPECT_EQ(RunState().redo_request, 0);
}

TEST_F(FrameTest, LostDeviceEndsTheFrameUntilItCanBeReset) {
    recording_process& top = push("Script");
    start_clock();
    platform::testing::d3d9_lose_device(device());
    RunFrame(true);
    EXPECT_TRUE(top.steps.empty());
    EXPECT_TRUE(hooks.events.empty());

    // Once it may be reset, the shell resets it (in the current mode) and the frame goes on.
    platform::testing::d3d9_restore_device(device());
    RunFrame(true);
    EXPECT_EQ(hooks.events.front(), "reset_device(window)");
    EXPECT_EQ(input_shell.cursor_kinds, std::vector<int>{4});
    EXPECT_TRUE(shell.posted.empty());
    EXPECT_EQ(top.steps.size(), 1u);
}

TEST_F(FrameTest, DisplayModeRequestIsRetriedOnceAndReported) {
    push("Script");
    start_clock();
    struct Case {
        int32_t request, again;
        const char* reset;
        LPARAM full;
    };
    const Case cases[] = {
        {+1, 0, "reset_device(window)", 0},
        {-1, 0, "reset_device(full)", 1},
        {-1, -1, "reset_device(full)", 1},  // failed again: reported, not retried in a loop
    };
    for (const Case& c : cases) {
        hooks.events.clear();
        shell.posted.clear();
        RunState().display_mode_request = c.request;
        hooks.request_after_reset = c.again;
        RunFrame(true);
        EXPECT_EQ(hooks.events.front(), c.reset);
        ASSERT_EQ(shell.posted.size(), 1u);
        EXPECT_EQ(shell.posted[0].message, 1043u);
        EXPECT_EQ(shell.posted[0].wparam, 0u);
        EXPECT_EQ(shell.posted[0].lparam, c.full);
        EXPECT_EQ(RunState().display_mode_request, 0);
    }
}

TEST_F(FrameTest, HiddenWindowOrNoDeviceDoesNothingAfterTheClock) {
    recording_process& top = push("Script");
    start_clock();
    hooks.hidden = true;
    platform::testing::step_clock(10 * ms);
    RunFrame(true);
    EXPECT_TRUE(top.steps.empty());
    EXPECT_EQ(FrameClockState().last_frame_time, now());

    hooks.hidden = false;
    D3DApp::Destroy();
    RunFrame(true);
    EXPECT_TRUE(top.steps.empty());
}

TEST_F(FrameTest, PresentIsRefusedByTheDisguise) {
    push("Script");
    start_clock();
    hooks.may_present = false;
    RunFrame(true);
    EXPECT_EQ(hooks.events.back(), "before_present");
    // The scene was ended all the same.
    EXPECT_EQ(device()->BeginScene(), S_OK);
    device()->EndScene();
}

// ---- top-level draw list ----

struct toplevel_object : dunvel::camp::has_toplevel_draw_t {
    int draws = 0;
    void draw_toplevel() override { ++draws; }
};

TEST_F(FrameTest, UnregisteredTopLevelEntriesGoAtTheNextFrameWithoutOpenMenus) {
    push("Script");
    toplevel_object a, b;
    auto& list = TopLevelDrawList();
    list.push_back({1, &a, &dunvel::camp::has_toplevel_draw_t::trampoline});
    list.push_back({2, &b, &dunvel::camp::has_toplevel_draw_t::trampoline});
    list.push_back({3, &a, &dunvel::camp::has_toplevel_draw_t::trampoline});

    RunFrame(true);
    EXPECT_EQ(a.draws, 2);
    EXPECT_EQ(b.draws, 1);

    // The last entry of the object is the one cleared.
    EXPECT_TRUE(dunvel::camp::has_toplevel_draw_t::unregister(&a));
    EXPECT_EQ(list.back().draw, nullptr);
    EXPECT_NE(list.front().draw, nullptr);

    hooks.open_menus = 1;
    RunFrame(true);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(a.draws, 2);

    hooks.open_menus = 0;
    RunFrame(true);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(a.draws, 3);
    EXPECT_EQ(b.draws, 2);

    toplevel_object c;
    EXPECT_FALSE(dunvel::camp::has_toplevel_draw_t::unregister(&c));
}

// ---- frame rate and status ----

TEST_F(FrameTest, FrameRateCountsCompletedPeriods) {
    push("Script");
    RunFrame(true);
    const double start = FrameClockState().rate_period_start;
    EXPECT_GT(start, 0.0);
    EXPECT_EQ(FrameClockState().frames_in_this_period, 1);
    for (int i = 0; i < 9; ++i) {
        platform::testing::step_clock(100 * ms);
        RunFrame(true);
    }
    EXPECT_EQ(FrameClockState().frames_in_this_period, 10);
    platform::testing::step_clock(200 * ms);
    RunFrame(true);
    EXPECT_EQ(FrameClockState().frames_in_last_period, 10);
    EXPECT_EQ(FrameClockState().frames_in_this_period, 1);
    EXPECT_NEAR(FrameClockState().rate_period_length, 1.1, 1e-9);
}

TEST_F(FrameTest, StatusOverlayShowsRateScreenFormatsAndCursor) {
    push("Script");
    RunState().status_overlay = 1;
    FrameClockState().frames_in_last_period = 60;
    FrameClockState().rate_period_length = 1.0;
    FrameClockState().rate_period_start = 1e-9;
    input_shell.mouse = {12, -3};
    hooks.origin = {100, 50};
    hooks.scroll_lock = true;
    shell.screen = {1920, 1080};
    DrawStatusOverlay();
    ASSERT_EQ(hooks.status_texts.size(), 2u);
    const auto& shadow = hooks.status_texts[0];
    const auto& text = hooks.status_texts[1];
    EXPECT_EQ(shadow.colour, 0xFF000000u);
    EXPECT_EQ(shadow.x, 102);
    EXPECT_EQ(shadow.y, 52);
    EXPECT_EQ(text.colour, 0xFF00FF00u);
    EXPECT_EQ(text.x, 100);
    EXPECT_EQ(shadow.height, 15);  // sqrt(1920 / 1280) * 13
    EXPECT_EQ(text.text.rfind("FPS=60.00 REC\r\n1920x1080(Win:", 0), 0u) << text.text;
    EXPECT_NE(text.text.find(")\r\nX8R8G8B8(D24S8)\r\n(12,-3)"), std::string::npos) << text.text;

    hooks.status_texts.clear();
    hooks.status_font = false;  // no font: nothing more is drawn
    DrawStatusOverlay();
    EXPECT_EQ(hooks.status_texts.size(), 1u);
}

// ---- cursor ----

TEST_F(FrameTest, CursorAutoMoveStepsTowardsTheTargetEverySixtiethOfASecond) {
    push("Script");
    start_clock();
    hooks.cursor = {110, 60};  // screen
    hooks.client_origin = {10, 20};
    hooks.speed = 4;
    CursorAutoMove().target_x = 100;
    CursorAutoMove().target_y = 4;

    platform::testing::step_clock(20 * ms);  // one tick and a bit
    RunFrame(true);
    ASSERT_EQ(hooks.cursor_moves.size(), 1u);
    // From client (100, 40): step (0, -9) in y.
    EXPECT_EQ(hooks.cursor_moves[0].x, 110);
    EXPECT_EQ(hooks.cursor_moves[0].y, 51);

    // The user moves the mouse: cancelled.
    hooks.cursor = {300, 300};
    platform::testing::step_clock(20 * ms);
    RunFrame(true);
    EXPECT_EQ(hooks.cursor_moves.size(), 1u);
    EXPECT_EQ(CursorAutoMove().target_x, -1);
    EXPECT_EQ(CursorAutoMove().current_x, -1.0);
}

TEST_F(FrameTest, CursorAutoMoveLandsOnTheTargetAndStops) {
    push("Script");
    start_clock();
    hooks.cursor = {0, 0};
    hooks.speed = 2;
    CursorAutoMove().target_x = 3;
    CursorAutoMove().target_y = 0;
    platform::testing::step_clock(60 * ms);  // three ticks
    RunFrame(true);
    // 0 -> 1.5 (rounds to 2) -> step 0.75 < 1: exactly the target -> at the target: cancelled.
    ASSERT_EQ(hooks.cursor_moves.size(), 2u);
    EXPECT_EQ(hooks.cursor_moves[0].x, 2);
    EXPECT_EQ(hooks.cursor_moves[1].x, 3);
    EXPECT_EQ(CursorAutoMove().target_x, -1);

    // Switched off in the settings: cancelled without a move.
    CursorAutoMove().target_x = 50;
    CursorAutoMove().target_y = 50;
    hooks.auto_move = 0;
    RunFrame(true);
    EXPECT_EQ(hooks.cursor_moves.size(), 2u);
    EXPECT_EQ(CursorAutoMove().target_x, -1);
}

TEST_F(FrameTest, SoftwareCursorIsDrawnAtThePointerMinusTheHotSpot) {
    push("Script");
    start_clock();
    D3DTexture* arrow = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(32, 32, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &arrow), S_OK);
    hooks.soft_cursor = {arrow, {4, 6}};
    hooks.cursor = {40, 70};
    hooks.client_at_origin = false;
    hooks.client_origin = {10, 20};
    backend().log.clear();
    RunFrame(true);
    ASSERT_FALSE(backend().log.empty());
    const auto& draw = backend().log.back();
    ASSERT_EQ(draw.kind, platform::d3d9::draw_record_t::kind_t::draw);
    TVertex quad[4];
    std::memcpy(quad, draw.vertices.data(), sizeof quad);
    EXPECT_EQ(quad[0].x, 26.0f - 0.5f);  // 40 - 10 - 4
    EXPECT_EQ(quad[0].y, 44.0f - 0.5f);  // 70 - 20 - 6
    EXPECT_EQ(quad[3].x, 58.0f - 0.5f);
    EXPECT_EQ(quad[0].diffuse, 0xFFFFFFFFu);

    // Not over a dialog, and not off the client area.
    backend().log.clear();
    hooks.cursor = {5, 70};
    RunFrame(true);
    EXPECT_TRUE(backend().log.empty() || backend().log.back().kind != platform::d3d9::draw_record_t::kind_t::draw);
    arrow->Release();
}

}  // namespace
