// The main window: its creation and placement, its window procedure (the
// activation and pause rules, the menu bar and the full-screen pop-up menu,
// the accelerators' commands, the requests other parts post to the main
// thread), the switch between a window and full screen, the nesting dialog
// mode, and the Help menu's web links.
//
// Every message is offered to the disguise, the input object, the shell's
// first pass, the menu toolkit and the top process, in that order, before
// the shell's second pass (MainWndProc).
//
// Main thread only.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>

namespace dunvel::main_window {

// Messages of the shell's own range.
inline constexpr UINT kMsgCloseNow = 1034;
inline constexpr UINT kMsgWait = 1036;
inline constexpr UINT kMsgFitWindow = 1040;
inline constexpr UINT kMsgMessageBox = 1041;
inline constexpr UINT kMsgActivation = 1042;
inline constexpr UINT kMsgModeSwitchFailed = 1043;
inline constexpr UINT kMsgReacquireInput = 1044;
inline constexpr UINT kMsgCloseIme = 1045;
inline constexpr UINT kMsgTextVisibility = 1046;
inline constexpr UINT kMsgTextInput = 1047;
inline constexpr UINT kMsgWindowCreated = 1050;

inline constexpr WORD kMainMenu = 134;

// The record of a message box request (1041); the handler frees it with delete.
struct message_box_request_t {
    HWND owner = nullptr;
    std::string text;     // code page 932
    std::string caption;  // code page 932
    uint32_t type = 0;
    int32_t quit_answer = 0;
};

struct window_flags_t {
    uint8_t click_activation = 0;
    uint8_t closing = 0;
    uint8_t destroyed = 0;
    // The last typed characters, terminated.
    char TypedTextHistory[80] = {};
};
window_flags_t& WindowFlags();

// Registers menu 134 as data (the slot submenus with their initial texts).
void RegisterMainMenuResource();
// The menu bar's process-wide handle (null before CreateMainWindow).
HMENU MainMenu();
// The full-screen pop-up menu, built on first need.
HMENU PopupMenu();

// Null when another instance runs or the window cannot be made.
HWND CreateMainWindow();
LRESULT MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

void ToggleDisplayMode();
void CloseImeInput(HWND window);
void ReacquireInputTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
// The question before leaving full screen; true when the user said Yes and
// the shell switched to a window.
bool AskLeaveFullScreen(HWND owner);

// ---- placement and display mode ----
void SaveWindowRect();
void RestoreWindowRect(bool full_screen);
void ApplyWindowRect();
bool AdjustWindowRectDpi(RECT* rect, DWORD style, bool menu, DWORD ex_style, UINT dpi);
bool AdjustWindowRectForWindowDpi(RECT* rect, DWORD style, bool menu, DWORD ex_style);
void PlaceFullScreenWindow();
bool ResetDevice(bool full_screen);
// 1: nested, nothing changed; otherwise the device's answer.
HRESULT EnableDialogBox(bool enable);
HRESULT EnableDialogBoxLogged(bool enable);
bool IsClientAtScreenOrigin();
int32_t DialogNesting();

// ---- help links ----
void HelpLinkMenuText(HMENU menu);
// True for the link commands (with `result` set); false for any other id.
bool HelpLinksMenu(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
// The address of a link command ("" for none).
const char* HelpLinkTarget(UINT command);

// Back to the start values, menus destroyed (tests).
void ResetMainWindowState();

}  // namespace dunvel::main_window
