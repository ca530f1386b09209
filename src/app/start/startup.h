// Start-up, the main loop and shutdown of the program: brings the parts up
// in a fixed order (later steps read what earlier ones set), runs the main
// loop until the quit message and tears the parts down in reverse.
//
// Promises:
//   - "SafetyQuit" in section "main" is 1 in the registry from just before
//     the main window is made until the main loop ends normally; any failure
//     exit after that leaves it at 1, so the next start asks the emergency
//     question. Answered "quit", that start ends at once, keeping the 1.
//   - A second instance ends before it touches anything of the running one
//     (its log, its settings).
//   - The log file is emptied and then holds the start lines in order; lines
//     logged before it is opened (the unclean-exit check) open it. After an
//     unclean exit the crashed run's log is kept beside it as
//     "<log name>_previous.log" (one generation). A start that fails
//     because a start-up dialog cannot be shown keeps what it logged from
//     the next start: the unclean-exit notice's lines go after the crashed
//     run's (kept as the previous log by the next start), a later dialog's
//     run leaves its log as the previous log. A log that cannot be
//     written is reported once on standard error.
//   - Archives that are refused and a content folder without archives are
//     logged.
//   - Headless runs never ask anyone: questions are logged and get their
//     default button, and the first-start network consent is not stored.
//   - A close request (RequestClose, or SIGINT/SIGTERM once InstallCloseSignals
//     ran) and the frame limit end the main loop as closing the window does,
//     without the quit question. A script that does
//     not return is stopped by the script budget (engine/script_budget.h), which
//     asks CloseRequestPending once the program registered it.
//   - A windowed run presenting once per refresh never runs frames faster
//     than the display refreshes, even where the swap does not wait.
//   - A close request while a start-up dialog or question is up ends it
//     unanswered (nothing it asks is stored) and the start ends as the
//     dialog's "quit" ends it.
//   - WinMain returns 0, or 1 when the start failed: a second instance,
//     no content, or a start-up dialog the window system could not show
//     (said on standard error; the game never runs unseen).
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dunvel::startup {

struct options_t {
    // No window on the screen: the main window is virtual, frames go to the
    // offscreen target.
    bool headless = false;
    // Stop after this many frames (0: run until the window closes).
    uint64_t max_frames = 0;
    // Headless: keys (virtual keys) pressed one after another, each
    // for one frame, while a framed text menu is active; ten frames apart.
    std::vector<int> menu_keys;
    // Headless: nobody watches, so the presentation's animations and waits
    // finish at once (every core's step is multiplied); the rules run as
    // they would. Ignored with a window.
    bool fast_presentation = false;
    // Registers the hooks of the modules above the shell (the data layer's
    // reset hooks, the battle module's data hooks); the program passes it,
    // since the shell library does not link those modules. Null: none.
    void (*register_module_hooks)() = nullptr;
    // Called after every frame of the main loop, once the frame is drawn and
    // presented; a test drives the running program through it (its input
    // events, its clock). Empty: nothing.
    std::function<void()> after_frame;
};

// Values start-up sets and other parts read.
struct app_state_t {
    HINSTANCE instance = nullptr;
    uint8_t d3d9on12_available = 0;
    int32_t message_font_size = 0;
    double content_scale = 0.0;
    RECT content_rect{};
    double content_aspect = 0.0;
    uint8_t device_ready = 0;
    uint8_t main_loop_running = 0;
    int32_t quitting = 0;
    HWND main_window = nullptr;
    uint64_t frames_run = 0;
};
app_state_t& AppState();

int WinMain(HINSTANCE instance, const options_t& options);

// The program's command line, the program name left out.
struct command_line_t {
    options_t options;
    std::string data;      // --data DIR; empty when not given
    int exit_code = -1;    // -1: run; otherwise end at once with this code
    std::string message;   // the text to print before ending: the usage for
                           // --help (standard output, code 0), the complaint
                           // and the usage otherwise (standard error, code 2)
};
inline constexpr char kUsage[] =
    "usage: trelvash [--headless] [--frames N] [--data DIR] [--menu-keys K,K,...] [--help]\n"
    "  --menu-keys: headless, the keys (Up, Down, Left, Right, Enter, Escape) that answer the menus\n";
command_line_t ParseCommandLine(int argc, const char* const* argv);

// Asks the running main loop to end as if its window had been closed; safe
// to call from a signal handler. A request made before the loop starts ends
// it at its first turn.
void RequestClose();
// Whether the program is asked to end and the main loop has not yet taken
// the request: a close request, or a close message waiting for the main
// window (the window system's close button). Main thread only.
[[nodiscard]] bool CloseRequestPending();
// SIGINT and SIGTERM become close requests; a second signal of the same kind
// ends the program at once.
void InstallCloseSignals();

// Frame pacing: how long to wait (milliseconds) before a frame at `now`
// (seconds) when frames are due every `period` seconds; `next` is the time
// the next frame is due and moves on. A run that fell behind starts afresh
// rather than catching up.
uint32_t FrameWaitMilliseconds(double now, double period, double& next);

// The content rectangle: 1280 x 720 scaled by min(w / 1280, h / 720) and
// centred in w x h.
void ComputeContentRect(int32_t width, int32_t height, double& scale, RECT& rect, double& aspect);
// The message font size for a screen: floor(min(w / 1280, h / 720) x 25).
int32_t MessageFontSize(int32_t width, int32_t height);
// "Time:            ..." for a local time and a bias east of UTC in minutes.
struct local_time_t {
    int year, month, day, hour, minute, second;
};
void FormatTimeLine(char* out, size_t size, const local_time_t& time, const int32_t* eastMinutes);

// The main window's class name and the accelerator resource ids.
inline constexpr char kMainWindowClass[] = "trelvash_27";
inline constexpr WORD kAcceleratorTable = 103;
inline constexpr WORD kHelpAcceleratorTable = 104;

}  // namespace dunvel::startup
