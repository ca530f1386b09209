// The menu registry with test widgets and injected input: input needs a
// first draw, opposite keys cancel, repeats catch up, long cancel, the
// inactive window's pointer, balloons, focus moves and re-entrant changes.
#include "ui/registry.h"

#include "ui/grid_menu.h"

#include "engine/hook_slot.h"
#include "support/fake_input.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace menu2;

// Drives the menu registry one frame at a time with fake keys, pointer and services, and checks
// which widgets are drawn, get input and hold focus. The test widget records its calls, and its
// hooks let a test answer an event or change the registry in the middle of a walk. A widget gets
// input only if it was drawn in the previous frame, so most tests run one empty frame before
// pressing a key. The registry is a single shared object, which both fixtures reset around a test.
// The second fixture adds a null device to read the stencil state of grouped drawing.
struct test_widget : CWidget {
    using CWidget::CWidget;
    void Draw(bool mask) override {
        draws.push_back(mask);
        if (on_draw) on_draw(mask);
    }
    uint32_t Input(const InputEvent& event, uint32_t result) override {
        got.push_back(event);
        return on_input ? on_input(event, result) : result;
    }
    bool UsesLongCancel() override { return long_cancel != nullptr; }
    void OnFocus(bool f) override { focus_log.push_back(f); }

    // Presses (not repeats) of one id.
    int presses(Input_ID id) const {
        int n = 0;
        for (const InputEvent& e : got) n += e.id == id && (e.flags & EVENT_PRESS) && !(e.flags & EVENT_REPEAT);
        return n;
    }
    int repeats(Input_ID id) const {
        int n = 0;
        for (const InputEvent& e : got) n += e.id == id && (e.flags & EVENT_REPEAT);
        return n;
    }
    int count(Input_ID id) const {
        int n = 0;
        for (const InputEvent& e : got) n += e.id == id;
        return n;
    }

    std::vector<bool> draws;
    std::vector<InputEvent> got;
    std::vector<bool> focus_log;
    std::function<uint32_t(const InputEvent&, uint32_t)> on_input;
    std::function<void(bool)> on_draw;
    std::shared_ptr<CWidget::CLongCancel> long_cancel;
};

struct fake_services : registry_services_i {
    bool main_window_active() override { return active_window; }
    bool balloon_enable() override { return balloons; }
    int32_t balloon_time() override { return delay_ms; }
    // Leaves a line such as help@10,21/134217728 in made, so that a test can check text, rounded
    // position and style at once. The handle returned is only the address of token, not a real
    // balloon: it is good for comparing with null and handing back, and must not be read through.
    CBalloon* create_balloon(const std::string& text, long x, long y, uint32_t style, int32_t) override {
        made.push_back(text + "@" + std::to_string(x) + "," + std::to_string(y) + "/" + std::to_string(style));
        return reinterpret_cast<CBalloon*>(&token);
    }
    void add_balloon_flags(CBalloon*, uint32_t f) override { flags |= f; }
    void destroy_balloon(CBalloon*) override { ++destroyed; }

    bool active_window = true;
    bool balloons = true;
    int32_t delay_ms = 0;
    std::vector<std::string> made;
    uint32_t flags = 0;
    int destroyed = 0;
    alignas(16) char token[16] = {};
};

class registry : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is one object for the whole program, and a widget still listed here would
        // take input and focus from the test's own.
        ASSERT_TRUE(r().empty()) << "a widget outlived its test";
        r().reset_for_test();
        registry_services_hook.emplace(&set_registry_services, &services);
        // Both times are powers of two, as are the frame steps, so the clock adds up without
        // rounding and tests can compare at the exact moment a repeat falls due.
        input.repeat_delay = 0.5;
        input.repeat_interval = 0.125;
    }
    void TearDown() override {
        registry_services_hook.reset();
        r().reset_for_test();
    }
    static CWidgets& r() { return CWidgets::GetInstance(); }

    // One frame as the frame step runs it: update, draw, stamps.
    void frame(double dt = 0.125) {
        r().UpdateAll(dt);
        r().DrawAll();
        frame_stamps_t& s = r().stamps();
        // The stamps move only after the draw, which makes this frame's drawing the previous frame
        // for the next update. The counter steps over 0 when it wraps.
        s.previous = s.current;
        if (++s.current == 0) s.current = 1;
    }

    dunvel::testing::fake_input_devices input;
    dunvel::testing::fake_shell shell;
    fake_services services;
    std::optional<dunvel::scoped_hook> registry_services_hook;
};

