/*
 * Turns the raw keyboard, pad and mouse records of the device services into directions with
 * auto-repeat, wheel notches, a pointer position and a cursor kind. The direction rules compare
 * the current records with the previous ones, so both must be up to date before `cursor_t::update`
 * runs. The back entry of each key stack overrides the built-in keys. The owner list takes the
 * pointer position from its newest live owner, and either that owner's cursor requests or the
 * distance moved decides which kind the shell gets.
 */
#include "engine/input.h"

#include "platform/win32/win32_input.h"

#include <algorithm>
#include <cmath>
#include <numbers>

bool DIApplication::IsPadTriggered(unsigned index) const {
    if (index >= 128) return false;
    // Bit 0x80 marks a pressed button; requiring it now and not in the previous record makes a
    // held button trigger once.
    return (pad.joystate.rgbButtons[index] & 0x80) != 0 && (pad_previous.joystate.rgbButtons[index] & 0x80) == 0;
}

void DIApplication::ResetPadState(pad_state_t& record) {
    record = pad_state_t{};
    // A hat value of 0 means pushed up, so a zeroed record alone would read as four hats held up.
    for (DWORD& pov : record.joystate.rgdwPOV) pov = DIPOV_CENTERED;
}

namespace dunvel::input_info {

namespace {

using input_services::devices;
using input_services::shell;

constexpr double degrees = std::numbers::pi / 180.0;

// Counters that skip 0 when they wrap.
int next_stamp(int value) {
    // Added as unsigned because signed overflow is undefined: 2147483647 is followed by
    // -2147483648, and -1 is followed by 1.
    value = static_cast<int>(static_cast<uint32_t>(value) + 1u);
    return value == 0 ? 1 : value;
}

// Key 0 stands for no key and is never held, which lets callers pass the result of `paired_key`
// without testing it.
bool held(const BYTE* keys, int key) { return key > 0 && key < 256 && (keys[key] & 0x80) != 0; }

bool pad_button_held(int index) {
    const auto& d = devices();
    return index >= 0 && index < static_cast<int>(DIApplication::pad_button_count) && (d.pad_buttons[index] & 0x80);
}

// The key state as the direction rules see it: the four direction keys
// (opposites cancel) and the eight numpad directions in index order, which
// count only when exactly one is held and no direction key is.
struct key_snapshot_t {
    bool up = false, right = false, down = false, left = false;
    bool numpad[8] = {};

