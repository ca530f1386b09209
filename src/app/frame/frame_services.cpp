/*
 * Answers the questions the frame step asks of the rest of the program and carries out the
 * drawing, updating and cursor work it hands over. One object holds a plain set of answers, and a
 * second overrides those that need the real window, settings and draw lists. The frame step
 * reaches them through hooks(), which returns the registered object, at start the second one, and
 * falls back to the plain set when the slot holds null. The top-level menu count and the save
 * snapshot come from callbacks set separately, and both may be absent.
 */
#include "app/frame/frame_services.h"

#include "app/frame/balloon.h"
#include "app/frame/cursor.h"
#include "app/window/disguise.h"
#include "app/window/main_window.h"
#include "app/frame/menu_services.h"
#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/overlay_font.h"
#include "device/plane.h"
#include "device/resource_lock.h"
#include "device/sprite.h"
#include "engine/hook_slot.h"
#include "engine/script_services.h"
#include "ui/framed_menu.h"

#include <algorithm>

namespace dunvel::frame_services {
namespace {

dunvel::hook_slot<toplevel_menu_counter_fn> g_menu_counter{"app/frame_services.toplevel_menu_counter"};
// The predicate holds when either callback is present, so a pair with only one of them passes it;
// the users below therefore test each callback before calling it.
dunvel::hook_slot<save_snapshot_hooks_t> g_snapshot{"app/frame_services.save_snapshot_hooks", {},
                                                   [](const save_snapshot_hooks_t& h) { return h.pending || h.take; }};

class idle_hooks_t : public hooks_i {
public:
    bool main_window_hidden() override { return false; }
    // While a disguise is active the frame step turns blocking on, which brings its time step down
    // to 0.
    bool disguise_active() override { return disguise::Active() != nullptr; }
    // With no disguise the frame is presented. A false answer still lets the scene end and skips
    // only the presentation.
    bool disguise_before_present() override {
        disguise::TDISGUISE* active = disguise::Active();
        return !active || active->BeforePresent();
    }
    HRESULT ResetDevice(bool full) override { return dunvel::main_window::ResetDevice(full) ? S_OK : E_FAIL; }
    const D3DPRESENT_PARAMETERS* present_parameters() override { return nullptr; }
    bool IsClientAtScreenOrigin() override { return dunvel::main_window::IsClientAtScreenOrigin(); }

    point_t cursor_screen_position() override {
        // Starts at 0,0 so that a failed GetCursorPos yields a defined point.
        POINT p{};
        GetCursorPos(&p);
        return {p.x, p.y};
    }
    void SetCursorPos(point_t) override {}
    // The pointer is measured on the screen; the game draws in the main
    // window's client area, which starts wherever the window system put it.
    point_t screen_to_client(point_t screen) override {
        POINT p{screen.x, screen.y};
        const HWND window = startup::AppState().main_window;
        // Without a window the point comes back unchanged, as if the client area began at the
        // screen's origin.
        if (window) (void)ScreenToClient(window, &p);
        return {p.x, p.y};
    }
    point_t client_to_screen(point_t client) override {
        POINT p{client.x, client.y};
        const HWND window = startup::AppState().main_window;
        if (window) (void)ClientToScreen(window, &p);
        return {p.x, p.y};
    }
    void UpdateCursor(double dt) override { (void)cursor::UpdateCursor(dt); }
    software_cursor_t software_cursor() override {
        const POINT hot = cursor::SoftwareCursorHotSpot();
        return {cursor::SoftwareCursor(), {hot.x, hot.y}};
    }
    int32_t cursor_auto_move() override { return 0; }
    int32_t cursor_speed() override { return 1; }
    int32_t display_adapter() override { return 0; }

    void advance_sprites(double dt) override { ISprite::UpdateAll(dt); }
    void draw_sprites() override {}
    void update_planes(double dt) override {
        // Held for the whole pass, across the planes' own Update calls.
        dunvel::device::resource_lock lock;
        // Marks first, then updates: the flags, not a position in the list, record what is left to
        // do. With planes A, B and C marked, if A's update removes B, the next search goes
        // straight to C. Each flag is cleared before its Update, so the search moves on.
        for (D3DPlane* plane : D3DPlane::List()) plane->update_pending = plane->update != nullptr;
        // From the start after every call: an update may add or remove planes.
        for (;;) {
            const auto& list = D3DPlane::List();
            auto next = std::find_if(list.begin(), list.end(), [](D3DPlane* p) { return p->update_pending; });
            if (next == list.end()) break;
            (*next)->update_pending = false;
            (*next)->Update(dt);
        }
    }
    void draw_overlay_planes() override {}
    void advance_menus(double dt) override {
        // Runs on each frame ahead of the menus' advance, so install() must bear repeated calls.
        menu_services::install();
        CMenu::AdvanceAll(dt);
        menu2::CWidgets::GetInstance().UpdateAll(dt);
    }
    void draw_menus() override {
        // Widgets are drawn second and so land on top of the menus.
        CMenu::DrawAll();
        menu2::CWidgets::GetInstance().DrawAll();
    }
    // Hands out the widgets' own counter, which the frame step changes in place after the menus
    // are drawn: current becomes previous, and the new current skips 0 on wrapping.
    frame_counter_t* widget_frame_counter() override { return &menu2::CWidgets::GetInstance().stamps(); }
    void clear_balloon_flags() override { ClearBalloonDrawnFlags(); }
    void draw_balloons() override { DrawBalloons(); }

