/*
 * Lets the program pass for something else on demand: a Notepad-like memo, an icon in the tray or,
 * failing those, TDISGUISE_BLACK. CreateDisguise() is the toggle: it asks whether to end the
 * disguise in g_active, or builds the kind chosen in the settings. The base constructor silences
 * sound and music and changes the main window's look, and its destructor puts back what was saved.
 * Both look-alikes load the memo while their dialog is created and save it when that dialog is
 * destroyed. The windowed one lives under the main loop, while the full-screen one runs a message
 * loop of its own.
 */
#include "app/window/disguise.h"

#include "app/config/config_dialog.h"
#include "app/window/dpi_font.h"
#include "app/window/main_window.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/dsound_device.h"
#include "device/music.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/savefile.h"
#include "engine/system.h"
#include "platform/win32/win32_menu_info.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::disguise {
namespace {

constexpr WPARAM kScSize = 0xF000, kScMove = 0xF010, kScMinimize = 0xF020, kScMaximize = 0xF030;
constexpr UINT kWmMoving = 0x0216;
constexpr int kIdYes = 6, kIdNo = 7;

// Owns the object: end_active() deletes it. The full-screen look-alike is stored here before its
// dialog exists, the other kinds only once they are up.
TDISGUISE* g_active = nullptr;
// Set by the base constructor so that the page procedure can find its object during Show(), when
// g_active is still null. Cleared at the hand-over to g_active, or by the destructor of an object
// that failed to show.
TDISGUISE* g_constructing = nullptr;
// Guards the memo both ways: LoadMemo() fills the edit once per look-alike, and SaveMemo() writes
// nothing unless that load took place. It is reset before each look-alike opens.
bool g_memo_loaded = false;
// The memo edit's own procedure while the windowed look-alike subclasses it
// (there is one page at most).
WNDPROC g_edit_procedure = nullptr;

HWND main_window() { return startup::AppState().main_window; }
bool windowed() { return RunState().windowed != 0; }

std::string sjis(const char* utf8) { return config::Sjis(utf8 ? utf8 : ""); }

// Reads at most limit bytes and allocates one more for the terminator, so a limit of 4096 takes a
// buffer of 4097. An empty or unreadable caption gives an empty string.
std::string window_text(HWND window, int limit) {
    std::string text(static_cast<size_t>(limit) + 1, '\0');
    const int n = GetWindowTextA(window, text.data(), limit + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

// Dialog mode around a question or a look-alike: errors and warnings are
// logged and otherwise ignored.
void dialog_mode(bool on) { (void)main_window::EnableDialogBoxLogged(on); }

// Ends and deletes the active disguise without asking.
void end_active() {
    // The exchange empties g_active before the destructor runs, so messages raised by the teardown
    // find no active disguise. With none active this does nothing.
    std::unique_ptr<TDISGUISE> gone(std::exchange(g_active, nullptr));
}

// The template builders of these resources: placed at 0, 0 in 9 points.
using config::templates::item;
platform::dialog_template dialog(int cx, int cy, DWORD style, const char* caption, const char* font) {
    return config::templates::dialog(0, 0, cx, cy, style, caption, 9, font);
}

// The caller owns the returned bar. Popups appended with MF_POPUP belong to it, so destroying the
// bar destroys them as well.
HMENU build_notepad_menu() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    (void)AppendMenuA(file, MF_STRING, kQuitCommand, sjis("終了(&X)").c_str());
    (void)AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), sjis("ファイル(&F)").c_str());
    // These three only complete the look: greyed, with an empty popup behind each.
    for (const char* inactive : {"編集(&E)", "書式(&O)", "表示(&V)"}) {
        HMENU empty = CreatePopupMenu();
        (void)AppendMenuA(bar, MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(empty), sjis(inactive).c_str());
    }
    // The F1 after the tab is only text in the menu; the key itself has to come from an
    // accelerator table.
    HMENU help = CreatePopupMenu();
    (void)AppendMenuA(help, MF_STRING, kRestoreCommand, sjis("元に戻す(&R)\tF1").c_str());
    (void)AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), sjis("ヘルプ(&H)").c_str());
    return bar;
}

// The popup hangs under an untitled bar because the tray code loads the whole menu and takes its
// first submenu for TrackPopupMenuEx.
HMENU build_tray_menu() {
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    (void)AppendMenuA(popup, MF_STRING, kTrayRestore, sjis("元に戻す(&R)").c_str());
    (void)AppendMenuA(popup, MF_STRING, kTrayQuit, sjis("終了(&X)").c_str());
    (void)AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "");
    return bar;
}

// The question dialog's record.
struct question_t {
    std::string text, title;  // code page 932
    WORD icon = kDisguiseIcon;
    bool taskbar = false;
    COLORREF background = 0xFFFFFF;
    HBRUSH brush = nullptr;
    // The class icon found at WM_INITDIALOG, put back at WM_DESTROY.
    LONG_PTR saved_icon = 0;
};

