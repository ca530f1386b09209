#include "app/start/emergency_dialog.h"

#include "app/start/launcher_words.h"
#include "app/start/start_dialog.h"
#include "app/start/startup.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/system.h"
#include "platform/win32/win32_shell_window.h"

#include <cstdint>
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

// A text (UTF-8) as a part of a mail address: line breaks become CR LF,
// and every other character an address may not carry as it is is escaped;
// letters beyond ASCII stay as they are, for the mail program to show.
std::string mail_part(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') continue;
        if (c == '\n') {
            out += "%0D%0A";
        } else if (byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                   (byte >= 'a' && byte <= 'z') || std::strchr("-._~:,;!'()*/@", c)) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

}  // namespace

std::string HelpDeskMailAddress() {
    const std::u16string description = widen(GetFileDescription());
    std::string address = "mailto:";
    address.append(kHelpDeskAddress).append("?subject=");
    address.append(mail_part(WStringToMultiByte(CP_UTF8, description.c_str(), -1) +
                             launcher_words::Word(":サポート依頼")));
    address.append("&body=");
    address.append(mail_part(launcher_words::Word(
        "\r\nCtrlキーを押しながら、Vを押してください。\r\n前回動作時のレポートが貼り付けられます。\r\n")));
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
    const HINSTANCE opened = ShellExecuteW(dialog, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Where no mail program takes the address, nothing would show that the
    // button did anything: the player is told where the report is and
    // where it goes.
    if (reinterpret_cast<uintptr_t>(opened) <= 32) {
        const std::string text = launcher_words::WordSjis(
            "メールソフトを開けませんでした。\r\n前回動作時のレポートはクリップボードにあります。\r\n"
            "{0} 宛てのメールに貼り付けてお送りください。",
            {kHelpDeskAddress});
        (void)MessageBoxA(dialog, text.c_str(), launcher_words::WordSjis("エラー").c_str(), MB_OK | MB_ICONWARNING);
    }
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
    platform::dialog_template t;
    t.x = 0;
    t.y = 0;
    t.cx = 320;
    t.cy = 200;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.caption = launcher_words::NoticeCaptionSjis();
    t.font = "メイリオ";
    t.point_size = 9;
    // The labels in the game's language: the content's words, once the
    // archives are mounted (the dialog registers its template as it opens).
    using launcher_words::WordSjis;
    t.items = {
        {kExplanation, "edit", 7, 7, 306, 150, 0, ""},
        {IDOK, "button", 7, 164, 96, 14, 0, WordSjis("ゲームを起動する(&G)")},
        {IDCANCEL, "button", 110, 164, 96, 14, 0, WordSjis("デスクトップに戻る(&X)")},
        {kManualButton, "button", 7, 182, 96, 14, 0, WordSjis("マニュアルの表示(&M)")},
        {kMailButton, "button", 110, 182, 120, 14, 0, WordSjis("サポートにメールを送る(&S)")},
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
