/*
 * Answers the questions of the menu registry and the grid menus from the shell's live state, and
 * carries out their requests for the cursor, the pointer and the help balloons. The settings are
 * read again at each call, so a changed setting counts from the next question on. install()
 * connects both answer objects and has to run before the menus depend on them.
 */
#include "app/frame/menu_services.h"

#include "app/frame/balloon.h"
#include "app/frame/cursor.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "platform/win32.h"
#include "app/frame/frame_services.h"
#include "ui/grid_menu.h"
#include "ui/registry.h"

namespace dunvel::menu_services {
namespace {

class shell_answers_t final : public menu2::registry_services_i {
public:
    bool main_window_active() override {
        const HWND main = startup::AppState().main_window;
        // Without the null test, a missing main window would equal the null that GetActiveWindow
        // returns when no window is active.
        return main != nullptr && GetActiveWindow() == main;
    }
    bool auto_move_running() override {
        // The target itself is the running mark: a negative target_x means that no move is under
        // way.
        return settings::Settings().CursorAutoMove != 0 && ::CursorAutoMove().target_x >= 0;
    }
    bool balloon_enable() override { return settings::Settings().BalloonEnable != 0; }
    int32_t balloon_time() override { return int32_t(settings::Settings().BalloonTime); }
    void set_cursor_kind(int32_t kind) override {
        cursor_kind_ = kind;
        cursor::SetCursorKind(kind);
    }
    CBalloon* create_balloon(const std::string& text, long x, long y, uint32_t style, int32_t) override {
        return CBalloon::Create(int32_t(x), int32_t(y), text.c_str(), style);
    }
    void add_balloon_flags(CBalloon* balloon, uint32_t flags) override { balloon->flags |= flags; }
    void draw_balloon(CBalloon* balloon) override { balloon->Draw(); }
    void destroy_balloon(CBalloon* balloon) override { delete balloon; }
};

// The grid menus' pointer warps: at once through the system pointer, or as
// the frame step's gliding move when the setting "CursorAutoMove" is on.
class pointer_answers_t final : public menu2::grid_menu_services_i {
public:
    bool cursor_auto_move() override { return settings::Settings().CursorAutoMove != 0; }
    void set_pointer(int32_t x, int32_t y) override {
        // The menus give client coordinates, but the system pointer is set in screen coordinates.
        const frame_services::point_t at = frame_services::hooks().client_to_screen({x, y});
        (void)SetCursorPos(at.x, at.y);
    }
    // The target is stored as given, without the conversion that set_pointer makes.
    void start_auto_move(int32_t x, int32_t y) override {
        ::CursorAutoMove().target_x = x;
        ::CursorAutoMove().target_y = y;
    }
};

}  // namespace

void install() {
    // Static, because the registry keeps using the object after install() returns.
    static shell_answers_t answers;
    static pointer_answers_t pointer;
    static const bool installed = [] {
        (void)menu2::set_registry_services(&answers);
        (void)menu2::set_grid_menu_services(&pointer);
        return true;
    }();
    (void)installed;
}

}  // namespace dunvel::menu_services
