// Game pads: the window system's game controllers as XInput users and its
// other joysticks as DirectInput devices, read on demand (no events).
#include "platform/com/com_object.h"
#include "platform/dinput.h"
#include "platform/testing.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window.h"
#include "platform/xinput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Names no objects, just the size of DIJOYSTATE2. That is enough for SetDataFormat, which checks
// the size, and GetDeviceState writes that one layout.
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), 0, 0, sizeof(DIJOYSTATE2), 0, nullptr};

namespace {

// Joystick ids run from 0 to 15. A joystick that finds them all in use is left out until one
// becomes free.
constexpr int kMaxJoystickIds = 16;

// An opened device. It is either an XInput user, with controller and user set, or a DirectInput
// joystick, with joystick_id set; the other number stays -1, and the rest of the code tells the
// two kinds apart by that.
struct pad {
    SDL_JoystickID id = -1;
    // For an XInput user this handle belongs to the controller and must not be closed by itself.
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;  // XInput users only
    int user = -1;                             // XInput user
    int joystick_id = -1;                      // DirectInput joystick id
    GUID instance{};
    GUID product{};
    std::string name;  // code page 932
    // The last reading given to XInputGetState and its packet number, kept so that the number
    // changes when the reading does.
    XINPUT_GAMEPAD last{};
    DWORD packet = 0;
};

// A virtual device made for tests. Its handles are opened separately from those in pad, so refresh
// can close its own without ending the fake.
struct fake_pad {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
};

struct pad_system {
    // Recursive because detach_all_fake_pads holds it while calling detach_fake_pad, which takes
    // it again. It guards the lists and the SDL calls made on their handles.
    std::recursive_mutex lock;
    bool tried = false, ready = false;
    bool fake_only = false;
    // Erasing or adding entries moves the others, so a pad pointer is good only until the next
    // refresh() and only under the lock.
    std::vector<pad> pads;
    std::map<SDL_JoystickID, fake_pad> fakes;
};

pad_system& ps() {
    static auto* s = new pad_system;
    return *s;
}

// Starts SDL's controller support on first use, with the lock held by the caller. The outcome is
// remembered, so a failed start is not tried again.
bool sdl_ready() {
    pad_system& s = ps();
    if (!s.tried) {
        s.tried = true;
        // Pads are read whichever window has the focus: the callers decide
        // what an inactive window does with them.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // SDL brings up its joystick subsystem together with the game controller one, so plain
        // joysticks need no call of their own.
        s.ready = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        if (s.ready) {
            // State is read when asked for; nothing queues joystick events.
            SDL_JoystickEventState(SDL_IGNORE);
            SDL_GameControllerEventState(SDL_IGNORE);
        }
    }
    return s.ready;
}

// Converts SDL's UTF-8 names to code page 932 by way of UTF-16, measuring before each conversion.
// Null, empty or unconvertible input gives an empty string.
std::string engine_text(const char* utf8) {
    if (!utf8 || !*utf8) return {};
    const int n = static_cast<int>(std::strlen(utf8));
    const int wide = MultiByteToWideChar(65001, 0, utf8, n, nullptr, 0);
    if (wide <= 0) return {};
    std::u16string w(static_cast<size_t>(wide), u'\0');
    MultiByteToWideChar(65001, 0, utf8, n, w.data(), wide);
    const int bytes = WideCharToMultiByte(932, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0) WideCharToMultiByte(932, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

void close_pad(pad& p) {
    // Closing a controller also closes the joystick under it, so exactly one of the two is closed.
    // Clearing both handles makes a second call harmless.
    if (p.controller) SDL_GameControllerClose(p.controller);
    else if (p.joystick) SDL_JoystickClose(p.joystick);
    p.controller = nullptr;
    p.joystick = nullptr;
}

// Drops removed pads and takes in new ones; under the lock.
void refresh() {
    // Each query calls this first, as no events announce devices. Removed pads go before new ones
    // are numbered, so a slot freed now can be reused in the same pass.
    pad_system& s = ps();
    if (!sdl_ready()) return;
    // With event delivery off, this call is what brings SDL's axes, buttons and attached flags up
    // to date.
    SDL_JoystickUpdate();
    for (auto it = s.pads.begin(); it != s.pads.end();) {
        if (!SDL_JoystickGetAttached(it->joystick)) {
            close_pad(*it);
            it = s.pads.erase(it);
        } else {
            ++it;
        }
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        // The loop index can change as devices come and go; the instance id stays with one
        // connection, so that is what known pads are recognised by.
        if (id < 0 || std::any_of(s.pads.begin(), s.pads.end(), [&](const pad& p) { return p.id == id; })) continue;
        if (s.fake_only && !SDL_JoystickIsVirtual(i)) continue;
        pad p;
        p.id = id;
        if (SDL_IsGameController(i)) {
            // Takes the lowest free user number. If users 0 and 1 are present and 0 leaves, the
            // next controller becomes user 0 while user 1 keeps its number.
            for (int user = 0; user < static_cast<int>(XUSER_MAX_COUNT) && p.user < 0; ++user)
                if (std::none_of(s.pads.begin(), s.pads.end(), [&](const pad& q) { return q.user == user; }))
                    p.user = user;
            if (p.user < 0) continue;  // every user taken: it waits for one to go
            p.controller = SDL_GameControllerOpen(i);
            // A pad that fails to open is not stored, so the next refresh tries it again.
            if (!p.controller) continue;
            p.joystick = SDL_GameControllerGetJoystick(p.controller);
        } else {
            // The same lowest-free rule as for users, but with a separate set of numbers.
            for (int jid = 0; jid < kMaxJoystickIds && p.joystick_id < 0; ++jid)
                if (std::none_of(s.pads.begin(), s.pads.end(), [&](const pad& q) { return q.joystick_id == jid; }))
                    p.joystick_id = jid;
            if (p.joystick_id < 0) continue;
            p.joystick = SDL_JoystickOpen(i);
            if (!p.joystick) continue;
        }
        const SDL_JoystickGUID guid = SDL_JoystickGetGUID(p.joystick);
        const WORD vendor = SDL_JoystickGetVendor(p.joystick);
        const WORD product = SDL_JoystickGetProduct(p.joystick);
        // The first field has the product id in its upper half and the vendor id in its lower
        // half. Vendor 0x1234 with product 0x5678 gives 0x56781234.
        p.product = GUID{static_cast<DWORD>(product) << 16 | vendor, 0, 0, {'P', 'I', 'D', 'V', 'I', 'D', 0, 0}};
        // The low bits carry the joystick id, which GetProperty reads back for DIPROP_JOYSTICKID.
        // XInput users have no such id, but they are never offered through DirectInput.
        p.instance = GUID{0x4A000000u | static_cast<DWORD>(p.joystick_id), vendor, product, {}};
        // The second half of SDL's 16-byte GUID fills Data4.
        std::memcpy(p.instance.Data4, guid.data + 8, 8);
        p.name = engine_text(SDL_JoystickName(p.joystick));
        s.pads.push_back(std::move(p));
    }
}

// The caller must hold the lock and have called refresh(). Null means that nobody has that user
// number.
pad* user_pad(DWORD user) {
    for (pad& p : ps().pads)
        if (p.user == static_cast<int>(user)) return &p;
    return nullptr;
}

// Looks up by connection, so a device that was unplugged and plugged in again is not found under
// its old id.
pad* pad_of(SDL_JoystickID id) {
    for (pad& p : ps().pads)
        if (p.id == id) return &p;
    return nullptr;
}

// SDL's Y axes grow downwards and XInput's upwards. Negating -32768 gives 32768, which does not
// fit a SHORT and is clamped to 32767.
SHORT flip(Sint16 v) { return static_cast<SHORT>(std::clamp(-static_cast<int>(v), -32768, 32767)); }
// Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255. Negative values
// count as released.
BYTE trigger_byte(Sint16 v) { return static_cast<BYTE>(std::max<int>(v, 0) * 255 / 32767); }

struct button_bit {
    SDL_GameControllerButton button;
    WORD bit;
};
// Used in both directions: read_gamepad turns SDL buttons into bits, and set_fake_game_controller
// turns bits into virtual buttons.
constexpr button_bit kButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
};

// Builds an XInput reading from SDL's current state, so SDL must have been updated first;
// refresh() does that.
XINPUT_GAMEPAD read_gamepad(SDL_GameController* c) {
    XINPUT_GAMEPAD g{};
    for (const button_bit& b : kButtonBits)
        if (SDL_GameControllerGetButton(c, b.button)) g.wButtons |= b.bit;
    g.bLeftTrigger = trigger_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    g.bRightTrigger = trigger_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    g.sThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    g.sThumbLY = flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    g.sThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    g.sThumbRY = flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return g;
}

// ---- DirectInput ----

constexpr DWORD kAxisOffsets[8] = {0, 4, 8, 12, 16, 20, 24, 28};

// DirectInput gives hat directions in hundredths of a degree, clockwise from up. Centred and
// contradictory combinations, such as left with right, fall to DIPOV_CENTERED.
DWORD pov_of_hat(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return DIPOV_CENTERED;
    }
}

// Joystick types without a closer match, the unknown type among them, are reported as a plain
// joystick.
BYTE device_type_of(SDL_JoystickType type) {
    switch (type) {
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
        case SDL_JOYSTICK_TYPE_ARCADE_PAD: return DI8DEVTYPE_GAMEPAD;
        case SDL_JOYSTICK_TYPE_WHEEL: return DI8DEVTYPE_DRIVING;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
        case SDL_JOYSTICK_TYPE_THROTTLE: return DI8DEVTYPE_FLIGHT;
        default: return DI8DEVTYPE_JOYSTICK;
    }
}

struct counts {
    DWORD axes = 0, buttons = 0, hats = 0;
};

// Cuts the counts to what DIJOYSTATE2 has room for: 8 axes, 128 buttons and 4 hats. Later loops
// index its arrays by these counts without a check, so the limits must stay in step with the
// structure. A negative error result becomes 0.
counts counts_of(SDL_Joystick* j) {
    return {static_cast<DWORD>(std::clamp(SDL_JoystickNumAxes(j), 0, 8)),
            static_cast<DWORD>(std::clamp(SDL_JoystickNumButtons(j), 0, 128)),
            static_cast<DWORD>(std::clamp(SDL_JoystickNumHats(j), 0, 4))};
}

void fill_instance(const pad& p, DIDEVICEINSTANCEA& out) {
    // The size is set by the caller and must survive the clearing below, so it is saved and put
    // back.
    const DWORD size = out.dwSize;
    std::memset(&out, 0, sizeof out);
    out.dwSize = size;
    out.guidInstance = p.instance;
    out.guidProduct = p.product;
    out.dwDevType = device_type_of(SDL_JoystickGetType(p.joystick)) | (2u << 8);
    // Copies at most one byte less than the field; the memset has already supplied the terminator.
    // SDL offers one name, which serves as both instance and product name.
    const size_t n = std::min(p.name.size(), sizeof out.tszInstanceName - 1);
    std::memcpy(out.tszInstanceName, p.name.data(), n);
    std::memcpy(out.tszProductName, p.name.data(), n);
    out.wUsagePage = 1;
    out.wUsage = out.dwDevType == DI8DEVTYPE_GAMEPAD ? 5 : 4;
}

// fill_instance keeps whatever dwSize it finds, so the structure must come to it with the size
// already set.
DIDEVICEINSTANCEA sized_instance() {
    DIDEVICEINSTANCEA d{};
    d.dwSize = sizeof d;
    return d;
}

// A DirectInput joystick. It keeps an instance id rather than a pointer to the pad, because the
// list moves, and copies the description and counts when it is made, so those can be answered
// after the joystick is gone.
class device final : public platform::com::object<IDirectInputDevice8A> {
public:
    // Runs with the lock held and p open, since it queries the handle. The member initialisers
    // come first, so instance_ already has its size when fill_instance runs.
    device(SDL_JoystickID id, const pad& p) : id_(id) {
        fill_instance(p, instance_);
        const counts c = counts_of(p.joystick);
        axes_ = c.axes;
        buttons_ = c.buttons;
        hats_ = c.hats;
        hardware_ = SDL_JoystickGetProductVersion(p.joystick);
        // Until SetProperty says otherwise an axis reports 0..65535, one step for each value SDL
        // can give.
        for (auto& r : ranges_) r = {0, 65535};
    }

    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
        // The lock is for attached(), which refreshes the pad list; the other values were fixed at
        // construction.
        std::lock_guard lock(ps().lock);
        *caps = DIDEVCAPS{sizeof(DIDEVCAPS), attached() ? DIDC_ATTACHED : 0u, instance_.dwDevType, axes_, buttons_,
                          hats_, 0, 0, 0, hardware_, 0};
        return DI_OK;
    }

