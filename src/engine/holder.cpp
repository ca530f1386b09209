/*
 * Drives the keep-alive nodes each sub-step and registers new ones. A maker fills the node, pushes
 * it into the advancer container and adopts it into the keep-alive list, so callers may drop the
 * returned handle. When its release condition is met, an advance ends in a suicide call that takes
 * the node out.
 */
#include "engine/holder.h"

#include <utility>

namespace dunvel {

namespace core::TAKE_ALONG_HOLDER {

void implement_t::advance(const advance_info&) {
    // With a null holder the node stays registered and every advance is a no-op.
    if (!raw_) return;
    raw_->advance();
    // Tested after the advance, so a holder emptied in this sub-step lets its node go in the same
    // one.
    if (raw_->is_empty()) suicider::suicide(*this);
}

std::shared_ptr<implement_t> make(advancer::container_t& advancers, suicider::list_t& keep_alive,
                                  std::shared_ptr<holder_i> holder) {
    auto implement = pre_shared::make<implement_t>(std::move(holder));
    advancers.push(implement);
    suicider::adopt(keep_alive, implement);
    return implement;
}

}  // namespace core::TAKE_ALONG_HOLDER

namespace general {

namespace detail {

void holder_t::release_and_leave() {
    // Cleared explicitly, so the objects lose these references even if somebody still keeps the
    // node's handle.
    held.clear();
    suicider::suicide(*this);
}

}  // namespace detail

void unsell_t::advance(const advance_info& info) {
    if (!info.enabled) return;
    // With 0.5 seconds and steps of 0.25, the second enabled step releases; zero or negative
    // seconds release on the first.
    left -= info.game_dt;
    if (left <= 0.0) release_and_leave();
}

void watcher_1_t::advance(const advance_info& info) {
    if (info.enabled && watched.expired()) release_and_leave();
}

namespace {

template <class T> std::shared_ptr<T> register_holder(std::shared_ptr<T> holder, advancer::container_t& advancers,
                                                      suicider::list_t& keep_alive,
                                                      std::vector<std::shared_ptr<void>> held) {
    holder->held = std::move(held);
    advancers.push(holder);
    suicider::adopt(keep_alive, holder);
    return holder;
}

}  // namespace

std::shared_ptr<unsell_t> make_unsell(advancer::container_t& advancers, suicider::list_t& keep_alive,
                                      double seconds, std::vector<std::shared_ptr<void>> held) {
    return register_holder(pre_shared::make<unsell_t>(seconds), advancers, keep_alive, std::move(held));
}

std::shared_ptr<watcher_1_t> make_watcher(advancer::container_t& advancers, suicider::list_t& keep_alive,
                                          std::weak_ptr<void const> watched, std::vector<std::shared_ptr<void>> held) {
    return register_holder(pre_shared::make<watcher_1_t>(std::move(watched)), advancers, keep_alive,
                           std::move(held));
}

}  // namespace general

}  // namespace dunvel
