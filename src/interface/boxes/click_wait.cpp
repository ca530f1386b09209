/*
 * Waits inside a core for the player's decide or cancel input, a failed predicate or a timeout,
 * then removes the wait from its owner. Key, mouse and pad edges come from the current and
 * previous device samples, so a button held from before does not count. input() and advance() both
 * end in suicider::suicide, and on_suicide() runs the stored callback unless it was cleared first
 * or the owner is going. create_manual() builds the guide panel variant and puts it on the core's
 * lists.
 */
#include "interface/boxes/click_wait.h"

#include "engine/core_services.h"
#include "engine/input.h"
#include "engine/input_services.h"

#include <limits>
#include <utility>

namespace dunvel::Interface {

namespace click_wait_detail {

// A sampled button is down when its high bit is set; the other bits are ignored.
bool held(BYTE b) { return (b & 0x80) != 0; }
bool key_new(int vk) {
    const DIApplication& d = input_services::devices();
    return held(d.keys[vk]) && !held(d.keys_previous[vk]);
}
bool mouse_new(int b) {
    const DIApplication& d = input_services::devices();
    return held(d.mouse_buttons[b]) && !held(d.mouse_buttons_previous[b]);
}
bool pad_new(int b) {
    const DIApplication& d = input_services::devices();
    return held(d.pad_buttons[b]) && !held(d.pad_buttons_previous[b]);
}

}  // namespace click_wait_detail

namespace cwd = click_wait_detail;

bool any_input_pressed() {
    for (int i = 0; i < 256; ++i)
        if (cwd::key_new(i)) return true;
    for (int i = 0; i < int(DIApplication::mouse_button_count); ++i)
        if (cwd::mouse_new(i)) return true;
    for (int i = 0; i < int(DIApplication::pad_button_count); ++i)
        if (cwd::pad_new(i)) return true;
    return false;
}

bool click_wait_pad_allowed() { return input_info::pad_state() == 0; }

click_wait_t::click_wait_t(core::core_t* core, std::function<void()> on_finish,
                           std::function<bool(const advance_info&)> keep, double time_left)
    : inputter::node_t(input_priority),
      advancer::node_t(0),
      core(core),
      on_finish(std::move(on_finish)),
      keep_waiting(std::move(keep)),
      time_left(time_left) {}

bool click_wait_t::is_decide() {
    if (cwd::key_new(0x0D) || cwd::key_new(0xC3) || cwd::mouse_new(0)) return true;
    if (cwd::pad_new(0) || cwd::pad_new(3)) return click_wait_pad_allowed();
    return false;
}

bool click_wait_t::is_cancel() {
    if (cwd::key_new(0x1B) || cwd::key_new(0x08) || cwd::key_new(0x20) || cwd::mouse_new(1)) return true;
    if (cwd::pad_new(1) || cwd::pad_new(2)) return click_wait_pad_allowed();
    return false;
}

void click_wait_t::on_suicide(bool owner_going) {
    if (!on_finish || owner_going) return;
    // The wait stays alive until the core's next release, so the callback
    // may drop the owner's last reference safely.
    if (core) {
        if (auto self = shared_self()) core->deferred.push_back(std::move(self));
    }
    // The callback is moved out and the member cleared before the call, so a second removal during
    // finish() finds nothing to run.
    const std::function<void()> finish = std::move(on_finish);
    on_finish = nullptr;
    finish();
}

void click_wait_t::end_by_input(advance_info& info, const char* sound, bool decided) {
    input_info::cursor_owners().hide_pointer();
    info.accept_input = 0;
    core_services::sound().play(sound, 1.0f);
    if (decided && core) {
        if (auto self = shared_self()) core->deferred.push_back(std::move(self));
    }
    (void)suicider::suicide(*this);
}

void click_wait_t::input(advance_info& info) {
    // The predicate is asked even when another node has already taken the input. Clearing
    // on_finish first is what keeps the callback from running.
    if (keep_waiting && !keep_waiting(info)) {
        on_finish = nullptr;
        (void)suicider::suicide(*this);
        return;
    }
    if (!info.accept_input) return;
    if (is_decide())
        end_by_input(info, "se001", true);
    else if (is_cancel())
        end_by_input(info, "se002", false);
}

void click_wait_t::advance(const advance_info& info) {
    if (info.running) time_left -= info.dt;
    // The negated test also ends the wait on a NaN time. The owner test skips a wait that has no
    // owner to leave.
    if (info.enabled && !(time_left > 0.0) && suicider::node_t::owner()) (void)suicider::suicide(*this);
}

// Subtracting a frame time from the largest double leaves it unchanged, so this wait does not run
// out by time.
manual_t::manual_t(core::core_t* core, std::function<void()> on_finish)
    : click_wait_t(core, std::move(on_finish), nullptr, std::numeric_limits<double>::max()) {}

bool manual_t::is_decide() { return click_wait_t::is_decide() || cwd::key_new(0x71); }

std::shared_ptr<manual_t> create_manual(core::core_t* core, std::function<void()> on_finish) {
    if (!core) return nullptr;
    auto made = pre_shared::make<manual_t>(core, std::move(on_finish));
    made->drawer = std::make_shared<manual_t::drawer_t>();
    suicider::adopt(core->keep_alive(), made);
    (void)core->inputters().push(made);
    (void)core->advancers().push(made);
    (void)core->draw_nodes().push(made->drawer);
    return made;
}

}  // namespace dunvel::Interface
