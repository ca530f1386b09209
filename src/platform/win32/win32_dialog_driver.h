// Who plays the user of modal dialogs (DialogBoxParamA) when nobody sits at
// them: a headless run presses their default buttons, tests script their
// answers. The driver is called once a dialog has had WM_INITDIALOG, with the
// dialog and its template id, and sends what a user's actions would. Without
// a driver, a modal dialog on a headless run is cancelled.
#pragma once

#include "platform/win32/win32_base.h"

#include <functional>

namespace platform {

using dialog_driver_t = std::function<void(HWND dialog, WORD template_id)>;
void set_dialog_driver(dialog_driver_t driver);
// The driver set now (empty: none).
dialog_driver_t dialog_driver();
// Whether a dialog of the model has ended (EndDialog was called, or it is
// gone): a driver that waits for the dialog's own work watches it.
bool dialog_ended(HWND dialog);

}  // namespace platform
