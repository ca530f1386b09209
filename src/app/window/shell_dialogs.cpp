/*
 * Builds and runs two modal dialogs over the main window. Each Show function registers the
 * templates, then blocks in DialogBoxParamA while its dialog procedure fills in the controls and
 * waits for a button. The about text joins the version resource with the login name, which comes
 * through a replaceable lookup held in one slot; GetLoginParam asks the same slot. Text is kept in
 * UTF-8 and converted just before it reaches the ANSI window calls.
 */
#include "app/window/shell_dialogs.h"

#include "app/config/config_dialog.h"
#include "app/net/login.h"
#include "app/start/startup.h"
#include "engine/hook_slot.h"
#include "engine/system.h"

#include <cstdio>

namespace dunvel::shell_dialogs {
namespace {

constexpr int kAboutText = 1200, kAboutIcon = 1201;
constexpr int kWindowFailed = 1311, kFullScreenFailed = 1272, kAdvice = 1312;

// The login's own parameters unless a test puts its own lookup in.
hook_slot<login_param_fn> g_login{"app/shell_dialogs.login_param", &login::LookupLoginParam};

hook_slot<login_param_fn>& login_slot() { return g_login; }

std::string utf8_of(const std::u16string& text) {
    if (text.empty()) return {};
    // A length of -1 makes the count include the closing null, which the last resize drops: "é"
    // counts 3 bytes and leaves a string of 2. Empty text or a failed conversion gives an empty
    // string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

void square_icon(HWND dialog) {
    // At a vertical scale of exactly 1 the template's own icon size stands.
    if (GetWindowDpiScale(dialog).y == 1.0f) return;
    HWND icon = GetDlgItem(dialog, kAboutIcon);
    if (!icon) return;
    RECT client{}, r{};
    (void)GetClientRect(dialog, &client);
    (void)GetWindowRect(icon, &r);
    POINT top{r.left, r.top};
    (void)ScreenToClient(dialog, &top);
    // Leaves the same margin below the icon as above it: a client height of 200 with the icon's
    // top at 10 gives a side of 180. The top must be in client coordinates first, since
    // GetWindowRect answers in screen coordinates.
    const int side = (client.bottom - client.top) - 2 * top.y;
    (void)SetWindowPos(icon, nullptr, 0, 0, side, side, SWP_NOMOVE | SWP_NOZORDER);
}

HWND owner() { return startup::AppState().main_window; }

}  // namespace

std::string RevisionLetter(unsigned revision) {
    // 26 gives "z"; past that there is no letter and the result is empty, as for 0.
    if (revision == 0 || revision > 26) return {};
    return std::string(1, static_cast<char>('a' + revision - 1));
}

std::string AboutText() {
    const VersionStrings v = GetVersionStrings();
    char version[64];
    // Version 1.5 with build 2 reads " Ver.1.05b" once the letter is added.
    std::snprintf(version, sizeof version, " Ver.%u.%02u", static_cast<unsigned>(v.major), static_cast<unsigned>(v.minor));
    std::string text = utf8_of(v.fileDescription) + version + RevisionLetter(v.build) + "\r\n" + utf8_of(v.legalCopyright);
    std::string nickname;
    // The slot can hold null, so it is tested before the call; without a nickname the line is left
    // out.
    if (const login_param_fn lookup = login_slot().get(); lookup && lookup("nickname", &nickname))
        text += "\r\n\u3000'" + nickname + "' でログインしています。";
    return text;
}

INT_PTR AboutDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            const std::string description = utf8_of(GetVersionStrings().fileDescription);
            (void)SetWindowTextA(dialog, config::Sjis((description + "について").c_str()).c_str());
            (void)SetDlgItemTextA(dialog, kAboutText, config::Sjis(AboutText().c_str()).c_str());
            square_icon(dialog);
            return 1;
        }
        case WM_COMMAND:
            // The default dialog handling turns the title bar's close button into IDCANCEL, so
            // that ends the dialog too.
            if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
                (void)EndDialog(dialog, 0);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

INT_PTR ModeSwitchFailedDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            // The template holds the texts of both cases; those of the other case are removed
            // before the dialog shows.
            if (lparam) {
                (void)DestroyWindow(GetDlgItem(dialog, kFullScreenFailed));
                (void)DestroyWindow(GetDlgItem(dialog, kAdvice));
            } else {
                (void)DestroyWindow(GetDlgItem(dialog, kWindowFailed));
            }
            (void)SetWindowTextA(dialog, GetFileDescription());
            return 1;
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            // The button's id becomes the dialog's result, which ShowModeSwitchFailed returns.
            // Other ids leave the dialog open.
            if (id == 1 || id == 2 || id == 7) {
                (void)EndDialog(dialog, id);
                return 1;
            }
            return 0;
        }
        default: return 0;
    }
}

void ShowAboutBox() {
    RegisterShellDialogTemplates();
    (void)DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kAboutTemplate), owner(), &AboutDlgProc, 0);
}

int ShowModeSwitchFailed(LPARAM window_mode_failed) {
    RegisterShellDialogTemplates();
    // DialogBoxParamA gives -1 when the dialog can't be created, and that is passed on like an
    // answer.
    return static_cast<int>(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kModeSwitchFailedTemplate), owner(),
                                            &ModeSwitchFailedDlgProc, window_mode_failed));
}

login_param_fn set_login_param_lookup(login_param_fn lookup) { return login_slot().set(lookup); }

bool GetLoginParam(const char* name, std::string* value) {
    const login_param_fn lookup = login_slot().get();
    return lookup && lookup(name, value);
}

}  // namespace dunvel::shell_dialogs
