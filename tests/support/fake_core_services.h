// Stand-ins for the shell and sound services of engine/core_services.h: the
// shell answers from public fields and records what it was asked to post;
// the sound records the names it played. Both register themselves for their
// lifetime (the previous registration comes back afterwards).
//
// Inline on purpose: the support library comes before the engine library on a
// test's link line.
#pragma once

#include "engine/core_services.h"

#include <cstring>
#include <string>
#include <vector>

namespace dunvel::testing {

class fake_core_shell final : public core_services::shell_i {
public:
    struct posted_t {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
    };

    fake_core_shell() : previous_(core_services::set_shell(this)) {}
    ~fake_core_shell() { core_services::set_shell(previous_); }

    HWND main_window() override { return window; }
    bool main_window_active() override { return active; }
    bool pause_inactive() override { return pause_when_inactive; }
    bool suspended() override { return suspend; }
    bool vsync_off() override { return immediate_present; }
    core_services::screen_size_t screen_size() override { return screen; }
    void CheckSystemMenuKey() override { ++command_key_checks; }
    void empty_release_list() override { ++release_list_empties; }
    char* typed_command_buffer() override { return typed; }
    void PostMainWindowMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        posted.push_back({message, wparam, lparam});
    }

    // What the window procedure does with typed characters: the oldest goes
    // once 79 are held.
    void type(const std::string& text) {
        for (char c : text) {
            size_t length = std::strlen(typed);
            if (length >= core_services::typed_command_buffer_size - 1) {
                std::memmove(typed, typed + 1, length);
                --length;
            }
            typed[length] = c;
            typed[length + 1] = 0;
        }
    }

    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    bool active = true;
    bool pause_when_inactive = false;
    bool suspend = false;
    bool immediate_present = false;
    core_services::screen_size_t screen{1280, 720};
    int command_key_checks = 0;
    int release_list_empties = 0;
    char typed[core_services::typed_command_buffer_size] = {};
    std::vector<posted_t> posted;

private:
    core_services::shell_i* previous_;
};

class fake_sound final : public core_services::sound_i {
public:
    fake_sound() : previous_(core_services::set_sound(this)) {}
    ~fake_sound() { core_services::set_sound(previous_); }

    void play(const char* name, float) override { played.emplace_back(name); }
    void play_random(const std::vector<uint32_t>& voices) override { random_voices.push_back(voices); }

    std::vector<std::string> played;
    std::vector<std::vector<uint32_t>> random_voices;

private:
    core_services::sound_i* previous_;
};

}  // namespace dunvel::testing
