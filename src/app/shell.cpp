/*
 * Answers the engine core's questions about the program: each call reads the settings, the
 * start-up state or the run state afresh, so a change shows at the next call. The suspend flag and
 * the typed-command buffer are kept here, and messages to the main window are posted from here.
 */
#include "app/shell.h"

#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "engine/input_services.h"
#include "platform/win32/win32_window.h"

namespace dunvel::app {
namespace {

bool g_suspended = false;
char g_typed[core_services::typed_command_buffer_size] = {};

class app_shell final : public core_services::shell_i {
public:
    HWND main_window() override { return startup::AppState().main_window; }
    bool main_window_active() override { return RunState().active != 0; }
    bool pause_inactive() override { return settings::Settings().PauseInactive != 0; }
    bool suspended() override { return g_suspended; }
    bool vsync_off() override { return settings::Settings().Vsync == 0; }
    core_services::screen_size_t screen_size() override {
        const settings::settings_t& s = settings::Settings();
        return {static_cast<int>(s.ScreenWidth), static_cast<int>(s.ScreenHeight)};
    }
    void CheckSystemMenuKey() override {
        const DIApplication& input = input_services::devices();
        const bool now = (input.pad.joystate.rgbButtons[kSystemMenuPadButton] & 0x80) != 0;
        const bool before = (input.pad_previous.joystate.rgbButtons[kSystemMenuPadButton] & 0x80) != 0;
        // Posts only on the change from up to down: a held button has 0x80 set in both the present
        // and the previous state, so the command goes out once per press.
        if (now && !before) PostMainWindowMessage(WM_COMMAND, kSystemMenuCommand, 0);
    }
    void empty_release_list() override {}
    char* typed_command_buffer() override { return g_typed; }
    void PostMainWindowMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        // Without a main window the message is dropped; PostMessageA with a null window would post
        // to the thread instead.
        if (HWND window = main_window()) PostMessageA(window, message, wparam, lparam);
    }
};

}  // namespace

core_services::shell_i& shell_services() {
    static app_shell shell;
    return shell;
}

void set_suspended(bool on) { g_suspended = on; }

}  // namespace dunvel::app
