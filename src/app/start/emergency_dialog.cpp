#include "app/start/emergency_dialog.h"

#include "app/config/config_dialog.h"
#include "app/start/start_dialog.h"
#include "app/start/startup.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/system.h"
#include "platform/win32/win32_shell_window.h"

#include <cstring>
#include <span>
#include <vector>

namespace dunvel::emergency {
namespace {

// A whole file of the document folder or the log, empty when missing.
std::vector<uint8_t> read_whole(const char16_t* path) {
    DWORD size = 0;
    void* block = path ? LoadFile(path, &size, 0) : nullptr;
    if (!block) return {};
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + size);
    (void)LocalFree(block);
    return bytes;
}

std::u16string widen(const char* narrow) {
    return MultiByteToWString(narrow, -1, &MultiByteToWideChar, 932);
}

// A shipped document is optional: one the content does without is no fault
// worth a log line.
std::vector<uint8_t> document(const char* name) {
    const std::u16string path = widen(MakePathA(3, name));
    if (!FindFile(path.c_str(), nullptr, nullptr)) return {};
    return read_whole(path.c_str());
}

}  // namespace

std::string HelpDeskMailAddress() {
    const std::u16string description = widen(GetFileDescription());
    std::string address = "mailto:";
    address.append(kHelpDeskAddress).append("?subject=");
    address.append(WStringToMultiByte(CP_UTF8, description.c_str(), -1));
    address.append(":サポート依頼&body=");
    address.append("%0D%0ACtrlキーを押しながら、Vを押してください。%0D%0A前回動作時のレポートが貼り付けられます。%0D%0A");
    return address;
}

void SendHelpDeskMail(HWND dialog) {
    if (OpenClipboard(dialog)) {
        (void)EmptyClipboard();
        const std::vector<uint8_t> log = read_whole(SetLogFile().c_str());
        const std::vector<uint8_t> support = document("support.txt");
        if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, log.size() + support.size() + 2)) {
            auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
            if (bytes) {
                if (!log.empty()) std::memcpy(bytes, log.data(), log.size());
                if (!support.empty()) std::memcpy(bytes + log.size(), support.data(), support.size());
                bytes[log.size() + support.size()] = 0;
                bytes[log.size() + support.size() + 1] = 0;
                (void)GlobalUnlock(block);
            }
            if (!SetClipboardData(CF_UNICODETEXT, block)) (void)GlobalFree(block);
        }
        (void)CloseClipboard();
    }
    const std::string address = HelpDeskMailAddress();
    const std::u16string wide = MultiByteToWString(address.c_str(), -1, &MultiByteToWideChar, CP_UTF8);
    (void)ShellExecuteW(dialog, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

INT_PTR EmergencyDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            (void)SetClassLongPtrA(dialog, GCLP_HICON,
                                   reinterpret_cast<LONG_PTR>(LoadIconA(startup::AppState().instance, MAKEINTRESOURCEA(100))));
            (void)SetWindowTextA(dialog, GetFileDescription());
            const std::vector<uint8_t> text = document("emergency.txt");
            std::u16string explanation(text.size() / 2, u'\0');
            for (size_t i = 0; i < explanation.size(); ++i)
                explanation[i] = static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8));
            const std::string shown = WStringToMultiByte(932, explanation.c_str(), static_cast<int>(explanation.size()));
            (void)SendDlgItemMessageA(dialog, kExplanation, EM_LIMITTEXT, 0x7FFFFFFE, 0);
            (void)SetDlgItemTextA(dialog, kExplanation, shown.c_str());
            return 1;
        }
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case IDOK:
                    (void)SetRegistryDword(0, u"main", "SafetyQuit");
                    (void)EndDialog(dialog, 1);
                    return 1;
                case IDCANCEL: (void)EndDialog(dialog, 2); return 1;
                case kManualButton:
                    start_dialog::OpenManual(dialog);
                    return 1;
                case kMailButton: SendHelpDeskMail(dialog); return 1;
                default: return 0;
            }
        default: return 0;
    }
}

void RegisterEmergencyTemplate() {
    using config::Sjis;
    platform::dialog_template t;
    t.x = 0;
    t.y = 0;
    t.cx = 320;
    t.cy = 200;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.caption = Sjis("お知らせ");
    t.font = "メイリオ";
    t.point_size = 9;
    t.items = {
        {kExplanation, "edit", 7, 7, 306, 150, 0, ""},
        {IDOK, "button", 7, 164, 96, 14, 0, Sjis("ゲームを起動する(&G)")},
        {IDCANCEL, "button", 110, 164, 96, 14, 0, Sjis("デスクトップに戻る(&X)")},
        {kManualButton, "button", 7, 182, 96, 14, 0, Sjis("マニュアルの表示(&M)")},
        {kMailButton, "button", 110, 182, 120, 14, 0, Sjis("サポートにメールを送る(&S)")},
    };
    platform::register_dialog_template(kTemplate, std::move(t));
}

int ShowEmergencyDialog() {
    RegisterEmergencyTemplate();
    const INT_PTR answer =
        DialogBoxParamA(startup::AppState().instance, MAKEINTRESOURCEA(kTemplate), nullptr, &EmergencyDlgProc, 0);
    // Only the user's "give up" ends the program: a dialog that could not be
    // made (-1) lets the game start.
    return answer == 2 ? 2 : 1;
}

}  // namespace dunvel::emergency
