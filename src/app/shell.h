// The application shell as the engine sees it (engine/core_services.h): the
// main window, its activity, the settings and run state the cores ask about,
// the system-menu key check and posting to the main window.
//
// Main thread only.
#pragma once

#include "engine/core_services.h"

namespace dunvel::app {

// The shell's answers; registered by start-up for the program's lifetime.
core_services::shell_i& shell_services();

// The application's suspend flag.
void set_suspended(bool on);

// The menu command of the system-menu key.
inline constexpr UINT kSystemMenuCommand = 41020;
// The pad button that opens the system menu.
inline constexpr unsigned kSystemMenuPadButton = 9;

}  // namespace dunvel::app
