#include "app/frame/frame.h"

#include "app/frame/frame_services.h"
#include "app/shell_state.h"
#include "device/d3d_app.h"
#include "device/resource_lock.h"
#include "device/texture.h"
#include "device/format_name.h"
#include "engine/core.h"
#include "engine/core_services.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/process.h"
#include "engine/system.h"
#include "platform/win32/float_control.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace {

constexpr double min_step = 1.0 / 990.0;
constexpr double max_step = 1.0 / 15.0;
constexpr double pause_step = 1.0 / 30.0;
constexpr double auto_move_tick = 1.0 / 60.0;
// The nominal frame the processes update by, and how far a measured step may
// be from a whole number of them (the clock reads in tenths of a microsecond).
constexpr double nominal_step = 1.0 / 60.0;
constexpr double step_slack = 1e-6;

// Sent to the main window when a display-mode switch had to be retried.
constexpr UINT WM_APP_MODE_SWITCH_FAILED = 1043;

void set_fpu_precision() {
    unsigned int control = 0;
    _controlfp_s(&control, _PC_53, _MCW_PC);
}

std::string top_process_name() {
    const CProcess* top = CProcess::GetTopProcess();
    return top ? top->name : std::string();
}

IDirect3DDevice9Ex* current_device() {
    D3DApp* app = D3DApp::instance();
    return app ? app->device : nullptr;
}

