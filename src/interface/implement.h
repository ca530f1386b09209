// The battle screen of one floor: the facade record `interface_t` through
// which the orders, the battle main object and the battle system reach it,
// and the implementation object `implement_t` that the facade owns.
//
// The implementation object owns the two root command containers (the main
// one, advanced first in every sub-step at 0x80000002, and the sub one at
// 0x80000003), the heads-up display, the actor map and the camera regard.
// It is itself an advancer node of the battle core at 0x7FFFFFFD, after
// every node of ordinary priority, where the camera follow step runs; that
// step does not look at the running flags.
//
// Lifetime: made with the battle system object and destroyed (through its
// facade) before the system's script request record, its second record and
// its core lists; all pointers to them are borrowed. Destroying it drops
// the commands still queued in its containers without running them.
//
// Every facade operation builds a node and hands it back unstarted, except
// the waits on actors, which join the chains of a root container at once,
// and `wait_drive`, which registers itself.
//
// Main thread only.
#pragma once

#include "battle/floor/cell_room.h"
#include "battle/system/script_requests.h"
#include "engine/core.h"
#include "engine/driver.h"
#include "engine/has_3d.h"
#include "engine/node.h"
#include "interface/actors/actor.h"
#include "interface/actors/arcs.h"
#include "interface/actors/auras.h"
#include "interface/hud/cockpit.h"
#include "interface/commands.h"
#include "interface/effects/effect_player.h"
#include "interface/actors/speech.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kdl {
class writer_t;
class node_t;
}

namespace dunvel::battle {
struct floor_map_holder_t;
struct actor_init_t;
}

namespace dunvel::Interface {

class interface_t;
class implement_t;
class puppet_t;
class dead_t;
struct warp_t;

class implement_t : public advancer::node_t {
public:
    static constexpr int follow_priority = 0x7FFFFFFD;
    static constexpr int main_priority = static_cast<int>(0x80000002u);
    static constexpr int sub_priority = static_cast<int>(0x80000003u);

    implement_t(core::core_t* core, core::has_3d_t* three_d, battle::script_requests_t* requests,
                battle::floor_map_holder_t* second, interface_t* facade);
    ~implement_t() override;

    // The camera follow step.
    void advance(const advance_info& info) override;

    // ---- The actor map ----
    // The unit's actor, or none; the two recent slots answer repeated
    // lookups of one or two units without a tree search.
    [[nodiscard]] std::shared_ptr<actor_t> find_actor(gameid::UNIT_ID unit);
    // Makes the actor of a unit's init record and enters it in the map (a
    // unit's previous actor is replaced); none for unit 0, a race without
    // a record or an init that is not a unit's.
    std::shared_ptr<actor_t> add_actor(const std::shared_ptr<const battle::actor_init_t>& init);
    // Takes the actor out of the map; it shows no more while anything still
    // holds it.
    void erase_actor(gameid::UNIT_ID unit);
    // The live actor's informer, else the residuum's, else none.
    [[nodiscard]] const action_informer_t* effect_target(gameid::UNIT_ID unit);
    // The actor's display position, or a static NaN vector.
    [[nodiscard]] const D3DXVECTOR3* position_of(gameid::UNIT_ID unit);
    struct extent_t {
        float radius = 0.0f;
        float height = 0.0f;
    };
    [[nodiscard]] extent_t actor_extent(gameid::UNIT_ID unit, float extra);
    // Seconds; 0 without an actor or such a motion.
    [[nodiscard]] double motion_length(gameid::UNIT_ID unit, const string_t& name);
    // The figure's timing record, or the static zero record.
    [[nodiscard]] const motion_timing_t* motion_timing(gameid::UNIT_ID unit, const string_t& name);
    [[nodiscard]] motion_timing_t race_motion_timing(gameid::RACE_ID race, const string_t& name);
    // An all but invisible figure of the race, kept for the battle.
    void preload_puppet(gameid::RACE_ID race);
    struct puppet_pair_t {
        std::shared_ptr<figure_i> figure;
        std::shared_ptr<double> alpha;
    };
    [[nodiscard]] std::shared_ptr<puppet_pair_t> race_puppet(gameid::RACE_ID race);
    // Screen offset of the updated actor from the camera's look-at point.
    [[nodiscard]] std::array<float, 2> project_actors();
    // The room and cell number of a cell of the floor map.
    [[nodiscard]] stratum::cell_room_t cell_room(horizontal_t<int> cell) const;
    // The unit leaves the saved set of completed markers.
    void forget_completed_marker(gameid::UNIT_ID unit);
    // The completed set, decoded from its bytes first when they are newer.
    std::set<uint32_t>& decoded_completed();
    // The completed set's document, encoded again only after a change.
    const std::vector<uint8_t>& encoded_completed();
    // Takes a saved document (none when the save had no "marker" value) and
    // hands its set out, leaving the completed set empty.
    [[nodiscard]] std::set<uint32_t> restore_completed(const std::vector<uint8_t>* bytes);
    // Every actor's `marked` from the set, then every marker refreshed.
    void refresh_markers(const std::set<uint32_t>& marked, bool flag);
    // Refreshes every marker.
    void update_markers(bool flag);
    // While the token lives the party actors' footers (marker kinds 12 and
    // 13) show no gauge; nothing for an expired token.
    void hide_party_gauges(const std::weak_ptr<const void>& token);
    // The party gauge hide's step on the actors, for a token already listed.
    void release_party_gauges();
    // Every entry of the turn-aged map is a turn older; those that reach
    // three turns are dropped (and what they hold let go).
    void age_turn_entries();

