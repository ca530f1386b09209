// The presentation face of the battle system object: the links to the
// battle screen and what hangs on it (`presentation` of the system object),
// the actors of new units and floor objects, the floor-entry presentation
// and the resource hand-over to the next floor.
//
// The record keeps references to the sibling records it reads: an actor's
// cockpit takes the unit's place in the party, the lane of a new actor the
// run's state, the floor entry the floor number, the floor-wide conditions
// and the run's entry flags, and the resource hand-over the 3D layer's
// models. A caller that needs only this record includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/system/script_requests.h"
#include "battle/system/system_services.h"
#include "battle/system/system_units.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::core {
class has_3d_t;
}

namespace dunvel::battle {

class system_t;
struct main_state_t;
struct lifetime_t;
struct floor_record_t;
struct field_state_t;
namespace act {
class action_t;
}
namespace unit {
class lower_t;
}

// The links to the battle screen and what hangs on it; made by the
// constructor, read by every component that shows something.
class presentation_t {
public:
    presentation_t(party_t& party, const main_state_t& main_state, lifetime_t& lifetime,
                   const floor_record_t& floor_record, const field_state_t& field_state, core::has_3d_t& layer)
        : party_(party),
          main_state_(main_state),
          lifetime_(lifetime),
          floor_record_(floor_record),
          field_state_(field_state),
          layer_(layer) {}
    presentation_t(const presentation_t&) = delete;
    presentation_t& operator=(const presentation_t&) = delete;

    // The screen's requests to the scripts; declared before the screen,
    // which reads it until it goes.
    script_requests_t script_requests;
    std::shared_ptr<screen_i> screen;
    // Told about every new act action whose skill asks for it.
    std::vector<std::function<void(act::action_t&)>> action_listeners;
    // The walking commands' shared token, put in the screen's global weak list by every move.
    std::shared_ptr<int32_t> move_token;

    // Collects the floor's resources (the field's models and the screen's
    // graphics) and hands them to the script global.
    void backup_resources();
    // Once per system, at the first player placement or after a restore:
    // runs the floor-entry presentation while it is still pending.
    void run_floor_entry(const entry_player_t* player, uint8_t marker);
    // With the image cache on: loads into the screen's figure cache the
    // figure of every companion of the valet records (by its record's race,
    // or its own id when the race field is empty).
    void preload_figures();
    // The player's HUD set-up, the scope and marker state and, on a fresh
    // floor, the MP gain; the companion panels in every case. `marker` is the
    // dungeon record's marker byte.
    void floor_entry_presentation(const entry_player_t* player, uint8_t marker);
    // The DP display and the HUD flags at the start of a floor: on `chain`
    // when the run has valet records, else on a chain of their own; nothing
    // on a quiet start.
    void show_floor_start_hud(const order_chain_t& chain);

    // The unit's actor start record.
    unit_actor_init_t actor_init(const unit::unit_t& unit) const;
    unit_actor_init_t actor_init(const unit::lower_t& object) const;
    // The actor of a new unit or floor object with its opening steps; mode 2
    // when an action order makes it during play.
    order_chain_t make_unit_actor(const unit::unit_t& unit, int32_t mode);
    order_chain_t make_lower_actor(const unit::lower_t& object, int32_t mode);
    // The actor of a new unit on the lane its moment asks for: the set-up
    // list during the floor set-up, else the waiting list for a caller with a
    // completion object, else a container driven at once.
    order_chain_t make_unit_actor_order(const unit::unit_t& unit, bool with_completion);
    order_lane_t actor_lane(bool with_completion) const;
    // A summoned unit's actor shows itself once the completion object goes.
    void fade_in_spawned_unit(const unit::unit_t& unit, const std::shared_ptr<void>& completion);

private:
    // Pushes a step on the chain while the screen lives.
    void push(const order_chain_t& chain, presentation_step_t step) const;

    party_t& party_;
    const main_state_t& main_state_;
    lifetime_t& lifetime_;
    const floor_record_t& floor_record_;
    const field_state_t& field_state_;
    core::has_3d_t& layer_;
};

// The presentation record of a system, for a caller that holds only the
// system's address and needs nothing else of it.
[[nodiscard]] presentation_t& presentation_of(system_t& system);
[[nodiscard]] const presentation_t& presentation_of(const system_t& system);

}  // namespace dunvel::battle
