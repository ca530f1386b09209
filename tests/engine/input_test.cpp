/*
 * Turns simulated keyboard, pad, wheel and mouse states into input records and checks the
 * directions, repeat events, counters and cursor visibility that come out. The fixture owns fake
 * devices and a fake shell; a test changes their fields, calls update() on a cursor_t and reads
 * the fields it filled. Tests about presses and repeats go through step(), because an event
 * depends on the previous poll as well as the current one. The configurable key stacks are shared
 * by the whole process, so they are emptied around each test. Later tests cover the key helpers,
 * the pad records and the list that decides which cursor owns the mouse.
 */
#include "engine/input.h"

#include "platform/win32/win32_input.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace dunvel::input_info {
namespace {

class InputRecord : public ::testing::Test {
protected:
    // key_stacks() returns state that outlives the fixture. Emptying it on both sides keeps a test
    // from inheriting another's keys and from leaving its own behind.
    void SetUp() override { key_stacks() = {}; }
    void TearDown() override { key_stacks() = {}; }

    // One poll of the devices (the current state becomes the previous one)
    // followed by an update with the state set by `change`.
    template <class Change> void step(Change&& change) {
        // The roll must come before the change. Made earlier, the change would be in both the
        // previous and the current state, and a press would look like a held key.
        devices.next_frame();
        change();
        cursor.update();
    }

    // Right thumb stick at `degrees` clockwise from up, deflected by `magnitude`.
    void set_right_stick(double degrees, double magnitude) {
        // An existing pad is kept, so triggers or flags that a test has already set survive a
        // later stick move.
        if (!devices.xinput) devices.xinput = DIApplication::xinput_pad_t{};
        const double a = degrees * std::numbers::pi / 180.0;
        // Sine goes to X and cosine to Y because the angle starts at up and runs clockwise: 90
        // degrees at magnitude 1 gives X = 32767, Y = 0, which is right.
        devices.xinput->current.Gamepad.sThumbRX = static_cast<SHORT>(std::lround(32767 * magnitude * std::sin(a)));
        devices.xinput->current.Gamepad.sThumbRY = static_cast<SHORT>(std::lround(32767 * magnitude * std::cos(a)));
    }

    // The fakes are declared before the cursor, so they exist when it is constructed and are
    // destroyed after it.
    testing::fake_input_devices devices;
    testing::fake_shell shell;
    cursor_t cursor;
};

// The index counts eighths of a turn clockwise from up; the cardinal is the nearest even index.
// Diagonals resolve differently by source: arrows take the vertical part (up and right: index 1,
// cardinal 0), while a numpad diagonal goes one step clockwise (numpad 9: index 1, cardinal 2;
// numpad 7: index 7, cardinal 0).
TEST_F(InputRecord, KeysGiveDirectionsOppositesCancelAndANumpadDirectionCountsOnlyAlone) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        int index;  // -1: no direction
        int cardinal;
    };
    const Case cases[] = {
        {"nothing", {}, -1, -1},
        {"left and right", {VK_LEFT, VK_RIGHT}, -1, -1},
        {"up and down", {VK_UP, VK_DOWN}, -1, -1},
        {"up", {VK_UP}, 0, 0},
        {"up and right", {VK_UP, VK_RIGHT}, 1, 0},
        {"right", {VK_RIGHT}, 2, 2},
        {"down and right", {VK_DOWN, VK_RIGHT}, 3, 4},
        {"down and left", {VK_DOWN, VK_LEFT}, 5, 4},
        {"left", {VK_LEFT}, 6, 6},
        {"up and left", {VK_UP, VK_LEFT}, 7, 0},
        {"left, right and up", {VK_LEFT, VK_RIGHT, VK_UP}, 0, 0},
        {"numpad 8 alone", {VK_NUMPAD8}, 0, 0},
        {"numpad 9 alone", {VK_NUMPAD9}, 1, 2},
        {"numpad 3 alone", {VK_NUMPAD3}, 3, 4},
        {"numpad 1 alone", {VK_NUMPAD1}, 5, 6},
        {"numpad 7 alone", {VK_NUMPAD7}, 7, 0},
        {"numpad 8 and 6", {VK_NUMPAD8, VK_NUMPAD6}, -1, -1},
        {"numpad 6 and arrow down", {VK_NUMPAD6, VK_DOWN}, 4, 4},
        {"numpad 3 while left and right cancel", {VK_NUMPAD3, VK_LEFT, VK_RIGHT}, 3, 4},
    };
    for (const auto& c : cases) {
        // A new cursor for each case, since a record keeps its last index when the keys are
        // released. The devices are shared between cases and have to be released by hand.
        cursor_t fresh;
        devices.release_all();
        for (int key : c.keys) devices.press(key);
        fresh.update();
        const direction_t& keys = fresh.keys;
        if (c.index < 0) {
            EXPECT_EQ(keys.source, -1) << c.what;
            // Event 0 means there is no direction at all, unlike -1, which is reported for a held
            // direction with nothing new.
            EXPECT_EQ(keys.event, 0) << c.what;
            continue;
        }
        // Source 1 stands for keys and 2 for a stick; -1 means that nothing is deflected or
        // pressed.
        EXPECT_EQ(keys.source, 1) << c.what;
        EXPECT_EQ(keys.index, c.index) << c.what;
        EXPECT_EQ(keys.cardinal, c.cardinal) << c.what;
        EXPECT_EQ(keys.magnitude, 1.0f) << c.what;
        // The sticks are at rest here, so the combined direction has to follow the keys.
        EXPECT_EQ(fresh.direction.index, c.index) << c.what;
    }
}

