// The input devices: keyboard and mouse from the main window's messages
// (raw input, or ordinary window messages where raw input cannot be had),
// and one game pad, read as an XInput user or else as a DirectInput device.
//
// `DIApp` is the one input object. It fills the engine's input record
// (engine/input_services.h, `DIApplication`): the key arrays, the pad
// records and buttons, the wheel, the repeat settings and the poll counter,
// and registers itself there while it exists.
//
// Promises:
//   - Every key, mouse button, pad button, XInput button bit and stick
//     direction has a repeat timer: 0 up; negative when it fired in the last
//     poll (pressed, or repeated), its magnitude the clock time of the next
//     repeat; positive while held between repeats. A press fires at once,
//     again after the repeat delay, then every repeat interval.
//   - Keypad Enter is key 0xC3, apart from VK_RETURN; the right-hand Shift,
//     Ctrl and Alt are their own keys (0xA1, 0xA3, 0xA5). Keys 0, 255 and
//     above, the mouse keys and the pad keys 0xC3..0xDA are never taken from
//     a keyboard event.
//   - A resample keeps the generic Shift, Ctrl, Alt and Enter bytes and
//     keypad Enter held only while key events hold them and the key is
//     still down: it never holds one that no key event would release.
//   - A key or mouse button that went down since the last poll is held at
//     the next poll, even when it went up again before it: a press shorter
//     than a poll is one press, seen by one poll.
//   - `key_presses` counts each key's presses since the poll before (a key
//     going down from up; the system's repeats of a held key are none), so
//     a reader that takes presses from the held state once a poll can tell
//     two quick presses between two polls from one.
//   - A poll while the main window is not the active window releases every
//     key, button and pad element (the previous state keeps what was held).
//   - Mouse button 0 is the primary button, with or without the system's
//     left/right swap, in raw and in message mode.
//   - Failures are logged as "%s: %s" with the operation's name
//     ("DIApplication::Poll" ...) and the error text, never shown; access
//     denied and a removed pad are not logged by Poll and SetAcquire.
//
// Creation, destruction, pad set-up, acquisition and polling take the input
// lock. Messages, resampling and every reader of the state run on the main
// thread without it.
#pragma once

#include "engine/input_services.h"
#include "platform/dinput.h"
#include "platform/rawinput.h"
#include "platform/win32.h"
#include "platform/xinput.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Virtual keys of the input object: numeric keypad Enter, and the range the
// pad keys take.
constexpr UINT VK_NUMPAD_ENTER = 0xC3;
constexpr UINT VK_PAD_FIRST = 0xC3;
constexpr UINT VK_PAD_LAST = 0xDA;

class DIApp : public DIApplication {
public:
    // Lets go of the devices it still holds when dropped without Finalize
    // (a process ending by exit in the middle of a play).
    ~DIApp();
    struct keyboard_buffer_t {
        BYTE keys[256] = {};  // by virtual key; 0x80 held
        // 0x80: the key went down since the last poll. The poll shows such a
        // key held even when it is up again, so that a press and release
        // between two polls is still one press. A held key let go and pressed
        // again between two polls stays held: the second press has no edge.
        BYTE went_down[256] = {};
        BYTE presses[256] = {};  // presses since the last poll, up to 255
        BYTE raw = 0;  // raw keyboard input is registered
    };
    struct mouse_buffer_t {
        LONG x = 0, y = 0, wheel = 0;  // since the last poll
        BYTE buttons[8] = {};
        // 0x80: the button went down since the last poll; a click shorter
        // than a poll is held at the next one, as a key's press is.
        BYTE went_down[8] = {};
        BYTE raw = 0;  // raw mouse input is registered
        SHORT last_x = 0, last_y = 0;  // the cursor, in message mode
    };
    struct mouse_state_t {
        LONG x = 0, y = 0, wheel = 0;
        BYTE buttons[8] = {};
    };
    // The XInput pad: its gamepad, the buttons with the triggers as bits
    // 0x10000 (left) and 0x20000 (right), and the left stick with the d-pad
    // folded in (-32768..32767).
    struct xinput_record_t {
        DWORD user = 0;
        XINPUT_GAMEPAD current{};
        DWORD buttons = 0;
        LONG stick_x = 0, stick_y = 0;
        XINPUT_GAMEPAD previous{};
        DWORD buttons_previous = 0;
        LONG stick_x_previous = 0, stick_y_previous = 0;
        double timers[32] = {};
    };

