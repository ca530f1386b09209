// What the engine cores, their process bodies and the debug overlay ask of
// the modules above the engine: the application shell's window, settings and
// run state (`shell_i`) and the sound layer's sound effects (`sound_i`). The
// viewport rectangle and the device state come from engine/input_services.h.
//
// The shell and the sound layer register their objects at start-up. Until
// then the entry points answer as a program without a window or sound would:
// no main window and none active, PauseInactive off, not suspended, vertical
// sync on, a 1280 x 720 screen, an empty typed-command buffer, no command key
// and nothing posted, no release list, no sound.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <vector>

namespace dunvel::core_services {

struct screen_size_t {
    int width, height;
};

// The size of the typed-command buffer, terminating zero included.
constexpr size_t typed_command_buffer_size = 80;

class shell_i {
public:
    virtual HWND main_window() = 0;
    // The main window is the active window.
    [[nodiscard]] virtual bool main_window_active() = 0;
    // The "PauseInactive" setting: cores are not enabled while the main window is inactive.
    [[nodiscard]] virtual bool pause_inactive() = 0;
    // The application's suspend flag: no core is enabled while it is set.
    [[nodiscard]] virtual bool suspended() = 0;
    // The presentation interval is "immediate" (vertical sync off).
    [[nodiscard]] virtual bool vsync_off() = 0;
    // The application's screen width and height.
    virtual screen_size_t screen_size() = 0;
    // The command-key check after an input poll: on a rising edge of the
    // system-menu key, posts the menu command 41020 to the main window. (The
    // frame step's PollSystemMenuKey is a poll of all devices followed by this.)
    virtual void CheckSystemMenuKey() = 0;
    // Destroys the entries of the process-wide release list, if it has any.
    virtual void empty_release_list() = 0;
    // The last characters typed into the main window (at most 79), zero
    // terminated, in a buffer of typed_command_buffer_size bytes. Debug
    // consoles test its end and clear it by zeroing the first byte.
    [[nodiscard]] virtual char* typed_command_buffer() = 0;
    // PostMessage to the main window.
    virtual void PostMainWindowMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;

protected:
    ~shell_i() = default;
};

class sound_i {
public:
    // Plays a sound effect by name at `volume` (1.0 full) and lets it play out.
    virtual void play(const char* name, float volume) = 0;
    // Plays one voice picked at random from the candidates (each packed as
    // character << 24 | variant << 16 | number); nothing for an empty list.
    virtual void play_random(const std::vector<uint32_t>& voices) = 0;

protected:
    ~sound_i() = default;
};

// The display's width divided by its height, as the shell last set it (16/9
// until then). Returns the value before.
double set_display_aspect(double aspect);
double display_aspect();

// Register (null: none) and return the previous registration. A registered
// object must outlive its registration.
shell_i* set_shell(shell_i* shell);
sound_i* set_sound(sound_i* sound);

// The registered object, or a stand-in with the answers named above.
shell_i& shell();
sound_i& sound();

}  // namespace dunvel::core_services
