// The battle screen as the battle module sees it: `battle::screen_i` carried
// out over the facade of one floor. The facade stays a plain record; this
// object owns it, so destroying the screen destroys the implementation
// object and drops what its containers still hold.
//
// The two operations on flags that neither the heads-up display nor the
// actors keep (the display's flag entry 13 cleared at an action's end, the
// actors' flags cleared after a status refresh) report themselves in the
// log and hand back placeholder nodes: a moment node that logs when it runs
// and lets go of what it was given. The orders run through them unchanged. Notices and questions open real boxes on the battle core;
// the heads-up display, its captions and the battle log's history panel
// are the cockpit's.
//
// While a screen lives it is the battle render state the floor's highlight
// primitives read (the 3D layer's frame number, the viewport and the
// view-projection of the shared view snapshot).
//
// The overrides below are grouped by the face of `battle::screen_i` they
// carry out (battle/orders/screen_*.h): lanes, actors, heads-up display,
// scene, effect player, and the system's, the main object's and the floor
// run's own.
//
// Main thread only.
#pragma once

#include "battle/orders/act_motion.h"
#include "battle/floor/battle_render_state.h"
#include "battle/system/battle_screen.h"
#include "battle/system/system_services.h"
#include "data/game_services.h"
#include "interface/implement.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>

namespace dunvel::battle {
// Declared only by name, because this header uses the system just by reference and by pointer
// (`make_screen`, `attach_to_actor`). Code that reaches into the system must include its full
// definition.
class system_t;
}

namespace dunvel::Interface {

// Both bases are separate subobjects, so a pointer to one generally has a different address from a
// pointer to the other; go from one to the other through `screen_t`, never through a raw `void*`.
// The screen can be neither copied nor moved: the `unique_ptr` rules out copying and the declared
// destructor suppresses the implicit move. That matters because `self_` and the back pointer in
// `figures_` depend on a fixed address.
class screen_t final : public battle::screen_i, public battle::BattleRenderState {
public:
    // The parameters are plain pointers, so the signature transfers no ownership. Three members
    // need filling here: `facade_` starts empty, `figures_.screen` starts null, and
    // `previous_state_` has no initializer at all. Members are initialised in declaration order,
    // with `self_` last, so nothing run while the facade is being built in the initializer list
    // may use `self_`.
    screen_t(core::core_t* core, core::has_3d_t* three_d, battle::script_requests_t* requests,
             battle::floor_map_holder_t* second);
    // When the body runs, all the members are still alive. They then go in reverse order of
    // declaration: `self_` first, then the matrix, the previous state pointer, the facade and the
    // motion times. Work that needs both the facade and a live `self_` therefore belongs in the
    // body.
    ~screen_t() override;

    // Dereferences without a check, so `facade_` must be filled before the first call. The
    // reference is good for as long as the screen keeps this facade; holding it does not keep the
    // screen alive.
    interface_t& facade() noexcept { return *facade_; }

    // ---- battle::BattleRenderState ----
    [[nodiscard]] uint32_t frame_stamp() const override;
    // Answered by value, so the caller gets a copy that does not follow later changes, unlike the
    // matrix below, which comes back by reference.
    [[nodiscard]] RECT viewport() const override;
    [[nodiscard]] const D3DXMATRIX& view_projection() const override;

