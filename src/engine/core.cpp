/*
 * Drives one process's frame. advance turns the elapsed time into a single record, scaled by
 * fast-forward and speed, and passes it through cursor, input handlers, advancers and the optional
 * adv_ hook, in one or several sub-steps; draw then renders the nodes and ends the frame. Window
 * activity, input delay, speed and pause lock sit in a state shared by the live cores, so a change
 * made through one core affects the others. Objects that end during a step are parked in a
 * deferred list and released by draw, or by the next advance when no draw came between.
 */
#include "engine/core.h"

#include "engine/core_services.h"
#include "engine/debugdraw.h"
#include "engine/draw_tree.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/input.h"
#include "engine/input_services.h"
#include "engine/process.h"
#include "engine/render_state.h"
#include "engine/script_hook.h"
#include "engine/system.h"
#include "engine/system_menu_services.h"
#include "platform/d3d9.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::core {

namespace {

constexpr double input_delay_seconds = 0.25;
constexpr double input_delay_rest = 1e-6;  // seconds of delay too short to be one
// Sub-steps are at most this long while fine stepping.
constexpr double fine_step = 1.0 / 59.0;
// The time fields of the zero-time sub-steps that follow a frame's steps.
constexpr double tiny_step = std::numeric_limits<double>::min();
constexpr WPARAM all_devices = 7;
constexpr UINT message_activate = 6;
constexpr UINT message_callbacks_run = 1046;
constexpr D3DCOLOR opaque_black = 0xFF000000;

// Held weakly, so the state lives as long as some core holds it; the first core after that starts
// with a fresh one.
std::weak_ptr<core_t::state_maker_t>& shared_state() {
    static std::weak_ptr<core_t::state_maker_t> state;
    return state;
}

int& minimum_sub_steps() {
    static int minimum = 0;  // 0: not fixed yet
    return minimum;
}

IDirect3DDevice9* device() { return graphic_services::d3d().device; }

// Points the shared state at the record being dispatched until the advance
// returns, whichever way it returns.
class info_scope_t {
public:
    info_scope_t(core_t::state_maker_t& state, advance_info& record) : state_(state) { state_.current_info = &record; }
    // The record is a local of advance, which has several early returns; a pointer left behind
    // would dangle and suppress_input would write through it.
    ~info_scope_t() { state_.current_info = nullptr; }

private:
    core_t::state_maker_t& state_;
};

double g_presentation_speed = 1.0;

}  // namespace

// Zero, negative and NaN factors all fail the comparison and become 1.0, so advance can divide by
// the speed.
void set_presentation_speed(double factor) { g_presentation_speed = factor > 0.0 ? factor : 1.0; }
double presentation_speed() { return g_presentation_speed; }

void reset_minimum_sub_steps() { minimum_sub_steps() = 0; }

// ---- life list ----

void life_list_t::purge() {
    // The full sweep runs only once the list outgrows its threshold: with 40 live entries left the
    // next one comes at 73. Otherwise only the expired tail is dropped, and expired entries may
    // stay in the middle. That is enough for draw's emptiness test, since a list with nothing
    // alive is popped completely.
    if (entries.size() > static_cast<size_t>(threshold)) {
        std::erase_if(entries, [](const std::weak_ptr<const void>& e) { return e.expired(); });
        threshold = static_cast<int>(entries.size()) + 32;
    } else {
        while (!entries.empty() && entries.back().expired()) entries.pop_back();
    }
}

// ---- shared state ----

std::shared_ptr<core_t::state_maker_t> core_t::state_maker_t::get() {
    if (auto state = shared_state().lock()) return state;
    auto state = std::make_shared<state_maker_t>();
    // message() records only later changes of activation, so a new state has to ask the shell for
    // the present one.
    state->window_active = core_services::shell().main_window_active() ? 1 : 0;
    shared_state() = state;
    return state;
}

// ---- construction ----

