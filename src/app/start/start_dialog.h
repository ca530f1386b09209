// The launcher before the main window exists: the start dialog (template
// 127) with its two tabs, the information page (app/start/info_page.h) and the
// launcher settings page (template 129), and the missing-runtime notice
// (template 114).
//
// The start dialog's start button stays disabled ("データを読み込んでいます...")
// until every archive's index event is signalled (timer 2, 100 ms), then
// reads "ゲームを開始します". Starting with no usable display mode shows the
// settings page and asks first. The keys are set in the game's own key
// configuration: the launcher offers no tool of its own for them.
//
// Every setting of the settings page is stored in section `main` the moment
// it changes; cancelling the start dialog (2) keeps them. The page follows
// the Windows 10 branches: no full-colour switch, no desktop composition
// switch, no 9-on-12 offer.
//
// Main thread only.
#pragma once

#include "app/window/dpi_font.h"
#include "platform/win32.h"

#include <cstdint>

namespace dunvel::start_dialog {

inline constexpr WORD kStartTemplate = 127, kLauncherTemplate = 129, kRuntimeTemplate = 114;
inline constexpr int kTabs = 1270, kManualLink = 41028;
inline constexpr int kFullColour = 1273, kFullScreen = 1272, kResolution = 1274, kResolutionBack = 1275;
inline constexpr int kBestMode = 1276, kStandard = 1277, kVsync = 1278, kShader = 1279, kHwCursor = 1280;
inline constexpr int kMipMap = 1281, kDwm = 1282, kPadEnable = 1283, kWheel = 1284, kMovieSkip = 1285;
inline constexpr int kEvrMode2 = 1286, kResetPage = 1295, kD3D9On12 = 1296, kPadState = 1349, kPadList = 1343;
inline constexpr int kRuntimeText = 1362;
// The split button's drop-down arrow (WM_NOTIFY from kBestMode).
inline constexpr UINT BCN_DROPDOWN = static_cast<UINT>(-1248);
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);

struct start_state_t {
    HWND dialog = nullptr;
    HWND page = nullptr;
    int tab = 0;
    UINT last_command = 0;
};
start_state_t& StartState();

// Opens the manual the content ships (doc/manual.pdf), else the README beside
// it (doc/README.md), with the desktop's opener; a message box says which
// folder held neither, or which file the opener could not open.
void OpenManual(HWND owner);
INT_PTR StartDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Index 0: the information page; 1: the settings page.
HWND CreateStartPage(int index, HWND parent, LPARAM parameter);
INT_PTR LauncherDlgProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR MissingRuntimeDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Full screen on the adapter's best mode (its desktop mode when it has none).
void ApplyBestMode(HWND page, uint32_t adapter);
// The screen aspect from the stored size (16 / 9 for a height of 0).
double RecomputeAspect();

// Modal, no owner: 1 start the game, 2 end the program.
int ShowStartDialog();
int ShowMissingRuntimeNotice();
void RegisterStartTemplates();

}  // namespace dunvel::start_dialog