    bool any_direction() const { return up || right || down || left; }
    int numpad_index() const {
        for (int i = 0; i < 8; ++i) {
            if (numpad[i]) return i;
        }
        return -1;
    }
};

key_snapshot_t snapshot(const BYTE* keys) {
    const auto& stacks = key_stacks();
    // Only the newest entry of each stack counts; with an empty stack the arrow keys or the numpad
    // diagonals apply.
    const direction_keys_t* direction = stacks.directions.empty() ? nullptr : &stacks.directions.back();
    const numpad_keys_t* numpad = stacks.numpad.empty() ? nullptr : &stacks.numpad.back();

    key_snapshot_t s;
    const direction_keys_t arrows{VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN};
    const direction_keys_t& d = direction ? *direction : arrows;
    s.up = held(keys, d.up);
    s.right = held(keys, d.right);
    s.down = held(keys, d.down);
    s.left = held(keys, d.left);
    // Left, right and up together therefore give plain up, not a diagonal.
    if (s.left && s.right) s.left = s.right = false;
    if (s.up && s.down) s.up = s.down = false;

    const numpad_keys_t pad_diagonals{VK_NUMPAD7, VK_NUMPAD9, VK_NUMPAD3, VK_NUMPAD1};
    const numpad_keys_t& n = numpad ? *numpad : pad_diagonals;
    s.numpad[1] = held(keys, n.up_right);
    s.numpad[3] = held(keys, n.down_right);
    s.numpad[5] = held(keys, n.down_left);
    s.numpad[7] = held(keys, n.up_left);
    const direction_keys_t pad_straights{VK_NUMPAD4, VK_NUMPAD8, VK_NUMPAD6, VK_NUMPAD2};
    // When both stacks have an entry, the straight slots read the same keys as the four
    // directions. A single one held then also sets a direction flag and the numpad slots are
    // cleared below, so only the diagonal keys can come through as numpad input.
    const direction_keys_t& straight = direction && numpad ? *direction : pad_straights;
    s.numpad[0] = held(keys, straight.up);
    s.numpad[2] = held(keys, straight.right);
    s.numpad[4] = held(keys, straight.down);
    s.numpad[6] = held(keys, straight.left);

    const int count = static_cast<int>(std::count(std::begin(s.numpad), std::end(s.numpad), true));
    // Numpad 8 and 6 held together thus give no direction at all, while up and right on the
    // direction keys give up-right.
    if (count > 1 || s.any_direction()) std::fill(std::begin(s.numpad), std::end(s.numpad), false);
    return s;
}

void set_none(direction_t& r) {
    // Source -1 tells `cursor_t::update` to try the other device. The index, angle, cardinal and
    // repeat time keep their last values, so readers must check the source first.
    r.source = -1;
    r.event = 0;
    r.magnitude = 0.0f;
}

// First press, then -1 until the first delay has passed, then one repeat per interval.
void repeat(direction_t& r, bool held_before) {
    const auto& d = devices();
    const double now = d.clock;
    // With a delay of 0.5 and an interval of 0.1, a press at 10.0 gives event 2, then -1 up to and
    // including 10.5, then 1 at the first update after it. The next repeat is counted from that
    // update's own time, so a late update doesn't cause a burst.
    if (!held_before) {
        r.event = 2;
        r.next_repeat = now + d.repeat_delay;
    } else if (now > r.next_repeat) {
        r.event = 1;
        r.next_repeat = now + d.repeat_interval;
    } else {
        r.event = -1;
    }
}

void key_rule(direction_t& r, const key_snapshot_t& now, const key_snapshot_t& before) {
    // Each numpad diagonal takes the next cardinal clockwise: up-right (1) gives right (2),
    // up-left (7) gives up (0). Diagonals on the direction keys go to up or down instead.
    static constexpr int numpad_cardinal[8] = {0, 2, 2, 4, 4, 6, 6, 0};
    bool held_before;
    if (const int numpad = now.numpad_index(); numpad >= 0) {
        r.index = numpad;
        r.cardinal = numpad_cardinal[numpad];
        // Any numpad direction held before counts, so sliding from one numpad key to another
        // carries on the repeat; coming from a direction key starts a new press.
        held_before = before.numpad_index() >= 0;
    } else {
        if (!now.any_direction()) {
            set_none(r);
            return;
        }
        int index;
        // Indices run clockwise from up in steps of 45 degrees, so down-right is 3, or 135
        // degrees.
        if (now.up) index = now.right ? 1 : now.left ? 7 : 0;
        else if (now.down) index = now.right ? 3 : now.left ? 5 : 4;
        else index = now.right ? 2 : 6;
        r.index = index;
        r.angle = static_cast<float>(index * (std::numbers::pi / 4.0));
        r.cardinal = now.up ? 0 : now.down ? 4 : now.right ? 2 : 6;
        held_before = before.any_direction();
    }
    repeat(r, held_before);
    r.magnitude = 1.0f;
    r.source = 1;
}

// The sectors are offset by 23 degrees (directions) and 46 degrees (cardinals)
// rather than 22.5 and 45, so the edge between up and up-right lies at 22
// degrees and the one between the up and right cardinals at 44.
void stick_rule(direction_t& r, D3DXVECTOR2 now, D3DXVECTOR2 before) {
    const float magnitude = std::hypot(now.x, now.y);
    // With x as the first argument the angle runs clockwise from up: a stick pushed right, (1, 0),
    // gives 90 degrees.
    double angle = std::atan2(static_cast<double>(now.x), static_cast<double>(now.y));
    // The comparison is negated so that a magnitude that is not a number also ends as no
    // direction.
    if (!(magnitude > 0.4f) || std::isnan(angle)) {
        set_none(r);
        return;
    }
    r.magnitude = magnitude;
    if (angle < 0.0) angle += 2.0 * std::numbers::pi;
    r.angle = static_cast<float>(angle);
    // At 50 degrees the index is floor(73 / 45) = 1 and the cardinal 2 * floor(96 / 90) = 2. At
    // 340 degrees the quotients floor to 8 and 4, and the remainders bring both back to 0, up.
    r.index = static_cast<int>(std::floor((angle + 23.0 * degrees) / (45.0 * degrees))) % 8;
    r.cardinal = 2 * (static_cast<int>(std::floor((angle + 46.0 * degrees) / (90.0 * degrees))) % 4);
    // Only leaving the dead zone counts as a press; turning the stick while it is pushed keeps the
    // repeat running.
    repeat(r, std::hypot(before.x, before.y) > 0.4f);
    r.source = 2;
}

// Negative values over the axis minimum's magnitude, positive ones over the maximum.
float normalise_axis(LONG value) {
    const auto& d = devices();
    // Dividing by the magnitude keeps the sign: with a minimum of -1000, -500 becomes -0.5. Zero
    // is handled apart and needs no division.
    if (value < 0) return static_cast<float>(value) / std::fabs(static_cast<float>(d.axis_min));
    if (value > 0) return static_cast<float>(value) / static_cast<float>(d.axis_max);
    return 0.0f;
}

D3DXVECTOR2 left_stick(const DIApplication::pad_state_t& record) {
    // DirectInput's y axis grows downwards, so it is negated to make up positive, as `stick_rule`
    // expects. XInput's thumb y already points up and is used as it is.
    return {normalise_axis(record.joystate.lX), -normalise_axis(record.joystate.lY)};
}

D3DXVECTOR2 right_thumb(const XINPUT_GAMEPAD& pad) {
    return {static_cast<float>(pad.sThumbRX) / 32767.0f, static_cast<float>(pad.sThumbRY) / 32767.0f};
}

bool in_viewport(input_services::client_point_t point) {
    const auto r = shell().viewport_rect();
    // Right and bottom edges are exclusive, so a point at x equal to `right` is outside.
    return r.left <= point.x && point.x < r.right && r.top <= point.y && point.y < r.bottom;
}

}  // namespace

// ------------------------------------------------------------------ cursor

cursor_t::cursor_t() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN equals nothing, so the first `poll_mouse` takes the position and counts a move wherever
    // the mouse is.
    value = {{nan, nan}, false};
}