    // ---- battle::screen_lanes_i (screen_lanes.h) ----
    battle::push_target_t main_driver() override;
    // Answers the same type as `main_driver()`, and it is the type `counter_release` takes as its
    // lane, so either result can be passed there.
    battle::push_target_t sub_driver() override;
    battle::command_t wait_time(double seconds) override;
    battle::command_t wait_actor(uint32_t unit) override;
    battle::command_t wait_actors(const std::vector<uint32_t>& units) override;
    battle::command_t wait_actors_b(uint32_t unit, uint32_t second) override;
    battle::command_t wait_actor_main(uint32_t unit) override;
    battle::command_t wait_actors_main(uint32_t unit, uint32_t second) override;
    battle::command_t wait_actors_sub(const std::vector<uint32_t>& units) override;
    // A weak pointer adds no owner: this wait does not itself prolong the life of what it watches,
    // as a `shared_ptr` parameter could. Someone else must hold the object for as long as it
    // should count as present. An empty or already expired pointer is expired from the start.
    battle::command_t wait_watch(std::weak_ptr<const void> watched) override;
    // The typed pointer lets the code that locks it use the node's own members. With the `const
    // void` form above, a lock yields an opaque pointer that is good for little beyond testing
    // presence.
    battle::command_t wait_watch_b(std::weak_ptr<driver::node_t> watched) override;
    battle::command_t counter_release(const battle::push_target_t& lane) override;
    // Both pointers are shared, so the warp and the count can outlive the scope that created them.
    // Commands that are to work on one count must be given the same `shared_ptr`; an equal number
    // in a second allocation is a separate count. `release_at` takes its counter in the same form.
    battle::command_t counter_wait(uint32_t unit, std::shared_ptr<warp_t> warp,
                                   std::shared_ptr<int32_t> counter) override;
    // Accepts an object of whatever type. A `shared_ptr<const void>` remembers the deleter chosen
    // when the object was first owned, so letting go of the last share still destroys it properly
    // although the type is gone.
    battle::command_t callback(std::shared_ptr<const void> held) override;
    battle::command_t release_at(std::shared_ptr<int32_t> counter) override;
    // Taken by value, so the caller's list may go away once the call returns. What the functions
    // captured by reference or raw pointer is not kept alive by that and must last until they have
    // run.
    battle::command_t callback_list(std::vector<std::function<void()>> functions) override;
    battle::command_t take_along(std::weak_ptr<const void> token) override;
    battle::command_t make_take_along_callback(std::weak_ptr<const void> token) override;
    // The answer function takes no argument, so it cannot be told which choice was made.
    // `open_query` passes a `bool` to one function, and `push_query` takes two functions.
    battle::command_t query(const string_t& message, std::function<void()> answer) override;
    battle::command_t make_wait_adv() override;
    battle::command_t make_waits_watch(std::vector<std::weak_ptr<const void>> watched) override;

