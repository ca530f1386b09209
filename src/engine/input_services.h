// What the input record (engine/input.h) needs of the modules above the
// engine: the input device manager's state (`DIApplication`, filled by the
// device layer) and a few facts of the application shell and its window.
//
// The device layer derives its manager from `DIApplication` and registers it
// at start-up; the shell registers a `shell_i`. Until then the entry points
// answer as a program without devices or window would: nothing is held, no
// pad is present, the viewport is the base screen of 1280 x 720, the wheel
// setting and the skip mode are off, no process is on top and the cursor
// sits at the client origin.
#pragma once

#include "platform/dinput.h"
#include "platform/win32/win32_base.h"
#include "platform/xinput.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The input device manager: keyboard, mouse and pads as of the last poll,
// each beside its state of the poll before.
class DIApplication {
public:
    // One pad poll: the extended joystick state, filled by one device-state
    // read (an XInput pad's state is converted into it), then the first hat
    // as a point in the axis range and the stick with that hat folded in.
    struct pad_state_t {
        DIJOYSTATE2 joystate;
        LONG hat_x, hat_y;
        LONG stick_x, stick_y;
    };

    // Present only while an XInput pad is in use.
    struct xinput_pad_t {
        // Declared so that the optional below can make one: clang judges a
        // nested class with member initialisers not default-constructible
        // while the enclosing class is incomplete.
        xinput_pad_t() noexcept {}

        XINPUT_STATE current{};
        XINPUT_STATE previous{};
        uint8_t first_button = 0;
        uint8_t analog = 0;
    };

    static constexpr size_t pad_button_count = 128;

    DIApplication();
    virtual ~DIApplication() = default;

    // Samples the devices of `mask` (7: all), keeping the previous state of
    // every array, and advances the frame counter.
    virtual void Poll(DWORD mask) { (void)mask; }
    // Resamples the mouse buttons and all virtual keys.
    virtual void RefreshKeyState() {}
    // A pad was set up and can be read (the key configuration offers it).
    [[nodiscard]] virtual bool PadDeviceReady() const { return false; }

    // Pad button `index` went down between the previous and the current poll.
    [[nodiscard]] bool IsPadTriggered(unsigned index) const;
    // Clears a pad record: no axis deflected, no button held, every hat centred.
    static void ResetPadState(pad_state_t& record);

    BYTE keys[256] = {};  // by virtual key; bit 7 set means held
    BYTE keys_previous[256] = {};
    BYTE pad_buttons[pad_button_count] = {};  // bit 7 set means held
    BYTE pad_buttons_previous[pad_button_count] = {};
    static constexpr size_t mouse_button_count = 8;
    BYTE mouse_buttons[mouse_button_count] = {};  // 0 primary, 1 secondary, 2 middle, 3 and 4 extra; bit 7 held
    BYTE mouse_buttons_previous[mouse_button_count] = {};
    BYTE scan_keys[DIKEYBOARD_STATE_SIZE] = {};  // by scan code; bit 7 set means held
    pad_state_t pad;
    pad_state_t pad_previous;
    LONG axis_min = -1000;  // the axis range the device layer sets on the pad it opens
    LONG axis_max = 1000;
    std::optional<xinput_pad_t> xinput;
    int wheel_delta = 0;  // this frame
    int wheel_step = 0;   // half a notch, where a notch counts; 0 when the mouse has no wheel
    int wheel_reset = 0;  // where the count starts again after a notch
    double repeat_delay = 0.0;     // seconds before a held key first repeats
    double repeat_interval = 0.0;  // seconds between repeats
    double clock = 0.0;            // the input clock, seconds
    int frame = 0;                 // moves with every poll
};

namespace dunvel::input_services {

struct viewport_rect_t {
    int left, top, right, bottom;
};

struct client_point_t {
    int x, y;
};

class shell_i {
public:
    // The game's rectangle inside the main window's client area.
    virtual viewport_rect_t viewport_rect() = 0;
    // The "WheelEnable" setting: mouse wheel notches are counted.
    [[nodiscard]] virtual bool wheel_enabled() = 0;
    // The skip mode shown on the skip menu item.
    [[nodiscard]] virtual bool skip_mode() = 0;
    // Name of the top process of the process stack ("" when it is empty).
    virtual std::string_view top_process_name() = 0;
    // The system cursor position in the main window's client coordinates.
    virtual client_point_t cursor_client_position() = 0;
    // Kind 0 shows no cursor, 1 the normal one, higher kinds other shapes.
    virtual void SetCursorKind(int kind) = 0;

protected:
    ~shell_i() = default;
};

// Register (null: none) and return the previous registration. A registered
// object must outlive its registration.
DIApplication* set_devices(DIApplication* devices);
shell_i* set_shell(shell_i* shell);

// The registered object, or a stand-in with the answers named above.
DIApplication& devices();
shell_i& shell();

}  // namespace dunvel::input_services