    bool script_has_call_frame() override { return dunvel::script::has_call_frame(); }
    int32_t open_toplevel_menu_count() override {
        // With no counter set the answer is 0, which lets the frame step walk its top-level draw
        // list.
        const toplevel_menu_counter_fn counter = g_menu_counter.get();
        return counter ? counter() : 0;
    }
    bool save_snapshot_pending() override { return g_snapshot.get().pending && g_snapshot.get().pending(); }
    void TakeSaveSnapshot() override {
        if (g_snapshot.get().take) g_snapshot.get().take();
    }

    bool draw_status_text(int32_t height, const char* text, int32_t x, int32_t y, D3DCOLOR colour) override {
        return DrawStatusText(height, text, x, y, colour);
    }
    point_t content_origin() override { return {0, 0}; }
    bool scroll_lock_on() override { return false; }
};

// The running program's answers: the stand-in's, with the main window, the
// pointer, the settings and the drawn lists of the program itself.
class shell_hooks_t final : public idle_hooks_t {
    static constexpr int kScrollLock = 0x91;  // the Scroll Lock key's virtual key

public:
    bool main_window_hidden() override {
        const HWND window = main_window();
        // A missing window counts as hidden. The frame step then returns before any update or
        // drawing, though its clock has already moved on.
        return !window || IsIconic(window) || !IsWindowVisible(window);
    }

    // The leading :: selects the Win32 function; unqualified, the name would find this member
    // instead.
    void SetCursorPos(point_t screen) override { (void)::SetCursorPos(screen.x, screen.y); }
    point_t screen_to_client(point_t screen) override {
        POINT p{screen.x, screen.y};
        if (const HWND window = main_window()) (void)ScreenToClient(window, &p);
        return {p.x, p.y};
    }
    point_t client_to_screen(point_t client) override {
        POINT p{client.x, client.y};
        if (const HWND window = main_window()) (void)ClientToScreen(window, &p);
        return {p.x, p.y};
    }
    // 0 makes the frame step drop a pending pointer target.
    int32_t cursor_auto_move() override { return static_cast<int32_t>(settings::Settings().CursorAutoMove); }
    // A speed of 0 would divide the step by nothing: it moves at once.
    int32_t cursor_speed() override {
        // The speed divides the remaining distance at each 1/60 s tick: 100 pixels at speed 10
        // moves 10, then 9, and jumps to the target once a step is under one pixel.
        return std::max<int32_t>(1, static_cast<int32_t>(settings::Settings().CursorSpeed));
    }
    // A nonzero adapter makes the automatic pointer move convert between screen and client
    // coordinates even in full screen.
    int32_t display_adapter() override { return static_cast<int32_t>(settings::Settings().DisplayAdapter); }

    void draw_sprites() override {
        for (ISprite* sprite : ISprite::List()) {
            // A sprite whose drawn mark is already set is passed over, so one drawn earlier is not
            // drawn a second time here.
            if ((sprite->play_flags & ISprite::flag_shown) == 0 || !sprite->data || sprite->animation_name.empty() ||
                sprite->drawn != 0)
                continue;
            sprite->Draw(true);
            sprite->drawn = 1;
        }
    }
    // The caller holds the resource lock.
    void draw_overlay_planes() override {
        for (D3DPlane* plane : D3DPlane::List())
            if (plane->flags & D3DPlane::flag_overlay) (void)plane->Draw(true);
    }

    point_t content_origin() override {
        const RECT& r = startup::AppState().content_rect;
        return {r.left, r.top};
    }
    // The low bit of GetKeyState is the toggle, so this follows the lock's state and not whether
    // the key is held down.
    bool scroll_lock_on() override { return (GetKeyState(kScrollLock) & 1) != 0; }

private:
    static HWND main_window() { return startup::AppState().main_window; }
};

// A function-local static is built on first use, so the object exists by the time the slot below
// takes its address during start-up.
hooks_i& shell_hooks_object() {
    static shell_hooks_t shell;
    return shell;
}

// The shell's answers unless a test puts its own in.
dunvel::hook_slot<hooks_i*> registered{"app/frame_services.hooks", &shell_hooks_object()};

}  // namespace

toplevel_menu_counter_fn set_toplevel_menu_counter(toplevel_menu_counter_fn counter) {
    return g_menu_counter.set(counter);
}

save_snapshot_hooks_t set_save_snapshot_hooks(save_snapshot_hooks_t hooks) { return g_snapshot.set(hooks); }

hooks_i* set_hooks(hooks_i* hooks) { return registered.set(hooks); }

// Gives the program's own answers whatever is registered, so a replacement can pass calls on to
// them.
hooks_i& shell_hooks() { return shell_hooks_object(); }

hooks_i& hooks() {
    // Registering null selects the plain answers, not the program's: the window never counts as
    // hidden, and sprites and overlay planes are not drawn.
    if (registered.get()) return *registered.get();
    static idle_hooks_t idle;
    return idle;
}

}  // namespace dunvel::frame_services
