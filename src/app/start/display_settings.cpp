/*
 * Turns the stored device settings into presentation values and mode lists, and mirrors them in
 * the launcher dialog. The order in RefreshDeviceControls matters: the adapter check can force
 * full screen, the window choice affects the display format, the format filters the enumerated
 * modes, and the stored size is then fitted to those modes. The results live in function-local
 * statics that the accessors hand out by reference, so a refresh changes what earlier callers
 * hold. RefreshPadControls works apart from this: it rebuilds the pad entries together with the
 * combo rows whose item data points into them.
 */
#include "app/start/display_settings.h"

#include "app/config/config_dialog.h"
#include "app/settings.h"
#include "app/start/launcher_words.h"
#include "device/d3d_app.h"
#include "engine/registry.h"
#include "platform/dinput.h"
#include "platform/xinput.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace dunvel::display_settings {
namespace {

constexpr char16_t kMain[] = u"main";
constexpr int kDrawModeList = 1316, kDepthList = 1317, kFieldReduceList = 1319, kCharReduceList = 1320;
constexpr int kDepthLabel = 1322, kResolutionList = 1274, kFullScreenBox = 1272, kFullColourBox = 1273;
constexpr int kPadEnableBox = 1283, kPadModeList = 1349, kPadList = 1343;
constexpr double kWide = 16.0 / 9.0;

// Item data in the resolution list is an index into `shown`, so changing `shown` without refilling
// the list makes its rows point at other modes. `window_sizes` is kept between refreshes, while
// the other two are rebuilt.
struct lists_t {
    std::vector<display_mode_t> all, shown, window_sizes;
};
lists_t& lists() {
    static lists_t l;
    return l;
}

std::vector<pad_entry_t>& pad_entries() {
    static std::vector<pad_entry_t> entries;
    return entries;
}

// Reads into a local first and writes `value` only for a result of exactly 4 bytes. Callers rely
// on this by passing the current setting or a default, which survives a missing value or one of
// another size.
bool read_dword(const char* name, DWORD& value) {
    DWORD v = 0, size = 0;
    if (!GetRegistryValue(HKEY_CURRENT_USER, kMain, name, &v, 4, &size) || size != 4) return false;
    value = v;
    return true;
}

void check(HWND dialog, int id, bool on) { (void)CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
void enable(HWND dialog, int id, bool on) { (void)EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }
void show(HWND dialog, int id, bool on) { (void)ShowWindow(GetDlgItem(dialog, id), on ? SW_SHOW : SW_HIDE); }

// Returns the row the combo box gave the text, or a negative value on failure, in which case no
// data is attached. The text must be in code page 932 because the ANSI message is used.
LRESULT add_item(HWND dialog, int id, const std::string& text_cp932, LPARAM data) {
    const auto at = SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text_cp932.c_str()));
    if (at >= 0) (void)SendDlgItemMessageA(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
    return at;
}

// The smaller ratio decides, so a mode counts by how large a 1280 x 720 picture fits inside it.
// 1920 x 1080 gives min(1.5, 1.5), so 15000; 1600 x 1200 gives min(1.25, 1.67), so 12500, and
// sorts lower despite its greater height.
int32_t scale_of(const display_mode_t& m) {
    return static_cast<int32_t>(std::min(m.width / 1280.0, m.height / 720.0) * 10000.0);
}

// Falls back to the primary screen's size and a 32-bit format when Direct3D is absent or refuses,
// so callers get a usable size either way. Without Direct3D the refresh rate stays 0.
D3DDISPLAYMODE desktop_mode(IDirect3D9* d3d, UINT adapter) {
    D3DDISPLAYMODE mode{};
    if (!d3d || FAILED(d3d->GetAdapterDisplayMode(adapter, &mode))) {
        mode.Width = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
        mode.Height = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
        mode.Format = D3DFMT_X8R8G8B8;
    }
    return mode;
}

// The display format is passed twice, as adapter format and as render target format, because the
// back buffer uses the same one. Without Direct3D the answer is false, which sends derive_formats
// to its last choice.
bool accepted_depth(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT depth) {
    return d3d && SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, type, display, display, depth));
}

