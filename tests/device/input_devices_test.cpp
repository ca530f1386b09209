// The input object: keyboard and mouse through raw input and window
// messages, the pad through XInput and DirectInput, the repeat timers, key
// names and the controller report.
#include "device/input_devices.h"
#include "device/key_names.h"

#include "engine/log.h"
#include "platform/com/com_object.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Takes the captured debug output, so a second call gives what came after the first. Characters
// outside ASCII become question marks, which keeps the comparisons to plain text.
std::string take_log() {
    const std::u16string wide = platform::testing::take_debug_output();
    std::string out;
    for (char16_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::string utf16_to_932(std::u16string_view text) {
    const int n = WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The tests inject events, hand them to the object with deliver() or key(), and then poll at a
// time they choose with poll_at(), so nothing depends on real devices or a real clock. The
// published state, the state before and the repeat timers are read straight from the object.
class InputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_headless_windows(true);
        platform::testing::reset_input();
        // A pad plugged into the machine must not be found by SetPadDevice.
        platform::testing::use_fake_pads_only(true);
        platform::testing::capture_debug_output(true);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "InputDevicesTest";
        ASSERT_TRUE(RegisterClassExA(&wc));
        window = CreateWindowExA(0, "InputDevicesTest", "", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window, SW_SHOW);
        start(true);
    }
    void TearDown() override {
        // The object was given the window, so it goes first; the class can be unregistered only
        // when its window is gone, and must be, or the next SetUp could not register it.
        DIApp::Finalize();
        platform::testing::detach_all_fake_pads();
        platform::testing::reset_input();
        DestroyWindow(window);
        UnregisterClassA("InputDevicesTest", nullptr);
        take_log();
        platform::testing::capture_debug_output(false);
    }
    // A fresh object with keyboard and mouse on raw input or on messages.
    void start(bool raw) {
        ASSERT_EQ(DIApp::Initialize(window), S_OK);
        // Tests call start(false) while the object of SetUp exists, so the pointer is fetched
        // again after each Initialize.
        app = DIApp::instance();
        ASSERT_EQ(&dunvel::input_services::devices(), app);
        // Message mode is reached by letting the raw input registration fail while the two devices
        // are set; the object then falls back to window messages. The failure is switched off
        // again right after.
        platform::testing::fail_raw_input_registration(!raw);
        app->SetKeyboardDevice();
        app->SetMouseDevice();
        platform::testing::fail_raw_input_registration(false);
        app->ApplySystemSettings();
        // Shows that the fallback took place, without which the message half of a test would
        // repeat the raw half.
        ASSERT_EQ(app->keyboard_buffer->raw, raw ? 1 : 0);
        take_log();
    }
    void deliver() {
        MSG m{};
        while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) app->ProcessMessage(m.message, m.wParam, m.lParam);
    }
    // usage is a HID keyboard usage, such as 0x04 for A, and not a virtual key.
    void key(int usage, bool down) {
        platform::testing::inject_key(window, usage, down);
        deliver();
    }
    HRESULT poll_at(double t) {
        // The object reads its time from clock, in seconds, so the repeat timers see exactly t.
        app->clock = t;
        return app->PollDevices();
    }
    HWND window = nullptr;
    DIApp* app = nullptr;
};

TEST_F(InputDevicesTest, AHeldKeyFiresAtThePressAfterTheDelayThenEveryInterval) {
    // The figures that start() leaves here: half a second before the first repeat, then 25 repeats
    // a second.
    EXPECT_DOUBLE_EQ(app->repeat_delay, 0.5);
    EXPECT_DOUBLE_EQ(app->repeat_interval, 0.04);
    EXPECT_EQ(app->wheel_step, 60);
    EXPECT_EQ(app->wheel_reset, 59);
    key(0x04, true);  // A
    struct Step {
        double t;
        bool fired;
    };
    // The press fires at 0, the first repeat at 0.5 and the next ones at 0.54 and 0.58. The polls
    // lie a little beside these times, because on them the rounding of the sums could decide.
    const Step steps[] = {{0.0, true},    {0.25, false}, {0.4999, false}, {0.5001, true}, {0.52, false},
                          {0.5402, true}, {0.56, false}, {0.5803, true},  {0.6, false}};
    for (const Step& s : steps) {
        poll_at(s.t);
        // A timer is 0 while the key is up, negative in the poll where it fires, and positive
        // while it is held and waiting. The tests below read edges and repeats from this sign.
        EXPECT_NE(app->key_timers[size_t{'A'}], 0.0) << s.t;
        EXPECT_EQ(app->key_timers[size_t{'A'}] < 0.0, s.fired) << s.t;
    }
    key(0x04, false);
    poll_at(0.61);
    EXPECT_EQ(app->key_timers[size_t{'A'}], 0.0);
    EXPECT_EQ(app->keys_previous[size_t{'A'}], 0x80);
    EXPECT_EQ(app->keys[size_t{'A'}], 0);
}

// A press and release that both come between two polls is still one press:
// the next poll shows the key held (its edge), the one after that up again,
// also when the key state is sampled afresh in between; a key let go of at
// its own poll is up at the next one; a held key let go and pressed again
// between two polls stays held, with no second edge.
TEST_F(InputDevicesTest, APressReleasedBeforeThePollIsSeenOnce) {
    // start(false) replaces the object, so the second round begins in message mode with no key
    // held.
    for (const bool raw : {true, false}) {
        if (!raw) start(false);
        for (const bool refresh : {false, true}) {
            key(0x51, true);  // Down
            key(0x51, false);
            // The resample stands in for the poll and must show the same edge; it must not lose a
            // press whose key is already up in the system's state.
            if (refresh) app->RefreshKeyState();
            else poll_at(0.0);
            EXPECT_EQ(app->keys[VK_DOWN], 0x80) << raw << refresh;
            EXPECT_EQ(app->keys_previous[VK_DOWN], 0) << raw << refresh;
            EXPECT_LT(app->key_timers[VK_DOWN], 0.0) << raw << refresh << " fired";
            // The clock stands still, so the key comes up because a poll has passed and not
            // because time has.
            poll_at(0.0);
            EXPECT_EQ(app->keys[VK_DOWN], 0) << raw << refresh;
            EXPECT_EQ(app->keys_previous[VK_DOWN], 0x80) << raw << refresh;
            poll_at(0.0);
            EXPECT_EQ(app->keys_previous[VK_DOWN], 0) << raw << refresh;
        }
        key(0x51, true);
        poll_at(0.0);
        key(0x51, false);
        poll_at(0.0);
        EXPECT_EQ(app->keys[VK_DOWN], 0) << raw << " held over a poll";
        key(0x51, true);
        poll_at(1.0);
        key(0x51, false);
        key(0x51, true);
        // 0.1 seconds after the press is well before the first repeat at 1.5, so a negative timer
        // here could only come from a second edge.
        poll_at(1.1);
        EXPECT_EQ(app->keys[VK_DOWN], 0x80) << raw << " pressed again";
        EXPECT_EQ(app->keys_previous[VK_DOWN], 0x80) << raw << " pressed again";
        EXPECT_GT(app->key_timers[VK_DOWN], 0.0) << raw << " no second edge";
        key(0x51, false);
        poll_at(1.2);
        // A short press while the window is away is dropped with the rest.
        key(0x51, true);
        key(0x51, false);
        // The poll at 1.3 finds the window inactive and throws the waiting press away; without
        // that it would appear at 1.4, when the window is back.
        platform::testing::set_active_window(nullptr);
        poll_at(1.3);
        platform::testing::set_active_window(window);
        poll_at(1.4);
        EXPECT_EQ(app->keys[VK_DOWN], 0) << raw << " dropped while inactive";
    }
}