TEST_F(registry, NoInputBeforeTheFirstDraw) {
    test_widget w;
    input.press(0x0D);
    frame();
    EXPECT_TRUE(w.got.empty()) << "not drawn in the previous frame";
    input.release(0x0D);
    frame();
    input.press(0x0D);
    frame();
    EXPECT_EQ(w.presses(INPUT_DECIDE), 1);
    EXPECT_EQ(w.got.back().flags & RESULT_DELIVERED, 0u);
}

TEST_F(registry, OppositeKeysCancelEachOther) {
    test_widget w;
    frame();
    // Virtual key codes: left with right, Enter with Escape, and the up arrow with 2 on the
    // numeric pad, which shows that opposites are matched by the input they stand for and not by
    // the key.
    const int pairs[][2] = {{0x25, 0x27}, {0x0D, 0x1B}, {0x26, 0x62}};
    for (const auto& p : pairs) {
        w.got.clear();
        input.press(p[0]);
        input.press(p[1]);
        frame();
        frame();
        input.release_all();
        frame();
        for (const InputEvent& e : w.got) EXPECT_EQ(e.id, INPUT_MOUSE_MOVE) << p[0] << "+" << p[1] << " gave " << e.id;
    }
}

TEST_F(registry, RepeatsCatchUpByHalfTheirLateness) {
    test_widget w;
    frame();
    input.press(0x28);
    frame(0.125);  // now 0.25: press, next repeat at 0.75
    EXPECT_EQ(w.presses(INPUT_DOWN), 1);
    frame(0.25);  // 0.5
    EXPECT_EQ(w.repeats(INPUT_DOWN), 0);
    frame(0.5);  // 1.0: late by 0.25, next = 0.75 + 0.125 + 0.125 = 1.0
    // Plain steps of 0.125 would have made repeats due at 0.75, 0.875 and 1.0 by now, yet one is
    // sent. Half the lateness is forgiven, and the next frame sends the one now due at 1.0.
    EXPECT_EQ(w.repeats(INPUT_DOWN), 1);
    frame(0.0625);  // 1.0625 >= 1.0
    EXPECT_EQ(w.repeats(INPUT_DOWN), 2);  // next = 1.0 + 0.125 + 0.03125 = 1.15625
    frame(0.0625);  // 1.125
    EXPECT_EQ(w.repeats(INPUT_DOWN), 2);
    frame(0.0625);  // 1.1875
    EXPECT_EQ(w.repeats(INPUT_DOWN), 3);
    input.release(0x28);
    frame();
    EXPECT_EQ(w.got.back().id, INPUT_DOWN);
    EXPECT_EQ(w.got.back().flags & (EVENT_PRESS | EVENT_REPEAT), 0u) << "a release";
}

TEST_F(registry, SpendingTheLongCancelMarksTheLiveTimerSpent) {
    test_widget w;
    frame();
    SpendLongCancel();
    EXPECT_EQ(LiveLongCancel(), nullptr) << "no live timer: nothing is made";
    AttachLongCancel(w.long_cancel, true);
    ASSERT_NE(LiveLongCancel(), nullptr);
    EXPECT_EQ(LiveLongCancel()->state, 0);
    SpendLongCancel();
    // State is 0 for a new timer, 1 for a spent one and -1 for an idle one. The infinite deadline
    // means that no clock time can reach it, so a spent timer cannot fire however long the key is
    // held.
    EXPECT_EQ(LiveLongCancel()->state, 1);
    EXPECT_TRUE(std::isinf(LiveLongCancel()->deadline));

    // A release makes it idle again.
    input.press(0x1B);
    frame();
    input.release(0x1B);
    frame();
    EXPECT_EQ(LiveLongCancel()->state, -1);
    AttachLongCancel(w.long_cancel, false);
}

