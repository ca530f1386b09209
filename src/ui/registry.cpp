/*
 * Keeps the live widgets in one front-to-back list and runs their frame from it. Widgets join in
 * their constructor and leave in their destructor; calls that change order or group mark a change,
 * and Refresh then settles the order and reports focus. UpdateAll turns device state into queued
 * events and hands them, front first, to enabled widgets of the front group that were drawn in the
 * previous frame. DrawAll goes back to front and stamps what it draws, which is what lets a widget
 * take input later. One balloon at a time waits out its delay in the update and goes when the
 * menus change.
 */
#include "ui/registry.h"

#include "device/input_devices.h"
#include "device/texture.h"
#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "ui/draw_state.h"
#include "ui/grid_menu.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

namespace menu2 {

namespace {

// Presses of the keys counted between two frames beyond the one the held
// state shows: each goes to the menus as a press of its own, one a frame,
// so a menu a press opens takes the next.
int32_t g_pending_presses[25] = {};

// A deadline that is not reached: `now >= infinity` stays false. Together with a state above 0 it
// marks a long cancel as spent.
constexpr double infinity = std::numeric_limits<double>::infinity();

// A function-local static is built on first use, so another file's static initialiser can register
// services whatever the order of initialisation.
dunvel::hook_slot<registry_services_i*>& registered_services() {
    static dunvel::hook_slot<registry_services_i*> slot{"ui/registry.registry_services"};
    return slot;
}

// Guards the weak pointer below and the state and deadline behind it. It is not recursive: code
// called while it is held, such as `UsesLongCancel` inside `OfferLongCancel`, must not call the
// three long cancel functions.
std::mutex& long_cancel_lock() {
    static std::mutex lock;
    return lock;
}

// Weak on purpose: the holders own the state, so it ends when the last of them lets go and the
// next attach starts a fresh one.
std::weak_ptr<CWidget::CLongCancel>& live_long_cancel() {
    static std::weak_ptr<CWidget::CLongCancel> live;
    return live;
}

// The number given to the latest balloon request. 0 is kept to mean no balloon, so the counter
// skips it when it wraps.
uint32_t& balloon_request_counter() {
    static uint32_t counter = 0;
    return counter;
}

bool held(BYTE state) { return (state & 0x80) != 0; }

// A render state set for the stencil passes and put back afterwards.
class state_restore_t {
public:
    // The read can fail. `read_` then stays false and the destructor leaves the device alone
    // instead of writing the 0 in `saved_`. The device must outlive this object.
    state_restore_t(IDirect3DDevice9* d, D3DRENDERSTATETYPE type) : d_(d), type_(type) {
        read_ = SUCCEEDED(d->GetRenderState(type, &saved_));
    }
    ~state_restore_t() {
        if (read_) d_->SetRenderState(type_, saved_);
    }
    // Not copyable, since a copy would put the saved value back a second time, at the end of its
    // own scope.
    state_restore_t(const state_restore_t&) = delete;
    state_restore_t& operator=(const state_restore_t&) = delete;

private:
    IDirect3DDevice9* d_;
    D3DRENDERSTATETYPE type_;
    DWORD saved_ = 0;
    bool read_ = false;
};

}  // namespace

// ------------------------------------------------------------ services

void registry_services_i::set_cursor_kind(int32_t kind) {
    cursor_kind_ = kind;
    dunvel::input_services::shell().SetCursorKind(kind);
}

registry_services_i* set_registry_services(registry_services_i* services) { return registered_services().set(services); }

// Callers get a usable reference even when nothing is registered, or after null was registered: a
// single default-built object answers then.
registry_services_i& registry_services() {
    if (registered_services().get()) return *registered_services().get();
    static registry_services_i stand_in;
    return stand_in;
}

// The balloon goes to the services registered when it is destroyed, not to those that created it,
// so the registration should not change while a balloon is alive.
void CBalloonDeleter::operator()(CBalloon* balloon) const noexcept {
    if (balloon) registry_services().destroy_balloon(balloon);
}

// ---------------------------------------------------------- long cancel

void AttachLongCancel(std::shared_ptr<CWidget::CLongCancel>& holder, bool attach) {
    std::lock_guard lock(long_cancel_lock());
    if (!attach) {
        holder.reset();
        return;
    }
    // The first holder creates the state and later ones join it, so all of them share one
    // countdown.
    std::shared_ptr<CWidget::CLongCancel> live = live_long_cancel().lock();
    if (!live) {
        live = std::make_shared<CWidget::CLongCancel>();
        // State 0 means no release has been seen yet. A cancel already held at this moment turns
        // it to 1 with the deadline still infinite, which reads as spent, so that hold does not
        // start a countdown.
        live->state = 0;
        live->deadline = infinity;
        live_long_cancel() = live;
    }
    holder = std::move(live);
}

void SpendLongCancel() {
    std::lock_guard lock(long_cancel_lock());
    if (std::shared_ptr<CWidget::CLongCancel> live = live_long_cancel().lock()) {
        // This pair reads as spent in `OfferLongCancel`, so the present hold cannot fire. Letting
        // go sets the state to -1, and the next press gets a new half second.
        live->state = 1;
        live->deadline = infinity;
    }
}

std::shared_ptr<CWidget::CLongCancel> LiveLongCancel() {
    std::lock_guard lock(long_cancel_lock());
    // Null when nobody is attached. The returned pointer keeps the state alive for as long as the
    // caller has it.
    return live_long_cancel().lock();
}

// -------------------------------------------------------------- widget

CWidget::CWidget(float x, float y) : position{x, y} {
    std::lock_guard lock(GetLock());
    CWidgets& r = CWidgets::GetInstance();
    // The front is read before `Add`, so the new widget joins the group of the widget that was in
    // front so far, or group 1 in an empty list.
    CWidget* front = r.front();
    group = front ? front->group : 1;
    // The counter goes back to the group just joined: with the front in group 3 it becomes 3, and
    // the next `NewGroup` hands out 4.
    r.group_counter = group;
    // Gives `ServePointerWarps` two more frames with drawn widgets in which to find one that wants
    // the pointer.
    r.warp_retries = 2;
    creation_number = ++r.creation_counter;
    ++r.live_widgets;
    r.Add(this);
}

CWidget::~CWidget() {
    std::lock_guard lock(GetLock());
    CWidgets& r = CWidgets::GetInstance();
    r.Remove(this);
    // The registry keeps plain pointers to the focused widget and the cursor owner. They are
    // cleared here so that no later frame calls into a destroyed widget.
    if (r.focused == this) r.focused = nullptr;
    if (r.cursor_owner == this) r.cursor_owner = nullptr;
    // With the last widget gone the creation numbers start at 1 again. They order the menus in
    // `neighbour`, so they must not restart while a widget is alive.
    if (--r.live_widgets == 0) r.creation_counter = 0;
}

bool CWidget::IsFront() { return CWidgets::GetInstance().front() == this; }

bool CWidget::IsGroupTop() {
    std::lock_guard lock(GetLock());
    const CWidgets& r = CWidgets::GetInstance();
    for (size_t i = 0; i < r.size(); ++i) {
        if (r.at(i) != this) continue;
        // Compares with the next widget towards the front, which relies on a group's members lying
        // side by side: with groups 3, 3, 1 the widgets at 0 and 2 are tops. A widget not in the
        // list gives false.
        return i == 0 || r.at(i - 1)->group != group;
    }
    return false;
}

// ------------------------------------------------------------ registry

CWidgets& CWidgets::GetInstance() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const registry = new CWidgets;
    return *registry;
}