    static constexpr DWORD trigger_left_bit = 0x10000;
    static constexpr DWORD trigger_right_bit = 0x20000;
    static constexpr int trigger_threshold = 30;

    // The object, or null before Initialize and after Finalize.
    static DIApp* instance();
    // Makes a new object (replacing any) for the main window, builds the key
    // identity maps and creates DirectInput; on failure no object remains.
    static HRESULT Initialize(HWND window);
    static void Finalize();
    // Acquires (or releases) the pad with mask bit 4; E_FAIL without the object.
    static HRESULT SetAcquire(DWORD mask, bool acquire);

    // Registers raw input for the mouse or the keyboard and makes its buffer;
    // a failure is logged and leaves the device on window messages.
    HRESULT SetMouseDevice();
    HRESULT SetKeyboardDevice();
    // The system's swap, wheel and key-repeat settings.
    void ApplySystemSettings();

    // True when the message was consumed (raw input).
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnRawKey(UINT virtual_key, bool released, const RAWKEYBOARD& record);
    void OnKeyMessage(UINT virtual_key, bool released, LPARAM lParam);

    // The poll: 0, 1 when the XInput pad is not connected, or the error.
    HRESULT PollDevices();
    // Resamples the keys and mouse buttons, then polls.
    HRESULT RefreshKeys();
    // The engine's entry points: every device is polled whatever the mask.
    void Poll(DWORD mask) override;
    void RefreshKeyState() override;
    // A DirectInput pad is open or an XInput user was taken.
    bool PadDeviceReady() const override { return pad_device != nullptr || xinput_record != nullptr; }

    // A pad by DirectInput instance (null: none) or XInput user (4 or more:
    // the first connected user, else the DirectInput pad with the lowest
    // joystick id); 1 when there is no pad to take.
    HRESULT SetPadDevice(const GUID* device, DWORD user);
    HRESULT SetPadRange();
    // The controller lines of the system report.
    void ReportControllers();

    // Takes the frame request: a resample or a raw mouse event changed a button.
    bool TakeChanged();

    IDirectInput8A* direct_input = nullptr;
    std::unique_ptr<keyboard_buffer_t> keyboard_buffer;
    std::unique_ptr<mouse_buffer_t> mouse_buffer;
    IDirectInputDevice8A* pad_device = nullptr;
    std::unique_ptr<xinput_record_t> xinput_record;
    BYTE changed = 0;
    HWND window = nullptr;
    mouse_state_t mouse, mouse_previous;
    int32_t swap_buttons = 0;
    int32_t wheel_notch = 0, wheel_half = 0, wheel_near_half = 0;
    DIDEVCAPS pad_caps{};
    DWORD pad_button_count = 0;
    LONG direction_threshold = 500;
    // Presses of each key between the poll before and the last one.
    BYTE key_presses[256] = {};
    double key_timers[256] = {};
    double mouse_timers[8] = {};
    double pad_timers[128] = {};
    double stick_timers[4] = {};  // left, right, up, down

private:
    void take_xinput(HRESULT& result);
    bool take_direct_input(HRESULT& result);
    void hat_step();
    void update_timers();
    void publish();
    void release_pad();

    std::vector<uint8_t> raw_buffer_;
};

// The input lock: around creation, destruction, pad set-up, acquisition and
// polling. Re-entrant.
std::recursive_mutex& InputLock();

// MK-style bits of the mouse buttons, Shift and Ctrl as GetKeyState sees them.
WPARAM GetMouseKeyFlags();
// The mouse keys (1, 2, 4, 5, 6) and the pad keys.
bool IsMouseOrPadKey(UINT virtual_key);

// The key identity maps: a key id is the scan code | (E0 ? 2 : 0) << 16.
namespace dunvel::input_keys {
// The first key id of a virtual key; 0 when the layout has none. Builds the
// maps on first use.
uint32_t key_id_of(UINT virtual_key);
// The virtual key of a key id; 0 when there is none.
UINT virtual_key_of(uint32_t key_id);
// Built again from the current layout.
void rebuild();
}  // namespace dunvel::input_keys
