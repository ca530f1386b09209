/*
 * Runs the font choice as a modal dialog and writes the result into the caller's LOGFONTA.
 * ChooseFontA registers the template on first use and passes its CHOOSEFONTA through the dialog
 * parameter; the dialog procedure files it under the window at WM_INITDIALOG, finds it there for
 * later messages and drops it at WM_DESTROY. The combo boxes themselves hold the current choice,
 * which is read back as text only when needed. Texts put into the lists are in code page 932, so
 * face names are converted from UTF-8 first.
 */
#include "platform/win32/win32_font_dialog.h"

#include "platform/gdi/gdi_face.h"
#include "platform/win32/win32_text.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFaceList = 1136, kStyleList = 1137, kSizeList = 1138, kColourList = 1139, kScriptList = 1140;

// "標準", "斜体", "太字", "太字 斜体" (code page 932).
const char* const kStyles[] = {"\x95\x57\x8F\x80", "\x8E\xCE\x91\xCC", "\x91\xBE\x8E\x9A", "\x91\xBE\x8E\x9A\x20\x8E\xCE\x91\xCC"};
// "日本語", "欧文".
const char* const kScripts[] = {"\x93\xFA\x96\x7B\x8C\xEA", "\x89\xA2\x95\xB6"};

std::map<HWND, CHOOSEFONTA*>& open_dialogs() {
    static std::map<HWND, CHOOSEFONTA*> dialogs;
    return dialogs;
}