// Returns a reference to the pointer itself, so callers both read and assign the capture through
// it.
capture_t*& CWidgets::capture() {
    static capture_t* holder = nullptr;
    return holder;
}

bool CWidgets::ReleaseCapture(const capture_t* owner) {
    std::lock_guard lock(GetLock());
    // An owner that has already lost the capture cannot take it from the present one. A null owner
    // succeeds when nothing is captured.
    if (capture() != owner) return false;
    capture() = nullptr;
    return true;
}

void CWidgets::reset_for_test() {
    std::lock_guard lock(GetLock());
    // The widget list, the live count and the creation counter are left as they are, because
    // widgets still alive depend on them.
    group_counter = 1;
    focused = nullptr;
    minimum_group = 0;
    events.clear();
    active = true;
    wheel_accumulator = 0;
    std::fill(std::begin(key_state), std::end(key_state), 0);
    std::fill(std::begin(g_pending_presses), std::end(g_pending_presses), 0);
    std::fill(std::begin(next_repeat), std::end(next_repeat), 0.0);
    last_pointer[0] = last_pointer[1] = 0;
    cursor_owner = nullptr;
    pointer_over_menu = false;
    force_move = false;
    auto_move_cooldown = 0;
    warp_retries = 0;
    // 0 makes the next `DrawAll` that has widgets and a device ask for the depth format again.
    stencil_probe = 0;
    stencil_maximum = 0;
    pending_balloon.reset();
    shown_balloon.reset();
    shown_balloon_number = 0;
    balloon_change_stamp = 0;
    stamps_ = {};
    clock_ = 0.0;
}

void CWidgets::Refresh() {
    if (needs_refresh_) {
        Sort();
    } else {
        UpdateFocus();
    }
}

void CWidgets::Sort() {
    std::lock_guard lock(GetLock());
    // Cleared before the focus callbacks run, so a flag set again inside one of them survives
    // until the next `Refresh`. `UpdateFocus` takes the same lock again, so that lock has to be
    // recursive.
    needs_refresh_ = false;
    apply_order();
    UpdateFocus();
}

void CWidgets::UpdateFocus() {
    std::lock_guard lock(GetLock());
    if (entries_.empty()) {
        focused = nullptr;
        return;
    }
    CWidget* f = front();
    // The size is read again on each turn because `OnGroupActive` may add or remove widgets. Only
    // a widget whose flag differs is called, so repeated updates stay quiet.
    for (size_t i = 0; i < entries_.size(); ++i) {
        CWidget* w = entries_[i].item;
        const bool in_front_group = w->group == f->group;
        if (w->group_active != in_front_group) {
            w->group_active = in_front_group;
            w->OnGroupActive(in_front_group);
        }
    }
    if (f != focused) {
        CWidget* previous = focused;
        // Stored before the callbacks, so an update nested in one of them already sees the new
        // focus. The old widget is told first, and only if it is still in the list.
        focused = f;
        if (previous && Contains(previous)) previous->OnFocus(false);
        f->OnFocus(true);
    }
}

void CWidgets::move_to_front(CWidget* menu) {
    const auto it = find(menu);
    if (it == entries_.end() || it == entries_.begin()) return;
    // Copied before the erase, which invalidates the iterator. The others keep their relative
    // order: A B C with C moved gives C A B. Callers mark the change themselves.
    const entry_t entry = *it;
    entries_.erase(it);
    entries_.push_front(entry);
}

bool CWidgets::Locate(CWidget* menu) {
    std::lock_guard lock(GetLock());
    ClearBalloon();
    // A null or unknown widget, or one already in front, needs no move and counts as success. Only
    // a listed, disabled widget behind the front gives false. The balloon is gone in all these
    // cases.
    if (!menu || !Contains(menu) || front() == menu) return true;
    if (!menu->IsEnabled()) return false;
    move_to_front(menu);
    mark_changed();
    return true;
}

