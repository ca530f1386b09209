/*
 * Collects keyboard, mouse and game-pad input and turns it into one snapshot per poll. Window
 * messages reach ProcessMessage, which fills keyboard_buffer and mouse_buffer from raw input, or
 * from ordinary key and mouse messages where raw registration failed. PollDevices then moves the
 * buffers and the pad's state into the current fields, keeps the last poll's values as the
 * previous ones, steps the press and repeat timers, and has publish copy the result into flat
 * arrays. The single DIApp lives in g_app between Initialize and Finalize, and reads at most one
 * pad at a time, through XInput or DirectInput.
 */
#include "device/input_devices.h"

#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>

namespace {

std::unique_ptr<DIApp> g_app;

void log_error(const char* operation, HRESULT hr) { DebugPrintA("%s: %s", operation, GetErrorText(static_cast<DWORD>(hr))); }

// Failures that are an ordinary state of a pad: another program has priority or the window is in
// the background, or the pad is unplugged. Polls return them without logging, since they could
// repeat at every frame.
bool quiet_failure(HRESULT hr) { return hr == E_ACCESSDENIED || hr == DIERR_UNPLUGGED; }

// Movement and wheel counts add up between polls; a device (or a damaged
// event stream) reporting huge moves stops the sum at the limit instead of
// overflowing it.
void add_saturating(LONG& sum, LONG delta) {
    // The sum is made in 64 bits because overflow of a signed LONG is undefined; it is clamped
    // before it is narrowed again.
    const int64_t total = static_cast<int64_t>(sum) + delta;
    sum = static_cast<LONG>(std::clamp<int64_t>(total, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// ---- key identity maps ----

struct key_maps_t {
    // Stays false until build_key_maps has run, which lets key_id_of and virtual_key_of build the
    // tables on first use.
    bool built = false;
    uint32_t by_key[256] = {};         // virtual key -> first key id
    std::map<uint32_t, UINT> by_id;    // key id -> virtual key
};

key_maps_t& key_maps() {
    static key_maps_t maps;
    return maps;
}

// Asks the current keyboard layout for the virtual key of each scan code, with and without the E0
// prefix. A key id is the scan code in the low bits plus 2 << 16 for an extended key, so id 0 can
// stand for "no key". Starting from a fresh key_maps_t drops entries of an earlier layout.
void build_key_maps() {
    key_maps_t& m = key_maps();
    m = key_maps_t{};
    for (UINT scan = 0; scan < 256; ++scan) {
        for (const bool e0 : {true, false}) {
            UINT vk = MapVirtualKeyA((e0 ? 0xE000u : 0u) | scan, MAPVK_VSC_TO_VK_EX);
            if (vk == 0 || vk >= 0xFF || IsMouseOrPadKey(vk)) continue;
            // The layout gives Enter for both Enter keys; the extended one is the keypad's, and
            // gets a key of its own here so the two can be told apart.
            if (e0 && vk == VK_RETURN) vk = VK_NUMPAD_ENTER;
            const uint32_t id = scan | (e0 ? 2u << 16 : 0u);
            // Several ids may lead to one virtual key. The first found wins: lower scan codes
            // before higher ones, and for the same scan code the extended form before the plain
            // one. by_id still keeps them all.
            if (!m.by_key[vk]) m.by_key[vk] = id;
            m.by_id[id] = vk;
        }
    }
    m.built = true;
}

// ---- pad arithmetic ----

// Per axis: the stick's value a and the d-pad's or hat's value b over the
// range lo..hi. A value counts when it lies beyond a third of the range on
// its side; both counting gives their mean.
LONG combine(LONG a, LONG b, LONG lo, LONG hi) {
    // For the range -1000..1000 the limits are -333 and 333. With a = 600 and b = 1000 both count
    // and the result is 800; with a = 200 and b = 1000 the result is 1000; with a = 200 and b = 0
    // neither counts and the result is b, so 0.
    auto significant = [&](LONG v) { return v < 0 ? v < lo / 3 : v > hi / 3; };
    int64_t r;
    if (significant(a) && significant(b)) r = (static_cast<int64_t>(a) + b) / 2;
    else if (significant(a)) r = a;
    else r = b;
    return static_cast<LONG>(std::clamp<int64_t>(r, lo, hi));
}

// Each side has its own divisor because a stick runs from -32768 to 32767: with a range of
// -1000..1000 both ends land exactly on the limits. The argument is wider than a stick value so
// that a negated -32768 fits; 32768 * 1000 / 32767 still truncates to 1000.
LONG scale_stick(int32_t v, LONG lo, LONG hi) {
    if (v > 0) return static_cast<LONG>(static_cast<int64_t>(v) * hi / 32767);
    if (v < 0) return static_cast<LONG>(static_cast<int64_t>(v) * -static_cast<int64_t>(lo) / 32768);
    return 0;
}

// Gives the d-pad as a DirectInput hat angle, in hundredths of a degree clockwise from up.
// Opposite directions cancel out: right and up give x = 1, y = 1 and so 4500, while left and right
// together give the centred value.
DWORD dpad_angle(WORD buttons) {
    int x = 0, y = 0;
    if (buttons & XINPUT_GAMEPAD_DPAD_RIGHT) ++x;
    if (buttons & XINPUT_GAMEPAD_DPAD_LEFT) --x;
    if (buttons & XINPUT_GAMEPAD_DPAD_UP) ++y;
    if (buttons & XINPUT_GAMEPAD_DPAD_DOWN) --y;
    static constexpr DWORD angles[3][3] = {{22500, 18000, 13500}, {27000, DIPOV_CENTERED, 9000}, {31500, 0, 4500}};
    return angles[y + 1][x + 1];
}

// Lays an XInput pad out as a DirectInput joystick state, so hat_step and the timers handle both
// kinds of pad alike. Fields not written here keep their value, which is why take_xinput resets
// the state first.
void convert_gamepad(const XINPUT_GAMEPAD& g, DIJOYSTATE2& j, LONG lo, LONG hi) {
    j.lX = scale_stick(g.sThumbLX, lo, hi);
    // XInput counts up as positive and DirectInput counts down as positive, hence the sign change.
    // Widening first matters because -(-32768) does not fit the stick's 16-bit type.
    j.lY = scale_stick(-static_cast<int32_t>(g.sThumbLY), lo, hi);
    j.lRx = scale_stick(g.sThumbRX, lo, hi);
    j.lRy = scale_stick(-static_cast<int32_t>(g.sThumbRY), lo, hi);
    // Both triggers share one axis, the left one pulling it positive and the right one negative.
    // Equal pulls cancel to 0; a full left trigger alone gives 255 * hi / 255 = hi.
    const int64_t z = static_cast<int64_t>(g.bLeftTrigger) - g.bRightTrigger;
    j.lZ = static_cast<LONG>(z > 0 ? z * hi / 255 : z < 0 ? z * -static_cast<int64_t>(lo) / 255 : 0);
    j.rgdwPOV[0] = dpad_angle(g.wButtons);
    // The position in this table is the button's index in rgbButtons, so changing the order
    // renumbers the buttons for everything that reads them.
    static constexpr WORD order[10] = {XINPUT_GAMEPAD_A,          XINPUT_GAMEPAD_B,           XINPUT_GAMEPAD_X,
                                       XINPUT_GAMEPAD_Y,          XINPUT_GAMEPAD_LEFT_SHOULDER,
                                       XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_BACK, XINPUT_GAMEPAD_START,
                                       XINPUT_GAMEPAD_LEFT_THUMB, XINPUT_GAMEPAD_RIGHT_THUMB};
    for (int i = 0; i < 10; ++i) j.rgbButtons[i] = (g.wButtons & order[i]) ? 0x80 : 0;
}

// One element's timer: fired (negative) at a press and at each repeat,
// positive while held, 0 while up.
void step_timer(double& timer, bool down, bool pressed_now, double now, double press, double repeat) {
    // The magnitude is the time of the next repeat, and the sign tells whether the timer fired in
    // this poll. With a delay of 0.5 and an interval of 0.04, a press at 10.0 stores -10.5; the
    // next poll turns it into 10.5, and a poll at 10.5 fires again with -10.54. Taking the
    // absolute value is what limits a firing to one poll.
    if (!down) timer = 0.0;
    else if (pressed_now) timer = press;
    else timer = std::fabs(timer);
    if (timer > 0.0 && timer <= now) timer = repeat;
}

void step_key(double& timer, bool down, bool was_down, double now, double press, double repeat) {
    step_timer(timer, down, down && !was_down, now, press, repeat);
}

// Only gathers the ids; SetPadDevice opens the devices after the enumeration has ended.
BOOL CALLBACK_collect(const DIDEVICEINSTANCEA* instance, void* context) {
    static_cast<std::vector<GUID>*>(context)->push_back(instance->guidInstance);
    return DIENUM_CONTINUE;
}

// Carries the wanted range into the callback and the first failure out of it. EnumObjects reports
// success even when its callback stops it early, so the error has to travel in result.
struct range_context {
    IDirectInputDevice8A* device;
    LONG lo, hi;
    HRESULT result;
};

BOOL set_axis_range(const DIDEVICEOBJECTINSTANCEA* object, void* context) {
    auto* c = static_cast<range_context*>(context);
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof range;
    range.diph.dwHeaderSize = sizeof range.diph;
    range.diph.dwObj = object->dwType;
    range.diph.dwHow = DIPH_BYID;
    range.lMin = c->lo;
    range.lMax = c->hi;
    const HRESULT hr = c->device->SetProperty(DIPROP_RANGE, &range.diph);
    if (FAILED(hr)) {
        c->result = hr;
        return DIENUM_STOP;
    }
    return DIENUM_CONTINUE;
}

// A device that cannot tell its id gets the highest possible value, so SetPadDevice prefers one
// with a known lower id.
DWORD joystick_id(IDirectInputDevice8A* device) {
    DIPROPDWORD id{};
    id.diph.dwSize = sizeof id;
    id.diph.dwHeaderSize = sizeof id.diph;
    id.diph.dwHow = DIPH_DEVICE;
    if (FAILED(device->GetProperty(DIPROP_JOYSTICKID, &id.diph))) return 0xFFFFFFFFu;
    return id.dwData;
}

// Repeats the call while DirectInput says the input was lost. Access denied is returned but not
// logged, because a foreground device gets it whenever its window is in the background.
HRESULT acquire_pad(IDirectInputDevice8A* device, bool acquire) {
    HRESULT hr;
    do hr = acquire ? device->Acquire() : device->Unacquire();
    while (hr == DIERR_INPUTLOST);
    if (FAILED(hr) && hr != E_ACCESSDENIED) log_error("DIApplication::SetAcquire", hr);
    return hr;
}

}  // namespace

// The lock is recursive because holders call each other: Initialize calls Finalize, and
// SetPadDevice calls SetPadRange. As a local static it exists from its first use, whatever the
// order of static initialisation elsewhere.
std::recursive_mutex& InputLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Virtual keys that stand for mouse or pad buttons. The key maps and both key event handlers leave
// them out, so the keyboard state takes no such events.
bool IsMouseOrPadKey(UINT vk) {
    return vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON || vk == VK_XBUTTON1 || vk == VK_XBUTTON2 ||
           (vk >= VK_PAD_FIRST && vk <= VK_PAD_LAST);
}

// Builds the button and modifier mask that mouse messages carry in wParam. GetKeyState answers for
// the messages this thread has taken from its queue so far, not for the hardware at this moment.
WPARAM GetMouseKeyFlags() {
    static constexpr struct {
        int vk;
        WPARAM bit;
    } keys[] = {{VK_LBUTTON, MK_LBUTTON}, {VK_RBUTTON, MK_RBUTTON},   {VK_SHIFT, MK_SHIFT},
                {VK_CONTROL, MK_CONTROL}, {VK_MBUTTON, MK_MBUTTON},   {VK_XBUTTON1, MK_XBUTTON1},
                {VK_XBUTTON2, MK_XBUTTON2}};
    WPARAM flags = 0;
    for (const auto& k : keys)
        if (GetKeyState(k.vk) & 0x8000) flags |= k.bit;
    return flags;
}

namespace dunvel::input_keys {

// Returns 0 for a key beyond the table as well as for one the layout does not produce.
uint32_t key_id_of(UINT vk) {
    std::lock_guard lock(InputLock());
    if (!key_maps().built) build_key_maps();
    return vk < 256 ? key_maps().by_key[vk] : 0;
}

UINT virtual_key_of(uint32_t id) {
    std::lock_guard lock(InputLock());
    if (!key_maps().built) build_key_maps();
    const auto it = key_maps().by_id.find(id);
    return it == key_maps().by_id.end() ? 0 : it->second;
}

void rebuild() {
    std::lock_guard lock(InputLock());
    build_key_maps();
}

}  // namespace dunvel::input_keys

// ---------------------------------------------------------------- life

DIApp* DIApp::instance() { return g_app.get(); }

// An earlier instance is taken down first, so calling this again starts afresh. The instance is
// already set and handed to input_services before DirectInput is created, so a failure has to undo
// both.
HRESULT DIApp::Initialize(HWND window) {
    std::lock_guard lock(InputLock());
    Finalize();
    auto app = std::make_unique<DIApp>();
    // Frame numbers start at 1 and PollDevices skips 0 when they wrap, so 0 is not used as a
    // frame.
    app->frame = 1;
    // Half of the -1000..1000 axis range that SetPadRange sets. A diagonal hat gives about 707 on
    // both axes, so it counts as two directions at once.
    app->direction_threshold = 500;
    build_key_maps();
    g_app = std::move(app);
    dunvel::input_services::set_devices(g_app.get());
    void* di = nullptr;
    const HRESULT hr = DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &di, nullptr);
    if (FAILED(hr)) {
        // The services let go of the pointer before the instance is destroyed, so that they do not
        // keep a dangling one.
        dunvel::input_services::set_devices(nullptr);
        g_app.reset();
        log_error("DIApplication::Initialize", hr);
        return hr;
    }
    g_app->direct_input = static_cast<IDirectInput8A*>(di);
    g_app->window = window;
    return hr;
}

// Finalize has already released and nulled both pointers, so after it nothing is released twice
// here.
DIApp::~DIApp() {
    if (pad_device) pad_device->Release();
    if (direct_input) direct_input->Release();
}

void DIApp::Finalize() {
    std::lock_guard lock(InputLock());
    if (!g_app) return;
    DIApp& a = *g_app;
    if (a.keyboard_buffer) {
        // Usage page 1 with usage 6 is the keyboard, with usage 2 the mouse. Removal requires a
        // null target window.
        const RAWINPUTDEVICE d{1, 6, RIDEV_REMOVE, nullptr};
        RegisterRawInputDevices(&d, 1, sizeof d);
    }
    if (a.mouse_buffer) {
        const RAWINPUTDEVICE d{1, 2, RIDEV_REMOVE, nullptr};
        RegisterRawInputDevices(&d, 1, sizeof d);
    }
    a.release_pad();
    if (a.direct_input) a.direct_input->Release();
    a.direct_input = nullptr;
    dunvel::input_services::set_devices(nullptr);
    g_app.reset();
}

// Drops either kind of pad. SetPadDevice calls this before choosing a new one, which keeps
// pad_device and xinput_record from being set together.
void DIApp::release_pad() {
    if (pad_device) {
        pad_device->Unacquire();
        pad_device->Release();
        pad_device = nullptr;
    }
    xinput_record.reset();
    xinput.reset();
}

// The buffer is kept even when registration fails: with raw at 0, ProcessMessage fills it from the
// ordinary mouse messages instead. A repeated call reuses the buffer and what it holds.
HRESULT DIApp::SetMouseDevice() {
    if (!mouse_buffer) mouse_buffer = std::make_unique<mouse_buffer_t>();
    const RAWINPUTDEVICE d{1, 2, 0, nullptr};
    if (!RegisterRawInputDevices(&d, 1, sizeof d)) {
        // The error code is read before anything is logged, since another system call could
        // replace it.
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        DebugPrintA("%s: RawInput initialize error. 0x%08x", "DIApplication::SetMouseDevice", static_cast<DWORD>(hr));
        mouse_buffer->raw = 0;
        return hr;
    }
    mouse_buffer->raw = 1;
    return S_OK;
}

// Works as SetMouseDevice does: a failed registration leaves raw at 0, and key messages then feed
// the buffer.
HRESULT DIApp::SetKeyboardDevice() {
    if (!keyboard_buffer) keyboard_buffer = std::make_unique<keyboard_buffer_t>();
    const RAWINPUTDEVICE d{1, 6, 0, nullptr};
    if (!RegisterRawInputDevices(&d, 1, sizeof d)) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        DebugPrintA("%s: RawInput initialize error. 0x%08x", "DIApplication::SetKeyboardDevice",
                    static_cast<DWORD>(hr));
        keyboard_buffer->raw = 0;
        return hr;
    }
    keyboard_buffer->raw = 1;
    return S_OK;
}

void DIApp::ApplySystemSettings() {
    swap_buttons = GetSystemMetrics(SM_SWAPBUTTON);
    if (GetSystemMetrics(SM_MOUSEWHEELPRESENT)) {
        // 120 is the wheel delta of one notch, 60 is half of it and 59 lies just below the half.
        // Without a wheel all of these values become 0.
        wheel_notch = 120;
        wheel_half = 60;
        wheel_near_half = 59;
    } else {
        wheel_notch = wheel_half = wheel_near_half = 0;
    }
    wheel_step = wheel_half;
    wheel_reset = wheel_near_half;
    UINT delay = 0, speed = 0;
    // The system's setting runs from 0 to 3 in steps of a quarter second: 0 gives 0.25 and 3 gives
    // 1.0. The fallback of 0.5 equals setting 1.
    repeat_delay = SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &delay, 0) ? (delay + 1) * 0.25 : 0.5;
    // The speed setting runs from 0 to 31: 0 gives 1.2 / 2.5 = 0.48 and 31 gives 1.2 / 30 = 0.04,
    // which is also the fallback.
    repeat_interval =
        SystemParametersInfoA(SPI_GETKEYBOARDSPEED, 0, &speed, 0) ? 1.2 / (speed * 27.5 / 31.0 + 2.5) : 0.04;
}

