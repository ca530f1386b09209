/*
 * Runs the dialogs shown before the game: the start dialog with a news tab and a settings tab, and
 * the notice about missing runtime files. The start dialog is a frame whose tab page is a child
 * dialog, destroyed and made anew at each tab change; StartState() holds the handles both sides
 * need. Controls on the settings page act at once on the shared settings, the registry or both, so
 * closing the dialog undoes nothing. The start button stays disabled until a timer finds the
 * archives' mount events signalled. Messages the settings page does not handle itself go on to the
 * login code, which runs the network group.
 */
#include "app/start/start_dialog.h"

#include "app/config/config_dialog.h"
#include "app/start/display_settings.h"
#include "app/start/info_page.h"
#include "app/start/launcher_words.h"
#include "app/net/login.h"
#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/system.h"
#include "platform/win32/win32_shell_window.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace dunvel::start_dialog {
namespace {

// The registry section that the values read and stored here belong to.
constexpr char16_t kMain[] = u"main";
// press_defaults in launch_dialogs.cpp sends WM_TIMER with this number written out as 2, so the
// two must change together.
constexpr UINT_PTR kLoadingTimer = 2;
// Private messages in the range above WM_USER (1024): the first passes a DPI change from the frame
// to its page, the second has the runtime notice set its text font.
constexpr UINT kDpiToPage = 1049, kRuntimeFont = 1039;

// The launcher speaks the game's language where the content words it.
std::string sjis(const char* utf8) { return launcher_words::WordSjis(utf8); }
HINSTANCE instance() { return startup::AppState().instance; }

void write(DWORD value, const char* name) { (void)SetRegistryDword(value, kMain, name); }
// `fallback` is the setting's default. Where reset_page puts one of these settings back, it uses
// the same number, such as 1 for "MipMap" and 0 for "MovieSkip"; keep the two in step.
void store(DWORD value, DWORD fallback, const char* name) { (void)SetRegistryDwordIfChanged(value, fallback, kMain, name); }
void erase(const char* name) { (void)DeleteRegistryValue(HKEY_CURRENT_USER, kMain, name); }
bool checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

// Null while there is no D3DApp, so callers have to check the result.
IDirect3D9* direct3d() {
    D3DApp* app = D3DApp::instance();
    return app ? app->d3d : nullptr;
}

// Clears `mode` before asking, so after a failure the caller finds zeros and not stray data.
// ApplyBestMode relies on this, as it ignores the result.
bool desktop_mode(UINT adapter, D3DDISPLAYMODE* mode) {
    IDirect3D9* d3d = direct3d();
    *mode = {};
    return d3d && SUCCEEDED(d3d->GetAdapterDisplayMode(adapter, mode));
}

// Changes the size in memory and in the registry together, so this run and the next start agree.
// `adapter` counts from 0. The aspect ratio is not touched here: callers must follow with
// refresh() or RecomputeAspect(), or the picture keeps the old proportions.
void write_size(DWORD width, DWORD height, DWORD refresh, DWORD adapter) {
    settings::settings_t& s = settings::Settings();
    s.ScreenWidth = width;
    s.ScreenHeight = height;
    s.RefreshRate = refresh;
    s.DisplayAdapter = adapter;
    write(width, "ScreenWidth");
    write(height, "ScreenHeight");
    write(refresh, "RefreshRate");
    write(adapter, "DisplayAdapter");
}

// To be called after the size or the full-screen setting has changed, so that the aspect ratio and
// the page's controls follow the new values.
void refresh(HWND page) {
    (void)RecomputeAspect();
    display_settings::RefreshDeviceControls(page);
}

void show_page(HWND dialog, int index) {
    start_state_t& st = StartState();
    // The old page must go before the new one is made. Both settings pages would share the one
    // resolution font, and the old page's WM_DESTROY would release it after the new page had taken
    // it. IsWindow covers a page that is already gone.
    if (st.page && IsWindow(st.page)) (void)DestroyWindow(st.page);
    st.page = CreateStartPage(index, dialog, 0);
}

void select_tab(HWND dialog, int index) {
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the tab index and the page have to be updated by
    // hand here.
    start_state_t& st = StartState();
    (void)SendDlgItemMessageA(dialog, kTabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    st.tab = index;
    show_page(dialog, index);
}

// Polls whether the archives are ready. The time-out of 0 keeps the dialog responsive, as the
// loading timer simply asks again later.
bool archives_indexed() {
    const std::vector<HANDLE> events = GetMountEvents();
    if (events.empty()) return true;
    // One wait takes at most MAXIMUM_WAIT_OBJECTS (64) handles, so the events go in batches: 150
    // events are checked as 64, 64 and 22.
    for (size_t at = 0; at < events.size(); at += MAXIMUM_WAIT_OBJECTS) {
        const DWORD count = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, events.size() - at));
        // Just a time-out counts as still loading; a wait that fails does not hold the start
        // button back.
        if (WaitForMultipleObjects(count, events.data() + at, TRUE, 0) == WAIT_TIMEOUT) return false;
    }
    return true;
}