// Each press between two polls is counted, as the poll after them shows:
// two quick taps are two presses though the held state shows one edge; a
// held key let go and pressed again is one press; the system's repeats of a
// held key, a release and the poll after are none.
TEST_F(InputDevicesTest, ThePollCountsThePressesSinceThePollBefore) {
    for (const bool raw : {true, false}) {
        if (!raw) start(false);
        struct Case {
            std::vector<bool> events;  // Down's events, true down, between two polls
            int presses;
        };
        // A press counts when the key goes from up to down. Down twice in a row is the system's
        // repeat, so three downs give 1, while two full taps give 2 and a lone release gives 0.
        const Case cases[] = {
            {{true, false}, 1},
            {{true, false, true, false}, 2},
            {{true, false, true, false, true, false}, 3},
            {{true, true, true}, 1},  // the system repeating a held key
            {{false}, 0},
            {{}, 0},
        };
        for (const Case& c : cases) {
            for (const bool down : c.events) key(0x51, down);
            poll_at(0.0);
            EXPECT_EQ(app->key_presses[VK_DOWN], c.presses) << raw << " " << c.events.size() << " events";
            // Lets go of the key in the case that ends with it held. For the others it is one more
            // release, which adds no press.
            key(0x51, false);
            poll_at(0.0);
            EXPECT_EQ(app->key_presses[VK_DOWN], 0) << raw << " the poll after";
        }
        key(0x51, true);
        poll_at(0.0);
        key(0x51, false);
        key(0x51, true);
        poll_at(0.1);
        // The held state shows no change here, so it is the count that tells the game of the
        // second press.
        EXPECT_EQ(app->key_presses[VK_DOWN], 1) << raw << " held, let go and pressed again";
        key(0x51, false);
        poll_at(0.2);
    }
}

// A click whose press and release both come between two polls is one click,
// as a key's tap is: the next poll shows the button held (its edge, its timer
// fired), the one after up; a resample in between keeps it. A button let go
// and pressed again between two polls stays held with no second edge, and a
// click while the window is away is dropped.
TEST_F(InputDevicesTest, AClickReleasedBeforeThePollIsSeenOnce) {
    struct Button {
        int number;  // as the window system counts them: 1 left, 3 right, 4 the first X button
        // The place in the object's button arrays, where 2 is the middle button.
        size_t index;
    };
    const Button buttons[] = {{1, 0}, {3, 1}, {4, 3}};
    for (const bool raw : {true, false}) {
        if (!raw) start(false);
        for (const Button& b : buttons) {
            const auto click = [&](bool down) {
                platform::testing::inject_mouse_button(window, b.number, down);
                deliver();
            };
            const std::string what = std::to_string(raw) + " button " + std::to_string(b.number);
            for (const bool refresh : {false, true}) {
                click(true);
                click(false);
                if (refresh) app->RefreshKeyState();
                else poll_at(0.0);
                EXPECT_EQ(app->mouse.buttons[b.index], 0x80) << what << refresh;
                EXPECT_EQ(app->mouse_previous.buttons[b.index], 0) << what << refresh;
                EXPECT_EQ(app->mouse_buttons[b.index], 0x80) << what << refresh << " published";
                EXPECT_LT(app->mouse_timers[b.index], 0.0) << what << refresh << " fired";
                poll_at(0.0);
                EXPECT_EQ(app->mouse.buttons[b.index], 0) << what << refresh;
                EXPECT_EQ(app->mouse_previous.buttons[b.index], 0x80) << what << refresh;
            }
            click(true);
            poll_at(1.0);
            click(false);
            click(true);
            // Within half a second of the press, so no repeat can make the timer negative.
            poll_at(1.1);
            EXPECT_EQ(app->mouse.buttons[b.index], 0x80) << what << " pressed again";
            EXPECT_GT(app->mouse_timers[b.index], 0.0) << what << " no second edge";
            click(false);
            poll_at(1.2);
            EXPECT_EQ(app->mouse.buttons[b.index], 0) << what << " let go over a poll";
            click(true);
            click(false);
            platform::testing::set_active_window(nullptr);
            poll_at(1.3);
            platform::testing::set_active_window(window);
            poll_at(1.4);
            EXPECT_EQ(app->mouse.buttons[b.index], 0) << what << " dropped while inactive";
        }
    }
}

TEST_F(InputDevicesTest, KeypadEnterAndTheRightHandModifiersAreTheirOwnKeysInBothModes) {
    for (const bool raw : {true, false}) {
        if (!raw) start(false);
        struct Case {
            int usage;
            UINT vk;
        };
        const Case cases[] = {{0x58, VK_NUMPAD_ENTER}, {0x28, VK_RETURN}, {0xE5, VK_RSHIFT}, {0xE1, VK_LSHIFT},
                              {0xE4, VK_RCONTROL},     {0xE0, VK_LCONTROL}, {0x89, VK_OEM_5}};
        for (const Case& c : cases) {
            key(c.usage, true);
            poll_at(0.0);
            // All 256 codes are looked at, because the generic codes, such as VK_SHIFT beside
            // VK_RSHIFT, must stay up.
            for (UINT vk = 0; vk < 256; ++vk)
                EXPECT_EQ(app->keys[vk], vk == c.vk ? 0x80 : 0) << raw << std::hex << " " << c.usage << " " << vk;
            key(c.usage, false);
            poll_at(0.0);
            EXPECT_EQ(app->keys[c.vk], 0);
        }
        // Alt: in raw mode from the key; a keyboard message only comes for it
        // when no menu takes Alt, so it is given directly.
        if (raw) {
            key(0xE6, true);
        } else {
            // 0x38 is the scan code of Alt and the 0x100 above it the extended bit, which marks
            // the right-hand key. The 1 is the repeat count.
            app->ProcessMessage(WM_KEYDOWN, VK_MENU, 1 | (0x138 << 16));
        }
        poll_at(0.0);
        EXPECT_EQ(app->keys[VK_RMENU], 0x80) << raw;
        EXPECT_EQ(app->keys[VK_MENU], 0) << raw;
        if (raw) key(0xE6, false);
    }
    // The yen key is also seen by its scan code.
    key(0x89, true);
    poll_at(0.0);
    EXPECT_EQ(app->scan_keys[DIK_YEN], 0x80);
}