int cursor_t::update() {
    update_count = next_stamp(update_count);
    auto& d = devices();

    if (d.xinput) {
        stick_rule(right_stick, right_thumb(d.xinput->current.Gamepad), right_thumb(d.xinput->previous.Gamepad));
        const auto& pad = d.xinput->current.Gamepad;
        // The two triggers share one axis, left positive and right negative: left alone at 51
        // gives 0.2, and equal pressure on both cancels to 0.
        const float axis = (static_cast<float>(pad.bLeftTrigger) - static_cast<float>(pad.bRightTrigger)) / 255.0f;
        if (std::fabs(axis) > 0.1f) {
            trigger = std::clamp(axis, -1.0f, 1.0f);
            trigger_state = 2;
        } else {
            trigger = axis;
            trigger_state = -1;
        }
    } else {
        right_stick = direction_t{};
        trigger_state = -1;
        trigger = 0.0f;
    }

    const D3DXVECTOR2 stick_now = left_stick(d.pad);
    const D3DXVECTOR2 stick_before = left_stick(d.pad_previous);
    stick_rule(stick, stick_now, stick_before);

    const key_snapshot_t keys_now = snapshot(d.keys);
    const key_snapshot_t keys_before = snapshot(d.keys_previous);
    key_rule(keys, keys_now, keys_before);

    // The device that gave the last direction is asked first and the other only when it is idle,
    // so a pushed stick can't take over from a held key, nor a key from a stick.
    if (direction.source == 1) {
        key_rule(direction, keys_now, keys_before);
        if (direction.source == -1) stick_rule(direction, stick_now, stick_before);
    } else {
        stick_rule(direction, stick_now, stick_before);
        if (direction.source == -1) key_rule(direction, keys_now, keys_before);
    }

    if (shell().wheel_enabled() && d.wheel_step > 0) {
        wheel_total += d.wheel_delta;
        // The largest int stands for no running total. The count then starts one reset value on
        // the side opposite to the movement, as it does after a notch.
        if (wheel_accumulator == std::numeric_limits<int>::max()) {
            wheel_accumulator = d.wheel_delta >= 0 ? -d.wheel_reset : d.wheel_reset;
        }
        // Summed in 64 bits so that a large delta can't overflow; a sum kept in the last branch
        // lies within one step of 0 and fits an int.
        const int64_t sum = static_cast<int64_t>(wheel_accumulator) + d.wheel_delta;
        if (sum < -static_cast<int64_t>(d.wheel_step)) {
            wheel_accumulator = d.wheel_reset;
            --wheel_notches;
        } else if (sum > d.wheel_step) {
            // Restarting on the far side makes the next notch the same way take longer. With step
            // 100 and reset 50, deltas of 60 sum to 60 and 120, a notch; from -50 they sum to 10,
            // 70 and 130, the next notch.
            wheel_accumulator = -d.wheel_reset;
            ++wheel_notches;
        } else {
            wheel_accumulator = static_cast<int>(sum);
        }
    }

    stamp = next_stamp(stamp);
    return stamp;
}