core_t::core_t(const std::weak_ptr<core_t>& self, has_3d_t* three_d, has_adv_t* adv)
    : three_d_(three_d), adv_(adv) {
    // Set before the rest, because add_cursor_owner at the end of this constructor already calls
    // weak_from_this().
    this->_weak_this = self;
    state_ = state_maker_t::get();
    life_list_ = std::make_unique<life_list_t>();
    keep_alive_ = std::make_unique<suicider::list_t>();
    draw_nodes_ = std::make_unique<draw::container_t>();
    advancers_ = std::make_unique<advancer::container_t>();
    inputters_ = std::make_unique<inputter::container_t>();
    cursor_ = std::make_unique<input_info::cursor_t>();
    debug_ = debugdraw::make_debug(*draw_nodes_);
    inputters_->push(debug_->implement());

    created_at = GetElapsedSeconds();
    core_services::shell_i& shell = core_services::shell();
    vsync_off = shell.vsync_off() ? 1 : 0;
    fresh = 1;

    const input_services::viewport_rect_t viewport = input_services::shell().viewport_rect();
    const core_services::screen_size_t screen = shell.screen_size();
    const bool fills_screen = viewport.left < 1 && viewport.top < 1 && viewport.right > screen.width &&
                              viewport.bottom > screen.height;
    if (!fills_screen) {
        auto letterbox = std::make_shared<letterbox_t>(viewport.left, viewport.top, viewport.right, viewport.bottom,
                                                       screen.width, screen.height);
        draw_nodes_->push(letterbox);
        suicider::adopt(*keep_alive_, letterbox);
    }
    auto restore = std::make_shared<restore_t>();
    draw_nodes_->push(restore);
    suicider::adopt(*keep_alive_, restore);

    (void)system_menu::add_system_menu_listener(&core_t::on_system_menu, this);
    add_cursor_owner();
}

// The menu listener holds this core as a raw pointer, so it is removed before anything is torn
// down.
core_t::~core_t() {
    (void)system_menu::remove_system_menu_listener(&core_t::on_system_menu, this);
    release_deferred();
    timed_holds.clear();
    suicider::clear(*keep_alive_);
}

void core_t::add_cursor_owner() {
    input_info::cursor_owners().bring_to_top(std::weak_ptr<const void>(weak_from_this()), cursor_.get());
    input_info::cursor_owners().select();
}

// Opening the menu makes the next record inactive; closing it holds input back for a quarter
// second. Both go to the shared state, so they reach whichever core advances next.
void core_t::on_system_menu(bool opened, bool, void* user, int) {
    state_maker_t& state = static_cast<core_t*>(user)->state();
    if (opened) {
        state.suppress_active = 1;
    } else {
        state.input_delay = input_delay_seconds;
    }
}

// ---- virtual defaults ----

void core_t::restore() {
    if (three_d_) three_d_->restore(*this);
    input_services::devices().RefreshKeyState();
}

void stepping::core_t::release() {
    hold_ref.reset();
    add_cursor_owner();
    input_services::devices().RefreshKeyState();
    // The next advance with a dt above 0 then runs with a step of 0.
    state().zero_next = 1;
}

// ---- requests of nodes and derived cores ----

bool core_t::on_top() const { return CProcess::GetTopProcess() == process_; }

void core_t::boost(double seconds) {
    // A request while a booster runs extends it; a booster that already ran
    // out (and waits for the end of the frame) is replaced, so no request is lost.
    if (auto running = booster_.lock(); running && running->owner()) {
        // Requests do not add up, the longer one wins: with 0.5 s left, a request for 0.2 changes
        // nothing and one for 1.0 sets 1.0.
        if (seconds > running->left) running->left = seconds;
        return;
    }
    auto booster = std::make_shared<advance_booster_t>(this, seconds);
    booster_ = booster;
    advancers_->push(booster);
    suicider::adopt(*keep_alive_, booster);
}

void core_t::add_boost_blocker(std::weak_ptr<const void> blocker) {
    if (blocker.expired()) return;
    auto& blockers = state_->boost_blockers;
    while (!blockers.empty() && blockers.front().expired()) blockers.pop_front();
    while (!blockers.empty() && blockers.back().expired()) blockers.pop_back();
    // Only the two ends are trimmed, so an expired blocker between live ones stays until it
    // reaches the front. boost_blocked trims the front until it meets a live blocker or the list
    // is empty, which makes its answer exact.
    blockers.push_back(std::move(blocker));
}

bool core_t::boost_blocked() {
    auto& blockers = state_->boost_blockers;
    while (!blockers.empty() && blockers.front().expired()) blockers.pop_front();
    return !blockers.empty();
}

std::shared_ptr<int> core_t::add_message_callback(std::function<void()> callback) {
    while (!message_callbacks.empty() && message_callbacks.back().owner.expired()) message_callbacks.pop_back();
    // The callback stays registered only while the caller keeps this token. An empty callback
    // still yields a token but registers nothing.
    auto token = std::make_shared<int>(0);
    if (callback) message_callbacks.push_back({token, std::move(callback)});
    return token;
}