// Gives the memo as UTF-16, converted from code page 932, or an empty string when the dialog has
// no edit.
std::u16string edit_text(HWND dialog) {
    HWND edit = GetDlgItem(dialog, kMemoEdit);
    if (!edit) return {};
    const int length = GetWindowTextLengthA(edit);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    // GetWindowTextLengthA may report more than the text really has, so the count returned here
    // decides how much is converted.
    const int n = GetWindowTextA(edit, text.data(), length + 1);
    return MultiByteToWString(text.c_str(), n > 0 ? n : 0, &MultiByteToWideChar, 932);
}

void set_edit_text(HWND dialog, std::u16string_view text) {
    const std::string bytes = WStringToMultiByte(932, text.data(), static_cast<int>(text.size()));
    (void)SetDlgItemTextA(dialog, kMemoEdit, bytes.c_str());
}

// The memo edit and the page fill the main window's client area.
void refit_page(HWND page) {
    RECT client{};
    (void)GetClientRect(main_window(), &client);
    (void)SetWindowPos(page, nullptr, 0, 0, client.right - client.left, client.bottom - client.top, SWP_NOZORDER);
    // Read only after the page has its new size; measured earlier, the edit would be fitted to the
    // old one.
    RECT inner{};
    (void)GetClientRect(page, &inner);
    if (HWND edit = GetDlgItem(page, kMemoEdit))
        (void)SetWindowPos(edit, nullptr, 0, 0, inner.right - inner.left, inner.bottom - inner.top, SWP_NOZORDER);
}

// The memo's font: the first of the two fixed-width faces that is installed.
LOGFONTA memo_font() { return app::FontDescription("ＭＳ ゴシック", 14); }

// Made on first use. Apply() when the page opens is paired with Release() in its WM_DESTROY; the
// full-screen dialog does the same with a font object of its own.
app::DpiFont& page_font() {
    static app::DpiFont font;
    return font;
}
app::DpiFont& fullscreen_font() {
    static app::DpiFont font;
    return font;
}

// Null when no disguise is active or when the active one is of another kind, so callers must
// check.
TDISGUISE_NOTEPAD_WINDOW* window_kind() { return dynamic_cast<TDISGUISE_NOTEPAD_WINDOW*>(g_active); }
TDISGUISE_NOTEPAD_FULLSCREEN* fullscreen_kind() { return dynamic_cast<TDISGUISE_NOTEPAD_FULLSCREEN*>(g_active); }

LRESULT NotepadEditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
    // The edit would ignore these commands if they were directed at it. Passing them to the parent
    // lets the page hand them to the main window.
    if (message == WM_COMMAND) {
        const UINT id = LOWORD(wparam);
        if (id == kQuitCommand || id == kToggleCommand || id == kRestoreCommand)
            return SendMessageA(GetParent(edit), WM_COMMAND, wparam, lparam);
    }
    return g_edit_procedure ? CallWindowProcA(g_edit_procedure, edit, message, wparam, lparam)
                            : DefWindowProcA(edit, message, wparam, lparam);
}

// Typed characters of the main window reach the memo: the edit has no
// window of its own to take the keyboard.
void type_into(HWND dialog, WPARAM character) {
    // The whole text is read, changed at its end and written back, so the caret position plays no
    // part.
    std::u16string text = edit_text(dialog);
    if (character == '\b') {
        // A line break is two units but one keystroke: from "ab\r\n" the first pop leaves "ab\r"
        // and the second "ab".
        if (!text.empty()) text.pop_back();
        if (!text.empty() && text.back() == u'\r') text.pop_back();
    } else if (character == '\r') {
        text += u"\r\n";
    } else if (character >= 0x20 || character == '\t') {
        // Other control characters, such as Escape (0x1B), fall through to the return and leave
        // the memo untouched.
        text.push_back(static_cast<char16_t>(character));
    } else {
        return;
    }
    set_edit_text(dialog, text);
}

}  // namespace

// ---- the base ----

TDISGUISE::TDISGUISE(const char* title, WORD icon) {
    // Set first, so that anything reached from the rest of the construction or from Show() can
    // find this object.
    g_constructing = this;
    // Both limits are saved before they are changed; the destructor has no other source for the
    // old values.
    sound_limit_before_ = GetSoundMasterLimit();
    music_ceiling_before_ = music::ceiling();
    music::ceiling() = 0;
    HWND main = main_window();
    if (title) {
        title_ = title;
        if (main) {
            // The window is recorded only when its caption is really changed. A null title leaves
            // caption_window_ unset, and the destructor then leaves the caption alone.
            caption_window_ = main;
            saved_caption_ = window_text(main, 4096);
            (void)SetWindowTextA(main, sjis(title).c_str());
        }
    }
    if (main) {
        icon_window_ = main;
        HICON handle = LoadIconA(startup::AppState().instance, MAKEINTRESOURCEA(icon ? icon : kDisguiseIcon));
        // The icon belongs to the window class rather than to one window, and the call returns the
        // previous one, which is kept for the destructor.
        saved_icon_ = SetClassLongPtrA(main, GCLP_HICON, reinterpret_cast<LONG_PTR>(handle));
    }
    SetSoundMasterLimit(-10000);
    // The ceiling is already 0 here, so target_level() is read under the disguise's limit; the
    // pause follows the volume change.
    if (HWND music = GetMusicWindow()) {
        (void)SendMessageA(music, WM_MUSIC_VOLUME, static_cast<WPARAM>(music::target_level()), 0);
        (void)SendMessageA(music, WM_MUSIC_PAUSE, 1, 0);
    }
}

