// The input stand-in: the key layout, raw input, key names and state, and
// pads over the window system's game controllers and joysticks.
#include "platform/dinput.h"
#include "platform/rawinput.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/xinput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Gives each test a fresh input state and one shown window. Tests inject input through the
// platform::testing hooks and then read what the window received, either with messages() or by
// asking for the key or pad state.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_headless_windows(true);
        platform::testing::reset_input();
        // Real pads plugged into the machine would otherwise shift the user numbers and device
        // counts that the tests expect.
        platform::testing::use_fake_pads_only(true);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "InputTestWindow";
        ASSERT_TRUE(RegisterClassExA(&wc));
        window = CreateWindowExA(0, "InputTestWindow", "", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
    }
    void TearDown() override {
        platform::testing::detach_all_fake_pads();
        platform::testing::reset_input();
        // The window goes before its class, since a class that still has a window cannot be
        // unregistered. Unregistering lets the next SetUp use the same name again.
        DestroyWindow(window);
        UnregisterClassA("InputTestWindow", nullptr);
    }
    // Empties the window's queue and returns the messages in order, so a second call gives only
    // what arrived in between. Raw input handles in these messages are still read after they have
    // left the queue.
    std::vector<MSG> messages() {
        std::vector<MSG> out;
        MSG m{};
        while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) out.push_back(m);
        return out;
    }
    // Reads one packet in two steps: without a buffer the call returns 0 and stores the size
    // needed, and with one it returns the number of bytes copied. The size depends on the kind of
    // device, so size_out lets a test check it.
    static RAWINPUT read_raw(LPARAM handle, UINT* size_out = nullptr) {
        UINT size = 0;
        EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(handle), RID_INPUT, nullptr, &size,
                                  sizeof(RAWINPUTHEADER)),
                  0u);
        RAWINPUT r{};
        EXPECT_LE(size, sizeof r);
        EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(handle), RID_INPUT, &r, &size, sizeof(RAWINPUTHEADER)),
                  size);
        if (size_out) *size_out = size;
        return r;
    }
    // All devices here are on usage page 1, where usage 6 is the keyboard and 2 the mouse. The
    // window is always null, as a removal requires.
    static bool register_device(USHORT usage, DWORD flags) {
        const RAWINPUTDEVICE d{1, usage, flags, nullptr};
        return RegisterRawInputDevices(&d, 1, sizeof d) != 0;
    }
    HWND window = nullptr;
};

