/*
 * Works the title by keyboard, pad and wheel. Once per update `PumpTitleInput` compares the device
 * states of this frame and the last and posts key and mouse messages to the window.
 * `CCursor::OnKey` turns a key into a pointer move or a posted click, using the targets and
 * neighbour links that `rebuild_title_cursor_targets` made beforehand; these must be rebuilt when
 * the items change, since they hold copies of the rectangles. The stick's repeat timers live in
 * `g_axes` between frames.
 */
#include "system/title_cursor.h"

#include "device/input_devices.h"
#include "engine/input_services.h"
#include "engine/registry.h"
#include "platform/win32/win32_cursor.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_window.h"
#include "system/title_process.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The Windows message numbers and virtual-key codes that are posted below or compared with
// incoming keys.
constexpr UINT kKeyDown = 0x0100;
constexpr UINT kMouseMove = 0x0200;
constexpr UINT kLeftDown = 0x0201, kLeftUp = 0x0202, kRightDown = 0x0204, kRightUp = 0x0205;
constexpr int32_t kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
constexpr int32_t kPageUp = 0x21, kPageDown = 0x22, kBackspace = 0x08, kSpace = 0x20, kPadEnter = 0xC3;

// Packs x into the low word and y into the high word, as mouse messages expect: (3, 2) becomes
// 0x00020003. The 16-bit casts keep a negative x from spilling into y.
LPARAM point_lparam(POINT p) { return LPARAM((uint32_t(uint16_t(p.y)) << 16) | uint16_t(p.x)); }

// The pointer in the main window's client pixels.
POINT client_mouse() {
    const auto p = dunvel::input_services::shell().cursor_client_position();
    return POINT{p.x, p.y};
}

// Posted clicks carry the pointer's position, where the title looks for the item.
void post_click(HWND window, POINT at, UINT down, UINT up) {
    (void)PostMessageA(window, down, 0, point_lparam(at));
    (void)PostMessageA(window, up, 0, point_lparam(at));
}

// Where the pointer goes: the target's horizontal centre, a pixel above its bottom.
POINT move_to(HWND window, const title_cursor_target_t& t) {
    // `bottom` lies just outside the rectangle, so one pixel above it still counts as `inside`. A
    // rectangle from (100, 50) to (200, 80) gives (150, 79).
    const POINT p{(t.rect.left + t.rect.right) / 2, t.rect.bottom - 1};
    POINT screen = p;
    // `SetCursorPos` needs screen pixels while the posted move carries client pixels, hence the
    // two points.
    if (window) (void)ClientToScreen(window, &screen);
    (void)SetCursorPos(screen.x, screen.y);
    (void)PostMessageA(window, kMouseMove, GetMouseKeyFlags(), point_lparam(p));
    // The client point goes back to the caller so that a click can be posted there without reading
    // the pointer again.
    return p;
}

// Whether `to` lies in direction `dir` (0 Left, 1 Up, 2 Right, 3 Down) of
// the point by centre.
bool lies_towards(int dir, int32_t x, int32_t y, const title_cursor_target_t& to) {
    // The comparisons are strict, so an item whose centre is level with the point lies neither way
    // on that axis.
    switch (dir) {
    case 0: return to.centre_x < x;
    case 1: return to.centre_y < y;
    case 2: return to.centre_x > x;
    default: return to.centre_y > y;
    }
}

// Up and Down compare the horizontal extents, Left and Right the vertical ones. Touching edges
// count: 0..100 and 100..200 overlap.
bool overlaps_across(int dir, const RECT& a, const RECT& b) {
    if (dir == 1 || dir == 3) return b.right >= a.left && a.right >= b.left;
    return b.bottom >= a.top && a.bottom >= b.top;
}

// Multiplies in 64 bits, since the square of a difference above 46340 no longer fits 32.
int64_t squared(int32_t dx, int32_t dy) { return int64_t(dx) * dx + int64_t(dy) * dy; }

