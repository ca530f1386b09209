// Start-up, the main loop and shutdown of the program: brings the parts up
// in a fixed order (later steps read what earlier ones set), runs the main
// loop until the quit message and tears the parts down in reverse.
//
// Promises:
//   - "SafetyQuit" in section "main" is 1 in the registry from just before
//     the main window is made until the main loop ends normally; any failure
//     exit after that leaves it at 1, so the next start asks the emergency
//     question. Answered "quit", that start ends at once, keeping the 1.
//   - The log file is emptied and then holds the start lines in order.
//   - WinMain always returns 0.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>

namespace dunvel::startup {

struct options_t {
    // No window on the screen: the main window is virtual, frames go to the
    // offscreen target.
    bool headless = false;
    // Stop after this many frames (0: run until the window closes).
    uint64_t max_frames = 0;
    // Registers the hooks of the modules above the shell (the data layer's
    // reset hooks, the battle module's data hooks); the program passes it,
    // since the shell library does not link those modules. Null: none.
    void (*register_module_hooks)() = nullptr;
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