TEST_F(InputDevicesTest, ForbiddenKeysAndShortRawRecordsAreDropped) {
    const RAWKEYBOARD record{0x1E, 0, 0, 'A', WM_KEYDOWN, 0};
    // 0 and 255 stand for no real key, 300 lies beyond the 256 entries and would be written past
    // them, and the others are mouse and pad codes.
    for (const UINT vk : {0u, 255u, 300u, UINT(VK_LBUTTON), UINT(VK_MBUTTON), 0xC3u, 0xC5u, 0xDAu}) {
        app->OnRawKey(vk, false, record);
        app->OnKeyMessage(vk, false, 0x1E << 16);
    }
    EXPECT_EQ(std::memcmp(app->keyboard_buffer->keys, DIApp::keyboard_buffer_t{}.keys, 256), 0);

    RAWINPUT r{};
    r.header.dwType = RIM_TYPEKEYBOARD;
    r.data.keyboard = record;
    // One byte short of a keyboard record. The same records are sent again at full size below and
    // are then taken, so the length alone decides.
    platform::testing::inject_raw_input(window, &r, RAWINPUT_KEYBOARD_SIZE - 1);
    RAWINPUT m{};
    m.header.dwType = RIM_TYPEMOUSE;
    m.data.mouse.lLastX = 7;
    m.data.mouse.usButtonFlags = RI_MOUSE_LEFT_BUTTON_DOWN;
    platform::testing::inject_raw_input(window, &m, RAWINPUT_MOUSE_SIZE - 1);
    MSG msg{};
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
        EXPECT_TRUE(app->ProcessMessage(msg.message, msg.wParam, msg.lParam)) << "raw input is always consumed";
    poll_at(0.0);
    EXPECT_EQ(app->keys[size_t{'A'}], 0);
    EXPECT_EQ(app->mouse.x, 0);
    EXPECT_EQ(app->mouse.buttons[0], 0);
    EXPECT_FALSE(app->TakeChanged());

    platform::testing::inject_raw_input(window, &r, RAWINPUT_KEYBOARD_SIZE);
    platform::testing::inject_raw_input(window, &m, RAWINPUT_MOUSE_SIZE);
    deliver();
    poll_at(0.0);
    EXPECT_EQ(app->keys[size_t{'A'}], 0x80);
    EXPECT_EQ(app->mouse.x, 7);
    EXPECT_EQ(app->mouse.buttons[0], 0x80);
    EXPECT_TRUE(app->TakeChanged()) << "a raw button change asks for a frame";
    EXPECT_FALSE(app->TakeChanged());
}

// A raw record may carry both the down and the up of a button: a click. The
// button is pressed for the frame that takes it and not held after, whether
// it was released or held before the record.
TEST_F(InputDevicesTest, ADownAndUpInOneRawRecordIsAClick) {
    const USHORT downs[5] = {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_DOWN,
                             RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_5_DOWN};
    const auto send = [&](USHORT flags) {
        RAWINPUT m{};
        m.header.dwType = RIM_TYPEMOUSE;
        m.data.mouse.usButtonFlags = flags;
        platform::testing::inject_raw_input(window, &m, RAWINPUT_MOUSE_SIZE);
        deliver();
    };
    for (int b = 0; b < 5; ++b) {
        const USHORT down = downs[b], up = static_cast<USHORT>(downs[b] << 1);
        for (const bool held_before : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "button " << b << (held_before ? " held" : " released"));
            if (held_before) {
                send(down);
                poll_at(0.0);
                ASSERT_EQ(app->mouse.buttons[b], 0x80);
                // Also clears the mark, so that the one checked below comes from the click.
                ASSERT_TRUE(app->TakeChanged());
            }
            send(static_cast<USHORT>(down | up));
            EXPECT_TRUE(app->TakeChanged());
            poll_at(0.0);
            EXPECT_EQ(app->mouse.buttons[b], 0x80) << "pressed for the frame that takes the click";
            // The buffer holds the real state, already up, while the poll shows the press it had
            // not yet reported. If the two were not kept apart the click would be lost.
            EXPECT_EQ(app->mouse_buffer->buttons[b], 0) << "not held after";
            poll_at(0.0);
            EXPECT_EQ(app->mouse.buttons[b], 0) << "released on the next frame";
        }
    }
}

// Moves add up between polls; huge ones stop at the limit of the count.
TEST_F(InputDevicesTest, RawMovesAddUpToTheLimitOfTheCount) {
    RAWINPUT m{};
    m.header.dwType = RIM_TYPEMOUSE;
    // One move fits into a LONG, two do not: 2 * 1610612736 = 3221225472 is above 2147483647.
    // Adding without a check would wrap round and turn the direction.
    m.data.mouse.lLastX = 0x60000000;
    m.data.mouse.lLastY = -0x60000000;
    for (int i = 0; i < 2; ++i) platform::testing::inject_raw_input(window, &m, RAWINPUT_MOUSE_SIZE);
    deliver();
    poll_at(0.0);
    EXPECT_EQ(app->mouse.x, std::numeric_limits<LONG>::max());
    EXPECT_EQ(app->mouse.y, std::numeric_limits<LONG>::min());
}

TEST_F(InputDevicesTest, XButtonsOtherThanOneAndTwoAreIgnored) {
    // WM_XBUTTONDOWN is what message mode listens to; the number of the button is in the high word
    // of wParam.
    start(false);
    // XBUTTON1 is 1 and lands at index 3. If the index were simply the number plus 2, 0 would
    // press the middle button and 7 would reach past the eight entries.
    for (const WORD x : {WORD(0), WORD(3), WORD(7), WORD(0xFFFF)})
        app->ProcessMessage(WM_XBUTTONDOWN, MAKEWPARAM(0, x), 0);
    EXPECT_EQ(std::memcmp(app->mouse_buffer->buttons, DIApp::mouse_buffer_t{}.buttons, 8), 0);
    app->ProcessMessage(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0);
    app->ProcessMessage(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), 0);
    poll_at(0.0);
    EXPECT_EQ(app->mouse.buttons[3], 0x80);
    EXPECT_EQ(app->mouse.buttons[4], 0x80);
}