    // Builds the list from the stored counts, then calls back. It takes no lock and needs no
    // attached device, so the callback is free to call into this device.
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        std::vector<DIDEVICEOBJECTINSTANCEA> list;
        auto add = [&](DWORD offset, DWORD type, const std::string& name) {
            // The low five bits hold the kind of object: axis, button or hat. DIDFT_AXIS covers
            // relative and absolute axes, so it matches the DIDFT_ABSAXIS used here.
            if (flags != DIDFT_ALL && !(type & flags & 0x1F)) return;
            DIDEVICEOBJECTINSTANCEA o{};
            o.dwSize = sizeof o;
            o.dwOfs = offset;
            o.dwType = type;
            std::memcpy(o.tszName, name.data(), std::min(name.size(), sizeof o.tszName - 1));
            list.push_back(o);
        };
        for (DWORD i = 0; i < axes_; ++i)
            add(kAxisOffsets[i], DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i), "Axis " + std::to_string(i));
        // Offsets follow DIJOYSTATE2: eight 4-byte axes fill 0-31, so the hats start at 32 and hat
        // 1 is at 36.
        for (DWORD i = 0; i < hats_; ++i)
            add(32 + 4 * i, DIDFT_POV | DIDFT_MAKEINSTANCE(i), "Hat " + std::to_string(i));
        // Four hats of 4 bytes end at 48, where the one-byte buttons start; button 3 is at 51.
        for (DWORD i = 0; i < buttons_; ++i)
            add(48 + i, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i), "Button " + std::to_string(i));
        for (const auto& o : list)
            if (callback(&o, context) == DIENUM_STOP) break;
        return DI_OK;
    }

    HRESULT GetProperty(DIPROPERTY property, DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (property == DIPROP_JOYSTICKID) {
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            // The instance GUID starts with 0x4A000000 plus the id, so 0x4A000003 yields joystick
            // 3.
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = instance_.guidInstance.Data1 & 0xFFFF;
            return DI_OK;
        }
        if (property == DIPROP_RANGE) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            const int axis = axis_of(*header);
            // Each axis has a range of its own, so a request for the whole device has no single
            // answer and is treated as a bad parameter. A request that names an unknown axis gets
            // DIERR_OBJECTNOTFOUND.
            if (axis < 0) return header->dwHow == DIPH_DEVICE ? DIERR_INVALIDPARAM : DIERR_OBJECTNOTFOUND;
            auto* r = reinterpret_cast<DIPROPRANGE*>(header);
            r->lMin = ranges_[axis].first;
            r->lMax = ranges_[axis].second;
            return DI_OK;
        }
        return DIERR_INVALIDPARAM;
    }

    HRESULT SetProperty(DIPROPERTY property, const DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (property != DIPROP_RANGE || header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
        const auto* r = reinterpret_cast<const DIPROPRANGE*>(header);
        // The minimum must be below the maximum, so the scaling in GetDeviceState works on a span
        // of at least 1.
        if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
        if (header->dwHow == DIPH_DEVICE) {
            if (header->dwObj != 0) return DIERR_INVALIDPARAM;
            // Sets all eight ranges, including those of axes the device does not have; axis_of
            // never leads to these.
            for (auto& range : ranges_) range = {r->lMin, r->lMax};
            return DI_OK;
        }
        const int axis = axis_of(*header);
        if (axis < 0) return DIERR_OBJECTNOTFOUND;
        ranges_[axis] = {r->lMin, r->lMax};
        return DI_OK;
    }

    HRESULT Acquire() override {
        std::lock_guard lock(ps().lock);
        // The order decides which error the caller sees: a missing data format comes first, then
        // an unplugged device, then a foreground device whose window is not active.
        if (!format_) return DIERR_INVALIDPARAM;
        if (!attached()) return DIERR_UNPLUGGED;
        if (!may_read()) return E_ACCESSDENIED;
        // A repeated Acquire has no effect, but it still passes the checks above first.
        if (acquired_) return DI_NOEFFECT;
        acquired_ = true;
        return DI_OK;
    }

    HRESULT Unacquire() override {
        if (!acquired_) return DI_NOEFFECT;
        acquired_ = false;
        return DI_OK;
    }

    HRESULT Poll() override {
        std::lock_guard lock(ps().lock);
        // Nothing is fetched here, because GetDeviceState reads live values. Poll just reports
        // whether a read would be allowed, and DI_NOEFFECT counts as success.
        if (const HRESULT hr = check(); FAILED(hr)) return hr;
        return DI_NOEFFECT;
    }

    HRESULT GetDeviceState(DWORD size, void* data) override {
        if (!data || size != sizeof(DIJOYSTATE2)) return DIERR_INVALIDPARAM;
        std::lock_guard lock(ps().lock);
        if (const HRESULT hr = check(); FAILED(hr)) return hr;
        // check() has just found the pad under this same lock, and no refresh comes between, so
        // the lookup cannot return null.
        SDL_Joystick* j = pad_of(id_)->joystick;
        DIJOYSTATE2 state{};
        // Same order as kAxisOffsets: axis i of SDL lands in the field that EnumObjects announced
        // for it.
        LONG* axes[8] = {&state.lX, &state.lY, &state.lZ, &state.lRx, &state.lRy, &state.lRz,
                         &state.rglSlider[0], &state.rglSlider[1]};
        for (DWORD i = 0; i < axes_; ++i) {
            // Maps -32768..32767 linearly onto the axis range. With -1000..1000, v = 0 gives -1000
            // + 32768 * 2000 / 65535 = 0. The 64-bit type is needed because the product can exceed
            // 32 bits.
            const int64_t v = SDL_JoystickGetAxis(j, static_cast<int>(i));
            const auto [lo, hi] = ranges_[i];
            *axes[i] = static_cast<LONG>(lo + (v + 32768) * (static_cast<int64_t>(hi) - lo) / 65535);
        }
        // Zero would mean "up", so hats the device lacks must be set to centred explicitly.
        for (DWORD& pov : state.rgdwPOV) pov = DIPOV_CENTERED;
        for (DWORD i = 0; i < hats_; ++i) state.rgdwPOV[i] = pov_of_hat(SDL_JoystickGetHat(j, static_cast<int>(i)));
        for (DWORD i = 0; i < buttons_; ++i)
            state.rgbButtons[i] = SDL_JoystickGetButton(j, static_cast<int>(i)) ? DIKEY_HELD : 0;
        // The state is built aside and copied at the end, so a failed call leaves the caller's
        // buffer untouched.
        std::memcpy(data, &state, sizeof state);
        return DI_OK;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        if (!format || format->dwDataSize != sizeof(DIJOYSTATE2)) return DIERR_INVALIDPARAM;
        // The format cannot be changed while the device is acquired; callers have to call
        // Unacquire first.
        if (acquired_) return DIERR_ACQUIRED;
        format_ = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        const bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
        const bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
        // Each pair needs exactly one of its flags: equal values mean both or neither. A
        // foreground device also needs an existing window, because may_read compares it with the
        // active one.
        if (exclusive == shared || foreground == background || (foreground && !IsWindow(window)))
            return DIERR_INVALIDPARAM;
        // The exclusive flag is checked but not stored, so it does not change how the device is
        // read.
        window_ = window;
        foreground_ = foreground;
        return DI_OK;
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) override {
        if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
        *info = instance_;
        return DI_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_IDirectInputDevice8A; }

    // Refreshes the list as a side effect, so pad pointers taken before this call must not be used
    // after it. The lock must be held.
    bool attached() {
        refresh();
        return pad_of(id_) != nullptr;
    }
    // A foreground device reads only while its window is the active one.
    bool may_read() const { return !foreground_ || GetActiveWindow() == window_; }
    // Gate for Poll and GetDeviceState, called under the lock. Unplugging or losing the active
    // window also ends the acquisition, so the caller must call Acquire again even after the cause
    // has passed.
    HRESULT check() {
        if (!attached()) {
            acquired_ = false;
            return DIERR_UNPLUGGED;
        }
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (!may_read()) {
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        return DI_OK;
    }
    // Finds the axis that a property header names, by state offset or by object id; offset 8 is
    // axis 2. Other ways of addressing, and axes the device lacks, give -1.
    int axis_of(const DIPROPHEADER& h) const {
        for (DWORD i = 0; i < axes_; ++i) {
            if (h.dwHow == DIPH_BYOFFSET && h.dwObj == kAxisOffsets[i]) return static_cast<int>(i);
            if (h.dwHow == DIPH_BYID && (h.dwObj & DIDFT_AXIS) && DIDFT_GETINSTANCE(h.dwObj) == i)
                return static_cast<int>(i);
        }
        return -1;
    }

    SDL_JoystickID id_;
    DIDEVICEINSTANCEA instance_ = sized_instance();
    DWORD axes_ = 0, buttons_ = 0, hats_ = 0, hardware_ = 0;
    // Lowest and highest reported value for each axis, as set through DIPROP_RANGE.
    std::pair<LONG, LONG> ranges_[8];
    bool format_ = false, acquired_ = false, foreground_ = false;
    HWND window_ = nullptr;
};

// Offers the joysticks that are not XInput users, so a pad does not show up through both
// interfaces.
class direct_input final : public platform::com::object<IDirectInput8A> {
public:
    HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8A** out, IUnknown* outer) override {
        if (!out) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        std::lock_guard lock(ps().lock);
        // Refreshing first lets a joystick that has just been plugged in be opened; the instance
        // GUID must match exactly.
        refresh();
        for (const pad& p : ps().pads) {
            if (p.user >= 0 || !(p.instance == instance)) continue;
            *out = new device(p.id, p);
            return DI_OK;
        }
        return DIERR_DEVICENOTREG;
    }

    HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD) override {
        if (!callback) return DIERR_INVALIDPARAM;
        std::vector<DIDEVICEINSTANCEA> list;
        // Other device classes enumerate nothing and still succeed.
        if (deviceClass == DI8DEVCLASS_GAMECTRL) {
            std::lock_guard lock(ps().lock);
            refresh();
            for (const pad& p : ps().pads) {
                if (p.user >= 0) continue;
                DIDEVICEINSTANCEA d{};
                // fill_instance preserves this size, and GetDeviceInfo later expects the same one.
                d.dwSize = sizeof d;
                fill_instance(p, d);
                list.push_back(d);
            }
        }
        // Outside the lock: the callback may create devices.
        for (const auto& d : list)
            if (callback(&d, context) == DIENUM_STOP) break;
        return DI_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_IDirectInput8A; }
};

}  // namespace

