// What the frame step (app/frame/frame.h) asks of the parts around it that have
// their own homes: the window and its disguise, the display-mode switch, the
// cursor, the sprite and plane lists, the menu toolkit, the help balloons, the
// script host, the top-level menus, save snapshots, a few settings and the
// status text's font. The shell, the input object and the device come from
// engine/core_services.h, engine/input_services.h and device/d3d_app.h.
//
// Each of those parts registers its hooks object at start-up. Until then the
// frame step sees a program with nothing of them but the help balloons
// (app/frame/balloon.h), the status text's font (device/overlay_font.h), the
// menu registry (ui/registry.h), which it updates, draws and stamps, and the
// window disguise (app/window/disguise.h): a visible window, no sprites, planes or top-level menus,
// the script host as engine/script_services.h reports it (without one, no
// call frame: the frame is cleared black), the save snapshot the script
// engine registers (without one, none pending), no software cursor, cursor auto-move off, the cursor at
// the screen origin; a display-mode switch is a plain device reset with the
// stored present parameters.
//
// Main thread only.
#pragma once

#include "platform/d3d9.h"
#include "ui/registry.h"

#include <cstdint>

class D3DTexture;

namespace dunvel::frame_services {

struct point_t {
    int32_t x, y;
};

// The software cursor of the current cursor kind: its texture (null: none)
// and the hot spot inside it.
struct software_cursor_t {
    D3DTexture* texture = nullptr;
    point_t hot_spot{0, 0};
};

// The widget registry's frame counter and its value before the last advance.
using frame_counter_t = menu2::frame_stamps_t;

class hooks_i {
public:
    // ---- window, disguise and display mode ----
    // The main window is minimised or not visible.
    [[nodiscard]] virtual bool main_window_hidden() = 0;
    // A window disguise is active.
    [[nodiscard]] virtual bool disguise_active() = 0;
    // The active disguise allows presenting this frame (true without one).
    [[nodiscard]] virtual bool disguise_before_present() = 0;
    // Resets the device into full screen or a window; may set the display-mode
    // request again when the switch fails.
    virtual HRESULT ResetDevice(bool full) = 0;
    // The present parameters the shell keeps for a reset after a driver
    // error (null: the ones the device was last made or reset with).
    [[nodiscard]] virtual const D3DPRESENT_PARAMETERS* present_parameters() = 0;
    // The device is full screen on adapter 0, where client and screen
    // coordinates agree.
    [[nodiscard]] virtual bool IsClientAtScreenOrigin() = 0;

    // ---- cursor ----
    virtual point_t cursor_screen_position() = 0;
    virtual void SetCursorPos(point_t screen) = 0;
    virtual point_t screen_to_client(point_t screen) = 0;
    virtual point_t client_to_screen(point_t client) = 0;
    // Advances the cursor's animation by dt and applies the cursor kind.
    virtual void UpdateCursor(double dt) = 0;
    virtual software_cursor_t software_cursor() = 0;
    // Settings "CursorAutoMove", "CursorSpeed" and "DisplayAdapter".
    virtual int32_t cursor_auto_move() = 0;
    virtual int32_t cursor_speed() = 0;
    virtual int32_t display_adapter() = 0;

    // ---- drawn lists ----
    // Every sprite animation by dt; every visible, automatically drawn sprite
    // not drawn yet this frame (which marks it drawn).
    virtual void advance_sprites(double dt) = 0;
    virtual void draw_sprites() = 0;
    // Under D3DResourceLock: marks every plane that has an update callback
    // pending, then repeatedly updates the first pending plane from the start
    // of the list (clearing its mark) until none is pending, so that a
    // callback may add or remove planes. Then the overlay planes, in list
    // order, with their blend factors.
    virtual void update_planes(double dt) = 0;
    virtual void draw_overlay_planes() = 0;
    // The menu toolkit's frames, then the widget registry's update; and the
    // same for drawing.
    virtual void advance_menus(double dt) = 0;
    virtual void draw_menus() = 0;
    // Null without a widget registry.
    [[nodiscard]] virtual frame_counter_t* widget_frame_counter() = 0;
    // Help balloons: clear their drawn-this-frame flags; draw them.
    virtual void clear_balloon_flags() = 0;
    virtual void draw_balloons() = 0;

    // ---- script, menus and snapshots ----
    // The script host has an active call frame.
    [[nodiscard]] virtual bool script_has_call_frame() = 0;
    // Open top-level menus (system menu, save and load menus, message boxes).
    virtual int32_t open_toplevel_menu_count() = 0;
    [[nodiscard]] virtual bool save_snapshot_pending() = 0;
    virtual void TakeSaveSnapshot() = 0;

    // ---- status overlay ----
    // Draws text with the overlay font of the given height, made on first use;
    // false when that font cannot be made.
    virtual bool draw_status_text(int32_t height, const char* text, int32_t x, int32_t y, D3DCOLOR colour) = 0;
    // Top-left corner of the content rectangle, client pixels.
    virtual point_t content_origin() = 0;
    // Scroll Lock is toggled on.
    [[nodiscard]] virtual bool scroll_lock_on() = 0;

protected:
    ~hooks_i() = default;
};

// The stand-in's count of open top-level menus (null: none open). Returns
// the previous one, as does the next.
using toplevel_menu_counter_fn = int32_t (*)();
toplevel_menu_counter_fn set_toplevel_menu_counter(toplevel_menu_counter_fn counter);
// The stand-in's save snapshot: whether one is pending and how it is taken
// (null: none pending).
struct save_snapshot_hooks_t {
    bool (*pending)() = nullptr;
    void (*take)() = nullptr;
};
save_snapshot_hooks_t set_save_snapshot_hooks(save_snapshot_hooks_t hooks);

// Register (null: none) and return the previous registration; the shell's
// hooks below unless a test registers its own. A registered object must
// outlive its registration.
hooks_i* set_hooks(hooks_i* hooks);
// The registered object, or (with none) the stand-in described above.
hooks_i& hooks();

// The running program's hooks, the registration's default: the
// stand-in's answers, and from the program itself the main window (drawing
// stops while it is minimised or hidden, and the pointer is turned between
// its client and the screen), the cursor settings ("CursorAutoMove",
// "CursorSpeed", "DisplayAdapter"), the sprites shown on the sprite list and
// the planes flagged as overlays (D3DPlane::flag_overlay), the content
// rectangle's corner for the status text and Scroll Lock's toggle.
hooks_i& shell_hooks();

}  // namespace dunvel::frame_services