TEST_F(registry, LongCancelFiresOnReleaseOrAtHalfASecondOnce) {
    test_widget w;
    frame();
    // A timer made while cancel is held (the press that opened the menu)
    // does not fire for that hold.
    input.press(0x1B);
    AttachLongCancel(w.long_cancel, true);
    // Six frames of 0.125 make 0.75 seconds, well past the half second, so silence here comes from
    // the timer having been attached during the hold and not from too short a wait.
    for (int i = 0; i < 6; ++i) frame();
    input.release(0x1B);
    frame();
    EXPECT_EQ(w.presses(INPUT_CANCEL), 0);

    // A short press: one cancel, on release.
    w.got.clear();
    input.press(0x1B);
    frame();
    frame();
    EXPECT_EQ(w.count(INPUT_CANCEL), 0) << "nothing while held";
    input.release(0x1B);
    frame();
    EXPECT_EQ(w.presses(INPUT_CANCEL), 1);

    // A long hold: one cancel at 0.5 s, nothing on release.
    w.got.clear();
    input.press(0x1B);
    for (int i = 0; i < 4; ++i) frame();  // 0, 0.125, 0.25, 0.375 after the press
    EXPECT_EQ(w.count(INPUT_CANCEL), 0);
    frame();  // 0.5
    EXPECT_EQ(w.presses(INPUT_CANCEL), 1);
    for (int i = 0; i < 4; ++i) frame();
    input.release(0x1B);
    frame();
    frame();
    EXPECT_EQ(w.count(INPUT_CANCEL), 1) << "no second press, no release";

    // Spent by a caller: the next hold does not fire until released once.
    AttachLongCancel(w.long_cancel, false);
    EXPECT_EQ(LiveLongCancel(), nullptr);
}

// A cancel whose press went to a menu without the long cancel (it closed,
// and the menu made in its place uses it) is not fired again when let go.
TEST_F(registry, ACancelAlreadyPressedIsNotFiredAgainByTheLongCancelsRelease) {
    auto first = std::make_unique<test_widget>();
    frame();
    input.press(0x1B);
    frame();
    EXPECT_EQ(first->presses(INPUT_CANCEL), 1);
    // The next menu is made in the same frame, after the update, and drawn.
    first.reset();
    test_widget next;
    AttachLongCancel(next.long_cancel, true);
    // These lines do the draw and stamp half of frame() without an update, so next counts as drawn
    // in the previous frame and can be given the release; otherwise the test would pass merely
    // because it got no input.
    r().DrawAll();
    frame_stamps_t& s = r().stamps();
    s.previous = s.current;
    ++s.current;
    input.release(0x1B);
    frame();
    frame();
    EXPECT_EQ(next.presses(INPUT_CANCEL), 0);

    // Its own short press still fires on release.
    input.press(0x1B);
    frame();
    input.release(0x1B);
    frame();
    EXPECT_EQ(next.presses(INPUT_CANCEL), 1);
    AttachLongCancel(next.long_cancel, false);
}

TEST_F(registry, InactiveWindowReportsTheUnsetPointerOnce) {
    test_widget w;
    shell.mouse = {40, 50};
    frame();
    frame();
    w.got.clear();
    services.active_window = false;
    frame();
    frame();
    ASSERT_EQ(w.count(INPUT_MOUSE_MOVE), 1);
    EXPECT_EQ(w.got[0].x, NOT_SET);
    EXPECT_EQ(w.got[0].y, NOT_SET);
    EXPECT_EQ(NOT_SET, int32_t(0x80000000u));
}

TEST_F(registry, AnyChangeDropsTheBalloonEvenAPendingOne) {
    auto a = std::make_unique<test_widget>();
    services.delay_ms = 250;
    const uint32_t n = r().RequestBalloon("help", 10.4f, 20.6f, {0, 1, false});
    ASSERT_NE(n, 0u);
    ASSERT_TRUE(r().pending_balloon);
    test_widget b;  // a change while the balloon waits
    frame();
    EXPECT_FALSE(r().pending_balloon);
    EXPECT_TRUE(services.made.empty());

    services.delay_ms = 0;
    // Asked for after the frame that took in b's arrival, so that change no longer counts against
    // it. With no delay it shows in the very next frame, at 10.4 and 20.6 rounded to 10 and 21.
    const uint32_t m = r().RequestBalloon("help", 10.4f, 20.6f, {0, 1, false});
    frame();
    ASSERT_TRUE(r().shown_balloon);
    EXPECT_EQ(r().shown_balloon_number, m);
    EXPECT_EQ(services.made, (std::vector<std::string>{"help@10,21/134217728"}));
    EXPECT_EQ(services.flags, 0x1000000u | 4u);
    a.reset();
    frame();
    EXPECT_FALSE(r().shown_balloon);
    EXPECT_EQ(services.destroyed, 1);

    EXPECT_EQ(r().RequestBalloon("", 0, 0, {}), 0u) << "no text, no balloon";
    services.balloons = false;
    EXPECT_EQ(r().RequestBalloon("x", 0, 0, {}), 0u);
}

TEST_F(registry, WithdrawingByNumberTouchesOnlyThatBalloon) {
    test_widget w;
    services.delay_ms = 1000;
    const uint32_t n = r().RequestBalloon("a", 0, 0, {});
    r().WithdrawBalloon(n + 1);
    EXPECT_TRUE(r().pending_balloon);
    r().WithdrawBalloon(n);
    EXPECT_FALSE(r().pending_balloon);
}

