// A stream of input as the input object meets it: raw records of any length
// and content, window messages with any parameters, keys through the window
// layer, DirectInput and XInput pad states and failures, pad changes,
// activation changes and polls. After every poll the state arrays hold only
// up/down values and the pad's stick and hat stay inside the axis range.
#include "device/input_devices.h"
#include "engine/log.h"
#include "platform/com/com_object.h"
#include "platform/testing.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Reads past the end yield 0 instead of failing, so an operation begun on the last byte still
// completes with zeros for its missing fields. Only more() tells the main loop that the input has
// run out.
struct reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // Assembles the value low byte first: the bytes 01 02 at the very end of the input give
    // 0x00000201.
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
};

// A DirectInput pad whose answers are its public fields. The input rewrites those fields between
// polls, so state and failures change while the app holds the device.
class fuzz_pad final : public platform::com::object<IDirectInputDevice8A> {
public:
    // Reports 2 axes, 32 buttons and 1 hat.
    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        *caps = DIDEVCAPS{sizeof(DIDEVCAPS), 1, 0x0214, 2, 32, 1, 0, 0, 0, 0, 0};
        return DI_OK;
    }
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA, void*, DWORD) override { return DI_OK; }
    HRESULT GetProperty(DIPROPERTY, DIPROPHEADER*) override { return DIERR_INVALIDPARAM; }
    // The property is accepted and dropped, so a range set here scales nothing; the axis values
    // come out exactly as they were stored in state.
    HRESULT SetProperty(DIPROPERTY, const DIPROPHEADER*) override { return DI_OK; }
    HRESULT Acquire() override { return acquire_result; }
    HRESULT Unacquire() override { return DI_OK; }
    // The state is copied whatever result follows. The caller's size must not exceed
    // sizeof(DIJOYSTATE2), as nothing here limits it.
    HRESULT GetDeviceState(DWORD size, void* data) override {
        std::memcpy(data, &state, size);
        return state_result;
    }
    HRESULT SetDataFormat(const DIDATAFORMAT*) override { return DI_OK; }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DI_OK; }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA*) override { return DI_OK; }
    HRESULT Poll() override { return poll_result; }

    DIJOYSTATE2 state{};
    HRESULT poll_result = DI_OK, acquire_result = DI_OK, state_result = DI_OK;

private:
    bool answers(REFIID iid) const override { return iid == IID_IDirectInputDevice8A; }
};

// The first two entries must stay success codes: GetDeviceState draws its result from those two
// alone, while Poll and Acquire draw from the whole table.
constexpr HRESULT kResults[] = {DI_OK,           DI_NOEFFECT,      E_ACCESSDENIED, DIERR_UNPLUGGED,
                                DIERR_INPUTLOST, DIERR_NOTACQUIRED, E_FAIL};
constexpr UINT kMessages[] = {WM_KEYDOWN,     WM_KEYUP,       WM_MOUSEMOVE,  WM_LBUTTONDOWN, WM_LBUTTONUP,
                              WM_RBUTTONDOWN, WM_RBUTTONUP,   WM_MBUTTONDOWN, WM_MBUTTONUP,  WM_XBUTTONDOWN,
                              WM_XBUTTONUP,   WM_MOUSEWHEEL,  WM_INPUTLANGCHANGE, WM_INPUT,  WM_SYSKEYDOWN};

HWND g_window = nullptr;
int g_controller = -1;

