/*
 * Answers the story's questions about menus and saves through one replaceable object. system()
 * returns the registered system_i or, without one, a shared default whose base methods pass the
 * call on to the hooks of the frame step and the main window.
 */
#include "script/scene/story_system.h"

#include "app/frame/frame_services.h"
#include "app/window/main_window_services.h"
#include "engine/hook_slot.h"

namespace story_system {
namespace {

class default_system final : public system_i {};

dunvel::hook_slot<system_i*> g_registered{"script/story_system.system"};

}  // namespace

bool system_i::toplevel_menu_open() { return dunvel::frame_services::hooks().open_toplevel_menu_count() > 0; }
bool system_i::save_load_menu_open() { return dunvel::main_window::hooks().save_load_menu_open(); }
bool system_i::can_open_system_menu() { return dunvel::main_window::hooks().can_open_system_menu(); }
bool system_i::toggle_system_menu() { return dunvel::main_window::hooks().toggle_system_menu(); }
bool system_i::quick_save_slot_exists() { return dunvel::main_window::hooks().quick_load_slot_used(); }
void system_i::run_save_load_command(UINT command, int mode, int argument) {
    dunvel::main_window::hooks().run_save_load_command(command, mode, argument);
}

system_i* set_system(system_i* system) { return g_registered.set(system); }

system_i& system() {
    if (g_registered.get()) return *g_registered.get();
    // Built on the first call that finds no registration, and kept for later ones.
    static default_system fallback;
    return fallback;
}

}  // namespace story_system
