#include "script/message/skip_mode.h"

#include "app/settings.h"
#include "app/start/startup.h"
#include "engine/input_services.h"
#include "engine/registry.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

namespace {

const DIApplication& input() { return dunvel::input_services::devices(); }

// The game window is the active window (or no window is).
bool game_window_active() {
    const HWND active = GetActiveWindow();
    return active == nullptr || active == dunvel::startup::AppState().main_window;
}

}  // namespace

bool IsKeyNewlyPressed(uint32_t virtual_key) {
    return virtual_key < 256 && (input().keys[virtual_key] & 0x80) && !(input().keys_previous[virtual_key] & 0x80);
}

bool IsWheelAdvance() {
    return game_window_active() && input().wheel_step > 0 && ScriptWheelAccumulator() < -input().wheel_step &&
           Story().wheel_cooldown_timer <= 0.0;
}

bool IsSkipping() {
    // Ctrl is read from the asynchronous state so that a press is seen before
    // the window's messages deliver it; after the latch is set a Ctrl already
    // held must be released once before it skips.
    bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    if (SystemFlagWord(DisableCtrlSkip) != 0) {
        if (!ctrl) StoreSystemFlagWord(DisableCtrlSkip, 0);
        ctrl = false;
    }
    const bool active = game_window_active();
    if (!active && dunvel::settings::Settings().PauseInactive) return false;
    if (SystemFlagWord(DisableSkip) != 0 || SystemFlagWord(DisableInput) != 0) return false;
    if (SystemFlagWord(MsgSkipMode) != 0 || SystemFlagWord(MsgSkipFlag) != 0) return true;
    if (ctrl && SystemFlagWord(CancelLoadSkip) == 0 && active) return true;
    if (IsKeyNewlyPressed(GetCustomKey(6))) return true;
    return (input().pad_buttons[2] & 0x80) != 0;
}