// Needs `windowed` and `adapter` to be set already. The display format is settled before the depth
// format because the depth checks are made against it.
void derive_formats(presentation_t& p, D3DApp* app, D3DDEVTYPE type) {
    IDirect3D9* d3d = app ? app->d3d : nullptr;
    const bool colour_capable = app && (app->capability_flags & 1u);
    p.full_colour = colour_capable;  // Fullcolor is 1 on every system this runs on
    p.display_format = p.full_colour ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
    // A window shares the desktop's format, so this overrides the choice made from the colour
    // flag.
    if (p.windowed) p.display_format = desktop_mode(d3d, p.adapter).Format;
    DWORD stored = p.depth_setting;
    (void)read_dword("DepthFormat", stored);
    // The raw stored number is kept even if the device refuses it below. `depth_format` then holds
    // what is really used, while the depth list falls back to AUTO.
    p.depth_setting = stored;
    if (stored && accepted_depth(d3d, p.adapter, type, p.display_format, static_cast<D3DFORMAT>(stored))) {
        p.depth_format = static_cast<D3DFORMAT>(stored);
    } else if (accepted_depth(d3d, p.adapter, type, p.display_format, D3DFMT_D24S8)) {
        p.depth_format = D3DFMT_D24S8;
    } else if (accepted_depth(d3d, p.adapter, type, p.display_format, D3DFMT_D24X4S4)) {
        p.depth_format = D3DFMT_D24X4S4;
    } else {
        // The last resort is taken without a check, so `depth_format` is always set.
        p.depth_format = D3DFMT_D16;
    }
    // No multisampling is offered, so there is no sample type to check.
    p.multisample = D3DMULTISAMPLE_NONE;
}

// A height of 0 would divide by zero, so it yields 16:9 instead. 1024 x 768 gives 1.333.
void recompute_aspect(presentation_t& p, const settings::settings_t& s) {
    p.aspect = s.ScreenHeight ? static_cast<double>(s.ScreenWidth) / s.ScreenHeight : kWide;
}

// The closest offered full-screen mode to the stored one.
void choose_full_screen_mode(presentation_t& p, settings::settings_t& s, IDirect3D9* d3d) {
    const auto& shown = lists().shown;
    // An exact match on size, rate and adapter leaves everything as it is; the caller has already
    // set the refresh rate and aspect from these settings.
    for (const display_mode_t& m : shown)
        if (m.width == s.ScreenWidth && m.height == s.ScreenHeight && m.refresh_rate == s.RefreshRate && m.adapter == p.adapter)
            return;
    uint32_t bw = 0, bh = 0;
    display_mode_t candidate;
    // Relies on the ascending sort. The walk climbs while the candidate is narrower than the
    // stored width, then while it is lower than the stored height. With 1600 x 900 stored and 1280
    // x 720 and 1920 x 1080 offered, it takes the first, finds 1280 < 1600, moves to the second
    // and stops there. Among modes of one size the first is kept, which has the lowest refresh
    // rate.
    for (const display_mode_t& m : shown) {
        const bool by_width = bw < s.ScreenWidth && (bw < m.width || m.width >= s.ScreenWidth);
        const bool by_height = !by_width && bh < s.ScreenHeight && (bh < m.height || m.height >= s.ScreenHeight);
        if (by_width || by_height) {
            bw = m.width;
            bh = m.height;
            candidate = m;
        }
    }
    if (bw > 0 && bh > 0) {
        s.ScreenWidth = candidate.width;
        s.ScreenHeight = candidate.height;
        s.RefreshRate = candidate.refresh_rate;
        // The candidate may belong to another adapter, so the adapter moves with it; the caller
        // copies it back into the settings.
        p.adapter = candidate.adapter;
    } else {
        const D3DDISPLAYMODE desk = desktop_mode(d3d, 0);
        s.ScreenWidth = desk.Width;
        s.ScreenHeight = desk.Height;
    }
    p.refresh_rate = s.RefreshRate;
    recompute_aspect(p, s);
}