TEST_F(InputRecord, ArrowKeysSetTheAngleANumpadDirectionLeavesIt) {
    step([&] { devices.press(VK_DOWN); });
    EXPECT_FLOAT_EQ(cursor.keys.angle, static_cast<float>(std::numbers::pi));
    // The arrow is released first because a numpad key counts only without a direction from the
    // arrows. Numpad 9 moves the index to 1, but the angle stays at pi from the arrow.
    step([&] {
        devices.release_all();
        devices.press(VK_NUMPAD9);
    });
    EXPECT_EQ(cursor.keys.index, 1);
    EXPECT_FLOAT_EQ(cursor.keys.angle, static_cast<float>(std::numbers::pi));
    step([&] { devices.release_all(); });
    EXPECT_EQ(cursor.keys.source, -1);
    EXPECT_EQ(cursor.keys.index, 1);  // kept from the last direction
    // Since the index survives the release, source or magnitude has to be consulted to learn
    // whether a direction is active.
    EXPECT_EQ(cursor.keys.magnitude, 0.0f);
}

TEST_F(InputRecord, KeyStacksReplaceTheArrowAndNumpadKeys) {
    // The second entry of a direction set is up: W gives index 0.
    key_stacks().directions.push_back({'A', 'W', 'D', 'S'});
    step([&] { devices.press('W'); });
    EXPECT_EQ(cursor.keys.index, 0);
    step([&] {
        devices.release_all();
        devices.press(VK_UP);
    });
    EXPECT_EQ(cursor.keys.source, -1);  // the arrows no longer count

    // The direction set pushed above stays in force. In a numpad set the second entry is the
    // up-right diagonal, so E gives index 1.
    key_stacks().numpad.push_back({'Q', 'E', 'C', 'Z'});
    step([&] {
        devices.release_all();
        devices.press('E');
    });
    EXPECT_EQ(cursor.keys.index, 1);
    step([&] {
        devices.release_all();
        devices.press(VK_NUMPAD8);  // with both stacks, straights come from the direction keys
    });
    EXPECT_EQ(cursor.keys.source, -1);
}

