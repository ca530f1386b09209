// The script engine's registrations: the engine's view of the script host
// (engine/script_services.h), the start-up's (app/start/startup_services.h)
// and the main window's script tools (its skip and auto menu commands among
// them). The story scene and the message windows' neighbours are the
// module's own defaults (script/scene/story_services.h,
// script/message/message_services.h).
//
// Start-up, through script_host_i:
//   - InitScriptVariables makes sure the host exists, empties the variables
//     and has the memory variables read from the global data file;
//   - InitScriptHost makes sure the host exists, sets the wheel accumulator
//     and runs "top" of the newest call frame's script, or of the start
//     script "init" named when there is no frame; with neither nothing runs;
//   - Shutdown resets the scene (every process released, the host destroyed).
//
// Main thread only.
#pragma once


// Every registration; safe to call again.
void RegisterScriptServices();

