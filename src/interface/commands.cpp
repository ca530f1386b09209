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
    if (auto* part = dynamic_cast<advancer::node_t*>(this))
        screen->core->advancers().push(std::shared_ptr<advancer::node_t>(self, part));
    if (auto* part = dynamic_cast<draw::node_t*>(this))
        screen->core->draw_nodes().push(std::shared_ptr<draw::node_t>(self, part));
    if (auto* part = dynamic_cast<render::node_t*>(this); part && screen->three_d)
        screen->three_d->renders->push(std::shared_ptr<render::node_t>(self, part));
}

template <class Node> void basic_sustained_command_t<Node>::on_finish() {
    implement_t* screen = this->implement;
    if (!screen) return;
    if (auto* part = dynamic_cast<advancer::node_t*>(this)) (void)screen->core->advancers().remove(part);
    if (auto* part = dynamic_cast<draw::node_t*>(this)) (void)screen->core->draw_nodes().remove(part);
    if (auto* part = dynamic_cast<render::node_t*>(this); part && screen->three_d)
        (void)screen->three_d->renders->remove(part);
}

template class basic_sustained_command_t<driver::node_t>;
template class basic_sustained_command_t<odd_t>;
template class basic_sustained_command_t<has_actor_t>;
template class basic_sustained_command_t<has_actors_t>;

void wait_time_t::advance(const advance_info& info) {
    const bool counting = clock ? info.running != 0 : (info.running && info.on_top);
    if (!counting) return;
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
        const std::function<void()> call = std::move(function);
        function = nullptr;
        call();
    }
    (void)suicider::suicide(*this);
}

std::shared_ptr<driver::node_t> shared_from_this(driver::node_t& node) { return node.shared_from_this(); }

}  // namespace dunvel::Interface