// Event values for a direction: 2 is a new press, 1 a repeat, -1 held without a repeat. Time comes
// from the fake clock alone, so the test does not sleep.
TEST_F(InputRecord, HeldKeysRepeatOnTheInputClock) {
    // repeat_delay 0.5 s, repeat_interval 0.1 s
    struct Tick {
        double clock;
        int event;
    };
    devices.clock = 10.0;
    step([&] { devices.press(VK_RIGHT); });
    EXPECT_EQ(cursor.keys.event, 2);
    EXPECT_EQ(cursor.direction.event, 2);
    // The press at 10.0 makes the first repeat due at 10.5, and the clock has to pass that time:
    // 10.5 gives nothing, 10.51 repeats. The following repeat is still absent at 10.6 and has come
    // by 10.62; 10.7 is too early for another.
    for (const Tick tick : {Tick{10.3, -1}, {10.5, -1}, {10.51, 1}, {10.55, -1}, {10.6, -1}, {10.62, 1}, {10.7, -1}}) {
        step([&] { devices.clock = tick.clock; });
        EXPECT_EQ(cursor.keys.event, tick.event) << tick.clock;
    }
    // Right is still held, so adding down turns index 2 into the diagonal 3.
    step([&] { devices.press(VK_DOWN); });  // a change of direction is no new press
    EXPECT_EQ(cursor.keys.index, 3);
    EXPECT_EQ(cursor.keys.event, -1);
    // One poll with nothing held is needed between the two directions. Without it, left would be
    // another change of direction and not a press.
    step([&] { devices.release_all(); });
    step([&] { devices.press(VK_LEFT); });
    EXPECT_EQ(cursor.keys.event, 2);
}

TEST_F(InputRecord, StickSectorsAreShiftedPastTheAxes) {
    struct Case {
        double degrees;
        int index;
        int cardinal;
    };
    // Index edges at 22 + 45k degrees (up spans -23..22), cardinal edges at 44 + 90k.
    const Case cases[] = {
        {0.0, 0, 0},   {21.9, 0, 0},  {22.1, 1, 0},  {43.9, 1, 0},  {44.1, 1, 2},
        {66.9, 1, 2},  {67.1, 2, 2},  {180.0, 4, 4}, {313.9, 7, 6}, {314.1, 7, 0},
        {336.9, 7, 0}, {337.1, 0, 0}, {-0.1, 0, 0},
    };
    // For example 22.1 degrees is past the first index edge (index 1) but not past the first
    // cardinal edge at 44, so the cardinal is still 0. At 337.1 the last index edge, 22 + 315, is
    // passed and the index wraps to 0.
    for (const auto& c : cases) {
        cursor_t fresh;
        set_right_stick(c.degrees, 0.9);
        fresh.update();
        EXPECT_EQ(fresh.right_stick.source, 2) << c.degrees;
        EXPECT_EQ(fresh.right_stick.index, c.index) << c.degrees;
        EXPECT_EQ(fresh.right_stick.cardinal, c.cardinal) << c.degrees;
        // Angles are reported from 0 up to but not including a full turn. The case at -0.1 degrees
        // has a slightly negative X and must come out just below two pi, not below zero.
        EXPECT_GE(fresh.right_stick.angle, 0.0f) << c.degrees;
        EXPECT_LT(fresh.right_stick.angle, 2 * std::numbers::pi_v<float>) << c.degrees;
        // Rounding to SHORT moves each axis by at most half a unit in 32767, well within this
        // tolerance.
        EXPECT_NEAR(fresh.right_stick.magnitude, 0.9f, 1e-4f) << c.degrees;
    }
}

