/*
 * Gives input code its device state and window facts through two registration slots, each backed
 * by a fallback object. A setter swaps the pointer in its slot; the getters look at the slot again
 * on each call, so a reference kept from before a registration still names the fallback. Each
 * fallback is built on first use and shared by later calls.
 */
#include "engine/input_services.h"

#include "engine/hook_slot.h"

DIApplication::DIApplication() {
    // The pad records have no member initialisers, unlike the key arrays, so without these resets
    // they would start indeterminate. Plain zeroing would not do either: a DirectInput hat value
    // of 0 means up, not centred.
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

dunvel::hook_slot<DIApplication*> registered_devices{"engine/input_services.devices"};
dunvel::hook_slot<shell_i*> registered_shell{"engine/input_services.shell"};

}  // namespace

DIApplication* set_devices(DIApplication* devices) { return registered_devices.set(devices); }

shell_i* set_shell(shell_i* shell) { return registered_shell.set(shell); }

DIApplication& devices() {
    if (registered_devices.get()) return *registered_devices.get();
    // Nothing fills it: it reads as no device at all.
    static DIApplication idle;
    // The reference is mutable and the object shared, so whatever a caller writes here stays for
    // later callers.
    return idle;
}

shell_i& shell() {
    if (registered_shell.get()) return *registered_shell.get();
    static idle_shell_t idle;
    return idle;
}

}  // namespace dunvel::input_services