DWORD XInputGetState(DWORD user, XINPUT_STATE* state) {
    if (user >= XUSER_MAX_COUNT || !state) return ERROR_BAD_ARGUMENTS;
    std::lock_guard lock(ps().lock);
    refresh();
    pad* p = user_pad(user);
    if (!p) return ERROR_DEVICE_NOT_CONNECTED;
    const XINPUT_GAMEPAD g = read_gamepad(p->controller);
    // The packet number grows when the reading differs from the last one given out, so callers can
    // skip unchanged states. A pad at rest stays at packet 0, since last starts out zeroed.
    if (std::memcmp(&g, &p->last, sizeof g) != 0) ++p->packet;
    p->last = g;
    state->dwPacketNumber = p->packet;
    state->Gamepad = g;
    return ERROR_SUCCESS;
}

DWORD XInputGetCapabilities(DWORD user, DWORD flags, XINPUT_CAPABILITIES* capabilities) {
    // Flags may be 0 or XINPUT_FLAG_GAMEPAD; any other bit is refused.
    if (user >= XUSER_MAX_COUNT || !capabilities || (flags & ~XINPUT_FLAG_GAMEPAD)) return ERROR_BAD_ARGUMENTS;
    std::lock_guard lock(ps().lock);
    refresh();
    if (!user_pad(user)) return ERROR_DEVICE_NOT_CONNECTED;
    XINPUT_CAPABILITIES c{};
    c.Type = XINPUT_DEVTYPE_GAMEPAD;
    c.SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    // These are fixed values, not queried from the pad. 0xF3FF has exactly the fourteen button
    // bits of kButtonBits set.
    c.Gamepad = XINPUT_GAMEPAD{0xF3FF, 0xFF, 0xFF, -64, -64, -64, -64};
    *capabilities = c;
    return ERROR_SUCCESS;
}

