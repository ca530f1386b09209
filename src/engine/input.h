// The input record: what game code reads of the keyboard, mouse and pads.
//
// Every core owns one input cursor (`input_inf_t::cursor_t`) and updates it at
// the start of every sub-step. The update turns the raw device state of the
// device layer (engine/input_services.h) into direction records with key
// repeat: the keyboard, the left analog stick, the right stick and their
// combination, in which the source in use keeps priority. It also reads the
// trigger axis and counts mouse-wheel notches. The mouse position is polled
// lazily, at most once per update.
//
// Also here: the fast-forward, skip and left/right key tests, the pad state,
// the key stacks that the key configuration fills, and the process-wide
// cursor owner list that decides whose cursor gives the frame's mouse position
// and which mouse cursor kind is shown.
//
// Main thread only.
#pragma once

#include "engine/advance_info.h"
#include "engine/input_services.h"
#include "platform/d3dx9/d3dx9_math.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::input_info {

// One direction as a source reports it.
struct direction_t {
    int source = -1;    // -1 none, 1 keys, 2 analog stick
    int index = -1;     // 0-7 clockwise from up (0 up, 2 right, 4 down, 6 left); -1 none
    int cardinal = -1;  // 0, 2, 4 or 6; -1 none
    int event = 0;      // 2 first press, 1 repeat, -1 held without a repeat due, 0 nothing
    float angle = std::numeric_limits<float>::quiet_NaN();  // radians clockwise from up
    float magnitude = 0.0f;  // 1 for keys, the deflection for sticks
    double next_repeat = std::numeric_limits<double>::infinity();  // input clock time
};

// A value polled at most once per change of `stamp`.
template <class T> struct input_inf_t::updater_t {
    virtual ~updater_t() = default;

    const T& get() {
        if (polled != stamp) {
            polled = stamp;
            poll_mouse();
        }
        return value;
    }
    virtual void poll_mouse() = 0;

    T value{};
    int stamp = 1;   // moved by the owner's every update
    int polled = 0;  // stamp of the last poll
};

// Position (client pixels + 0.5; not a number until the mouse is seen) and
// whether it lies in the viewport.
struct input_inf_t::cursor_t : input_inf_t::updater_t<std::pair<D3DXVECTOR2, bool>> {
    cursor_t();

    // The per-sub-step update; returns the new stamp.
    int update();
    void poll_mouse() override;

    D3DXVECTOR2 position() { return get().first; }
    [[nodiscard]] bool inside() { return get().second; }

    direction_t direction;    // keys and left stick combined
    direction_t keys;
    direction_t stick;        // left analog stick
    direction_t right_stick;
    int trigger_state = -1;   // 2 while the trigger axis is deflected past 0.1, else -1
    float trigger = 0.0f;     // left minus right trigger, -1..1
    int64_t wheel_total = 0;
    int wheel_accumulator = std::numeric_limits<int>::max();  // the largest int: unset
    int wheel_notches = 0;
    int update_count = 1;
    int mouse_moves = 1;
};

using cursor_t = input_inf_t::cursor_t;

// ---- key stacks ----
// Filled by the key configuration; only the top (last) entry of each counts.
// A registrant gives its entry the id after the last entry's (1 for the
// first), so each stack stays sorted by id, and removes it by that id.
struct direction_keys_t {
    BYTE left, up, right, down;  // virtual keys
    int id = 0;
};
struct numpad_keys_t {
    BYTE up_left, up_right, down_right, down_left;
    int id = 0;
};
struct fast_forward_key_t {
    BYTE key;        // virtual key, 0 for none
    int pad_button;  // numbered from 1, 0 for none
    int id = 0;
};
struct key_stacks_t {
    std::vector<direction_keys_t> directions;  // empty: the arrow keys
    std::vector<numpad_keys_t> numpad;         // empty: the numpad keys
    std::vector<fast_forward_key_t> fast_forward;
};
key_stacks_t& key_stacks();

// ---- key tests ----
[[nodiscard]] bool is_fast_forward_held();
[[nodiscard]] bool is_skip_held();
// The virtual key went down between the previous and the current sample.
[[nodiscard]] bool is_vk_triggered(BYTE vk);
// Control or Shift is held as of the last sample: the generic key or either
// hand's (a key event may set only one of them).
[[nodiscard]] bool is_control_held();
[[nodiscard]] bool is_shift_held();
// The other key of a left/right pair (Windows, Shift, Control, Alt keys), or 0.
int paired_key(int key);
// The left-hand key of a pair; every other key unchanged.
int fold_key(int key);
// 0 without an XInput pad; else 3 with its first-button flag, 2 without, only
// the low bit of that while the pad is not analog.
int pad_state();

// ---- cursor owner list ----
struct cursor_position_t {
    float x, y;
    bool inside;
};

// Cores in the order they were brought to the top; the most recent live one
// owns the mouse. Holds the cursor kind requests of each owner, and shows the
// cursor only once the mouse moved (it hides while the mouse rests).
class cursor_owner_list_t {
public:
    // Moves the core's entry to the end (true), or appends one (false).
    // `cursor` belongs to the core and is used only while the core lives.
    bool bring_to_top(std::weak_ptr<const void> core, cursor_t* cursor);
    // Refreshes the owner; without requests, starts tracking the mouse.
    void select();
    // The owner cursor's position, or the system cursor's without an owner.
    cursor_position_t position();
    // Per sub-step, for the core whose record this is; acts only on top.
    void update(const advance_info& record);
    // While the returned token lives (and is the owner's newest live one), its
    // value is the cursor kind.
    [[nodiscard]] std::shared_ptr<int> request_cursor_type(int kind);
    // Drops the owner's expired requests and clears the shown flag, so hover
    // feedback stays hidden until the mouse moves; show_pointer sets it again.
    void hide_pointer();
    void show_pointer();

    int kind() const noexcept { return kind_; }
    [[nodiscard]] bool shown() const noexcept { return shown_; }
    [[nodiscard]] bool tracking() const noexcept { return !std::isnan(tracked_.x); }

private:
    struct entry_t {
        std::weak_ptr<const void> core;
        cursor_t* cursor;
        std::vector<std::weak_ptr<int>> requests;
    };

    entry_t* refresh();
    void purge_expired_requests();
    void apply(int kind);

    std::vector<entry_t> entries_;
    int kind_ = 1;
    bool shown_ = false;
    D3DXVECTOR2 tracked_{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
};

cursor_owner_list_t& cursor_owners();

}  // namespace dunvel::input_info