TEST_F(registry, FocusNextMenuWrapsAmongEnabledGridMenusOfTheGroup) {
    CMenu2 a, b, c;  // creation numbers rise; c is in front
    ASSERT_LT(a.creation_number, b.creation_number);
    EXPECT_EQ(r().FocusNextMenu(&c), &a) << "the largest wraps to the smallest";
    EXPECT_EQ(r().front(), &a);
    EXPECT_EQ(r().FocusNextMenu(&a), &b);
    EXPECT_EQ(r().FocusPreviousMenu(&b), &a);
    EXPECT_EQ(r().FocusPreviousMenu(&a), &c) << "the smallest wraps to the largest";
    b.enabled = false;
    c.enabled = false;
    EXPECT_EQ(r().FocusNextMenu(&a), &a) << "the only enabled one is itself";
    EXPECT_EQ(r().front(), &a);
    test_widget plain;  // not a grid menu: never chosen
    r().Locate(&a);
    EXPECT_EQ(r().FocusNextMenu(nullptr), &a);
}

TEST_F(registry, GroupsStackAndFocusFollowsTheFront) {
    test_widget a, b;
    frame();
    EXPECT_EQ(r().focused, &b);
    EXPECT_TRUE(a.group_active);
    // Takes a out of the group it shared with b and sets it in a group of its own in front. Only
    // the front group is active after the next frame, so b loses focus, yet both menus are now the
    // top of their groups.
    r().NewGroup(&a);
    frame();
    EXPECT_EQ(r().front(), &a) << "a new group lands in front";
    EXPECT_TRUE(a.group_active);
    EXPECT_FALSE(b.group_active);
    EXPECT_EQ(b.focus_log, (std::vector<bool>{true, false}));
    EXPECT_TRUE(a.IsGroupTop());
    EXPECT_TRUE(b.IsGroupTop());
    r().ActivateGroup(&b);
    frame();
    EXPECT_EQ(r().front(), &b);
    a.enabled = false;
    EXPECT_FALSE(r().Locate(&a)) << "a disabled menu cannot come to the front";
}

TEST_F(registry, SetActiveRaisesTheFirstEnabledMenu) {
    CMenu2 a, b;
    b.SetActive(false);
    EXPECT_FALSE(b.IsCovered());
    r().Locate(&a);
    frame();
    b.SetActive(true);
    frame();
    EXPECT_EQ(r().front(), &a) << "the first enabled one, front to back, is already in front";
    // More than a query: it is the sole call between the two checks of front, which was a before
    // it and is b after, so a covered menu that asks also comes forward.
    EXPECT_TRUE(b.IsCovered());
    EXPECT_EQ(r().front(), &b);
}

TEST_F(registry, MenusMadeOrDestroyedInInputAreVisitedOnce) {
    auto back = std::make_unique<test_widget>();
    test_widget front;
    std::unique_ptr<test_widget> made;
    int calls = 0;
    // Changes the list in the middle of the input walk, adding one widget and destroying another.
    // The walk has to start over after that without handing the same event to this widget again.
    front.on_input = [&](const InputEvent&, uint32_t result) {
        ++calls;
        if (!made) made = std::make_unique<test_widget>();
        back.reset();
        return result;
    };
    frame();
    input.press(0x26);
    frame();
    EXPECT_EQ(calls, 1) << "the restarted walk skips the front menu";
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->got.empty()) << "a new menu was not drawn yet";
    EXPECT_EQ(back, nullptr);
}

TEST_F(registry, ConsumedEventsStopAndTheResultWordTravels) {
    test_widget a, b;  // b in front
    std::vector<uint32_t> seen;
    b.on_input = [&](const InputEvent&, uint32_t result) {
        seen.push_back(result);
        return result | RESULT_HANDLED;
    };
    a.on_input = [&](const InputEvent&, uint32_t result) {
        seen.push_back(result);
        return result | RESULT_CONSUMED;
    };
    frame();
    input.press(0x0D);
    frame();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], 0u);
    // The front widget starts with 0 and its returned word is passed on to the one behind. b sets
    // only the handled bit, so the delivered bit is added by the registry between the two.
    EXPECT_EQ(seen[1], RESULT_HANDLED | RESULT_DELIVERED);
}