TEST_F(InputDevicesTest, WithSwappedButtonsButtonZeroIsThePrimaryInBothModes) {
    for (const bool raw : {true, false}) {
        if (!raw) start(false);
        app->swap_buttons = 1;
        // The primary button of a swapped mouse is the physical right one;
        // window messages already call it the left button.
        platform::testing::inject_mouse_button(window, raw ? 3 : 1, true);
        platform::testing::inject_mouse_motion(window, 10, 20, 10, 20);
        platform::testing::inject_mouse_wheel(window, -120);
        deliver();
        poll_at(0.0);
        // Whatever the mode, the primary button ends at index 0: raw input has to swap, messages
        // must not be swapped a second time.
        EXPECT_EQ(app->mouse.buttons[0], 0x80) << raw;
        EXPECT_EQ(app->mouse.buttons[1], 0) << raw;
        EXPECT_EQ(app->mouse.x, 10) << raw;
        EXPECT_EQ(app->mouse.y, 20) << raw;
        EXPECT_EQ(app->mouse.wheel, -120) << raw;
        EXPECT_EQ(app->wheel_delta, -120) << raw;
        EXPECT_LT(app->mouse_timers[0], 0.0) << raw;
        // The second poll has no new events. Movement is used up by a poll, whereas a held button
        // would stay.
        poll_at(0.0);
        EXPECT_EQ(app->mouse.x, 0) << "motion is per poll";
        platform::testing::inject_mouse_button(window, raw ? 3 : 1, false);
    }
}