// Index of the item to go to from `from`. The first pass takes only items overlapping across the
// direction: going Right from (100, 100), such an item at (300, 100) beats a nearer one at (150,
// 200) that does not overlap. On equal distances the earlier item stays.
int32_t neighbour(const std::vector<title_cursor_target_t>& targets, size_t from, int dir) {
    const title_cursor_target_t& t = targets[from];
    int32_t best = -1;
    int64_t best_distance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < targets.size(); ++i) {
        const title_cursor_target_t& o = targets[i];
        if (i == from || !lies_towards(dir, t.centre_x, t.centre_y, o) || !overlaps_across(dir, t.rect, o.rect)) continue;
        const int64_t d = squared(o.centre_x - t.centre_x, o.centre_y - t.centre_y);
        if (d < best_distance) best_distance = d, best = int32_t(i);
    }
    if (best >= 0) return best;
    // Nothing overlapped, so the second pass asks for the direction only. If that finds nothing
    // either, the item is its own neighbour, which keeps the index valid.
    double loose = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < targets.size(); ++i) {
        const title_cursor_target_t& o = targets[i];
        if (i == from || !lies_towards(dir, t.centre_x, t.centre_y, o)) continue;
        const double dx = double(o.centre_x) - t.centre_x, dy = double(o.centre_y) - t.centre_y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < loose) loose = d, best = int32_t(i);
    }
    return best >= 0 ? best : int32_t(from);
}

// Left and top belong to the rectangle, right and bottom do not, so two items side by side never
// both hold the same point.
bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// ---- the pump ----

struct axis_state_t {
    // `timer` is the time left until the axis may step again. `first` tells whether the next step
    // starts a new push, which is followed by the longer-term `repeat_delay` setting instead of
    // `repeat_interval`.
    double timer = 0.0;
    bool first = true;
};
// Index 0 is the horizontal axis, 1 the vertical one.
axis_state_t g_axes[2];

// The high bit of a device state byte marks a key or button that is down. The `pressed` and
// `released` helpers compare it with the previous frame, so they are true for the one frame of the
// change.
bool held(BYTE state) { return (state & 0x80) != 0; }

bool key_down(int vk) { return held(dunvel::input_services::devices().keys[vk & 0xFF]); }
bool key_pressed(int vk) {
    const auto& d = dunvel::input_services::devices();
    return held(d.keys[vk & 0xFF]) && !held(d.keys_previous[vk & 0xFF]);
}
bool pad_down(int b) { return held(dunvel::input_services::devices().pad_buttons[b]); }
bool pad_pressed(int b) {
    const auto& d = dunvel::input_services::devices();
    return held(d.pad_buttons[b]) && !held(d.pad_buttons_previous[b]);
}
bool mouse_down(int b) { return held(dunvel::input_services::devices().mouse_buttons[b]); }
bool mouse_pressed(int b) {
    const auto& d = dunvel::input_services::devices();
    return held(d.mouse_buttons[b]) && !held(d.mouse_buttons_previous[b]);
}
bool mouse_released(int b) {
    const auto& d = dunvel::input_services::devices();
    return !held(d.mouse_buttons[b]) && held(d.mouse_buttons_previous[b]);
}

bool pad_connected() {
    if (dunvel::input_services::devices().xinput) return true;
    const DIApp* app = DIApp::instance();
    return app && app->pad_device;
}

// Whether any of the inputs that can choose or cancel is still down; `PumpTitleInput` keeps
// `wait_release` set until none is.
bool release_awaited() {
    for (int b = 0; b < 8; ++b)
        if (pad_down(b)) return true;
    for (int vk : {kPadEnter, kBackspace, kSpace})
        if (key_down(vk)) return true;
    for (int b : {0, 1, 3, 4})
        if (mouse_down(b)) return true;
    return false;
}

