// Windows, window classes, message routing, accelerators and message boxes
// of the Win32 stand-in.
//
// Promises:
//   - A window is an object of the layer behind an HWND, owned by the thread
//     that made it; its messages go to that thread's queue
//     (platform/win32/win32_message.h) and its procedure runs on that thread.
//   - A top-level window is an SDL window when the layer has a display and
//     is not headless (set_headless_windows); otherwise a virtual window of
//     the same size that never shows anything. Window-system events become
//     the messages a window procedure expects: WM_KEYDOWN/WM_KEYUP (with
//     WM_SYSKEY* while Alt is held), WM_CHAR, mouse moves, buttons (also the
//     X buttons) and the wheel, WM_ACTIVATE (WA_CLICKACTIVE when a button is
//     held as the focus arrives) followed by WM_ACTIVATEAPP, WM_SIZE and
//     WM_CLOSE. Keys and
//     mouse also become WM_INPUT while raw input is registered
//     (platform/rawinput.h). Keys carry the virtual key and scan code of
//     the layout in platform/win32/win32_input.h.
//   - FindWindowA also finds a top-level window of another process of this
//     user: a top-level window holds a machine-wide name made of its class
//     name and the registry store in use until it is destroyed (or its
//     process ends). Such a window answers no message.
//   - DefWindowProcA destroys a window on WM_CLOSE and answers 0 otherwise.
//   - MessageBoxA shows an SDL message box where there is a display; headless
//     (or when that fails) the answer comes from the test hook of
//     platform/testing.h, else the box's default button, and the text and
//     answer go to the debugger output.
//   - After end_modal_loops (a close signal), every modal view ends within
//     a tenth of a second as if dismissed, and views opened later end at
//     once: a message box answers as a player who declined it, a dialog or
//     menu window closes unanswered. The program is then expected to end.
#pragma once

#include "platform/win32/win32_message.h"

#include <cstdint>

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
struct HACCEL__;
using HACCEL = HACCEL__*;

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    void* hIconSm;
};

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

struct CREATESTRUCTA {
    void* lpCreateParams;
    HINSTANCE hInstance;
    void* hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYFIRST = 0x0100;  // the keyboard messages' range, for message filters
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_INPUTLANGCHANGE = 0x0051;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_IME_NOTIFY = 0x0282;
constexpr UINT WM_DPICHANGED = 0x02E0;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM SC_CLOSE = 0xF060, SC_MOUSEMENU = 0xF090, SC_KEYMENU = 0xF100, SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170;
constexpr WPARAM IMN_OPENSTATUSWINDOW = 0x0002, IMN_SETOPENSTATUS = 0x0008;
constexpr BYTE VK_SNAPSHOT = 0x2C;

struct MINMAXINFO {
    POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};

constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1;
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8,
              SW_RESTORE = 9;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr DWORD WS_OVERLAPPED = 0, WS_POPUP = 0x80000000u, WS_VISIBLE = 0x10000000u, WS_CHILD = 0x40000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u, WS_SYSMENU = 0x00080000u, WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZE = 0x01000000u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u, WS_EX_TOPMOST = 0x00000008u;
constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20;
constexpr int GWLP_WNDPROC = -4, GWLP_USERDATA = -21, GWL_USERDATA = -21;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
               SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Accelerator flags.
constexpr BYTE FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;

// Message boxes.
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE instance, void* param);
// A window of this class (and title, when not null) of this or another process.
HWND FindWindowA(LPCSTR className, LPCSTR title);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL GetClientRect(HWND window, RECT* rect);
// The window's rectangle on the screen: the client area with the frame of
// its style (platform::kWindow* metrics at 96 DPI) around it. Only client
// sizes reach the window system.
BOOL GetWindowRect(HWND window, RECT* rect);
// HWND_TOPMOST / HWND_NOTOPMOST move the window into or out of the topmost
// band; `cx` x `cy` is the window's size, frame included. A window of the
// full-screen style (WS_POPUP | WS_MAXIMIZE) covers its display.
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags);
// GWL_STYLE and GWL_EXSTYLE only (WS_POPUP: borderless); other indexes answer 0.
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
// GWLP_WNDPROC (the window procedure: replacing it subclasses the window)
// and GWLP_USERDATA, besides the 32-bit values of GetWindowLongA.
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A child keeps its position, now counted in the new parent's client area.
HWND SetParent(HWND window, HWND parent);
HWND GetParent(HWND window);
// A disabled window still gets messages sent to it; the dialogs' views and
// the user-action calls of platform/win32/win32_dialog.h skip it.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
// The window that gets the pointer's moves wherever the pointer is, until
// released (the dialogs' pointer, platform::dialog_pointer_moved).
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRectExForDpi(RECT* rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi);
BOOL SetForegroundWindow(HWND window);
// The window made foreground last, else the active one.
HWND GetForegroundWindow();
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// A key pressed (or released, with KEYEVENTF_KEYUP) as by the keyboard, to
// the active window: the scan code given (0: the key's own, with its E0
// prefix), with KEYEVENTF_EXTENDEDKEY the E0 prefix added.
constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x1;
constexpr DWORD KEYEVENTF_KEYUP = 0x2;
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra);
// The top-level window of this process that has the focus: the one the
// window system focused last, or the one shown last; null when none has it.
HWND GetActiveWindow();
// Client coordinates of `window` to screen coordinates and back: a top-level
// window's client area starts inside its frame; a child's client area sits at
// its position in its parent's client area.
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// The window's title (a dialog's caption, a control's text).
BOOL SetWindowTextA(HWND window, LPCSTR text);
// Copies at most size - 1 bytes and a terminator; the number of bytes copied.
int GetWindowTextA(HWND window, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND window);

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
// Posts WM_CHAR for a key-down message of a key that types a character.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the procedure at once on the window's own thread; from another
// thread the message is posted and 0 answered.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count);
// A table registered as a resource (platform::register_accelerator_resource).
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
BOOL DestroyAcceleratorTable(HACCEL table);
// For WM_KEYDOWN/WM_SYSKEYDOWN of a key in the table with exactly its Shift,
// Ctrl and Alt state: sends WM_COMMAND (command, 1) to `window` and returns 1.
int TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg);

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace platform {

// Frame metrics of captioned windows at 96 DPI, in pixels.
inline constexpr int kWindowBorder = 3, kWindowCaption = 23, kWindowMenuBar = 20;
// Whether the window's frame holds a menu bar (SetMenu keeps it).
void set_window_has_menu(HWND window, bool menu);
// A menu or dialog of `owner` has closed: the top-level window that holds
// `owner` is the active and foreground window again and, with a display,
// raised with the keyboard's focus (the window system gives the focus to no
// window when a pop-up of ours goes away).
void return_focus(HWND owner);

// true: ends the modal views (message boxes, dialog and menu windows) now
// up and any opened later; async-signal-safe. false: they run again.
void end_modal_loops(bool end);
[[nodiscard]] bool modal_loops_ended();

// Top-level windows made from now on are virtual (no display needed).
void set_headless_windows(bool on);
bool headless_windows();
// Accelerator tables kept as data in place of the executable's resources.
void register_accelerator_resource(WORD id, const ACCEL* entries, int count);
// The Shift, Ctrl and Alt keys as the layer last saw them (FSHIFT | FCONTROL | FALT).
BYTE key_modifiers();

}  // namespace platform