TEST_F(InputDevicesTest, DeactivationReleasesEverything) {
    const int pad = platform::testing::attach_fake_game_controller("pad");
    ASSERT_EQ(app->SetPadDevice(nullptr, 4), S_OK);
    // A down, the left trigger full and the stick hard left, so buttons, trigger bit and stick
    // timer each have something to lose.
    platform::testing::set_fake_game_controller(pad, XINPUT_GAMEPAD{XINPUT_GAMEPAD_A, 255, 0, -32768, 0, 0, 0});
    key(0x04, true);
    platform::testing::inject_mouse_button(window, 1, true);
    deliver();
    poll_at(0.0);
    ASSERT_EQ(app->keys[size_t{'A'}], 0x80);
    ASSERT_EQ(app->mouse.buttons[0], 0x80);
    ASSERT_EQ(app->pad.joystate.rgbButtons[0], 0x80);
    ASSERT_NE(app->xinput_record->buttons, 0u);

    platform::testing::set_active_window(nullptr);
    EXPECT_EQ(poll_at(0.1), S_OK);
    // The last state moves to keys_previous first, so the game sees a release edge and not a key
    // that just vanishes.
    EXPECT_EQ(app->keys_previous[size_t{'A'}], 0x80);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(app->keys[i], 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(app->mouse.buttons[i], 0);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(app->pad.joystate.rgbButtons[i], 0);
    // Centred is a value of its own; 0 would mean up.
    EXPECT_EQ(app->pad.joystate.rgdwPOV[0], DIPOV_CENTERED);
    EXPECT_EQ(app->pad.stick_x, 0);
    EXPECT_EQ(app->xinput_record->buttons, 0u);
    EXPECT_EQ(app->xinput_record->buttons_previous & DIApp::trigger_left_bit, DIApp::trigger_left_bit);
    EXPECT_EQ(app->key_timers[size_t{'A'}], 0.0);
    EXPECT_EQ(app->mouse_timers[0], 0.0);
    EXPECT_EQ(app->pad_timers[0], 0.0);
    EXPECT_EQ(app->stick_timers[0], 0.0);

    // Back in front, a key held across the switch must be pressed again.
    platform::testing::set_active_window(window);
    poll_at(0.2);
    // Keys are built up from events, and the press was used up before the switch.
    EXPECT_EQ(app->keys[size_t{'A'}], 0);
    EXPECT_EQ(app->pad.joystate.rgbButtons[0], 0x80) << "the pad is read afresh";
}

TEST_F(InputDevicesTest, XInputPadBecomesTheJoystickState) {
    const int pad = platform::testing::attach_fake_game_controller("pad");
    // 4 is beyond XInput's users 0 to 3 and has the object look for a pad itself.
    ASSERT_EQ(app->SetPadDevice(nullptr, 4), S_OK);
    ASSERT_NE(app->xinput_record, nullptr);
    EXPECT_EQ(app->axis_min, -1000);
    EXPECT_EQ(app->axis_max, 1000);
    EXPECT_EQ(app->pad_button_count, 10u);
    struct Case {
        XINPUT_GAMEPAD in;
        LONG x, y, z, rx, ry;
        DWORD pov;
    };
    constexpr WORD up = XINPUT_GAMEPAD_DPAD_UP, down = XINPUT_GAMEPAD_DPAD_DOWN;
    constexpr WORD left = XINPUT_GAMEPAD_DPAD_LEFT, right = XINPUT_GAMEPAD_DPAD_RIGHT;
    // The ranges become -1000 to 1000. Up is positive for XInput and negative here, so the y axes
    // turn over: -16384 gives 500. The triggers share the z axis, left towards 1000 and right
    // towards -1000: 100 * 1000 / 255 = 392. The d-pad becomes a hat angle in hundredths of a
    // degree, clockwise from up, so down and left give 22500, and opposite directions cancel out.
    const Case cases[] = {
        {{0, 255, 0, 32767, 32767, -32768, -32767}, 1000, -999, 1000, -1000, 1000, DIPOV_CENTERED},
        {{0, 0, 255, -16384, -16384, 16384, 0}, -500, 500, -1000, 500, 0, DIPOV_CENTERED},
        {{0, 100, 0, 1, -1, 0, 0}, 0, 0, 392, 0, 0, DIPOV_CENTERED},
        {{up, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0},
        {{up | right, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 4500},
        {{down | left, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 22500},
        {{left | right, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, DIPOV_CENTERED},
        {{up | down | right, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 9000},
    };
    for (const Case& c : cases) {
        platform::testing::set_fake_game_controller(pad, c.in);
        EXPECT_EQ(poll_at(0.0), S_OK);
        const DIJOYSTATE2& j = app->pad.joystate;
        EXPECT_EQ(j.lX, c.x) << c.in.sThumbLX;
        EXPECT_EQ(j.lY, c.y) << c.in.sThumbLY;
        EXPECT_EQ(j.lZ, c.z) << int(c.in.bLeftTrigger) << " " << int(c.in.bRightTrigger);
        EXPECT_EQ(j.lRx, c.rx) << c.in.sThumbRX;
        EXPECT_EQ(j.lRy, c.ry) << c.in.sThumbRY;
        EXPECT_EQ(j.rgdwPOV[0], c.pov) << std::hex << c.in.wButtons;
    }
    // The position in this list is the button's number in the joystick state.
    const WORD order[10] = {XINPUT_GAMEPAD_A,    XINPUT_GAMEPAD_B,          XINPUT_GAMEPAD_X,
                            XINPUT_GAMEPAD_Y,    XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER,
                            XINPUT_GAMEPAD_BACK, XINPUT_GAMEPAD_START,      XINPUT_GAMEPAD_LEFT_THUMB,
                            XINPUT_GAMEPAD_RIGHT_THUMB};
    for (int i = 0; i < 10; ++i) {
        platform::testing::set_fake_game_controller(pad, XINPUT_GAMEPAD{order[i], 0, 0, 0, 0, 0, 0});
        poll_at(1.0 + i);
        for (int b = 0; b < 12; ++b) EXPECT_EQ(app->pad.joystate.rgbButtons[b], b == i ? 0x80 : 0) << i;
        EXPECT_LT(app->pad_timers[i], 0.0) << i;
        // The record keeps its timers by bit number, the joystick state by button number:
        // XINPUT_GAMEPAD_A is 0x1000, so bit 12 here and button 0 above.
        EXPECT_LT(app->xinput_record->timers[std::countr_zero(order[i])], 0.0) << i;
    }

    // Triggers count as buttons above 30.
    struct Trigger {
        BYTE left, right;
        DWORD bits;
    };
    // The limit itself does not count, 31 does. The triggers take the two bits above the 16 of the
    // pad's own buttons.
    for (const Trigger t : {Trigger{30, 30, 0}, Trigger{31, 0, DIApp::trigger_left_bit},
                            Trigger{0, 31, DIApp::trigger_right_bit}, Trigger{255, 255, 0x30000}}) {
        platform::testing::set_fake_game_controller(pad, XINPUT_GAMEPAD{0, t.left, t.right, 0, 0, 0, 0});
        poll_at(20.0);
        EXPECT_EQ(app->xinput_record->buttons, t.bits) << int(t.left) << " " << int(t.right);
        EXPECT_EQ(app->xinput_record->timers[16] != 0.0, (t.bits & 0x10000) != 0);
    }

    // The record's stick takes the d-pad by the combination rule.
    struct Combination {
        SHORT lx;
        WORD dpad;
        LONG x;
    };
    // A stick deflected by more than a third of its range is averaged with the full deflection of
    // the d-pad: (20000 + 32767) / 2 = 26383, and against it (20000 - 32768) / 2 = -6384. Below
    // that the d-pad counts alone, so 10922 with right gives 32767 and 5000 with left gives
    // -32768. The limit lies between 10922 and 10923. With no d-pad the stick stays as it is.
    for (const Combination c : {Combination{20000, right, 26383}, Combination{5000, left, -32768},
                                Combination{-20000, 0, -20000}, Combination{20000, left, -6384},
                                Combination{10922, right, 32767}, Combination{-10923, right, -10923 / 2 + 16383}}) {
        platform::testing::set_fake_game_controller(pad, XINPUT_GAMEPAD{c.dpad, 0, 0, c.lx, 0, 0, 0});
        poll_at(30.0);
        EXPECT_EQ(app->xinput_record->stick_x, c.x) << c.lx << " " << c.dpad;
    }
    // The joystick state's stick takes the hat the same way, over the axis range.
    platform::testing::set_fake_game_controller(pad, XINPUT_GAMEPAD{right, 0, 0, 0, 0, 0, 0});
    poll_at(40.0);
    EXPECT_EQ(app->pad.hat_x, 1000);
    EXPECT_EQ(app->pad.hat_y, 0);
    EXPECT_EQ(app->pad.stick_x, 1000);

    platform::testing::detach_fake_pad(pad);
    EXPECT_EQ(poll_at(41.0), 1) << "not connected";
    // The record is cleared when the pad does not answer, so one pulled out with a direction down
    // does not keep it held.
    EXPECT_EQ(app->xinput_record->buttons, 0u);
    EXPECT_EQ(take_log(), "");
}

TEST_F(InputDevicesTest, AStickFiresAnotherDirectionOnlyAfterComingBackInside) {
    const int pad = platform::testing::attach_fake_game_controller("pad");
    ASSERT_EQ(app->SetPadDevice(nullptr, 4), S_OK);
    struct Step {
        SHORT lx;
        bool left, right;  // fired in this poll
    };
    // A direction that has fired locks the other one until the stick has been inside again. From
    // hard left straight to hard right nothing fires; after 0 the right fires, and straight back
    // to the left is silent again.
    const Step steps[] = {{-32768, true, false}, {32767, false, false}, {32767, false, false},
                          {0, false, false},     {32767, false, true},  {-32768, false, false}};
    double t = 0.0;
    for (const Step& s : steps) {
        platform::testing::set_fake_game_controller(pad, XINPUT_GAMEPAD{0, 0, 0, s.lx, 0, 0, 0});
        // Six polls in 0.06 seconds, so no repeat can fire.
        poll_at(t += 0.01);
        EXPECT_EQ(app->stick_timers[0] < 0.0, s.left) << s.lx;
        EXPECT_EQ(app->stick_timers[1] < 0.0, s.right) << s.lx;
    }
}

// A DirectInput pad whose answers the test sets.
class fake_pad final : public platform::com::object<IDirectInputDevice8A> {
public:
    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        *caps = DIDEVCAPS{sizeof(DIDEVCAPS), 1, 0x0215, 2, 8, 1, 0, 0, 3, 4, 5};
        return DI_OK;
    }
    // Reports a single absolute axis, so setting the range leads to one SetProperty call for each
    // range tried.
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD) override {
        DIDEVICEOBJECTINSTANCEA o{};
        o.dwSize = sizeof o;
        o.dwType = DIDFT_ABSAXIS;
        callback(&o, context);
        return DI_OK;
    }
    HRESULT GetProperty(DIPROPERTY, DIPROPHEADER*) override { return DIERR_INVALIDPARAM; }
    HRESULT SetProperty(DIPROPERTY, const DIPROPHEADER* header) override {
        // The header is the first member of DIPROPRANGE. The range is noted before the answer, so
        // refused ranges are seen too.
        const auto* r = reinterpret_cast<const DIPROPRANGE*>(header);
        ranges.emplace_back(r->lMin, r->lMax);
        return range_result;
    }
    HRESULT Acquire() override { return acquire_result; }
    HRESULT Unacquire() override { return DI_OK; }
    HRESULT GetDeviceState(DWORD size, void* data) override {
        std::memcpy(data, &state, size);
        return DI_OK;
    }
    HRESULT SetDataFormat(const DIDATAFORMAT*) override { return DI_OK; }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DI_OK; }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) override {
        std::strcpy(info->tszProductName, "Fake Pad");
        std::strcpy(info->tszInstanceName, "Fake Pad 1");
        return DI_OK;
    }
    HRESULT Poll() override { return poll_result; }

    DIJOYSTATE2 state{};
    // DI_NOEFFECT is a success code, the answer of a device that needs no polling.
    HRESULT poll_result = DI_NOEFFECT, acquire_result = DI_OK, range_result = DI_OK;
    std::vector<std::pair<LONG, LONG>> ranges;

private:
    bool answers(REFIID iid) const override { return iid == IID_IDirectInputDevice8A; }
};

class DirectInputPadTest : public InputDevicesTest {
protected:
    void SetUp() override {
        InputDevicesTest::SetUp();
        pad = new fake_pad;
        // A zeroed hat would point up.
        for (DWORD& pov : pad->state.rgdwPOV) pov = DIPOV_CENTERED;
        // Put in directly, past SetPadDevice and its search, so the capabilities and the range are
        // filled in by hand below.
        app->pad_device = pad;
        pad->GetCapabilities(&app->pad_caps);
        ASSERT_EQ(app->SetPadRange(), DI_OK);
    }
    fake_pad* pad = nullptr;
};

TEST_F(DirectInputPadTest, TheHatIsAPointOnTheAxisRange) {
    ASSERT_EQ(pad->ranges.size(), 1u);
    EXPECT_EQ(pad->ranges[0], std::make_pair(-1000, 1000));
    struct Case {
        DWORD hat;
        LONG lx, hat_x, hat_y, stick_x, stick_y;
    };
    // The hat's angle becomes a point on a circle of 1000: 13500 is halfway between right and
    // down, and 1000 * 0.707 = 707 on both axes. The stick joins it as with the d-pad: 800 is more
    // than a third, so (800 + 1000) / 2 = 900, while 200 is less and the hat's -1000 stands alone.
    // A centred hat leaves the 300 as it is.
    const Case cases[] = {
        {9000, 0, 1000, 0, 1000, 0},        {0, 0, 0, -1000, 0, -1000},     {27000, 0, -1000, 0, -1000, 0},
        {13500, 0, 707, 707, 707, 707},     {9000, 800, 1000, 0, 900, 0},   {27000, 200, -1000, 0, -1000, 0},
        {DIPOV_CENTERED, 300, 0, 0, 300, 0},
    };
    for (const Case& c : cases) {
        pad->state.rgdwPOV[0] = c.hat;
        pad->state.lX = c.lx;
        EXPECT_EQ(poll_at(0.0), S_OK);
        EXPECT_EQ(app->pad.hat_x, c.hat_x) << c.hat;
        EXPECT_EQ(app->pad.hat_y, c.hat_y) << c.hat;
        EXPECT_EQ(app->pad.stick_x, c.stick_x) << c.hat << " " << c.lx;
        EXPECT_EQ(app->pad.stick_y, c.stick_y) << c.hat;
    }
}

TEST_F(DirectInputPadTest, AccessDeniedAndUnpluggedAreQuietOtherFailuresLeaveTheTimers) {
    struct Case {
        HRESULT failure;
        bool logged;
    };
    for (const Case c : {Case{E_ACCESSDENIED, false}, Case{DIERR_UNPLUGGED, false}, Case{DIERR_NOTACQUIRED, true},
                         Case{E_FAIL, true}}) {
        // Undoes the failure of the case before; a failing poll would not see the button.
        pad->poll_result = pad->acquire_result = DI_OK;
        pad->state.rgbButtons[0] = 0x80;
        poll_at(0.0);
        // Past the delay of 0.5 seconds, so the button fires in the last good poll and leaves a
        // negative timer that can be told from a reset one.
        poll_at(0.6);
        const double held = app->pad_timers[0];
        ASSERT_LT(held, 0.0);
        // Both have to fail: when the poll fails the object tries to acquire the pad again, and
        // success there would hide the case.
        pad->poll_result = pad->acquire_result = c.failure;
        take_log();
        EXPECT_EQ(poll_at(0.61), c.failure);
        const std::string log = take_log();
        if (c.logged) {
            EXPECT_EQ(log, std::string("DIApplication::Poll: ") + GetErrorText(static_cast<DWORD>(c.failure)) +
                               "\r\n");
            EXPECT_EQ(app->pad_timers[0], held) << "untouched";
        } else {
            EXPECT_EQ(log, "");
            EXPECT_EQ(app->pad_timers[0], 0.0) << "the state was reset and counted";
        }
        EXPECT_EQ(app->pad.joystate.rgbButtons[0], 0);
    }
    // A failing poll that acquiring mends reads the state.
    pad->poll_result = DIERR_NOTACQUIRED;
    pad->acquire_result = DI_OK;
    EXPECT_EQ(poll_at(1.0), S_OK);
    EXPECT_EQ(app->pad.joystate.rgbButtons[0], 0x80);
}

TEST_F(DirectInputPadTest, AFailedRangeIsLoggedAndThePreviousRangeApplied) {
    // Stands for a range that was in force before, different from the -1000 to 1000 that will be
    // tried.
    app->axis_min = -50;
    app->axis_max = 50;
    pad->ranges.clear();
    pad->range_result = DIERR_INVALIDPARAM;
    EXPECT_EQ(app->SetPadRange(), DIERR_INVALIDPARAM);
    // The new range was refused, so the old one was set again and the fields still hold it.
    ASSERT_EQ(pad->ranges.size(), 2u);
    EXPECT_EQ(pad->ranges[1], std::make_pair(-50, 50));
    EXPECT_EQ(app->axis_max, 50);
    EXPECT_EQ(take_log().rfind("DIApplication::SetPadRange: ", 0), 0u);
    EXPECT_EQ(DIApp::SetAcquire(7, true), DI_OK);
    pad->acquire_result = E_ACCESSDENIED;
    // The code is handed back but not logged; E_FAIL below is both.
    EXPECT_EQ(DIApp::SetAcquire(4, true), E_ACCESSDENIED);
    EXPECT_EQ(take_log(), "");
    pad->acquire_result = E_FAIL;
    // 3 leaves out bit 4, so the failing pad is not touched at all.
    EXPECT_EQ(DIApp::SetAcquire(3, true), S_OK) << "the pad is bit 4";
    EXPECT_EQ(DIApp::SetAcquire(4, true), E_FAIL);
    EXPECT_EQ(take_log().rfind("DIApplication::SetAcquire: ", 0), 0u);
}

TEST_F(InputDevicesTest, PadSelection) {
    // No pad at all.
    EXPECT_EQ(app->SetPadDevice(nullptr, 4), 1);
    EXPECT_EQ(app->pad_device, nullptr);
    EXPECT_EQ(app->xinput_record, nullptr);
    app->ReportControllers();
    EXPECT_EQ(take_log(), "Game Controller: No devices.\r\n");

    // Joysticks only: the lowest joystick id, the one that came first.
    const int a = platform::testing::attach_fake_joystick("stick a", 2, 6, 1);
    ASSERT_GE(platform::testing::attach_fake_joystick("stick b", 4, 12, 0), 0);
    ASSERT_EQ(app->SetPadDevice(nullptr, 4), DI_OK);
    ASSERT_NE(app->pad_device, nullptr);
    app->ReportControllers();
    EXPECT_EQ(take_log(),
              "Game Controller: DirectInput\r\n"
              "  Device name: stick a(stick a)\r\n"
              "  Firmware Revision: 0\r\n"
              "  Hardware Revision: 0\r\n"
              "  Driver Version: 0\r\n"
              "  Device Type: game pad (0x15, sub:0x02)\r\n"
              "  Axes: 2\r\n"
              "  Buttons: 6\r\n"
              "  POVs: 1\r\n");
    // Its hat through the whole path: 9000 puts the hat at the axis maximum.
    platform::testing::set_fake_joystick_hat(a, 0, 9000);
    EXPECT_EQ(poll_at(0.0), S_OK);
    EXPECT_EQ(app->pad.hat_x, 1000);
    EXPECT_EQ(app->stick_timers[1] < 0.0, true);
    platform::testing::detach_fake_pad(a);
    EXPECT_EQ(poll_at(0.1), DIERR_UNPLUGGED);
    EXPECT_EQ(take_log(), "");

    // A game controller wins over the joysticks.
    ASSERT_GE(platform::testing::attach_fake_game_controller("pad"), 0);
    ASSERT_EQ(app->SetPadDevice(nullptr, 4), S_OK);
    EXPECT_EQ(app->pad_device, nullptr);
    ASSERT_NE(app->xinput_record, nullptr);
    EXPECT_EQ(app->xinput_record->user, 0u);
    app->ReportControllers();
    EXPECT_EQ(take_log(),
              "Game Controller: XInput\r\n"
              "  User index: 0\r\n"
              "  Device Type: game pad (0x15, sub:0x02)\r\n"
              "  Axes: 5\r\n"
              "  Buttons: 10\r\n"
              "  POVs: 1\r\n");

    // A user that is not connected is still taken.
    ASSERT_EQ(app->SetPadDevice(nullptr, 2), S_OK);
    // The user is named outright, so there is no search. Flags of 0 mean that nothing is attached,
    // and the poll says so with 1.
    EXPECT_EQ(app->pad_caps.dwFlags, 0u);
    EXPECT_EQ(poll_at(1.0), 1);
}

TEST_F(InputDevicesTest, ResamplingTakesTheKeyStateAndAsksForAFrame) {
    // The messages are left in the queue: RefreshKeys must find the key and the button in the
    // system's state without them.
    platform::testing::inject_key(window, 0x04, true);
    platform::testing::inject_mouse_button(window, 3, true);
    EXPECT_FALSE(app->TakeChanged());
    app->RefreshKeys();
    EXPECT_EQ(app->keys[size_t{'A'}], 0x80);
    EXPECT_EQ(app->mouse.buttons[1], 0x80);
    EXPECT_TRUE(app->TakeChanged());
    EXPECT_FALSE(app->TakeChanged());
    app->RefreshKeys();
    EXPECT_FALSE(app->TakeChanged()) << "nothing changed";
    EXPECT_EQ(GetMouseKeyFlags(), MK_RBUTTON);
    platform::testing::inject_key(window, 0xE4, true);
    // The Ctrl key was neither delivered nor resampled, so the flags come from the system's state
    // at that moment.
    EXPECT_EQ(GetMouseKeyFlags(), MK_RBUTTON | MK_CONTROL);
    const int frame = app->frame;
    app->Poll(7);
    EXPECT_EQ(app->frame, frame + 1);
    // -1 + 1 would be 0, which the counter must not take.
    app->frame = -1;
    app->Poll(7);
    EXPECT_EQ(app->frame, 1) << "the counter skips 0";
}

// A key held through a resample is let go by its own release: keypad Enter
// and both hands of Shift, Ctrl and Alt, on raw input and on messages. The
// resample keeps the key of the event held and holds no generic key beside
// it; after the release nothing stays held and no key fires again, however
// long the game polls on.
TEST_F(InputDevicesTest, AKeyHeldThroughAResampleIsLetGoByItsRelease) {
    struct Case {
        int usage;
        UINT specific;
    };
    const Case cases[] = {{0x58, VK_NUMPAD_ENTER}, {0x28, VK_RETURN}, {0xE1, VK_LSHIFT}, {0xE5, VK_RSHIFT},
                          {0xE0, VK_LCONTROL},     {0xE4, VK_RCONTROL}, {0xE2, VK_LMENU}, {0xE6, VK_RMENU}};
    for (const bool raw : {true, false}) {
        if (!raw) start(false);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "usage " << c.usage << (raw ? " raw" : " messages"));
            key(c.usage, true);
            poll_at(0.0);
            app->RefreshKeyState();
            // A generic key set here, such as VK_SHIFT, would have no release of its own later,
            // since the events name the left or right key.
            for (UINT vk = 1; vk < 256; ++vk) EXPECT_EQ(app->keys[vk], vk == c.specific ? 0x80 : 0) << "key " << vk;
            key(c.usage, false);
            int fired = 0;
            for (int i = 1; i <= 60; ++i) {
                // Sixty polls cover one second, past the delay of 0.5 and a dozen intervals of
                // 0.04, so a key left down would fire.
                poll_at(i / 60.0);
                for (size_t vk = 1; vk < 256; ++vk) fired += app->key_timers[vk] < 0.0;
            }
            EXPECT_EQ(fired, 0) << "no key fires after the release";
            for (size_t vk = 1; vk < 256; ++vk) EXPECT_EQ(app->keys[vk], 0) << "key " << vk << " stays held";
        }
    }
}