void CWidgets::RaiseFirstEnabled() {
    std::lock_guard lock(GetLock());
    for (size_t i = 0; i < entries_.size(); ++i) {
        CWidget* w = entries_[i].item;
        // Takes the enabled widget nearest the front: with A disabled, A B C becomes B A C. When
        // none is enabled the order stays, yet the change is still marked.
        if (!w->IsEnabled()) continue;
        if (i != 0) move_to_front(w);
        break;
    }
    ClearBalloon();
    mark_changed();
}

void CWidgets::NewGroup(CWidget* menu) {
    std::lock_guard lock(GetLock());
    ++group_counter;
    // Only this widget gets the new number; the rest of its former group stay where they were,
    // unlike in `ActivateGroup`. With null just the counter rises.
    if (menu) menu->group = group_counter;
    ClearBalloon();
    mark_changed();
}

void CWidgets::ActivateGroup(CWidget* menu) {
    std::lock_guard lock(GetLock());
    ++group_counter;
    if (menu) {
        // Kept aside because the loop overwrites `menu->group` when it reaches the menu itself.
        // With A and B in group 1 and the counter raised to 3, both end up in group 3.
        const uint32_t old_group = menu->group;
        for (entry_t& e : entries_) {
            if (e.item->group == old_group) e.item->group = group_counter;
        }
        // A disabled menu still has its group renumbered, but is not itself moved to the head of
        // the list.
        if (menu->IsEnabled()) move_to_front(menu);
    }
    ClearBalloon();
    mark_changed();
}

namespace {

// Among the enabled grid menus of the menu's group, the next (or previous)
// by creation number, wrapping; the menu itself when there is none.
CWidget* neighbour(CWidgets& r, CWidget* menu, bool next) {
    // `best` is the closest number beyond the menu's own, `wrap` the far end to start over from.
    // Among 2, 5 and 9, next from 5 is 9; next from 9 finds no `best` and wraps to 2.
    CWidget* best = nullptr;
    CWidget* wrap = nullptr;
    const uint32_t own = menu->creation_number;
    for (size_t i = 0; i < r.size(); ++i) {
        CWidget* w = r.at(i);
        if (w == menu || !dynamic_cast<CMenu2*>(w) || !w->IsEnabled() || w->group != menu->group) continue;
        const uint32_t n = w->creation_number;
        if (next) {
            if (n > own && (!best || n < best->creation_number)) best = w;
            if (!wrap || n < wrap->creation_number) wrap = w;
        } else {
            if (n < own && (!best || n > best->creation_number)) best = w;
            if (!wrap || n > wrap->creation_number) wrap = w;
        }
    }
    if (best) return best;
    return wrap ? wrap : menu;
}

}  // namespace

CWidget* CWidgets::FocusNextMenu(CWidget* menu) {
    std::lock_guard lock(GetLock());
    if (!menu) menu = front();
    if (!menu) return nullptr;
    // The result can be the menu itself when it has no enabled companion. It is returned whether
    // or not `Locate` could bring it to the front.
    CWidget* result = neighbour(*this, menu, true);
    Locate(result);
    return result;
}

CWidget* CWidgets::FocusPreviousMenu(CWidget* menu) {
    std::lock_guard lock(GetLock());
    if (!menu) menu = front();
    if (!menu) return nullptr;
    CWidget* result = neighbour(*this, menu, false);
    Locate(result);
    return result;
}

void CWidgets::ResetInput() {
    // UpdateAll comes here in every frame with an empty list, but the work is done once: the flag
    // stays false until widgets are back.
    if (!active) return;
    active = false;
    wheel_accumulator = dunvel::input_services::devices().wheel_reset;
    // 0 is neither up (1) nor pressed (2), so a key still held when menus return gives no press or
    // repeat until it has been seen up.
    std::fill(std::begin(key_state), std::end(key_state), 0);
    std::fill(std::begin(g_pending_presses), std::end(g_pending_presses), 0);
    events.clear();
    // The first frame with widgets then gets a move event even if the pointer stood still, so a
    // menu that opens under it learns of it.
    force_move = true;
    if (pointer_over_menu) {
        pointer_over_menu = false;
        if (registry_services().cursor_kind() == 2) ClearHoverCursor();
    }
}

// ------------------------------------------------------------ balloons

void CWidgets::ClearBalloon() {
    // Drops both the waiting and the shown balloon. With the number at 0, a later
    // `WithdrawBalloon` for either of them finds nothing to remove.
    pending_balloon.reset();
    shown_balloon.reset();
    shown_balloon_number = 0;
}

uint32_t CWidgets::RequestBalloon(const std::string& text, float x, float y, const balloon_options_t& options) {
    std::lock_guard lock(GetLock());
    // Comes before the test below, so a request with empty text, or with balloons switched off,
    // still takes the previous balloon away and returns 0.
    ClearBalloon();
    registry_services_i& services = registry_services();
    if (!services.balloon_enable() || text.empty()) return 0;
    // The factory runs later, from `RunBalloonTimer`, so it holds its own copies of the text and
    // options and looks the services up again at that time.
    auto factory = [text, options](long bx, long by) -> balloon_ptr {
        TextureScaleGuard divisor(1);
        registry_services_i& s = registry_services();
        balloon_ptr made(s.create_balloon(text, bx, by, options.plain ? 0u : 0x8000000u, options.font_kind));
        if (made && options.placement == 1) s.add_balloon_flags(made.get(), 0x1000000);
        if (made && options.placement == 2) s.add_balloon_flags(made.get(), 0x2000000);
        return made;
    };
    uint32_t& counter = balloon_request_counter();
    if (++counter == 0) counter = 1;
    const int32_t ms = services.balloon_time();
    // Milliseconds become seconds, so 500 waits 0.5; a negative time counts as no delay and shows
    // at the next timer run.
    pending_balloon = std::make_unique<BalloonRequest>(
        BalloonRequest{counter, std::move(factory), x, y, ms < 0 ? 0.0 : double(ms) / 1000.0});
    // Done before the stamp is taken, because a change marked during the refresh would otherwise
    // make the timer drop the request just made.
    if (needs_refresh_) Refresh();
    balloon_change_stamp = change_;
    return counter;
}

