#include "engine/input_services.h"

DIApplication::DIApplication() {
    ResetPadState(pad);
    ResetPadState(pad_previous);
}

namespace dunvel::input_services {

namespace {

class idle_shell_t final : public shell_i {
public:
    viewport_rect_t viewport_rect() override { return {0, 0, 1280, 720}; }
    bool wheel_enabled() override { return false; }
    bool skip_mode() override { return false; }
    std::string_view top_process_name() override { return {}; }
    client_point_t cursor_client_position() override { return {0, 0}; }
    void SetCursorKind(int) override {}
};

DIApplication* registered_devices = nullptr;
shell_i* registered_shell = nullptr;

}  // namespace

DIApplication* set_devices(DIApplication* devices) {
    DIApplication* previous = registered_devices;
    registered_devices = devices;
    return previous;
}

shell_i* set_shell(shell_i* shell) {
    shell_i* previous = registered_shell;
    registered_shell = shell;
    return previous;
}

DIApplication& devices() {
    if (registered_devices) return *registered_devices;
    // Nothing fills it: it reads as no device at all.
    static DIApplication idle;
    return idle;
}

shell_i& shell() {
    if (registered_shell) return *registered_shell;
    static idle_shell_t idle;
    return idle;
}

}  // namespace dunvel::input_services