TEST_F(InputRecord, LeftStickIsNormalisedPerSideWithUpPositiveAndHasADeadZone) {
    // Unequal sides show which limit is used as the divisor: 401 / 1000 is 0.401 and counts, and
    // -201 / 500 is 0.402 and counts too. Divided by 1000, the latter would be 0.201 and fall in
    // the dead zone.
    devices.axis_min = -500;
    devices.axis_max = 1000;
    struct Case {
        LONG x, y;
        int index;  // -1: none
    };
    const Case cases[] = {
        {400, 0, -1},   // exactly 0.4: inside the dead zone
        {401, 0, 2},    // right
        {-201, 0, 6},   // 201 / 500 on the negative side: left
        {-200, 0, -1},
        {0, -300, 0},   // axis up is negative: up
        {0, 500, 4},
        {0, 0, -1},
    };
    for (const auto& c : cases) {
        cursor_t fresh;
        devices.pad.joystate.lX = c.x;
        devices.pad.joystate.lY = c.y;
        fresh.update();
        if (c.index < 0) {
            EXPECT_EQ(fresh.stick.source, -1) << c.x << "," << c.y;
            // Inside the dead zone the magnitude is reported as 0, not as the small deflection
            // that was measured.
            EXPECT_EQ(fresh.stick.magnitude, 0.0f) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(fresh.stick.source, 2) << c.x << "," << c.y;
            EXPECT_EQ(fresh.stick.index, c.index) << c.x << "," << c.y;
        }
    }
}

TEST_F(InputRecord, StickRepeatCountsAPreviousDeflectionInsideTheDeadZoneAsReleased) {
    devices.clock = 1.0;
    step([&] { devices.pad.joystate.lX = 300; });
    EXPECT_EQ(cursor.stick.source, -1);
    // The stick was already off centre in the previous poll, but 300 did not count as a direction,
    // so this is a press.
    step([&] { devices.pad.joystate.lX = 900; });
    EXPECT_EQ(cursor.stick.event, 2);
    step([&] { devices.clock = 1.2; });
    EXPECT_EQ(cursor.stick.event, -1);
    // The press came at 1.0, so with the 0.5 s delay 1.6 is late enough for a repeat and 1.2 was
    // not.
    step([&] { devices.clock = 1.6; });
    EXPECT_EQ(cursor.stick.event, 1);
}

// Whichever source gave the direction first keeps it while it stays active, and the other takes
// over only when it ends. This works both ways: stick right outlasts the up key, then up outlasts
// stick left.
TEST_F(InputRecord, TheCombinedDirectionKeepsTheSourceInUse) {
    step([&] { devices.pad.joystate.lX = 900; });  // stick right
    EXPECT_EQ(cursor.direction.source, 2);
    step([&] { devices.press(VK_UP); });
    EXPECT_EQ(cursor.direction.source, 2);
    EXPECT_EQ(cursor.direction.index, 2);
    // Up is still held from the step before, so centring the stick hands the direction to the keys
    // at once.
    step([&] { devices.pad.joystate.lX = 0; });
    EXPECT_EQ(cursor.direction.source, 1);
    EXPECT_EQ(cursor.direction.index, 0);
    step([&] { devices.pad.joystate.lX = -900; });
    EXPECT_EQ(cursor.direction.source, 1);
    EXPECT_EQ(cursor.direction.index, 0);
    step([&] { devices.release_all(); });
    EXPECT_EQ(cursor.direction.source, 2);
    EXPECT_EQ(cursor.direction.index, 6);
}

TEST_F(InputRecord, TriggerAxisAndRightStickNeedAnXInputPad) {
    struct Case {
        BYTE left, right;
        int state;
        float value;
    };
    // The value is (left - right) / 255, so equal pulls cancel to 0. The state needs more than a
    // tenth either way: 25 / 255 is 0.098 and gives -1, 26 / 255 is 0.102 and gives 2. The value
    // is still reported when the state is -1.
    const Case cases[] = {{255, 0, 2, 1.0f}, {0, 200, 2, -200.0f / 255}, {20, 0, -1, 20.0f / 255},
                          {26, 0, 2, 26.0f / 255}, {25, 0, -1, 25.0f / 255}, {100, 100, -1, 0.0f}};
    devices.xinput = DIApplication::xinput_pad_t{};
    for (const auto& c : cases) {
        devices.xinput->current.Gamepad.bLeftTrigger = c.left;
        devices.xinput->current.Gamepad.bRightTrigger = c.right;
        cursor.update();
        EXPECT_EQ(cursor.trigger_state, c.state) << int(c.left) << "-" << int(c.right);
        EXPECT_FLOAT_EQ(cursor.trigger, c.value) << int(c.left) << "-" << int(c.right);
    }
    // The stick is deflected before the pad goes away, so the checks below show that its old
    // direction is cleared.
    set_right_stick(90.0, 1.0);
    cursor.update();
    EXPECT_EQ(cursor.right_stick.index, 2);
    devices.xinput.reset();
    cursor.update();
    EXPECT_EQ(cursor.trigger_state, -1);
    EXPECT_EQ(cursor.trigger, 0.0f);
    EXPECT_EQ(cursor.right_stick.source, -1);
    // Losing the pad resets the index to -1, unlike released keys, which keep theirs. The angle
    // becomes NaN and has to be tested with isnan, as it compares unequal even to itself.
    EXPECT_EQ(cursor.right_stick.index, -1);
    EXPECT_TRUE(std::isnan(cursor.right_stick.angle));
    EXPECT_TRUE(std::isinf(cursor.right_stick.next_repeat));
}

