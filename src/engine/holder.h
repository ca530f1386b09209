// Keep-alive holders: self-removing advancer nodes that keep objects alive
// for as long as something else lives or for a while.
//
// - `core::TAKE_ALONG_HOLDER`: a holder keeps each object as long as a guard
//   object lives (the battle screen ties objects to the life of others this
//   way); its registration node removes itself, releasing the holder, once
//   the holder is empty.
// - `general::unsell_t` releases what it holds after some running time;
//   `general::watcher_1_t` when a watched object has died.
//
// Each is pushed into an advancer container and adopted into a keep-alive
// list by its maker; the list owns it until it removes itself.
#pragma once

#include "engine/node.h"
#include "engine/pre_shared.h"

#include <memory>
#include <tuple>
#include <vector>

namespace dunvel {

namespace core::TAKE_ALONG_HOLDER {

class holder_i {
public:
    virtual ~holder_i() = default;
    [[nodiscard]] virtual bool is_empty() const = 0;
    virtual void advance() = 0;
};

// Entries are kept while their guard lives. The advance releases entries from
// the newest down to the first whose guard is still alive, so an expired entry
// below a live one waits until the entries above it are gone.
template <class T> class take_along_holder_t : public holder_i {
public:
    struct entry_t {
        std::weak_ptr<void const> guard;
        T kept;
    };

    [[nodiscard]] bool is_empty() const override { return entries.empty(); }
    void advance() override {
        while (!entries.empty() && entries.back().guard.expired()) entries.pop_back();
    }

    std::vector<entry_t> entries;
};

using shared_holder_t = take_along_holder_t<std::shared_ptr<void const>>;
using flagged_holder_t = take_along_holder_t<std::tuple<std::shared_ptr<void const>, bool>>;

class implement_i {
public:
    virtual ~implement_i() = default;
    [[nodiscard]] virtual bool has_holder() const = 0;
};

// The registration node of one holder: advances it every sub-step and removes
// itself once the holder reports empty.
class implement_t : public implement_i,
                    public advancer::node_t,
                    public suicider::node_t,
                    public pre_shared::enable_pre_shared_from_this<implement_t> {
public:
    explicit implement_t(std::shared_ptr<holder_i> holder) : holder_(std::move(holder)), raw_(holder_.get()) {}

    [[nodiscard]] bool has_holder() const override { return raw_ != nullptr; }
    void advance(const advance_info& info) override;

private:
    std::shared_ptr<holder_i> holder_;
    holder_i* raw_;
};

// Registers `holder` with a core's advancer container and keep-alive list.
[[nodiscard]] std::shared_ptr<implement_t> make(advancer::container_t& advancers, suicider::list_t& keep_alive,
                                  std::shared_ptr<holder_i> holder);

}  // namespace core::TAKE_ALONG_HOLDER

namespace general {

namespace detail {

class base_holder_t {
public:
    virtual ~base_holder_t() = default;
};

// A self-removing advancer node holding objects until it lets them go.
class holder_t : public base_holder_t, public advancer::node_t, public suicider::node_t {
public:
    std::vector<std::shared_ptr<void>> held;

protected:
    // Drops every held object, then the node removes itself.
    void release_and_leave();
};

}  // namespace detail

// Holds its objects for `seconds` of game time (counted while the record is enabled).
class unsell_t : public detail::holder_t {
public:
    explicit unsell_t(double seconds) : left(seconds) {}
    void advance(const advance_info& info) override;

    double left;
};

// Holds its objects until `watched` has died (tested while the record is enabled).
class watcher_1_t : public detail::holder_t {
public:
    explicit watcher_1_t(std::weak_ptr<void const> watched) : watched(std::move(watched)) {}
    void advance(const advance_info& info) override;

    std::weak_ptr<void const> watched;
};

[[nodiscard]] std::shared_ptr<unsell_t> make_unsell(advancer::container_t& advancers, suicider::list_t& keep_alive,
                                      double seconds, std::vector<std::shared_ptr<void>> held);
[[nodiscard]] std::shared_ptr<watcher_1_t> make_watcher(advancer::container_t& advancers, suicider::list_t& keep_alive,
                                          std::weak_ptr<void const> watched, std::vector<std::shared_ptr<void>> held);

}  // namespace general

}  // namespace dunvel