// Clears the result before the remaining checks, so later failures leave a null pointer. The
// version must match exactly, and IID_IDirectInput8A is the one interface offered.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, void** out, IUnknown* outer) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (version != DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    // Testing the id here allows the new object to be returned directly, without a QueryInterface
    // step.
    if (iid != IID_IDirectInput8A) return E_NOINTERFACE;
    *out = static_cast<IDirectInput8A*>(new direct_input);
    return DI_OK;
}

namespace platform::testing {

namespace {

// Creates a virtual device, opens it and records it under its instance id, which is the handle
// tests use from then on. It joins the pad list at the next refresh(). Failure gives -1.
int attach(const SDL_VirtualJoystickDesc& desc) {
    pad_system& s = ps();
    std::lock_guard lock(s.lock);
    if (!sdl_ready()) return -1;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return -1;
    fake_pad f;
    f.joystick = SDL_JoystickOpen(index);
    if (!f.joystick) return -1;
    if (desc.type == SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
        f.controller = SDL_GameControllerOpen(index);
        if (!f.controller) {
            // Without a controller handle the fake would be useless, so the joystick is closed and
            // the virtual device removed again.
            SDL_JoystickClose(f.joystick);
            SDL_JoystickDetachVirtual(index);
            return -1;
        }
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(f.joystick);
    s.fakes[id] = f;
    return id;
}

fake_pad* fake(int id) {
    auto it = ps().fakes.find(id);
    return it == ps().fakes.end() ? nullptr : &it->second;
}

// SDL detaches devices by index, and indices shift, so the current one is looked up each time. -1
// means the device is no longer listed.
int device_index(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

// The virtual axis value whose trigger reads back as `wanted` (0..255): the
// smallest one that reaches it.
void set_trigger(fake_pad& f, SDL_GameControllerAxis axis, BYTE wanted) {
    // Binary search over the 65536 axis values, 16 steps at most. It measures through the
    // controller, so whatever SDL's mapping does to the axis is taken into account; this relies on
    // the reading rising with the value.
    int lo = -32768, hi = 32767;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        SDL_JoystickSetVirtualAxis(f.joystick, axis, static_cast<Sint16>(mid));
        // The new axis value shows in the controller reading only after an update, so each probe
        // needs one.
        SDL_JoystickUpdate();
        if (trigger_byte(SDL_GameControllerGetAxis(f.controller, axis)) >= wanted) hi = mid;
        else lo = mid + 1;
    }
    // The last probe need not be the answer, so the final value is set once more. For wanted = 0
    // the search ends at -32768.
    SDL_JoystickSetVirtualAxis(f.joystick, axis, static_cast<Sint16>(lo));
    SDL_JoystickUpdate();
}

}  // namespace

void use_fake_pads_only(bool on) {
    std::lock_guard lock(ps().lock);
    // Switching this off removes nothing; the next refresh takes the machine's own pads in again.
    ps().fake_only = on;
    if (!on) return;
    // Pads of the machine taken in earlier are let go.
    for (auto it = ps().pads.begin(); it != ps().pads.end();) {
        // Pads without an index are already gone and are left for refresh() to drop.
        const int index = device_index(it->id);
        if (index >= 0 && !SDL_JoystickIsVirtual(index)) {
            close_pad(*it);
            it = ps().pads.erase(it);
        } else {
            ++it;
        }
    }
}

int attach_fake_game_controller(const char* name) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = name;
    const int id = attach(d);
    // Puts the pad in a known rest state: no buttons, centred sticks, and both triggers at the
    // axis value that set_trigger finds for 0.
    if (id >= 0) set_fake_game_controller(id, XINPUT_GAMEPAD{});
    return id;
}

int attach_fake_joystick(const char* name, int axes, int buttons, int hats) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // Shown to DirectInput as DI8DEVTYPE_GAMEPAD by device_type_of.
    d.type = SDL_JOYSTICK_TYPE_ARCADE_PAD;
    d.naxes = static_cast<Uint16>(axes);
    d.nbuttons = static_cast<Uint16>(buttons);
    d.nhats = static_cast<Uint16>(hats);
    // With these ids the DirectInput product GUID starts with 0x56781234.
    d.vendor_id = 0x1234;
    d.product_id = 0x5678;
    d.name = name;
    return attach(d);
}