TEST_F(InputRecord, WheelNotchesAreCountedOnlyWithTheSettingOn) {
    devices.wheel_step = 120;
    devices.wheel_reset = 0;
    devices.wheel_delta = 130;
    cursor.update();
    EXPECT_EQ(cursor.wheel_total, 0);  // setting off
    EXPECT_EQ(cursor.wheel_notches, 0);

    shell.wheel = true;
    struct Step {
        int delta, notches, accumulator;
    };
    // A notch needs more than wheel_step: 100 waits in the accumulator, 30 more makes 130 and
    // counts, and the excess of 10 is dropped. Exactly -120 stays uncounted. Notches going down
    // also add to the count within an update's result only when the step is passed.
    for (const Step s : {Step{130, 1, 0}, {100, 1, 100}, {30, 2, 0}, {-130, 1, 0}, {-120, 1, -120}}) {
        devices.wheel_delta = s.delta;
        cursor.update();
        EXPECT_EQ(cursor.wheel_notches, s.notches) << s.delta;
        EXPECT_EQ(cursor.wheel_accumulator, s.accumulator) << s.delta;
    }
    // The total sums the raw deltas, counted as notches or not, and leaves out the 130 that
    // arrived while the setting was off.
    EXPECT_EQ(cursor.wheel_total, 130 + 100 + 30 - 130 - 120);
}

TEST_F(InputRecord, CountersSkipZeroWhenTheyWrap) {
    // A plain increment from -1 would give 0; both counters have to step over it to 1.
    cursor.stamp = -1;
    cursor.update_count = -1;
    EXPECT_EQ(cursor.update(), 1);
    EXPECT_EQ(cursor.update_count, 1);
    EXPECT_EQ(cursor.update(), 2);
}

// position() and inside() poll the mouse only if the cursor was updated since the last poll;
// otherwise they answer from the stored value. Pixel coordinates are moved to the pixel centre, so
// 160 becomes 160.5.
TEST_F(InputRecord, MousePositionIsPolledOncePerUpdateAndTestedAgainstTheViewport) {
    shell.viewport = {160, 0, 1120, 720};
    EXPECT_TRUE(std::isnan(cursor.value.first.x));  // until the first poll
    shell.mouse = {160, 719};
    EXPECT_EQ(cursor.position().x, 160.5f);
    EXPECT_EQ(cursor.position().y, 719.5f);
    EXPECT_TRUE(cursor.inside());
    shell.mouse = {600, 300};
    EXPECT_EQ(cursor.position().x, 160.5f);  // same stamp: not polled again
    cursor.update();
    EXPECT_EQ(cursor.position().x, 600.5f);
    // Taken after position() has polled the move to 600, so only the next poll could change it.
    const int moves = cursor.mouse_moves;
    cursor.update();
    EXPECT_TRUE(cursor.inside());
    EXPECT_EQ(cursor.mouse_moves, moves);  // polled, not moved

    // The viewport holds edges, not a size, and the right and bottom ones are outside: 1119 is in
    // and 1120 is out.
    const std::tuple<int, int, bool> edges[] = {{1119, 0, true}, {1120, 0, false}, {159, 5, false}, {500, 720, false}};
    for (const auto& [x, y, inside] : edges) {
        shell.mouse = {x, y};
        // Without this update inside() would answer for the previous mouse position.
        cursor.update();
        EXPECT_EQ(cursor.inside(), inside) << x << "," << y;
    }
}

