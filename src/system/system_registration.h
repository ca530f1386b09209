// The save layer's registrations with the script engine below it: the
// start-up's variable initialisation reads the global data file through
// LoadGlobalData, and the script binding "_RedefinitionMemoryVar" writes it
// through redefine_memory_vars; a save records the choice menu's history
// and a load gives it back.
//
// Main thread only.
#pragma once

// Safe to call again.
void RegisterSystemServices();