void CWidgets::WithdrawBalloon(uint32_t number) {
    std::lock_guard lock(GetLock());
    // 0 also stands for nothing shown, so without this test it would match `shown_balloon_number`
    // and clear a balloon still waiting.
    if (number == 0) return;
    if (shown_balloon_number == number) {
        ClearBalloon();
    } else if (pending_balloon && pending_balloon->number == number) {
        pending_balloon.reset();
    }
}

// -------------------------------------------------------------- update

void CWidgets::PushWheelEvent(Input_ID id) {
    const uint32_t repeat = key_state[id] == 2 ? EVENT_REPEAT : 0u;
    // Press and release go out together, since the wheel ids are not among the held ones and the
    // release step would not end them.
    queue(id, modifiers_ | EVENT_PRESS | repeat, pointer_[0], pointer_[1]);
    queue(id, modifiers_, pointer_[0], pointer_[1]);
}

void CWidgets::DispatchEvent(const InputEvent& event, uint32_t front_group, CWidget*& hover) {
    uint32_t result = 0;
    VisitAll(direction_t::front_to_back, [&](CWidget* w) {
        // Keeps a widget owned by a shared pointer alive through its own `Input`, even if handling
        // the event drops the last other owner.
        std::shared_ptr<CWidget> strong = w->weak_from_this().lock();
        // The stamp test keeps events from a menu that has not been drawn yet, such as one opened
        // by an earlier event of this frame.
        if (w->IsEnabled() && w->group == front_group && w->draw_stamp == stamps_.previous) {
            result = w->Input(event, result) | RESULT_DELIVERED;
        }
        // A widget not owned by a shared pointer may have gone in its Input.
        const bool alive = strong || Contains(w);
        if (result & RESULT_MOUSE_OVER) {
            pointer_over_menu = true;
            if (!hover && alive && w->ChangeMouseCursor) hover = w;
        }
        return (result & RESULT_CONSUMED) == 0;
    });
}

void CWidgets::SetHoverCursor(CWidget* candidate) {
    registry_services_i& services = registry_services();
    // `cursor_owner` is a plain pointer, so it is checked before anything is called through it.
    if (cursor_owner && !hook_alive(cursor_owner)) cursor_owner = nullptr;
    if (candidate) {
        if (cursor_owner && cursor_owner != candidate && cursor_owner->ChangeMouseCursor) {
            cursor_owner->ChangeMouseCursor(false);
        }
        cursor_owner = candidate;
        // A hook that returns true has dealt with the cursor itself; otherwise kind 1 is set. The
        // former owner was told false just before, so leaving comes ahead of entering.
        const bool kept = candidate->ChangeMouseCursor && candidate->ChangeMouseCursor(true);
        if (!kept) services.set_cursor_kind(1);
        return;
    }
    // Reached when the pointer is over a menu but the last event named no widget, as in a frame
    // without events. The present owner is asked again, so its cursor stays.
    const bool kept = cursor_owner && cursor_owner->ChangeMouseCursor && cursor_owner->ChangeMouseCursor(true);
    if (!kept) services.set_cursor_kind(1);
}

void CWidgets::ClearHoverCursor() {
    registry_services_i& services = registry_services();
    CWidget* owner = cursor_owner && hook_alive(cursor_owner) ? cursor_owner : nullptr;
    // Cleared before the hook is called, so a hook that leads back here does not find itself as
    // owner again.
    cursor_owner = nullptr;
    const bool kept = owner && owner->ChangeMouseCursor && owner->ChangeMouseCursor(false);
    if (!kept) services.set_cursor_kind(1);
}