// One axis of the stick: -1, 0 or 1 this frame.
int axis_step(axis_state_t& axis, bool connected, LONG value, LONG threshold, double step) {
    // A pad that goes away forgets its timing, so after it returns the first push steps at once.
    if (!connected) {
        axis = axis_state_t{};
        return 0;
    }
    int result = 0;
    // Steps at once, then waits. With a delay of 0.5 and a frame step of 0.25, a held stick steps
    // in frame 1, leaves 0.25 on the timer, reaches 0 in frame 2 and steps again in frame 3, from
    // then on at the repeat interval.
    if (axis.timer == 0.0) {
        if (value <= -threshold || value >= threshold) {
            result = value < 0 ? -1 : 1;
            const auto& d = dunvel::input_services::devices();
            axis.timer = axis.first ? d.repeat_delay : d.repeat_interval;
            axis.first = false;
        } else {
            // Noticed only once the timer has run out, so a stick that dips and returns while it
            // runs goes on repeating without a new delay.
            axis.first = true;
        }
    }
    axis.timer = std::max(axis.timer - step, 0.0);
    return result;
}

}  // namespace

// Makes one target for each item whose click id is not -1. The indexes are those of `targets`, not
// of `items`, because skipped items leave no gap.
bool rebuild_title_cursor_targets(CCursor& cursor, const std::vector<std::unique_ptr<title_item_t>>& items) {
    cursor.targets.clear();
    for (const auto& item : items) {
        if (item->click_id == -1) continue;
        title_cursor_target_t t;
        t.rect = item->screen;
        t.centre_x = (t.rect.left + t.rect.right) / 2;
        t.centre_y = (t.rect.top + t.rect.bottom) / 2;
        t.bound_key = item->click_id == 1001 ? kPageUp : item->click_id == 1002 ? kPageDown : 0;
        cursor.targets.push_back(t);
    }
    // A separate pass, because the neighbour search needs the rectangles of all targets.
    for (size_t i = 0; i < cursor.targets.size(); ++i)
        for (int dir = 0; dir < 4; ++dir) cursor.targets[i].neighbours[dir] = neighbour(cursor.targets, i, dir);
    return !cursor.targets.empty();
}

bool CCursor::OnKey(HWND window, POINT mouse, int32_t key) {
    if (targets.empty()) return false;
    // Bound keys come before the `keys` list, so an item's own key reaches it wherever the pointer
    // is.
    for (const title_cursor_target_t& t : targets)
        if (t.bound_key != 0 && t.bound_key == key) {
            post_click(window, move_to(window, t), kLeftDown, kLeftUp);
            return true;
        }
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) return false;
    // The position in `keys` is the action: 0 to 3 are also the direction numbers of
    // `lies_towards` and `neighbours`, so their order must not change.
    const size_t slot = size_t(found - keys.begin());
    if (slot == 4) {
        post_click(window, mouse, kLeftDown, kLeftUp);
        return true;
    }
    if (slot == 5) {
        post_click(window, mouse, kRightDown, kRightUp);
        return true;
    }
    const int dir = int(slot);
    for (const title_cursor_target_t& t : targets)
        if (inside(t.rect, mouse)) {
            move_to(window, targets[size_t(t.neighbours[dir])]);
            return true;
        }
    // The pointer is over no item here, so there are no stored neighbours to follow; distances are
    // measured from the pointer to the centres.
    int32_t best = -1;
    int64_t best_distance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < targets.size(); ++i) {
        const title_cursor_target_t& t = targets[i];
        if (inside(t.rect, mouse) || !lies_towards(dir, mouse.x, mouse.y, t)) continue;
        const int64_t d = squared(t.centre_x - mouse.x, t.centre_y - mouse.y);
        if (d < best_distance) best_distance = d, best = int32_t(i);
    }
    // Nothing lies that way, so the nearest item in any direction is taken. `targets` is not empty
    // here, so one is found.
    if (best < 0) {
        double nearest = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < targets.size(); ++i) {
            const double dx = double(targets[i].centre_x) - mouse.x, dy = double(targets[i].centre_y) - mouse.y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < nearest) nearest = d, best = int32_t(i);
        }
    }
    move_to(window, targets[size_t(best)]);
    return true;
}