// Enumerates only when the cache is empty; ResetDisplayModeLists empties it. Later refreshes reuse
// the sizes, including one added below.
void build_window_sizes(presentation_t& p, settings::settings_t& s, IDirect3D9* d3d) {
    auto& sizes = lists().window_sizes;
    if (sizes.empty()) EnumerateDisplayModes(sizes, true);
    const auto has = [&](uint32_t w, uint32_t h) {
        return std::any_of(sizes.begin(), sizes.end(), [&](const display_mode_t& m) { return m.width == w && m.height == h; });
    };
    // Enumeration keeps only sizes strictly below the desktop, so a desktop of exactly 1280 x 720
    // does not list its own size and gets it here. A 1024 x 768 desktop is too small for that and
    // gets 800 x 600 instead, unless it is already listed.
    if (!has(1280, 720)) {
        const D3DDISPLAYMODE desk = desktop_mode(d3d, 0);
        const bool small = desk.Width < 1280 || desk.Height < 720;
        const uint32_t w = small ? 800 : 1280, h = small ? 600 : 720;
        if (!has(w, h)) sizes.push_back({w, h, desk.RefreshRate, p.display_format, 0});
        // One side reaching the limit is enough to replace the stored size. The aspect is set here
        // as well because the caller computed it from the old size.
        if (small && (s.ScreenWidth >= 1280 || s.ScreenHeight >= 720)) {
            s.ScreenWidth = 800;
            s.ScreenHeight = 600;
            p.aspect = 4.0 / 3.0;
        }
    }
    std::sort(sizes.begin(), sizes.end(), &CompareDisplayModes);
    lists().shown = sizes;
}

void fill_resolution_list(HWND dialog, const presentation_t& p, const settings::settings_t& s) {
    (void)SendDlgItemMessageA(dialog, kResolutionList, CB_RESETCONTENT, 0, 0);
    const auto& shown = lists().shown;
    const auto& all = lists().all;
    // With an empty list all_of is true without running the lambda, so front() is not called on an
    // empty vector.
    const bool one_adapter =
        std::all_of(all.begin(), all.end(), [&](const display_mode_t& m) { return m.adapter == all.front().adapter; });
    const bool full = !p.windowed;
    LRESULT selected = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        const display_mode_t& m = shown[i];
        // Tells the label whether this size also exists as a full-screen mode on adapter 0, the
        // adapter used for windows.
        const bool full_size = std::any_of(all.begin(), all.end(), [&](const display_mode_t& a) {
            return a.adapter == 0 && a.width == m.width && a.height == m.height;
        });
        const LRESULT at = add_item(dialog, kResolutionList, config::Sjis(DisplayModeLabel(m, full, one_adapter, full_size).c_str()),
                                    static_cast<LPARAM>(i));
        // In a window only size and format count, since refresh rate and adapter are not the
        // user's choice there. The first match wins.
        const bool same = m.width == s.ScreenWidth && m.height == s.ScreenHeight && m.format == p.display_format &&
                          (!full || (m.refresh_rate == s.RefreshRate && m.adapter == p.adapter));
        if (same && selected < 0) selected = at;
    }
    if (shown.empty()) {
        // The message row carries -1, which is not a valid index into `shown`, so readers of the
        // item data must test for it.
        selected = add_item(dialog, kResolutionList, launcher_words::WordSjis("対応している解像度がありません。"), -1);
    } else if (selected >= 0) {
        // The mode is looked up through the row's item data, not by using the row number as an
        // index.
        const display_mode_t& m = shown[static_cast<size_t>(SendDlgItemMessageA(dialog, kResolutionList, CB_GETITEMDATA,
                                                                                 static_cast<WPARAM>(selected), 0))];
        D3DApp::chosen_adapter = m.adapter;
    }
    (void)SendDlgItemMessageA(dialog, kResolutionList, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    config::FitComboDropWidth(GetDlgItem(dialog, kResolutionList));
}

