/*
 * Keeps one process-wide slot each for the shell and the sound layer, plus the display aspect, and
 * gives callers a reference they can use before anything has registered. Both accessors read their
 * slot on every call, so a new registration takes effect at the next call and a null one brings
 * the idle object back.
 */
#include "engine/core_services.h"
#include "engine/hook_slot.h"

namespace dunvel::core_services {

namespace {

class idle_shell_t final : public shell_i {
public:
    HWND main_window() override { return nullptr; }
    bool main_window_active() override { return false; }
    bool pause_inactive() override { return false; }
    bool suspended() override { return false; }
    bool vsync_off() override { return false; }
    screen_size_t screen_size() override { return {1280, 720}; }
    void CheckSystemMenuKey() override {}
    void empty_release_list() override {}
    char* typed_command_buffer() override { return buffer_; }
    void PostMainWindowMessage(UINT, WPARAM, LPARAM) override {}

private:
    // Zero-filled, so the text starts empty; it is real writable memory because callers clear the
    // text by writing its first byte.
    char buffer_[typed_command_buffer_size] = {};
};

class idle_sound_t final : public sound_i {
public:
    void play(const char*, float) override {}
    void play_random(const std::vector<uint32_t>&) override {}
};

dunvel::hook_slot<shell_i*> registered_shell{"engine/core_services.shell"};
dunvel::hook_slot<sound_i*> registered_sound{"engine/core_services.sound"};
double current_display_aspect = 16.0 / 9.0;

}  // namespace

double set_display_aspect(double aspect) {
    const double previous = current_display_aspect;
    current_display_aspect = aspect;
    return previous;
}

double display_aspect() { return current_display_aspect; }

shell_i* set_shell(shell_i* shell) { return registered_shell.set(shell); }

sound_i* set_sound(sound_i* sound) { return registered_sound.set(sound); }

shell_i& shell() {
    if (registered_shell.get()) return *registered_shell.get();
    // Built at the first call that finds no shell, then kept, so references and buffer pointers
    // already handed out stay valid.
    static idle_shell_t idle;
    return idle;
}

sound_i& sound() {
    if (registered_sound.get()) return *registered_sound.get();
    static idle_sound_t idle;
    return idle;
}

}  // namespace dunvel::core_services