void core_t::suppress_input() {
    if (state_->window_active) {
        state_->suppress_active = 1;
        state_->input_delay = input_delay_seconds;
    }
    // The same record serves the rest of the frame, so handlers still to run and later sub-steps
    // see no input either.
    if (state_->current_info) state_->current_info->accept_input = 0;
}

void core_t::release_deferred() {
    // Releasing may defer more; those go at the next release.
    std::vector<std::shared_ptr<void>> released;
    // With the swap, a destructor that defers something pushes to the member and not to the list
    // being cleared.
    released.swap(deferred);
    released.clear();
}

// ---- advance ----

void core_t::advance_booster_t::advance(const advance_info& info) {
    if (info.enabled) left -= info.game_dt;
    if (left > 0.0 || !owner()) return;
    // This reference keeps the booster alive when suicide gives up the others, as its own method
    // is still running.
    core->deferred.push_back(shared_from_this());
    suicider::suicide(*this);
}

// advance calls this before each sub-step except the first, so later sub-steps work on newly
// polled input.
void core_t::input_poll() {
    DIApplication& devices = input_services::devices();
    devices.clock += tiny_step;
    devices.Poll(all_devices);
    core_services::shell().CheckSystemMenuKey();
}

bool core_t::sub_step(advance_info& record) {
    // Cleared first, so that anything run in this step can ask for another by setting it. A true
    // result from adv_ makes advance return at once, skipping the remaining sub-steps.
    more_steps = 0;
    cursor_->update();
    inputters_->dispatch(record);
    advancers_->advance_all(record);
    input_info::cursor_owners().update(record);
    if (adv_) return adv_->step(process_, record, *life_list_);
    return false;
}

