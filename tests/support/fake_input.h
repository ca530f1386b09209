// Stand-ins for the input device manager and the shell in tests. The devices
// are a `DIApplication` whose state the test writes (with helpers that keep
// the previous state as a poll would); the shell answers from public fields
// and records the cursor kinds it was given. Both register themselves for
// their lifetime (the previous registration comes back afterwards).
//
// Everything is inline on purpose: the support library comes before the
// engine library on a test's link line.
#pragma once

#include "engine/input_services.h"

#include <cstring>
#include <string>
#include <vector>

namespace dunvel::testing {

class fake_input_devices final : public DIApplication {
public:
    fake_input_devices() : previous_(input_services::set_devices(this)) {
        axis_min = -1000;
        axis_max = 1000;
        repeat_delay = 0.5;
        repeat_interval = 0.1;
    }
    ~fake_input_devices() override { input_services::set_devices(previous_); }

    void Poll(DWORD mask) override {
        polls.push_back(mask);
        next_frame();
    }
    void RefreshKeyState() override { ++refreshes; }
    bool PadDeviceReady() const override { return pad_ready; }

    // What a poll keeps: the current state becomes the previous one.
    void next_frame() {
        std::memcpy(keys_previous, keys, sizeof keys);
        std::memcpy(pad_buttons_previous, pad_buttons, sizeof pad_buttons);
        std::memcpy(mouse_buttons_previous, mouse_buttons, sizeof mouse_buttons);
        pad_previous = pad;
        if (xinput) xinput->previous = xinput->current;
        ++frame;
    }
    void press(int key) { keys[key] = 0x80; }
    void release(int key) { keys[key] = 0; }
    void release_all() { std::memset(keys, 0, sizeof keys); }

    std::vector<DWORD> polls;
    int refreshes = 0;
    bool pad_ready = false;

private:
    DIApplication* previous_;
};

class fake_shell final : public input_services::shell_i {
public:
    fake_shell() : previous_(input_services::set_shell(this)) {}
    ~fake_shell() { input_services::set_shell(previous_); }

    input_services::viewport_rect_t viewport_rect() override { return viewport; }
    bool wheel_enabled() override { return wheel; }
    bool skip_mode() override { return skip; }
    std::string_view top_process_name() override { return top_process; }
    input_services::client_point_t cursor_client_position() override { return mouse; }
    void SetCursorKind(int kind) override { cursor_kinds.push_back(kind); }

    input_services::viewport_rect_t viewport{0, 0, 1280, 720};
    bool wheel = false;
    bool skip = false;
    std::string top_process;
    input_services::client_point_t mouse{0, 0};
    std::vector<int> cursor_kinds;

private:
    input_services::shell_i* previous_;
};

}  // namespace dunvel::testing
