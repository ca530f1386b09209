#include "app/start/launch_dialogs.h"

#include "app/start/emergency_dialog.h"
#include "app/start/launcher_words.h"
#include "app/settings.h"
#include "app/start/start_dialog.h"
#include "app/net/update.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/win32/win32_dialog_driver.h"

#include <algorithm>
#include <cstdio>
#include <string>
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

// The start-up dialogs come before the main window. Headless nobody can
// answer them: the default button is pressed, so an unseen question never
// ends the program. With a display a dialog is shown; one the window
// system cannot show ends the start, said on standard error, rather than
// letting an unseen game run on. A dialog that was shown and closed
// without an answer is cancelled.
template <class F>
int unattended_aware(F run) {
    const platform::dialog_driver_t previous = platform::dialog_driver();
    bool unseen = false;
    platform::set_dialog_driver([previous, &unseen](HWND dialog, WORD id) {
        if (previous) {
            previous(dialog, id);
            if (!platform::dialog_ended(dialog)) press_defaults(dialog, id);
            return;
        }
        if (platform::headless_windows()) {
            press_defaults(dialog, id);
            return;
        }
        const bool shown = platform::RunDialogWindow(dialog, platform::dialog_template_of(dialog),
                                                     [dialog] { return platform::dialog_ended(dialog); });
        if (platform::dialog_ended(dialog)) return;
        if (!shown) {
            unseen = true;
            const std::string why = platform::dialog_window_failure();
            DebugPrintA("dialog %u cannot be shown (%s); the game cannot start.", static_cast<unsigned>(id), why.c_str());
            std::fprintf(stderr,
                         "trelvash: a start-up dialog cannot be shown on this display (%s); the game cannot start.\n",
                         why.c_str());
            // Said on the screen too, where the window system still shows
            // a box: a player who started the game from a menu reads no
            // standard error.
            const std::u16string wide = MultiByteToWString(why.c_str(), -1, &MultiByteToWideChar, CP_UTF8);
            const std::string text =
                launcher_words::WordSjis("起動時のウィンドウをこのディスプレイに表示できません。\r\n{0}\r\n"
                                         "ゲームを起動できません。",
                                         {WStringToMultiByte(932, wide.c_str(), -1)});
            (void)MessageBoxA(nullptr, text.c_str(), launcher_words::WordSjis("エラー").c_str(), MB_OK | MB_ICONSTOP);
        }
        (void)SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    const int answer = run();
    platform::set_dialog_driver(previous);
    return unseen ? kDialogUnseen : answer;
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