TDISGUISE::~TDISGUISE() {
    // The ceiling comes back before target_level() is read, so the level sent belongs to the
    // restored state. The music resumes last, after volume and sound limit are back.
    music::ceiling() = music_ceiling_before_;
    HWND music = GetMusicWindow();
    if (music) (void)SendMessageA(music, WM_MUSIC_VOLUME, static_cast<WPARAM>(music::target_level()), 0);
    SetSoundMasterLimit(sound_limit_before_);
    if (music) (void)SendMessageA(music, WM_MUSIC_PAUSE, 0, 0);
    // The main window may be gone by now when the program is closing, hence the IsWindow() checks.
    if (icon_window_ && IsWindow(icon_window_)) (void)SetClassLongPtrA(icon_window_, GCLP_HICON, saved_icon_);
    if (caption_window_ && IsWindow(caption_window_)) (void)SetWindowTextA(caption_window_, saved_caption_.c_str());
    // Only an object that was never handed over is still registered here; another one's
    // registration must not be wiped.
    if (g_constructing == this) g_constructing = nullptr;
}

// Deletes the active disguise, normally this very object, so neither the method nor its caller may
// touch a member afterwards.
bool TDISGUISE::End() {
    end_active();
    return true;
}

// 0 means go ahead and 1 means the user refused. A kind that cannot ask counts as agreed, without
// showing a question.
int TDISGUISE::confirm(const char* text, HWND owner, const char* title, WORD icon, bool taskbar) {
    if (!CanConfirm()) return 0;
    return AskDisguiseQuestion(text, owner, title, icon, taskbar) == kIdNo ? 1 : 0;
}

int TDISGUISE::ConfirmRestore(HWND owner, const char* title, WORD icon, bool taskbar) {
    return confirm("戻しますか？", owner, title, icon, taskbar);
}

int TDISGUISE::ConfirmQuit(HWND owner, const char* title, WORD icon, bool taskbar) {
    return confirm("終了しますか？", owner, title, icon, taskbar);
}

bool TDISGUISE::BeforePresent() {
    // Paints the whole target opaque black, so the picture of the program does not show. Without a
    // device there is nothing to cover and the step is skipped.
    if (D3DApp* app = D3DApp::instance(); app && app->device)
        (void)app->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    return true;
}

// 1 tells the caller that the message was not used; the overrides return 0 for those they consume.
LRESULT TDISGUISE::OnMessage(HWND, UINT, WPARAM, LPARAM) { return 1; }

// ---- the tray kind ----

TDISGUISE_HIDE::TDISGUISE_HIDE(bool full_screen) : TDISGUISE(nullptr, kDisguiseIcon), full_screen_(full_screen) {}

// Returns false when the tray icon cannot be added. The window is hidden by then, but
// window_hidden_ is set, so deleting the object brings it back.
bool TDISGUISE_HIDE::Show() {
    HWND main = main_window();
    (void)ShowWindow(main, SW_HIDE);
    window_hidden_ = true;
    NOTIFYICONDATAA data{};
    data.cbSize = 508;
    data.hWnd = main;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = LoadIconA(startup::AppState().instance, MAKEINTRESOURCEA(kDisguiseIcon));
    const char* tip = GetFileDescription();
    const std::string tip_text = tip ? tip : "";
    // At most one byte less than the field is copied. The structure was zeroed, so the tip stays
    // terminated even when it is cut.
    std::memcpy(data.szTip, tip_text.data(), std::min(tip_text.size(), sizeof data.szTip - 1));
    tray_added_ = Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
    return tray_added_;
}

TDISGUISE_HIDE::~TDISGUISE_HIDE() {
    HWND main = main_window();
    // A minimised window would only reappear as minimised with SW_SHOW, so it is restored instead.
    if (window_hidden_ && main) (void)ShowWindow(main, IsIconic(main) ? SW_RESTORE : SW_SHOW);
    remove_tray_icon();
}

void TDISGUISE_HIDE::remove_tray_icon() {
    // Makes repeated calls harmless: the quit command may already have removed the icon when the
    // destructor comes here.
    if (!tray_added_) return;
    NOTIFYICONDATAA data{};
    data.cbSize = 508;
    data.hWnd = main_window();
    data.uID = 1;
    (void)Shell_NotifyIconA(NIM_DELETE, &data);
    tray_added_ = false;
}