void core_t::advance(CProcess* body, bool hold, double dt) {
    process_ = body;
    // Set here means that no draw followed the last advance, so what that advance deferred is
    // released now. After a draw the flag is clear and the release is already done.
    if (advanced_once) {
        release_deferred();
    } else {
        advanced_once = 1;
    }

    for (auto it = timed_holds.begin(); it != timed_holds.end();) {
        // A hold that runs out is marked NaN and erased one frame later, so it still exists for
        // the rest of the frame in which it ends. With 0.020 s left and frames of 0.016 it goes to
        // 0.004, then to NaN, and is erased in the third. It counts the unscaled dt.
        if (std::isnan(it->left)) {
            it = timed_holds.erase(it);
            continue;
        }
        it->left -= dt;
        if (it->left <= 0.0) it->left = std::numeric_limits<double>::quiet_NaN();
        ++it;
    }

    state_maker_t& state = *state_;
    double step = dt;
    bool boosted = false;
    // A frame with a dt of 0 does not use up the request. The zero step also bypasses fast-forward
    // and speed.
    if (state.zero_next && dt > 0.0) {
        state.zero_next = 0;
        step = 0.0;
    } else {
        const bool key_held = input_info::is_fast_forward_held();
        if ((key_held || state.speed != 1.0) && on_top()) {
            // Blockers stop only the key's factor; the shared speed still applies. With a factor
            // of 4 and a speed of 0.5, a frame of 10 ms becomes 20 ms.
            if (key_held && fast_forward_factor() > 1.0 && !boost_blocked()) {
                step *= fast_forward_factor();
                boosted = true;
            }
            if (state.speed != 1.0) step *= state.speed;
        }
    }
    // A finished wait (a closed box, say) must not be followed by a jump of
    // the whole time it was open.
    if (state.clamp_next) {
        state.clamp_next = 0;
        // Clamping after the speed factors bounds the sped-up time as well. The presentation speed
        // comes later and may stretch the result beyond 1/60 s.
        step = std::min(step, 1.0 / 60.0);
    }
    step *= g_presentation_speed;
    if (boosted != (state.boosted != 0)) {
        state.boosted = boosted ? 1 : 0;
        on_boost_changed(boosted);
    }

    core_services::shell_i& shell = core_services::shell();
    DIApplication& devices = input_services::devices();
    advance_info record;
    record.dt = step;
    record.active = (state.window_active && !state.suppress_active) ? 1 : 0;
    record.on_top = on_top() ? 1 : 0;
    // A null body counts as enabled. An inactive window disables the frame only if the shell
    // pauses inactive windows.
    record.enabled = ((!body || body->update_enabled) && (state.window_active || !shell.pause_inactive()) &&
                      !shell.suspended())
                         ? 1
                         : 0;
    record.hold = hold ? 1 : 0;
    record.running = (record.enabled && record.on_top && !record.hold) ? 1 : 0;
    // dt keeps the step even when the game does not run, while game_dt is then 0; users of the
    // record choose which clock they follow.
    record.game_dt = record.running ? step : 0.0;
    record.boosted = boosted ? 1 : 0;
    record.inputters = inputters_.get();
    record.cursor = cursor_.get();
    // The delay may overshoot below 0 by part of a step: anything not above 0 is none left.
    record.accept_input = (record.running && record.active && !record.hold && state.input_delay <= 0.0 &&
                           state.last_input_frame != devices.frame)
                              ? 1
                              : 0;
    // Cleared after record.active was computed, so one request covers one record; a request made
    // during the steps below applies to the next.
    state.suppress_active = 0;
    // Kept in the shared state: the first advance of a device frame uses that frame up, even if it
    // accepted no input, and other cores advancing in it get accept_input 0.
    state.last_input_frame = devices.frame;
    // Frame steps of a nanosecond clock leave a quarter second a few
    // nanoseconds over after its fifteenth frame: that rest is no delay, or
    // it would hold the input back for a frame more.
    if (state.input_delay > 0.0) {
        // Counted down after accept_input was decided, so the frame that ends the delay still
        // takes no input. At steps of 1/60 s, frames 1 to 15 use up the 0.25 s and the sixteenth
        // can accept.
        state.input_delay -= step;
        if (state.input_delay < input_delay_rest) state.input_delay = 0.0;
    }
    info_scope_t scope(state, record);
    boosted_last = record.boosted;

    // This call comes before any sub-step. When it returns true, clearing running skips the fine
    // stepping below, and the frame goes on with the plain sub-step.
    if (adv_ && record.running && adv_->step(process_, record, *life_list_)) {
        record.running = 0;
        record.hold = 0;
    }
    // The lock holds for as long as its owner keeps it alive. dt is left alone, so cursor and
    // handlers are still dispatched with the frame's time.
    if (!state.pause_lock.expired()) {
        record.enabled = 0;
        record.running = 0;
        record.hold = 0;
        record.accept_input = 0;
    }

    // A label that continues asynchronously (a stop) ends the frame's sub-steps.
    if (record.running && record.game_dt > 0.0 && boosting()) {
        int& minimum = minimum_sub_steps();
        if (minimum == 0) minimum = vsync_off ? 1 : 2;
        // Sub-steps of the frame's own time: an unwatched presentation's
        // larger steps are cut as many times as the game's.
        const int n = std::max(static_cast<int>(std::ceil(record.dt / (fine_step * g_presentation_speed))), minimum);
        // A step of 4/60 s at presentation speed 1 gives 4 / 60 * 59 = 3.93, so 4 sub-steps of
        // 1/60 s. As fine_step is slightly longer than 1/60, a single 60 Hz frame stays at 1
        // unless the minimum asks for 2. The minimum is at least 1, so n is never 0.
        record.dt /= n;
        record.game_dt /= n;
        if (sub_step(record)) return;
        // Matters when n is 1: the loop below is skipped and the flag forces one zero-time
        // sub-step. With a larger n each sub_step clears it again, and extra steps run only on
        // request.
        more_steps = 1;
        for (int i = 2; i <= n; ++i) {
            input_poll();
            if (sub_step(record)) return;
        }
        // Still above 0, so tests for a positive time hold, yet too small to change an ordinary
        // clock when added.
        record.dt = record.game_dt = tiny_step;
        // Ends only when a sub-step leaves more_steps clear, so whatever sets it must stop doing
        // so, or the frame never finishes.
        while (more_steps) {
            input_poll();
            if (sub_step(record)) return;
        }
        // A closing pass without the advancers: fresh input reaches the handlers and adv_ once
        // more. The result is ignored because the frame is over.
        input_poll();
        cursor_->update();
        inputters_->dispatch(record);
        if (adv_) adv_->step(process_, record, *life_list_);
        return;
    }

    if (sub_step(record)) return;
    // Boosted frames that missed the branch above, such as one with a zero step, still get one
    // more zero-time sub-step.
    if (boosting()) more_steps = 1;
    record.dt = record.game_dt = tiny_step;
    while (more_steps) {
        input_poll();
        if (sub_step(record)) return;
    }
}