    // ---- Camera and regard ----
    // The camera looks at `p` with a lag per axis (0: at once); nothing for
    // a point with a NaN coordinate.
    void look_at(const D3DXVECTOR3& p, const float lag[3]);
    [[nodiscard]] std::array<float, 3> default_lag() const;
    [[nodiscard]] D3DXVECTOR3 look_at_point() const;
    // Follows the unit's actor (none: stops following). The camera rests on
    // it when it is there already, else travels to it.
    void start_regard(gameid::UNIT_ID unit);
    void measure_regard(const actor_t& actor);
    // One step of following the regarded actor; nothing while a hold lives.
    void follow_step();
    // One camera angle (0 to 2) or perspective value (3, 4) with its lag
    // (NaN: the default lag); a NaN value restores the default once after
    // a value was set.
    void set_camera_value(int index, float value, float lag);
    // A scene light in a free one of the eight slots, fading in, held while
    // `holder` lives, then fading out; none (and no light) without a slot.
    class light_t;
    std::shared_ptr<void> light(const std::shared_ptr<const void>& holder, const D3DLIGHT9& light, double fade_in,
                                double fade_out);

    core::core_t* core;
    core::has_3d_t* three_d;
    battle::script_requests_t* requests;
    battle::floor_map_holder_t* second;
    std::shared_ptr<driver::container_t> main;
    std::shared_ptr<driver::container_t> sub;
    std::shared_ptr<cockpit_t> cockpit;
    std::shared_ptr<residua_t> residua;
    interface_t* facade;
    driver::container_t* main_raw;
    driver::container_t* sub_raw;
    cockpit_t* cockpit_raw;
    std::set<uint32_t> completed;
    // The empty set is as decoded as it gets.
    uint32_t completed_decoded = 1;
    std::vector<uint8_t> completed_bytes;
    uint32_t completed_encoded = 0;
    // The marker kinds shown; 0 (no mask rule) until the HUD's marker mode
    // first sets it, since the footers and the marker refresh read it before.
    uint32_t marker_mask = 0;
    residua_t* residua_raw;
    std::map<gameid::UNIT_ID, std::shared_ptr<actor_t>> actors;
    uint32_t actors_added = 0;
    // Moves with every change of the actor map (the radar refills its list).
    uint32_t actor_map_revision = 0;
    struct recent_t {
        uint32_t unit = 0;
        std::weak_ptr<actor_t> actor;
    };
    recent_t recent[2];
    std::weak_ptr<actor_t> updated_actor;
    int32_t regard_mode = 0;
    uint8_t regard_offset_active = 0;
    float regard_offset[3] = {};
    float regarded_position[3] = {};
    std::weak_ptr<actor_t> regard_target;
    std::vector<std::weak_ptr<const void>> regard_holds;
    std::weak_ptr<const void> world_stop;
    std::unique_ptr<std::map<gameid::RACE_ID, std::shared_ptr<puppet_pair_t>>> puppet_cache;
    uint8_t reveal_state = 0;
    uint8_t camera_overrides[5] = {};
    // What lives for a few turns, by key, with the turns it has seen.
    struct aged_entry_t {
        std::shared_ptr<const void> entry;
        int32_t age = 0;
    };
    std::map<int32_t, aged_entry_t> turn_aged;
};

// Eight smoke puffs of 10 x size around the point (two rows of four, the
// second further back) and the sound "sc113".
void smoke_burst(const D3DXVECTOR3& at, int32_t size);

// Where a point light without a position shines from.
D3DXVECTOR3& light_fallback_position();

// Makes the implementation object and registers it (after its containers) in
// the core's advancer list.
[[nodiscard]] std::shared_ptr<implement_t> make_implement(core::core_t* core, core::has_3d_t* three_d,
                                                          battle::script_requests_t* requests,
                                                          battle::floor_map_holder_t* second, interface_t* facade);

using node_ptr = std::shared_ptr<driver::node_t>;

// The facade: a plain record; its operations make nodes for the
// implementation object.
class interface_t {
public:
    // Makes the implementation object and fills the fields from it.
    interface_t(core::core_t* core, core::has_3d_t* three_d, battle::script_requests_t* requests,
                battle::floor_map_holder_t* second);
    interface_t(const interface_t&) = delete;
    interface_t& operator=(const interface_t&) = delete;