LRESULT TDISGUISE_HIDE::OnMessage(HWND window, UINT message, WPARAM, LPARAM lparam) {
    // TrackPopupMenuEx dispatches messages while the menu is open, so a further click on the icon
    // can arrive in the middle of this method. The counter turns it away.
    if (message != kTrayMessage || reentry_ > 0) return 1;
    ++reentry_;
    const UINT mouse = static_cast<UINT>(lparam);
    UINT command = mouse == WM_LBUTTONUP ? kTrayRestore : 0;
    if (mouse == WM_RBUTTONUP) {
        // A popup menu of a tray icon closes on a click elsewhere only if its owner is the
        // foreground window.
        if (windowed()) (void)SetForegroundWindow(window);
        HMENU menu = LoadMenuA(startup::AppState().instance, MAKEINTRESOURCEA(kTrayMenu));
        POINT at{};
        (void)GetCursorPos(&at);
        // TPM_RETURNCMD hands back the chosen id instead of sending WM_COMMAND. It is 0 when the
        // menu is dismissed, and then neither branch below runs.
        command = static_cast<UINT>(TrackPopupMenuEx(GetSubMenu(menu, 0), TPM_RETURNCMD, at.x, at.y, window, nullptr));
        (void)DestroyMenu(menu);
    }
    // Lowered before the command is carried out, because the object may no longer exist once the
    // restore message returns.
    --reentry_;
    if (command == kTrayRestore) {
        // The restore question may end this disguise: nothing of it is used after.
        (void)SendMessageA(window, WM_COMMAND, kToggleCommand, 0);
    } else if (command == kTrayQuit) {
        if (IsWindowVisible(window)) {
            (void)PostMessageA(window, WM_CLOSE, 0, 0);
        } else if (ConfirmQuit(nullptr, nullptr, 0, false) == 0) {
            // The program is about to end: with the flag cleared, the destructor does not bring
            // the window up again.
            window_hidden_ = false;
            (void)PostMessageA(window, kQuitNow, 0, 0);
        }
        remove_tray_icon();
    }
    return 0;
}

// ---- the windowed look-alike ----

bool TDISGUISE_NOTEPAD_WINDOW::Show() {
    main_window_ = main_window();
    // The page template must be registered before the dialog is created from it.
    RegisterDisguiseResources();
    // WM_INITDIALOG runs inside this call, so the memo is loaded and the edit fitted before
    // dialog_ receives its value.
    dialog_ = CreateDialogParamA(startup::AppState().instance, MAKEINTRESOURCEA(kPageTemplate), main_window_,
                                 &NotepadPageDlgProc, 0);
    if (!dialog_) return false;
    saved_menu_ = GetMenu(main_window_);
    (void)SetMenu(main_window_, LoadMenuA(startup::AppState().instance, MAKEINTRESOURCEA(kNotepadMenu)));
    return true;
}

TDISGUISE_NOTEPAD_WINDOW::~TDISGUISE_NOTEPAD_WINDOW() {
    if (main_window_ && IsWindow(main_window_)) {
        HMENU ours = GetMenu(main_window_);
        (void)SetMenu(main_window_, saved_menu_);
        // SetMenu() only detaches the old menu, so the look-alike's own has to be destroyed by
        // hand.
        if (ours && ours != saved_menu_) (void)DestroyMenu(ours);
    }
    // Destroying the page sends it WM_DESTROY, which is where the memo is saved and the font
    // released.
    if (dialog_ && IsWindow(dialog_)) (void)DestroyWindow(dialog_);
    dialog_ = nullptr;
}

int TDISGUISE_NOTEPAD_WINDOW::ask_over_page(const char* text, const char* title, WORD icon, bool taskbar) {
    // Without a page the question goes to the default owner and asks for no taskbar button.
    if (!dialog_ || !IsWindow(dialog_)) return confirm(text, nullptr, title, icon, false);
    // An icon of 0 means the look-alike's own, so the question matches the page below it.
    const int answer = confirm(text, dialog_, title, icon ? icon : icon_id_, taskbar);
    (void)SetFocus(GetDlgItem(dialog_, kMemoEdit));
    return answer;
}

int TDISGUISE_NOTEPAD_WINDOW::ConfirmRestore(HWND, const char* title, WORD icon, bool taskbar) {
    return ask_over_page("戻しますか？", title, icon, taskbar);
}

int TDISGUISE_NOTEPAD_WINDOW::ConfirmQuit(HWND, const char* title, WORD icon, bool taskbar) {
    return ask_over_page("終了しますか？", title, icon, taskbar);
}

void TDISGUISE_NOTEPAD_WINDOW::OnResize() {
    if (dialog_ && IsWindow(dialog_)) (void)SendMessageA(dialog_, kRefit, 0, 0);
}

LRESULT TDISGUISE_NOTEPAD_WINDOW::OnMessage(HWND, UINT message, WPARAM wparam, LPARAM) {
    // Only typed characters are taken, and only while the page exists; everything else goes back
    // as unused.
    if (message == WM_CHAR && dialog_ && IsWindow(dialog_)) {
        type_into(dialog_, wparam);
        return 0;
    }
    return 1;
}