namespace {

// The stick's direction, one of four, once it leans at least half way.
void stick_direction(const DIApplication& in, bool stick[5]) {
    // Scales each side by its own limit to -1..1: -500 with a minimum of -1000 gives -0.5. A side
    // without range gives 0 instead of a division by zero.
    const auto axis = [&in](LONG v) {
        if (v < 0) return in.axis_min < 0 ? double(v) / -double(in.axis_min) : 0.0;
        return in.axis_max > 0 ? double(v) / double(in.axis_max) : 0.0;
    };
    const double x = axis(in.pad.stick_x), y = axis(in.pad.stick_y);
    if (std::hypot(x, y) >= 0.5) {
        double a = std::atan2(y, x);
        // Moves the angle into 0 to 2 pi so plain ranges do. Positive y is down: straight up, y =
        // -1, gives -pi/2, then 3 pi/2, which lies between five and seven quarters of pi. Right
        // spans the wrap and is what remains.
        if (a < 0.0) a += 2.0 * std::numbers::pi;
        const double q = std::numbers::pi / 4.0;
        if (a >= q && a < 3.0 * q) {
            stick[INPUT_DOWN] = true;
        } else if (a >= 3.0 * q && a < 5.0 * q) {
            stick[INPUT_LEFT] = true;
        } else if (a >= 5.0 * q && a < 7.0 * q) {
            stick[INPUT_UP] = true;
        } else {
            stick[INPUT_RIGHT] = true;
        }
    }
}

// The menu ids held this frame, from the keys, the pad, the stick and the
// mouse; two opposite ids held together cancel out.
void held_ids(const DIApplication& in, const bool stick[5], bool shift, bool down[25]) {
    const auto key = [&in](int vk) { return held(in.keys[vk]); };
    const auto pad = [&in](int b) { return held(in.pad_buttons[b]); };
    down[INPUT_UP] = key(0x26) || key(0x68) || stick[INPUT_UP];
    down[INPUT_DOWN] = key(0x28) || key(0x62) || stick[INPUT_DOWN];
    down[INPUT_LEFT] = key(0x25) || key(0x64) || stick[INPUT_LEFT];
    down[INPUT_RIGHT] = key(0x27) || key(0x66) || stick[INPUT_RIGHT];
    // Shift applies to the key alone; the pad and mouse buttons page up and down with or without
    // it.
    down[INPUT_PAGE_UP] = (key(0x21) && !shift) || pad(4) || held(in.mouse_buttons[4]);
    down[INPUT_PAGE_DOWN] = (key(0x22) && !shift) || pad(5) || held(in.mouse_buttons[3]);
    down[INPUT_PAGE_LEFT] = key(0x21) && shift;
    down[INPUT_PAGE_RIGHT] = key(0x22) && shift;
    down[INPUT_FIRST_ROW] = key(0x24) && !shift;
    down[INPUT_LAST_ROW] = key(0x23) && !shift;
    down[INPUT_FIRST_COLUMN] = key(0x24) && shift;
    down[INPUT_LAST_COLUMN] = key(0x23) && shift;
    down[INPUT_PREV_MENU] = (key(0x09) && shift) || pad(6);
    down[INPUT_NEXT_MENU] = (key(0x09) && !shift) || pad(7);
    down[INPUT_DECIDE] = key(0x0D) || key(0xC3) || pad(0) || pad(3);
    down[INPUT_CANCEL] = key(0x1B) || key(0x08) || key(0x20) || pad(1) || pad(2);
    down[INPUT_MOUSE_LEFT] = held(in.mouse_buttons[0]);
    down[INPUT_MOUSE_RIGHT] = held(in.mouse_buttons[1]);
    // Relies on opposite ids being neighbours with the odd one first: 1 and 2, 3 and 4, then from
    // 9 and 10 up to 21 and 22. A cancelled pair looks let go to the later steps, so an id already
    // pressed gets its release.
    for (int a = 1; a <= 21; a += 2) {
        if (a == 5) a = 9;  // the scroll ids are never held
        if (down[a] && down[a + 1]) down[a] = down[a + 1] = false;
    }
}

// The presses of the keys `vks` since the poll before, as the input devices
// counted them; 0 where the devices count no presses.
int32_t counted_presses(std::initializer_list<int> vks) {
    const DIApp* app = DIApp::instance();
    // The counts belong to the `DIApp` instance. If the services supply another device object, its
    // key states would not match these counts, so none are used.
    if (!app || &dunvel::input_services::devices() != static_cast<const DIApplication*>(app)) return 0;
    int32_t sum = 0;
    for (const int vk : vks) sum += app->key_presses[vk];
    return sum;
}

}  // namespace

void CountedMenuPresses(bool shift, int32_t count[25]) {
    const auto n = counted_presses;
    // The key lists and the Shift split must agree with `held_ids`. Only the entries for the
    // present Shift state are written, so the caller passes a zeroed array; pad, stick and mouse
    // presses are not counted.
    count[INPUT_UP] = n({0x26, 0x68});
    count[INPUT_DOWN] = n({0x28, 0x62});
    count[INPUT_LEFT] = n({0x25, 0x64});
    count[INPUT_RIGHT] = n({0x27, 0x66});
    count[shift ? INPUT_PAGE_LEFT : INPUT_PAGE_UP] = n({0x21});
    count[shift ? INPUT_PAGE_RIGHT : INPUT_PAGE_DOWN] = n({0x22});
    count[shift ? INPUT_FIRST_COLUMN : INPUT_FIRST_ROW] = n({0x24});
    count[shift ? INPUT_LAST_COLUMN : INPUT_LAST_ROW] = n({0x23});
    count[shift ? INPUT_PREV_MENU : INPUT_NEXT_MENU] = n({0x09});
    count[INPUT_DECIDE] = n({0x0D, 0xC3});
    count[INPUT_CANCEL] = n({0x1B, 0x08, 0x20});
}

// Pointer warps of menus drawn in the previous frame: the first enabled one
// of the front group serves it; retried while menus are drawn without one.
void CWidgets::ServePointerWarps() {
    if (warp_retries <= 0 || !front()) return;
    const uint32_t g = front()->group;
    bool drawn = false, served = false;
    VisitAll(direction_t::front_to_back, [&](CWidget* w) {
        if (w->draw_stamp != stamps_.previous) return true;
        drawn = true;
        if (w->warp_request != 0 && w->IsEnabled() && w->group == g) {
            served = true;
            // `served` is already set, so the retries end even if the warp fails. A false result
            // merely lets the next matching widget further back try.
            if (w->WarpMouse(w->warp_request == 2, w->warp_forced)) return false;
        }
        return true;
    });
    if (served) {
        warp_retries = 0;
    } else if (drawn) {
        // Frames in which nothing was drawn do not use up a retry.
        --warp_retries;
    }
    if (warp_retries <= 0) {
        // Requests left over are dropped, so an old one is not carried out when a new widget
        // renews the retries.
        for (entry_t& e : entries_) e.item->warp_request = 0;
    }
}

