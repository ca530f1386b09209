/*
 * Sets up mouse, keyboard and controller through the one DIApp instance, logs what was obtained
 * and passes its change flag on as a frame request. Devices come first, then the system settings,
 * then the pad chosen in the registry. SetUpPadFromSettings looks the instance up itself and does
 * nothing without one.
 */
#include "app/start/input_system.h"

#include "device/input_devices.h"
#include "engine/log.h"
#include "engine/registry.h"

#include <cstring>

namespace dunvel::startup {
namespace {

constexpr char16_t kMain[] = u"main";

bool read_dword(const char* name, DWORD& value) {
    DWORD v = 0, size = 0;
    // A missing value or one that is not 4 bytes leaves `value` alone, so the caller's default
    // stands.
    if (!GetRegistryValue(HKEY_CURRENT_USER, kMain, name, &v, 4, &size) || size != 4) return false;
    value = v;
    return true;
}

struct input_system final : input_system_i {
    void Initialize(HWND window) override {
        if (SUCCEEDED(DIApp::Initialize(window))) {
            DIApp& app = *DIApp::instance();
            {
                std::lock_guard lock(InputLock());
                app.SetMouseDevice();
            }
            {
                std::lock_guard lock(InputLock());
                app.SetKeyboardDevice();
            }
            app.ApplySystemSettings();
            SetUpPadFromSettings();
        }
        // Looked up again, because this report is also written when the set-up above failed.
        DIApp* app = DIApp::instance();
        if (app && app->mouse_buffer) {
            DebugPrintA("Mouse: %s", app->mouse_buffer->raw ? "RawInput" : "WindowsMessage");
            if (app->swap_buttons) DebugPrintA("  Swap the left and right buttons.");
        } else {
            DebugPrintA("Mouse: Uninitialized.");
        }
        if (app && app->keyboard_buffer)
            DebugPrintA("Keyboard: %s", app->keyboard_buffer->raw ? "RawInput" : "WindowsMessage");
        else
            DebugPrintA("Keyboard: Uninitialized.");
        if (app) app->ReportControllers();
        DebugPrintA("");
    }
    bool TakeFrameRequest() override {
        DIApp* app = DIApp::instance();
        return app && app->TakeChanged();
    }
    void Shutdown() override { DIApp::Finalize(); }
};

}  // namespace

void SetUpPadFromSettings() {
    DIApp* app = DIApp::instance();
    if (!app) return;
    // With nothing stored, the pad is enabled and no particular one is chosen.
    DWORD enabled = 1, state = 0;
    read_dword("PadEnable", enabled);
    read_dword("PadState", state);
    if (!enabled) return;
    BYTE identity[16] = {};
    DWORD size = 0;
    if (state && GetRegistryValue(HKEY_CURRENT_USER, kMain, "PadIdentity", identity, sizeof identity, &size)) {
        // The stored size tells the kind: 4 bytes are a user index, 16 a GUID. Another size falls
        // through to the call without either.
        if (size == 4) {
            DWORD user;
            std::memcpy(&user, identity, 4);
            app->SetPadDevice(nullptr, user);
            return;
        }
        if (size == 16) {
            GUID guid{};
            // Least significant byte first: 78 56 34 12 gives 0x12345678. The top byte is widened
            // before its shift to keep it out of int's sign bit.
            guid.Data1 = static_cast<DWORD>(identity[0] | identity[1] << 8 | identity[2] << 16 |
                                            static_cast<DWORD>(identity[3]) << 24);
            guid.Data2 = static_cast<WORD>(identity[4] | identity[5] << 8);
            guid.Data3 = static_cast<WORD>(identity[6] | identity[7] << 8);
            std::memcpy(guid.Data4, identity + 8, 8);
            app->SetPadDevice(&guid, XUSER_MAX_COUNT);
            return;
        }
    }
    app->SetPadDevice(nullptr, XUSER_MAX_COUNT);
}

input_system_i& real_input_system() {
    static input_system s;
    return s;
}

}  // namespace dunvel::startup