// The check boxes that are read and stored together.
constexpr int kCheckFamily[] = {kFullColour, kVsync, kShader, kHwCursor, kMipMap, kDwm, kWheel, kMovieSkip, kEvrMode2, kD3D9On12};

// A click on one box stores the whole family, so the boxes must already show the current settings
// when the page comes up; a box left unset would be stored as off.
void store_check_family(HWND page) {
    settings::settings_t& s = settings::Settings();
    s.Vsync = checked(page, kVsync);
    store(s.Vsync, 1, "Vsync");
    s.HWCursor = checked(page, kHwCursor);
    store(s.HWCursor, 1, "HWCursor");
    s.ShaderEnable = checked(page, kShader);
    store(s.ShaderEnable, 1, "ShaderEnable");
    s.WheelEnable = checked(page, kWheel);
    store(s.WheelEnable, 1, "WheelEnable");
    s.MipMap = checked(page, kMipMap);
    store(s.MipMap, 1, "MipMap");
    s.MovieSkip = checked(page, kMovieSkip);
    store(s.MovieSkip, 0, "MovieSkip");
    // Has three states: 1 when ticked, -1 when the player unticked it, and 0, the default
    // reset_page puts back, when no choice was made.
    s.EvrMode2 = checked(page, kEvrMode2) ? 1u : static_cast<DWORD>(-1);
    store(s.EvrMode2, 0, "EvrMode2");
    // Full colour, desktop composition and the 9-on-12 layer are choices of
    // other systems: nothing of them is stored here.
}

// Takes the box's state over into the settings. Turning full screen on keeps the size; turning it
// off may shrink it.
void full_screen_clicked(HWND page) {
    settings::settings_t& s = settings::Settings();
    s.Fullscreen = checked(page, kFullScreen);
    if (!s.Fullscreen) {
        D3DDISPLAYMODE desktop{};
        // A window must be smaller than the first monitor's desktop in both directions. On a
        // 1920x1080 desktop a size of 1600x900 stays, while 1920x1080 or 1600x1080 falls back to
        // 1280x720 on adapter 0. If the desktop mode cannot be read, the size is kept.
        if (desktop_mode(0, &desktop) && (desktop.Width <= s.ScreenWidth || desktop.Height <= s.ScreenHeight)) {
            s.ScreenWidth = 1280;
            s.ScreenHeight = 720;
            s.DisplayAdapter = 0;
            write(1280, "ScreenWidth");
            write(720, "ScreenHeight");
            write(0, "DisplayAdapter");
        }
    }
    store(s.Fullscreen, 0, "Fullscreen");
    refresh(page);
}

void resolution_chosen(HWND page) {
    const LRESULT at = SendDlgItemMessageA(page, kResolution, CB_GETCURSEL, 0, 0);
    if (at == CB_ERR) return;
    // The item data holds the index into ShownModes(), which need not equal the position in the
    // list. The range check below also catches CB_ERR, which is negative.
    const LRESULT index = SendDlgItemMessageA(page, kResolution, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
    const auto& modes = display_settings::ShownModes();
    if (index < 0 || static_cast<size_t>(index) >= modes.size()) return;
    const display_settings::display_mode_t& m = modes[static_cast<size_t>(index)];
    write_size(m.width, m.height, m.refresh_rate, m.adapter);
    refresh(page);
}

// Offers one menu entry per monitor and applies the best mode of the chosen one. The set drops
// repeated adapters, as each adapter appears once per mode in the list, and puts them in ascending
// order.
void best_mode_menu(HWND page) {
    std::set<uint32_t> adapters;
    for (const auto& m : display_settings::AllAdapterModes()) adapters.insert(m.adapter);
    HMENU menu = CreatePopupMenu();
    for (uint32_t adapter : adapters) {
        // Adapters count from 0, but TrackPopupMenuEx returns 0 when nothing is chosen. The
        // command id is therefore adapter + 1: adapter 0 becomes id 1 and is shown as "#1".
        const std::string text =
            launcher_words::WordSjis("#{0} のディスプレイモニタで最高品質の解像度に設定する", {std::to_string(adapter + 1)});
        (void)AppendMenuA(menu, MF_STRING, adapter + 1, text.c_str());
    }
    RECT r{};
    (void)GetWindowRect(GetDlgItem(page, kBestMode), &r);
    // TPM_RETURNCMD makes the call return the chosen id directly, so no WM_COMMAND reaches the
    // page. The rectangle is in screen coordinates, as the menu expects, and the menu opens at the
    // button's lower left corner.
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD, r.left, r.bottom, page, nullptr));
    (void)DestroyMenu(menu);
    if (chosen != 0) ApplyBestMode(page, chosen - 1);
}

