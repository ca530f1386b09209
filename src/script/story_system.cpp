/*
 * Gives the story one access point to menus and save commands. Calls made through system() reach
 * the registered object, or a default whose base methods ask the frame step and the main window.
 */
#include "script/story_system.h"

#include "app/frame_services.h"
#include "app/main_window_services.h"

namespace story_system {
namespace {

class default_system final : public system_i {};

system_i* g_registered = nullptr;

}  // namespace

bool system_i::toplevel_menu_open() { return dunvel::frame_services::hooks().open_toplevel_menu_count() > 0; }
bool system_i::save_load_menu_open() { return dunvel::main_window::hooks().save_load_menu_open(); }
bool system_i::can_open_system_menu() { return dunvel::main_window::hooks().can_open_system_menu(); }
bool system_i::toggle_system_menu() { return dunvel::main_window::hooks().toggle_system_menu(); }
bool system_i::quick_save_slot_exists() { return dunvel::main_window::hooks().quick_load_slot_used(); }
void system_i::run_save_load_command(UINT command, int mode, int argument) {
    dunvel::main_window::hooks().run_save_load_command(command, mode, argument);
}

// Returns the previous pointer so that a caller can put it back later; null brings the default
// into use again.
system_i* set_system(system_i* system) {
    system_i* previous = g_registered;
    g_registered = system;
    return previous;
}

system_i& system() {
    if (g_registered) return *g_registered;
    static default_system fallback;
    return fallback;
}

}  // namespace story_system
