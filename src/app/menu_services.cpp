/*
 * Connects the menu registry to the shell: window activity, cursor kind, balloon settings and the
 * balloons' life from creation to deletion. One static object gives the answers, reading the
 * settings afresh at each call, and install() registers it.
 */
#include "app/menu_services.h"

#include "app/balloon.h"
#include "app/cursor.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/startup.h"
#include "platform/win32.h"
#include "ui/registry.h"

namespace dunvel::menu_services {
namespace {

class shell_answers_t final : public menu2::registry_services_i {
public:
    bool main_window_active() override {
        const HWND main = startup::AppState().main_window;
        // Two nulls must not compare as an active main window, hence the test of main first.
        return main != nullptr && GetActiveWindow() == main;
    }
    bool auto_move_running() override {
        // Needs both the setting and a target; a target_x of 0 is still a valid one.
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
    // Deletes the object, so the registry must not use the pointer afterwards.
    void destroy_balloon(CBalloon* balloon) override { delete balloon; }
};

}  // namespace

void install() {
    static shell_answers_t answers;
    // The initialiser of a local static runs once, which makes repeated calls harmless.
    static const bool installed = [] {
        (void)menu2::set_registry_services(&answers);
        return true;
    }();
    (void)installed;
}

}  // namespace dunvel::menu_services