void standard_settings(HWND page) {
    // Without a stored "Fullscreen" value, both the setting and the registry are left as they are.
    if (HasRegistryValue(kMain, "Fullscreen")) {
        settings::Settings().Fullscreen = 0;
        write(0, "Fullscreen");
    }
    write_size(1280, 720, 0, 0);
    refresh(page);
}

void pad_enable_clicked(HWND page) {
    // Off is written in every case, on just over a value that is already there. A registry without
    // "PadEnable" thus stays without it until the player turns the pad off.
    const DWORD on = checked(page, kPadEnable);
    if (!on || HasRegistryValue(kMain, "PadEnable")) write(on, "PadEnable");
    display_settings::RefreshPadControls(page);
}

void pad_chosen(HWND page) {
    // While the list is disabled, its selection is not the player's choice and must not be stored.
    if (!IsWindowEnabled(GetDlgItem(page, kPadList))) return;
    const LRESULT at = SendDlgItemMessageA(page, kPadList, CB_GETCURSEL, 0, 0);
    if (at == CB_ERR) return;
    const LRESULT data = SendDlgItemMessageA(page, kPadList, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
    const auto& pads = display_settings::PadEntries();
    // The item data is the pad's index plus 1, so 1 means pads[0]. Entries with 0 stand for no
    // pad, and CB_ERR is negative; both are turned away here.
    if (data < 1 || static_cast<size_t>(data) > pads.size()) return;
    const display_settings::pad_entry_t& pad = pads[static_cast<size_t>(data - 1)];
    // The length of "PadIdentity" tells the two kinds apart when it is read back: an XInput user
    // is a 4-byte number, a DirectInput pad the 16 bytes of its instance GUID.
    if (pad.xinput) {
        write(pad.port, "PadIdentity");
        return;
    }
    uint8_t bytes[16];
    const GUID& g = pad.instance;
    // Writes the GUID's number fields low byte first: a Data1 of 0x12345678 becomes 78 56 34 12.
    // Data4 is a byte array and is copied in order. Changing the order would make stored pads
    // unrecognisable.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<uint8_t>(g.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<uint8_t>(g.Data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[8 + i] = g.Data4[i];
    (void)SetRegistryValue(HKEY_CURRENT_USER, kMain, "PadIdentity", REG_BINARY, bytes, sizeof bytes);
}

// Puts the page back to its defaults, for the most part by erasing the stored value so that the
// default applies at the next start. Settings this run also uses are set in memory beside it.
void reset_page(HWND page) {
    settings::settings_t& s = settings::Settings();
    for (const char* name : {"Fullscreen", "Fullcolor", "DepthFormat", "FieldReduce", "CharReduce", "HWCursor", "Vsync"})
        erase(name);
    s.ShaderEnable = 1;
    erase("ShaderEnable");
    s.WheelEnable = 1;
    erase("WheelEnable");
    s.MipMap = 1;
    erase("MipMap");
    s.DwmComposition = 1;
    erase("DwmComposition");
    s.D3D9On12 = 0;
    erase("D3D9On12");
    s.MovieSkip = 0;
    erase("MovieSkip");
    s.EvrMode2 = 0;
    erase("EvrMode2");
    write_size(1280, 720, 0, 0);
    (void)RecomputeAspect();
    // The hardware cursor is ticked and switched on again just where its box is usable; where it
    // is disabled, its state in memory stays as it was.
    if (IsWindowEnabled(GetDlgItem(page, kHwCursor))) {
        (void)CheckDlgButton(page, kHwCursor, BST_CHECKED);
        s.HWCursor = 1;
        store(1, 1, "HWCursor");
    }
    write(0, "DrawMode");
    write(0, "DepthFormat");
    write(0, "FieldReduce");
    write(0, "CharReduce");
    // The pad settings live in the registry alone, so erasing them is enough; the controls are
    // refreshed afterwards to show the result.
    for (const char* name : {"PadEnable", "PadState", "PadIdentity"}) erase(name);
    display_settings::RefreshPadControls(page);
    // Whether the game may use the network is the player's own answer: a
    // reset keeps it, and the update check follows it as on the first start.
    s.AutoUpdate = s.ConnectNetwork ? 1 : 0;
    write(s.AutoUpdate, "AutoUpdate");
    login::RefreshNetworkControls(page);
}

// One font object serves whichever settings page is open. The page applies it in WM_INITDIALOG and
// releases it in WM_DESTROY, so two such pages must not exist at once.
app::DpiFont& resolution_font() {
    static app::DpiFont font;
    return font;
}
app::DpiFont& runtime_font() {
    static app::DpiFont font;
    return font;
}

using config::templates::item;

platform::dialog_template frame(int cx, int cy, DWORD style, const char* caption) {
    return config::templates::dialog(0, 0, cx, cy, style, caption, 9);
}

}  // namespace