    std::shared_ptr<implement_t> implement;
    implement_t* implement_raw;
    core::core_t* core;
    core::has_3d_t* three_d;
    battle::floor_map_holder_t* second;
    driver::container_t* main_raw;
    driver::container_t* sub_raw;

    // A new stoppable actor takes a running world stop along (frozen and
    // inverted while the effect lives); answers an empty reference.
    std::shared_ptr<void> join_the_world(actor_t& actor) const;

    // ---- Scene operations (each acts when its node runs) ----
    // Looks at the centre of the cells, raised by `height` (NaN: ground).
    [[nodiscard]] std::shared_ptr<callback_t> regard(const h_rect_t<int>& cells, float height) const;
    [[nodiscard]] std::shared_ptr<callback_t> regard_cell_b(horizontal_t<float> point, float height) const;
    // Looks at the point with one lag on every axis (NaN: the default lags).
    [[nodiscard]] std::shared_ptr<callback_t> make_regard_callback(const D3DXVECTOR3& at, float lag) const;
    [[nodiscard]] std::shared_ptr<callback_t> regard_actor(uint32_t unit) const;
    [[nodiscard]] std::shared_ptr<callback_t> end_regard() const;
    [[nodiscard]] std::shared_ptr<callback_t> make_end_regard_callback() const { return end_regard(); }
    // One follow step at once, or a snap to the updated actor when nothing
    // is followed.
    [[nodiscard]] std::shared_ptr<callback_t> make_regard_end_callback_b() const;
    [[nodiscard]] std::shared_ptr<callback_t> actor_update(uint32_t unit) const;
    // The three camera angles at once (nothing when one is NaN).
    [[nodiscard]] std::shared_ptr<callback_t> make_camera_angles_callback(const D3DXVECTOR3& angles, float lag) const;
    // Each angle, then each perspective value, under the override rule.
    [[nodiscard]] std::shared_ptr<callback_t> make_camera_angle_each_callback(const D3DXVECTOR3& angles,
                                                                              float lag) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_camera_perspective_callback(float first, float second,
                                                                               float lag) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_camera_perspective1_callback(float value, float lag) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_shake_callback(float amplitude, double duration) const;
    [[nodiscard]] std::shared_ptr<callback_t> light_sequence(std::shared_ptr<const void> holder,
                                                             const D3DLIGHT9& light, double fade_in,
                                                             double fade_out) const;
    // Silent for an empty name or a volume of 0; "*name" plays on the
    // second channel kind.
    [[nodiscard]] std::shared_ptr<callback_t> se(const string_t& name, float volume) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_se_callback(const char* name, float volume) const;
    // The object blocks the fast-forward while it lives (not while the
    // hand-over switch is set, or with the skip flag).
    [[nodiscard]] std::shared_ptr<callback_t> take_along(std::weak_ptr<const void> object) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_take_along_callback(uint8_t skip,
                                                                       std::weak_ptr<const void> object) const;
    // Queues a script request {"", text, first, second}.
    [[nodiscard]] std::shared_ptr<callback_t> query(const string_t& text, std::function<void()> first,
                                                    std::function<void()> second) const;
    [[nodiscard]] std::shared_ptr<callback_t> discard_objects(std::vector<std::shared_ptr<const void>> objects) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_release_vector_callback(
        std::vector<std::shared_ptr<const void>> objects) const;
    // Every actor's carried move time back to 0.
    [[nodiscard]] std::shared_ptr<callback_t> make_reset_move_time_callback() const;

