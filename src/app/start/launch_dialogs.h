// Start-up's dialogs before the main window: the emergency dialog
// (app/start/emergency_dialog.h), the update check (app/net/update.h), the
// missing-runtime notice and the start dialog (app/start/start_dialog.h).
//
// Where nobody can press a button (headless runs, or a window system that
// shows no dialog to anyone), each dialog is still made and run through the
// dialog control model, and its default button is pressed for the user once
// it is enabled: the emergency dialog starts the game, the start dialog
// starts once every archive is indexed. An unseen question never ends the
// program. A driver a test installed plays first; the default button is
// pressed only when the dialog is still open after it.
//
// Main thread only.
#pragma once

#include "app/start/startup_services.h"

namespace dunvel::startup {

// The program's dialogs; the program's registration puts them in services().
dialogs_i& launch_dialogs();

}  // namespace dunvel::startup