// Runs its body once per process, with g_window as the mark. Headless windows and fake pads are
// switched on before the window is created and the controller attached.
void set_up() {
    if (g_window) return;
    LogEnabled = 0;
    platform::set_headless_windows(true);
    platform::testing::use_fake_pads_only(true);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "InputStreamFuzz";
    RegisterClassExA(&wc);
    g_window = CreateWindowExA(0, "InputStreamFuzz", "", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    g_controller = platform::testing::attach_fake_game_controller("fuzz pad");
}

// Aborts on the first broken rule, which the fuzzer reports as a crash. Both buffer pointers are
// followed unchecked, so the app must already have its keyboard and mouse buffers.
void check(const DIApp& app) {
    auto updown = [](const BYTE* a, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != 0 && a[i] != 0x80) std::abort();
    };
    updown(app.keys, 256);
    updown(app.mouse.buttons, 8);
    updown(app.keyboard_buffer->keys, 256);
    updown(app.mouse_buffer->buttons, 8);
    // Both ends are allowed, and the limits are read from the app itself, so the check follows
    // whatever range is in force.
    auto in_range = [&](LONG v) {
        if (v < app.axis_min || v > app.axis_max) std::abort();
    };
    in_range(app.pad.stick_x);
    in_range(app.pad.stick_y);
    in_range(app.pad.hat_x);
    in_range(app.pad.hat_y);
    for (double t : app.key_timers)
        if (!std::isfinite(t)) std::abort();
    for (double t : app.stick_timers)
        if (!std::isfinite(t)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    set_up();
    // Window and controller outlive a run, so input state, active window and gamepad are put back
    // before the app is created; otherwise a result could depend on the inputs run earlier.
    platform::testing::reset_input();
    platform::testing::set_active_window(g_window);
    platform::testing::set_fake_game_controller(g_controller, XINPUT_GAMEPAD{});
    if (FAILED(DIApp::Initialize(g_window))) return 0;
    DIApp& app = *DIApp::instance();
    reader in{data, size};
    // The first two bytes decide whether raw input registration fails for the keyboard and for the
    // mouse: 01 00 fails only the keyboard's. The failure is switched off again before the
    // operations start.
    platform::testing::fail_raw_input_registration(in.byte() & 1);
    app.SetKeyboardDevice();
    platform::testing::fail_raw_input_registration(in.byte() & 1);
    app.SetMouseDevice();
    platform::testing::fail_raw_input_registration(false);
    app.ApplySystemSettings();
    // A second pointer to the device given to the app. It is reset or replaced wherever
    // SetPadDevice is called, so case 3 does not write to a pad the app has let go.
    fuzz_pad* pad = nullptr;
    MSG m{};
    // Each pass consumes at least the operation byte, so the loop ends with the input.
    while (in.more()) {
        switch (in.byte() % 8) {
            case 0: {
                uint8_t record[80] = {};
                // The length is 0 to 79, always short of the buffer's 80 bytes.
                const size_t n = in.byte() % sizeof record;
                for (size_t i = 0; i < n; ++i) record[i] = in.byte();
                platform::testing::inject_raw_input(g_window, record, n);
                break;
            }
            case 1: {
                const UINT message = kMessages[in.byte() % std::size(kMessages)];
                const WPARAM w = in.u32();
                // Sign-extended, so FF FF FF FF becomes -1 rather than a large positive value
                // where LPARAM has 64 bits.
                const LPARAM l = static_cast<int32_t>(in.u32());
                app.ProcessMessage(message, w, l);
                break;
            }
            case 2: {
                // Read in its own statement because the order in which call arguments are
                // evaluated is unspecified; two reads in one call could swap bytes between
                // compilers.
                const int usage = in.byte();
                platform::testing::inject_key(g_window, usage, in.byte() & 1);
                break;
            }
            case 3:
                if (pad) {
                    // The remainder 0 to 2000 is shifted to -1000 to 1000: 2500 leaves 499, which
                    // becomes -501.
                    pad->state.lX = static_cast<LONG>(in.u32() % 2001) - 1000;
                    pad->state.lY = static_cast<LONG>(in.u32() % 2001) - 1000;
                    // Angles are hundredths of a degree, 0 to 35999, so 9000 is right. The centred
                    // choice consumes one byte, an angle five.
                    pad->state.rgdwPOV[0] = (in.byte() & 1) ? DIPOV_CENTERED : in.u32() % 36000;
                    // Flips up to four buttons between 0 and 0x80; one drawn twice ends as it was.
                    for (int i = 0; i < 4; ++i) pad->state.rgbButtons[in.byte() % 128] ^= 0x80;
                    pad->poll_result = kResults[in.byte() % std::size(kResults)];
                    pad->acquire_result = kResults[in.byte() % std::size(kResults)];
                    pad->state_result = kResults[in.byte() % 2];
                }
                break;
            case 4: {
                XINPUT_GAMEPAD g{};
                // Four bytes are consumed and the low 16 bits kept, here and for each stick axis.
                g.wButtons = static_cast<WORD>(in.u32());
                g.bLeftTrigger = in.byte();
                g.bRightTrigger = in.byte();
                g.sThumbLX = static_cast<SHORT>(in.u32());
                g.sThumbLY = static_cast<SHORT>(in.u32());
                g.sThumbRX = static_cast<SHORT>(in.u32());
                g.sThumbRY = static_cast<SHORT>(in.u32());
                platform::testing::set_fake_game_controller(g_controller, g);
                break;
            }
            case 5:
                switch (in.byte() % 4) {
                    case 0: app.SetPadDevice(nullptr, 4); pad = nullptr; break;
                    case 1: app.SetPadDevice(nullptr, 2); pad = nullptr; break;
                    case 2: app.SetPadDevice(nullptr, 5); pad = nullptr; break;
                    default:
                        // Installs the fake by hand: the XInput record goes first, then device and
                        // capabilities are set, and SetPadRange runs last with both in place.
                        app.SetPadDevice(nullptr, 5);
                        app.xinput_record.reset();
                        pad = new fuzz_pad;
                        // A zeroed hat means pressed up, not released, so all the hats are centred
                        // before the app sees the pad.
                        for (DWORD& pov : pad->state.rgdwPOV) pov = DIPOV_CENTERED;
                        app.pad_device = pad;
                        pad->GetCapabilities(&app.pad_caps);
                        app.SetPadRange();
                        break;
                }
                break;
            // Queued window messages reach the app before the poll, so the state checked
            // afterwards includes them.
            case 6:
                while (PeekMessageA(&m, g_window, 0, 0, PM_REMOVE)) app.ProcessMessage(m.message, m.wParam, m.lParam);
                // Advances the clock by 0 to 2.55; a zero byte polls again with no time passed.
                app.clock += in.byte() / 100.0;
                app.PollDevices();
                check(app);
                break;
            // One byte carries several switches. 0x0D takes the activation away (bit 0 set, bit 1
            // clear) and turns swap_buttons on (bits 2 and 3); bit 4 would also refresh the keys.
            default: {
                const uint8_t b = in.byte();
                if (b & 1) platform::testing::set_active_window((b & 2) ? g_window : nullptr);
                if (b & 4) app.swap_buttons = (b >> 3) & 1;
                if (b & 16) {
                    app.RefreshKeys();
                    check(app);
                }
                break;
            }
        }
    }
    // The window is shared by all runs, so messages left in its queue would otherwise be delivered
    // during the next input.
    while (PeekMessageA(&m, g_window, 0, 0, PM_REMOVE)) {
    }
    DIApp::Finalize();
    return 0;
}