void detach_fake_pad(int id) {
    std::lock_guard lock(ps().lock);
    fake_pad* f = fake(id);
    if (!f) return;
    // Found before the handles are closed, and the map entry is erased last because f points into
    // it.
    const int index = device_index(id);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    if (f->controller) SDL_GameControllerClose(f->controller);
    else SDL_JoystickClose(f->joystick);
    ps().fakes.erase(id);
    // Makes SDL notice the removal, so that the next refresh() finds the pad detached and drops
    // it.
    SDL_JoystickUpdate();
}

void detach_all_fake_pads() {
    // Each call erases the entry it is given, which is what ends the loop.
    std::lock_guard lock(ps().lock);
    while (!ps().fakes.empty()) detach_fake_pad(ps().fakes.begin()->first);
}

// The reverse of read_gamepad, for fakes made as game controllers; unknown ids and plain joysticks
// are ignored.
void set_fake_game_controller(int id, const XINPUT_GAMEPAD& state) {
    std::lock_guard lock(ps().lock);
    fake_pad* f = fake(id);
    if (!f || !f->controller) return;
    for (const button_bit& b : kButtonBits)
        SDL_JoystickSetVirtualButton(f->joystick, b.button, (state.wButtons & b.bit) ? 1 : 0);
    SDL_JoystickSetVirtualAxis(f->joystick, SDL_CONTROLLER_AXIS_LEFTX, state.sThumbLX);
    // Flipped here and again when read, so values come back unchanged, except that -32768 returns
    // as -32767 because of the clamp.
    SDL_JoystickSetVirtualAxis(f->joystick, SDL_CONTROLLER_AXIS_LEFTY, flip(state.sThumbLY));
    SDL_JoystickSetVirtualAxis(f->joystick, SDL_CONTROLLER_AXIS_RIGHTX, state.sThumbRX);
    SDL_JoystickSetVirtualAxis(f->joystick, SDL_CONTROLLER_AXIS_RIGHTY, flip(state.sThumbRY));
    // The triggers come last: set_trigger ends with an SDL update, which also makes the buttons
    // and sticks set above take effect.
    set_trigger(*f, SDL_CONTROLLER_AXIS_TRIGGERLEFT, state.bLeftTrigger);
    set_trigger(*f, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, state.bRightTrigger);
}

