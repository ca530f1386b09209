#include "app/config/config_dialog.h"

#include "app/config/config_pages.h"
#include "app/config/config_sound_page.h"
#include "app/window/main_window.h"
#include "app/settings.h"
#include "app/start/launcher_words.h"
#include "app/start/startup.h"
#include "engine/log.h"
#include "platform/gdi.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace dunvel::config {
namespace frame {

HWND g_page = nullptr;
int g_tab = 0;

constexpr WPARAM kLeftButton = 0x0001;  // MK_LBUTTON

// What a control with a help text keeps in its user data.
struct help_balloon_t {
    int32_t enabled = 1;
    WNDPROC previous = nullptr;
    HWND tooltip = nullptr;
    std::string text;  // code page 932
};

help_balloon_t* balloon_of(HWND control) {
    return reinterpret_cast<help_balloon_t*>(GetWindowLongPtrA(control, GWLP_USERDATA));
}

void destroy_tooltip(help_balloon_t& b) {
    if (b.tooltip) (void)DestroyWindow(b.tooltip);
    b.tooltip = nullptr;
}

void show_tooltip(HWND control, help_balloon_t& b) {
    destroy_tooltip(b);
    const settings::settings_t& s = settings::Settings();
    b.tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, control, nullptr, nullptr,
                                nullptr);
    if (!b.tooltip) return;
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = control;
    (void)GetClientRect(control, &tool.rect);
    tool.lpszText = b.text.data();
    (void)SendMessageA(b.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    (void)SendMessageA(b.tooltip, TTM_SETMAXTIPWIDTH, 0, 1280);
    (void)SendMessageA(b.tooltip, TTM_SETDELAYTIME, TTDT_INITIAL, static_cast<LPARAM>(s.BalloonTime & 0xFFFF));
    (void)SendMessageA(b.tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 32767);
    (void)SetCapture(control);
}

}  // namespace frame

using namespace frame;

std::string Sjis(const char* utf8) {
    if (!utf8 || !*utf8) return {};
    const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (wide <= 0) return {};
    std::u16string w(static_cast<size_t>(wide), u'\0');
    (void)MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), wide);
    const int narrow = WideCharToMultiByte(932, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return {};
    std::string out(static_cast<size_t>(narrow), '\0');
    (void)WideCharToMultiByte(932, 0, w.c_str(), -1, out.data(), narrow, nullptr, nullptr);
    out.resize(static_cast<size_t>(narrow - 1));
    return out;
}

const config_page_t (&ConfigPages())[5] {
    static const config_page_t pages[5] = {
        {"サウンド", kCommandSound, 126, &SoundPageProc},
        {"メッセージ", kCommandMessage, 119, &MessagePageProc},
        {"ボイス", kCommandVoice, 131, &VoicePageProc},
        {"その他", kCommandOther, 115, &GraphicsPageProc},
        {"動作環境", kCommandSystem, 117, &SystemInfoPageProc},
    };
    return pages;
}

HWND CurrentConfigPage() { return g_page; }
int CurrentConfigTab() { return g_tab; }

void ShowConfigDialog(UINT command) {
    RegisterConfigTemplates();
    (void)main_window::EnableDialogBoxLogged(true);
    HWND main = startup::AppState().main_window;
    (void)DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kFrameTemplate), main, &ConfigDialogProc,
                          static_cast<LPARAM>(command));
    (void)main_window::EnableDialogBoxLogged(false);
    if (main) (void)PostMessageA(main, main_window::kMsgTextVisibility, 0, 0);
}

INT_PTR ConfigDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            g_tab = 0;
            g_page = nullptr;
            HWND tab = GetDlgItem(dialog, kTabControl);
            const auto& pages = ConfigPages();
            for (int i = 0; i < 5; ++i) {
                std::string caption = launcher_words::WordSjis(pages[i].caption);
                TCITEMA item{};
                item.mask = TCIF_TEXT;
                item.pszText = caption.data();
                (void)SendMessageA(tab, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
                if (pages[i].command == static_cast<UINT>(lparam)) g_tab = i;
            }
            (void)SendMessageA(tab, TCM_SETCURSEL, static_cast<WPARAM>(g_tab), 0);
            g_page = CreateConfigPage(tab, pages[g_tab].command);
            return 1;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            if (!header || header->idFrom != static_cast<UINT_PTR>(kTabControl) || header->code != TCN_SELCHANGE) return 0;
            if (g_page) {
                HWND page = std::exchange(g_page, nullptr);
                (void)DestroyWindow(page);
            }
            HWND tab = GetDlgItem(dialog, kTabControl);
            g_tab = static_cast<int>(SendMessageA(tab, TCM_GETCURSEL, 0, 0));
            if (g_tab >= 0 && g_tab < 5) g_page = CreateConfigPage(tab, ConfigPages()[g_tab].command);
            return 1;
        }
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
                (void)EndDialog(dialog, 0);
                return 1;
            }
            return 0;
        case WM_CLOSE: (void)EndDialog(dialog, 0); return 1;
        case WM_DESTROY:
            // The page goes with the dialog; it stores its values as it goes.
            if (g_page) {
                HWND page = std::exchange(g_page, nullptr);
                (void)DestroyWindow(page);
            }
            return 0;
        default: return 0;
    }
}

