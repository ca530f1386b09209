// A stand-in for the frame step's neighbours (app/frame/frame_services.h): it
// answers from public fields and records, in order, what the frame step
// asked it to do. It registers itself for its lifetime (the previous
// registration comes back afterwards).
//
// Inline on purpose: the support library comes before the module libraries
// on a test's link line.
#pragma once

#include "app/frame/frame_services.h"
#include "app/shell_state.h"
#include "device/d3d_app.h"

#include <string>
#include <vector>

namespace dunvel::testing {

// Queries are answered from public fields a test may change at any time, while the drawing and
// update calls only leave their name in events. Since these share one list, a test can compare the
// order of a whole frame.
class fake_frame_services final : public frame_services::hooks_i {
public:
    // Takes the hooks' place and remembers the holder before it, which the destructor restores.
    fake_frame_services() : previous_(frame_services::set_hooks(this)) {}
    ~fake_frame_services() { frame_services::set_hooks(previous_); }

    bool main_window_hidden() override { return hidden; }
    bool disguise_active() override { return disguise; }
    // Recorded even when may_present is false, so a test can tell a refused present from one that
    // was never asked about.
    bool disguise_before_present() override {
        events.push_back("before_present");
        return may_present;
    }
    HRESULT ResetDevice(bool full) override {
        events.push_back(full ? "reset_device(full)" : "reset_device(window)");
        // The real reset's result is dropped on purpose: the caller sees reset_result, so a test
        // can report a failure whatever the device did. Without an app instance the reset is
        // skipped and the rest still happens.
        if (reset_for_real && D3DApp::instance()) static_cast<void>(D3DApp::instance()->Reset(nullptr));
        // A failed switch asks for itself again.
        if (request_after_reset != 0) RunState().display_mode_request = request_after_reset;
        // Independent of request_after_reset: a test that plays a failed switch sets both fields.
        return reset_result;
    }
    const D3DPRESENT_PARAMETERS* present_parameters() override { return nullptr; }
    bool IsClientAtScreenOrigin() override { return client_at_origin; }

    frame_services::point_t cursor_screen_position() override { return cursor; }
    // Moves the stored cursor as well as recording the move, so the next cursor_screen_position
    // returns the new place.
    void SetCursorPos(frame_services::point_t screen) override {
        cursor = screen;
        cursor_moves.push_back(screen);
    }
    // With client_origin at {100, 50}, the screen point {130, 90} becomes {30, 40};
    // client_to_screen adds the same origin back.
    frame_services::point_t screen_to_client(frame_services::point_t p) override {
        return {p.x - client_origin.x, p.y - client_origin.y};
    }
    frame_services::point_t client_to_screen(frame_services::point_t p) override {
        return {p.x + client_origin.x, p.y + client_origin.y};
    }
    void UpdateCursor(double) override { events.push_back("update_cursor"); }
    frame_services::software_cursor_t software_cursor() override { return soft_cursor; }
    int32_t cursor_auto_move() override { return auto_move; }
    int32_t cursor_speed() override { return speed; }
    int32_t display_adapter() override { return adapter; }

    void advance_sprites(double) override { events.push_back("advance_sprites"); }
    void draw_sprites() override { events.push_back("draw_sprites"); }
    void update_planes(double) override { events.push_back("update_planes"); }
    void draw_overlay_planes() override { events.push_back("draw_overlay_planes"); }
    void advance_menus(double) override { events.push_back("advance_menus"); }
    void draw_menus() override { events.push_back("draw_menus"); }
    // Hands out the fake's own counter, so what the caller writes there can be read by the test,
    // and the pointer is valid only while the fake lives.
    frame_services::frame_counter_t* widget_frame_counter() override { return &counter; }
    void clear_balloon_flags() override { events.push_back("clear_balloons"); }
    void draw_balloons() override { events.push_back("draw_balloons"); }

    bool script_has_call_frame() override { return call_frame; }
    int32_t open_toplevel_menu_count() override { return open_menus; }
    bool save_snapshot_pending() override { return snapshot_pending; }
    void TakeSaveSnapshot() override {
        // Clearing the flag makes one pending request give one snapshot; the test sets it again
        // for another.
        snapshot_pending = false;
        events.push_back("snapshot");
    }

    bool draw_status_text(int32_t height, const char* text, int32_t x, int32_t y, D3DCOLOR colour) override {
        // Kept apart from events, so the place of a status text among the other calls is not
        // recorded. The text is copied, and it is noted even when status_font makes the call
        // answer false.
        status_texts.push_back({height, text, x, y, colour});
        return status_font;
    }
    frame_services::point_t content_origin() override { return origin; }
    bool scroll_lock_on() override { return scroll_lock; }

    struct status_text_t {
        int32_t height;
        std::string text;
        int32_t x, y;
        D3DCOLOR colour;
    };

    bool hidden = false;
    bool disguise = false;
    bool may_present = true;
    HRESULT reset_result = S_OK;
    // The switch resets the device with its present parameters as they are.
    bool reset_for_real = true;
    // Zero leaves the display mode request alone; any other value is written to it on each
    // ResetDevice call.
    int32_t request_after_reset = 0;
    bool client_at_origin = true;
    frame_services::point_t cursor{0, 0};
    frame_services::point_t client_origin{0, 0};
    std::vector<frame_services::point_t> cursor_moves;
    frame_services::software_cursor_t soft_cursor;
    int32_t auto_move = 1;
    int32_t speed = 4;
    int32_t adapter = 0;
    frame_services::frame_counter_t counter;
    bool call_frame = true;
    int32_t open_menus = 0;
    bool snapshot_pending = false;
    bool status_font = true;
    frame_services::point_t origin{0, 0};
    bool scroll_lock = false;
    std::vector<status_text_t> status_texts;
    std::vector<std::string> events;

private:
    frame_services::hooks_i* previous_;
};

}  // namespace dunvel::testing