// Shared by the frame and its pages. StartDlgProc clears it in WM_INITDIALOG, and after the
// frame's WM_DESTROY its handles are null.
start_state_t& StartState() {
    static start_state_t state;
    return state;
}

double RecomputeAspect() {
    const settings::settings_t& s = settings::Settings();
    // A height of 0 would divide by zero, so 16:9 stands in. Otherwise it is width by height:
    // 1280x720 gives about 1.78.
    const double aspect = s.ScreenHeight == 0 ? 16.0 / 9.0
                                              : static_cast<double>(s.ScreenWidth) / static_cast<double>(s.ScreenHeight);
    display_settings::Presentation().aspect = aspect;
    return aspect;
}

void ApplyBestMode(HWND page, uint32_t adapter) {
    display_settings::display_mode_t best;
    bool found = false;
    // The loop does not stop at the first match, so the last mode listed for the adapter wins. The
    // choice of the best mode thus rests on the order in which AllAdapterModes() lists them.
    for (const auto& m : display_settings::AllAdapterModes())
        if (m.adapter == adapter) {
            best = m;
            found = true;
        }
    // An adapter with no listed mode gets the mode its desktop is running in.
    if (!found) {
        D3DDISPLAYMODE desktop{};
        (void)desktop_mode(adapter, &desktop);
        best = {desktop.Width, desktop.Height, desktop.RefreshRate, desktop.Format, adapter};
    }
    // The chosen mode is meant for the full screen, so this is switched on whatever its box says.
    settings::Settings().Fullscreen = 1;
    write(1, "Fullscreen");
    write_size(best.width, best.height, best.refresh_rate, adapter);
    refresh(page);
}

// Makes the page for a tab: index 0 is the news page, every other index the settings page. The
// templates have to be registered before the dialog is created from them; registering them anew
// each time also gives the labels the wording in force now. The caller keeps the handle and
// destroys the page.
HWND CreateStartPage(int index, HWND parent, LPARAM parameter) {
    RegisterStartTemplates();
    if (index == 0) {
        info_page::RegisterInfoTemplate();
        return CreateDialogParamA(instance(), MAKEINTRESOURCEA(info_page::kInfoTemplate), parent, &info_page::InfoPageProc,
                                  parameter);
    }
    return CreateDialogParamA(instance(), MAKEINTRESOURCEA(kLauncherTemplate), parent, &LauncherDlgProc, parameter);
}

namespace {

// A path as this system writes it, in the launcher's code page.
std::string shown_path(const std::u16string& path) {
    return WStringToMultiByte(932, platform::wide_path(platform::native_path(path)).c_str(), -1);
}

}  // namespace