    // ---- Battle effects (interface/effects/effect_player.h, interface/effects/singly_player.h,
    // interface/effects/effect_callbacks.h); each fixes its places when it is made ----
    [[nodiscard]] std::shared_ptr<callback_t> effect(int32_t id, const effect_subject_t& subject, int32_t direction,
                                                     const std::vector<horizontal_t<float>>& points,
                                                     const std::vector<horizontal_t<float>>& second,
                                                     const std::vector<horizontal_t<int>>& cells,
                                                     effect_adjuster_t adjuster) const;
    [[nodiscard]] std::shared_ptr<callback_t> singly(int32_t id, const h_rect_t<int>& origin, uint32_t unit,
                                                     const h_rect_t<int>& target) const;
    [[nodiscard]] std::shared_ptr<callback_t> levelup_effect(const h_rect_t<int>& cells, uint32_t unit,
                                                             bool sound) const;
    [[nodiscard]] std::shared_ptr<callback_t> hp_popup(const h_rect_t<int>& cells, uint32_t unit, double amount,
                                                       bool zero_flag) const;
    [[nodiscard]] std::shared_ptr<callback_t> pair_popup(const h_rect_t<int>& cells, const h_rect_t<int>& second,
                                                         uint32_t unit, double amount, bool zero_flag) const;
    [[nodiscard]] std::shared_ptr<callback_t> subject_effect_place(const h_rect_t<int>& cells, uint32_t unit,
                                                                   float extra_height) const;

    // ---- Root containers (shared with the caller) ----
    [[nodiscard]] std::shared_ptr<driver::has_push_t> main_driver() const;
    [[nodiscard]] std::shared_ptr<driver::has_push_t> sub_driver() const;