// Goes through UTF-16, asking each conversion for its size before making it. Because the length is
// given as -1, the sizes include the terminating zero, which the final resize takes off. A failed
// conversion gives an empty text, and init_lists then skips that face.
std::string utf8_to_cp932(const std::string& text) {
    const int wide = MultiByteToWideChar(65001, 0, text.c_str(), -1, nullptr, 0);
    if (wide <= 0) return {};
    std::u16string w(static_cast<size_t>(wide), u'\0');
    MultiByteToWideChar(65001, 0, text.c_str(), -1, w.data(), wide);
    const int narrow = WideCharToMultiByte(932, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return {};
    std::string out(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(932, 0, w.c_str(), -1, out.data(), narrow, nullptr, nullptr);
    out.resize(static_cast<size_t>(narrow - 1));
    return out;
}

void register_template() {
    // A plain flag is enough because the dialog is used on the main thread only.
    static bool done = false;
    if (done) return;
    done = true;
    platform::dialog_template t;
    t.x = 0;
    t.y = 0;
    t.cx = 276;
    t.cy = 120;
    t.style = WS_POPUP | WS_CAPTION;
    t.caption = "\x83\x74\x83\x48\x83\x93\x83\x67";  // "フォント"
    t.font = "\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA";
    t.point_size = 9;
    // Labels share the id -1, as nothing addresses them. The colour list is one unit in size and
    // hidden by init_lists, yet a hook can still reach it by its id.
    t.items = {
        {-1, "static", 7, 7, 98, 9, 0, "\x83\x74\x83\x48\x83\x93\x83\x67\x96\xBC"},  // "フォント名"
        {kFaceList, "combo", 7, 17, 98, 76, 0, ""},
        {-1, "static", 110, 7, 64, 9, 0, "\x83\x58\x83\x5E\x83\x43\x83\x8B"},  // "スタイル"
        {kStyleList, "combo", 110, 17, 64, 76, 0, ""},
        {-1, "static", 179, 7, 32, 9, 0, "\x83\x54\x83\x43\x83\x59"},  // "サイズ"
        {kSizeList, "combo", 179, 17, 32, 76, 0, ""},
        {kColourList, "combo", 7, 100, 1, 1, 0, ""},
        {-1, "static", 110, 84, 64, 9, 0, "\x95\xB6\x8E\x9A\x83\x5A\x83\x62\x83\x67"},  // "文字セット"
        {kScriptList, "combo", 110, 94, 64, 30, 0, ""},
        {IDOK, "button", 218, 17, 52, 14, 0, "OK"},
        {IDCANCEL, "button", 218, 34, 52, 14, 0, "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B"},
    };
    platform::register_dialog_template(platform::kFontDialogTemplate, std::move(t));
}

// An empty text means nothing is selected or the entry could not be read; the OK handling relies
// on that.
std::string selected_text(HWND dialog, int id) {
    const auto index = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    if (index < 0) return {};
    const auto length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    // One more than the length, because CB_GETLBTEXT also writes the terminating zero.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    (void)SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

void fill_styles(HWND dialog, const std::string& keep) {
    (void)SendDlgItemMessageA(dialog, kStyleList, CB_RESETCONTENT, 0, 0);
    for (const char* style : kStyles) (void)SendDlgItemMessageA(dialog, kStyleList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(style));
    // Searching from -1 starts at the first entry. If `keep` is not in the list, the first style
    // is selected, so the list does not stay without a selection.
    auto at = SendDlgItemMessageA(dialog, kStyleList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(keep.c_str()));
    (void)SendDlgItemMessageA(dialog, kStyleList, CB_SETCURSEL, static_cast<WPARAM>(at < 0 ? 0 : at), 0);
}

void init_lists(HWND dialog, const CHOOSEFONTA& choose) {
    // Null when the caller asked for no initial values; each use below then falls back to the
    // first entry.
    const LOGFONTA* lf = (choose.Flags & CF_INITTOLOGFONTSTRUCT) ? choose.lpLogFont : nullptr;
    int selected = 0, index = 0;
    for (const std::string& name : platform::gdi::scalable_face_names()) {
        const std::string face = utf8_to_cp932(name);
        // Leaves out names that would not fit lfFaceName with their zero, so a listed face is not
        // shortened when OK copies it.
        if (face.empty() || face.size() >= LF_FACESIZE) continue;
        (void)SendDlgItemMessageA(dialog, kFaceList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.c_str()));
        // `index` counts only the faces added, not those skipped, so it matches the position in
        // the combo box as long as that keeps the order of adding. Without a match the first face
        // stays selected.
        if (lf && strcasecmp(face.c_str(), lf->lfFaceName) == 0) selected = index;
        ++index;
    }
    (void)SendDlgItemMessageA(dialog, kFaceList, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // The index into kStyles is 2 for bold plus 1 for italic: weight 700 with italic gives 3,
    // weight 400 without gives 0. FW_SEMIBOLD and above count as bold.
    const int style = lf ? (lf->lfWeight >= FW_SEMIBOLD ? 2 : 0) + (lf->lfItalic ? 1 : 0) : 0;
    fill_styles(dialog, kStyles[style]);
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        (void)SendDlgItemMessageA(dialog, kSizeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(size).c_str()));
    (void)SendDlgItemMessageA(dialog, kSizeList, CB_SETCURSEL, 0, 0);
    for (const char* script : kScripts)
        (void)SendDlgItemMessageA(dialog, kScriptList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(script));
    const bool latin = lf && lf->lfCharSet == ANSI_CHARSET;
    (void)SendDlgItemMessageA(dialog, kScriptList, CB_SETCURSEL, latin ? 1 : 0, 0);
    (void)ShowWindow(GetDlgItem(dialog, kColourList), SW_HIDE);
}

INT_PTR font_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    CHOOSEFONTA* choose = nullptr;
    if (message == WM_INITDIALOG) {
        choose = reinterpret_cast<CHOOSEFONTA*>(lparam);
        // Filed before the lists are filled, so messages sent to the dialog meanwhile already find
        // their CHOOSEFONTA.
        open_dialogs()[dialog] = choose;
    } else if (auto it = open_dialogs().find(dialog); it != open_dialogs().end()) {
        choose = it->second;
    }
    // Messages that come before WM_INITDIALOG or after WM_DESTROY have no entry and are left to
    // the default handling.
    if (!choose) return 0;
    const LPCFHOOKPROC hook = (choose->Flags & CF_ENABLEHOOK) ? choose->lpfnHook : nullptr;
    if (message == WM_INITDIALOG) {
        init_lists(dialog, *choose);
        // The lists are complete by now, so the hook can change the selections. Its answer is
        // ignored here, unlike for the messages below.
        if (hook) (void)hook(dialog, message, wparam, lparam);
        return 1;
    }
    if (hook && hook(dialog, message, wparam, lparam)) return 1;
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wparam) == kFaceList && HIWORD(wparam) == CBN_SELCHANGE) {
                // The current style is read as an argument, thus before fill_styles empties the
                // list, and so survives a change of face.
                fill_styles(dialog, selected_text(dialog, kStyleList));
                return 1;
            }
            if (LOWORD(wparam) == IDOK) {
                const std::string face = selected_text(dialog, kFaceList);
                // Without a face the dialog stays open and the LOGFONTA is untouched.
                if (face.empty()) {
                    (void)MessageBeep(MB_ICONHAND);
                    return 1;
                }
                const std::string style = selected_text(dialog, kStyleList);
                LOGFONTA& lf = *choose->lpLogFont;
                // Clearing the whole field and copying at most its size less one leaves the name
                // zero-terminated with no rest of the old one.
                std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
                std::memcpy(lf.lfFaceName, face.c_str(), std::min(face.size(), sizeof lf.lfFaceName - 1));
                // Searched for as part of the text because the fourth style contains both the bold
                // and the italic word, and so sets both fields. Changing the texts in kStyles must
                // keep that property.
                lf.lfWeight = style.find(kStyles[2]) != std::string::npos ? FW_BOLD : FW_NORMAL;
                lf.lfItalic = style.find(kStyles[1]) != std::string::npos ? 1 : 0;
                (void)EndDialog(dialog, 1);
                return 1;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                (void)EndDialog(dialog, 0);
                return 1;
            }
            return 0;
        // Window handles can be used again; an entry left behind would tie a later dialog to a
        // CHOOSEFONTA that may no longer exist.
        case WM_DESTROY: open_dialogs().erase(dialog); return 0;
        default: return 0;
    }
}

}  // namespace

BOOL ChooseFontA(CHOOSEFONTA* choose) {
    // The LOGFONTA is needed even without CF_INITTOLOGFONTSTRUCT, since OK writes into it.
    if (!choose || !choose->lpLogFont) return FALSE;
    register_template();
    const INT_PTR answer = DialogBoxParamA(choose->hInstance, MAKEINTRESOURCEA(platform::kFontDialogTemplate),
                                           choose->hwndOwner, &font_dialog_proc, reinterpret_cast<LPARAM>(choose));
    // Only the 1 given to EndDialog by OK counts; cancelling (0) and a dialog that could not be
    // shown both give FALSE.
    return answer == 1 ? TRUE : FALSE;
}
