// The on-screen actor of one battle unit, the informer interface through
// which the rules and effects ask about a unit whether or not it is still on
// screen, and the residuum an actor leaves behind.
//
// An actor owns the unit's figure (interface/actors/figure.h), its position on the
// grid and in the world, its facing, its scale and visibility modifiers and
// its marker state. It is made only by `make_actor` (from the actor map,
// implement_t::add_actor) and found again by unit through the map.
//
// Promises:
//   - An actor whose figure could not be built works without one: every
//     figure access checks for the figure and is skipped without it.
//   - `display_position` is always `logical_position` + `offset`.
//   - On destruction the actor stores its residuum in the screen's residuum
//     map unless the unit already has one there (the first one stays).
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "data/gameid.h"
#include "engine/noncopyable.h"
#include "engine/pre_shared.h"
#include "engine/string.h"
#include "interface/actors/actor_table.h"
#include "interface/actors/figure.h"
#include "platform/d3dx9.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::battle {
struct unit_actor_init_t;
}

namespace dunvel::Interface {

class implement_t;
class actor_t;
class conditions_t;
class footer_t;
struct aura_request_t;

// What the rules and effects ask of a unit's presence on screen.
class action_informer_t {
public:
    virtual ~action_informer_t() = default;
    [[nodiscard]] virtual actorinf_t actorinf() const = 0;
    [[nodiscard]] virtual const D3DXVECTOR3* display_position() const = 0;
    // The same value through the second accessor.
    [[nodiscard]] virtual const D3DXVECTOR3* display_position_b() const = 0;
    [[nodiscard]] virtual const D3DXVECTOR3* logical_position() const = 0;
    // The figure's two-float scale (x, y).
    [[nodiscard]] virtual const float* figure_scale() const = 0;
    [[nodiscard]] virtual float figure_value() const = 0;
};

// What remains of a removed actor.
class residuum_t final : public action_informer_t {
public:
    [[nodiscard]] actorinf_t actorinf() const override { return record; }
    [[nodiscard]] const D3DXVECTOR3* display_position() const override { return &display; }
    [[nodiscard]] const D3DXVECTOR3* display_position_b() const override { return &display; }
    [[nodiscard]] const D3DXVECTOR3* logical_position() const override { return &logical; }
    [[nodiscard]] const float* figure_scale() const override { return scale; }
    [[nodiscard]] float figure_value() const override { return value; }

    actorinf_t record;
    D3DXVECTOR3 display{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 logical{0.0f, 0.0f, 0.0f};
    float scale[2] = {1.0f, 1.0f};
    float value = 0.0f;
};

using residua_t = std::map<gameid::UNIT_ID, residuum_t>;

// The marker state of a unit.
struct marker_t {
    class watcher_t;

    int32_t base_kind = 0;
    int32_t kind = 0;
    uint8_t visible = 0;
    uint8_t marked = 0;
    uint8_t done = 0;
    std::vector<std::weak_ptr<const void>> blockers;
    std::vector<std::weak_ptr<const void>> watched;
    horizontal_t<int> cell = stratum::no_cell_point;
    int32_t room = -2;
    gameid::UNIT_ID unit = 0;
    std::weak_ptr<actor_t> self;
    std::weak_ptr<void> watcher;

    // Recomputes `visible` and completes the marker when it may.
    void refresh(implement_t& owner);
    // Hides the marker and forgets its completion (kind 13 stays complete).
    void reset(implement_t& owner);
};

// Where and how an actor is made: the cell, its world position (NaN
// components: unset), the yaw (NaN: the figure's own facing).
struct actor_context_t {
    implement_t* owner = nullptr;
    actorinf_t record;
    horizontal_t<int> cell = stratum::no_cell_point;
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
    uint8_t figure_option = 0;
    uint8_t stoppable = 0;
};

// A built figure and the visibility modifier that its build alpha asked for.
struct built_figure_t {
    std::shared_ptr<figure_i> figure;
    std::shared_ptr<double> alpha;
};

// Builds the figure of a record: scale x the record's figure scale, the
// two options from `figure_option` and `live`; a modifier when alpha is not 1.
built_figure_t build_figure(core::core_t* core, const actorinf_t& record, uint8_t stoppable, float scale, float alpha,
                            uint8_t figure_option, bool live);

// How fast a fade moves: at once (the flag true), the default time (the
// flag false), or seconds for a full ramp of the level from 0 to 1 (0 or
// less: at once).
struct fade_time {
    bool has_seconds = false;
    bool flag = false;
    double seconds = 0.0;