// A held cancel that fires once after half a second, for a front menu that
// uses it; true while the front menu takes its cancel that way.
bool CWidgets::OfferLongCancel(const bool down[25], double now) {
    bool long_cancel = false;
    std::lock_guard cancel_lock(long_cancel_lock());
    std::shared_ptr<CWidget::CLongCancel> l = live_long_cancel().lock();
    if (l) {
        const bool spent = l->state > 0 && (std::isinf(l->deadline) || std::isnan(l->deadline));
        // Worked out before the state changes below. In the frame of a short press's release the
        // deadline is still finite, so this is true and the release step can send the cancel it
        // held back.
        long_cancel = front() && front()->UsesLongCancel() && !spent;
        if (down[INPUT_CANCEL] || down[INPUT_MOUSE_RIGHT]) {
            // Only a press that follows a seen release starts the countdown: pressed at 10.0, it
            // is due from 10.5 on.
            if (l->state < 0) l->deadline = now + 0.5;
            l->state = 1;
            // Only while the front menu uses it, so other menus never see a second cancel.
            if (long_cancel && now >= l->deadline) {
                if (down[INPUT_CANCEL]) {
                    queue(INPUT_CANCEL, modifiers_ | EVENT_PRESS, pointer_[0], pointer_[1]);
                } else {
                    queue(INPUT_MOUSE_RIGHT, modifiers_ | EVENT_PRESS, pointer_[0], pointer_[1]);
                    queue(INPUT_MOUSE_RIGHT, modifiers_, pointer_[0], pointer_[1]);
                }
                // 0 makes the later steps ignore the key until it is up. Left as held back, it
                // could send a second cancel on release.
                key_state[INPUT_CANCEL] = 0;
                key_state[INPUT_MOUSE_RIGHT] = 0;
                // Fired once: spent until the key is released.
                l->deadline = infinity;
            }
        } else {
            if (l->state > 0) l->deadline = infinity;
            l->state = -1;
        }
    }
    return long_cancel;
}

// A requested balloon shows once its delay has run, and leaves when the menus
// change or balloons are switched off.
void CWidgets::RunBalloonTimer(double dt) {
    std::lock_guard lock(GetLock());
    registry_services_i& services = registry_services();
    const bool enabled = services.balloon_enable();
    if (pending_balloon) {
        pending_balloon->delay -= dt;
        if (pending_balloon->delay <= 0.0) {
            if (enabled) {
                // Adding a half before the cut to whole pixels rounds positions from 0 up: 10.6
                // becomes 11.
                shown_balloon = pending_balloon->factory(long(pending_balloon->anchor_x + 0.5f),
                                                         long(pending_balloon->anchor_y + 0.5f));
                if (shown_balloon) services.add_balloon_flags(shown_balloon.get(), 4);
            } else {
                shown_balloon.reset();
            }
            shown_balloon_number = shown_balloon ? pending_balloon->number : 0;
            pending_balloon.reset();
            // The stamp is renewed, so changes marked while the balloon was waiting or being made
            // do not count against the one now shown.
            balloon_change_stamp = change_;
        }
    }
    if ((shown_balloon || pending_balloon) && (change_ != balloon_change_stamp || !enabled)) ClearBalloon();
}