void set_blend_states(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// The frame's step in seconds, with the frame clock moved on.
double measure_step(bool advance, double& now) {
    ShellRunState& state = RunState();
    FrameClock& clock = FrameClockState();
    auto restart_unless_running = [&] {
        if (clock.last_frame_time == 0.0 || state.active == 0 || state.blocking == 1) clock.last_frame_time = now;
    };

    now = GetElapsedSeconds();
    if (state.timing_restart_count > 0) {
        if (advance) --state.timing_restart_count;
        clock.last_frame_time = now;
    } else {
        restart_unless_running();
    }
    double dt = now - clock.last_frame_time;
    // A frame at the highest rate measures within the clock's resolution of
    // the shortest step, either side of it: only a shorter one waits, so that
    // a steady 990 frames a second is not taken for a faster one and slowed
    // (with a wait that a virtual clock counts as time played).
    if (dt < min_step - step_slack) {
        Sleep(1);
        now = GetElapsedSeconds();
        restart_unless_running();
        dt = now - clock.last_frame_time;
    }
    clock.last_frame_time = now;
    if (dt > 0.0) dt = std::max(std::min(dt, max_step), min_step);
    return dt;
}

// How many updates a frame's step makes: one per nominal 1/60 s frame in it
// (at 60 frames a second and more, one). The presentation's waits hand over
// to what follows them at an update, so a game at 30 frames a second that
// updated once a frame would lose up to twice as much time at every hand-over
// as one at 60, and fall behind the same input.
// An unwatched presentation (a driver's fast run) keeps one update a frame:
// nothing times its input, and its frames are already many times faster.
int update_pieces(double dt) {
    if (dt <= nominal_step + step_slack || dunvel::core::presentation_speed() != 1.0) return 1;
    return std::max(1, static_cast<int>(std::ceil(dt / nominal_step - step_slack / nominal_step)));
}

// False when the frame must end here: the device is lost and cannot be reset yet.
bool check_device(IDirect3DDevice9Ex* device) {
    ShellRunState& state = RunState();
    const HRESULT hr = device->TestCooperativeLevel();
    if (SUCCEEDED(hr) && state.display_mode_request == 0) return true;
    if (hr == D3DERR_DEVICELOST) return false;

    bool full;
    if (state.display_mode_request < 0)
        full = true;
    else if (state.display_mode_request > 0)
        full = false;
    else
        full = state.windowed == 0;
    dunvel::frame_services::hooks().ResetDevice(full);
    dunvel::input_services::shell().SetCursorKind(4);
    // Either the pending request, or one the failed switch has just set: it
    // was retried once, and is reported now whatever came of the retry.
    if (state.display_mode_request != 0) {
        state.display_mode_request = 0;
        dunvel::core_services::shell().PostMainWindowMessage(WM_APP_MODE_SWITCH_FAILED, 0, full ? 1 : 0);
    }
    return true;
}

void update_processes(double dt, std::string& remembered) {
    FrameClock& clock = FrameClockState();
    for (;;) {
        ++clock.update_count;
        set_fpu_precision();
        auto& stack = ProcessStack();
        if (!stack.empty()) {
            if (CProcess* menu = CProcess::FindProcess("SystemMenu")) {
                if (menu->Update(dt) != 0 && stack.size() >= 2) {
                    CProcess* second = stack[stack.size() - 2];
                    if (second && second != menu && second->update_enabled) second->Update(dt);
                }
            } else {
                CProcess* top = CProcess::GetTopProcess();
                if (top && top->update_enabled) top->Update(dt);
            }
        }
        std::string name = top_process_name();
        if (name == remembered) return;
        remembered = std::move(name);
        dt = 0.0;
    }
}

void walk_toplevel_draw_list() {
    auto& list = TopLevelDrawList();
    if (list.empty() || dunvel::frame_services::hooks().open_toplevel_menu_count() != 0) return;
    for (auto it = list.begin(); it != list.end();) {
        if (it->draw) {
            it->draw(it->object);
            ++it;
        } else {
            it = list.erase(it);
        }
    }
}

void count_frame_rate(double now) {
    FrameClock& clock = FrameClockState();
    if (clock.rate_period_start == 0.0) clock.rate_period_start = now;
    DrawStatusOverlay();
    const double elapsed = now - clock.rate_period_start;
    if (elapsed <= 1.0) {
        ++clock.frames_in_this_period;
    } else {
        clock.frames_in_last_period = clock.frames_in_this_period;
        clock.frames_in_this_period = 1;
        clock.rate_period_start = now;
        clock.rate_period_length = elapsed;
    }
}

int32_t round_to_pixel(double value) { return static_cast<int32_t>(value + 0.5); }

void move_cursor_towards_target(double dt) {
    CursorAutoMoveState& move = CursorAutoMove();
    if (move.target_x < 0) return;
    auto& hooks = dunvel::frame_services::hooks();
    auto cancel = [&] {
        move.current_x = move.current_y = -1.0;
        move.target_x = move.target_y = -1;
    };
    if (hooks.cursor_auto_move() == 0) {
        cancel();
        return;
    }
    const bool client_differs = RunState().windowed != 0 || hooks.display_adapter() != 0;
    const double speed = hooks.cursor_speed();
    move.accumulator += dt;
    while (move.accumulator >= auto_move_tick) {
        move.accumulator -= auto_move_tick;
        dunvel::frame_services::point_t cursor = hooks.cursor_screen_position();
        if (client_differs) cursor = hooks.screen_to_client(cursor);
        const bool started = move.current_x >= 0.0;
        const bool user_moved =
            started && (cursor.x != round_to_pixel(move.current_x) || cursor.y != round_to_pixel(move.current_y));
        if (user_moved || (cursor.x == move.target_x && cursor.y == move.target_y)) {
            move.accumulator = 0.0;
            cancel();
            return;
        }
        if (!started) {
            move.current_x = cursor.x;
            move.current_y = cursor.y;
        }
        const double step_x = (move.target_x - move.current_x) / speed;
        const double step_y = (move.target_y - move.current_y) / speed;
        move.current_x = std::fabs(step_x) >= 1.0 ? move.current_x + step_x : move.target_x;
        move.current_y = std::fabs(step_y) >= 1.0 ? move.current_y + step_y : move.target_y;
        dunvel::frame_services::point_t to{round_to_pixel(move.current_x), round_to_pixel(move.current_y)};
        if (client_differs) to = hooks.client_to_screen(to);
        hooks.SetCursorPos(to);
    }
}

// The software pointer belongs to the shown frame only. What it covers in
// the back buffer is kept when it is drawn, to be put back before a copy of
// the back buffer is taken between frames (the still behind the system
// menu): the live pointer is drawn over that still, and a second one, frozen
// where the pointer was, would show wherever the keys move the live one.
struct under_pointer_t {
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* patch = nullptr;
    LONG width = 0, height = 0;
    RECT where{};  // in the back buffer
    bool held = false;
};
under_pointer_t g_under_pointer;

void drop_under_pointer() {
    under_pointer_t& u = g_under_pointer;
    if (u.patch) u.patch->Release();
    u = under_pointer_t{};
}

void keep_under_pointer(IDirect3DDevice9* device, const RECTF& drawn) {
    under_pointer_t& u = g_under_pointer;
    u.held = false;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
    D3DSURFACE_DESC desc{};
    (void)back->GetDesc(&desc);
    const RECT r{std::max<LONG>(0, static_cast<LONG>(std::floor(drawn.left))),
                 std::max<LONG>(0, static_cast<LONG>(std::floor(drawn.top))),
                 std::min(static_cast<LONG>(desc.Width), static_cast<LONG>(std::ceil(drawn.right))),
                 std::min(static_cast<LONG>(desc.Height), static_cast<LONG>(std::ceil(drawn.bottom)))};
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    if (w > 0 && h > 0) {
        if (u.device != device || !u.patch || w > u.width || h > u.height) {
            drop_under_pointer();
            const LONG pw = std::max<LONG>(w, 64), ph = std::max<LONG>(h, 64);
            if (SUCCEEDED(device->CreateRenderTarget(static_cast<UINT>(pw), static_cast<UINT>(ph), D3DFMT_A8R8G8B8,
                                                     D3DMULTISAMPLE_NONE, 0, FALSE, &u.patch, nullptr)) &&
                u.patch) {
                u.device = device;
                u.width = pw;
                u.height = ph;
            }
        }
        const RECT local{0, 0, w, h};
        if (u.patch && SUCCEEDED(device->StretchRect(back, &r, u.patch, &local, D3DTEXF_POINT))) {
            u.where = r;
            u.held = true;
        }
    }
    back->Release();
}

void put_back_under_pointer(IDirect3DDevice9* device) {
    under_pointer_t& u = g_under_pointer;
    if (!u.held) return;
    u.held = false;
    if (!device || u.device != device || !u.patch) {
        drop_under_pointer();
        return;
    }
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
    const RECT local{0, 0, u.where.right - u.where.left, u.where.bottom - u.where.top};
    // A reset drops the patch with the device's other default-pool surfaces;
    // the next frame makes another.
    if (FAILED(device->StretchRect(u.patch, &local, back, &u.where, D3DTEXF_POINT))) drop_under_pointer();
    back->Release();
}

void draw_software_cursor(IDirect3DDevice9* device) {
    // A frame drawn without the pointer has nothing to put back.
    g_under_pointer.held = false;
    auto& hooks = dunvel::frame_services::hooks();
    const dunvel::frame_services::software_cursor_t cursor = hooks.software_cursor();
    if (!cursor.texture || RunState().dialog_mode != 0) return;
    dunvel::frame_services::point_t at = hooks.cursor_screen_position();
    if (!hooks.IsClientAtScreenOrigin()) at = hooks.screen_to_client(at);
    if (at.x < 0 || at.y < 0) return;
    set_blend_states(device);
    const float left = static_cast<float>(at.x - cursor.hot_spot.x);
    const float top = static_cast<float>(at.y - cursor.hot_spot.y);
    const RECTF dest{left, top, left + static_cast<float>(cursor.texture->texture_width),
                     top + static_cast<float>(cursor.texture->texture_height)};
    keep_under_pointer(device, dest);
    cursor.texture->DrawF(&dest, nullptr, 0xFFFFFFFFu, 0.0f);
}

void present() {
    D3DApp* app = D3DApp::instance();
    if (!app || !app->device) {
        DebugPrintA("D3D_Present %s", GetErrorText(E_FAIL));
        return;
    }
    const HRESULT hr = app->device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) return;
    DebugPrintA("%s: %s", "D3DApplication::Present", GetErrorText(hr));
    if (hr == D3DERR_DRIVERINTERNALERROR)
        // Reset logs its own failure; the device is then lost or still
        // failing, and the next frame's check takes it from there.
        static_cast<void>(app->Reset(dunvel::frame_services::hooks().present_parameters()));
    else
        DebugPrintA("D3D_Present %s", GetErrorText(hr));
}

}  // namespace

