// The display settings loader and the game pad list.
//
// RefreshDeviceControls reads the device and display settings, derives the
// presentation values the device is made with (`Presentation()`), builds the
// lists of usable display modes and, given a dialog, fills and ticks its
// "画面モード" controls. RefreshPadControls fills the same dialog's pad
// controls with the XInput ports and the DirectInput game controllers.
//
// Mode order (`CompareDisplayModes`): by the scale min(w / 1280, h / 720)
// (in ten-thousandths), then width, height, refresh rate and adapter, so the
// last entry of a sorted list is the best mode and the order is a strict
// weak one whatever the sizes.
//
// Promises:
//   - A window size list that would lack 1280 × 720 gets it, or 800 × 600
//     when the desktop is smaller; a stored window size the desktop cannot
//     hold becomes 800 × 600 then.
//   - A stored full-screen mode that no adapter offers is replaced by the
//     closest offered one (or the desktop's size when none is).
//   - A missing registry value keeps the current setting.
//
// Main thread only.
#pragma once

#include "platform/d3d9.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dunvel::display_settings {

// What the device is made with.
struct presentation_t {
    bool device_usable = false;
    bool windowed = true;
    bool full_colour = true;
    UINT adapter = 0;
    D3DSWAPEFFECT swap_effect = D3DSWAPEFFECT_DISCARD;
    D3DFORMAT display_format = D3DFMT_X8R8G8B8;
    D3DFORMAT depth_format = D3DFMT_D24S8;
    UINT refresh_rate = 0;
    UINT present_interval = D3DPRESENT_INTERVAL_DEFAULT;
    D3DMULTISAMPLE_TYPE multisample = D3DMULTISAMPLE_NONE;
    double aspect = 16.0 / 9.0;
    DWORD draw_mode = 0;
    DWORD depth_setting = 0;
};
presentation_t& Presentation();

struct display_mode_t {
    uint32_t width = 0, height = 0, refresh_rate = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t adapter = 0;
};
// Every adapter's full-screen modes, sorted (the last is the best), and the
// list the dialog shows (full screen: a copy of it; window: window sizes).
std::vector<display_mode_t>& AllAdapterModes();
std::vector<display_mode_t>& ShownModes();
// Forgets both lists and the window sizes (a new Direct3D object, tests).
void ResetDisplayModeLists();

// Fills `list` with the modes of every adapter (or, with `window_sizes`, the
// window sizes below the desktop of adapter 0).
void EnumerateDisplayModes(std::vector<display_mode_t>& list, bool window_sizes);
bool CompareDisplayModes(const display_mode_t& a, const display_mode_t& b);
// The monitor's rectangle, or the primary screen's size without one.
void GetMonitorRect(HMONITOR monitor, RECT* rect);
// The resolution list's label of a mode (UTF-8).
std::string DisplayModeLabel(const display_mode_t& mode, bool full_screen, bool one_adapter, bool full_screen_size);

// Reads the settings and derives the presentation; fills `dialog` when given.
void RefreshDeviceControls(HWND dialog);

// ---- game pads ----
struct pad_settings_t {
    bool enabled = true;
    bool state = false;
};
pad_settings_t ReadPadSettings();
// kind: 0 no pad list, 1 nothing stored, 2 an XInput port, 3 a DirectInput
// controller's instance GUID (in `identity`).
struct pad_identity_t {
    uint8_t identity[16] = {};
    uint32_t port = 0;
    int32_t kind = 1;
};
// The stored "PadIdentity": 4 bytes a port, 16 bytes an instance GUID;
// anything else counts as nothing stored.
pad_identity_t ReadPadIdentity();
void SavePadState(DWORD value);
void RefreshPadControls(HWND dialog);

// One entry of the pad list.
struct pad_entry_t {
    bool xinput = false;
    uint32_t port = 0;
    bool connected = false;
    GUID instance{};
    std::string name;  // code page 932
    DWORD joystick_id = 0;
};
// The entries of the last RefreshPadControls; item data n is entry n - 1
// (0: "選択してください").
const std::vector<pad_entry_t>& PadEntries();
struct pad_list_context_t {
    HWND list;
    LPARAM wanted;  // the item data to select
};
// Adds a formatted item (at most 1024 bytes) with `data`, selected when it is
// the wanted one.
void AddPadListItem(const pad_list_context_t& context, LPARAM data, const char* format, ...);

}  // namespace dunvel::display_settings