    // ---- Callbacks ----
    [[nodiscard]] std::shared_ptr<callback_t> callback_with(std::function<void()> function) const;
    // Releases the held object when it runs.
    [[nodiscard]] std::shared_ptr<callback_t> callback(std::shared_ptr<const void> held) const;
    [[nodiscard]] std::shared_ptr<callback_t> release_at(std::shared_ptr<const void> held) const;
    // Releases every held object when it runs.
    [[nodiscard]] std::shared_ptr<callback_t> callback_list(std::vector<std::shared_ptr<const void>> held) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> actor_callback(uint32_t unit,
                                                                   std::function<void(actor_t&)> function) const;
    // Pushes a release of a new counter into `first` and a watch on the
    // counter into `second`; returns the watch, which finishes once `first`
    // has reached the release.
    node_ptr counter_release(driver::has_push_t& first, driver::has_push_t& second) const;
    // The completed markers under "marker", as a binary value of the map.
    void save_markers(kdl::writer_t& map) const;
    // The completed set of a battle save document (empty without "marker").
    [[nodiscard]] std::set<uint32_t> restore_markers(const kdl::node_t& document) const;
    void refresh_markers(const std::set<uint32_t>& marked, bool flag) const;
    // Stores `mask` as the marker kinds shown when it runs.
    [[nodiscard]] std::shared_ptr<callback_t> marker_mode_callback(uint32_t mask) const;

    // ---- HUD operations: each callback calls one cockpit operation when it runs ----
    [[nodiscard]] std::shared_ptr<callback_t> log(uint32_t key_low, uint32_t key_high, const string_t& text) const;
    // Adds nothing when the cancel byte is set by the time the node runs.
    [[nodiscard]] std::shared_ptr<callback_t> show_log(std::shared_ptr<uint8_t> cancel, uint64_t key,
                                                       const string_t& text, std::weak_ptr<const void> pin) const;
    [[nodiscard]] std::shared_ptr<callback_t> set_hud_hp(double current, double maximum, bool immediate) const;
    [[nodiscard]] std::shared_ptr<callback_t> set_mp(int32_t value, int32_t maximum, bool immediate = false) const;
    [[nodiscard]] std::shared_ptr<callback_t> mp_flash(int32_t pip) const;
    [[nodiscard]] std::shared_ptr<callback_t> set_player_level(int32_t level) const;
    [[nodiscard]] std::shared_ptr<callback_t> show_tp_change(uint32_t unit, int32_t current, int32_t maximum,
                                                             int32_t reset) const;
    [[nodiscard]] std::shared_ptr<callback_t> set_dp(int32_t value) const;
    // A companion panel for the valet key, bound to the unit with its sort order.
    [[nodiscard]] std::shared_ptr<callback_t> add_valet_cockpit(uint32_t unit, int32_t key, int32_t level, double hp,
                                                                double maximum, uint32_t sort_key,
                                                                bool sort_flag) const;
    // The companion panels laid out in the step the node runs.
    [[nodiscard]] std::shared_ptr<callback_t> relayout_valet_panels() const;
    [[nodiscard]] std::shared_ptr<callback_t> set_valet_hp(uint32_t unit, double hp, double maximum) const;
    [[nodiscard]] std::shared_ptr<callback_t> set_valet_panel_hp(int32_t key, double hp, double maximum) const;
    // The caption shows while the token lives.
    [[nodiscard]] std::shared_ptr<callback_t> show_caption(const string_t& text, std::weak_ptr<const void> token,
                                                           bool index) const;
    // The log history as "key: text" lines.
    void compose_log_text(std::ostream& out) const;
    // The target is held weakly.
    [[nodiscard]] std::shared_ptr<callback_t> scope(int32_t kind, const std::shared_ptr<const void>& target,
                                                    bool immediate) const;
    [[nodiscard]] std::shared_ptr<callback_t> show_loss(bool hide, bool immediate) const;
    [[nodiscard]] std::shared_ptr<callback_t> set_dark(uint32_t key, float level) const;
    [[nodiscard]] std::shared_ptr<callback_t> miasma(int32_t level, bool immediate) const;
    [[nodiscard]] std::shared_ptr<callback_t> rain(bool variant, bool on) const;
    // With `show` the overlay starts; without, a live one stops pulsing and hides.
    [[nodiscard]] std::shared_ptr<callback_t> alert(bool show) const;
    [[nodiscard]] std::shared_ptr<callback_t> anacoustic(bool show) const;
    // Pop-ups over a cell (interface/effects/pop_any.h), each made when the node runs.
    // Image 1015 + ((value >> 20) & 15), standard curve.
    [[nodiscard]] std::shared_ptr<callback_t> make_pop_callback(uint32_t value, horizontal_t<int> cell) const;
    // Image 1014, standard curve.
    [[nodiscard]] std::shared_ptr<callback_t> make_pop_image_callback(horizontal_t<int> cell) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_pop_exclamation_callback(horizontal_t<int> cell) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_item_pop_callback(int32_t item, horizontal_t<int> cell,
                                                                     int32_t style, int32_t follow_value) const;
    // The race's sprite figure, high curve; nothing for a race whose figure
    // record is missing or not a sprite figure.
    [[nodiscard]] std::shared_ptr<callback_t> make_unit_portrait_callback(gameid::RACE_ID race,
                                                                          horizontal_t<int> cell) const;