void fill_dialog_boxes(HWND dialog, const presentation_t& p, const settings::settings_t& s) {
    check(dialog, kFullScreenBox, !p.windowed);
    enable(dialog, kFullScreenBox, p.device_usable);
    check(dialog, kFullColourBox, p.full_colour);
    enable(dialog, kFullColourBox, !p.windowed && p.full_colour);
    check(dialog, 1278, s.Vsync != 0);
    check(dialog, 1280, s.HWCursor != 0);
    check(dialog, 1279, s.ShaderEnable != 0);
    check(dialog, 1284, s.WheelEnable != 0);
    check(dialog, 1281, s.MipMap != 0);
    // Desktop composition can be switched off only on the systems whose
    // compositor allows it.
    check(dialog, 1282, s.DwmComposition == 0);
    show(dialog, 1282, settings::IsWindowsVistaOr7());
    check(dialog, 1296, false);
    show(dialog, 1296, false);
    check(dialog, 1285, s.MovieSkip != 0);
    // Without EvrMode2 the newer renderer is the system's own choice here.
    check(dialog, 1286, true);
    show(dialog, 1285, false);
    show(dialog, 1286, false);
    show(dialog, kFullColourBox, false);
}

void fill_reduce_lists(HWND dialog) {
    // The registry is read before the dialog test, so the settings are updated even when there is
    // no dialog.
    settings::settings_t& s = settings::Settings();
    (void)read_dword("FieldReduce", s.FieldReduce);
    (void)read_dword("CharReduce", s.CharReduce);
    if (!dialog) return;
    if (GetDlgItem(dialog, kFieldReduceList)) {
        (void)SendDlgItemMessageA(dialog, kFieldReduceList, CB_RESETCONTENT, 0, 0);
        // The row order is the stored value: 0 normal, 1 half, 2 quarter. Reordering the texts
        // would change what existing settings mean. A value past the last row clears the
        // selection.
        for (const char* t : {"通常サイズ", "1/2に縮小", "1/4に縮小"}) (void)add_item(dialog, kFieldReduceList, config::Sjis(t), 0);
        (void)SendDlgItemMessageA(dialog, kFieldReduceList, CB_SETCURSEL, s.FieldReduce, 0);
    }
    if (GetDlgItem(dialog, kCharReduceList)) {
        (void)SendDlgItemMessageA(dialog, kCharReduceList, CB_RESETCONTENT, 0, 0);
        for (const char* t : {"通常サイズ", "1/2に縮小"}) (void)add_item(dialog, kCharReduceList, config::Sjis(t), 0);
        (void)SendDlgItemMessageA(dialog, kCharReduceList, CB_SETCURSEL, s.CharReduce, 0);
    }
}