void cursor_t::poll_mouse() {
    const auto point = shell().cursor_client_position();
    // Half a pixel is added to point at the pixel's centre.
    const D3DXVECTOR2 seen{static_cast<float>(point.x) + 0.5f, static_cast<float>(point.y) + 0.5f};
    auto& [position, inside] = value;
    // An unmoved mouse changes nothing here: `inside` is worked out again only together with a new
    // position.
    if (seen.x == position.x && seen.y == position.y) return;
    position = seen;
    inside = in_viewport(point);
    mouse_moves = static_cast<int>(static_cast<uint32_t>(mouse_moves) + 1u);
}

// --------------------------------------------------------------- key tests

key_stacks_t& key_stacks() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const stacks = new key_stacks_t;
    return *stacks;
}

int paired_key(int key) {
    switch (key) {
    case VK_LWIN: return VK_RWIN;
    case VK_RWIN: return VK_LWIN;
    case VK_LSHIFT: return VK_RSHIFT;
    case VK_RSHIFT: return VK_LSHIFT;
    case VK_LCONTROL: return VK_RCONTROL;
    case VK_RCONTROL: return VK_LCONTROL;
    case VK_LMENU: return VK_RMENU;
    case VK_RMENU: return VK_LMENU;
    // No partner; `held` answers false for 0.
    default: return 0;
    }
}

int fold_key(int key) {
    switch (key) {
    case VK_RWIN: return VK_LWIN;
    case VK_RSHIFT: return VK_LSHIFT;
    case VK_RCONTROL: return VK_LCONTROL;
    case VK_RMENU: return VK_LMENU;
    default: return key;
    }
}

int pad_state() {
    const auto& d = devices();
    if (!d.xinput) return 0;
    const int state = d.xinput->first_button ? 3 : 2;
    // Gives 0 for no XInput activity, 1 for a button only, 2 for analog only and 3 for both. The
    // held tests below accept a DirectInput button only at 0.
    return d.xinput->analog ? state : state & 1;
}

bool is_fast_forward_held() {
    const auto& d = devices();
    const auto& stack = key_stacks().fast_forward;
    // An entry replaces the Ctrl keys and the default pad button altogether. Its pad button is
    // numbered from 1, with 0 for none, hence the subtraction.
    if (!stack.empty()) {
        const fast_forward_key_t& entry = stack.back();
        if (held(d.keys, entry.key) || held(d.keys, paired_key(entry.key))) return true;
        return entry.pad_button > 0 && pad_button_held(entry.pad_button - 1) && pad_state() == 0;
    }
    if (held(d.keys, VK_LCONTROL) || held(d.keys, VK_RCONTROL)) return true;
    return pad_button_held(1) && pad_state() == 0;
}

bool is_skip_held() {
    const auto& d = devices();
    if (held(d.keys, VK_LCONTROL) || held(d.keys, VK_RCONTROL)) return true;
    if (pad_button_held(1) && pad_state() == 0) return true;
    // Skip mode counts as a held key only while the top process is the script.
    return shell().skip_mode() && shell().top_process_name() == "Script";
}

bool is_control_held() {
    const auto& d = devices();
    return held(d.keys, VK_CONTROL) || held(d.keys, VK_LCONTROL) || held(d.keys, VK_RCONTROL);
}

bool is_shift_held() {
    const auto& d = devices();
    return held(d.keys, VK_SHIFT) || held(d.keys, VK_LSHIFT) || held(d.keys, VK_RSHIFT);
}

bool is_vk_triggered(BYTE vk) {
    const auto& d = devices();
    return (d.keys[vk] & 0x80) != 0 && (d.keys_previous[vk] & 0x80) == 0;
}

// ------------------------------------------------------- cursor owner list

cursor_owner_list_t::entry_t* cursor_owner_list_t::refresh() {
    // Entries of dead cores go first, so the back entry is a live owner. The returned pointer
    // holds only until the list next changes.
    std::erase_if(entries_, [](const entry_t& entry) { return entry.core.expired(); });
    return entries_.empty() ? nullptr : &entries_.back();
}