INT_PTR NotepadPageDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            HWND edit = GetDlgItem(dialog, kMemoEdit);
            (void)SendMessageA(edit, EM_LIMITTEXT, 0x7FFFFFFE, 0);
            // The old procedure is kept both for forwarding and for undoing the subclassing in
            // WM_DESTROY.
            g_edit_procedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NotepadEditProc)));
            page_font().Apply(edit, memo_font(), 14);
            refit_page(dialog);
            LoadMemo(dialog);
            (void)PostMessageA(dialog, kClearSelection, 0, 0);
            // g_active is not set until Show() has succeeded, so the object is looked up through
            // g_constructing. The flag keeps dialog mode from being entered twice for one object.
            if (TDISGUISE_NOTEPAD_WINDOW* kind = dynamic_cast<TDISGUISE_NOTEPAD_WINDOW*>(g_constructing);
                kind && !kind->dialog_mode) {
                dialog_mode(true);
                kind->dialog_mode = true;
            }
            (void)SetFocus(edit);
            // 0 tells the dialog manager that the focus has been set here; otherwise it would
            // choose a control itself.
            return 0;
        }
        case WM_COMMAND: {
            const UINT id = LOWORD(wparam);
            // The command is posted rather than sent, so this procedure has returned before the
            // main window acts on it.
            if (id == kQuitCommand || id == kToggleCommand || id == kRestoreCommand) {
                (void)PostMessageA(main_window(), WM_COMMAND, id, 0);
                return 1;
            }
            return 0;
        }
        case kClearSelection: (void)SendDlgItemMessageA(dialog, kMemoEdit, EM_SETSEL, 0, 0); return 1;
        case kRefit: refit_page(dialog); return 1;
        case WM_DESTROY: {
            // WM_DESTROY reaches the dialog before its children are destroyed, so the edit can
            // still be read and its procedure put back.
            SaveMemo(dialog);
            page_font().Release();
            if (g_edit_procedure)
                (void)SetWindowLongPtrA(GetDlgItem(dialog, kMemoEdit), GWLP_WNDPROC,
                                        reinterpret_cast<LONG_PTR>(g_edit_procedure));
            g_edit_procedure = nullptr;
            TDISGUISE_NOTEPAD_WINDOW* kind = window_kind();
            if (!kind) kind = dynamic_cast<TDISGUISE_NOTEPAD_WINDOW*>(g_constructing);
            if (kind && kind->dialog_mode) {
                dialog_mode(false);
                kind->dialog_mode = false;
            }
            return 0;
        }
        default: return 0;
    }
}

// ---- the full-screen look-alike ----

int TDISGUISE_NOTEPAD_FULLSCREEN::ask_over_dialog(const char* text, const char* title, WORD icon, bool taskbar) {
    if (!dialog_ || !IsWindow(dialog_)) return confirm(text, nullptr, title, icon, false);
    HWND main = main_window();
    // The modal question disables only its owner, the look-alike, so the main window is disabled
    // by hand. The earlier state is restored rather than plain TRUE, since it may have been
    // disabled already.
    const BOOL was_enabled = IsWindowEnabled(main);
    (void)EnableWindow(main, FALSE);
    const int answer = confirm(text, dialog_, title, icon ? icon : icon_id_, taskbar);
    (void)EnableWindow(main, was_enabled);
    return answer;
}

int TDISGUISE_NOTEPAD_FULLSCREEN::ConfirmRestore(HWND, const char* title, WORD icon, bool taskbar) {
    return ask_over_dialog("戻しますか？", title, icon, taskbar);
}

int TDISGUISE_NOTEPAD_FULLSCREEN::ConfirmQuit(HWND, const char* title, WORD icon, bool taskbar) {
    return ask_over_dialog("終了しますか？", title, icon, taskbar);
}

LRESULT TDISGUISE_NOTEPAD_FULLSCREEN::OnMessage(HWND, UINT message, WPARAM wparam, LPARAM) {
    // When the program is activated through its main window, the look-alike takes the foreground
    // instead, so it stays in front.
    const bool activation = (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) ||
                            (message == WM_ACTIVATEAPP && wparam != 0);
    if (activation && dialog_ && IsWindow(dialog_)) {
        (void)SetForegroundWindow(dialog_);
        return 0;
    }
    if (message == WM_CHAR && dialog_ && IsWindow(dialog_)) {
        type_into(dialog_, wparam);
        return 0;
    }
    return 1;
}