    static fade_time at_once() { return {false, true, 0.0}; }
    static fade_time by_default() { return {false, false, 0.0}; }
    static fade_time in(double seconds) { return {true, false, seconds}; }
    [[nodiscard]] bool says_at_once() const { return has_seconds ? !(seconds > 0.0) : flag; }
};

class actor_t : noncopyable, public pre_shared::enable_pre_shared_from_this<actor_t>, public action_informer_t {
public:
    class invert_color_t;
    class stop_passive_t;
    class hug_t;
    class fader_t;

    // Pose ids.
    static constexpr int32_t pose_hungry = 2;
    static constexpr int32_t pose_freeze = 3;
    static constexpr int32_t pose_run = 109;

    actor_t(const std::weak_ptr<actor_t>& self, const battle::unit_actor_init_t& init, const actor_context_t& context);
    ~actor_t() override;

    // ---- action_informer_t ----
    [[nodiscard]] actorinf_t actorinf() const override { return record; }
    [[nodiscard]] const D3DXVECTOR3* display_position() const override { return &display; }
    [[nodiscard]] const D3DXVECTOR3* display_position_b() const override { return &display; }
    [[nodiscard]] const D3DXVECTOR3* logical_position() const override { return &logical; }
    [[nodiscard]] const float* figure_scale() const override;
    [[nodiscard]] float figure_value() const override;

    // A new logical position; the figure fades out between heights 10 and 30.
    void set_position(const D3DXVECTOR3& p);
    void refresh_display_position();
    // This actor is the one a live hug carries.
    [[nodiscard]] bool is_carried() const;
    // Stores a new cell and its room; returns {room, x}.
    std::array<int32_t, 2> set_cell(horizontal_t<int> cell);
    // A scale factor held by the caller; releasing it drops it at the next update.
    std::shared_ptr<float> push_scale(float factor);
    void update_scale();
    // A visibility modifier held by the caller (unregistered without a figure).
    std::shared_ptr<double> push_alpha(double value);
    void hungry(bool on);
    // The marker waits while `blocker` lives.
    void block_marker(const std::shared_ptr<const void>& blocker);
    // A change of appearance: race, scale, visibility and marker kind (0:
    // back to the init kind).
    void rebuild(gameid::RACE_ID new_race, float scale, float alpha, int32_t marker_kind);
    // Starts (or restarts) the floating bob, or stops it where it is.
    void floating(bool on);
    // A visibility pulse: down to `to` over `rise` seconds, held until
    // `end - fall`, back up to 1 at `end`.
    void time_alpha(double to, double end, double rise, double fall);
    // Shows (on) or hides a hideable actor with a half-second fade, or at once.
    void ignite(bool on, bool immediate);
    // While `counter` lives the actor is shown (a show request with `key`;
    // lower keys rule). A counter that is already gone does nothing.
    void push_show(const std::weak_ptr<const void>& counter, fade_time fade, fade_time restore, int32_t key);
    // Moves `scale_base` to the target over the duration.
    void scale(float target, double duration);
    // While `object` lives the actor counts as inverted; with `stop` its
    // figure's passive motion also freezes and `is_stopped` answers true.
    void invert_color(const std::shared_ptr<const void>& object, bool stop);
    // The stop value of the newest live invert entry; false without one.
    [[nodiscard]] bool is_stopped();
    // This actor is carried by `carrier` (a second call with the same
    // carrier keeps the running hug); immediate skips the lifting.
    void begin_hug(actor_t* carrier, bool immediate);
    // As begin_hug, immediate, always ending a running hug first.
    void hug_now(actor_t* carrier);
    // Puts this actor down (or drops the hug at once when immediate).
    void end_hug(bool immediate);
    [[nodiscard]] std::shared_ptr<hug_t> live_hug() const;
    // Switches one aura kind (0 to 21; others are ignored): on makes a new
    // aura of the kind with the request's parameters (kind 0 empties its
    // slot), off empties the slot.
    void change_aura(core::core_t* core, const aura_request_t& request, bool on);
    // Replaces the condition icons (none for an empty list) and the
    // condition auras: requests merge per kind by their larger parameters
    // (from 0, so negatives give 0); kinds no longer asked for go off.
    void set_conditions(const std::vector<uint32_t>& ids, const std::vector<aura_request_t>& requests);
    // The footer under the actor's feet, made again when the marker kind
    // has changed since it was made: a name text, the hit points (mode 1: a
    // pinch, large and orange), or either by the record's flag bit 4 (text).
    void set_footer_text(const string_t& text);
    void set_footer_hp(int32_t mode, double current, double maximum);
    void set_footer_value(const string_t& text, int32_t mode, double maximum, double current);
    std::shared_ptr<footer_t> ensure_footer();
    [[nodiscard]] float tall_extent() const;
    [[nodiscard]] float wide_extent() const;
    // Where the unit is shown: the newest live position a carrying hug
    // publishes (kept alive by `keep`), else the actor's own display position.
    struct shown_t {
        std::shared_ptr<const D3DXVECTOR3> keep;
        bool valid = true;
        const D3DXVECTOR3* at = nullptr;
    };
    [[nodiscard]] shown_t shown_position();