HWND CreateConfigPage(HWND tab, UINT command) {
    for (const config_page_t& page : ConfigPages()) {
        if (page.command != command) continue;
        if (!page.procedure) return nullptr;
        return CreateDialogParamA(nullptr, MAKEINTRESOURCEA(page.page_template), tab, page.procedure, 0);
    }
    return nullptr;
}

void PrepareConfigPage(HWND page) {
    RECT r{};
    if (!GetWindowRect(page, &r)) return;
    HWND tab = GetParent(page);
    HWND frame = tab ? GetParent(tab) : nullptr;
    if (!frame) return;
    (void)SetParent(page, frame);
    POINT at{r.left, r.top};
    (void)ScreenToClient(frame, &at);
    (void)SetWindowPos(page, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // No theme library here: the page keeps its plain background.
}

void AttachHelpTexts(HWND page, const ConfigPageHelpEntry* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const std::string text = launcher_words::WordSjis(rows[i].text);
        AttachHelpBalloon(GetDlgItem(page, rows[i].control), text.c_str());
    }
}

void AttachHelpBalloon(HWND control, const char* text_cp932) {
    if (!control) return;
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC));
    if (!previous || previous == &HelpBalloonWndProc) return;
    auto* record = new help_balloon_t;
    record->previous = previous;
    record->text = text_cp932 ? text_cp932 : "";
    (void)SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
    (void)SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HelpBalloonWndProc));
}

LRESULT HelpBalloonWndProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    help_balloon_t* b = balloon_of(control);
    if (!b) return DefWindowProcA(control, message, wparam, lparam);
    const WNDPROC previous = b->previous;
    switch (message) {
        case WM_MOUSEMOVE:
            if (!(wparam & kLeftButton) && b->enabled) {
                // The message's client position, on the screen.
                POINT at{static_cast<int16_t>(LOWORD(static_cast<DWORD_PTR>(lparam))),
                         static_cast<int16_t>(HIWORD(static_cast<DWORD_PTR>(lparam)))};
                (void)ClientToScreen(control, &at);
                RECT r{};
                (void)GetWindowRect(control, &r);
                const bool inside = at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
                if (!inside) {
                    destroy_tooltip(*b);
                    if (GetCapture() == control) (void)ReleaseCapture();
                } else if (GetCapture() != control && settings::Settings().BalloonEnable) {
                    show_tooltip(control, *b);
                }
            }
            break;
        case WM_LBUTTONDOWN:
            if (b->enabled && GetCapture() == control) (void)ReleaseCapture();
            break;
        case WM_DESTROY: {
            destroy_tooltip(*b);
            if (GetCapture() == control) (void)ReleaseCapture();
            (void)SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            (void)SetWindowLongPtrA(control, GWLP_USERDATA, 0);
            delete b;
            break;
        }
        default: break;
    }
    return CallWindowProcA(previous, control, message, wparam, lparam);
}

void FitComboDropWidth(HWND combo) {
    if (!combo) return;
    const auto count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    if (count <= 0) return;
    HDC dc = GetDC(combo);
    auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(combo, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    LONG widest = 0;
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) continue;
        std::string text(static_cast<size_t>(length) + 1, '\0');
        (void)SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        SIZE size{};
        if (GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(length), &size)) widest = std::max(widest, size.cx);
    }
    if (old) (void)SelectObject(dc, old);
    (void)ReleaseDC(combo, dc);
    const LONG wanted = widest + GetSystemMetrics(SM_CYVSCROLL);
    if (wanted > SendMessageA(combo, CB_GETDROPPEDWIDTH, 0, 0))
        (void)SendMessageA(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(wanted), 0);
}

bool ParseSignedNumber(const char* text, int32_t* value) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + (*p - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;  // saturated
    }
    if (negative) v = -v;
    *value = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    return true;
}

bool SyncSliderEdit(HWND page, int trackbar, int edit, int32_t* value, int32_t new_value, int32_t maximum) {
    const int32_t v = std::clamp(new_value, 0, std::max(maximum, 0));
    if (static_cast<int32_t>(SendDlgItemMessageA(page, trackbar, TBM_GETPOS, 0, 0)) != v)
        (void)SendDlgItemMessageA(page, trackbar, TBM_SETPOS, TRUE, v);
    char text[64] = {};
    (void)GetDlgItemTextA(page, edit, text, sizeof text);
    int32_t shown = 0;
    const bool number = ParseSignedNumber(text, &shown);
    const bool rewrite = v == 0 ? std::strcmp(text, "0") != 0 : (!number || shown != v);
    if (rewrite) {
        (void)SetDlgItemTextA(page, edit, std::to_string(v).c_str());
        (void)SendDlgItemMessageA(page, edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    }
    if (*value == v) return false;
    *value = v;
    return true;
}

bool ConfirmPageReset(HWND page) {
    return MessageBoxA(page, launcher_words::WordSjis("このページの設定を全て初期設定に戻しますか？").c_str(),
                       launcher_words::WordSjis("確認").c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace dunvel::config
