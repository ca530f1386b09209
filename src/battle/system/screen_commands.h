// The kinds of command node the battle screen makes that the presentation
// orders reason about: commands of one unit's actor, commands naming several
// units, and the odd waits that count for every unit. The waits of the order
// runner select nodes by these kinds; the screen derives its actor commands
// from them. Also the warp record an act action hands to the screen.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "engine/driver.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dunvel::Interface {

// A command on the actor of one unit.
class has_actor_t : public driver::node_t {
public:
    explicit has_actor_t(uint32_t unit) : unit(unit) {}
    [[nodiscard]] driver::wait_keys_t wait_keys() const override { return {{&unit, 1}, false}; }
    uint32_t unit;
};

// A command that names several units (sorted, no zero ids).
class has_actors_t : public driver::node_t {
public:
    explicit has_actors_t(std::vector<uint32_t> units) : units(std::move(units)) {}
    [[nodiscard]] driver::wait_keys_t wait_keys() const override { return {units, false}; }
    std::vector<uint32_t> units;
};

// A wait that every unit's commands must wait for.
class odd_t : public driver::node_t {
public:
    [[nodiscard]] driver::wait_keys_t wait_keys() const override { return {{}, true}; }
};

// Selects the unfinished commands of one unit (odd waits always). Keyed by
// unit id, so containers answer it from their index.
struct is_actor_t : driver::key_match_t {
    explicit is_actor_t(uint32_t unit) : key_match_t{{unit}} {}
};

// Selects the unfinished commands of any of the units (a sorted id list).
struct is_actors_t : driver::key_match_t {
    explicit is_actors_t(std::vector<uint32_t> units) : key_match_t{std::move(units)} {}
};

// The sorted id list of the wait predicates: `unit`, `second` and every
// `stride`-th entry of `ids` (count entries), zero ids left out, each once.
std::vector<uint32_t> wait_actors_build(uint32_t unit, uint32_t second, const uint32_t* ids = nullptr,
                                        size_t count = 0, size_t stride = 1);

// Where a warp goes from and to: cells (INT32_MIN: none) and directions.
struct warp_path_t {
    horizontal_t<int> origin{0, 0};
    int32_t origin_direction = 0;
    horizontal_t<int> destination{0, 0};
    int32_t destination_direction = 0;
};

// The warp record of an act action, held by shared pointer. Its source
// points at the warp's `warp_path_t` and shares the life of the command's
// warp solver.
struct warp_t {
    class executor_t;
    uint32_t player_id = 0;
    uint32_t actor_id = 0;
    std::shared_ptr<void> source;
    std::weak_ptr<executor_t> executor;
    uint32_t serial = 0;
    bool ready = true;
};

}  // namespace dunvel::Interface