    // The name of a pose: "" for 0, ids above 109 and negative ids.
    static const string_t& pose_name(int32_t pose);

    std::shared_ptr<figure_i> puppet;
    std::shared_ptr<double> height_alpha;
    uint8_t figure_option = 0;
    uint64_t tag = 0;
    std::weak_ptr<residua_t> residua;
    D3DXVECTOR3 logical{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 offset{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 display{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
    float tilt = 0.0f;
    float facing = 0.0f;
    // Its moved byte is set by set_position while the pointer is set.
    std::shared_ptr<uint8_t> position_watch;
    std::shared_ptr<double> fade_alpha;
    uint8_t hideable = 0;
    std::shared_ptr<void> hungry_passive;
    std::vector<std::shared_ptr<const void>> keep_list;
    std::array<std::shared_ptr<void>, 22> auras;
    std::array<int32_t, 2> aura_params{};
    // The condition icons, and the aura kinds the conditions asked for.
    std::shared_ptr<conditions_t> conditions;
    std::shared_ptr<footer_t> footer;
    std::map<int32_t, std::array<float, 2>> mark_table;
    gameid::RACE_ID race{};
    actorinf_t record;
    // The hug that carries this actor, and whether this actor is the carried one.
    std::weak_ptr<const void> hug;
    uint8_t carried = 0;
    std::shared_ptr<double> alpha;
    float base_scale = 1.0f;
    float current_scale = 1.0f;
    float scale_base = 1.0f;
    float scale_ratio = 1.0f;
    std::vector<std::weak_ptr<float>> scale_modifiers;
    int32_t light_index = -1;
    uint8_t light_off = 0;
    uint32_t saved_ambient = 0;
    uint8_t ambient_set = 0;
    implement_t* owner = nullptr;
    gameid::UNIT_ID unit = 0;
    uint8_t side = 0;
    int32_t size = 1;
    marker_t marker;
    std::vector<std::shared_ptr<void>> passives;
    std::vector<std::weak_ptr<int32_t>> move_tokens;
    uint8_t option_b = 0;
    uint8_t stoppable = 0;
    double carried_time = 0.0;
    std::vector<std::shared_ptr<void>> held;
    std::vector<std::weak_ptr<D3DXVECTOR3>> carried_positions;
    // The running floating bob (owned), the running visibility fade, and the
    // take-along holders of the inverted colours and the frozen motion.
    std::shared_ptr<void> floating_node;
    std::weak_ptr<void> fade_node;
    std::weak_ptr<void> invert_holder;
    std::weak_ptr<void> stop_holder;
    // The visibility level that the fade and show requests move (made by
    // the first request, gone once the level is back at 1 with none left).
    std::shared_ptr<fader_t> fader;

private:
    void switch_aura(int32_t kind, bool on);
    // The live invert and stop entries move onto a new figure.
    void transfer_holders();
    void install_render_hook();
    void set_marker_kind(int32_t kind);

    // The scale pair answered while there is no figure.
    float no_figure_scale_[2] = {1.0f, 1.0f};
};

// Creates an actor through its pre-shared factory.
[[nodiscard]] std::shared_ptr<actor_t> make_actor(const battle::unit_actor_init_t& init,
                                                  const actor_context_t& context);

}  // namespace dunvel::Interface
