// How an actor is seen over time without moving: the fader that moves one
// visibility level of the actor's figure toward what the fade and show
// requests ask, and the dead command that fades an actor out and erases it;
// and the sweep that fast-forwards the running effects.
//
// Fader rules:
//   - Each request lives as long as its caller's counter. Requests are
//     ordered by ascending key (the newest first among equal keys); the
//     front one rules. A fade request (hold) moves the level to its level
//     and keeps it there; a show request lets it go back to 1.
//   - The level moves linearly: a full ramp from 0 to 1 takes `duration`
//     seconds (the front request's fade time, else the restore time, else
//     0.25 s for a negative key and 0.15 s otherwise; 0.25 s with no
//     request left), or happens at once when the front request or the
//     restore time says so.
//   - The front request's restore time is kept after every advance and is
//     used once the requests are gone.
//   - Back at 1 with no request left, the fader lets its level go and
//     leaves the actor's fader slot; the core holds it only weakly.
//
// Main thread only.
#pragma once

#include "interface/actors/actor.h"
#include "interface/actors/moves.h"

#include <deque>
#include <memory>

namespace dunvel::Interface {

struct fade_entry {
    std::weak_ptr<const void> counter;
    int32_t key = 0;
    uint8_t hold = 0;
    double level = 0.0;  // within [0, 1]
    fade_time fade;
    fade_time restore;
};

class actor_t::fader_t final : public advancer::node_t {
public:
    explicit fader_t(actor_t& actor);
    fader_t(const fader_t&) = delete;
    fader_t& operator=(const fader_t&) = delete;

    // Adds a request; the level is clamped into [0, 1] (NaN: 0). A request
    // that says at once is applied at once.
    void push(const std::weak_ptr<const void>& counter, int32_t key, bool hold, fade_time fade, fade_time restore,
              double level);
    void advance(const advance_info& info) override;
    // One step of `dt` seconds.
    void step(double dt);
    // The front live request holds; dead requests leave the front.
    [[nodiscard]] bool is_holding();
    [[nodiscard]] bool is_instant() const;
    [[nodiscard]] double duration() const;

    std::weak_ptr<actor_t> actor;
    std::shared_ptr<double> level;
    std::deque<fade_entry> entries;
    fade_time restore_time = fade_time::by_default();
    core::core_t* core = nullptr;
};

// The actor's fader, made and registered in the core's advancer list.
std::shared_ptr<actor_t::fader_t> make_fader(actor_t& actor);
// A fade request: the actor's level goes to `level` while `counter` lives.
void push_fade(actor_t& actor, const std::weak_ptr<const void>& counter, fade_time fade, fade_time restore,
               int32_t key, double level);

// Fades the unit's actor out in 0.5 s (at the first running advance when
// immediate) and then erases it from the actor map; the figure stays
// invisible until the core's next advance lets the level go.
class dead_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    dead_t(implement_t* implement, gameid::UNIT_ID unit, bool immediate);
    void advance(const advance_info& info) override;

    std::shared_ptr<double> level;
    uint8_t immediate;

protected:
    void begin(actor_t& actor) override;
};

// One second of fast-forward of the running effects: 30 updates of 1/30 s
// in which every effect but those of the second layer advances; the update
// mask and step are given back afterwards.
void effects_sweep();

}  // namespace dunvel::Interface