// Item data is the D3DFORMAT number, with 0 for AUTO. Formats the device refuses are left out, and
// a stored format without a row leaves AUTO selected.
void fill_depth_list(HWND dialog, const presentation_t& p, D3DApp* app, D3DDEVTYPE type) {
    if (!dialog || !GetDlgItem(dialog, kDepthList)) return;
    (void)SendDlgItemMessageA(dialog, kDepthList, CB_RESETCONTENT, 0, 0);
    IDirect3D9* d3d = app ? app->d3d : nullptr;
    LRESULT chosen = add_item(dialog, kDepthList, "AUTO", 0);
    const std::pair<const char*, D3DFORMAT> rows[] = {{"24bit, stencil 4bit", D3DFMT_D24X4S4}, {"24bit, stencil 8bit", D3DFMT_D24S8}};
    for (const auto& [text, format] : rows) {
        if (!accepted_depth(d3d, p.adapter, type, p.display_format, format)) continue;
        const LRESULT at = add_item(dialog, kDepthList, text, format);
        if (p.depth_setting == static_cast<DWORD>(format)) chosen = at;
    }
    (void)SendDlgItemMessageA(dialog, kDepthList, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

BOOL collect_controller(const DIDEVICEINSTANCEA* instance, void* context) {
    auto* found = static_cast<std::vector<DIDEVICEINSTANCEA>*>(context);
    // DirectInput owns the structure only lends it for the call, so it is copied.
    found->push_back(*instance);
    return DIENUM_CONTINUE;
}

}  // namespace

presentation_t& Presentation() {
    static presentation_t p;
    return p;
}

std::vector<display_mode_t>& AllAdapterModes() { return lists().all; }
std::vector<display_mode_t>& ShownModes() { return lists().shown; }
// Clearing the window sizes too makes the next windowed refresh enumerate them again.
void ResetDisplayModeLists() { lists() = {}; }

// The scale is compared as an integer, and later fields break ties. The format is left out, so
// modes that differ only in format count as equal.
bool CompareDisplayModes(const display_mode_t& a, const display_mode_t& b) {
    return std::make_tuple(scale_of(a), a.width, a.height, a.refresh_rate, a.adapter) <
           std::make_tuple(scale_of(b), b.width, b.height, b.refresh_rate, b.adapter);
}

void GetMonitorRect(HMONITOR monitor, RECT* rect) {
    MONITORINFO info{};
    // GetMonitorInfoA fails unless the size is filled in beforehand.
    info.cbSize = sizeof info;
    if (monitor && GetMonitorInfoA(monitor, &info)) {
        *rect = info.rcMonitor;
        return;
    }
    *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// The list is cleared first, so without Direct3D it comes back empty. The display format in
// Presentation() must be derived before this call, as it filters the modes.
void EnumerateDisplayModes(std::vector<display_mode_t>& list, bool window_sizes) {
    list.clear();
    D3DApp* app = D3DApp::instance();
    IDirect3D9* d3d = app ? app->d3d : nullptr;
    if (!d3d) return;
    const D3DFORMAT wanted = Presentation().display_format;
    const D3DDISPLAYMODE desk = desktop_mode(d3d, 0);
    const UINT adapters = window_sizes ? 1 : d3d->GetAdapterCount();
    for (UINT adapter = 0; adapter < adapters; ++adapter) {
        RECT bounds{};
        GetMonitorRect(d3d->GetAdapterMonitor(adapter), &bounds);
        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
            D3DDISPLAYMODE mode{};
            // A format the adapter does not offer fails at every index.
            for (UINT i = 0; SUCCEEDED(d3d->EnumAdapterModes(adapter, format, i, &mode)); ++i) {
                // Only the chosen display format passes: with X8R8G8B8 wanted, the R5G6B5 pass
                // adds nothing.
                if (mode.Width < 800 || mode.Height < 600 || mode.Format != wanted) continue;
                if (window_sizes) {
                    // Both sides must be below the desktop's. On 1920 x 1080, 1600 x 900 stays,
                    // while 1600 x 1200 is dropped for its height.
                    if (mode.Width >= desk.Width || mode.Height >= desk.Height) continue;
                    // The adapter reports a size once per refresh rate; a window needs it only
                    // once, so the first is kept.
                    const bool listed = std::any_of(list.begin(), list.end(), [&](const display_mode_t& m) {
                        return m.width == mode.Width && m.height == mode.Height;
                    });
                    if (listed) continue;
                } else if (adapter > 0 && (static_cast<LONG>(mode.Width) > bounds.right - bounds.left ||
                                           static_cast<LONG>(mode.Height) > bounds.bottom - bounds.top)) {
                    // On further adapters a mode larger than the monitor's current rectangle is
                    // skipped; adapter 0 is not tested this way.
                    continue;
                }
                list.push_back({mode.Width, mode.Height, mode.RefreshRate, mode.Format, adapter});
            }
        }
    }
}

std::string DisplayModeLabel(const display_mode_t& m, bool full_screen, bool one_adapter, bool full_screen_size) {
    char text[128];
    if (full_screen && one_adapter)
        std::snprintf(text, sizeof text, "%4u x %4u %uHz", m.width, m.height, m.refresh_rate);
    else if (full_screen)
        std::snprintf(text, sizeof text, "#%u  %4u x %4u %uHz", m.adapter + 1, m.width, m.height, m.refresh_rate);
    else
        std::snprintf(text, sizeof text, "%4u x %4u", m.width, m.height);
    std::string label = text;
    if (!full_screen && !full_screen_size) label += launcher_words::Word("（フルスクリーン不可）");
    if (m.height) {
        const double ratio = static_cast<double>(m.width) / m.height;
        // The tolerance of 0.01 lets near misses pass as standard: 1366 x 768 is 1.7786 against
        // 1.7778 and gets no note. 1920 x 1200 is 1.6 and is marked as taller, 2560 x 1080 is 2.37
        // and is marked as wider.
        if (std::fabs(ratio - kWide) > 0.01) label += launcher_words::Word(ratio > kWide ? "（標準より横に長い）" : "（標準より縦に長い）");
    }
    return label;
}

void RefreshDeviceControls(HWND dialog) {
    presentation_t& p = Presentation();
    settings::settings_t& s = settings::Settings();
    D3DApp* app = D3DApp::instance();
    IDirect3D9* d3d = app ? app->d3d : nullptr;
    // Step 1: the 9-on-12 layer is not offered here, so its choice stays off.
    s.D3D9On12 = 0;
    (void)read_dword("DevType", s.DevType);
    // A stored 0 is treated as 1, which is D3DDEVTYPE_HAL.
    const auto type = static_cast<D3DDEVTYPE>(s.DevType ? s.DevType : 1);
    (void)read_dword("DisplayAdapter", s.DisplayAdapter);
    // An adapter number that no longer exists, or a missing Direct3D object, selects adapter 0.
    const UINT selected = d3d && s.DisplayAdapter < d3d->GetAdapterCount() ? s.DisplayAdapter : 0;
    p.device_usable = app && SUCCEEDED(app->SelectAdapter(selected, type));
    (void)read_dword("Fullscreen", s.Fullscreen);
    // A usable device without this flag forces full screen over the stored choice. When the device
    // is not usable the stored choice stands.
    if (p.device_usable && !(app->capability_flags & 2u)) s.Fullscreen = 1;
    p.windowed = s.Fullscreen == 0;
    (void)read_dword("Vsync", s.Vsync);
    p.present_interval = s.Vsync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
    (void)read_dword("HWCursor", s.HWCursor);
    (void)read_dword("ShaderEnable", s.ShaderEnable);
    (void)read_dword("WheelEnable", s.WheelEnable);
    p.swap_effect = D3DSWAPEFFECT_DISCARD;
    // Must come before derive_formats, which asks this adapter about its formats.
    p.adapter = p.windowed ? 0 : selected;
    derive_formats(p, app, type);
    (void)read_dword("DrawMode", p.draw_mode);
    if (dialog && GetDlgItem(dialog, kDrawModeList)) {
        (void)SendDlgItemMessageA(dialog, kDrawModeList, CB_RESETCONTENT, 0, 0);
        for (const char* t : {"高品質", "中品質", "低品質"}) (void)add_item(dialog, kDrawModeList, config::Sjis(t), 0);
        (void)SendDlgItemMessageA(dialog, kDrawModeList, CB_SETCURSEL, p.draw_mode, 0);
    }
    if (dialog) fill_dialog_boxes(dialog, p, s);
    (void)read_dword("RefreshRate", s.RefreshRate);
    (void)read_dword("ScreenWidth", s.ScreenWidth);
    (void)read_dword("ScreenHeight", s.ScreenHeight);
    // Without Direct3D one adapter is assumed, so any other stored number is reset. The refresh
    // rate is dropped with it because it belonged to the other adapter; at full screen the
    // closest-mode search then supplies a new one.
    const UINT adapters = d3d ? d3d->GetAdapterCount() : 1;
    if (s.DisplayAdapter >= adapters) {
        s.DisplayAdapter = 0;
        s.RefreshRate = 0;
    }
    p.adapter = p.windowed ? 0 : s.DisplayAdapter;
    // Direct3D requires a refresh rate of 0 for a windowed device.
    p.refresh_rate = p.windowed ? 0 : s.RefreshRate;
    recompute_aspect(p, s);
    // Filled in windowed mode too, because the resolution labels check window sizes against the
    // full-screen modes.
    EnumerateDisplayModes(lists().all, false);
    // choose_full_screen_mode depends on this order.
    std::sort(lists().all.begin(), lists().all.end(), &CompareDisplayModes);
    if (!p.windowed) {
        lists().shown = lists().all;
        choose_full_screen_mode(p, s, d3d);
        s.DisplayAdapter = p.adapter;
    } else {
        build_window_sizes(p, s, d3d);
    }
    // The chosen adapter comes either from the selected row or, without a list, straight from the
    // presentation.
    if (dialog && GetDlgItem(dialog, kResolutionList)) fill_resolution_list(dialog, p, s);
    else D3DApp::chosen_adapter = p.adapter;
    fill_reduce_lists(dialog);
    if (dialog && GetDlgItem(dialog, kDepthLabel)) enable(dialog, kDepthLabel, true);
    fill_depth_list(dialog, p, app, type);
}

// ---- game pads ----

pad_settings_t ReadPadSettings() {
    pad_settings_t pad;
    // A missing "PadEnable" leaves the default of enabled, while a missing "PadState" counts as
    // off.
    DWORD v = 1;
    if (read_dword("PadEnable", v)) pad.enabled = v != 0;
    v = 0;
    pad.state = read_dword("PadState", v) && v != 0;
    return pad;
}

pad_identity_t ReadPadIdentity() {
    pad_identity_t id;
    uint8_t bytes[16] = {};
    DWORD size = 0;
    if (!GetRegistryValue(HKEY_CURRENT_USER, kMain, "PadIdentity", bytes, sizeof bytes, &size)) return id;
    if (size == 4) {
        id.kind = 2;
        // The port is stored low byte first: 02 00 00 00 gives 2. The top byte is cast to unsigned
        // before the shift because a value of 0x80 or more would not fit a signed int.
        id.port = static_cast<uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) | (static_cast<uint32_t>(bytes[3]) << 24);
        std::memcpy(id.identity, bytes, 4);
    } else if (size == 16) {
        id.kind = 3;
        std::memcpy(id.identity, bytes, 16);
    }
    return id;
}

