#include "interface/implement.h"

#include "engine/log.h"

#include <algorithm>

namespace dunvel::Interface {

// ------------------------------------------------------------- the cockpit

void cockpit_t::append_log(uint64_t key, const string_t& text, const std::weak_ptr<const void>&) {
    DebugPrintA("Screen: log %llu \"%s\"", static_cast<unsigned long long>(key), text.str().c_str());
}

void cockpit_t::set_player_hp(double hp, double maximum, bool immediate) {
    DebugPrintA("Screen: player HP %g/%g%s", hp, maximum, immediate ? " at once" : "");
}

void cockpit_t::set_mp(int32_t value, int32_t maximum, bool immediate) {
    DebugPrintA("Screen: MP %d/%d%s", value, maximum, immediate ? " at once" : "");
}

void cockpit_t::update_tp(uint32_t unit, int32_t value, int32_t maximum, int32_t extra) {
    DebugPrintA("Screen: TP of %u %d/%d %d", unit, value, maximum, extra);
}

void cockpit_t::set_dp(int32_t value) { DebugPrintA("Screen: DP %d", value); }

// ----------------------------------------------------------- implement_t

implement_t::implement_t(core::core_t* core, core::has_3d_t* three_d, battle::script_requests_t* requests,
                         battle::floor_map_holder_t* second, interface_t* facade)
    : advancer::node_t(follow_priority),
      core(core),
      three_d(three_d),
      requests(requests),
      second(second),
      main(driver::make_container(core->advancers(), main_priority)),
      sub(driver::make_container(core->advancers(), sub_priority)),
      cockpit(pre_shared::make<cockpit_t>(this)),
      residua(std::make_shared<std::map<uint32_t, residuum_t>>()),
      facade(facade),
      main_raw(main.get()),
      sub_raw(sub.get()),
      cockpit_raw(cockpit.get()),
      residua_raw(residua.get()) {}

implement_t::~implement_t() {
    // The caches first, the containers last (members go in reverse order).
    puppet_cache.reset();
    world_stop.reset();
    regard_holds.clear();
}

void implement_t::advance(const advance_info&) {}

std::shared_ptr<actor_t> implement_t::find_actor(uint32_t unit) const {
    const auto it = actors.find(unit);
    return it == actors.end() ? nullptr : it->second;
}

std::shared_ptr<implement_t> make_implement(core::core_t* core, core::has_3d_t* three_d,
                                            battle::script_requests_t* requests, battle::floor_map_holder_t* second,
                                            interface_t* facade) {
    auto made = pre_shared::make<implement_t>(core, three_d, requests, second, facade);
    core->advancers().push(made);
    return made;
}

// ----------------------------------------------------------- interface_t

interface_t::interface_t(core::core_t* core, core::has_3d_t* three_d, battle::script_requests_t* requests,
                         battle::floor_map_holder_t* second)
    : implement(make_implement(core, three_d, requests, second, this)),
      implement_raw(implement.get()),
      core(core),
      three_d(three_d),
      second(second),
      main_raw(implement_raw->main_raw),
      sub_raw(implement_raw->sub_raw) {}

std::shared_ptr<driver::has_push_t> interface_t::main_driver() const { return implement_raw->main; }
std::shared_ptr<driver::has_push_t> interface_t::sub_driver() const { return implement_raw->sub; }

std::shared_ptr<callback_t> interface_t::callback_with(std::function<void()> function) const {
    return std::make_shared<callback_t>(implement_raw, std::move(function));
}

std::shared_ptr<callback_t> interface_t::callback(std::shared_ptr<const void> held) const {
    // The function object owns the reference; running it lets go.
    return callback_with([held = std::move(held)]() mutable { held.reset(); });
}

std::shared_ptr<callback_t> interface_t::release_at(std::shared_ptr<const void> held) const {
    return callback(std::move(held));
}

std::shared_ptr<callback_t> interface_t::callback_list(std::vector<std::shared_ptr<const void>> held) const {
    return callback_with([held = std::move(held)]() mutable { held.clear(); });
}

std::shared_ptr<actor_callback_t> interface_t::actor_callback(uint32_t unit,
                                                              std::function<void(actor_t&)> function) const {
    return std::make_shared<actor_callback_t>(implement_raw, unit, std::move(function));
}

node_ptr interface_t::counter_release(driver::has_push_t& first, driver::has_push_t& second_target) const {
    auto counter = std::make_shared<int32_t>(0);
    const std::weak_ptr<const void> watched = counter;
    first.push(callback(std::move(counter)));
    return second_target.push(wait_watch(watched));
}

std::shared_ptr<callback_t> interface_t::marker_mode_callback(uint32_t mask) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, mask] { screen->marker_mask = mask; });
}

std::shared_ptr<wait_time_t> interface_t::wait_time(double seconds) const {
    return std::make_shared<wait_time_t>(implement_raw, seconds, true);
}

std::shared_ptr<wait_watch_t> interface_t::wait_watch(std::weak_ptr<const void> watched) const {
    return std::make_shared<wait_watch_t>(implement_raw, std::move(watched));
}

std::shared_ptr<odd_wait_t> interface_t::odd(std::weak_ptr<const void> watched) const {
    return std::make_shared<odd_wait_t>(implement_raw, std::move(watched));
}

std::shared_ptr<waits_watch_t<void const>> interface_t::make_waits_watch(
    std::vector<std::weak_ptr<const void>> watched) const {
    return std::make_shared<waits_watch_t<void const>>(implement_raw, std::move(watched));
}

std::shared_ptr<wait_adv_t> interface_t::make_wait_adv() const { return std::make_shared<wait_adv_t>(implement_raw); }

std::shared_ptr<void> interface_t::wait_drive(const std::function<void()>& function) const {
    auto made = pre_shared::make<wait_drive_t>(implement_raw, function);
    suicider::adopt(core->keep_alive(), made);
    core->advancers().push(made);
    return made;
}

std::shared_ptr<driver::dummy_t> interface_t::make_dummy() const { return std::make_shared<driver::dummy_t>(); }

node_ptr interface_t::wait_actor(uint32_t unit) const { return main_raw->wait(is_actor_t{unit}); }
node_ptr interface_t::wait_actor_sub(uint32_t unit) const { return sub_raw->wait(is_actor_t{unit}); }

node_ptr interface_t::wait_actors(std::vector<uint32_t> units) const {
    std::sort(units.begin(), units.end());
    return main_raw->wait(is_actors_t{std::move(units)});
}

node_ptr interface_t::wait_actors_b(uint32_t first, uint32_t second_unit) const {
    return main_raw->wait(is_actors_t{wait_actors_build(first, second_unit)});
}

node_ptr interface_t::wait_actors_sub(uint32_t first, uint32_t second_unit) const {
    return sub_raw->wait(is_actors_t{wait_actors_build(first, second_unit)});
}

node_ptr interface_t::wait_actors_sub(std::vector<uint32_t> units) const {
    std::sort(units.begin(), units.end());
    return sub_raw->wait(is_actors_t{std::move(units)});
}

}  // namespace dunvel::Interface