TEST_F(InputTest, KeysBecomeKeyMessagesOfTheJapaneseLayout) {
    struct Case {
        int usage;
        WPARAM vk;      // as the message carries it
        // The low byte is the scan code and bit 8 is the extended flag, so 0x11C is the key with
        // scan code 0x1C and an E0 prefix. This is what separates keypad Enter from the main one.
        UINT scan;      // lParam bits 16-24
        // Messages carry the side-neutral VK_SHIFT, VK_CONTROL and VK_MENU. Only this mapping
        // tells left from right.
        UINT specific;  // MAPVK_VSC_TO_VK_EX of the scan code
    };
    const Case cases[] = {
        {0x04, 'A', 0x1E, 'A'},           {0x28, VK_RETURN, 0x1C, VK_RETURN},
        {0x58, VK_RETURN, 0x11C, VK_RETURN}, {0xE1, VK_SHIFT, 0x2A, VK_LSHIFT},
        {0xE5, VK_SHIFT, 0x36, VK_RSHIFT},   {0xE4, VK_CONTROL, 0x11D, VK_RCONTROL},
        {0xE6, VK_MENU, 0x138, VK_RMENU},   {0x89, VK_OEM_5, 0x7D, VK_OEM_5},
        {0x87, VK_OEM_102, 0x73, VK_OEM_102}, {0x52, VK_UP, 0x148, VK_UP},
        {0x60, VK_NUMPAD8, 0x48, VK_NUMPAD8}, {0x3A, VK_F1, 0x3B, VK_F1},
    };
    for (const Case& c : cases) {
        platform::testing::inject_key(window, c.usage, true);
        platform::testing::inject_key(window, c.usage, false);
        const auto got = messages();
        ASSERT_EQ(got.size(), 2u) << std::hex << c.usage;
        // Pressing Alt produces the system variants of the key messages, so this case expects
        // other message numbers.
        const bool alt = c.vk == VK_MENU;
        EXPECT_EQ(got[0].message, alt ? WM_SYSKEYDOWN : WM_KEYDOWN) << std::hex << c.usage;
        EXPECT_EQ(got[1].message, alt ? WM_SYSKEYUP : WM_KEYUP) << std::hex << c.usage;
        EXPECT_EQ(got[0].wParam, c.vk) << std::hex << c.usage;
        EXPECT_EQ((got[0].lParam >> 16) & 0x1FF, static_cast<LPARAM>(c.scan)) << std::hex << c.usage;
        EXPECT_EQ(got[1].lParam >> 30 & 3, 3) << "released, was down";
        // Turns the extended flag into the prefix that MapVirtualKeyA expects: 0x11D becomes 0x1D
        // | 0xE000 = 0xE01D.
        const UINT code = (c.scan & 0xFF) | ((c.scan & 0x100) ? 0xE000 : 0);
        EXPECT_EQ(MapVirtualKeyA(code, MAPVK_VSC_TO_VK_EX), c.specific) << std::hex << c.usage;
    }
    // The plain mapping knows no prefixed codes and folds both sides.
    EXPECT_EQ(MapVirtualKeyA(0xE01C, MAPVK_VSC_TO_VK), 0u);
    EXPECT_EQ(MapVirtualKeyA(0x36, MAPVK_VSC_TO_VK), VK_SHIFT);
    EXPECT_EQ(MapVirtualKeyA(VK_RCONTROL, MAPVK_VK_TO_VSC_EX), 0xE01Du);
    // The neutral VK_SHIFT maps back to the scan code of the left key, so going from scan code
    // 0x36 to a key and back does not return 0x36.
    EXPECT_EQ(MapVirtualKeyA(VK_SHIFT, MAPVK_VK_TO_VSC), 0x2Au);
}

TEST_F(InputTest, KeyStateFollowsInjectedKeysAndButtons) {
    platform::testing::inject_key(window, 0xE5, true);  // right Shift
    // In this hook button 4 is the first extra button, and button 3, used further down, is the
    // right one.
    platform::testing::inject_mouse_button(window, 4, true);
    // The function returns a signed SHORT, so a held key reads as -32768. Without the cast it
    // would be compared with 32768 and never match.
    EXPECT_EQ(GetAsyncKeyState(VK_RSHIFT), static_cast<SHORT>(0x8000));
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), static_cast<SHORT>(0x8000));
    EXPECT_EQ(GetAsyncKeyState(VK_LSHIFT), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_XBUTTON1), static_cast<SHORT>(0x8000));
    BYTE keys[256] = {};
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[VK_RSHIFT] & 0x80, 0x80);
    EXPECT_EQ(keys[VK_LSHIFT] & 0x80, 0);
    EXPECT_EQ(keys[VK_XBUTTON1] & 0x80, 0x80);
    EXPECT_FALSE(GetKeyboardState(nullptr));
    EXPECT_EQ(platform::key_modifiers(), FSHIFT);
    platform::testing::inject_key(window, 0xE5, false);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    // The high bit is clear because the key is up again. The low bit flips with each press and
    // stays set after the first.
    EXPECT_EQ(GetKeyState(VK_RSHIFT), 1) << "toggled once";
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
    EXPECT_EQ(GetSystemMetrics(SM_MOUSEWHEELPRESENT), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXDRAG), 4);
    EXPECT_EQ(GetSystemMetrics(SM_CYDRAG), 4);
    UINT delay = 7;
    // Both keyboard settings report failure, so a caller gets no delay or speed from them.
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &delay, 0));
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETKEYBOARDSPEED, 0, &delay, 0));

    const auto got = messages();
    // Shift down, button down and Shift up. The button message carries the button in the high word
    // of wParam and the keys held at that moment in the low word.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].message, WM_XBUTTONDOWN);
    EXPECT_EQ(HIWORD(got[1].wParam), XBUTTON1);
    EXPECT_EQ(got[1].wParam & MK_SHIFT, MK_SHIFT);
}