    // ---- Display puppets (interface/actors/display_puppet.h) ----
    // The race's sprite figure drawn flat in `core` at `position` (screen
    // pixels) while the caller holds it; empty for a race without a record
    // or whose figure is not a plain sprite ('S').
    [[nodiscard]] static std::shared_ptr<puppet_t> load_puppet(core::core_t* core, gameid::RACE_ID race,
                                                               D3DXVECTOR2 position, float scale,
                                                               draw::priority_id priority, double alpha);

    // ---- Actors: presence ----
    // The actor of the init record made and entered in the map.
    [[nodiscard]] std::shared_ptr<callback_t> add_actor(std::shared_ptr<const battle::actor_init_t> init) const;
    [[nodiscard]] std::shared_ptr<callback_t> erase_actor(uint32_t unit) const;
    // The held object lives as long as the actor.
    [[nodiscard]] std::shared_ptr<actor_callback_t> hold_with_actor(uint32_t unit,
                                                                    std::shared_ptr<const void> held) const;
    // A live object joins the marker's watched list.
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_attach_callback(uint32_t unit,
                                                                         std::weak_ptr<const void> object) const;
    // The warp plays from the run until the counter has gone (an empty node
    // without a warp record).
    [[nodiscard]] std::shared_ptr<driver::node_t> counter_wait(uint32_t unit, std::shared_ptr<warp_t> warp,
                                                               std::shared_ptr<const void> counter) const;

    // ---- Actors: look ----
    // A holding fade to `level` while the counter lives (nothing once it is gone).
    [[nodiscard]] std::shared_ptr<actor_callback_t> fade(uint32_t unit, std::weak_ptr<const void> counter,
                                                         fade_time time, fade_time restore, int32_t key,
                                                         double level) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_actor_fade_callback(uint32_t unit,
                                                                             std::weak_ptr<const void> counter,
                                                                             fade_time time, fade_time restore,
                                                                             int32_t key, double level) const {
        return fade(unit, std::move(counter), time, restore, key, level);
    }
    [[nodiscard]] std::shared_ptr<actor_callback_t> show(uint32_t unit, std::weak_ptr<const void> counter,
                                                         fade_time time, fade_time restore, int32_t key) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> fade_show(uint32_t unit, std::weak_ptr<const void> counter,
                                                              fade_time time, fade_time restore, int32_t key) const {
        return show(unit, std::move(counter), time, restore, key);
    }
    // At once: the actor's fader holds a live request.
    [[nodiscard]] bool is_fading(uint32_t unit) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> alpha(uint32_t unit, double to, double end, double rise,
                                                          double fall) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_ignite_callback(uint32_t unit, bool on,
                                                                         bool immediate) const;
    // Eight smoke puffs around the actor's place and "sc113".
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_smoke_callback(uint32_t unit, int32_t size) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> modify_actor(uint32_t unit, gameid::RACE_ID race, float scale,
                                                                 float alpha, int32_t marker_kind) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> change_aura(uint32_t unit, const aura_request_t& request,
                                                                bool on) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> set_conditions(uint32_t unit, std::vector<uint32_t> ids,
                                                                   std::vector<aura_request_t> requests) const;