TEST_F(InputDevicesTest, MouseAndPadKeys) {
    for (UINT vk = 0; vk < 256; ++vk) {
        // 3 is missing between the mouse buttons because it is VK_CANCEL, a key.
        const bool expected = vk == 1 || vk == 2 || vk == 4 || vk == 5 || vk == 6 || (vk >= 0xC3 && vk <= 0xDA);
        EXPECT_EQ(IsMouseOrPadKey(vk), expected) << vk;
    }
}

TEST_F(InputDevicesTest, FinalizeRemovesTheRawInputAndTheObject) {
    DIApp::Finalize();
    EXPECT_EQ(DIApp::instance(), nullptr);
    // The function is static and can be called without an object; it then fails instead of using
    // one.
    EXPECT_EQ(DIApp::SetAcquire(7, true), E_FAIL);
    platform::testing::inject_key(window, 0x04, true);
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
    // The key comes as an ordinary message again, so the raw registration is gone.
    EXPECT_EQ(m.message, WM_KEYDOWN);
}

// The names guides and the key configuration show: the system's own, none
// of the overrides above (the space bar is "Space" beside English texts).
TEST(KeyNames, DisplayNamesAreTheSystemsOwn) {
    platform::testing::reset_input();
    struct Case {
        uint32_t vk;
        const char* name;
    };
    // Left and right keys are not told apart here, and a code without a name gives an empty text
    // where GetKeyName gives Vk07.
    const Case cases[] = {
        {VK_SPACE, "Space"},     {VK_RETURN, "Enter"},      {VK_LCONTROL, "Ctrl"},   {VK_CONTROL, "Ctrl"},
        {VK_SHIFT, "Shift"},     {VK_TAB, "Tab"},           {VK_ESCAPE, "Esc"},      {0x21, "Page Up"},
        {0x2D, "Insert"},   {0x2E, "Delete"},     {0x24, "Home"},       {VK_UP, "Up"},
        {'Q', "Q"},              {0x71, "F2"},              {VK_NUMPAD_ENTER, "Num Enter"}, {0x07, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetKeyDisplayName(c.vk), c.name) << std::hex << c.vk;
    // A name the system gives is taken as it is.
    platform::testing::set_key_name_text(0x39, false, "Leertaste");
    EXPECT_EQ(GetKeyDisplayName(VK_SPACE), "Leertaste");
    platform::testing::reset_key_name_texts();
}

TEST(KeyNames, OverridesSystemNamesAndFallbacks) {
    platform::testing::reset_input();
    struct Case {
        uint32_t data, vk;
        std::string name;
    };
    // data is laid out as lParam of a key message: the scan code from bit 16, the extended bit at
    // 24. The virtual key picks the override, so keypad Enter has its own text with
    // VK_NUMPAD_ENTER and the system's name with 0. Left and right are folded when the virtual key
    // fits: 0x011D0000 is Ctrl with VK_RCONTROL and Right Ctrl with A. With no scan code the name
    // is built from the virtual key in hex, as Vk07.
    const Case cases[] = {
        {0x011C0000, VK_NUMPAD_ENTER, utf16_to_932(u"テンキーのEnter")},
        {0x001C0000, VK_RETURN, "Enter"},
        {0x001C0000, 0, "Enter"},
        {0x011C0000, 0, "Num Enter"},
        {0x011D0000, VK_RCONTROL, "Ctrl"},
        {0x011D0000, 'A', "Right Ctrl"},
        {0x00360000, VK_RSHIFT, "Shift"},
        {0x015C0000, VK_RWIN, "Windows"},
        {0x00390000, VK_SPACE, utf16_to_932(u"スペース")},
        {0x00470000, 0x67, utf16_to_932(u"テンキーの7")},
        {0x007D0000, VK_OEM_5, utf16_to_932(u"￥")},
        {0x00730000, VK_OEM_102, utf16_to_932(u"＼")},
        {0x01480000, VK_UP, utf16_to_932(u"↑")},
        {0, 0x07, "Vk07"},
        {0, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetKeyName(c.data, c.vk), c.name) << std::hex << c.data << " " << c.vk;

    // Keypad Enter without a system name and, left and right not told
    // apart, without a virtual key.
    platform::testing::set_key_name_text(0x1C, true, nullptr);
    // Bit 25 asks not to tell left from right. Together with the extended bit it leaves no virtual
    // key, so the name is built from the scan code; without it the virtual key 0x0D is known and
    // used.
    EXPECT_EQ(GetKeyName(0x031C0000, 0), "Sc1C.E0");
    EXPECT_EQ(GetKeyName(0x011C0000, 0), "Vk0D");
    platform::testing::set_key_name_text(0x2A, false, "Left Shift");
    EXPECT_EQ(GetKeyNameByVk(VK_SHIFT), "Shift") << "the left-hand key, folded";
    platform::testing::set_key_name_text(0x2A, false, "Shift L");
    // A side written behind the name is not folded away.
    EXPECT_EQ(GetKeyNameByVk(VK_SHIFT), "Shift L");
    platform::testing::reset_key_name_texts();
    EXPECT_EQ(GetKeyNameByVk(VK_CONTROL), "Ctrl");
    EXPECT_EQ(GetKeyNameByVk(VK_RCONTROL), "Ctrl");
    EXPECT_EQ(GetKeyNameByVk(VK_NUMPAD_ENTER), utf16_to_932(u"テンキーのEnter"));
    EXPECT_EQ(GetKeyNameByVk('Q'), "Q");

    const key_of_data_t k = KeyDataToKey(0x011D0000);
    EXPECT_EQ(k.prefix, 0xE0);
    EXPECT_EQ(k.virtual_key, UINT(VK_RCONTROL));
    EXPECT_EQ(k.key_id, 0x2001Du);
    // With bit 25 the plain scan code stands for the generic key, and the extended one for no key
    // at all.
    EXPECT_EQ(KeyDataToKey(0x021D0000).virtual_key, UINT(VK_CONTROL));
    EXPECT_EQ(KeyDataToKey(0x031D0000).virtual_key, 0u);
}

}  // namespace