// ------------------------------------------------------------ key tests

TEST_F(InputRecord, PairedAndFoldedKeys) {
    // Pairing works in both directions, while folding maps the right-hand key to the left-hand one
    // and leaves the left one as it is.
    const std::pair<int, int> pairs[] = {{VK_LWIN, VK_RWIN}, {VK_LSHIFT, VK_RSHIFT}, {VK_LCONTROL, VK_RCONTROL},
                                         {VK_LMENU, VK_RMENU}};
    for (auto [left, right] : pairs) {
        EXPECT_EQ(paired_key(left), right);
        EXPECT_EQ(paired_key(right), left);
        EXPECT_EQ(fold_key(right), left);
        EXPECT_EQ(fold_key(left), left);
    }
    EXPECT_EQ(paired_key(160), 161);
    EXPECT_EQ(paired_key(VK_CAPITAL), 0);
    // VK_SHIFT names no side, so it has no twin; 0 is the answer for a key without one.
    EXPECT_EQ(paired_key(VK_SHIFT), 0);
    EXPECT_EQ(fold_key(VK_CAPITAL), VK_CAPITAL);
}

TEST_F(InputRecord, PadStateFollowsTheXInputFlags) {
    EXPECT_EQ(pad_state(), 0);
    struct Case {
        uint8_t first_button, analog;
        int state;
    };
    // The analog flag contributes 2 and the first-button flag 1. A pad with both clear gives 0,
    // the same as no pad.
    for (const Case c : {Case{1, 1, 3}, {0, 1, 2}, {1, 0, 1}, {0, 0, 0}}) {
        devices.xinput = DIApplication::xinput_pad_t{};
        devices.xinput->first_button = c.first_button;
        devices.xinput->analog = c.analog;
        EXPECT_EQ(pad_state(), c.state) << int(c.first_button) << int(c.analog);
    }
}

TEST_F(InputRecord, FastForwardAndSkipKeys) {
    EXPECT_FALSE(is_fast_forward_held());
    EXPECT_FALSE(is_skip_held());
    devices.press(VK_RCONTROL);
    EXPECT_TRUE(is_fast_forward_held());
    EXPECT_TRUE(is_skip_held());
    devices.release_all();

    devices.pad_buttons[1] = 0x80;  // the second pad button counts only without a pad mode
    EXPECT_TRUE(is_fast_forward_held());
    EXPECT_TRUE(is_skip_held());
    // Button 2 is still down here. The analog flag makes pad_state() 2, and that alone stops the
    // button from counting.
    devices.xinput = DIApplication::xinput_pad_t{};
    devices.xinput->analog = 1;
    EXPECT_FALSE(is_fast_forward_held());
    EXPECT_FALSE(is_skip_held());
    devices.xinput.reset();
    devices.pad_buttons[1] = 0;

    // An entry holds a key and a pad button number counted from 1, so 4 refers to pad_buttons[3].
    key_stacks().fast_forward.push_back({VK_LSHIFT, 4});
    devices.press(VK_LCONTROL);
    EXPECT_FALSE(is_fast_forward_held());  // the configured key replaces Control
    devices.press(VK_RSHIFT);
    EXPECT_TRUE(is_fast_forward_held());   // its right-hand twin counts
    devices.release_all();
    devices.pad_buttons[3] = 0x80;         // pad button 4
    EXPECT_TRUE(is_fast_forward_held());
    // The entry pushed last decides alone: pad button 4 is still down but no longer counts.
    key_stacks().fast_forward.push_back({0, 200});  // out of range: nothing
    EXPECT_FALSE(is_fast_forward_held());

    // With no key held, the shell's skip setting takes effect only while the top process is
    // "Script".
    shell.skip = true;
    shell.top_process = "Camp";
    EXPECT_FALSE(is_skip_held());
    shell.top_process = "Script";
    EXPECT_TRUE(is_skip_held());
}