void CWidgets::UpdateAll(double dt) {
    registry_services_i& services = registry_services();
    // Time here is the sum of the frame steps, so key repeats and the long cancel follow the `dt`
    // passed in and not the wall clock.
    clock_ += dt;
    const double now = clock_;
    // 1
    if (services.auto_move_running()) auto_move_cooldown = 2;
    // 2, 3
    if (empty()) {
        ResetInput();
    } else {
        // Held through dispatch, so widgets run their `Input` under it. The balloon timer and the
        // advancables run after it is released.
        std::lock_guard lock(GetLock());
        active = true;
        DIApplication& in = dunvel::input_services::devices();
        if (needs_refresh_) Refresh();

        // 4
        ServePointerWarps();

        // 5
        const auto key = [&in](int vk) { return held(in.keys[vk]); };
        const bool shift = key(0x10) || key(0xA0) || key(0xA1);
        // Taken once and put on the events queued this frame, so a left button press carries its
        // own button bit while its release does not.
        modifiers_ = (shift ? MOD_SHIFT : 0u) | (key(0x11) || key(0xA2) || key(0xA3) ? MOD_CONTROL : 0u) |
                     (key(0x12) || key(0xA4) || key(0xA5) ? MOD_ALT : 0u) |
                     (held(in.mouse_buttons[0]) ? MOD_LBUTTON : 0u) | (held(in.mouse_buttons[1]) ? MOD_RBUTTON : 0u) |
                     (held(in.mouse_buttons[2]) ? MOD_MBUTTON : 0u);

        // 6
        if (services.main_window_active()) {
            const auto p = dunvel::input_services::shell().cursor_client_position();
            pointer_[0] = p.x;
            pointer_[1] = p.y;
        } else {
            // Losing the window gives one move to `NOT_SET`, which takes the pointer off the
            // menus; after that the position equals the last one and no more moves are queued.
            pointer_[0] = pointer_[1] = NOT_SET;
        }
        if (pointer_[0] != last_pointer[0] || pointer_[1] != last_pointer[1]) {
            last_pointer[0] = pointer_[0];
            last_pointer[1] = pointer_[1];
            queue(INPUT_MOUSE_MOVE, modifiers_, pointer_[0], pointer_[1]);
            pointer_over_menu = false;
        } else if (force_move) {
            queue(INPUT_MOUSE_MOVE, modifiers_ | EVENT_FORCED, pointer_[0], pointer_[1]);
            pointer_over_menu = false;
        }
        force_move = false;

        // 7
        bool stick[5] = {};
        // Indexed by the four direction ids, which therefore have to lie below 5.
        stick_direction(in, stick);

        // 8
        bool down[25] = {};
        held_ids(in, stick, shift, down);

        // 9
        const bool long_cancel = OfferLongCancel(down, now);

        // 10: releases; a cancel held back for the long cancel fires on its
        // release, one whose press already went to a menu does not again
        for (int id = 1; id <= 24; ++id) {
            // 1 is up, 2 pressed and reported, `held_back` a cancel not yet reported, and 0
            // ignored until release. From 0 the key goes to 1 without an event.
            if (down[id] || key_state[id] == 1) continue;
            if (key_state[id] == 2 || key_state[id] == held_back) {
                const uint32_t press = key_state[id] == held_back && long_cancel ? EVENT_PRESS : 0u;
                queue(Input_ID(id), modifiers_ | press, pointer_[0], pointer_[1]);
            }
            key_state[id] = 1;
        }
        // 11: presses and repeats. Presses counted between the two frames
        // beyond the edge the held state shows (a key let go and pressed
        // again before a frame saw it up) wait to be given one a frame.
        int32_t presses[25] = {};
        CountedMenuPresses(shift, presses);
        bool pressed_now[25] = {};
        for (int id = 1; id <= 24; ++id) {
            if (!down[id]) continue;
            if (id == INPUT_CANCEL && long_cancel) {
                // No event yet: the cancel goes out on release, or from `OfferLongCancel` once the
                // deadline passes.
                if (key_state[id] == 1) key_state[id] = held_back;
                continue;
            }
            if (key_state[id] == 1) {
                key_state[id] = 2;
                next_repeat[id] = now + in.repeat_delay;
                queue(Input_ID(id), modifiers_ | EVENT_PRESS, pointer_[0], pointer_[1]);
                pressed_now[id] = true;
                // One counted press is the edge just queued, so three counted leave two waiting.
                // The maximum covers pad, stick and mouse, whose count is 0.
                g_pending_presses[id] += std::max(presses[id] - 1, 0);
            } else if (key_state[id] == 2 && presses[id] > 0) {
                // The key looked held in both frames yet was pressed in between, so all counted
                // presses wait and the repeat delay starts again.
                g_pending_presses[id] += presses[id];
                next_repeat[id] = now + in.repeat_delay;
            } else if (key_state[id] == 2 && now >= next_repeat[id]) {
                queue(Input_ID(id), modifiers_ | EVENT_PRESS | EVENT_REPEAT, pointer_[0], pointer_[1]);
                const double old = next_repeat[id];
                // Half of a frame's lateness is made up: due at 10.00, seen at 10.04, with an
                // interval of 0.05, the next is due at 10.07. At most one repeat goes out per
                // frame.
                next_repeat[id] = old + in.repeat_interval + (now - old) * 0.5;
            }
        }
        for (int id = 1; id <= 24; ++id) {
            // An id that already got its press this frame waits for the next one. The key need not
            // be down any more for a waiting press to go out.
            if (g_pending_presses[id] <= 0 || pressed_now[id]) continue;
            --g_pending_presses[id];
            queue(Input_ID(id), modifiers_ | EVENT_PRESS, pointer_[0], pointer_[1]);
        }

        // 12: wheel
        const int threshold = in.wheel_step;
        if (dunvel::input_services::shell().wheel_enabled() && threshold >= 1) {
            wheel_accumulator += in.wheel_delta;
            // The sum has to pass the step, not just reach it. From 0, with a step of 40 and 25
            // per frame, the second frame's 50 fires one event, and the remainder is replaced by
            // the reset value.
            if (wheel_accumulator < -threshold) {
                wheel_accumulator = in.wheel_reset;
                PushWheelEvent(INPUT_WHEEL_DOWN);
            } else if (wheel_accumulator > threshold) {
                wheel_accumulator = -in.wheel_reset;
                PushWheelEvent(INPUT_WHEEL_UP);
            }
        }

        // 13: dispatch
        CWidget* hover = nullptr;
        // Fixed before the loop, so if an event brings another group to the front, the events
        // still queued go on to the old one.
        const uint32_t front_group = front() ? front()->group : 0;
        while (!events.empty()) {
            const InputEvent event = events.front();
            // Removed before dispatch, so a widget may add to or clear the queue from its `Input`.
            // Events added there are handled in this same loop.
            events.pop_front();
            hover = nullptr;
            DispatchEvent(event, front_group, hover);
        }
        // 14
        if (pointer_over_menu) {
            SetHoverCursor(hover);
        } else {
            ClearHoverCursor();
        }
    }

    // 15
    RunBalloonTimer(dt);
    // 16
    CAdvancables& advancables = CAdvancables::instance();
    if (!advancables.empty()) advancables.AdvanceAll(dt);
    // 17
    if (auto_move_cooldown > 0 && !services.auto_move_running()) --auto_move_cooldown;
}

// ---------------------------------------------------------------- draw

bool CWidgets::drawable(CWidget* w) {
    // The stamp lets a widget be drawn once per frame: after its draw it equals the current stamp
    // and the widget is passed over.
    return w->draw_stamp != stamps_.current && w->IsVisible() && w->GetGroup() >= minimum_group;
}

int32_t CWidgets::CountDrawGroups() {
    int32_t groups = 0;
    bool first = true;
    uint32_t last = 0;
    VisitAll(direction_t::back_to_front, [&](CWidget* w) {
        if (!drawable(w)) return;
        // Counts group changes from back to front, so 1, 1, 2, 3 gives 3. The filter and order
        // have to match `stencil_walk`, which derives its references from this count.
        if (first || w->group != last) ++groups;
        first = false;
        last = w->group;
    });
    return groups;
}

namespace {

// Walks the drawable entries back to front with the stencil reference of
// each: it starts at max(M - n, 1) and rises by one per group change up to
// max(M - 1, 0).
template <class F> void stencil_walk(CWidgets& r, int32_t maximum, int32_t groups, F&& draw) {
    // With a maximum of 255 and three groups the references are 252, 253 and 254, leaving 255 to
    // the active group. With a maximum of 15 and twenty groups they run from 1 to 14, and the
    // groups left over share 14.
    int32_t reference = std::max(maximum - groups, 1);
    const int32_t ceiling = std::max(maximum - 1, 0);
    bool first = true;
    uint32_t last = 0;
    r.VisitAll(CWidgets::direction_t::back_to_front, [&](CWidget* w) {
        if (w->draw_stamp == r.stamps().current || !w->IsVisible() || w->GetGroup() < r.minimum_group) return;
        if (!first && w->group != last) reference = std::min(reference + 1, ceiling);
        first = false;
        last = w->group;
        draw(w, reference);
    });
}

}  // namespace

