/*
 * Creates the main window, handles its messages and switches it between window and full screen.
 * MainWndProc passes a message along a chain: the active disguise, the input devices, first_pass,
 * the menu toolkit hook, the top process, then second_pass; a stage that claims it ends the chain.
 * Activation messages update the shared run state that pauses sound and input, and EnableDialogBox
 * counts nested dialogs over the same blocking flag. ResetDevice changes the mode in a fixed
 * order: present parameters, window style and place, device reset, final placement. The window's
 * corner is carried between these steps in the WindowRect registry value.
 */
#include "app/window/main_window.h"
#include "app/window/main_window_menu.h"

#include "app/frame/cursor.h"
#include "app/frame/frame.h"
#include "app/window/main_window_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/input_devices.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/process.h"
#include "engine/registry.h"
#include "engine/string.h"
#include "engine/system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace dunvel::main_window {
namespace {

constexpr char16_t kMain[] = u"main";
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = WS_EX_APPWINDOW;
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_VISIBLE | WS_MAXIMIZE;
constexpr DWORD kFullScreenExStyle = WS_EX_APPWINDOW | WS_EX_TOPMOST;
constexpr UINT_PTR kReacquireTimer = 0x4D57;

// Shared by both message passes: closing stops on_activation from showing or minimising a
// full-screen window, and click_activation marks one mouse press to be swallowed.
window_flags_t g_flags;
HMENU g_menu = nullptr;
// Number of EnableDialogBox(true) calls not yet matched; only the steps from 0 to 1 and from 1 to
// 0 change the dialog mode.
int32_t g_dialog_nesting = 0;

HWND main_hwnd() { return startup::AppState().main_window; }
settings::settings_t& cfg() { return settings::Settings(); }
bool disguised() { return hooks().disguise_active(); }
bool windowed() { return RunState().windowed != 0; }

void refresh_keys() { input_services::devices().RefreshKeyState(); }

void set_acquire(bool acquire) {
    if (DIApp::instance()) (void)DIApp::SetAcquire(7, acquire);
}

void write_dword(const char* name, DWORD value) { (void)SetRegistryDword(value, kMain, name); }

// ---- WindowRect: left, top, right, bottom as four little-endian 32-bit values ----

bool read_window_rect(RECT& rect) {
    uint8_t bytes[16] = {};
    DWORD size = 0;
    // A value of any size but 16 bytes is refused and leaves rect untouched, so initial_position
    // keeps its centred default.
    if (!GetRegistryValue(HKEY_CURRENT_USER, kMain, "WindowRect", bytes, sizeof bytes, &size) || size != 16)
        return false;
    LONG v[4];
    // Bytes 2C 01 00 00 give 0x2C + 0x100 = 300. Assembling in unsigned arithmetic lets FF FF FF
    // FF come out as -1, a valid coordinate on a monitor left of the primary one.
    for (int i = 0; i < 4; ++i)
        v[i] = static_cast<LONG>(static_cast<uint32_t>(bytes[i * 4]) | static_cast<uint32_t>(bytes[i * 4 + 1]) << 8 |
                                 static_cast<uint32_t>(bytes[i * 4 + 2]) << 16 |
                                 static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
    rect = RECT{v[0], v[1], v[2], v[3]};
    return true;
}

void write_window_rect(const RECT& rect) {
    const LONG v[4] = {rect.left, rect.top, rect.right, rect.bottom};
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(v[i]) >> (8 * b));
    (void)SetRegistryValue(HKEY_CURRENT_USER, kMain, "WindowRect", REG_BINARY, bytes, sizeof bytes);
}

RECT primary_screen() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// The rectangle of a monitor; the primary screen when it cannot be queried.
RECT monitor_rect(HMONITOR monitor) {
    MONITORINFOEXW info{};
    // GetMonitorInfoW reads cbSize to learn which structure it was given; without it the query
    // fails and the primary screen would be returned.
    info.cbSize = sizeof info;
    return monitor && GetMonitorInfoW(monitor, &info) ? info.rcMonitor : primary_screen();
}

// The monitor nearest to a rectangle, and its rectangle.
HMONITOR monitor_near(const RECT& rect) { return MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST); }
RECT monitor_rect_near(const RECT& rect) { return monitor_rect(monitor_near(rect)); }

// The monitor of the configured adapter, where the full-screen mode shows.
RECT adapter_monitor_rect() {
    D3DApp* app = D3DApp::instance();
    // Before the Direct3D object exists the monitor is null, which monitor_rect turns into the
    // primary screen.
    HMONITOR monitor = app && app->d3d ? app->d3d->GetAdapterMonitor(cfg().DisplayAdapter) : nullptr;
    return monitor_rect(monitor);
}

UINT window_dpi(HWND window) {
    return GetMonitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), window).x;
}