// Reading clears the flag, so a change is reported to one caller only.
bool DIApp::TakeChanged() {
    const bool was = changed != 0;
    changed = 0;
    return was;
}

// ---------------------------------------------------------------- messages

bool DIApp::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // The maps depend on the keyboard layout. With the old ones, specific_key and publish
        // would keep using the previous layout's keys.
        case WM_INPUTLANGCHANGE:
            dunvel::input_keys::rebuild();
            return false;
        case WM_INPUT: {
            auto* handle = reinterpret_cast<HRAWINPUT>(lParam);
            UINT size = 0;
            // With a null buffer the call only stores the needed size, and 0 means success. A
            // record that cannot be read is still reported as handled.
            if (GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0) return true;
            // The buffer grows with 64 bytes to spare and does not shrink here, so later records
            // seldom need a new allocation.
            if (size > raw_buffer_.size()) raw_buffer_.resize(size + 64);
            size = static_cast<UINT>(raw_buffer_.size());
            const UINT got = GetRawInputData(handle, RID_INPUT, raw_buffer_.data(), &size, sizeof(RAWINPUTHEADER));
            if (got == static_cast<UINT>(-1) || got < sizeof(RAWINPUTHEADER)) return true;
            RAWINPUT record{};
            // The copy gives the record the alignment of RAWINPUT. It takes no more than the
            // structure holds, and the bytes a shorter record lacks stay zero.
            std::memcpy(&record, raw_buffer_.data(), std::min<size_t>(got, sizeof record));
            if (record.header.dwType == RIM_TYPEKEYBOARD && got >= RAWINPUT_KEYBOARD_SIZE && keyboard_buffer &&
                keyboard_buffer->raw) {
                const RAWKEYBOARD& k = record.data.keyboard;
                OnRawKey(k.VKey, (k.Flags & RI_KEY_BREAK) != 0, k);
            } else if (record.header.dwType == RIM_TYPEMOUSE && got >= RAWINPUT_MOUSE_SIZE && mouse_buffer &&
                       mouse_buffer->raw) {
                const RAWMOUSE& m = record.data.mouse;
                add_saturating(mouse_buffer->x, m.lLastX);
                add_saturating(mouse_buffer->y, m.lLastY);
                for (int b = 0; b < 5; ++b) {
                    // Raw input gives each button two neighbouring bits, down then up. For b = 2,
                    // the middle button, they are 0x10 and 0x20.
                    const USHORT down = static_cast<USHORT>(1u << (2 * b)), up = static_cast<USHORT>(2u << (2 * b));
                    const bool went_down = (m.usButtonFlags & down) != 0, went_up = (m.usButtonFlags & up) != 0;
                    BYTE& button = mouse_buffer->buttons[b];
                    if (went_down && went_up) {
                        // Both in one record: a click, pressed this frame and
                        // not held after, whatever the button's state was.
                        button = 0;
                        mouse_buffer->went_down[b] = 0x80;
                        changed = 1;
                    } else if (button && went_up) {
                        button = 0;
                        changed = 1;
                    } else if (!button && went_down) {
                        button = 0x80;
                        mouse_buffer->went_down[b] = 0x80;
                        changed = 1;
                    }
                }
                // The wheel amount is signed but comes in an unsigned field: 0xFF88 has to be read
                // as -120.
                if (m.usButtonFlags & RI_MOUSE_WHEEL) add_saturating(mouse_buffer->wheel, static_cast<SHORT>(m.usButtonData));
            }
            return true;
        }
        default:
            break;
    }
    // Alt, and keys pressed with it, come as system key messages: without
    // them a resample would hold Alt with no release ever to follow.
    if (keyboard_buffer && !keyboard_buffer->raw &&
        (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP))
        OnKeyMessage(static_cast<UINT>(wParam), message == WM_KEYUP || message == WM_SYSKEYUP, lParam);
    if (mouse_buffer && !mouse_buffer->raw) {
        mouse_buffer_t& m = *mouse_buffer;
        // A press sets the latch as well, so a click that ends before the next poll is still seen
        // there.
        auto set = [&](int button, bool down) {
            m.buttons[button] = down ? 0x80 : 0;
            if (down) m.went_down[button] = 0x80;
        };
        // Button messages are already swapped by the system, whereas the buffer holds physical
        // buttons as raw input does. With swapped buttons the left message goes to slot 1, and
        // PollDevices exchanges the slots again.
        const int left = swap_buttons ? 1 : 0, right = swap_buttons ? 0 : 1;
        switch (message) {
            case WM_MOUSEMOVE: {
                // The coordinates are signed: they can be negative while the mouse is captured or
                // on a monitor left of or above the main one.
                const auto x = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
                const auto y = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
                // Messages give positions, so movement is the difference from the last one. Polls
                // clear x and y but leave last_x and last_y, so the next difference starts at the
                // right place.
                m.x += x - m.last_x;
                m.y += y - m.last_y;
                m.last_x = x;
                m.last_y = y;
                break;
            }
            case WM_LBUTTONDOWN: set(left, true); break;
            case WM_LBUTTONUP: set(left, false); break;
            case WM_RBUTTONDOWN: set(right, true); break;
            case WM_RBUTTONUP: set(right, false); break;
            case WM_MBUTTONDOWN: set(2, true); break;
            case WM_MBUTTONUP: set(2, false); break;
            case WM_XBUTTONDOWN:
            case WM_XBUTTONUP: {
                // Only X buttons 1 and 2 exist; another number would index past the buttons.
                const WORD x = HIWORD(static_cast<DWORD_PTR>(wParam));
                // The first X button has number 1 and goes to slot 3, the second goes to slot 4,
                // in line with the raw input order.
                if (x == XBUTTON1 || x == XBUTTON2) set(2 + x, message == WM_XBUTTONDOWN);
                break;
            }
            case WM_MOUSEWHEEL:
                add_saturating(m.wheel, static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(wParam))));
                break;
            default:
                break;
        }
    }
    return false;
}

