// What the battle system object needs of the modules beside and above it: the
// battle screen (its figures, cockpit and command containers, declared with
// its faces in battle/system/battle_screen.h), the battle
// driver's idle report and the input resample. The battle screen registers a
// maker at start-up; tests register fakes (tests/support/fake_battle_services.h).
//
// A resource is any loaded graphic with its own count; holding a shared
// reference keeps it alive, which is all the resource hand-over needs.
#pragma once

#include "battle/floor/unit_object.h"
#include "engine/graphic.h"
#include "engine/string.h"
#include "platform/d3d9.h"
#include "engine/xorshift.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kdl {
class node_t;
}

namespace dunvel::battle {

class screen_i;
class system_t;
namespace unit {
class unit_t;
}

using resource_list_t = std::vector<std::shared_ptr<const void>>;

// The HUD snapshot of the floor-entry presentation.
struct hud_values_t {
    double hp = 0.0;
    int32_t mp = 0;
    int32_t satiety = 0;
    float tp = 0.0f;
    friend bool operator==(const hud_values_t&, const hud_values_t&) = default;
};

// A chain of presentation steps the battle screen plays one after the
// other; the set-up code only appends to it.
class order_chain_i {
public:
    virtual ~order_chain_i() = default;
};
using order_chain_t = std::shared_ptr<order_chain_i>;

// One presentation step appended to an order chain: what it is, the unit it
// is about and its values.
struct presentation_step_t {
    enum kind_t {
        fade,               // the new actor fades in with the entry wait (counter)
        actor_update,       // the actor follows its unit
        player_panel,       // the player panel's second value (its portrait): value the record id
        hug,                // the hold link drawn again; value: the held unit's id
        hug_end,            // the hold link ends
        conditions_changed, // the change detection's report
        swap,               // the actor moves to (x, y) over seconds
        erase_actor,        // the actor goes
        hud_hp,             // values[0] HP, values[1] max HP; flag: animate
        satiety,            // values[0] satiety, values[1] cap
        markers,            // the unit's markers rebuilt while it lives
        modify_actor,       // the actor rebuilt after an appearance change
        set_conditions,     // the condition icons: ids
        valet_cockpit,      // a valet's HUD panel: value record id, values HP and max HP, x/y its party key
        footer,             // the name line: flag in pinch, values HP and max HP (objects: none)
        ignite,             // a lit floor object's flame
        attach,             // payload joins the actor's attached objects
        fade_show,          // the actor shows itself, tied to payload; flag and value: its fade values
        footer_value,       // the footer gauge: x record id, flag in pinch, values[0] the record's HP, values[1] max HP
        footer_text,        // the name line for record `value`
        wait_watch,         // waits until `watched` has expired
        dp,                 // the DP display: value, flag shown
        hud_flags,          // the HUD's flag display
        move_actor,         // the actor drops onto its cell: values[0] the move value
        subside,            // the actor sinks to the ground over seconds
        wait_time,          // waits for seconds
        popup_kotodama,     // the kotodama pop-up: value the id, seconds its time
        popup_youkon,       // the youkon pop-up: value the count, seconds its time
        log_text,           // a battle-log line: text
    };
    kind_t kind = actor_update;
    int32_t unit_id = 0;
    int32_t value = 0;
    int32_t x = 0, y = 0;
    double seconds = 0.0;
    double values[2] = {0.0, 0.0};
    bool flag = false;
    std::vector<uint32_t> ids;
    std::shared_ptr<void> payload;  // the entry wait's counter, the change report
    std::weak_ptr<const void> watched;
    string_t text;
};

// The implement's command lists an order chain can be put on: the floor
// set-up's list, the list that waits for its completion objects, and a
// newly driven container that runs it at once.
enum class order_lane_t : uint8_t { setup, waiting, driven };

// What the screen needs to make an actor. The screen tells the kinds apart
// at run time: only a unit's record (below) makes an actor.
struct actor_init_t {
    actor_init_t() = default;
    actor_init_t(const actor_init_t&) = default;
    actor_init_t& operator=(const actor_init_t&) = default;
    virtual ~actor_init_t() = default;

    int32_t unit_id = 0;         // 0: no actor
    uint8_t player = 0;          // the side byte the footer reads
    int32_t figure_key = 0;      // the race (gameid::RACE_ID) of the actor table
    int32_t appearance = 0;      // the initial marker kind
    int32_t size = 1;            // cells per side
    uint64_t grid_geometry = 0;  // the tag the actor keeps
    float scale_a = 1.0f;        // the figure scale
    float scale_b = 1.0f;        // the initial visibility
    uint8_t flag_a = 0;          // the actor may be hidden by its flame
    uint8_t flag_b = 0;          // the actor's option byte
    uint64_t extra = 0;          // low word: the aura kind switched on at creation
    float rate = 1.0f;           // the aura parameter
};

// What the screen needs to make a unit's actor.
struct unit_actor_init_t : actor_init_t {
    int32_t x = 0, y = 0;  // the cell
    int32_t dir = 0;       // facing 0..7; 8 and above keep the figure's own
    uint8_t shadow = 0;    // the figure option
    uint8_t enemy = 0;     // takes part in the world stop
};

// The battle driver object, as the system's speed value asks it.
class main_i {
public:
    virtual ~main_i() = default;
    [[nodiscard]] virtual bool idle() = 0;
    // A command continuation is pending: the command step then runs no
    // phase and moves no turn counter.
    [[nodiscard]] virtual bool command_pending() = 0;
    // A unit dashed through the area: the after-step processing looks at the
    // floor objects it passed over.
    virtual void pass_area(const unit::rect_t& area, bool stopped) {
        (void)area;
        (void)stopped;
    }
};

class services_i {
public:
    // The screen of the system under construction: its core lists, its 3D
    // layer and its script request record exist already. May throw
    // std::bad_alloc; the system then is not made.
    [[nodiscard]] virtual std::shared_ptr<screen_i> make_screen(system_t& system) = 0;
    // The developer console is open.
    [[nodiscard]] virtual bool console_open() = 0;
    // Resamples the keyboard and mouse state.
    virtual void refresh_key_state() = 0;
    // The setting "EnableImageCache": figures are worth preloading.
    [[nodiscard]] virtual bool image_cache_enabled() = 0;

    // Points the field's lights along the floor's light directions again.
    virtual void refresh_light_directions() = 0;
    // Hides the battle operation guide at once.
    virtual void hide_operation_guide() = 0;

    // The setting that keeps the battle's fast-forward on even while the
    // player may act.
    [[nodiscard]] virtual bool always_skip() = 0;
    // When help balloons are enabled and one shows, clears it and answers true.
    virtual bool clear_help_balloon() = 0;
    // The voice candidates of a unit (packed as the sound service takes them).
    virtual void voice_candidates(const unit::unit_t& unit, std::vector<uint32_t>& list) = 0;

protected:
    ~services_i() = default;
};

// Registers the services (null: none) and returns the previous registration.
services_i* set_services(services_i* services);
[[nodiscard]] services_i* services();

}  // namespace dunvel::battle