    // ---- Actors: place, facing, scale ----
    // On the cell at its current height (nothing for a no-cell coordinate).
    [[nodiscard]] std::shared_ptr<actor_callback_t> place_actor(uint32_t unit, horizontal_t<int> cell) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_place_actor_callback(uint32_t unit,
                                                                              horizontal_t<int> cell) const {
        return place_actor(unit, cell);
    }
    // On the cell at the height (NaN: 0).
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_place_actor_callback_b(uint32_t unit, horizontal_t<int> cell,
                                                                                float height) const;
    // At a fractional grid point; the cell is the point rounded, halves to even.
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_drop_position_callback(uint32_t unit,
                                                                                horizontal_t<float> point,
                                                                                float height) const;
    // Only the height changes (nothing for NaN).
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_move_actor_callback(uint32_t unit, float height) const;
    // Direction 0 to 7 in eighths of a turn (above 7: none); face screen
    // leans the figure by a degree toward the screen's centre. A fixed-facing
    // or carried actor stores both but keeps its figure's placement.
    [[nodiscard]] std::shared_ptr<actor_callback_t> turn(uint32_t unit, uint32_t direction, bool face_screen,
                                                         bool apply_now) const;
    // Time 0 or less: the base scale at once; else a timed scale.
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_scale_callback(uint32_t unit, float factor,
                                                                        double time) const;

    // ---- Actors: motions and poses (the held list is replaced) ----
    [[nodiscard]] std::shared_ptr<actor_callback_t> puppet_motion(uint32_t unit, const string_t& name, bool reverse,
                                                                  std::shared_ptr<void> held, double start) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> pose_motion(uint32_t unit, int32_t pose, bool reverse,
                                                                std::shared_ptr<void> held, double start) const;
    // The pose's passive motion while `lifetime` lives.
    [[nodiscard]] std::shared_ptr<actor_callback_t> set_pose(uint32_t unit, int32_t pose,
                                                             std::weak_ptr<const void> lifetime,
                                                             std::shared_ptr<void> held) const;

    // ---- Actors: hugs ----
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_hug_begin_callback(uint32_t unit, uint32_t carrier,
                                                                            bool immediate) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_hug_callback_b(uint32_t unit, uint32_t carrier) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> hug_end(uint32_t unit) const;

    // ---- Actors: markers ----
    // Every actor's marked byte from the set, each marker refreshed.
    [[nodiscard]] std::shared_ptr<callback_t> mark_units(const std::set<uint32_t>& units) const;
    [[nodiscard]] std::shared_ptr<callback_t> hide_markers(const std::set<uint32_t>& units) const;
    [[nodiscard]] std::shared_ptr<actor_callback_t> make_marker_watch_callback(uint32_t unit,
                                                                               std::weak_ptr<const void> object) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_marker_blind_callback(bool flag) const;
    [[nodiscard]] std::shared_ptr<callback_t> make_marker_update_callback(bool flag) const;

    // ---- Actors: speech ----
    [[nodiscard]] std::shared_ptr<callback_t> speak(uint32_t speaker, uint32_t kind, reply_table_t replies) const;
    [[nodiscard]] std::shared_ptr<callback_t> speak_voice_list(std::shared_ptr<std::vector<voice_line_t>> lines,
                                                               reply_table_t replies) const;
    [[nodiscard]] std::shared_ptr<callback_t> speak_voices(std::vector<voice_line_t> lines,
                                                           reply_table_t replies) const;