INT_PTR NotepadFullscreenDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    TDISGUISE_NOTEPAD_FULLSCREEN* kind = fullscreen_kind();
    switch (message) {
        case WM_INITDIALOG: {
            HINSTANCE instance = startup::AppState().instance;
            // Changes the icon for the whole dialog class. The previous one is kept in the object
            // for WM_DESTROY to put back.
            const LONG_PTR previous = SetClassLongPtrA(
                dialog, GCLP_HICON, reinterpret_cast<LONG_PTR>(LoadIconA(instance, MAKEINTRESOURCEA(kNotepadIcon))));
            if (kind) {
                kind->icon_dialog = dialog;
                kind->saved_dialog_icon = previous;
            }
            (void)SetWindowTextA(dialog, sjis("無題 - メモ帳").c_str());
            HWND edit = GetDlgItem(dialog, kMemoEdit);
            (void)SendMessageA(edit, EM_LIMITTEXT, 0x7FFFFFFE, 0);
            fullscreen_font().Apply(edit, memo_font(), 14);
            RECT r{};
            (void)GetWindowRect(main_window(), &r);
            // The dialog covers the main window exactly, and kWmMoving later uses this rectangle
            // to hold it there.
            if (kind) kind->main_rect = r;
            (void)SetWindowPos(dialog, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
            // Measured after the dialog has been resized, since the edit has to fill the new
            // client area.
            RECT client{};
            (void)GetClientRect(dialog, &client);
            (void)SetWindowPos(edit, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER);
            if (HMENU system = GetSystemMenu(dialog, FALSE))
                for (WPARAM command : {kScSize, kScMove, kScMinimize, kScMaximize})
                    (void)EnableMenuItem(system, static_cast<UINT>(command), MF_BYCOMMAND | MF_GRAYED);
            LoadMemo(dialog);
            (void)PostMessageA(dialog, kClearSelection, 0, 0);
            if (!AnimateWindow(dialog, 1, AW_ACTIVATE | AW_CENTER)) (void)ShowWindow(dialog, SW_SHOW);
            return 0;
        }
        case kWmMoving:
            // WM_MOVING passes the proposed rectangle by pointer; overwriting it cancels any drag.
            if (kind && lparam) *reinterpret_cast<RECT*>(lparam) = kind->main_rect;
            return 1;
        case WM_SYSCOMMAND: {
            // The system uses the low four bits itself: a drag by the caption arrives as 0xF012,
            // and masking gives 0xF010, which is kScMove. Returning nonzero swallows the command.
            const WPARAM command = wparam & 0xFFF0;
            return command == kScSize || command == kScMove || command == kScMinimize || command == kScMaximize;
        }
        case WM_COMMAND: {
            const UINT id = LOWORD(wparam);
            // Escape arrives as IDCANCEL. Both ids go through WM_CLOSE, so there is a single place
            // that asks about quitting.
            if (id == IDCANCEL || id == kQuitCommand) {
                (void)SendMessageA(dialog, WM_CLOSE, 0, 0);
                return 1;
            }
            if (id == kToggleCommand || id == kRestoreCommand) {
                // The question returns 0 for yes. Destroying the dialog then ends the loop in
                // RunNotepadFullscreen() through the closed flag.
                if (kind && kind->ConfirmRestore(dialog, "メモ帳", kNotepadIcon, false) == 0) (void)DestroyWindow(dialog);
                return 1;
            }
            return 0;
        }
        case kClearSelection: (void)SendDlgItemMessageA(dialog, kMemoEdit, EM_SETSEL, 0, 0); return 1;
        case WM_CLOSE:
            // On yes the quit is posted to the main window and the dialog goes; on no nothing
            // happens. The 1 in both cases keeps the default handling of WM_CLOSE out.
            if (!kind || kind->ConfirmQuit(dialog, "メモ帳", kNotepadIcon, false) == 0) {
                (void)PostMessageA(main_window(), kQuitNow, 0, 0);
                (void)DestroyWindow(dialog);
            }
            return 1;
        case WM_DESTROY:
            SaveMemo(dialog);
            fullscreen_font().Release();
            if (kind) {
                (void)SetClassLongPtrA(dialog, GCLP_HICON, kind->saved_dialog_icon);
                // Ends the loop in RunNotepadFullscreen(), which still owns the object and deletes
                // it.
                kind->closed = true;
            }
            return 0;
        default: return 0;
    }
}

// Returns true only after the look-alike is over, and false without doing anything in windowed
// mode or when a disguise is already active.
bool RunNotepadFullscreen() {
    if (windowed() || g_active) return false;
    auto* kind = new TDISGUISE_NOTEPAD_FULLSCREEN();
    g_constructing = nullptr;
    g_memo_loaded = false;
    // Must precede the creation of the dialog: its WM_INITDIALOG finds the object through g_active
    // to store the icon and the rectangle.
    g_active = kind;
    dialog_mode(true);
    RegisterDisguiseResources();
    HINSTANCE instance = startup::AppState().instance;
    HWND main = main_window();
    kind->set_dialog(CreateDialogParamA(instance, MAKEINTRESOURCEA(kFullscreenTemplate), main,
                                        &NotepadFullscreenDlgProc, 0));
    // Greys the main window's Move command; the GetSystemMenu() call with TRUE after the loop
    // resets that menu to its default.
    if (HMENU system = GetSystemMenu(main, FALSE)) (void)EnableMenuItem(system, static_cast<UINT>(kScMove), MF_GRAYED);
    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(kHelpAccelerators));
    MSG msg{};
    bool quit = false;
    while (kind->dialog() && !kind->closed) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // GetMessageA returns 0 for WM_QUIT and -1 for an error. Both leave the loop, but only
            // the first is passed on.
            quit = got == 0;
            break;
        }
        if (!TranslateAcceleratorA(kind->dialog(), accelerators, &msg)) {
            (void)TranslateMessage(&msg);
            (void)DispatchMessageA(&msg);
        }
    }
    (void)GetSystemMenu(main, TRUE);
    if (accelerators) (void)DestroyAcceleratorTable(accelerators);
    // Still open only if the loop was left early. It is destroyed before end_active(), so that its
    // WM_DESTROY finds the object and saves the memo.
    if (kind->dialog() && IsWindow(kind->dialog())) (void)DestroyWindow(kind->dialog());
    dialog_mode(false);
    end_active();
    if (main) (void)SetForegroundWindow(main);
    // The main loop must still see a quit that ended this loop.
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    return true;
}

// ---- the toggle ----

TDISGUISE* Active() { return g_active; }
TDISGUISE* UnderConstruction() { return g_constructing; }