void TakePointerOffBackBuffer() { put_back_under_pointer(current_device()); }

void PollSystemMenuKey() {
    dunvel::input_services::devices().Poll(7);
    dunvel::core_services::shell().CheckSystemMenuKey();
}

namespace {
int g_frames_running = 0;
}  // namespace

bool FrameRunning() { return g_frames_running > 0; }

void RunFrameFpu(bool advance) {
    struct running_t {
        running_t() { ++g_frames_running; }
        ~running_t() { --g_frames_running; }
    } running;
    set_fpu_precision();
    RunFrame(advance);
    ShellRunState& state = RunState();
    if (state.redo_request != 0) {
        state.redo_request = 0;
        RunFrame(advance);
    }
}

void RunFrame(bool advance) {
    ShellRunState& state = RunState();
    auto& hooks = dunvel::frame_services::hooks();
    std::string remembered = top_process_name();
    if (state.blocking == 0 && hooks.disguise_active()) state.blocking = 1;

    double now = 0.0;
    double dt = measure_step(advance, now);

    IDirect3DDevice9Ex* device = current_device();
    if (!device || hooks.main_window_hidden()) return;

    if (advance && dt <= 0.0) dt = DBL_MIN;
    if (state.dialog_mode != 0 || state.blocking == 1 || !advance) dt = 0.0;
    // A pause's fixed step is one update, as it always was.
    const int pieces = state.pause_request != 0 ? 1 : update_pieces(dt);
    if (state.pause_request != 0) {
        state.blocking = 1;
        dt = pause_step;
    }

    if (!check_device(device)) return;
    // A reset may have replaced the device.
    device = current_device();
    if (!device) return;

    dunvel::input_services::devices().clock += dt;
    if (advance) PollSystemMenuKey();
    hooks.advance_sprites(dt);
    hooks.update_planes(dt);
    hooks.advance_menus(dt);
    hooks.clear_balloon_flags();

    device->BeginScene();
    for (int piece = 0; piece < pieces; ++piece) {
        if (piece > 0) PollSystemMenuKey();
        update_processes(dt / pieces, remembered);
    }

    if (state.skip_draw_request != 0) {
        state.skip_draw_request = 0;
        const HRESULT hr = device->EndScene();
        if (FAILED(hr)) DebugPrintA("D3D_EndScene %s", GetErrorText(hr));
        return;
    }

    ++FrameClockState().draw_count;
    if (!hooks.script_has_call_frame()) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    } else if (CProcess* top = CProcess::GetTopProcess(); top && top->draw_enabled) {
        top->Draw();
    }

    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    set_blend_states(device);
    {
        dunvel::device::resource_lock lock;
        set_blend_states(device);
        hooks.draw_overlay_planes();
    }
    hooks.draw_sprites();
    hooks.draw_menus();
    if (dunvel::frame_services::frame_counter_t* counter = hooks.widget_frame_counter()) {
        counter->previous = counter->current;
        if (++counter->current == 0) counter->current = 1;
    }
    hooks.draw_balloons();
    walk_toplevel_draw_list();
    if (hooks.save_snapshot_pending()) hooks.TakeSaveSnapshot();
    state.pause_request = 0;
    count_frame_rate(now);
    hooks.UpdateCursor(dt);
    move_cursor_towards_target(dt);
    draw_software_cursor(device);

    const bool may_present = hooks.disguise_before_present();
    const HRESULT hr = device->EndScene();
    if (FAILED(hr)) DebugPrintA("D3D_EndScene %s", GetErrorText(hr));
    if (!may_present) return;
    present();
}