TEST_F(InputTest, KeybdEventPressesAKeyInTheActiveWindow) {
    // keybd_event names no window, so its key goes to the active one, which must be set first.
    platform::testing::set_active_window(window);
    // keybd_event takes virtual keys, where 0x28 is the Down arrow. For inject_key the same number
    // is a usage and means Enter.
    keybd_event(0x28, 0, 0, 0);  // Down: its own scan code carries the E0 prefix
    EXPECT_EQ(GetAsyncKeyState(0x28), static_cast<SHORT>(0x8000));
    keybd_event(0x28, 0, KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(GetAsyncKeyState(0x28), 0);
    keybd_event(0x0D, 0x1C, 0, 0);
    keybd_event(0x0D, 0x1C, KEYEVENTF_KEYUP, 0);
    const auto got = messages();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, WM_KEYDOWN);
    EXPECT_EQ(got[0].wParam, 0x28u);
    EXPECT_EQ((got[0].lParam >> 24) & 1, 1) << "extended";
    EXPECT_EQ(got[1].message, WM_KEYUP);
    EXPECT_EQ(got[2].wParam, 0x0Du);
    EXPECT_EQ((got[2].lParam >> 16) & 0xFF, 0x1C);
    EXPECT_EQ(got[3].message, WM_KEYUP);
}

