#include "app/start/launch_dialogs.h"

#include "app/start/emergency_dialog.h"
#include "app/settings.h"
#include "app/start/start_dialog.h"
#include "app/net/update.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "platform/win32/win32_dialog_driver.h"

#include <algorithm>
#include <vector>

namespace dunvel::startup {
namespace {

// Presses the default button of a start-up dialog nobody can answer.
void press_defaults(HWND dialog, WORD template_id) {
    if (template_id == start_dialog::kStartTemplate) {
        const std::vector<HANDLE> events = GetMountEvents();
        for (size_t at = 0; at < events.size(); at += MAXIMUM_WAIT_OBJECTS) {
            const auto count = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, events.size() - at));
            (void)WaitForMultipleObjects(count, events.data() + at, TRUE, INFINITE);
        }
        (void)SendMessageA(dialog, WM_TIMER, 2, 0);
    }
    DebugPrintA("(unattended) dialog %u: default button", static_cast<unsigned>(template_id));
    (void)platform::dialog_click(dialog, IDOK);
}

// The start-up dialogs come before the main window. Headless, or where the
// window system cannot show a dialog to anyone, nobody can answer it: its
// default button is pressed, so an unseen question never ends the program.
// A dialog that was shown and closed without an answer is cancelled.
template <class F>
int unattended_aware(F run) {
    const platform::dialog_driver_t previous = platform::dialog_driver();
    platform::set_dialog_driver([previous](HWND dialog, WORD id) {
        bool shown = false;
        if (previous) previous(dialog, id);
        else if (!platform::headless_windows())
            shown = platform::RunDialogWindow(dialog, platform::dialog_template_of(dialog),
                                              [dialog] { return platform::dialog_ended(dialog); });
        if (platform::dialog_ended(dialog)) return;
        if (shown) (void)SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        else press_defaults(dialog, id);
    });
    const int answer = run();
    platform::set_dialog_driver(previous);
    return answer;
}

struct launch_dialogs_t final : dialogs_i {
    int EmergencyDialog() override { return unattended_aware(&emergency::ShowEmergencyDialog); }
    void UpdateCheck() override { update::StartUpdateCheck(); }
    int RuntimeNotice() override { return unattended_aware(&start_dialog::ShowMissingRuntimeNotice); }
    int StartDialog() override {
        const int answer = unattended_aware(&start_dialog::ShowStartDialog);
        settings::ReadDeviceSettings();
        return answer;
    }
};

}  // namespace

dialogs_i& launch_dialogs() {
    static launch_dialogs_t dialogs;
    return dialogs;
}

}  // namespace dunvel::startup