// ------------------------------------------------------ pad state records

TEST_F(InputRecord, PadTriggerIsAPressSeenInThisPoll) {
    struct Case {
        unsigned index;
        BYTE before, now;
        bool triggered;
    };
    // A trigger needs the high bit clear in the previous poll and set in this one. 0x7F has the
    // other bits but not that one, so it is no press; index 128 is one past the last button.
    const Case cases[] = {{1, 0x00, 0x80, true}, {1, 0x80, 0x80, false}, {1, 0x80, 0x00, false},
                          {127, 0x00, 0x80, true}, {128, 0x00, 0x80, false}, {5, 0x00, 0x7F, false}};
    for (const auto& c : cases) {
        // Both records are reset so that buttons set by the case before cannot affect this one.
        DIApplication::ResetPadState(devices.pad);
        DIApplication::ResetPadState(devices.pad_previous);
        if (c.index < 128) {
            devices.pad_previous.joystate.rgbButtons[c.index] = c.before;
            devices.pad.joystate.rgbButtons[c.index] = c.now;
        } else {
            // Nothing beyond the record may be read; fill every button instead.
            for (auto& b : devices.pad.joystate.rgbButtons) b = c.now;
        }
        EXPECT_EQ(devices.IsPadTriggered(c.index), c.triggered) << c.index;
    }
}

TEST_F(InputRecord, ResetPadStateCentresTheHatsAndClearsEverythingElse) {
    DIApplication::pad_state_t record;
    // Filling the record with a non-zero byte first makes a field that the reset misses show up.
    std::memset(&record, 0x5A, sizeof record);
    DIApplication::ResetPadState(record);
    for (DWORD pov : record.joystate.rgdwPOV) EXPECT_EQ(pov, 0xFFFFFFFFu);
    EXPECT_EQ(record.joystate.lX, 0);
    EXPECT_EQ(record.joystate.lRz, 0);
    EXPECT_EQ(record.joystate.rglSlider[0], 0);
    EXPECT_EQ(record.joystate.rglSlider[1], 0);
    EXPECT_EQ(record.joystate.rglFSlider[1], 0);
    for (BYTE button : record.joystate.rgbButtons) EXPECT_EQ(button, 0);
    // A newly constructed DIApplication has its hats centred already. Zero would not do, since
    // DirectInput reports a hat pushed up as 0 and a centred one as all bits set.
    EXPECT_EQ(DIApplication().pad.joystate.rgdwPOV[3], 0xFFFFFFFFu);
}

// ----------------------------------------------------- cursor owner list

TEST_F(InputRecord, TheMostRecentLiveCoreOwnsTheMousePosition) {
    cursor_owner_list_t owners;
    shell.mouse = {10, 20};
    EXPECT_EQ(owners.position().x, 10.5f);  // no owner: the system cursor

    // The cores serve only as lifetime tokens. The list must not keep them alive, because dropping
    // first_core below has to end its ownership.
    auto first_core = std::make_shared<int>(1);
    auto second_core = std::make_shared<int>(2);
    cursor_t first_cursor;
    cursor_t second_cursor;
    // The result tells whether the core was in the list already: false for these two, true when
    // first_core is raised again.
    EXPECT_FALSE(owners.bring_to_top(first_core, &first_cursor));
    EXPECT_FALSE(owners.bring_to_top(second_core, &second_cursor));
    EXPECT_EQ(owners.position().x, 10.5f);
    shell.mouse = {30, 40};
    first_cursor.update();
    EXPECT_EQ(owners.position().x, 10.5f);  // the owner's cursor was not updated since its last poll
    second_cursor.update();
    EXPECT_EQ(owners.position().x, 30.5f);

    EXPECT_TRUE(owners.bring_to_top(first_core, &first_cursor));
    // first_cursor was updated while the mouse was at 30 but has not been asked since, so its
    // pending poll happens here.
    EXPECT_EQ(owners.position().x, 30.5f);  // first's cursor polls now
    shell.mouse = {50, 60};
    second_cursor.update();
    EXPECT_EQ(owners.position().x, 30.5f);  // first owns it; its cursor was not updated
    first_core.reset();
    // With the first core gone the second owns the mouse again, and its update above lets it poll
    // 50.
    EXPECT_EQ(owners.position().x, 50.5f);
}