    // ---- battle::screen_actors_i (screen_actors.h) ----
    battle::command_t erase_actor(uint32_t unit) override;
    battle::command_t turn(uint32_t unit, int32_t dir, uint8_t flag_a, uint8_t flag_b) override;
    // Takes a share in `holder`, while `make_actor_fade_callback` takes a weak pointer with
    // otherwise matching arguments. Choosing between them decides whether the command can keep the
    // holder alive or leaves its life entirely to others. `show` and `show_actor` differ in the
    // same way.
    battle::command_t fade(uint32_t unit, std::shared_ptr<const void> holder, int32_t value, double seconds) override;
    battle::command_t show(uint32_t unit, std::shared_ptr<const void> holder, int32_t value) override;
    battle::command_t set_pose(uint32_t unit, int32_t pose) override;
    battle::command_t make_hug_begin_callback(uint32_t unit, uint32_t grabbed, uint8_t flag) override;
    battle::command_t puppet_motion(uint32_t unit, const string_t& motion, bool hooked,
                                    std::shared_ptr<const void> keep, double time) override;
    battle::command_t show_actor(uint32_t unit, std::weak_ptr<const void> holder) override;
    // Both lists come by value, so a caller that no longer needs them can move them in. The ids
    // are signed here but unsigned in `push_condition_icons`, and a vector of one does not convert
    // to the other, so a shared list has to be copied element by element.
    battle::command_t set_conditions(uint32_t unit, std::vector<int32_t> ids,
                                     std::vector<std::array<int32_t, 3>> second) override;
    battle::command_t set_pose_held(uint32_t unit, int32_t pose, std::weak_ptr<const void> holder) override;
    battle::command_t hold_with_actor(uint32_t unit, std::shared_ptr<const void> held) override;
    battle::command_t make_unit_wait(uint32_t unit, std::weak_ptr<const void> token) override;
    [[nodiscard]] battle::extent_t actor_extent(uint32_t unit, int32_t height_arg) override;
    // The reference has no ownership and must not be used after the screen is gone.
    battle::act::figure_times_i& figure_times() override;
    // Takes the same record as `make_unit_actor` but answers a command. The other answers an order
    // chain, the form that `push`, `place` and `join_with_stopper` accept.
    battle::command_t create_actor(const battle::unit_actor_init_t& init) override;
    battle::command_t make_run_command(uint32_t unit, int32_t x, int32_t y, double seconds) override;
    battle::command_t place_actor(uint32_t unit, int32_t x, int32_t y) override;
    battle::command_t hug_end(uint32_t unit) override;
    battle::command_t make_actor_fade_callback(uint32_t unit, std::weak_ptr<const void> holder, int32_t value,
                                               double seconds) override;
    battle::command_t make_move_actor_callback(uint32_t unit, float height) override;
    battle::command_t make_subside_command(uint32_t unit, double seconds) override;
    battle::command_t modify_actor(uint32_t unit, const battle::actor_look_t& look) override;
    battle::command_t change_aura(uint32_t unit, int32_t kind, float first, float second, bool flag) override;
    battle::command_t dead(uint32_t unit, bool quiet) override;
    battle::command_t make_ignite_callback(uint32_t unit, bool on, bool immediate) override;
    // The three durations are neighbouring doubles, as are the two float offsets before them, so
    // the compiler accepts them in the wrong order. `step_b` has the same start but no `reach`:
    // after `back` come two points, `extra` and then `aim`, which can be swapped just as silently.
    battle::command_t step(uint32_t unit, const battle::unit::rect_t& area, int32_t dir, int32_t figure, float ox,
                           float oy, double out, double length, double back, float reach,
                           const battle::floor_point_t& extra) override;
    battle::command_t step_b(uint32_t unit, const battle::unit::rect_t& area, int32_t dir, int32_t figure, float ox,
                             float oy, double out, double length, double back, const battle::floor_point_t& extra,
                             const battle::floor_point_t& aim) override;
    battle::command_t step_c(uint32_t unit, const battle::unit::rect_t& from, const battle::unit::rect_t& to,
                             float arc, double out, double time, double length, float rise) override;
    battle::command_t damage_step(uint32_t unit, const battle::unit::rect_t& area, int32_t dir, int32_t value,
                                  double out, double length, double back, std::shared_ptr<const void> token,
                                  float scale, float extra) override;
    battle::command_t stepback(uint32_t unit, const battle::floor_point_t& at, int32_t dir, float distance,
                               double time) override;
    battle::command_t move2(uint32_t unit, const battle::unit::rect_t& from, const battle::unit::rect_t& to,
                            int32_t dir, double time, bool option, float height) override;
    battle::command_t recipro(uint32_t unit, const battle::unit::rect_t& area, const battle::floor_point_t& at,
                              double out, double stay, double back) override;
    battle::command_t toss(uint32_t unit, float height, float dx, float dy, double up, double down) override;
    battle::command_t toss_arc(uint32_t unit, float height, float lift, double seconds, double fraction) override;
    battle::command_t fly(uint32_t unit, int32_t x, int32_t y, double seconds) override;
    battle::command_t make_launch_command(uint32_t unit, double seconds) override;
    battle::command_t make_place_actor_callback(uint32_t unit, int32_t x, int32_t y) override;
    battle::command_t make_place_actor_callback_b(uint32_t unit, int32_t x, int32_t y) override;
    battle::command_t make_drop_position_callback(uint32_t unit, const battle::floor_point_t& at,
                                                  float height) override;
    battle::command_t make_hiscale_command(uint32_t unit, std::weak_ptr<const void> token, float height,
                                           float factor) override;
    battle::command_t make_blur_command(uint32_t unit, std::weak_ptr<const void> token) override;
    battle::command_t dynamic(uint32_t unit, int32_t value, int32_t dir, int32_t dir_b, uint32_t second,
                              int32_t second_value, double seconds, int32_t flag) override;
    battle::command_t fade_show(uint32_t unit, std::weak_ptr<const void> token) override;
    battle::command_t pose_motion(uint32_t unit, int32_t pose) override;
    battle::command_t alpha(uint32_t unit, double alpha, double length, double in, double out) override;
    battle::command_t make_scale_callback(uint32_t unit, float scale, double seconds) override;
    // The result has the type that `effect` takes as its origin, so a located point can be handed
    // on without copying. The target is const for the receiver, yet whoever holds a non-const
    // pointer to it can still move it, and the receiver then reads the new position.
    [[nodiscard]] std::shared_ptr<const battle::point_t> figure_locater(uint32_t unit, int32_t point) override;