namespace {

// The specific key of a generic one, from its key id: 0 keeps the generic
// key, 256 or more drops the event.
UINT specific_key(UINT vk, uint32_t id) {
    // Only these four keys arrive under one code for two physical keys; the others pass unchanged.
    // Enter with scan code 0x1C and the extended bit becomes keypad Enter, and an id the map does
    // not know keeps the generic key.
    if (vk != VK_RETURN && vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) return vk;
    const UINT specific = dunvel::input_keys::virtual_key_of(id);
    if (specific >= 256) return 0;
    return specific ? specific : vk;
}

// Keys whose events name another key than the system's state does: the
// generic modifiers and Enter, which events hand to the key of one hand or
// the keypad, and keypad Enter, which the system reports as Enter.
bool routed_elsewhere(int vk) {
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_RETURN || vk == int(VK_NUMPAD_ENTER);
}
// The key to ask the system about, since it has no separate state for keypad Enter.
int generic_of(int vk) { return vk == int(VK_NUMPAD_ENTER) ? VK_RETURN : vk; }

// A key event into the buffer: the key's state, its latch and its count of
// presses (a repeat of a held key is no new press).
void take_key_event(DIApp::keyboard_buffer_t& buffer, UINT vk, bool released) {
    if (!released) {
        // The old state has to be read before it is overwritten below, as it tells a new press
        // from a repeat. Down, repeat, up, down counts as 2. The count stops at 255 rather than
        // wrapping to 0.
        if (!(buffer.keys[vk] & 0x80) && buffer.presses[vk] < 255) ++buffer.presses[vk];
        // The latch outlives the release, so a tap that starts and ends between two polls is not
        // lost.
        buffer.went_down[vk] = 0x80;
    }
    buffer.keys[vk] = released ? 0 : 0x80;
}

}  // namespace

