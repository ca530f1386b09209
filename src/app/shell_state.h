// The shell's run state and the frame step's own bookkeeping: values the
// frame step, the main loop, the window procedure, the display-mode switch
// and the script bindings share. Everything starts at 0 (the cursor
// auto-move positions at -1).
//
// Also the top-level draw list: objects that draw over everything else (the
// camp's `dunvel::camp::has_toplevel_draw_t`) keep an entry in it, in
// ascending order of their key; only the frame step removes entries.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <list>

struct ShellRunState {
    // 1: the main loop waits for messages and frames advance by 0.
    int32_t blocking = 0;
    // One-shot: the next frame advances by exactly 1/30 s and blocks again.
    int32_t pause_request = 0;
    // The window counts as active; while 0 every frame restarts the clock.
    int32_t active = 0;
    // While positive, each advancing frame lowers it and restarts the clock.
    int32_t timing_restart_count = 0;
    // Nonzero while a system dialog is shown over the device.
    int32_t dialog_mode = 0;
    // Negative: switch to full screen at the next frame; positive: to a window.
    int32_t display_mode_request = 0;
    uint8_t windowed = 0;
    // The next frame stops after the process update: nothing drawn or presented.
    int32_t skip_draw_request = 0;
    // RunFrameFpu runs a second frame at once.
    int32_t redo_request = 0;
    // The status text is shown.
    int32_t status_overlay = 0;
};

struct FrameClock {
    double last_frame_time = 0.0;  // seconds; 0: none yet
    uint32_t update_count = 0;     // passes of the process update
    uint32_t draw_count = 0;       // drawn frames
    double rate_period_start = 0.0;  // 0: not started
    double rate_period_length = 0.0;
    int32_t frames_in_last_period = 0;
    int32_t frames_in_this_period = 0;
};

// Set by the menu toolkit when a menu moves its selection (-1: no target).
struct CursorAutoMoveState {
    int32_t target_x = -1, target_y = -1;     // client pixels
    double current_x = -1.0, current_y = -1.0;  // -1: not started
    double accumulator = 0.0;                 // seconds
};

ShellRunState& RunState();
FrameClock& FrameClockState();
CursorAutoMoveState& CursorAutoMove();

// ---- top-level draw list ----

using toplevel_draw_t = void (*)(void* object);

struct TopLevelDrawEntry {
    int32_t order;
    void* object;
    toplevel_draw_t draw;  // null: unregistered, removed by the next frame without open top-level menus
};

std::list<TopLevelDrawEntry>& TopLevelDrawList();

namespace dunvel::camp {

// An object drawn over everything else, through the standard trampoline.
class has_toplevel_draw_t {
public:
    virtual void draw_toplevel() = 0;

    // The draw function of a registered object: calls its draw_toplevel.
    static void trampoline(void* object);
    // Adds an entry for `object` with the trampoline: after every entry whose
    // order is `order` or lower, before the first one above it, so equal
    // orders are drawn in the order they were added.
    static void enroll(has_toplevel_draw_t* object, int32_t order);
    // Clears the draw function of the last entry of `object` made with the
    // trampoline; false when there is none. The frame step removes the entry.
    [[nodiscard]] static bool unregister(has_toplevel_draw_t* object);

protected:
    ~has_toplevel_draw_t() = default;
};

}  // namespace dunvel::camp

// Back to the start values, the top-level draw list emptied (tests).
void ResetShellState();