void CWidgets::DrawStencilMask(int32_t groups) {
    IDirect3DDevice9* d = ui_device();
    const int32_t m = stencil_maximum;
    stencil_walk(*this, m, groups, [&](CWidget* w, int32_t reference) {
        // Widgets nearer the front overwrite the marks of those behind, so a pixel ends with the
        // value of the frontmost widget covering it, outside the active group's own maximum.
        d->SetRenderState(D3DRS_STENCILREF, DWORD(w->group_active ? m : reference));
        w->draw_stamp = stamps_.current;
        w->Draw(true);
        // Takes the stamp off the current value, as the colour pass would otherwise skip the
        // widget as already drawn.
        --w->draw_stamp;
    });
}

void CWidgets::DrawStencilColour(int32_t groups) {
    IDirect3DDevice9* d = ui_device();
    stencil_walk(*this, stencil_maximum, groups, [&](CWidget* w, int32_t reference) {
        if (w->group_active) {
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        } else {
            // Passes where the reference is at least the stored mark: a group with 252 draws over
            // 0 and 252 but not where 253 or the active group's maximum stands. Menus behind thus
            // do not show through those in front.
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATEREQUAL);
            d->SetRenderState(D3DRS_STENCILREF, DWORD(reference));
        }
        w->draw_stamp = stamps_.current;
        w->Draw(false);
    });
}

void CWidgets::DrawPlain() {
    VisitAll(direction_t::back_to_front, [&](CWidget* w) {
        if (!drawable(w)) return;
        w->draw_stamp = stamps_.current;
        w->Draw(false);
    });
}

void CWidgets::draw_balloon() {
    if (!shown_balloon) return;
    IDirect3DDevice9* d = ui_device();
    if (!d) return;
    state_restore_t z(d, D3DRS_ZENABLE), zwrite(d, D3DRS_ZWRITEENABLE), zfunc(d, D3DRS_ZFUNC),
        alpha(d, D3DRS_ALPHATESTENABLE), alpha_func(d, D3DRS_ALPHAFUNC), alpha_ref(d, D3DRS_ALPHAREF);
    // Without a depth test the balloon, drawn last, covers the menus whatever depth they used. The
    // guards above put the states back on leaving.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    SamplerFilterGuard filter(D3DTEXF_POINT);
    DepthGuard depth(0.0f);
    registry_services().draw_balloon(shown_balloon.get());
}

void CWidgets::DrawAll() {
    if (empty()) {
        draw_balloon();
        return;
    }
    IDirect3DDevice9* d = ui_device();
    bool balloon_drawn = false;
    {
        std::lock_guard lock(GetLock());
        UiDrawStateScope scope(false);
        if (stencil_probe == 0 && d) {
            // Set to -1 first, so a failed query or an unlisted format stands as no stencil and is
            // not asked again. The maximum is the largest value the format's stencil bits hold,
            // such as 15 for four bits.
            stencil_probe = -1;
            IDirect3DSurface9* depth = nullptr;
            if (SUCCEEDED(d->GetDepthStencilSurface(&depth)) && depth) {
                D3DSURFACE_DESC desc{};
                if (SUCCEEDED(depth->GetDesc(&desc))) {
                    switch (desc.Format) {
                    case D3DFMT_D15S1: stencil_maximum = 1, stencil_probe = 1; break;
                    case D3DFMT_D24S8: stencil_maximum = 255, stencil_probe = 1; break;
                    case D3DFMT_D24X4S4: stencil_maximum = 15, stencil_probe = 1; break;
                    default: break;
                    }
                }
                // `GetDepthStencilSurface` adds a reference, which has to be given back even when
                // `GetDesc` fails.
                depth->Release();
            }
        }
        const int32_t groups = CountDrawGroups();
        // A single group has nothing to be masked from, so it takes the plain path.
        if (d && stencil_probe == 1 && groups > 1) {
            d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
            const D3DRENDERSTATETYPE touched[] = {
                D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC,    D3DRS_ALPHAREF,        D3DRS_ZENABLE,
                D3DRS_ZWRITEENABLE,    D3DRS_ZFUNC,        D3DRS_STENCILENABLE,   D3DRS_STENCILMASK,
                D3DRS_STENCILWRITEMASK, D3DRS_STENCILFUNC, D3DRS_STENCILFAIL,     D3DRS_STENCILZFAIL,
                D3DRS_STENCILPASS,     D3DRS_STENCILREF};
            // A deque builds its elements in place and does not move them, which this type,
            // neither copyable nor movable, needs. They restore the states when the branch ends,
            // after the balloon.
            std::deque<state_restore_t> restore;
            for (D3DRENDERSTATETYPE t : touched) restore.emplace_back(d, t);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            d->SetRenderState(D3DRS_ALPHAREF, 0);
            d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            // With depth testing on, every pixel fails, so the mask pass writes no colour, while
            // the depth-fail operation below stores the reference. Fully transparent pixels are
            // dropped earlier by the alpha test and leave no mark.
            d->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
            d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
            d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
            d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
            d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_REPLACE);
            d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
            DrawStencilMask(groups);
            // Now the depth test passes everywhere and the stencil is only read, so drawing the
            // colours leaves the marks as they are.
            d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
            d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
            d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
            d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
            DrawStencilColour(groups);
            // The stencil test is still on for the balloon. With the marks cleared to 0 either
            // comparison passes everywhere; without this a low reference would cut the balloon out
            // over the menus.
            d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
            draw_balloon();
            balloon_drawn = true;
        } else {
            DrawPlain();
        }
    }
    // On the plain path the balloon is drawn here, after the lock and the draw state scope have
    // ended.
    if (!balloon_drawn) draw_balloon();
}

}  // namespace menu2
