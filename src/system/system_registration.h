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

// Safe to call again.
void RegisterSystemServices();