    // ---- battle::screen_hud_i (screen_hud.h) ----
    battle::command_t show_log(uint64_t serial, const string_t& text, std::shared_ptr<bool> cancel,
                               std::weak_ptr<const void> attachment) override;
    // HP travels as a double and MP as `int32_t`. A value of 12.5 arrives here intact, whereas
    // passing 12.5 to `set_mp` would cut it to 12, so rounding for display has to be settled on
    // this side of the call.
    battle::command_t set_hud_hp(double hp, double maximum, bool animate) override;
    battle::command_t subject_effect_place_b(const battle::unit::rect_t& at, const battle::unit::rect_t& from,
                                             uint32_t unit, double amount, bool harm) override;
    battle::command_t set_mp(int32_t value, int32_t maximum, bool silent) override;
    battle::command_t show_tp_change(uint32_t unit, int32_t value, int32_t maximum, int32_t extra) override;
    battle::command_t set_dp(int32_t value) override;
    battle::command_t subject_effect_place(uint32_t unit, const battle::unit::rect_t& at, int32_t height_arg) override;
    battle::command_t log_line(uint64_t serial, const string_t& text) override;
    battle::command_t clear_hud_flag_callback() override;
    battle::command_t hp_popup(const battle::unit::rect_t& where, uint32_t unit, double amount, bool loss) override;
    battle::command_t set_valet_hp(uint32_t unit, double hp, double maximum) override;
    battle::command_t set_footer_hp(uint32_t unit, double hp, double maximum, int32_t pinch) override;
    battle::command_t set_footer_text(uint32_t unit, const string_t& text) override;
    battle::command_t make_player_level_callback(int32_t level) override;
    battle::command_t make_valet_level_callback(uint32_t unit, int32_t level) override;
    battle::command_t levelup_effect(const battle::unit::rect_t& where, uint32_t unit, bool flag) override;
    battle::command_t scope(int32_t value, std::weak_ptr<const void> params, bool flag) override;
    battle::command_t make_marker_blind_callback(bool blind) override;
    battle::command_t make_marker_mode_callback(int32_t mode) override;
    battle::command_t make_marker_update_callback(bool refresh) override;
    battle::command_t make_touch_radar_callback(std::vector<int32_t> cells) override;
    battle::command_t make_marker_watch_callback(uint32_t unit, std::weak_ptr<const void> watched) override;
    // The ids here are unsigned, while `mark_units` and the result of `read_marker_record` use
    // signed ones. The set types do not convert into each other, so a set from there has to be
    // rebuilt with each id converted.
    battle::command_t hide_markers(const std::set<uint32_t>& units) override;
    battle::command_t add_valet_cockpit(uint32_t unit, int32_t type_id, int32_t record_id, double hp, double maximum,
                                        int32_t image, bool image_flag, std::shared_ptr<const void> order) override;

    // ---- battle::screen_scene_i (screen_scene.h) ----
    battle::command_t regard(uint32_t unit, const battle::unit::rect_t& rect, float height) override;
    battle::command_t regard_actor(uint32_t unit) override;
    battle::command_t make_end_regard_callback() override;
    battle::command_t se(const std::string& name, float volume) override;
    battle::command_t speak_voices(std::vector<sound::voice_request_t> voices, const std::set<uint32_t>& speakers) override;
    // The list is shared rather than copied as in `speak_voices`. A caller that kept a non-const
    // pointer can still alter it after this call, so it must stay unchanged if the command is
    // meant to use the present contents.
    battle::command_t speak_voice_list(std::shared_ptr<const std::vector<sound::voice_request_t>> voices,
                                       const std::set<uint32_t>& speakers) override;
    battle::command_t regard_cell_b(uint32_t unit, const battle::point_t& at, float height) override;
    battle::command_t speak(const std::set<uint32_t>& speakers, int32_t speaker, int32_t kind) override;
    battle::command_t make_resume_music_callback(int32_t mode) override;
    battle::command_t show_loss(bool on) override;
    battle::command_t make_dark_callback(int32_t dark, float level) override;
    battle::command_t make_item_pop_callback(int32_t item, int32_t x, int32_t y, int32_t shape) override;
    // The handle is delivered through `keep` instead of being returned. The function receives a
    // share of its own; if it does not store that share, it is dropped when the function returns,
    // so a caller that wants to hold on to the object must save it there.
    battle::command_t the_world(std::function<void(std::shared_ptr<void>)> keep) override;
    battle::command_t make_shake_callback(float strength, double seconds) override;
    battle::command_t make_speak_callback(int32_t speaker, int32_t kind, const std::set<uint32_t>& listeners) override;

    // ---- battle::screen_effects_i (screen_effects.h) ----
    battle::command_t singly(int32_t effect, const battle::unit::rect_t& from, uint32_t unit,
                             const battle::unit::rect_t& at) override;
    battle::command_t play_singly(int32_t effect, const battle::unit::rect_t& from,
                                  const std::vector<battle::singly_target_t>& to) override;
    battle::command_t make_flash_callback(int32_t kind, uint32_t unit) override;
    battle::command_t make_actor_effect_callback(uint32_t unit, std::weak_ptr<const void> token) override;
    battle::command_t effect(int32_t effect, const battle::unit::rect_t& area, int32_t type_id, int32_t dir,
                             const std::vector<battle::floor_point_t>& points,
                             const std::vector<battle::floor_point_t>& targets,
                             const std::vector<battle::floor_point_t>& grid,
                             std::shared_ptr<const battle::point_t> origin) override;
    [[nodiscard]] std::array<double, 4> effect_point_list(int32_t effect, const battle::unit::rect_t& area,
                                                          const battle::floor_point_t& centre) override;