TEST_F(InputRecord, TheCursorHidesUntilTheMouseMovesAndRequestsChooseItsKind) {
    cursor_owner_list_t owners;
    auto core = std::make_shared<int>(0);
    cursor_t core_cursor;
    owners.bring_to_top(core, &core_cursor);
    shell.mouse = {100, 100};
    // select() starts tracking and takes the mouse position of this moment, (100, 100), as the
    // resting point.
    owners.select();
    EXPECT_TRUE(owners.tracking());

    advance_info running;
    running.on_top = running.running = 1;
    owners.update(running);
    EXPECT_EQ(owners.kind(), 0);  // resting: hidden

    shell.mouse = {102, 102};  // 8 squared pixels: still resting
    core_cursor.update();
    owners.update(running);
    EXPECT_EQ(owners.kind(), 0);
    // The distance is measured from the resting point, not from the last position: 4 pixels from
    // (100, 100) is 16 squared and shows the cursor, while from (102, 102) it would be only 8
    // again.
    shell.mouse = {104, 100};
    core_cursor.update();
    owners.update(running);
    EXPECT_EQ(owners.kind(), 1);
    EXPECT_TRUE(owners.shown());
    EXPECT_FALSE(owners.tracking());

    auto pointer = owners.request_cursor_type(2);
    // Of the live requests the one made last wins. This one is made after the request for kind 2,
    // so kind 0 hides the pointer.
    auto older_request_hidden = owners.request_cursor_type(0);
    owners.update(running);
    EXPECT_EQ(owners.kind(), 0);
    EXPECT_FALSE(owners.shown());
    // Dropping the handle withdraws the request, and the next update falls back to the one still
    // alive.
    older_request_hidden.reset();
    owners.update(running);
    EXPECT_EQ(owners.kind(), 2);
    EXPECT_TRUE(owners.shown());

    owners.hide_pointer();
    EXPECT_FALSE(owners.shown());
    owners.show_pointer();
    EXPECT_TRUE(owners.shown());

    advance_info elsewhere;  // another core's record, not on top: ignored
    owners.update(elsewhere);
    EXPECT_EQ(owners.kind(), 2);

    // On top but not running: kind 1 is chosen and the pointer is not shown, even though the
    // request for kind 2 is still alive.
    advance_info paused;
    paused.on_top = 1;
    owners.update(paused);
    EXPECT_EQ(owners.kind(), 1);
    EXPECT_FALSE(owners.shown());

    pointer.reset();  // no live request: back to tracking, which hides a resting mouse
    owners.update(running);
    EXPECT_EQ(owners.kind(), 0);
    EXPECT_TRUE(owners.tracking());
    EXPECT_EQ(shell.cursor_kinds.back(), 0);
}

TEST_F(InputRecord, AMouseOutsideTheViewportStaysHidden) {
    cursor_owner_list_t owners;
    auto core = std::make_shared<int>(0);
    cursor_t core_cursor;
    owners.bring_to_top(core, &core_cursor);
    shell.viewport = {160, 0, 1120, 720};
    shell.mouse = {500, 300};
    owners.select();
    // The move is 450 pixels, far beyond the resting distance, so only the viewport test, with its
    // left edge at 160, can keep the cursor hidden.
    shell.mouse = {50, 300};  // far, but in the left bar
    core_cursor.update();
    advance_info running;
    running.on_top = running.running = 1;
    owners.update(running);
    EXPECT_EQ(owners.kind(), 0);
    EXPECT_TRUE(owners.tracking());
}

}  // namespace
}  // namespace dunvel::input_info
