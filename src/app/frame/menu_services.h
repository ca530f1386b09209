// The shell's answers to the menu registry (ui/registry.h): whether the main
// window is the active window, whether an automatic pointer move runs, the
// balloon settings, the cursor kind and the help balloons themselves.
//
// Main thread only.
#pragma once

namespace dunvel::menu_services {

// Registers the shell's answers with the registry once; later calls do nothing.
void install();

}  // namespace dunvel::menu_services