void set_fake_joystick_axis(int id, int axis, int value) {
    // The value becomes readable at the next SDL update, which refresh() performs before each
    // query.
    std::lock_guard lock(ps().lock);
    if (fake_pad* f = fake(id))
        SDL_JoystickSetVirtualAxis(f->joystick, axis, static_cast<Sint16>(std::clamp(value, -32768, 32767)));
}

void set_fake_joystick_button(int id, int button, bool down) {
    std::lock_guard lock(ps().lock);
    if (fake_pad* f = fake(id)) SDL_JoystickSetVirtualButton(f->joystick, button, down ? 1 : 0);
}

void set_fake_joystick_hat(int id, int hat, DWORD angle) {
    static constexpr Uint8 kHats[8] = {SDL_HAT_UP,   SDL_HAT_RIGHTUP,  SDL_HAT_RIGHT, SDL_HAT_RIGHTDOWN,
                                       SDL_HAT_DOWN, SDL_HAT_LEFTDOWN, SDL_HAT_LEFT,  SDL_HAT_LEFTUP};
    std::lock_guard lock(ps().lock);
    fake_pad* f = fake(id);
    if (!f) return;
    // The inverse of pov_of_hat, rounding down to a multiple of 45 degrees: 9000 picks entry 2,
    // right, and 36000 wraps round to up.
    const Uint8 value = angle == DIPOV_CENTERED ? SDL_HAT_CENTERED : kHats[(angle / 4500) % 8];
    SDL_JoystickSetVirtualHat(f->joystick, hat, value);
}

}  // namespace platform::testing