// Opens the first of the two files that exists. If that one cannot be opened, the error names it
// and the other is not tried.
void OpenManual(HWND owner) {
    for (const char* name : {"manual.pdf", "README.md"}) {
        const std::u16string path = MultiByteToWString(MakePathA(3, name), -1, &MultiByteToWideChar, 932);
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        const HINSTANCE opened = ShellExecuteW(owner, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        // ShellExecute reports success with a value above 32; smaller ones are error codes.
        if (reinterpret_cast<uintptr_t>(opened) > 32) return;
        const std::string text = sjis("マニュアルを開けませんでした。\r\n") + shown_path(path);
        (void)MessageBoxA(owner, text.c_str(), sjis("エラー").c_str(), MB_ICONWARNING);
        return;
    }
    // Neither file exists, so the message names the folder that was searched.
    const std::u16string folder = MultiByteToWString(MakePathA(3, ""), -1, &MultiByteToWideChar, 932);
    const std::string text = sjis("マニュアルが見つかりません。\r\n") + shown_path(folder);
    (void)MessageBoxA(owner, text.c_str(), sjis("エラー").c_str(), MB_ICONWARNING);
}

// Ends the dialog with 1 to start the game and with 2 to quit; ShowStartDialog relies on these
// numbers.
INT_PTR StartDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    start_state_t& st = StartState();
    switch (message) {
        case WM_INITDIALOG: {
            // The state outlives the dialog, so what an earlier run left in it is cleared first.
            // The handle is set before a page is made, because the settings page looks up its
            // frame here.
            st = {};
            st.dialog = dialog;
            (void)SetClassLongPtrA(dialog, GCLP_HICONSM,
                                   reinterpret_cast<LONG_PTR>(LoadIconA(instance(), MAKEINTRESOURCEA(100))));
            (void)SetWindowTextA(dialog, GetFileDescription());
            // The order fixes the tab indices: 0 for the news and 1 for the settings.
            // CreateStartPage and the IDOK branch below depend on them.
            for (const char* name : {"お知らせ", "環境設定"}) {
                std::string text = sjis(name);
                TCITEMA tab{};
                tab.mask = TCIF_TEXT;
                tab.pszText = text.data();
                const LRESULT count = SendDlgItemMessageA(dialog, kTabs, TCM_GETITEMCOUNT, 0, 0);
                (void)SendDlgItemMessageA(dialog, kTabs, TCM_INSERTITEMA, static_cast<WPARAM>(count),
                                          reinterpret_cast<LPARAM>(&tab));
            }
            select_tab(dialog, 0);
            display_settings::RefreshDeviceControls(dialog);
            (void)SetDlgItemTextA(dialog, IDOK, sjis("データを読み込んでいます...").c_str());
            (void)EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
            (void)SetTimer(dialog, kLoadingTimer, 100, nullptr);
            return 1;
        }
        case WM_TIMER:
            // Once the archives are ready, the button gets its final text, is enabled and the
            // timer stops; until then the next tick asks again. An unattended start sends this
            // same message after its own wait, so the button is enabled by the same path.
            if (wparam == kLoadingTimer) {
                if (!archives_indexed()) return 1;
                (void)SetDlgItemTextA(dialog, IDOK, sjis("ゲームを開始します").c_str());
                (void)EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
                (void)KillTimer(dialog, kLoadingTimer);
            }
            return 1;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            if (!header) return 0;
            if (header->idFrom == static_cast<UINT_PTR>(kTabs) && header->code == TCN_SELCHANGE) {
                // The tab control has already moved its selection when this arrives, so the index
                // is just read back and the page exchanged.
                st.tab = static_cast<int>(SendDlgItemMessageA(dialog, kTabs, TCM_GETCURSEL, 0, 0));
                show_page(dialog, st.tab);
                return 1;
            }
            if (header->idFrom == static_cast<UINT_PTR>(kManualLink) && header->code == NM_CLICK) {
                OpenManual(dialog);
                return 1;
            }
            return 0;
        }
        case WM_COMMAND: {
            const UINT id = LOWORD(wparam);
            st.last_command = id;
            if (id == IDOK) {
                // No usable display mode is listed. The settings tab is brought up first, so that
                // the player sees the boxes the question names, and the question's default answer
                // is No.
                if (display_settings::ShownModes().empty()) {
                    if (st.tab != 1) select_tab(dialog, 1);
                    const int answer = MessageBoxA(
                        dialog,
                        sjis("対応している解像度がありません。\r\nこのままでは動作しないと思われます。\r\n\r\n"
                             "　「フルスクリーンで表示」\r\n　「D3D9On12を優先する」\r\n\r\n等を変更してみてください。"
                             "\r\n\r\n\r\nこのままゲームを起動しますか？")
                            .c_str(),
                        nullptr, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
                    // No leaves the dialog open, so the settings can be changed and the start
                    // tried again.
                    if (answer == IDNO) return 1;
                }
                (void)EndDialog(dialog, 1);
                return 1;
            }
            // The Esc key arrives here too, as does the cancel that the dialog driver in
            // launch_dialogs.cpp sends.
            if (id == IDCANCEL) {
                (void)EndDialog(dialog, 2);
                return 1;
            }
            // The template makes the manual link a plain button, which reports by WM_COMMAND; the
            // NM_CLICK branch above serves a link control.
            if (id == static_cast<UINT>(kManualLink)) {
                OpenManual(dialog);
                return 1;
            }
            return 0;
        }
        case WM_CLOSE: (void)EndDialog(dialog, 2); return 1;
        case WM_DPICHANGED:
            // WM_DPICHANGED goes to top-level windows, so the child page has to be told by a
            // private message.
            if (st.page) (void)PostMessageA(st.page, kDpiToPage, wparam, lparam);
            return 1;
        case WM_DESTROY:
            // The page is taken down while the state is still intact, and then the handles are
            // cleared so that nobody uses a dead window.
            if (st.page && IsWindow(st.page)) (void)DestroyWindow(st.page);
            st.page = nullptr;
            st.dialog = nullptr;
            return 0;
        default: return 0;
    }
}

