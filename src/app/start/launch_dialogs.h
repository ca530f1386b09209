// Start-up's dialogs before the main window: the emergency dialog
// (app/start/emergency_dialog.h), the update check (app/net/update.h), the
// missing-runtime notice and the start dialog (app/start/start_dialog.h).
//
// Headless, where nobody can press a button, each dialog is still made and
// run through the dialog control model, and its default button is pressed
// for the user once it is enabled: the emergency dialog starts the game,
// the start dialog starts once every archive is indexed. An unseen question
// never ends a headless run. With a display, a dialog the window system
// cannot show answers kDialogUnseen, after saying so, with the window
// system's reason, on standard error and in a box where the window system
// still shows one: the game never runs on where nobody sees it. A driver a test installed plays
// first; the default button is pressed only when the dialog is still open
// after it. A dialog ended by a close signal (platform::end_modal_loops)
// is cancelled: the start ends as the user's "quit" ends it.
//
// Main thread only.
#pragma once

#include "app/start/startup_services.h"

namespace dunvel::startup {

// The program's dialogs; the program's registration puts them in services().
dialogs_i& launch_dialogs();

}  // namespace dunvel::startup
