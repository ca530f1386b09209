/*
 * Gives the command nodes their run-time behaviour. A sustained command enters the screen's lists
 * in `on_start`, is advanced from there until its condition holds, and then calls `finish`, after
 * which `on_finish` takes it out again.
 */
#include "interface/commands.h"

#include "interface/implement.h"

#include <cmath>

namespace dunvel::Interface {

void actor_callback_t::run() {
    if (!function || !implement) return;
    if (const auto actor = implement->find_actor(unit)) function(*actor);
}

template <class Node> void basic_sustained_command_t<Node>::on_start() {
    const std::shared_ptr<driver::node_t> self = Interface::shared_from_this(*this);
    implement_t* screen = this->implement;
    if (!screen) return;
    // The cast crosses to a sibling base and gives null when the command lacks it. The pushed
    // pointer shares ownership with `self` but points at that base.
    if (auto* part = dynamic_cast<advancer::node_t*>(this))
        screen->core->advancers().push(std::shared_ptr<advancer::node_t>(self, part));
    if (auto* part = dynamic_cast<draw::node_t*>(this))
        screen->core->draw_nodes().push(std::shared_ptr<draw::node_t>(self, part));
    if (auto* part = dynamic_cast<render::node_t*>(this); part && screen->three_d)
        screen->three_d->renders->push(std::shared_ptr<render::node_t>(self, part));
}

namespace {

// Clears the entry of `list` that refers to the object `self` owns. A
// command registers once per list, and the newest registrations sit at the
// back, so the search runs from there and compares owners without locking.
template <class List> void unregister(List& list, const std::weak_ptr<driver::node_t>& self) {
    for (auto it = list.entries.rbegin(); it != list.entries.rend(); ++it) {
        // Comparing owners both ways finds the entry although it points at another base of the
        // object. The entry is blanked, not erased, so the others keep their positions when a
        // command finishes in the middle of a walk.
        if (!it->owner_before(self) && !self.owner_before(*it) && !it->expired()) {
            *it = {};
            return;
        }
    }
}

}  // namespace

template <class Node> void basic_sustained_command_t<Node>::on_finish() {
    implement_t* screen = this->implement;
    if (!screen) return;
    const std::weak_ptr<driver::node_t> self = this->weak_from_this();
    if (dynamic_cast<advancer::node_t*>(this)) unregister(screen->core->advancers(), self);
    if (dynamic_cast<draw::node_t*>(this)) unregister(screen->core->draw_nodes(), self);
    if (dynamic_cast<render::node_t*>(this) && screen->three_d) unregister(*screen->three_d->renders, self);
}

// The member templates are defined in this source file, so a sustained command on another node
// base needs its own instantiation here to link.
template class basic_sustained_command_t<driver::node_t>;
template class basic_sustained_command_t<odd_t>;
template class basic_sustained_command_t<has_actor_t>;
template class basic_sustained_command_t<has_actors_t>;

void wait_time_t::advance(const advance_info& info) {
    const bool counting = clock ? info.running != 0 : (info.running && info.on_top);
    if (!counting) return;
    // With 0.05 s left and steps of 0.02 s the third counted step finishes; a time of 0 still
    // needs one counted step.
    remaining -= info.game_dt;
    if (remaining <= 0.0) finish();
}

void waits_watch_t<void const>::advance(const advance_info& info) {
    if (!info.running) return;
    while (!watched.empty() && watched.back().expired()) watched.pop_back();
    if (watched.empty()) finish();
}

void wait_adv_t::advance(const advance_info& info) {
    if (!info.running || !info.on_top) return;
    if (implement && implement->requests && !implement->requests->queue.empty()) return;
    finish();
}

void wait_drive_t::advance(const advance_info&) {
    if (implement && implement->main_raw && !implement->main_raw->is_idle()) return;
    if (function) {
        // The function leaves the member before it is called, so a nested `advance` during the
        // call cannot run it twice.
        const std::function<void()> call = std::move(function);
        function = nullptr;
        call();
    }
    (void)suicider::suicide(*this);
}

std::shared_ptr<driver::node_t> shared_from_this(driver::node_t& node) { return node.shared_from_this(); }

}  // namespace dunvel::Interface
