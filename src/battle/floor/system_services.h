// What the battle system object needs of the modules beside and above it: the
// battle screen (its figures, cockpit and command containers), the battle
// driver's idle report and the input resample. The battle screen registers a
// maker at start-up; tests register fakes (tests/support/fake_battle_services.h).
//
// A resource is any loaded graphic with its own count; holding a shared
// reference keeps it alive, which is all the resource hand-over needs.
#pragma once

#include "battle/orders/screen_facade.h"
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
        player_panel,       // the player panel's values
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

// The battle screen implement and its command containers; the presentation
// orders make their nodes through the facade part.
class screen_i : public screen_facade_i {
public:
    virtual ~screen_i() = default;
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

    // ---- What the battle main object asks ----
    // The main container runs no node.
    [[nodiscard]] virtual bool main_driver_idle() = 0;
    // Drives the main container once by `seconds`.
    virtual void drive_main(double seconds) = 0;
    // A notice box with the text; the box while it is open (empty: none opened).
    virtual std::weak_ptr<const void> open_notice(const string_t& text) = 0;
    // A yes/no box behind `tail` (a new chain of the sub container) that
    // asks `question`, shows the log first on yes and then runs `then`
    // after either answer; the box while it is open (empty: none opened).
    virtual std::weak_ptr<const void> ask_log_then(const command_t& tail, const string_t& question,
                                                   const string_t& second, std::function<void()> then) = 0;
    // A yes/no box with the two texts; `answer` gets the choice. The box
    // while it is open (empty: none opened, `answer` never runs).
    virtual std::weak_ptr<const void> open_query(const string_t& question, const string_t& second,
                                                 std::function<void(bool)> answer) = 0;
    // The stable battle-log panel; `closed` runs when it closes. The panel
    // while it is open (empty: none opened).
    virtual std::weak_ptr<const void> open_stable_log_panel(std::function<void()> closed) = 0;
    // The operation-guide panel while it is open (empty: none opened).
    virtual std::weak_ptr<const void> open_manual() = 0;
    // The operation-guide panel over a battle that goes on: it leaves at the
    // player's first key, button or click and does not take that input.
    // The panel while it is shown (empty: none shown).
    virtual std::weak_ptr<const void> show_guide_until_input() { return {}; }
    // A moment that puts the object in the global weak list, which the
    // presentation waits on while it lives.
    virtual command_t make_global_register_callback(std::weak_ptr<const void> object) = 0;
    // The exclamation over the cell, sub container.
    virtual void push_exclamation(int32_t x, int32_t y) = 0;
    // The condition icons of the unit's actor, sub container.
    virtual void push_condition_icons(int32_t unit_id, const std::vector<uint32_t>& ids,
                                      const std::vector<uint32_t>& second) = 0;
    // A query request for the scripts, main container behind what it holds.
    virtual void push_query(const std::string& name, std::function<void()> first, std::function<void()> second) = 0;
    // Every actor's per-step flag cleared, main container.
    virtual void push_clear_actor_flags() = 0;
    // A turn has ended: every entry of the turn-aged map grows one turn
    // older, and those three turns old are dropped.
    virtual void age_turn_entries() = 0;
    // The radar's display type (0: the cockpit has no radar), and setting it
    // (the flag raises the radar's refresh flag).
    [[nodiscard]] virtual int32_t radar_type() = 0;
    virtual void set_radar(int32_t type, bool flag) = 0;
    // The battle log panel scrolled by `step`; the node while it is open.
    virtual std::weak_ptr<const void> open_log_panel(int32_t step) = 0;

    // ---- The floor's run and the script camera ----
    // The floor caption with the text, shown while `tie` lives.
    virtual command_t show_caption(const string_t& text, std::shared_ptr<const void> tie) = 0;
    // Registers itself at once: runs `function` (none: only waits) in the
    // first sub-step in which the main container runs nothing.
    virtual std::shared_ptr<void> wait_drive(std::function<void()> function) = 0;
    // The floor's overlays.
    virtual command_t make_alert_callback(bool on) = 0;
    virtual command_t make_anacoustic_callback(bool on) = 0;
    virtual command_t make_rain_callback(int32_t first, int32_t second) = 0;
    // The marks over the units and floor objects of the ids.
    virtual command_t mark_units(const std::set<int32_t>& ids) = 0;
    // The camera regard at a world point with the object id over `seconds`;
    // a NaN axis stays where it is.
    virtual command_t make_regard_callback(const D3DXVECTOR3& at, int32_t object_id, double seconds) = 0;
    // The camera values over `seconds`: two, three (a quick change), three
    // (a slow one) and the single value; a NaN value goes back to its default.
    virtual command_t make_light_pair_callback(float first, float second, double seconds) = 0;
    virtual command_t make_light_colour_callback(float first, float second, float third, double seconds) = 0;
    virtual command_t make_light_value_callback(float first, float second, float third, double seconds) = 0;
    virtual command_t make_light_single_callback(float value, double seconds) = 0;
    // The light of `holder` played with the record and its four timing values.
    virtual command_t light_sequence(std::shared_ptr<void> holder, const D3DLIGHT9& light,
                                     const std::array<float, 4>& timings) = 0;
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