    // ---- Actors: moves (the sustained commands, unstarted) ----
    [[nodiscard]] std::shared_ptr<driver::node_t> run(uint32_t unit, horizontal_t<int> cell, double seconds) const;
    [[nodiscard]] std::shared_ptr<driver::node_t> fly(uint32_t unit, horizontal_t<int> cell, double seconds) const;
    [[nodiscard]] std::shared_ptr<driver::node_t> toss(uint32_t unit, float height, double duration,
                                                       double portion) const;
    [[nodiscard]] std::shared_ptr<driver::node_t> stepback(uint32_t unit, horizontal_t<float> point,
                                                           int32_t direction, float arc_height, double time) const;
    [[nodiscard]] std::shared_ptr<driver::node_t> move2(uint32_t unit, horizontal_t<int> cell, int32_t direction,
                                                        double time, bool dust, float arc_height) const;
    [[nodiscard]] std::shared_ptr<driver::node_t> recipro(uint32_t unit, horizontal_t<int> cell,
                                                          horizontal_t<float> via, double go, double hold,
                                                          double back) const;
    [[nodiscard]] std::shared_ptr<driver::node_t> dynamic(uint32_t unit, uint32_t other, int32_t point, double time,
                                                          float arc_height) const;
    [[nodiscard]] std::shared_ptr<driver::node_t> unit_wait(uint32_t unit, std::weak_ptr<const void> watched) const;
    // A full step `distance` cells out, returning as soon as it is there.
    [[nodiscard]] std::shared_ptr<driver::node_t> step(uint32_t unit, horizontal_t<int> cell, int32_t direction,
                                                       std::optional<return_placement_t> placement,
                                                       step_heights_t heights, step_times_t times, float distance,
                                                       std::shared_ptr<warp_t> warp,
                                                       std::optional<horizontal_t<float>> point) const;
    // A full step of one cell that returns at `return_at` seconds.
    [[nodiscard]] std::shared_ptr<driver::node_t> step_b(uint32_t unit, horizontal_t<int> cell, int32_t direction,
                                                         std::optional<return_placement_t> placement,
                                                         step_heights_t heights, step_times_t times, float return_at,
                                                         std::shared_ptr<warp_t> warp,
                                                         std::optional<horizontal_t<float>> point) const;

    // ---- Actors ----
    // Fades the unit's actor out and erases it (immediate: at the first
    // running advance).
    [[nodiscard]] std::shared_ptr<dead_t> dead(uint32_t unit, bool immediate) const;
    // When it runs, the unit's figure swings in (appear) or out to the end
    // point beside the caller's chain, once `watched` has gone.
    [[nodiscard]] std::shared_ptr<actor_callback_t> swap(uint32_t unit, bool appear, horizontal_t<float> end,
                                                         std::weak_ptr<const void> watched, double time) const;

    // ---- Waits ----
    // Counts game time; a NaN time counts as 0.
    [[nodiscard]] std::shared_ptr<wait_time_t> wait_time(double seconds) const;
    [[nodiscard]] std::shared_ptr<wait_watch_t> wait_watch(std::weak_ptr<const void> watched) const;
    [[nodiscard]] std::shared_ptr<odd_wait_t> odd(std::weak_ptr<const void> watched) const;
    [[nodiscard]] std::shared_ptr<waits_watch_t<void const>> make_waits_watch(
        std::vector<std::weak_ptr<const void>> watched) const;
    [[nodiscard]] std::shared_ptr<wait_adv_t> make_wait_adv() const;
    // Registered at once in the core's keep-alive and advancer lists.
    std::shared_ptr<void> wait_drive(const std::function<void()>& function) const;
    [[nodiscard]] std::shared_ptr<driver::dummy_t> make_dummy() const;

    // ---- Waits on actors: joined at once behind the unfinished commands of
    // the units (and every running odd wait) in the main or sub container ----
    node_ptr wait_actor(uint32_t unit) const;
    node_ptr wait_actor_sub(uint32_t unit) const;
    node_ptr wait_actors(std::vector<uint32_t> units) const;
    // Zero ids are left out.
    node_ptr wait_actors_b(uint32_t first, uint32_t second) const;
    node_ptr wait_actors_sub(uint32_t first, uint32_t second) const;
    node_ptr wait_actors_sub(std::vector<uint32_t> units) const;
};

}  // namespace dunvel::Interface