// True means that a disguise was started or ended, or that the full-screen one has already run its
// course. False means that the user kept the current one or that the settings choose none.
bool CreateDisguise() {
    if (g_active) {
        // The question handles messages while it is open, so the disguise may have ended
        // meanwhile; g_active is therefore checked again before End().
        if (g_active->ConfirmRestore(nullptr, nullptr, 0, false) == 0) return g_active ? g_active->End() : true;
        return false;
    }
    const settings::settings_t& s = settings::Settings();
    // Windowed and full-screen mode have separate settings. 0 is no disguise, 2 the Notepad
    // look-alike and 3 the tray; other values end at TDISGUISE_BLACK.
    const DWORD kind = windowed() ? s.WindowDisguiseType : s.FullScreenDisguiseType;
    if (kind == 0) return false;
    if (kind == 2 && windowed()) {
        // Should Show() fail, the pointer deletes the object at the end of this block. Sound,
        // music and caption are thus restored before the fallback below saves them anew.
        auto look_alike = std::make_unique<TDISGUISE_NOTEPAD_WINDOW>();
        g_memo_loaded = false;
        if (look_alike->Show()) {
            g_active = look_alike.release();
            g_constructing = nullptr;
            return true;
        }
    } else if (kind == 2) {
        if (RunNotepadFullscreen()) return true;
    } else if (kind == 3) {
        auto hide = std::make_unique<TDISGUISE_HIDE>(!windowed());
        if (hide->Show()) {
            g_active = hide.release();
            g_constructing = nullptr;
            return true;
        }
    }
    // Reached for the other values and when the chosen kind could not be shown.
    g_active = new TDISGUISE_BLACK();
    g_constructing = nullptr;
    return true;
}

// ---- the question ----

int AskDisguiseQuestion(const char* text, HWND owner, const char* title, WORD icon, bool taskbar) {
    // Lives on this stack frame while the dialog uses it by pointer, which works because
    // DialogBoxParamA returns only after the dialog has closed.
    question_t q;
    q.text = sjis(text ? text : "");
    if (!owner) owner = main_window();
    if (title) q.title = sjis(title);
    else if (g_active && g_active->title()) q.title = sjis(g_active->title()->c_str());
    else q.title = GetFileDescription();
    q.icon = icon ? icon : kDisguiseIcon;
    q.taskbar = taskbar;
    q.brush = CreateSolidBrush(q.background);
    dialog_mode(true);
    RegisterDisguiseResources();
    INT_PTR answer = DialogBoxParamA(startup::AppState().instance, MAKEINTRESOURCEA(kQuestionTemplate), owner,
                                     &DisguiseQuestionDlgProc, reinterpret_cast<LPARAM>(&q));
    // -1 means that the dialog could not be made. The plain message box takes over, with No as its
    // default button.
    if (answer == -1) answer = MessageBoxA(owner, q.text.c_str(), q.title.c_str(), MB_YESNO | MB_DEFBUTTON2);
    dialog_mode(false);
    if (q.brush) (void)DeleteObject(q.brush);
    // Only a clear yes counts: a failure value such as 0 becomes No, so nothing is ended or closed
    // by accident.
    return answer == kIdYes ? kIdYes : kIdNo;
}

INT_PTR DisguiseQuestionDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null until WM_INITDIALOG stores the pointer, and some messages arrive before that.
    auto* q = reinterpret_cast<question_t*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    switch (message) {
        case WM_INITDIALOG: {
            q = reinterpret_cast<question_t*>(lparam);
            (void)SetWindowLongPtrA(dialog, GWLP_USERDATA, lparam);
            (void)SetWindowTextA(dialog, q->title.c_str());
            // The icon is shared by the dialog class. Whatever was there, even a look-alike's
            // icon, is saved and comes back in WM_DESTROY.
            q->saved_icon = SetClassLongPtrA(
                dialog, GCLP_HICON,
                reinterpret_cast<LONG_PTR>(LoadIconA(startup::AppState().instance, MAKEINTRESOURCEA(q->icon))));
            (void)SetDlgItemTextA(dialog, kQuestionText, q->text.c_str());
            (void)SetFocus(GetDlgItem(dialog, kIdNo));
            // WS_EX_APPWINDOW gives the question its own taskbar button, which an owned window
            // otherwise lacks.
            if (q->taskbar)
                (void)SetWindowLongA(dialog, GWL_EXSTYLE,
                                     static_cast<LONG>(GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_APPWINDOW));
            return 0;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            // Escape and the close box arrive as IDCANCEL (2), which is neither 6 nor 7, so the
            // question stays open until a button is chosen.
            if (id == kIdYes || id == kIdNo) {
                (void)EndDialog(dialog, id);
                return 1;
            }
            return 0;
        }
        case WM_DESTROY:
            if (q) (void)SetClassLongPtrA(dialog, GCLP_HICON, q->saved_icon);
            return 0;
        default: return 0;
    }
}

// ---- the memo ----

memo_state_t& MemoState() {
    static memo_state_t memo;
    return memo;
}

namespace {
hook_slot<memo_reader_fn>& memo_reader_slot() {
    static hook_slot<memo_reader_fn> slot{"app/disguise.memo_reader"};
    return slot;
}
}  // namespace