// Runs the settings page. The display and pad controls are handled here; everything else falls
// through to login::LauncherDlgProc at the end. WM_INITDIALOG and WM_DESTROY return early and
// therefore call it themselves, as the network group needs both.
INT_PTR LauncherDlgProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            config::PrepareConfigPage(page);
            (void)SetClassLongPtrA(page, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(LoadIconA(instance(), MAKEINTRESOURCEA(100))));
            resolution_font().Apply(GetDlgItem(page, kResolution), app::FontDescription("ＭＳ ゴシック", 12), 12);
            // The texts are lookup keys for launcher_words::Word, so they must match the table
            // there to the letter. The empty text of the reset button is not in the table and
            // stays empty.
            static const config::ConfigPageHelpEntry kJapaneseHelp[] = {
                {kFullScreen, "画面全体を使ってゲームをプレイします。"},
                {kFullColour, "最大の色数でゲームをプレイします。\r\nチェックを外すと画質は若干落ちますが、動作が軽くなることがあります。"},
                {kResolution, "ゲーム画面の解像度を選びます。\r\n下の方ほど高品質ですが、速度が低下することがあります。"},
                {kResolutionBack, "解像度の設定を初期設定に戻します。"},
                {kStandard, "画面モードの各設定を初期設定に戻します。"},
                {kBestMode, "画面モードの各設定を現在のデスクトップと同じにします。\r\n液晶ディスプレイや高解像度でゲームを楽しみたい方向けですが、高速なビデオカードが必要です。"},
                {kVsync, "表示速度をディスプレイ機器の垂直同期に合わせます。"},
                {kHwCursor, "ハードウェアカーソル機能がある場合、使用することでカーソルの動きをスムーズにします。\r\nマウスカーソルがうまく動かない場合や、マウスを動かしている間ゲーム進行が止まる場合は無効にしてみてください。"},
                {kShader, "シェーダ機能を有効にし描画品質を向上させます。\r\n正常に表示されない場合は無効にしてみてください。"},
                {kPadEnable, "ゲームパッドで操作できるようにします。"},
                {kPadState, "使用するゲームパッドを選択します。"},
                {kPadList, "使用するゲームパッドを選択します。"},
                {kWheel, "マウスホイールによる操作を受け付けます。"},
                {kMovieSkip, "特定の環境における問題を回避するために、ムービーを再生しません。"},
                {kEvrMode2, "ムービーを新しい方式で再生します。\r\n再生できない場合は従来の方法で再生します。"},
                {kMipMap, "ミップマップ機能を有効にし描画品質を向上させます。\r\n正常に表示されない場合やビデオメモリが少ない場合は無効にしてみてください。"},
                {kDwm, "Desktop Window Manager による画面合成を無効にします。\r\nフレーム遅延を軽減出来る場合がありますが、Aeroも無効になります。\r\nOSの設定がすでに無効になっている場合は何も起こりません。"},
                {kD3D9On12, "Direct3D9On12での動作を優先します。\r\n正常に動作しない場合や妙に遅い場合に有効にしてみてください。"},
                {kResetPage, ""},
            };
            std::vector<std::string> words;
            for (const auto& row : kJapaneseHelp) words.push_back(launcher_words::Word(row.text));
            // The pointers are taken in a second loop, once `words` has stopped growing: a
            // push_back that moves the strings would leave earlier c_str() pointers dangling.
            std::vector<config::ConfigPageHelpEntry> help;
            for (size_t i = 0; i < words.size(); ++i) help.push_back({kJapaneseHelp[i].control, words[i].c_str()});
            config::AttachHelpTexts(page, help.data(), help.size());
            display_settings::RefreshDeviceControls(page);
            (void)SendDlgItemMessageA(page, kPadState, CB_RESETCONTENT, 0, 0);
            // The numbers become the item data that is saved as the pad state: 0 picks a pad
            // automatically, 1 uses the stored one.
            const std::pair<const char*, LPARAM> states[] = {{"自動", 0}, {"選ぶ", 1}};
            for (const auto& [text, data] : states) {
                const std::string t = sjis(text);
                // CB_ADDSTRING returns where the entry landed, so the data stays with its text
                // even if the list sorts its entries.
                const LRESULT at = SendDlgItemMessageA(page, kPadState, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
                (void)SendDlgItemMessageA(page, kPadState, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
            }
            display_settings::RefreshPadControls(page);
            // The network group: its balloons and its state.
            (void)login::LauncherDlgProc(page, message, wparam, lparam);
            // The handle is null when the page is made without the start dialog, as
            // CreateStartPage allows.
            if (StartState().dialog) (void)SetForegroundWindow(StartState().dialog);
            return 1;
        }
        case WM_DESTROY:
            (void)EnableWindow(GetDlgItem(page, kPadList), TRUE);
            resolution_font().Release();
            (void)login::LauncherDlgProc(page, message, wparam, lparam);
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            // The arrow of the button opens the list of monitors; a plain click, handled below,
            // applies the best mode of the monitor now set.
            if (header && header->idFrom == static_cast<UINT_PTR>(kBestMode) && header->code == BCN_DROPDOWN) {
                best_mode_menu(page);
                return 1;
            }
            break;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            const WORD code = HIWORD(wparam);
            if (code == BN_CLICKED && std::find(std::begin(kCheckFamily), std::end(kCheckFamily), id) != std::end(kCheckFamily)) {
                store_check_family(page);
                // Re-reads the full-screen box as well and refreshes the controls, so the page
                // shows what was just stored.
                full_screen_clicked(page);
                return 1;
            }
            if (code == BN_CLICKED) {
                switch (id) {
                    case kFullScreen: full_screen_clicked(page); return 1;
                    // Resets the size, refresh rate and monitor but keeps full screen as it is;
                    // kStandard can switch that off too.
                    case kResolutionBack:
                        write_size(1280, 720, 0, 0);
                        refresh(page);
                        return 1;
                    case kBestMode: ApplyBestMode(page, settings::Settings().DisplayAdapter); return 1;
                    case kStandard: standard_settings(page); return 1;
                    case kPadEnable: pad_enable_clicked(page); return 1;
                    case kResetPage:
                        if (MessageBoxA(page, sjis("このページの設定を全て初期設定に戻しますか？").c_str(), sjis("確認").c_str(),
                                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
                            reset_page(page);
                        return 1;
                    // Clicks on the network controls leave the switch here and reach the login
                    // code below.
                    default: break;
                }
            }
            if (code == CBN_SELCHANGE) {
                switch (id) {
                    case kResolution: resolution_chosen(page); return 1;
                    case kPadState: {
                        const LRESULT at = SendDlgItemMessageA(page, kPadState, CB_GETCURSEL, 0, 0);
                        // Without a selection there is nothing to save, but the pad controls are
                        // refreshed all the same.
                        if (at != CB_ERR)
                            display_settings::SavePadState(static_cast<DWORD>(
                                SendDlgItemMessageA(page, kPadState, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)));
                        display_settings::RefreshPadControls(page);
                        return 1;
                    }
                    case kPadList: pad_chosen(page); return 1;
                    default: break;
                }
            }
            break;
        }
        default: break;
    }
    return login::LauncherDlgProc(page, message, wparam, lparam);
}