// ---- draw ----

bool core_t::draw(CProcess* body) {
    if (!draw_under) {
        if (IDirect3DDevice9* d = device()) {
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, opaque_black, 1.0f, 0);
        }
    } else if (CProcess::GetTopProcess() == body) {
        const auto& stack = ProcessStack();
        // Searches from the back of the stack and draws just the first other process that has
        // drawing enabled.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            CProcess* other = *it;
            if (other == body || !other->draw_enabled) continue;
            const uint8_t saved = body ? body->draw_enabled : 0;
            // Off while the other process draws, so that a like search made from there passes over
            // this one.
            if (body) body->draw_enabled = 0;
            other->Draw();
            if (body) body->draw_enabled = saved;
            break;
        }
        if (IDirect3DDevice9* d = device()) {
            // The colour target is kept, since it holds the picture just drawn underneath; only
            // depth and stencil start anew.
            d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, opaque_black, 1.0f, 0);
        }
    }

    if (!three_d_) {
        draw::draw_core_2d(*draw_nodes_);
    } else {
        draw::container_t& nodes = *draw_nodes_;
        const auto background = [&nodes] {
            draw::filter_scope_t filter(static_cast<DWORD>(graphic::default_filter()));
            nodes.prepare_all(draw::draw_context::root());
        };
        const auto layer_function = [&nodes](has_3d_t::LAYER layer) {
            const bool front = layer == has_3d_t::LAYER_FRONT;
            draw::draw_context context = draw::draw_context::root();
            context.open_scopes();
            nodes.sort();
            nodes.walk([&](draw::node_t& node) {
                // Each node belongs to exactly one layer: priorities of 0 and above to the front,
                // negative ones to the other.
                if ((node.priority() >= 0) == front) node.draw(context);
            });
        };
        three_d_->draw(background, layer_function);
    }

    if (adv_) adv_->draw_step(body, *life_list_);
    // Released before the purge, so entries watching these objects have expired by then and do not
    // count in the result.
    release_deferred();
    advanced_once = 0;
    life_list_->purge();
    return !life_list_->entries.empty();
}

// ---- messages ----

bool core_t::message(HWND window, UINT message, WPARAM wparam, CProcess*) {
    if (message == message_activate) {
        // Activation of other windows is ignored. Gaining focus starts the input delay, losing it
        // makes the next record inactive.
        if (window == core_services::shell().main_window()) {
            state_->window_active = wparam != 0 ? 1 : 0;
            if (wparam != 0) {
                state_->input_delay = input_delay_seconds;
            } else {
                state_->suppress_active = 1;
            }
        }
    } else if (message == message_callbacks_run) {
        // Callbacks may add callbacks or drop tokens while they run.
        for (size_t i = 0; i < message_callbacks.size();) {
            if (message_callbacks[i].owner.expired()) {
                // The index stays where it is, as the next entry has moved into this slot.
                message_callbacks.erase(message_callbacks.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // Copied because a callback that adds another may reallocate the vector and destroy
            // the function being run. The size is read anew each round, so callbacks added
            // meanwhile run in this same pass.
            const std::function<void()> function = message_callbacks[i].function;
            function();
            ++i;
        }
        core_services::shell().empty_release_list();
    }
    return true;
}

// ---- built-in draw nodes ----

letterbox_t::letterbox_t(int left, int top, int right, int bottom, int width, int height)
    : draw::node_t(0x7FFFFFFE, 1.0f), bars{} {
    // A left margin gives side bars, otherwise a top margin gives bars above and below. On a
    // 1920x1080 screen with a viewport from 240 to 1680, the bars span 0 to 240 and 1680 to 1920
    // at full height.
    if (left >= 1) {
        bars[0] = {0, 0, left, height};
        bars[1] = {right, 0, width, height};
    } else if (top >= 1) {
        bars[0] = {0, 0, width, top};
        bars[1] = {0, bottom, width, height};
    }
}

void letterbox_t::draw(const draw::draw_context&) {
    // Depth 0 is the nearest value, so with the usual less-or-equal test later geometry behind it
    // cannot paint over the bars.
    if (IDirect3DDevice9* d = device()) d->Clear(2, bars, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, opaque_black, 0.0f, 0);
}

void restore_t::draw(const draw::draw_context&) { graphic::set_world_transform(*graphic::default_matrix()); }

}  // namespace dunvel::core