void SavePadState(DWORD value) { (void)SetRegistryDwordIfChanged(value, 0, kMain, "PadState"); }

const std::vector<pad_entry_t>& PadEntries() { return pad_entries(); }

void AddPadListItem(const pad_list_context_t& context, LPARAM data, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const auto at = SendMessageA(context.list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Without a row there is nothing to attach data to or select.
    if (at < 0) return;
    (void)SendMessageA(context.list, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
    if (data == context.wanted) (void)SendMessageA(context.list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// Rebuilds the entries and the list together, so item data taken before a refresh must not be used
// after it.
void RefreshPadControls(HWND dialog) {
    static bool running = false;
    // Messages to the controls can lead back into this function through the dialog's
    // notifications; a nested call returns at once. An early return added below must clear
    // `running` first, or later refreshes would do nothing.
    if (running || !dialog) return;
    running = true;
    const pad_settings_t pad = ReadPadSettings();
    check(dialog, kPadEnableBox, pad.enabled);
    enable(dialog, kPadModeList, pad.enabled);
    const auto modes = SendDlgItemMessageA(dialog, kPadModeList, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < modes; ++i)
        if (SendDlgItemMessageA(dialog, kPadModeList, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == (pad.state ? 1 : 0))
            (void)SendDlgItemMessageA(dialog, kPadModeList, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    // The list stays disabled and empty unless the pad is enabled and its state is on.
    HWND list = GetDlgItem(dialog, kPadList);
    (void)EnableWindow(list, FALSE);
    (void)SendMessageA(list, CB_RESETCONTENT, 0, 0);
    auto& entries = pad_entries();
    entries.clear();
    if (pad.enabled && pad.state) {
        const pad_identity_t identity = ReadPadIdentity();
        for (DWORD port = 0; port < 4; ++port) {
            XINPUT_CAPABILITIES caps{};
            const DWORD result = XInputGetCapabilities(port, XINPUT_FLAG_GAMEPAD, &caps);
            // An unconnected port is still listed, so it can be chosen before the pad is plugged
            // in. Other errors leave the port out.
            if (result != ERROR_SUCCESS && result != ERROR_DEVICE_NOT_CONNECTED) continue;
            pad_entry_t e;
            e.xinput = true;
            e.port = port;
            e.connected = result == ERROR_SUCCESS;
            entries.push_back(e);
        }
        void* di = nullptr;
        if (SUCCEEDED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &di, nullptr)) && di) {
            auto* input = static_cast<IDirectInput8A*>(di);
            std::vector<DIDEVICEINSTANCEA> found;
            (void)input->EnumDevices(DI8DEVCLASS_GAMECTRL, &collect_controller, &found, DIEDFL_ATTACHEDONLY);
            std::vector<pad_entry_t> controllers;
            for (const DIDEVICEINSTANCEA& instance : found) {
                pad_entry_t e;
                e.instance = instance.guidInstance;
                e.name = instance.tszInstanceName;
                IDirectInputDevice8A* device = nullptr;
                // The device is created only to read its joystick id. If that fails the id stays 0
                // and the controller is still listed.
                if (SUCCEEDED(input->CreateDevice(instance.guidInstance, &device, nullptr)) && device) {
                    DIPROPDWORD id{};
                    // GetProperty needs both sizes filled in, and an object of 0 when the whole
                    // device is addressed.
                    id.diph = {static_cast<DWORD>(sizeof id), static_cast<DWORD>(sizeof id.diph), 0, DIPH_DEVICE};
                    if (SUCCEEDED(device->GetProperty(DIPROP_JOYSTICKID, &id.diph))) e.joystick_id = id.dwData;
                    (void)device->Release();
                }
                controllers.push_back(std::move(e));
            }
            (void)input->Release();
            // Controllers are sorted on their own so that the XInput ports stay in front; equal
            // ids keep the enumeration order.
            std::stable_sort(controllers.begin(), controllers.end(),
                             [](const pad_entry_t& a, const pad_entry_t& b) { return a.joystick_id < b.joystick_id; });
            entries.insert(entries.end(), controllers.begin(), controllers.end());
        }
        // Item data starts at 1, so -1 matches no row. With port 2 stored and all four ports
        // listed, the match is at index 2 and `wanted` becomes 3.
        LPARAM wanted = -1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const pad_entry_t& e = entries[i];
            if ((identity.kind == 2 && e.xinput && e.port == identity.port) ||
                (identity.kind == 3 && !e.xinput && std::memcmp(&e.instance, identity.identity, 16) == 0))
                wanted = static_cast<LPARAM>(i + 1);
        }
        const pad_list_context_t context{list, wanted};
        const std::string connected = launcher_words::WordSjis("接続中");
        // Serves as the printf format for the port rows. Controller names are passed through "%s"
        // instead, so a percent sign in a name is shown as it is.
        const std::string format = config::Sjis("XInput: Port %d　%s");
        for (size_t i = 0; i < entries.size(); ++i) {
            const pad_entry_t& e = entries[i];
            if (e.xinput)
                AddPadListItem(context, static_cast<LPARAM>(i + 1), format.c_str(), static_cast<int>(e.port + 1),
                               e.connected ? connected.c_str() : "");
            else
                AddPadListItem(context, static_cast<LPARAM>(i + 1), "%s", e.name.c_str());
        }
        // Nothing is selected when no identity is stored or its controller is absent; the prompt
        // row then carries 0, which refers to no entry.
        if (SendMessageA(list, CB_GETCURSEL, 0, 0) < 0) {
            const auto at = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(launcher_words::WordSjis("選択してください").c_str()));
            (void)SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(at), 0);
            (void)SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        }
        config::FitComboDropWidth(list);
        (void)EnableWindow(list, TRUE);
        (void)SetRegistryDword(1, kMain, "PadState");
    }
    running = false;
}

}  // namespace dunvel::display_settings