TEST_F(InputTest, RawInputComesBeforeTheOrdinaryMessagesUnlessTheyAreSuppressed) {
    ASSERT_TRUE(register_device(6, 0));
    // The keyboard was registered without flags and keeps its ordinary messages beside the raw
    // ones. RIDEV_NOLEGACY leaves the mouse with raw input only.
    ASSERT_TRUE(register_device(2, RIDEV_NOLEGACY));
    platform::testing::inject_key(window, 0x58, true);  // keypad Enter
    platform::testing::inject_key(window, 0x58, false);
    platform::testing::inject_mouse_motion(window, 5, 6, 3, -2);
    platform::testing::inject_mouse_button(window, 3, true);
    platform::testing::inject_mouse_wheel(window, -120);
    auto got = messages();
    // The key press and release give two messages each, and the motion, the button and the wheel
    // one each: 4 + 3 = 7.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].message, WM_INPUT);
    EXPECT_EQ(got[1].message, WM_KEYDOWN);
    UINT size = 0;
    RAWINPUT r = read_raw(got[0].lParam, &size);
    EXPECT_EQ(size, RAWINPUT_KEYBOARD_SIZE);
    EXPECT_EQ(r.header.dwType, RIM_TYPEKEYBOARD);
    // The make code comes without its prefix, which is reported in Flags. A reader that ignores
    // Flags cannot tell this key from the main Enter.
    EXPECT_EQ(r.data.keyboard.MakeCode, 0x1C);
    EXPECT_EQ(r.data.keyboard.Flags, RI_KEY_E0);
    EXPECT_EQ(r.data.keyboard.VKey, VK_RETURN);
    r = read_raw(got[2].lParam);
    EXPECT_EQ(r.data.keyboard.Flags, RI_KEY_E0 | RI_KEY_BREAK);
    EXPECT_EQ(got[3].message, WM_KEYUP);
    // The mouse sends raw input only.
    r = read_raw(got[4].lParam, &size);
    EXPECT_EQ(size, RAWINPUT_MOUSE_SIZE);
    EXPECT_EQ(r.header.dwType, RIM_TYPEMOUSE);
    EXPECT_EQ(r.data.mouse.lLastX, 3);
    EXPECT_EQ(r.data.mouse.lLastY, -2);
    EXPECT_EQ(read_raw(got[5].lParam).data.mouse.usButtonFlags, RI_MOUSE_RIGHT_BUTTON_DOWN);
    r = read_raw(got[6].lParam);
    EXPECT_EQ(r.data.mouse.usButtonFlags, RI_MOUSE_WHEEL);
    // usButtonData is unsigned and holds -120 as 65416, so it has to be cast before its sign means
    // anything.
    EXPECT_EQ(static_cast<SHORT>(r.data.mouse.usButtonData), -120);

    // A buffer too small, a wrong header size and an unknown handle fail.
    RAWINPUT small{};
    // 8 bytes cannot hold the packet, so the call fails instead of copying a part of it.
    size = 8;
    EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(got[0].lParam), RID_INPUT, &small, &size,
                              sizeof(RAWINPUTHEADER)),
              static_cast<UINT>(-1));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(got[0].lParam), RID_INPUT, nullptr, &size, 16),
              static_cast<UINT>(-1));
    EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(LPARAM(-5)), RID_INPUT, nullptr, &size,
                              sizeof(RAWINPUTHEADER)),
              static_cast<UINT>(-1));

    // Removal brings the ordinary messages back; a removal naming a window
    // and a device other than keyboard and mouse are refused.
    const RAWINPUTDEVICE bad[] = {{1, 6, RIDEV_REMOVE, window}, {1, 5, 0, nullptr}};
    EXPECT_FALSE(RegisterRawInputDevices(&bad[0], 1, sizeof bad[0]));
    EXPECT_FALSE(RegisterRawInputDevices(&bad[1], 1, sizeof bad[1]));
    EXPECT_FALSE(RegisterRawInputDevices(&bad[1], 1, 3));
    ASSERT_TRUE(register_device(6, RIDEV_REMOVE));
    ASSERT_TRUE(register_device(2, RIDEV_REMOVE));
    platform::testing::inject_key(window, 0x04, true);
    platform::testing::inject_mouse_wheel(window, 120);
    got = messages();
    // Each event gives a single message again, with no WM_INPUT before it.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, WM_KEYDOWN);
    EXPECT_EQ(got[1].message, WM_MOUSEWHEEL);
    EXPECT_EQ(static_cast<SHORT>(HIWORD(got[1].wParam)), 120);

    // With this hook on, even the keyboard registration that was accepted at the start of the test
    // is refused.
    platform::testing::fail_raw_input_registration(true);
    EXPECT_FALSE(register_device(6, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(InputTest, KeyNamesBySystemStyleWithTheDontCareBit) {
    struct Case {
        LONG data;
        const char* name;
    };
    // Bits 16 to 23 hold the scan code, bit 24 the extended flag and bit 25 the "don't care" flag,
    // which drops the side from the name. So 0x011D0000 is "Right Ctrl", and with bit 25 added
    // 0x031D0000 is just "Ctrl". A code without a name gives length 0 and an empty buffer.
    const Case cases[] = {
        {0x001C0000, "Enter"},       {0x011C0000, "Num Enter"}, {0x011D0000, "Right Ctrl"},
        {0x031D0000, "Ctrl"},        {0x00360000, "Right Shift"}, {0x02360000, "Shift"},
        {0x015B0000, "Left Windows"}, {0x00010000, "Esc"},       {0x00540000 | (1 << 24), ""},
    };
    char buffer[64];
    for (const Case& c : cases) {
        EXPECT_EQ(GetKeyNameTextA(c.data, buffer, sizeof buffer), static_cast<int>(std::strlen(c.name)));
        EXPECT_STREQ(buffer, c.name) << std::hex << c.data;
    }
    // The size counts the terminating zero, so 6 places hold the first 5 characters of "Right
    // Ctrl".
    EXPECT_EQ(GetKeyNameTextA(0x011D0000, buffer, 6), 5);
    EXPECT_STREQ(buffer, "Right");
    // A null name makes this key nameless. The false picks the plain key rather than the extended
    // one with the same scan code.
    platform::testing::set_key_name_text(0x1C, false, nullptr);
    EXPECT_EQ(GetKeyNameTextA(0x001C0000, buffer, sizeof buffer), 0);
}

TEST_F(InputTest, GameControllersAreXInputUsersInOrderOfArrival) {
    XINPUT_STATE state{};
    // User 0 is a valid number with no pad behind it, while 4 lies past the last user, 3. The two
    // give different errors.
    EXPECT_EQ(XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputGetState(4, &state), ERROR_BAD_ARGUMENTS);
    // The returned numbers are handles for the testing hooks, not XInput users. The users follow
    // the order of attachment, so the second pad is user 1.
    const int first = platform::testing::attach_fake_game_controller("pad one");
    const int second = platform::testing::attach_fake_game_controller("pad two");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    XINPUT_CAPABILITIES caps{};
    ASSERT_EQ(XInputGetCapabilities(1, XINPUT_FLAG_GAMEPAD, &caps), ERROR_SUCCESS);
    EXPECT_EQ(caps.Type, XINPUT_DEVTYPE_GAMEPAD);
    // The user is connected, so the refusal comes from the flag value alone.
    EXPECT_EQ(XInputGetCapabilities(1, 2, &caps), ERROR_BAD_ARGUMENTS);

    // The values sit at or near the ends of their ranges, with a small 1234 among them. All arrive
    // unchanged, which shows that no scaling, dead zone or sign flip is applied on the way.
    const XINPUT_GAMEPAD wanted{XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT | XINPUT_GAMEPAD_BACK, 31, 255, -32768,
                                32767, 1234, -32767};
    platform::testing::set_fake_game_controller(second, wanted);
    ASSERT_EQ(XInputGetState(1, &state), ERROR_SUCCESS);
    EXPECT_EQ(state.Gamepad.wButtons, wanted.wButtons);
    EXPECT_EQ(state.Gamepad.bLeftTrigger, 31);
    EXPECT_EQ(state.Gamepad.bRightTrigger, 255);
    EXPECT_EQ(state.Gamepad.sThumbLX, -32768);
    EXPECT_EQ(state.Gamepad.sThumbLY, 32767);
    EXPECT_EQ(state.Gamepad.sThumbRX, 1234);
    EXPECT_EQ(state.Gamepad.sThumbRY, -32767);
    // The packet number lets a caller skip a state it has already seen, so it must stay the same
    // while the pad does.
    const DWORD packet = state.dwPacketNumber;
    ASSERT_EQ(XInputGetState(1, &state), ERROR_SUCCESS);
    EXPECT_EQ(state.dwPacketNumber, packet) << "nothing changed";

    // The first one goes; a newcomer takes its user, the second keeps its own.
    platform::testing::detach_fake_pad(first);
    // User 0 stays empty after the pad has gone; the second pad does not move down to fill it.
    EXPECT_EQ(XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
    const int third = platform::testing::attach_fake_game_controller("pad three");
    platform::testing::set_fake_game_controller(third, XINPUT_GAMEPAD{XINPUT_GAMEPAD_Y, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
    EXPECT_EQ(state.Gamepad.wButtons, XINPUT_GAMEPAD_Y);
    ASSERT_EQ(XInputGetState(1, &state), ERROR_SUCCESS);
    EXPECT_EQ(state.Gamepad.wButtons, wanted.wButtons);
}

struct enumerated {
    std::vector<DIDEVICEINSTANCEA> devices;
};

// Copies each instance, since the pointer is only good during the callback. DIENUM_CONTINUE keeps
// the enumeration going to the last device.
BOOL collect(const DIDEVICEINSTANCEA* d, void* context) {
    static_cast<enumerated*>(context)->devices.push_back(*d);
    return DIENUM_CONTINUE;
}

TEST_F(InputTest, OtherJoysticksAreDirectInputDevices) {
    void* out = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr), DI_OK);
    auto* di = static_cast<IDirectInput8A*>(out);
    ASSERT_GE(platform::testing::attach_fake_game_controller("xinput pad"), 0);
    // The numbers are axes, buttons and hats, which the capabilities further down report back as
    // 3, 12 and 1.
    const int a = platform::testing::attach_fake_joystick("stick a", 3, 12, 1);
    const int b = platform::testing::attach_fake_joystick("stick b", 2, 4, 0);
    enumerated found;
    ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
    ASSERT_EQ(found.devices.size(), 2u) << "the game controller is an XInput pad";
    EXPECT_STREQ(found.devices[0].tszInstanceName, "stick a");
    EXPECT_EQ(found.devices[0].dwDevType, 0x215u);

    IDirectInputDevice8A* device = nullptr;
    ASSERT_EQ(di->CreateDevice(found.devices[0].guidInstance, &device, nullptr), DI_OK);
    // The 99 is there to be overwritten: the id expected next is 0, which a zeroed field would
    // show even if the call stored nothing.
    DIPROPDWORD id{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 99};
    ASSERT_EQ(device->GetProperty(DIPROP_JOYSTICKID, &id.diph), DI_OK);
    EXPECT_EQ(id.dwData, 0u);
    DIJOYSTATE2 state{};
    // From here the steps run in the order a device needs: a data format, a cooperative level with
    // the window active, and then Acquire. Reading the state before that is refused.
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Acquire(), DIERR_INVALIDPARAM) << "no data format yet";
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    platform::testing::set_active_window(nullptr);
    EXPECT_EQ(device->Acquire(), E_ACCESSDENIED) << "a foreground device of an inactive window";
    platform::testing::set_active_window(window);
    ASSERT_EQ(device->Acquire(), DI_OK);

    // DIPH_BYID applies the range to one object, here the absolute axis with instance 0. The other
    // axes keep their default range.
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), DIPH_BYID},
                      -1000, 1000};
    ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    // Both axes are pushed to an end. Axis 0 at 32767 becomes the top of its new range, 1000, and
    // axis 1 at -32768 becomes the bottom of the default range, 0.
    platform::testing::set_fake_joystick_axis(a, 0, 32767);
    platform::testing::set_fake_joystick_axis(a, 1, -32768);
    // Buttons count from 0, so 11 is the last of the 12.
    platform::testing::set_fake_joystick_button(a, 11, true);
    // Hat positions are hundredths of a degree clockwise from up, so 13500 is 135 degrees, down
    // and to the right.
    platform::testing::set_fake_joystick_hat(a, 0, 13500);
    // DI_NOEFFECT is a success code meaning that the device needs no polling. A caller that
    // compares with DI_OK would take it for a failure.
    EXPECT_EQ(device->Poll(), DI_NOEFFECT);
    ASSERT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 1000);
    EXPECT_EQ(state.lY, 0) << "axis 1 keeps 0..65535";
    EXPECT_EQ(state.rgbButtons[11], 0x80);
    EXPECT_EQ(state.rgdwPOV[0], 13500u);
    // The stick has a single hat. The unused places in the state read as centred, not as 0, which
    // would mean up.
    EXPECT_EQ(state.rgdwPOV[1], DIPOV_CENTERED);
    DIDEVCAPS caps{};
    // The caller states the size of the structure before the call, as DirectInput requires.
    caps.dwSize = sizeof caps;
    ASSERT_EQ(device->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwAxes, 3u);
    EXPECT_EQ(caps.dwButtons, 12u);
    EXPECT_EQ(caps.dwPOVs, 1u);
    EXPECT_EQ(caps.dwFlags, DIDC_ATTACHED);

    // The second joystick has the next id; the first one unplugged fails
    // every read with DIERR_UNPLUGGED.
    IDirectInputDevice8A* other = nullptr;
    ASSERT_EQ(di->CreateDevice(found.devices[1].guidInstance, &other, nullptr), DI_OK);
    ASSERT_EQ(other->GetProperty(DIPROP_JOYSTICKID, &id.diph), DI_OK);
    EXPECT_EQ(id.dwData, 1u);
    other->Release();
    platform::testing::detach_fake_pad(a);
    EXPECT_EQ(device->Poll(), DIERR_UNPLUGGED);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DIERR_UNPLUGGED);
    // The instance id found earlier no longer opens anything once its stick is gone. The device
    // object created from it still exists and has to be released below.
    EXPECT_EQ(di->CreateDevice(found.devices[0].guidInstance, &other, nullptr), DIERR_DEVICENOTREG);
    device->Release();
    di->Release();
    (void)b;
}

}  // namespace