// A window of `width` x `height` centred on the primary screen, or at the
// stored WindowRect's corner.
POINT initial_position(LONG width, LONG height) {
    POINT p{(GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2};
    RECT stored{};
    // Only the stored corner is used, never the stored size, which the caller works out from the
    // settings. The corner may lie off every monitor by now, so each caller clamps the result.
    if (read_window_rect(stored)) p = POINT{stored.left, stored.top};
    return p;
}

// The low bound wins when the range is empty: v 50, low 0, high -10 gives min(50, -10) = -10, then
// max(-10, 0) = 0.
LONG clamp_edge(LONG v, LONG low, LONG high) { return std::max(std::min(v, high), low); }

void play(const char* name) { hooks().play_sound(name); }

// ---- activation (1042) ----

void on_activation(HWND window, bool active_flag) {
    if (!D3DApp::instance()) return;
    ShellRunState& state = RunState();
    hooks_i& h = hooks();
    bool background = false;
    // Step 2 decides for a window, or for full screen losing focus; step 3 marks the program
    // active; step 4 is reached with it inactive. Example: a visible window loses focus while
    // PauseInactive is 0, so background becomes true, active stays 1 and SafetyPause is stored as
    // 1.
    int step = 2;
    if (!windowed()) {
        if (g_flags.closing) return;
        if (active_flag) {
            if (IsIconic(window)) ShowWindow(window, SW_SHOW);
            step = 3;
        } else {
            // A disguise may supply its own show command, 0 (hide) included, so only a negative
            // answer falls back to minimising.
            int command = h.disguise_active() ? h.disguise_show_command(2) : -1;
            if (command < 0) command = SW_SHOWMINIMIZED;
            ShowWindow(window, command);
            step = 2;
        }
    }
    if (step == 2) {
        if (windowed() && active_flag) {
            step = 3;
        } else if (cfg().PauseInactive == 0 && windowed() && !IsIconic(window)) {
            background = true;
            step = 3;
        } else {
            state.active = 0;
            cfg().SafetyPause = 0;
            step = 4;
        }
    }
    if (step == 3) {
        state.active = 1;
        cfg().SafetyPause = background ? 1 : 0;
    }
    write_dword("SafetyPause", cfg().SafetyPause);
    // Going inactive blocks in any case; becoming active unblocks only when no disguise is up, so
    // the game stays still behind one.
    if (state.active == 0)
        state.blocking = 1;
    else if (!h.disguise_active())
        state.blocking = 0;
    const bool blocking = state.blocking != 0;
    h.PauseMusic(blocking);
    h.stop_looping_sounds(blocking);
    if (blocking) {
        h.stop_named_sounds();
        h.StopAllVoices();
    }
    // The devices are acquired before the key state is refreshed; when inactive they are released
    // and the key state is left as it was.
    set_acquire(state.active != 0);
    if (state.active) refresh_keys();
}

void fit_window(HWND window) {
    if (windowed()) {
        RECT r{0, 0, static_cast<LONG>(cfg().ScreenWidth), static_cast<LONG>(cfg().ScreenHeight)};
        // The menu bar takes its height out of the frame, so it is counted only when the window
        // has one; otherwise the client area would miss the configured size.
        AdjustWindowRectDpi(&r, kWindowStyle, GetMenu(window) != nullptr, kWindowExStyle, window_dpi(window));
        RECT now{};
        GetWindowRect(window, &now);
        // A resize sends WM_SIZE, which posts kMsgFitWindow again; comparing the sizes first ends
        // that round once the window fits.
        if (now.right - now.left != r.right - r.left || now.bottom - now.top != r.bottom - r.top)
            SetWindowPos(window, HWND_NOTOPMOST, 0, 0, r.right - r.left, r.bottom - r.top,
                         SWP_NOMOVE | SWP_FRAMECHANGED);
    }
    // Told in full screen too, and even when the window size was already right.
    hooks().disguise_on_resize();
}

// Table A: true when the handler stops with `result`.
bool first_pass(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    ShellRunState& state = RunState();
    hooks_i& h = hooks();
    // Returning false lets the message travel on, so some messages are handled twice: WM_DESTROY
    // and kMsgCloseNow set closing here and do their real work in second_pass.
    switch (message) {
        case WM_CREATE:
            g_flags.closing = 0;
            // Posted rather than sent, so it comes from the message queue and not from inside the
            // creation call.
            PostMessageA(window, kMsgWindowCreated, 0, 0);
            return false;
        case WM_DESTROY:
            g_flags.closing = 1;
            return false;
        case WM_SIZE:
            if (wparam == SIZE_MINIMIZED) {
                SendMessageA(window, kMsgActivation, 0, 0);
            } else if (wparam == SIZE_RESTORED) {
                // Activation is sent and finishes at once, while the fit is posted so that it runs
                // after the present size change has been handled.
                SendMessageA(window, kMsgActivation, 1, 0);
                PostMessageA(window, kMsgFitWindow, 0, 0);
            }
            return false;
        case WM_ACTIVATE:
            // Remembers that a mouse click brought the window forward; the next button press in
            // the client area is then swallowed instead of acting on the game.
            if (LOWORD(wparam) == WA_CLICKACTIVE) g_flags.click_activation = 1;
            if (LOWORD(wparam) != WA_INACTIVE && !h.disguise_active()) CloseImeInput(window);
            return false;
        case WM_ACTIVATEAPP:
            SendMessageA(window, kMsgActivation, wparam ? 1 : 0, 0);
            return false;
        case WM_GETMINMAXINFO:
            if (auto* info = reinterpret_cast<MINMAXINFO*>(lparam)) {
                // Windows limits a window to about the screen size by default. The largest LONG
                // lifts that limit, so a client area bigger than the monitor is not cut down.
                info->ptMaxSize = info->ptMaxTrackSize = POINT{2147483647, 2147483647};
            }
            result = 0;
            return true;
        case WM_NCMOUSEMOVE:
            // Over the frame the device's cursor gives way to the system arrow; WM_MOUSEMOVE swaps
            // them back once the pointer is in the client area.
            if (cursor::IsHardwareCursor()) {
                cursor::ShowHardwareCursor(false, true);
                SetCursor(LoadCursorA(nullptr, IDC_ARROW));
            }
            result = 0;
            return true;
        case WM_SYSCOMMAND: {
            // Windows uses the low four bits of the command internally, so they are masked before
            // comparing: 0xF012 becomes 0xF010, which is SC_MOVE.
            const WPARAM command = wparam & 0xFFF0;
            // Claiming these two keeps DefWindowProcA from starting the screen saver or powering
            // the monitor down while the game runs.
            if (command == SC_SCREENSAVE || command == SC_MONITORPOWER) {
                result = 0;
                return true;
            }
            // A full-screen window on show refuses moving, sizing, minimising and the keyboard's
            // system menu; closing still gets through.
            if (!windowed() && IsWindowVisible(window) && !IsIconic(window) && command != SC_CLOSE &&
                command != SC_MOUSEMENU) {
                result = 0;
                return true;
            }
            return false;
        }
        case WM_MOUSEMOVE: {
            // Coordinates are signed 16-bit values: a pointer one pixel above the client area
            // arrives as 0xFFFF and must read as -1, not 65535, for the top-edge test below.
            const int y = static_cast<int16_t>(HIWORD(static_cast<DWORD>(lparam)));
            const cursor::CursorRecord* record = cursor::CurrentCursorRecord();
            // A cursor record whose image is "*" leaves the system cursor alone; with any other
            // record the system cursor is removed and the device's cursor moved to the pointer.
            if (record && record->image != "*") {
                SetCursor(nullptr);
                if (cursor::IsHardwareCursor()) {
                    cursor::ShowHardwareCursor(true, true);
                    POINT p{};
                    GetCursorPos(&p);
                    if (D3DApp* app = D3DApp::instance(); app && app->device)
                        app->device->SetCursorPosition(p.x, p.y, 1);  // immediate update
                }
            }
            // Touching the top edge in full screen opens the popup menu, unless a left or right
            // drag is under way. Under a disguise this works only for the black kind. The menu is
            // built before command 41041 is posted, because that command does nothing without one.
            if (!windowed() && y <= 0 && !(wparam & (MK_LBUTTON | MK_RBUTTON)) &&
                (!h.disguise_active() || cfg().FullScreenDisguiseType == 1)) {
                build_popup_menu();
                PostMessageA(window, WM_COMMAND, 41041, 0);
            }
            return false;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (g_flags.click_activation) {
                g_flags.click_activation = 0;
                refresh_keys();
                result = 0;
                return true;
            }
            return false;
        case WM_ENTERSIZEMOVE:
            // Dragging the window runs a modal loop inside DefWindowProcA, so the game is blocked
            // until WM_EXITSIZEMOVE; a disguise keeps its own block past that point.
            state.blocking = 1;
            return false;
        case WM_EXITSIZEMOVE:
            if (!h.disguise_active()) state.blocking = 0;
            return false;
        case WM_IME_NOTIFY:
            if (wparam == IMN_OPENSTATUSWINDOW || wparam == IMN_SETOPENSTATUS)
                PostMessageA(window, kMsgCloseIme, 0, 0);
            return false;
        case WM_DPICHANGED:
        case kMsgFitWindow:
            fit_window(window);
            return false;
        case kMsgCloseNow:
            g_flags.closing = 1;
            return false;
        case kMsgActivation:
            on_activation(window, wparam != 0);
            return false;
        case kMsgReacquireInput:
            // Input is taken back from a timer 10 ms later and not here, so messages already
            // waiting can be handled first.
            if (DIApp::instance()) SetTimer(nullptr, kReacquireTimer, 10, ReacquireInputTimer);
            result = 0;
            return true;
        case kMsgCloseIme:
            if (!h.disguise_active()) CloseImeInput(window);
            result = 1;
            return true;
        default:
            return false;
    }
}

// Closes without asking. SaveWindowRect stores nothing for a minimised or hidden window, so the
// window is restored before that call and hidden only after it.
void close_now(HWND window) {
    g_flags.closing = 1;
    startup::AppState().quitting = 1;
    if (startup::AppState().device_ready && windowed()) ShowWindow(window, SW_RESTORE);
    SaveWindowRect();
    ShowWindow(window, SW_HIDE);
    DestroyWindow(window);
}

bool disguise_command_available(hooks_i& h) {
    // A registered test decides alone. Otherwise the toggle works when a disguise is up, so that
    // it can be ended, or when the kind set for the current mode is not 0.
    if (const auto available = toplevel_tools().disguise_available) return available();
    const int32_t type = windowed() ? static_cast<int32_t>(cfg().WindowDisguiseType)
                                    : static_cast<int32_t>(cfg().FullScreenDisguiseType);
    return h.disguise_active() || type != 0;
}

void toggle_disguise_command() {
    hooks_i& h = hooks();
    if (disguise_command_available(h)) {
        h.toggle_disguise();
        // The toggle may also have switched a disguise on, or the user may have chosen to stay in
        // one; the block is lifted only when none is left.
        if (!h.disguise_active()) {
            RunState().blocking = 0;
            CloseImeInput(main_hwnd());
        }
    }
    refresh_keys();
}

LRESULT on_command(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    hooks_i& h = hooks();
    const UINT id = LOWORD(wparam);
    // Read once, before the command runs. Commands that would open or change something in the game
    // go to DefWindowProcA while a disguise is up.
    const bool disguise = h.disguise_active();
    const auto def = [&] { return DefWindowProcA(window, message, wparam, lparam); };
    switch (id) {
        case 41000:
            if (disguise) return def();
            h.run_save_load_command(40200, 1, -1);
            return 0;
        case 41001:
            if (disguise) return def();
            h.run_save_load_command(40400, -1, -1);
            return 0;
        case 41002:
            if (disguise) return def();
            h.request_restart();
            return 0;
        case 41003:
            // When second_pass handles the WM_CLOSE it sets closing back to 0, except where a
            // disguised quit goes on to close_now.
            g_flags.closing = 1;
            SendMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        case 41004:
            if (disguise) return def();
            // The corner must be stored before the switch: SaveWindowRect writes only in window
            // mode, and RestoreWindowRect reads the value when the window comes back.
            SaveWindowRect();
            ToggleDisplayMode();
            return 0;
        case 41005:
        case 41006: {
            play("se005");
            const std::u16string path = h.save_screenshot();
            // 41005 stops after saving the picture; 41006 also offers the upload, provided a file
            // was written and the network setting is 1.
            if (id == 41006 && !path.empty() && upload_possible() && cfg().ConnectNetwork == 1) {
                (void)EnableDialogBox(true);
                h.upload_dialog(sjis(path));
                (void)EnableDialogBox(false);
            }
            return 0;
        }
        case 41007:
        case 41008:
        case 41009: {
            const DWORD format = id == 41007 ? 1 : id == 41008 ? 3 : 0;
            if (cfg().CaptureFormat != format) {
                cfg().CaptureFormat = format;
                write_dword("CaptureFormat", format);
            }
            return 0;
        }
        case 41010: {
            if (disguise) return def();
            // Answering No drops the command; Yes leaves full screen first, since the topmost
            // window would cover the folder.
            if (!windowed() && !AskLeaveFullScreen(window)) return 0;
            const std::u16string folder = h.screenshot_folder();
            if (!folder.empty()) ShellExecuteW(nullptr, u"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return 0;
        }
        case 41011:
        case 41012:
        case 41013:
        case 41014:
        case 41015:
        case 41050:
            if (disguise) return def();
            h.config_dialog(id);
            refresh_keys();
            return 0;
        case 41016:
            if (disguise) return def();
            RunState().status_overlay = RunState().status_overlay ? 0 : 1;
            return 0;
        case 41017:
            if (disguise) return def();
            h.toggle_fast_skip();
            return 0;
        case 41018:
            if (disguise) return def();
            h.toggle_auto_advance();
            return 0;
        case 41019:
            if (disguise) return def();
            h.open_backlog();
            return 0;
        case 41020:
            if (disguise) return def();
            if (h.system_menu_key_enabled()) play(h.toggle_system_menu() ? "se001" : "se003");
            return 0;
        case 41026:
            if (!windowed() && !AskLeaveFullScreen(window)) return 0;
            h.send_help_desk_mail(window);
            return 0;
        case 41027:
            toggle_disguise_command();
            return 0;
        case 41029:
            if (disguise) return def();
            (void)EnableDialogBox(true);
            h.about_box();
            (void)EnableDialogBox(false);
            refresh_keys();
            return 0;
        case 41032:
            // Unlike 41027, this command does nothing without a disguise, so it can end one but
            // not start one.
            if (disguise) toggle_disguise_command();
            return 0;
        case 41036:
            h.restart_script();
            return 0;
        case 41041:
            if (HMENU popup = PopupMenu()) {
                play("se001");
                POINT p{};
                GetCursorPos(&p);
                (void)EnableDialogBox(true);
                // Runs its own loop and delivers the chosen entry to this window as a new
                // WM_COMMAND, so the choice is handled there and not here.
                TrackPopupMenuEx(popup, TPM_CENTERALIGN | TPM_NOANIMATION, p.x, p.y, window, nullptr);
                (void)EnableDialogBox(false);
            }
            return 0;
        case 41042:
            play("se002");
            return 0;
        case 1337: {
            // Hiding the text stores 0 even when no value exists yet; showing it writes 1 only
            // over an existing value, so the default leaves no registry entry behind.
            const bool on = cfg().BtlTextVisible == 0;
            cfg().BtlTextVisible = on ? 1 : 0;
            if (!on)
                write_dword("BtlTextVisible", 0);
            else if (HasRegistryValue(kMain, "BtlTextVisible"))
                write_dword("BtlTextVisible", 1);
            PostMessageA(window, kMsgTextVisibility, 0, 0);
            return 0;
        }
        default: {
            if (disguise) return def();
            LRESULT result = 0;
            // The help links take their own ids first; whatever is left counts as a save or load
            // command.
            if (HelpLinksMenu(window, message, wparam, lparam, &result)) return result;
            // The high word selects the second argument: 0x7F01 gives -1, 0x7F00 gives 1, anything
            // else 0. A wparam of 0x7F009D08 therefore calls run_save_load_command(40200, 1, 0).
            const WORD code = HIWORD(static_cast<DWORD>(wparam));
            if (code == 0x7F01)
                h.run_save_load_command(id, -1, 0);
            else
                h.run_save_load_command(id, code == 0x7F00 ? 1 : 0, 0);
            return 0;
        }
    }
}

// Table B.
LRESULT second_pass(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    ShellRunState& state = RunState();
    hooks_i& h = hooks();
    switch (message) {
        case WM_DESTROY:
            g_flags.destroyed = 1;
            startup::AppState().quitting = 1;
            destroy_popup_menu();
            // Windows destroys a menu still attached to a window along with it. Detaching it keeps
            // g_menu valid for ResetMainWindowState, which destroys it.
            SetMenu(window, nullptr);
            PostQuitMessage(0);
            return DefWindowProcA(window, message, wparam, lparam);
        case WM_PAINT:
            // A frame that opened a dialog is not run again inside it.
            if (startup::AppState().main_loop_running && !FrameRunning()) RunFrameFpu(false);
            return 0;
        case WM_CLOSE:
            if (h.disguise_active()) {
                // An answer of 1 means stay. Any other answer closes at once, without passing
                // through request_quit.
                if (h.disguise_confirm_quit() == 1) {
                    g_flags.closing = 0;
                    return 0;
                }
                close_now(window);
                return 0;
            }
            // A minimised or hidden window is brought into view before request_quit runs;
            // SW_SHOWNA does so without activating it.
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNA);
            h.request_quit();
            g_flags.closing = 0;
            return 0;
        case WM_KEYDOWN:
            // Pause flips the block and clears the request that Space sets; Space acts only while
            // blocked. Under a disguise neither works, so the game cannot be set running behind
            // it.
            if (wparam == VK_PAUSE && !h.disguise_active()) {
                state.pause_request = 0;
                state.blocking = state.blocking ? 0 : 1;
                return 0;
            }
            if (wparam == VK_SPACE && state.blocking && !h.disguise_active()) {
                state.pause_request = 1;
                state.blocking = 0;
                return 0;
            }
            break;
        case WM_KEYUP:
            // Windows reports Print Screen on key release only, hence WM_KEYUP; bit 0x8000 tells
            // that Shift is held.
            if (wparam == VK_SNAPSHOT && (GetKeyState(VK_SHIFT) & 0x8000)) {
                h.dump_script_state();
                return 0;
            }
            break;
        case WM_CHAR: {
            char* text = g_flags.TypedTextHistory;
            size_t n = std::strlen(text);
            // When the buffer is full the oldest character drops out. With room for 4 bytes
            // holding "abc", n is 3, the move copies "bc" and its terminator to the front, n
            // becomes 2, and typing d leaves "bcd".
            if (n >= sizeof g_flags.TypedTextHistory - 1) {
                std::memmove(text, text + 1, n);
                --n;
            }
            text[n] = static_cast<char>(wparam);
            text[n + 1] = '\0';
            return 0;
        }
        case WM_COMMAND:
            return on_command(window, message, wparam, lparam);
        case WM_INITMENUPOPUP:
            // Refreshes the menu the user sees: the window's own in window mode, the popup in full
            // screen, and g_menu when that one does not exist.
            init_menu_states(windowed() ? (GetMenu(window) ? GetMenu(window) : g_menu) : (PopupMenu() ? PopupMenu() : g_menu));
            return 0;
        case WM_ENTERMENULOOP:
            state.blocking = 1;
            set_acquire(false);
            DrawMenuBar(window);
            return 0;
        case WM_EXITMENULOOP:
            if (!h.disguise_active()) state.blocking = 0;
            refresh_keys();
            return 0;
        case kMsgCloseNow:
            close_now(window);
            return 0;
        case kMsgWait:
            if (lparam == 0) {
                Sleep(static_cast<DWORD>(wparam));
            } else {
                // The wait is cut into slices of 80 ms, rounded up, and ends early once the main
                // window loses the foreground: 200 gives (200 + 79) / 80 = 3 slices, at most about
                // 240 ms.
                for (WPARAM i = 0; i < (wparam + 79) / 80; ++i) {
                    if (GetForegroundWindow() != main_hwnd()) break;
                    Sleep(80);
                }
            }
            return 0;
        case kMsgMessageBox: {
            // Takes ownership of the request, so the sender must have made it with new and must
            // not use it after posting.
            std::unique_ptr<message_box_request_t> request(reinterpret_cast<message_box_request_t*>(lparam));
            if (request) {
                (void)EnableDialogBox(true);
                const int answer = MessageBoxA(request->owner, request->text.c_str(), request->caption.c_str(),
                                               request->type);
                (void)EnableDialogBox(false);
                // Posted, so the window closes from a later message, after the dialog mode has
                // been undone.
                if (answer == request->quit_answer) PostMessageA(window, kMsgCloseNow, 0, 0);
            }
            return 0;
        }
        case kMsgModeSwitchFailed: {
            (void)EnableDialogBox(true);
            const int answer = h.mode_switch_failed_dialog(lparam);
            (void)EnableDialogBox(false);
            if (answer == 7) PostMessageA(window, kMsgCloseNow, 0, 0);
            return 0;
        }
        case kMsgTextInput:
            h.text_input_request(wparam, lparam);
            return 0;
        default:
            break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

window_flags_t& WindowFlags() { return g_flags; }

void RegisterMainMenuResource() { platform::register_menu_resource(kMainMenu, build_main_menu()); }

HMENU MainMenu() { return g_menu; }
int32_t DialogNesting() { return g_dialog_nesting; }

HWND CreateMainWindow() {
    startup::app_state_t& app = startup::AppState();
    const VersionStrings version = GetVersionStrings();
    const std::string title = WStringToMultiByte(932, version.fileDescription.c_str(),
                                                 static_cast<int>(version.fileDescription.size()));
    // A window with the same class and title means the program is already running. Null is
    // returned here as well as on failure, so callers cannot tell the two apart by the result.
    if (FindWindowA(startup::kMainWindowClass, title.c_str())) return nullptr;
    if (!g_menu) {
        // LoadMenuA finds the menu through this registration, so it must come first. The loaded
        // menu is kept and reused by later calls.
        RegisterMainMenuResource();
        g_menu = LoadMenuA(app.instance, MAKEINTRESOURCEA(kMainMenu));
        HelpLinkMenuText(g_menu);
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = app.instance;
    wc.lpszClassName = startup::kMainWindowClass;
    if (!RegisterClassExA(&wc)) {
        DebugPrintA("%s", GetErrorText(GetLastError()));
        return nullptr;
    }
    HMONITOR nearest = monitor_near(RECT{0, 0, 0, 0});
    const RECT monitor = monitor_rect(nearest);
    RECT r{0, 0, static_cast<LONG>(cfg().ScreenWidth), static_cast<LONG>(cfg().ScreenHeight)};
    AdjustWindowRectDpi(&r, kWindowStyle, true, kWindowExStyle, GetMonitorDpi(nearest, nullptr).x);
    const LONG width = r.right - r.left, height = r.bottom - r.top;
    POINT p = initial_position(width, height);
    // The left edge wins when the window is wider than the monitor: width 2000 on 0 to 1920 gives
    // min(x, -80), at most -80, and max with 0 puts it at 0.
    p.x = std::max(std::min(p.x, monitor.right - width), monitor.left);
    p.y = std::max(std::min(p.y, monitor.bottom - height), monitor.top);
    HWND window = CreateWindowExA(kWindowExStyle, startup::kMainWindowClass, title.c_str(), kWindowStyle, p.x, p.y,
                                  width, height, nullptr, g_menu, app.instance, nullptr);
    // Read straight after the creation call, before another system call can overwrite it.
    const DWORD error = GetLastError();
    if (!window) {
        DebugPrintA("%s", GetErrorText(error));
        return nullptr;
    }
    SetMenu(window, g_menu);
    ShowWindow(window, SW_SHOW);
    SetCursor(nullptr);
    return window;
}

// The stages signal a claimed message differently: 0 from the disguise and the top process, true
// from the input devices and first_pass, nonzero from the menu toolkit hook. Keep each test as it
// is when reordering or adding stages.
LRESULT MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    hooks_i& h = hooks();
    if (h.disguise_active() && h.disguise_on_message(window, message, wparam, lparam) == 0) return 0;
    if (DIApp* input = DIApp::instance(); input && input->ProcessMessage(message, wparam, lparam)) return 1;
    LRESULT result = 0;
    if (first_pass(window, message, wparam, lparam, result)) return result;
    if (h.menu_toolkit_hook(window, message, wparam, lparam) != 0) return 0;
    if (CProcess* top = CProcess::GetTopProcess())
        if (top->OnMessage(window, message, wparam, lparam) == 0) return 0;
    return second_pass(window, message, wparam, lparam);
}

// The current mode serves as the wanted one: in a window windowed() is true, which asks
// ResetDevice for full screen, and the other way round.
void ToggleDisplayMode() { (void)ResetDevice(windowed()); }

// The layer never opens an input method: there is nothing to close.
void CloseImeInput(HWND) {}

void ReacquireInputTimer(HWND, UINT, UINT_PTR id, DWORD) {
    // The program may have lost focus during the 10 ms, in which case the devices are left alone.
    if (RunState().active == 1) {
        set_acquire(true);
        refresh_keys();
    }
    // A timer without a window gets its id from the system, so the id passed in is the one to
    // kill; this makes the timer fire once.
    KillTimer(nullptr, id);
}

bool AskLeaveFullScreen(HWND owner) {
    (void)EnableDialogBox(true);
    const int answer = MessageBoxA(owner,
                                   sjis(u"フルスクリーンモードが解除されますがよろしいですか？\n"
                                        u"動作が不安定になることがありますのでセーブをお奨めします。")
                                       .c_str(),
                                   sjis(u"警告！").c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    (void)EnableDialogBox(false);
    // No is the default button, so pressing Enter keeps full screen.
    if (answer != IDYES) return false;
    (void)ResetDevice(false);
    // Reports the user's consent only; the result of the reset is not included.
    return true;
}

// ---- placement ----

void SaveWindowRect() {
    HWND window = main_hwnd();
    RECT r{};
    // A minimised window reports a place far off the screen, which would be stored as its corner,
    // so only a visible, normal window is saved.
    if (startup::AppState().device_ready && windowed() && window && !IsIconic(window) && IsWindowVisible(window) &&
        GetWindowRect(window, &r))
        write_window_rect(r);
}

void RestoreWindowRect(bool /*full_screen*/) {
    HWND window = main_hwnd();
    D3DApp* app = D3DApp::instance();
    if (!window || !app) return;
    // The mode comes from the present parameters, not from the argument, so ResetDevice must set
    // Windowed before calling this.
    const bool window_mode = app->present_parameters.Windowed != FALSE;
    RunState().windowed = window_mode ? 1 : 0;
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(window_mode ? kWindowStyle : kFullScreenStyle));
    SetWindowLongA(window, GWL_EXSTYLE, static_cast<LONG>(window_mode ? kWindowExStyle : kFullScreenExStyle));
    SetMenu(window, window_mode ? g_menu : nullptr);
    RECT r{};
    if (window_mode) {
        RECT size{0, 0, static_cast<LONG>(cfg().ScreenWidth), static_cast<LONG>(cfg().ScreenHeight)};
        AdjustWindowRectForWindowDpi(&size, kWindowStyle, true, kWindowExStyle);
        const LONG width = size.right - size.left, height = size.bottom - size.top;
        const RECT screen = primary_screen();
        POINT p = initial_position(width, height);
        // On a screen 1920 wide a window of width 816 may start at 1104 at most, so a stored 1500
        // becomes 1104. A window wider than the screen makes the limit 0.
        p.x = clamp_edge(p.x, 0, std::max<LONG>(screen.right - width, 0));
        p.y = clamp_edge(p.y, 0, std::max<LONG>(screen.bottom - height, 0));
        r = RECT{p.x, p.y, p.x + width, p.y + height};
        // Stores the clamped rectangle, because ApplyWindowRect reads the corner back after the
        // device reset and must arrive at the same place.
        write_window_rect(r);
    } else {
        const RECT monitor = adapter_monitor_rect();
        r = RECT{monitor.left, monitor.top, monitor.left + static_cast<LONG>(cfg().ScreenWidth),
                 monitor.top + static_cast<LONG>(cfg().ScreenHeight)};
    }
    SetWindowPos(window, window_mode ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
    // SWP_FRAMECHANGED makes Windows apply the styles set above; without it the old frame would
    // stay cached.
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    D3DPRESENT_PARAMETERS& p = app->present_parameters;
    p.BackBufferWidth = cfg().ScreenWidth;
    p.BackBufferHeight = cfg().ScreenHeight;
    p.hDeviceWindow = window;
    // Direct3D 9 accepts only a refresh rate of 0 for a windowed device.
    p.FullScreen_RefreshRateInHz = window_mode ? 0 : cfg().RefreshRate;
}

void ApplyWindowRect() {
    HWND window = main_hwnd();
    if (!window || !windowed()) return;
    RECT now{};
    if (!GetWindowRect(window, &now)) return;
    const LONG width = now.right - now.left, height = now.bottom - now.top;
    // Clamps to the monitor the window is on now, not to the one the stored corner may point at.
    // The size is left alone.
    const RECT monitor = monitor_rect_near(now);
    POINT p = initial_position(width, height);
    p.x = std::max(std::min(p.x, monitor.right - width), monitor.left);
    p.y = std::max(std::min(p.y, monitor.bottom - height), monitor.top);
    SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

bool AdjustWindowRectDpi(RECT* rect, DWORD style, bool menu, DWORD ex_style, UINT dpi) {
    return AdjustWindowRectExForDpi(rect, style, menu ? TRUE : FALSE, ex_style, dpi) != FALSE;
}

bool AdjustWindowRectForWindowDpi(RECT* rect, DWORD style, bool menu, DWORD ex_style) {
    return AdjustWindowRectDpi(rect, style, menu, ex_style, window_dpi(main_hwnd()));
}

void PlaceFullScreenWindow() {
    D3DApp* app = D3DApp::instance();
    HWND window = main_hwnd();
    if (!app || !app->device || !window || app->present_parameters.Windowed) return;
    const RECT monitor = adapter_monitor_rect();
    RECT r{};
    // If the window is not at the adapter monitor's corner, it is moved there and the device is
    // reset once more to match.
    if (GetWindowRect(window, &r) && (r.left != monitor.left || r.top != monitor.top)) {
        SetWindowPos(window, nullptr, monitor.left, monitor.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
        (void)app->Reset(nullptr);
    }
    HMENU had = GetMenu(window);
    // Swaps the menu and puts it back, so the frame is worked out twice but the window ends with
    // the menu it had.
    SetMenu(window, had ? nullptr : g_menu);
    DrawMenuBar(window);
    SetMenu(window, had);
    DrawMenuBar(window);
}

bool ResetDevice(bool full_screen) {
    D3DApp* app = D3DApp::instance();
    HWND window = main_hwnd();
    if (!app || !app->device) return false;
    if (!app->present_parameters.Windowed) {
        // A menu on the full-screen window is removed first, and one level of dialog nesting is
        // given back with it.
        if (window && GetMenu(window)) {
            cursor::ShowHardwareCursor(true, true);
            SetMenu(window, nullptr);
            DrawMenuBar(window);
            (void)EnableDialogBoxLogged(false);
        }
        // Bit 1: the adapter renders in a window.
        if (!(app->capability_flags & 2)) return false;
    }
    // A lost device cannot be reset until the system reports it ready, so nothing has been changed
    // when this returns.
    if (app->device->TestCooperativeLevel() == D3DERR_DEVICELOST) return false;
    set_acquire(false);
    const BOOL was_windowed = app->present_parameters.Windowed;
    app->present_parameters.Windowed = full_screen ? FALSE : TRUE;
    app->present_parameters.BackBufferWidth = cfg().ScreenWidth;
    app->present_parameters.BackBufferHeight = cfg().ScreenHeight;
    RestoreWindowRect(full_screen);
    if (FAILED(app->Reset(nullptr))) {
        // The old mode flag goes back, and the failed wish is left in display_mode_request: 1 for
        // full screen, -1 for a window.
        app->present_parameters.Windowed = was_windowed;
        RunState().display_mode_request = full_screen ? 1 : -1;
        return false;
    }
    // Only one of these two acts: ApplyWindowRect returns at once in full screen,
    // PlaceFullScreenWindow in window mode.
    ApplyWindowRect();
    PlaceFullScreenWindow();
    (void)EnableDialogBoxLogged(true);
    (void)EnableDialogBoxLogged(false);
    // A null window invalidates every window on the desktop, so whatever the mode change left
    // behind is repainted.
    InvalidateRect(nullptr, nullptr, TRUE);
    if (DIApp::instance() && window) PostMessageA(window, kMsgReacquireInput, 0, 0);
    return true;
}

// Each true needs one matching false. In the sequence true, true, false, false only the first and
// last calls switch the mode; the middle two return 1. A false at nesting 0 is logged and the
// count stays at 0.
HRESULT EnableDialogBox(bool enable) {
    if (enable) {
        if (++g_dialog_nesting != 1) return 1;
        RunState().blocking = 1;
    } else {
        if (g_dialog_nesting == 0) {
            DebugPrintA("EnableDialogBox(false) without a matching enable");
            return 1;
        }
        if (--g_dialog_nesting != 0) return 1;
        // A disguise that is up keeps the game blocked after the last dialog closes.
        if (!disguised()) RunState().blocking = 0;
    }
    RunState().dialog_mode = enable ? 1 : 0;
    const HRESULT hr = hooks().SetDialogBoxMode(enable);
    // A forced cursor refresh: the dialog may have changed what is shown.
    cursor::SetCursorKind(4);
    return hr;
}

HRESULT EnableDialogBoxLogged(bool enable) {
    const HRESULT hr = EnableDialogBox(enable);
    // A result of 1 is only the nested case and is logged as a warning; the result is passed back
    // unchanged.
    if (hr < 0)
        DebugPrintA("EnableDialogBox(%s): %s: %s", enable ? "true" : "false", "error", GetErrorText(static_cast<DWORD>(hr)));
    else if (hr == 1)
        DebugPrintA("EnableDialogBox(%s): %s: %s", enable ? "true" : "false", "warning", "nested");
    return hr;
}

// Adapter 0 is the primary display, whose corner is the origin of the desktop, so client and
// screen coordinates agree there.
bool IsClientAtScreenOrigin() { return RunState().windowed == 0 && cfg().DisplayAdapter == 0; }

// The main window must be gone, or its menu detached, before this runs, since g_menu is destroyed
// here.
void ResetMainWindowState() {
    destroy_popup_menu();
    if (g_menu) DestroyMenu(g_menu);
    g_menu = nullptr;
    g_flags = window_flags_t{};
    g_dialog_nesting = 0;
}

}  // namespace dunvel::main_window
