// The battle screen as the battle system object uses it for its floor: the
// resources handed over to the next floor, the figures preloaded, the
// player's cockpit, the order chains of the floor set-up and the units'
// actors, the time stop, the overlays of the floor's state, and the marker
// record of the battle save.
//
// One face of `screen_i`; a caller that needs only this part of the screen
// includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/system/system_services.h"
#include "battle/system/screen_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <vector>

namespace dunvel::battle {

class screen_floor_i {
public:
    // Lets every actor's figure add its drawables' resources.
    virtual void collect_resources(resource_list_t& list) = 0;
    virtual void preload_puppet(int32_t race) = 0;
    virtual void cockpit_setup_player(int32_t info_id, int32_t level, const hud_values_t& current,
                                      const hud_values_t& maxima, uint32_t floor_no) = 0;
    virtual void refresh_companion_panels() = 0;
    // Command makers, each pushed into the main container.
    virtual void push_scope_update(const uint32_t* watched_flags) = 0;
    virtual void push_marker_update(uint8_t marker) = 0;
    virtual void push_wait(double seconds) = 0;
    virtual void push_mp_update(int32_t mp, int32_t cap) = 0;
    virtual void push_mp_flash() = 0;
    virtual void push_sound_effect(const char* name) = 0;

    // Order chains: a unit's actor with its chain (empty when the actor cannot
    // be made), a new node of the driven container, and appending one step.
    virtual order_chain_t make_unit_actor(const unit_actor_init_t& init) = 0;
    virtual order_chain_t make_driven_node() = 0;
    virtual void push(const order_chain_t& chain, presentation_step_t step) = 0;
    // Puts the chain (null: a new empty one) on a lane; answers it.
    virtual order_chain_t place(const order_chain_t& chain, order_lane_t lane) = 0;
    // The length in seconds of a named motion of the unit's figure; 0 when absent.
    [[nodiscard]] virtual double motion_length(int32_t unit_id, const char* motion) = 0;
    // The miasma overlay switched to a floor time stage (quiet: without its fanfare).
    virtual command_t miasma(int32_t stage, bool quiet) = 0;

    // ---- The battle save and its restore ----
    // The marker set as a tagged-value list of the unit ids whose markers are
    // shown; encoded again only after the set changed.
    virtual std::vector<uint8_t> marker_record() = 0;
    // The unit ids a saved marker record names (none for unreadable bytes).
    virtual std::set<int32_t> read_marker_record(std::span<const uint8_t> bytes) = 0;
    virtual void insert_marker(int32_t unit_id) = 0;
    // One chain that runs on only when both chains have reached it.
    virtual order_chain_t join_with_stopper(const order_chain_t& first, const order_chain_t& second) = 0;
    // The grab link of two units drawn again, on the chain (null: the main container).
    virtual void push_hug_begin(const order_chain_t& chain, int32_t first_id, int32_t second_id) = 0;
    // The time-stop presentation, main container; `done` runs when it ends.
    virtual void push_time_stop(std::function<void()> done) = 0;
    // The effect clean-up, sub container.
    virtual void push_effect_clear() = 0;
    // The TP display of a unit with the satiety cap and the second cap, sub container.
    virtual void push_tp_display(int32_t unit_id, int32_t satiety_cap, int32_t second_cap) = 0;
    // The loss and darkness overlays, main container.
    virtual void push_loss_overlay(int32_t first, int32_t second) = 0;
    virtual void push_darkness_overlay(int32_t value) = 0;

    // Whether the unit's actor is still fading in or out.
    [[nodiscard]] virtual bool is_fading(uint32_t unit) = 0;

protected:
    ~screen_floor_i() = default;
};

}  // namespace dunvel::battle