void DIApp::OnRawKey(UINT vk, bool released, const RAWKEYBOARD& record) {
    if (!keyboard_buffer || vk == 0 || vk >= 255 || IsMouseOrPadKey(vk)) return;
    // The two prefix flags, shifted up by 16, give the same layout of id that build_key_maps uses:
    // the E0 flag becomes 2 << 16. An id with the E1 flag is not in the map, so the key stays as
    // it is.
    vk = specific_key(vk, record.MakeCode | static_cast<uint32_t>(record.Flags & 6) << 16);
    if (!vk) return;
    take_key_event(*keyboard_buffer, vk, released);
}

void DIApp::OnKeyMessage(UINT vk, bool released, LPARAM lParam) {
    if (!keyboard_buffer || vk == 0 || vk >= 255 || IsMouseOrPadKey(vk)) return;
    const auto data = static_cast<uint32_t>(lParam);
    // A key message carries the scan code in bits 16 to 23 and the extended flag in bit 24; both
    // are put together into the same form of id.
    vk = specific_key(vk, ((data >> 16) & 0xFF) | (((data >> 24) & 1) ? 2u << 16 : 0u));
    if (!vk) return;
    take_key_event(*keyboard_buffer, vk, released);
}

// ---------------------------------------------------------------- polling

void DIApp::Poll(DWORD) { PollDevices(); }
void DIApp::RefreshKeyState() { RefreshKeys(); }