memo_reader_fn set_memo_reader(memo_reader_fn reader) { return memo_reader_slot().set(reader); }

void LoadMemo(HWND dialog) {
    if (g_memo_loaded) return;
    g_memo_loaded = true;
    memo_state_t& memo = MemoState();
    std::u16string text;
    // Text left from a save that failed is newer than the file, so it is shown instead and the
    // file is not read.
    if (memo.pending) {
        text = memo.text;
    } else {
        const memo_reader_fn reader = memo_reader_slot().get();
        const char16_t* path = MakePathW(0, u"memo.txt");
        // With no reader set or no path, the memo opens empty.
        const std::u16string read = reader && path ? reader(path) : std::u16string();
        text = NormalizeNewlines(read.c_str(), static_cast<int>(read.size()));
    }
    std::u16string_view shown = text;
    // The byte order mark belongs to the file, not to the text, and must not appear in the edit.
    if (!shown.empty() && shown.front() == u'\uFEFF') shown.remove_prefix(1);
    set_edit_text(dialog, shown);
}

void SaveMemo(HWND dialog) {
    // An edit that was never filled would otherwise replace the memo with an empty one.
    if (!g_memo_loaded) return;
    std::u16string text = edit_text(dialog);
    std::u16string_view body = text;
    if (!body.empty() && body.front() == u'\uFEFF') body.remove_prefix(1);
    memo_state_t& memo = MemoState();
    // Any leading mark is dropped above and one is added here, so the stored text begins with
    // exactly one from this step, however often the memo is opened and saved.
    memo.text = u"\uFEFF" + NormalizeNewlines(body.data(), static_cast<int>(body.size()));
    // Set before the write, and WriteMemo() clears it only on success. After a failure the text
    // therefore stays in memory for the next LoadMemo().
    memo.pending = true;
    if (!WriteMemo(memo)) DebugPrintA("Error: TDISGUISE_NOTEPAD: %s", "The memo cannot be written.");
}

bool WriteMemo(memo_state_t& memo) {
    const char16_t* path = MakePathW(0, u"memo.txt");
    if (!path) return false;
    const std::u16string target = path;
    // A read-only memo is the user's to keep: the safe write would replace it
    // through the rename, so it is refused here as the system refuses it.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // INVALID_FILE_ATTRIBUTES has the read-only bit set too, so it is excluded first; otherwise a
    // memo that does not exist yet would count as read-only.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(memo.text.size() * 2);
    // Low byte first, which is UTF-16 little-endian: the leading mark U+FEFF becomes FF FE.
    for (char16_t unit : memo.text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (!SaveFile(target.c_str(), StandardWriter(bytes.data(), static_cast<DWORD>(bytes.size())), false)) return false;
    // Reached only after a successful write; each earlier return keeps the text and the pending
    // flag as they were.
    memo.pending = false;
    memo.text.clear();
    return true;
}

// ---- resources ----

void RegisterDisguiseResources() {
    static bool done = false;
    if (done) return;
    done = true;
    platform::register_menu_resource(kNotepadMenu, build_notepad_menu());
    platform::register_menu_resource(kTrayMenu, build_tray_menu());
    // The same question is registered under two ids that differ only in the font;
    // AskDisguiseQuestion() uses the first.
    for (const auto& [id, font] : {std::pair{kQuestionTemplate, "メイリオ"}, std::pair{kQuestionTemplateOld, "MS UI Gothic"}}) {
        platform::dialog_template t = dialog(200, 70, WS_POPUP | WS_CAPTION | WS_SYSMENU, "", font);
        // In the dialog 200 units wide, Yes spans 70 to 128 and No 134 to 192, leaving 6 between
        // them and 8 at the right edge.
        t.items = {
            item(kQuestionText, "static", 10, 10, 180, 30),
            item(kIdYes, "button", 70, 48, 58, 14, "はい(&Y)"),
            item(kIdNo, "button", 134, 48, 58, 14, "いいえ(&N)"),
        };
        platform::register_dialog_template(id, std::move(t));
    }
    platform::dialog_template full = dialog(320, 200, WS_POPUP | WS_CAPTION | WS_SYSMENU, "無題 - メモ帳", "ＭＳ ゴシック");
    full.items = {item(kMemoEdit, "edit", 0, 0, 320, 200)};
    platform::register_dialog_template(kFullscreenTemplate, std::move(full));
    // WS_CHILD makes this one a page inside the main window, unlike the full-screen popup. Its
    // size is provisional, as refit_page() replaces it at once.
    platform::dialog_template page = dialog(320, 200, WS_CHILD, "", "ＭＳ ゴシック");
    page.items = {item(kMemoEdit, "edit", 0, 0, 320, 200)};
    platform::register_dialog_template(kPageTemplate, std::move(page));
}

void ResetDisguises() {
    // Comes first because ending a look-alike can still save the memo, which needs g_memo_loaded
    // and writes to MemoState(). Text that could not be written is dropped with the reset.
    end_active();
    g_constructing = nullptr;
    g_memo_loaded = false;
    MemoState() = {};
}

}  // namespace dunvel::disguise
