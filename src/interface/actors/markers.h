// Unit markers: when a marker shows, when it completes, and the set of
// completed units that the battle save carries under "marker".
//
// A marker of kind 1 to 6 completes once its unit has been marked and no
// blocker (a shared object handed to `actor_t::block_marker`, such as the
// visibility modifier of a hidden actor) is alive; a watcher node then
// refreshes it when the last blocker goes. Kind 13 is complete from the
// start. The completed set belongs to the implementation object and is kept
// both decoded and as its encoded bytes, each made from the other only when
// needed.
//
// Promises:
//   - The encoded set is a tagged-value list document of one signed integer
//     per unit, in ascending order; it is written again only after the set
//     changed.
//   - Bytes that are not such a document restore an empty set, never part
//     of one, and say so in one log line.
//
// Main thread only.
#pragma once

#include "engine/node.h"
#include "interface/actors/actor.h"

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

namespace dunvel::Interface {

// While set, marked markers do not complete in `refresh`; their watcher
// completes them on its next sub-step.
uint8_t& marker_hold();

// The bit of the marker mask that shows a kind, or -1 for kinds without one.
[[nodiscard]] int32_t marker_mask_bit(int32_t kind);

// The completed set's document: the ids in ascending order.
[[nodiscard]] std::vector<uint8_t> encode_marker_set(const std::set<uint32_t>& units);
// Reads a document written by `encode_marker_set`; false (and `units` left
// empty) for anything else.
[[nodiscard]] bool decode_marker_set(std::span<const uint8_t> bytes, std::set<uint32_t>& units);

// Refreshes the marker again once no blocker lives, then removes itself.
class marker_t::watcher_t final : public suicider::node_t, public advancer::node_t {
public:
    watcher_t(std::weak_ptr<actor_t> actor, marker_t* marker, implement_t* owner);
    ~watcher_t() override;
    void advance(const advance_info& info) override;

    std::weak_ptr<actor_t> actor;
    marker_t* marker;
    implement_t* owner;
};

}  // namespace dunvel::Interface