void DrawStatusOverlay() {
    if (RunState().status_overlay != 1) return;
    D3DApp* app = D3DApp::instance();
    if (!app || !app->device) return;
    set_blend_states(app->device);

    auto& hooks = dunvel::frame_services::hooks();
    const auto screen = dunvel::core_services::shell().screen_size();
    const int32_t height =
        static_cast<int32_t>(std::max(std::sqrt(static_cast<double>(screen.width) / 1280.0), 1.0) * 13.0);

    D3DDISPLAYMODE mode{};
    if (app->d3d) app->d3d->GetAdapterDisplayMode(app->adapter, &mode);
    const auto cursor = dunvel::input_services::shell().cursor_client_position();
    const FrameClock& clock = FrameClockState();
    const std::string text = platform::format(
        "FPS=%.02f%s\r\n%dx%d(%s:%dHz)\r\n%s(%s)\r\n(%ld,%ld)",
        clock.frames_in_last_period / std::max(clock.rate_period_length, 0.01), hooks.scroll_lock_on() ? " REC" : "",
        screen.width, screen.height, RunState().windowed ? "Win" : "Full", static_cast<int>(mode.RefreshRate),
        D3DFormatName(mode.Format, nullptr), D3DFormatName(app->present_parameters.AutoDepthStencilFormat, nullptr),
        static_cast<LONG>(cursor.x), static_cast<LONG>(cursor.y));

    const auto origin = hooks.content_origin();
    if (!hooks.draw_status_text(height, text.c_str(), origin.x + 2, origin.y + 2, 0xFF000000u)) return;
    hooks.draw_status_text(height, text.c_str(), origin.x, origin.y, 0xFF00FF00u);
}