bool CCursor::Home(HWND window, POINT mouse) {
    if (targets.empty()) return false;
    // A pointer already over an item stays where it is, and the answer is false.
    for (const title_cursor_target_t& t : targets)
        if (inside(t.rect, mouse)) return false;
    move_to(window, targets.front());
    return true;
}

double PumpTitleInput(HWND window, double dt) {
    title_state_t& state = TitleState();
    // The manager's latches are cleared before the release test, so they are still zeroed in the
    // frame in which the wait ends.
    if (state.wait_release) {
        if (title_manager_t* m = TitleManager()) m->left_latch = m->right_latch = 0;
        if (!release_awaited()) state.wait_release = 0;
    }
    const DWORD fast_key = GetCustomKey(6);
    const bool fast = key_down(VK_CONTROL) || key_down(0xA2) || key_down(0xA3) ||
                      (fast_key < 256 && fast_key != 0 && key_pressed(int(fast_key))) || pad_down(2);
    const double step = fast ? dt * 10.0 : dt;

    const auto& d = dunvel::input_services::devices();
    // The stick counts from nine tenths of its range, 900 of 1000. The minimum of 1 keeps a
    // centred stick from counting when the range is 0.
    const LONG threshold = std::max<LONG>(LONG(d.axis_max * 9 / 10), 1);
    const bool connected = pad_connected();
    int dx = axis_step(g_axes[0], connected, d.pad.stick_x, threshold, step);
    int dy = axis_step(g_axes[1], connected, d.pad.stick_y, threshold, step);
    // The wheel replaces the stick's vertical step, forward being up, and resets that axis so that
    // its timer does not hold back the next push.
    if (dunvel::input_services::shell().wheel_enabled() && d.wheel_delta != 0) {
        dy = d.wheel_delta > 0 ? -1 : 1;
        g_axes[1] = axis_state_t{};
    }
    // At most one arrow is sent per frame: the axis pushed further wins, and the horizontal one on
    // a tie.
    if (dx != 0 && dy != 0) {
        if (std::labs(d.pad.stick_x) > std::labs(d.pad.stick_y))
            dy = 0;
        else if (std::labs(d.pad.stick_x) < std::labs(d.pad.stick_y))
            dx = 0;
        else
            dy = 0;
    }
    if (dx != 0) (void)PostMessageA(window, kKeyDown, WPARAM(dx < 0 ? kLeft : kRight), 0);
    if (dy != 0) (void)PostMessageA(window, kKeyDown, WPARAM(dy < 0 ? kUp : kDown), 0);

    if (mouse_pressed(0)) (void)PostMessageA(window, kLeftDown, 0, point_lparam(client_mouse()));
    if (mouse_released(0)) (void)PostMessageA(window, kLeftUp, 0, point_lparam(client_mouse()));
    if (mouse_pressed(1)) (void)PostMessageA(window, kRightDown, 0, point_lparam(client_mouse()));
    if (mouse_released(1)) (void)PostMessageA(window, kRightUp, 0, point_lparam(client_mouse()));

    if (pad_pressed(0) || pad_pressed(3) || key_pressed(kPadEnter)) (void)PostMessageA(window, kKeyDown, VK_RETURN, 0);
    if (pad_pressed(1) || pad_pressed(2) || key_pressed(kBackspace) || key_pressed(kSpace))
        (void)PostMessageA(window, kKeyDown, VK_ESCAPE, 0);
    // These are the keys `rebuild_title_cursor_targets` binds to click ids 1001 and 1002.
    if (mouse_pressed(3) || pad_pressed(4) || pad_pressed(6)) (void)PostMessageA(window, kKeyDown, kPageUp, 0);
    if (mouse_pressed(4) || pad_pressed(5) || pad_pressed(7)) (void)PostMessageA(window, kKeyDown, kPageDown, 0);
    return step;
}

void ResetTitleInputPump() { g_axes[0] = g_axes[1] = axis_state_t{}; }