// Replaces the buffered button and key states with what the system reports now, which corrects
// states whose release message did not arrive. It ends in a full poll, so it also advances the
// frame number and the timers.
HRESULT DIApp::RefreshKeys() {
    // The high bit tells whether the key is down at this moment. Any difference from the buffer
    // sets changed.
    auto sample = [&](BYTE& b, int vk) {
        const BYTE v = (GetAsyncKeyState(vk) & 0x8000) ? 0x80 : 0;
        if (b != v) changed = 1;
        b = v;
    };
    if (mouse_buffer) {
        mouse_buffer_t& m = *mouse_buffer;
        m.x = m.y = m.wheel = 0;
        static constexpr int buttons[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
        for (int i = 0; i < 5; ++i) sample(m.buttons[i], buttons[i]);
        // These slots have no virtual key to ask about, so they are simply released.
        for (int i = 5; i < 8; ++i) {
            if (m.buttons[i]) changed = 1;
            m.buttons[i] = 0;
        }
    }
    if (keyboard_buffer) {
        BYTE* keys = keyboard_buffer->keys;
        if (keys[0]) changed = 1;
        keys[0] = 0;
        for (int vk = 1; vk < 256; ++vk) {
            if (routed_elsewhere(vk)) {
                // The system reports the generic key for either hand or either
                // Enter, while key events hold and release the specific key:
                // a generic byte the sample set would never be released. So
                // the sample only keeps such a byte while the events hold it.
                const BYTE v = (keys[vk] & 0x80) && (GetAsyncKeyState(generic_of(vk)) & 0x8000) ? 0x80 : 0;
                if (keys[vk] != v) changed = 1;
                keys[vk] = v;
                continue;
            }
            sample(keys[vk], vk);
        }
    }
    return PollDevices();
}

HRESULT DIApp::PollDevices() {
    std::lock_guard lock(InputLock());
    // The step is made unsigned, where wrapping is well defined.
    frame = static_cast<int>(static_cast<uint32_t>(frame) + 1u);
    if (frame == 0) frame = 1;
    HRESULT result = 0;
    bool timers = true;

    // While another window is active everything reads as released. The last states still move to
    // the previous fields, so the first such poll shows a release for each key that was held. The
    // buffers are emptied too, or input gathered meanwhile would appear on return. Without a
    // window the check is skipped.
    if (window && GetActiveWindow() != window) {
        std::memcpy(keys_previous, keys, sizeof keys);
        std::memset(keys, 0, sizeof keys);
        std::memset(key_presses, 0, sizeof key_presses);
        if (keyboard_buffer) {
            std::memset(keyboard_buffer->keys, 0, sizeof keyboard_buffer->keys);
            std::memset(keyboard_buffer->went_down, 0, sizeof keyboard_buffer->went_down);
            std::memset(keyboard_buffer->presses, 0, sizeof keyboard_buffer->presses);
        }
        mouse_previous = mouse;
        mouse = mouse_state_t{};
        if (mouse_buffer) {
            mouse_buffer->x = mouse_buffer->y = mouse_buffer->wheel = 0;
            std::memset(mouse_buffer->buttons, 0, sizeof mouse_buffer->buttons);
            std::memset(mouse_buffer->went_down, 0, sizeof mouse_buffer->went_down);
        }
        if (xinput_record) {
            xinput_record_t& r = *xinput_record;
            r.previous = r.current;
            r.buttons_previous = r.buttons;
            r.stick_x_previous = r.stick_x;
            r.stick_y_previous = r.stick_y;
            r.current = XINPUT_GAMEPAD{};
            r.buttons = 0;
            r.stick_x = r.stick_y = 0;
        }
        if (xinput_record || pad_device) {
            pad_previous = pad;
            ResetPadState(pad);
        }
    } else {
        std::memcpy(keys_previous, keys, sizeof keys);
        if (keyboard_buffer) {
            keyboard_buffer_t& b = *keyboard_buffer;
            // A key is down if it is held now or was pressed since the last poll. A quick tap
            // leaves keys at 0 and went_down at 0x80, so it reads as down for this poll, and the
            // cleared latch lets it read as up in the next.
            for (size_t vk = 0; vk < sizeof keys; ++vk) keys[vk] = static_cast<BYTE>(b.keys[vk] | b.went_down[vk]);
            std::memset(b.went_down, 0, sizeof b.went_down);
            std::memcpy(key_presses, b.presses, sizeof key_presses);
            std::memset(b.presses, 0, sizeof b.presses);
        } else {
            std::memset(key_presses, 0, sizeof key_presses);
        }
        mouse_previous = mouse;
        if (mouse_buffer) {
            mouse.x = mouse_buffer->x;
            mouse.y = mouse_buffer->y;
            mouse.wheel = mouse_buffer->wheel;
            mouse_buffer_t& b = *mouse_buffer;
            for (size_t i = 0; i < sizeof mouse.buttons; ++i)
                mouse.buttons[i] = static_cast<BYTE>(b.buttons[i] | b.went_down[i]);
            std::memset(b.went_down, 0, sizeof b.went_down);
            // Movement and wheel are amounts since the last poll, so they start again from 0 once
            // taken.
            b.x = b.y = b.wheel = 0;
        }
        // Turns physical buttons into logical ones: after this, slot 0 is the primary button
        // whichever side it is on.
        if (swap_buttons) std::swap(mouse.buttons[0], mouse.buttons[1]);
        if (xinput_record) take_xinput(result);
        else if (pad_device) timers = take_direct_input(result);
    }
    // Reached when take_direct_input has failed and already logged the error. The timers keep
    // their values, but the reset pad state is still published.
    if (!timers) {
        publish();
        return result;
    }
    update_timers();
    publish();
    if (FAILED(result) && !quiet_failure(result)) log_error("DIApplication::Poll", result);
    return result;
}

void DIApp::take_xinput(HRESULT& result) {
    xinput_record_t& r = *xinput_record;
    r.previous = r.current;
    r.buttons_previous = r.buttons;
    r.stick_x_previous = r.stick_x;
    r.stick_y_previous = r.stick_y;
    pad_previous = pad;
    // Resetting before the read means that a failed read leaves a released pad instead of the
    // buttons of the last good poll.
    ResetPadState(pad);
    XINPUT_STATE state{};
    const DWORD error = XInputGetState(r.user, &state);
    if (error != ERROR_SUCCESS) {
        r.current = XINPUT_GAMEPAD{};
        r.buttons = 0;
        r.stick_x = r.stick_y = 0;
        // A missing pad gives 1, which counts as success, so polling an empty slot is not logged.
        result = error == ERROR_DEVICE_NOT_CONNECTED ? 1 : HRESULT_FROM_WIN32(error);
        return;
    }
    const XINPUT_GAMEPAD& g = state.Gamepad;
    r.current = g;
    r.buttons = g.wButtons;
    // A trigger pulled beyond the threshold becomes a button bit, which gives it a previous state
    // and a repeat timer like the real buttons.
    if (g.bLeftTrigger > trigger_threshold) r.buttons |= trigger_left_bit;
    if (g.bRightTrigger > trigger_threshold) r.buttons |= trigger_right_bit;
    constexpr WORD dpad = XINPUT_GAMEPAD_DPAD_UP | XINPUT_GAMEPAD_DPAD_DOWN | XINPUT_GAMEPAD_DPAD_LEFT |
                          XINPUT_GAMEPAD_DPAD_RIGHT;
    if (!(g.wButtons & dpad)) {
        r.stick_x = g.sThumbLX;
        r.stick_y = g.sThumbLY;
    } else {
        LONG dx = 0, dy = 0;
        if (g.wButtons & XINPUT_GAMEPAD_DPAD_RIGHT) dx = 32767;
        else if (g.wButtons & XINPUT_GAMEPAD_DPAD_LEFT) dx = -32768;
        if (g.wButtons & XINPUT_GAMEPAD_DPAD_UP) dy = 32767;
        else if (g.wButtons & XINPUT_GAMEPAD_DPAD_DOWN) dy = -32768;
        // These sticks stay in XInput's own range, apart from pad.stick_x and pad.stick_y, which
        // hat_step fills in the axis range. A stick at 20000 with the d-pad to the right gives
        // (20000 + 32767) / 2 = 26383.
        r.stick_x = combine(g.sThumbLX, dx, -32768, 32767);
        r.stick_y = combine(g.sThumbLY, dy, -32768, 32767);
    }
    convert_gamepad(g, pad.joystate, axis_min, axis_max);
    hat_step();
}

// The result says whether the timers should run. A loud failure to poll or reacquire is logged
// here and returns false; a failed state read returns true and leaves the logging to PollDevices.
bool DIApp::take_direct_input(HRESULT& result) {
    pad_previous = pad;
    HRESULT hr = pad_device->Poll();
    // A foreground device is lost whenever its window leaves the front, so a failed poll first
    // tries to get it back.
    if (FAILED(hr)) hr = pad_device->Acquire();
    if (FAILED(hr)) {
        ResetPadState(pad);
        result = hr;
        if (quiet_failure(hr)) return true;
        log_error("DIApplication::Poll", hr);
        return false;
    }
    hr = pad_device->GetDeviceState(sizeof(DIJOYSTATE2), &pad.joystate);
    if (FAILED(hr)) {
        ResetPadState(pad);
        result = hr;
        return true;
    }
    hat_step();
    return true;
}

// Turns the hat into a position on the axes and combines it with the stick, so that either can
// steer.
void DIApp::hat_step() {
    const DWORD pov = pad.joystate.rgdwPOV[0];
    // A centred hat has 0xFFFF in its low word, whatever the high word holds. Without a hat, or
    // with a centred one, the stick is taken unchanged.
    if (pad_caps.dwPOVs >= 1 && LOWORD(pov) != 0xFFFF) {
        // Hat angles run clockwise from up, so a turn of 270 degrees makes them fit an axis pair
        // whose y grows downwards. Up, 0, becomes 270 degrees and gives y = -1; right, 9000,
        // becomes 360 and gives x = 1; 4500 gives about 707 and -707 on a -1000..1000 range.
        const double angle = (pov / 100.0 + 270.0) / 360.0 * 2.0 * std::numbers::pi;
        auto place = [&](double v) {
            return static_cast<LONG>(v > 0 ? v * axis_max : v < 0 ? v * std::fabs(static_cast<double>(axis_min)) : 0.0);
        };
        pad.hat_x = place(std::cos(angle));
        pad.hat_y = place(std::sin(angle));
        pad.stick_x = combine(pad.joystate.lX, pad.hat_x, axis_min, axis_max);
        pad.stick_y = combine(pad.joystate.lY, pad.hat_y, axis_min, axis_max);
    } else {
        pad.hat_x = pad.hat_y = 0;
        pad.stick_x = pad.joystate.lX;
        pad.stick_y = pad.joystate.lY;
    }
}

// Runs after the current and previous states are both set, since a press is found by comparing
// them. The clock is only read here, and has to be in the same unit as the repeat settings.
void DIApp::update_timers() {
    const double now = clock;
    const double press = -(now + repeat_delay);
    const double repeat = -(now + repeat_interval);
    for (int i = 0; i < 256; ++i) step_key(key_timers[i], keys[i] & 0x80, keys_previous[i] & 0x80, now, press, repeat);
    for (int i = 0; i < 8; ++i)
        step_key(mouse_timers[i], mouse.buttons[i] & 0x80, mouse_previous.buttons[i] & 0x80, now, press, repeat);
    for (int i = 0; i < 128; ++i)
        step_key(pad_timers[i], pad.joystate.rgbButtons[i] & 0x80, pad_previous.joystate.rgbButtons[i] & 0x80, now,
                 press, repeat);
    if (xinput_record) {
        xinput_record_t& r = *xinput_record;
        for (int i = 0; i < 32; ++i)
            step_key(r.timers[i], (r.buttons >> i) & 1, (r.buttons_previous >> i) & 1, now, press, repeat);
    }
    // A direction counts as newly pressed only when the stick came from
    // inside the threshold on that axis.
    const LONG t = direction_threshold;
    // The value is widened before std::abs because the lowest LONG has no positive counterpart.
    const bool x_inside = std::abs(static_cast<int64_t>(pad_previous.stick_x)) < t;
    const bool y_inside = std::abs(static_cast<int64_t>(pad_previous.stick_y)) < t;
    const bool down[4] = {pad.stick_x <= -t, pad.stick_x >= t, pad.stick_y <= -t, pad.stick_y >= t};
    const bool inside[4] = {x_inside, x_inside, y_inside, y_inside};
    // The order is negative x, positive x, negative y, positive y. A stick thrown from -1000 to
    // 1000 within one poll was not inside, so its new direction keeps a timer of 0, and neither
    // fires nor repeats until the stick has been inside the threshold.
    for (int i = 0; i < 4; ++i) step_timer(stick_timers[i], down[i], down[i] && inside[i], now, press, repeat);
}

// Copies the snapshot into the plain arrays, so it has to follow any change to the states it
// reads.
void DIApp::publish() {
    std::memcpy(pad_buttons, pad.joystate.rgbButtons, sizeof pad_buttons);
    std::memcpy(pad_buttons_previous, pad_previous.joystate.rgbButtons, sizeof pad_buttons_previous);
    std::memset(scan_keys, 0, sizeof scan_keys);
    const key_maps_t& maps = key_maps();
    for (int vk = 1; vk < 256; ++vk) {
        const uint32_t id = maps.by_key[vk];
        if (!id) continue;
        // Folds a key id into the 256 codes DirectInput uses for keys: the extended flag becomes
        // bit 7. Right Ctrl, scan code 0x1D and extended, gives 0x9D. The states are joined with
        // OR because more than one id can fold into the same code.
        const size_t code = (id & 0x7F) | ((id & (2u << 16)) ? 0x80 : 0);
        scan_keys[code] |= keys[vk];
    }
    std::memcpy(mouse_buttons, mouse.buttons, sizeof mouse_buttons);
    std::memcpy(mouse_buttons_previous, mouse_previous.buttons, sizeof mouse_buttons_previous);
    wheel_delta = mouse.wheel;
    if (xinput_record) {
        if (!xinput) xinput.emplace();
        xinput->current.Gamepad = xinput_record->current;
        xinput->previous.Gamepad = xinput_record->previous;
    } else {
        // An empty value tells readers that no XInput pad is selected.
        xinput.reset();
    }
}

// ---------------------------------------------------------------- pads

HRESULT DIApp::SetPadDevice(const GUID* device, DWORD user) {
    std::lock_guard lock(InputLock());
    pad_caps = DIDEVCAPS{};
    release_pad();
    pad_button_count = 0;
    if (user >= XUSER_MAX_COUNT && !device) {
        for (DWORD u = 0; u < XUSER_MAX_COUNT; ++u) {
            XINPUT_CAPABILITIES caps{};
            if (XInputGetCapabilities(u, XINPUT_FLAG_GAMEPAD, &caps) == ERROR_SUCCESS) {
                user = u;
                break;
            }
        }
    }
    if (user < XUSER_MAX_COUNT) {
        xinput_record = std::make_unique<xinput_record_t>();
        xinput_record->user = user;
        XINPUT_CAPABILITIES caps{};
        const DWORD error = XInputGetCapabilities(user, XINPUT_FLAG_GAMEPAD, &caps);
        if (error == ERROR_SUCCESS || error == ERROR_DEVICE_NOT_CONNECTED) {
            // A description made up to match convert_gamepad: five axes (two sticks and the shared
            // trigger axis), ten buttons and one hat. An empty slot is accepted too, marked as not
            // attached, so a pad plugged in later works without another call.
            pad_caps = DIDEVCAPS{sizeof(DIDEVCAPS), error == ERROR_SUCCESS ? 1u : 0u, 0x215, 5, 10, 1, 0, 0, 0, 0, 0};
            pad_button_count = 10;
        }
        publish();
        return SetPadRange();
    }
    if (!direct_input) return E_FAIL;

    IDirectInputDevice8A* created = nullptr;
    HRESULT hr;
    if (device) {
        hr = direct_input->CreateDevice(*device, &created, nullptr);
    } else {
        std::vector<GUID> found;
        hr = direct_input->EnumDevices(DI8DEVCLASS_GAMECTRL, CALLBACK_collect, &found, DIEDFL_ATTACHEDONLY);
        DWORD best_id = 0xFFFFFFFFu;
        for (const GUID& g : found) {
            IDirectInputDevice8A* candidate = nullptr;
            if (FAILED(direct_input->CreateDevice(g, &candidate, nullptr))) continue;
            const DWORD id = joystick_id(candidate);
            // Just one device stays open: a better candidate replaces and releases the one held,
            // and the rest are released at once. The test for null keeps the first even if its id
            // is unknown. With ids 2, 0, 1 the second replaces the first and the search stops, as
            // nothing is lower than 0.
            if (id < best_id || !created) {
                if (created) created->Release();
                created = candidate;
                best_id = id;
            } else {
                candidate->Release();
            }
            if (best_id == 0) break;
        }
        // No device at all is not an error: 1 counts as success and nothing is logged.
        if (SUCCEEDED(hr) && !created) return 1;
    }
    // After the first failure the remaining steps are skipped, and the single check below releases
    // the device. pad_device takes it over only once all of them have succeeded.
    if (SUCCEEDED(hr)) hr = created->SetDataFormat(&c_dfDIJoystick2);
    if (SUCCEEDED(hr)) hr = created->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof info;
    if (SUCCEEDED(hr)) hr = created->GetDeviceInfo(&info);
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    if (SUCCEEDED(hr)) hr = created->GetCapabilities(&caps);
    if (FAILED(hr)) {
        if (created) created->Release();
        log_error("DIApplication::SetPadDevice", hr);
        return hr;
    }
    pad_caps = caps;
    pad_button_count = caps.dwButtons;
    pad_device = created;
    acquire_pad(pad_device, true);
    return SetPadRange();
}

HRESULT DIApp::SetPadRange() {
    std::lock_guard lock(InputLock());
    // XInput has no range to set on a device; convert_gamepad scales to these limits itself.
    if (xinput_record) {
        axis_min = -1000;
        axis_max = 1000;
        return 0;
    }
    if (!pad_device) return E_FAIL;
    range_context c{pad_device, -1000, 1000, S_OK};
    HRESULT hr = pad_device->EnumObjects(set_axis_range, &c, DIDFT_AXIS);
    if (SUCCEEDED(hr)) hr = c.result;
    if (SUCCEEDED(hr)) {
        axis_min = -1000;
        axis_max = 1000;
        return hr;
    }
    log_error("DIApplication::SetPadRange", hr);
    // Some axes may have taken the new range before one refused. Setting the old limits again
    // keeps the device in step with axis_min and axis_max, which have not changed.
    range_context back{pad_device, axis_min, axis_max, S_OK};
    pad_device->EnumObjects(set_axis_range, &back, DIDFT_AXIS);
    return hr;
}

HRESULT DIApp::SetAcquire(DWORD mask, bool acquire) {
    std::lock_guard lock(InputLock());
    if (!g_app) return E_FAIL;
    // Bit 4 of the mask stands for the pad. Other bits, or an XInput pad, have nothing to acquire
    // and give 0.
    if (g_app->pad_device && (mask & 4)) return acquire_pad(g_app->pad_device, acquire);
    return 0;
}

void DIApp::ReportControllers() {
    const char* type_text;
    if (xinput_record) {
        DebugPrintA("Game Controller: XInput");
        DebugPrintA("  User index: %d", static_cast<int>(xinput_record->user));
        type_text = "game pad";
    } else if (!pad_device) {
        DebugPrintA("Game Controller: No devices.");
        return;
    } else {
        DebugPrintA("Game Controller: DirectInput");
        DIDEVICEINSTANCEA info{};
        info.dwSize = sizeof info;
        if (SUCCEEDED(pad_device->GetDeviceInfo(&info))) {
            // The names are terminated by force, so that printing them cannot run past the arrays.
            info.tszProductName[sizeof info.tszProductName - 1] = '\0';
            info.tszInstanceName[sizeof info.tszInstanceName - 1] = '\0';
            DebugPrintA("  Device name: %s(%s)", info.tszProductName, info.tszInstanceName);
        }
        DebugPrintA("  Firmware Revision: %d", static_cast<int>(pad_caps.dwFirmwareRevision));
        DebugPrintA("  Hardware Revision: %d", static_cast<int>(pad_caps.dwHardwareRevision));
        DebugPrintA("  Driver Version: %d", static_cast<int>(pad_caps.dwFFDriverVersion));
        // The low byte of the device type is the kind and the next byte its subtype. An XInput pad
        // skips this switch, but the lines after it print the description SetPadDevice made for
        // it.
        switch (pad_caps.dwDevType & 0xFF) {
            case 0x12: type_text = "mouse"; break;
            case 0x13: type_text = "keyboard"; break;
            case 0x14: type_text = "joystick"; break;
            case 0x15: type_text = "game pad"; break;
            case 0x16: type_text = "steering type"; break;
            case 0x17: type_text = "for Flight Simulator"; break;
            case 0x18: type_text = "for 1st person"; break;
            case 0x1A: type_text = "screen pointer"; break;
            case 0x1B: type_text = "remote control device"; break;
            case 0x1C: type_text = "supplemental"; break;
            default: type_text = "unknown"; break;
        }
    }
    DebugPrintA("  Device Type: %s (0x%02x, sub:0x%02x)", type_text, pad_caps.dwDevType & 0xFF,
                (pad_caps.dwDevType >> 8) & 0xFF);
    DebugPrintA("  Axes: %d", static_cast<int>(pad_caps.dwAxes));
    DebugPrintA("  Buttons: %d", static_cast<int>(pad_caps.dwButtons));
    DebugPrintA("  POVs: %d", static_cast<int>(pad_caps.dwPOVs));
}