// Ends with the id of the pressed button: IDOK (1) plays on, IDCANCEL (2) is the download button.
// Esc arrives as IDCANCEL as well.
INT_PTR MissingRuntimeDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            (void)SendMessageA(dialog, kRuntimeFont, 0, 0);
            (void)SetWindowTextA(dialog, GetFileDescription());
            (void)MessageBeep(MB_ICONWARNING);
            return 1;
        case WM_SIZE:
        case WM_DPICHANGED:
            // Drops the old font first and falls through, so that it is applied anew for the
            // changed size or DPI.
            runtime_font().Release();
            [[fallthrough]];
        case kRuntimeFont:
            runtime_font().Apply(GetDlgItem(dialog, kRuntimeText), app::FontDescription("メイリオ", 24), 24);
            // Three messages share this branch. The private one is fully handled here, while 0
            // lets the dialog's default handling of WM_SIZE and WM_DPICHANGED go on.
            return message == kRuntimeFont ? 1 : 0;
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            if (id == IDOK || id == IDCANCEL) {
                (void)EndDialog(dialog, id);
                return 1;
            }
            return 0;
        }
        case WM_DESTROY: runtime_font().Release(); return 0;
        default: return 0;
    }
}

// Builds the three dialogs from code. Labels are looked up while the templates are built, so a
// change of wording shows after the next registration. The captions stay empty because the start
// dialog and the notice set their titles in WM_INITDIALOG, and the start button gets its text
// there too.
void RegisterStartTemplates() {
    platform::dialog_template start = frame(360, 260, WS_POPUP | WS_CAPTION | WS_SYSMENU, "");
    start.items = {
        item(kTabs, "tab", 6, 6, 348, 226),
        item(kManualLink, "button", 6, 240, 90, 14, launcher_words::Word("マニュアルの表示").c_str()),
        item(IDOK, "button", 250, 240, 104, 14),
    };
    platform::register_dialog_template(kStartTemplate, std::move(start));

    platform::dialog_template page = frame(344, 206, WS_CHILD, "");
    // Places the page inside the tab control, below its tabs. The control covers 6 to 354 across
    // and 6 to 232 down, the page 8 to 352 and 22 to 228; resizing one means adjusting the other.
    page.x = 8;
    page.y = 22;
    page.items = {
        item(kFullColour, "check", 8, 6, 150, 12, launcher_words::Word("フルカラーで表示(&C)").c_str()),
        item(kFullScreen, "check", 8, 6, 150, 12, launcher_words::Word("フルスクリーンで表示(&F)").c_str()),
        item(-1, "static", 8, 22, 50, 12, launcher_words::Word("解像度(&R)").c_str()),
        item(kResolution, "combo", 60, 20, 150, 100),
        item(kResolutionBack, "button", 214, 20, 62, 14, launcher_words::Word("解像度を戻す").c_str()),
        item(kBestMode, "button", 8, 38, 150, 14, launcher_words::Word("最高品質の解像度に設定する").c_str()),
        item(kStandard, "button", 162, 38, 114, 14, launcher_words::Word("標準的な設定にする").c_str()),
        item(kVsync, "check", 8, 58, 160, 12, launcher_words::Word("垂直同期を行う(&V)").c_str()),
        item(kHwCursor, "check", 8, 72, 160, 12, launcher_words::Word("ハードウェアカーソルを使用する(&H)").c_str()),
        item(kDwm, "check", 8, 86, 160, 12, launcher_words::Word("DWMコンポジションを無効にする(&D)").c_str()),
        item(kD3D9On12, "check", 8, 100, 160, 12, launcher_words::Word("D3D9On12を優先する(&T)").c_str()),
        item(kShader, "check", 172, 58, 160, 12, launcher_words::Word("シェーダを使用する(&S)").c_str()),
        item(kMipMap, "check", 172, 72, 160, 12, launcher_words::Word("ミップマップを使用する(&M)").c_str()),
        item(kWheel, "check", 172, 86, 160, 12, launcher_words::Word("マウスホイールを使用する(&W)").c_str()),
        item(kMovieSkip, "check", 172, 100, 160, 12, launcher_words::Word("ムービーを再生しない(&O)").c_str()),
        item(kEvrMode2, "check", 172, 114, 160, 12, launcher_words::Word("ムービーを新しい方式で再生する(&E)").c_str()),
        item(kPadEnable, "check", 8, 118, 150, 12, launcher_words::Word("ゲームパッドを使用する(&P)").c_str()),
        item(kPadState, "combo", 8, 132, 50, 60),
        item(kPadList, "combo", 62, 132, 150, 60),
        item(login::kConnectNetwork, "check", 8, 150, 160, 12, launcher_words::Word("インターネットに接続する(&N)").c_str()),
        item(login::kAutoUpdate, "check", 172, 150, 160, 12, launcher_words::Word("起動時にアップデートをチェックする(&U)").c_str()),
        item(login::kUserNameLabel, "static", 8, 166, 50, 12, launcher_words::Word("ユーザー名").c_str()),
        item(login::kUserName, "edit", 60, 164, 100, 14),
        item(login::kPasswordLabel, "static", 166, 166, 50, 12, launcher_words::Word("パスワード").c_str()),
        item(login::kPassword, "edit", 218, 164, 100, 14),
        item(login::kClear, "button", 60, 184, 60, 14, launcher_words::Word("クリア").c_str()),
        item(login::kLoginTest, "button", 124, 184, 80, 14, launcher_words::Word("ログインテスト").c_str()),
        item(kResetPage, "button", 220, 184, 116, 14, launcher_words::Word("このページを初期設定に戻す").c_str()),
    };
    platform::register_dialog_template(kLauncherTemplate, std::move(page));

    platform::dialog_template runtime = frame(280, 120, WS_POPUP | WS_CAPTION | WS_SYSMENU, "");
    // These texts do not go through launcher_words and have no entry in its table, so the notice
    // stays Japanese in every language.
    runtime.items = {
        item(kRuntimeText, "static", 8, 8, 264, 80,
             "ファイルが不足しており、一部のシーンで正常に表示できない可能性があります。\n\n"
             "「DirectX エンド ユーザー ランタイム Web インストーラ」をダウンロードし、再インストールすることをお勧めします。"),
        item(IDOK, "button", 8, 98, 128, 14, "このままゲームをプレイする"),
        item(IDCANCEL, "button", 144, 98, 128, 14, "DirectXをダウンロード"),
    };
    platform::register_dialog_template(kRuntimeTemplate, std::move(runtime));
}

int ShowStartDialog() {
    RegisterStartTemplates();
    const INT_PTR answer =
        DialogBoxParamA(instance(), MAKEINTRESOURCEA(kStartTemplate), nullptr, &StartDlgProc, 0);
    // Whatever is not a clear start counts as quitting, including the -1 or 0 that DialogBoxParam
    // returns when it cannot make the dialog.
    return answer == 1 ? 1 : 2;
}

int ShowMissingRuntimeNotice() {
    RegisterStartTemplates();
    const INT_PTR answer =
        DialogBoxParamA(instance(), MAKEINTRESOURCEA(kRuntimeTemplate), nullptr, &MissingRuntimeDlgProc, 0);
    // The other way round from the start dialog: just 2 asks for the download, and a notice that
    // could not be made lets the game go on.
    return answer == 2 ? 2 : 1;
}

}  // namespace dunvel::start_dialog