TEST_F(registry, HoverCursorGoesToTheFirstMenuWithAHook) {
    test_widget w;
    w.on_input = [](const InputEvent&, uint32_t r) { return r | RESULT_MOUSE_OVER; };
    std::vector<bool> hook;
    w.ChangeMouseCursor = [&](bool on) {
        hook.push_back(on);
        return on;
    };
    frame();
    shell.mouse = {5, 5};
    frame();
    EXPECT_EQ(hook, (std::vector<bool>{true}));
    EXPECT_EQ(r().cursor_owner, &w);
    // Without the hook the result no longer carries the mouse-over bit, and the move to 6, 6 gives
    // the registry an event to notice it by; the owner is then told false and forgotten.
    w.on_input = nullptr;
    shell.mouse = {6, 6};
    frame();
    EXPECT_EQ(hook, (std::vector<bool>{true, false}));
    EXPECT_EQ(r().cursor_owner, nullptr);
    EXPECT_EQ(services.cursor_kind(), 1);
}

TEST_F(registry, DrawPassesGoBackToFrontAndSkipHiddenOrLowGroups) {
    std::vector<std::string> order;
    test_widget a, b, c;
    a.on_draw = [&](bool) { order.push_back("a"); };
    b.on_draw = [&](bool) { order.push_back("b"); };
    c.on_draw = [&](bool) { order.push_back("c"); };
    b.visible = false;
    frame();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(r().CountDrawGroups(), 1);
    order.clear();
    r().NewGroup(&a);
    // Groups below this number are left out of the draw, so c is skipped here although it is
    // visible.
    r().minimum_group = a.group;
    frame();
    EXPECT_EQ(order, (std::vector<std::string>{"a"}));
}

TEST_F(registry, CreationNumbersRestartWhenTheLastWidgetGoes) {
    {
        test_widget a, b;
        EXPECT_EQ(b.creation_number, a.creation_number + 1);
    }
    test_widget c;
    EXPECT_EQ(c.creation_number, 1u);
}

class registry_stencil : public dunvel::testing_support::null_device_test {
protected:
    void SetUp() override {
        null_device_test::SetUp();
        ASSERT_TRUE(CWidgets::GetInstance().empty());
        CWidgets::GetInstance().reset_for_test();
    }
    void TearDown() override {
        CWidgets::GetInstance().reset_for_test();
        null_device_test::TearDown();
    }
};

TEST_F(registry_stencil, TwoGroupsDrawAMaskPassThenAColourPass) {
    CWidgets& r = CWidgets::GetInstance();
    test_widget back, front;
    r.NewGroup(&front);
    std::vector<std::string> log;
    // Makes a hook that notes the pass and the stencil reference and function in force while the
    // widget draws. The name is captured by value because the parameter is gone once record
    // returns; log stays a reference.
    const auto record = [&](const char* name) {
        return [&, name](bool mask) {
            log.push_back(std::string(name) + (mask ? " mask " : " colour ") + std::to_string(render(D3DRS_STENCILREF)) +
                          " " + std::to_string(render(D3DRS_STENCILFUNC)));
        };
    };
    back.on_draw = record("back");
    front.on_draw = record("front");
    const auto before = dump();
    r.DrawAll();
    EXPECT_EQ(r.stencil_probe, 1) << "the device's D24S8 buffer has stencil";
    EXPECT_EQ(r.stencil_maximum, 255);
    // Function 8 is always and 7 is greater-or-equal, with the reference on the left. In the
    // colour pass a pixel holding the front group's 255 fails 253 >= 255, so the back group leaves
    // it to the front one, while a pixel holding 253 passes.
    EXPECT_EQ(log, (std::vector<std::string>{"back mask 253 8", "front mask 255 8", "back colour 253 7",
                                             "front colour 253 8"}));
    EXPECT_TRUE(dump() == before) << "every state comes back";
    size_t stencil_clears = 0;
    for (const auto& rec : backend->log) {
        stencil_clears += rec.kind == platform::d3d9::draw_record_t::kind_t::clear && (rec.flags & D3DCLEAR_STENCIL);
    }
    EXPECT_EQ(stencil_clears, 2u);

    log.clear();
    r.stamps().previous = r.stamps().current++;
    r.ActivateGroup(&back);
    r.NewGroup(&back);  // both groups again, back now in front
    // A group whose only widget is hidden does not count, which brings the draw down to one group;
    // reference 0 and function 8 are Direct3D's own defaults.
    back.visible = false;
    r.DrawAll();
    EXPECT_EQ(log, (std::vector<std::string>{"front colour 0 8"})) << "one group: the plain pass, no stencil";
}

}  // namespace