bool cursor_owner_list_t::bring_to_top(std::weak_ptr<const void> core, cursor_t* cursor) {
    refresh();
    const auto same = [&](const entry_t& entry) {
        // Compares ownership rather than addresses, so two weak pointers match when they share the
        // same owner, and each core keeps a single entry.
        return !entry.core.owner_before(core) && !core.owner_before(entry.core);
    };
    const auto it = std::find_if(entries_.begin(), entries_.end(), same);
    if (it == entries_.end()) {
        entries_.push_back({std::move(core), cursor, {}});
        return false;
    }
    // The whole entry moves, so the core's pending cursor requests survive the change of order;
    // only the cursor pointer is replaced.
    entry_t moved = std::move(*it);
    moved.cursor = cursor;
    entries_.erase(it);
    entries_.push_back(std::move(moved));
    return true;
}

void cursor_owner_list_t::select() {
    const entry_t* owner = refresh();
    // While the owner has requests, they decide the cursor and no new reference point is taken.
    if (owner && !owner->requests.empty()) return;
    const cursor_position_t now = position();
    tracked_ = {now.x, now.y};
}

cursor_position_t cursor_owner_list_t::position() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        // The cursor is a raw pointer read on the strength of its core being alive, so it must
        // live at least as long as that core.
        if (it->core.expired()) continue;
        const auto& [where, inside] = it->cursor->get();
        return {where.x, where.y, inside};
    }
    const auto point = shell().cursor_client_position();
    return {static_cast<float>(point.x) + 0.5f, static_cast<float>(point.y) + 0.5f, in_viewport(point)};
}

void cursor_owner_list_t::apply(int kind) {
    kind_ = kind;
    shell().SetCursorKind(kind);
}

void cursor_owner_list_t::update(const advance_info& record) {
    if (!record.on_top) return;
    entry_t* owner = refresh();
    if (!record.running) {
        // Paused: the normal cursor, and movement is measured afresh from here.
        if (tracking()) {
            const cursor_position_t now = position();
            tracked_ = {now.x, now.y};
        }
        apply(1);
        shown_ = false;
        return;
    }
    if (owner && !owner->requests.empty()) {
        // The reference point follows the pointer while requests rule, so movement made in that
        // time doesn't count afterwards.
        if (tracking()) {
            const cursor_position_t now = position();
            tracked_ = {now.x, now.y};
        }
        // The newest request still alive wins. Its token is read at every update, so the holder
        // can change the kind by writing to it; kind 0 counts as not shown.
        for (auto it = owner->requests.rbegin(); it != owner->requests.rend(); ++it) {
            if (const auto token = it->lock()) {
                shown_ = *token != 0;
                apply(*token);
                return;
            }
        }
        // Every request has expired. If the last state was not shown, the current position becomes
        // the reference, and the pointer has to move before it appears.
        owner->requests.clear();
        if (!shown_) select();
    }
    if (tracking()) {
        const cursor_position_t now = position();
        const float dx = now.x - tracked_.x;
        const float dy = now.y - tracked_.y;
        // The squared distance is held against 4 pixels squared: a move of (3, 2) gives 13 and
        // keeps kind 0, while (4, 0) gives 16 and brings back kind 1, provided the pointer is
        // inside the viewport.
        if (!now.inside || dx * dx + dy * dy < 16.0f) {
            apply(0);
        } else {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            tracked_ = {nan, nan};
            shown_ = true;
            apply(1);
        }
    }
}

void cursor_owner_list_t::purge_expired_requests() {
    if (entry_t* owner = refresh()) {
        std::erase_if(owner->requests, [](const std::weak_ptr<int>& token) { return token.expired(); });
    }
}

void cursor_owner_list_t::hide_pointer() {
    purge_expired_requests();
    // Only the flag changes; the shell gets its cursor kind from `update`.
    shown_ = false;
}

void cursor_owner_list_t::show_pointer() {
    purge_expired_requests();
    shown_ = true;
}

std::shared_ptr<int> cursor_owner_list_t::request_cursor_type(int kind) {
    auto token = std::make_shared<int>(kind);
    // The list keeps a weak reference, so the request lasts as long as the caller holds the token
    // and ends when it is dropped. Without an owner the token is still returned but has no effect.
    if (entry_t* owner = refresh()) owner->requests.push_back(token);
    return token;
}

cursor_owner_list_t& cursor_owners() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new cursor_owner_list_t;
    return *list;
}

}  // namespace dunvel::input_info
