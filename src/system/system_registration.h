// The save layer's registrations with the script engine below it: the
// start-up's variable initialisation reads the global data file through
// LoadGlobalData, and the script binding "_RedefinitionMemoryVar" writes it
// through redefine_memory_vars; a save records the save point's page count
// and the choice menu's history and a load gives them back and replays the
// script to that page; the story's bar, save points and scene reset reach
// the top-level menus, the saves, the slot thumbnails and the game data
// (script/scene/story_system.h); its save and load buttons and the main window's
// save and load commands run through the save and load flows; and the
// start-up restores the Interrupt slot from its aside copy before the slots
// are first read.
//
// Main thread only.
#pragma once

namespace save_services {
class script_side_i;
}  // namespace save_services
namespace dunvel::system_menu {
class toplevel_services_i;
}  // namespace dunvel::system_menu

// Safe to call again.
void RegisterSystemServices();

// The script side of a save (save_services::script_side's default) and the
// concrete top-level menus, the system menu and the save and load menus
// (system_menu::toplevel_services's default).
save_services::script_side_i& StoryScriptSide();
dunvel::system_menu::toplevel_services_i& ProgramToplevelMenus();