    // ---- battle::screen_floor_i (screen_floor.h) ----
    void collect_resources(battle::resource_list_t& list) override;
    void preload_puppet(int32_t race) override;
    void cockpit_setup_player(int32_t info_id, int32_t level, const battle::hud_values_t& current,
                              const battle::hud_values_t& maxima, uint32_t floor_no) override;
    void refresh_companion_panels() override;
    // The pointer carries neither a length nor ownership, so how much may be read behind it has to
    // be agreed with the caller.
    void push_scope_update(const uint32_t* watched_flags) override;
    void push_marker_update(uint8_t marker) override;
    // The `push_` methods return nothing, so there is no command for the caller to place or
    // combine. Where the order must go to a chosen place, use a method that answers a command or a
    // chain, such as `wait_time`.
    void push_wait(double seconds) override;
    void push_mp_update(int32_t mp, int32_t cap) override;
    void push_mp_flash() override;
    void push_sound_effect(const char* name) override;
    battle::order_chain_t make_unit_actor(const battle::unit_actor_init_t& init) override;
    battle::order_chain_t make_driven_node() override;
    void push(const battle::order_chain_t& chain, battle::presentation_step_t step) override;
    battle::order_chain_t place(const battle::order_chain_t& chain, battle::order_lane_t lane) override;
    [[nodiscard]] double motion_length(int32_t unit_id, const char* motion) override;
    battle::command_t miasma(int32_t stage, bool quiet) override;
    std::vector<uint8_t> marker_record() override;
    // The span does not own its bytes, so they must stay valid for the whole call; the returned
    // set is independent of them. Being a set, it holds an id once and in ascending order, even if
    // the bytes name it twice.
    std::set<int32_t> read_marker_record(std::span<const uint8_t> bytes) override;
    void insert_marker(int32_t unit_id) override;
    battle::order_chain_t join_with_stopper(const battle::order_chain_t& first,
                                            const battle::order_chain_t& second) override;
    // Ids are signed here, while the actor methods take `uint32_t`. Non-negative ids convert
    // unchanged, but -1 would become 4294967295 and name a different unit, so a negative "no unit"
    // value must be caught before the conversion.
    void push_hug_begin(const battle::order_chain_t& chain, int32_t first_id, int32_t second_id) override;
    void push_time_stop(std::function<void()> done) override;
    void push_effect_clear() override;
    void push_tp_display(int32_t unit_id, int32_t satiety_cap, int32_t second_cap) override;
    void push_loss_overlay(int32_t first, int32_t second) override;
    void push_darkness_overlay(int32_t value) override;
    [[nodiscard]] bool is_fading(uint32_t unit) override;

    // ---- battle::screen_main_i (screen_main.h) ----
    [[nodiscard]] bool main_driver_idle() override;
    void drive_main(double seconds) override;
    // The weak result does not keep the notice alive; its owner is elsewhere. It has exactly the
    // type `wait_watch` takes, so it can be passed straight to a wait. Lock it afresh at each use,
    // since a share that is stored would prolong the object's life.
    std::weak_ptr<const void> open_notice(const string_t& text) override;
    std::weak_ptr<const void> ask_log_then(const battle::command_t& tail, const string_t& question,
                                           const string_t& second, std::function<void()> then) override;
    // One function receives both outcomes as a `bool`, so it has to handle `false` too. In
    // `ask_log_then` the continuation has no argument.
    std::weak_ptr<const void> open_query(const string_t& question, const string_t& second,
                                         std::function<void(bool)> answer) override;
    std::weak_ptr<const void> open_stable_log_panel(std::function<void()> closed) override;
    std::weak_ptr<const void> open_manual() override;
    std::weak_ptr<const void> show_guide_until_input() override;
    battle::command_t make_global_register_callback(std::weak_ptr<const void> object) override;
    void reveal_footer_texts(std::weak_ptr<const void> token) override;
    void push_exclamation(int32_t x, int32_t y) override;
    void push_condition_icons(int32_t unit_id, const std::vector<uint32_t>& ids,
                              const std::vector<uint32_t>& second) override;
    void push_query(const std::string& name, std::function<void()> first, std::function<void()> second) override;
    void push_clear_actor_flags() override;
    void age_turn_entries() override;
    [[nodiscard]] int32_t radar_type() override;
    void set_radar(int32_t type, bool flag) override;
    std::weak_ptr<const void> open_log_panel(int32_t step) override;

    // ---- battle::screen_run_i (screen_run.h) ----
    battle::command_t show_caption(const string_t& text, std::shared_ptr<const void> tie) override;
    // Unlike the `open_` methods, this answers an owning pointer, so a caller that stores it
    // prolongs the object's life and one that ignores it gives up its share at once.
    std::shared_ptr<void> wait_drive(std::function<void()> function) override;
    battle::command_t make_alert_callback(bool on) override;
    battle::command_t make_anacoustic_callback(bool on) override;
    battle::command_t make_rain_callback(int32_t first, int32_t second) override;
    battle::command_t mark_units(const std::set<int32_t>& ids) override;
    battle::command_t make_regard_callback(const D3DXVECTOR3& at, int32_t object_id, double seconds) override;
    battle::command_t make_light_pair_callback(float first, float second, double seconds) override;
    battle::command_t make_light_colour_callback(float first, float second, float third, double seconds) override;
    battle::command_t make_light_value_callback(float first, float second, float third, double seconds) override;
    battle::command_t make_light_single_callback(float value, double seconds) override;
    battle::command_t light_sequence(std::shared_ptr<void> holder, const D3DLIGHT9& light,
                                     const std::array<float, 4>& timings) override;
    // A moment node that logs "Screen: <op> <args>" when it runs and then
    // lets go of `held`; keyed by `unit` unless it is 0.
    battle::command_t placeholder(const std::string& op, std::string args, uint32_t unit = 0,
                                  std::shared_ptr<const void> held = {});

private:
    // Motion times of the figures on screen and of the races' figures.
    struct figures_t final : battle::act::figure_times_i {
        // An empty optional says that no times were found, which differs from a motion whose times
        // are zero, so test it before reading. This lookup goes by a unit on screen;
        // `table_motion` goes by figure id and needs no such unit.
        std::optional<battle::act::motion_values_t> actor_motion(uint32_t unit, const string_t& motion) override;
        std::optional<battle::act::motion_values_t> table_motion(int32_t figure_id, const string_t& motion) override;
        // A nested struct has no built-in link to its enclosing object, so the way back is this
        // pointer. It is null until the screen sets it, and it does not own the screen.
        screen_t* screen = nullptr;
    };

    // Held by value, so it lives exactly as long as the screen and its back pointer cannot outlast
    // its target.
    figures_t figures_;
    std::unique_ptr<interface_t> facade_;
    // Not owned. The state it points to must still exist whenever this pointer is used.
    battle::BattleRenderState* previous_state_;
    // `view_projection()` is const and answers by reference, so the matrix needs storage that
    // outlasts the call, and `mutable` lets a const method write it. A caller comparing two frames
    // should copy the first matrix, because a held reference shows whatever was written last.
    mutable D3DXMATRIX view_projection_{};
    // Box callbacks reach this screen only while it lives.
    std::shared_ptr<screen_t*> self_ = std::make_shared<screen_t*>(this);
};

// The screen of a battle system under construction.
[[nodiscard]] std::shared_ptr<screen_t> make_screen(battle::system_t& system);

// A floor object's attachment joins the keep list of the actor of its id on
// the battle system's screen, living as long as that actor; without the
// screen or the actor it stays with its object alone.
void attach_to_actor(battle::system_t* system, uint32_t object_id, const std::shared_ptr<void>& attachment);

// Registers the battle services of this module (the screen maker among
// them) for the program's lifetime; returns the registration before.
battle::services_i* register_battle_services();
// Registers the operation guide the data layer hides and empties when the
// game data are reset; returns the registration before.
data::hud_i* register_guide_hud();
// The live answer of the battle's always-skip setting ("BtlSkipEnable"),
// asked each time the battle needs it; the program registers the reader of
// its settings (null: the setting is off). Answers the previous reader.
using skip_setting_fn = bool (*)();
// A reader is a plain function pointer, so a lambda with captures does not fit, and its state must
// live in static storage. Nested replacements must be undone in reverse order: with A registered,
// setting B answers A, and setting A again answers B and restores the first situation.
skip_setting_fn set_skip_setting(skip_setting_fn reader);

}  // namespace dunvel::Interface
