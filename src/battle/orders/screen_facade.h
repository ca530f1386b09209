// What the presentation orders and suborders make on the battle screen. Every
// operation makes a command node (or a callback node) and hands it back; the
// caller pushes it onto a push target, and nothing happens until the driver
// starts the node. The waits on units are the exception: they join the
// chains a container holds at the moment of the call, so they are linked in
// already and return the node to push behind. Actor commands look their
// actor up when they start and finish at once when it is gone.
//
// The battle screen implements this as part of `screen_i`; the battle module
// never reaches the screen's classes.
//
// Main thread only.
#pragma once

#include "battle/orders/screen_commands.h"
#include "battle/floor/unit_object.h"
#include "engine/driver.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dunvel::sound {
struct voice_request_t;
}
namespace dunvel::battle::act {
struct hp_change_t;
class figure_times_i;
}

namespace dunvel::battle {

struct unit_actor_init_t;

using push_target_t = std::shared_ptr<driver::has_push_t>;
using command_t = std::shared_ptr<driver::node_t>;

// A point in cells: x and z across the floor, y the height above it.
struct point_t {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A point of the floor in cells: x across, z down the rows.
struct floor_point_t {
    float x = 0.0f, z = 0.0f;
    friend bool operator==(const floor_point_t&, const floor_point_t&) = default;
};

// A unit's figure as the camera measures it.
struct extent_t {
    float radius = 0.0f;
    float height = 0.0f;
};

// One receiver of a one-shot effect that flies from a rectangle.
struct singly_target_t {
    uint32_t unit_id = 0;
    unit::rect_t area{};
    friend bool operator<(const singly_target_t& a, const singly_target_t& b) {
        const std::array<int64_t, 5> ka{a.unit_id, a.area.x0, a.area.z0, a.area.x1, a.area.z1};
        const std::array<int64_t, 5> kb{b.unit_id, b.area.x0, b.area.z0, b.area.x1, b.area.z1};
        return ka < kb;
    }
    friend bool operator==(const singly_target_t&, const singly_target_t&) = default;
};

// A unit's new appearance: its figure, the two scales, whether it was
// resized, and its marker kind.
struct actor_look_t {
    int32_t figure = 0;
    float scale_a = 1.0f, scale_b = 1.0f;
    uint8_t resized = 0;
    int32_t marker = 0;
};

class screen_facade_i {
public:
    virtual ~screen_facade_i() = default;

    // ---- Containers ----
    // The main container: the battle takes no input while it runs a node.
    virtual push_target_t main_driver() = 0;
    // The sub container: plays alongside; nobody waits for it.
    virtual push_target_t sub_driver() = 0;

    // ---- Waits ----
    // Finishes after `seconds`.
    virtual command_t wait_time(double seconds) = 0;
    // Barriers of the main container over the unfinished commands of the
    // unit(s) as they stand now; a zero id counts as none.
    virtual command_t wait_actor(uint32_t unit) = 0;
    virtual command_t wait_actors(const std::vector<uint32_t>& units) = 0;
    virtual command_t wait_actors_b(uint32_t unit, uint32_t second) = 0;
    // The same barriers in the sub container.
    virtual command_t wait_actor_main(uint32_t unit) = 0;
    virtual command_t wait_actors_main(uint32_t unit, uint32_t second) = 0;
    virtual command_t wait_actors_sub(const std::vector<uint32_t>& units) = 0;
    // Finishes once the watched object has expired (held weakly).
    virtual command_t wait_watch(std::weak_ptr<const void> watched) = 0;
    // The same for a node: finishes once the node has gone.
    virtual command_t wait_watch_b(std::weak_ptr<driver::node_t> watched) = 0;

    // ---- Counters and callbacks ----
    // Makes a counter, pushes its release onto `lane` and a watch on it behind;
    // returns the watch.
    virtual command_t counter_release(const push_target_t& lane) = 0;
    // The warp wait of an action; holds a copy of the counter.
    virtual command_t counter_wait(uint32_t unit, std::shared_ptr<Interface::warp_t> warp,
                                   std::shared_ptr<int32_t> counter) = 0;
    // A moment that drops the held object when it runs.
    virtual command_t callback(std::shared_ptr<const void> held) = 0;
    // A moment that releases its copy of the counter.
    virtual command_t release_at(std::shared_ptr<int32_t> counter) = 0;
    // A moment that runs each function in order.
    virtual command_t callback_list(std::vector<std::function<void()>> functions) = 0;

    // ---- Actors ----
    virtual command_t erase_actor(uint32_t unit) = 0;
    // Direction 0 to 7; above 7 keeps the direction.
    virtual command_t turn(uint32_t unit, int32_t dir, uint8_t flag_a, uint8_t flag_b) = 0;
    // Fades the actor out (fade) or in (show) over `seconds`; the holder is
    // released when it is done.
    // `value` is the fade's own mode, handed over unchanged.
    virtual command_t fade(uint32_t unit, std::shared_ptr<const void> holder, int32_t value, double seconds) = 0;
    virtual command_t show(uint32_t unit, std::shared_ptr<const void> holder, int32_t value) = 0;
    virtual command_t set_pose(uint32_t unit, int32_t pose) = 0;
    virtual command_t make_hug_begin_callback(uint32_t unit, uint32_t grabbed, uint8_t flag) = 0;

    // ---- Camera ----
    // Turns the camera toward the rectangle; a NaN height keeps the height.
    virtual command_t regard(uint32_t unit, const unit::rect_t& rect, float height) = 0;
    virtual command_t regard_actor(uint32_t unit) = 0;
    virtual command_t make_end_regard_callback() = 0;

    // ---- Sound ----
    virtual command_t se(const std::string& name, float volume) = 0;
    // A one-shot effect of the singly table from a cell rectangle at a unit
    // and its cell rectangle.
    virtual command_t singly(int32_t effect, const unit::rect_t& from, uint32_t unit, const unit::rect_t& at) = 0;

    // ---- HUD ----
    // A battle-log line, unless the cancel flag is set by then.
    virtual command_t show_log(uint64_t serial, const string_t& text, std::shared_ptr<bool> cancel,
                               std::weak_ptr<const void> attachment) = 0;
    virtual command_t set_hud_hp(double hp, double maximum, bool animate) = 0;

    // ---- Units' changes ----
    // The popup of an HP change of `amount` over the unit's figure at `at`,
    // moving in from `from`; `harm` picks the harmful form.
    virtual command_t subject_effect_place_b(const unit::rect_t& at, const unit::rect_t& from, uint32_t unit,
                                             double amount, bool harm) = 0;
    virtual command_t set_mp(int32_t value, int32_t maximum, bool silent) = 0;
    virtual command_t show_tp_change(uint32_t unit, int32_t value, int32_t maximum, int32_t extra) = 0;
    virtual command_t set_dp(int32_t value) = 0;
    // The miss popup over a unit's figure on the rectangle, raised by the
    // figure height the screen finds for `height_arg`.
    virtual command_t subject_effect_place(uint32_t unit, const unit::rect_t& at, int32_t height_arg) = 0;

    // ---- Voices ----
    virtual command_t speak_voices(std::vector<sound::voice_request_t> voices, const std::set<uint32_t>& speakers) = 0;
    virtual command_t speak_voice_list(std::shared_ptr<const std::vector<sound::voice_request_t>> voices,
                                       const std::set<uint32_t>& speakers) = 0;

    // ---- The action presentation: the actor's motion, camera and holds ----
    // Plays the named figure motion on the actor; `hooked` keeps the motion's
    // hook, `keep` lives as long as the motion, `time` goes to the figure.
    virtual command_t puppet_motion(uint32_t unit, const string_t& motion, bool hooked,
                                    std::shared_ptr<const void> keep, double time) = 0;
    // Shows a concealed actor again; `holder` is watched, not kept.
    virtual command_t show_actor(uint32_t unit, std::weak_ptr<const void> holder) = 0;
    // Replaces the actor's condition icons.
    virtual command_t set_conditions(uint32_t unit, std::vector<int32_t> ids,
                                     std::vector<std::array<int32_t, 3>> second) = 0;
    // Switches the actor to the pose while `holder` lives.
    virtual command_t set_pose_held(uint32_t unit, int32_t pose, std::weak_ptr<const void> holder) = 0;
    // The actor keeps `held` alive for as long as it exists.
    virtual command_t hold_with_actor(uint32_t unit, std::shared_ptr<const void> held) = 0;
    // A command of the unit's actor that lasts until `token` has expired, so
    // that later commands of the unit wait for it.
    virtual command_t make_unit_wait(uint32_t unit, std::weak_ptr<const void> token) = 0;
    // Turns the camera toward a point of the floor at a height.
    virtual command_t regard_cell_b(uint32_t unit, const point_t& at, float height) = 0;
    // The radius and height of the unit's figure (zero without one).
    [[nodiscard]] virtual extent_t actor_extent(uint32_t unit, int32_t height_arg) = 0;
    // A battle voice of the speaker type to the speakers.
    virtual command_t speak(const std::set<uint32_t>& speakers, int32_t speaker, int32_t kind) = 0;
    // Hands `token` to the take-along holder (unless the process-wide switch
    // is set): as a command, and as a callback.
    virtual command_t take_along(std::weak_ptr<const void> token) = 0;
    virtual command_t make_take_along_callback(std::weak_ptr<const void> token) = 0;
    // Where actors' motion times come from.
    virtual act::figure_times_i& figure_times() = 0;

    // ---- The action presentation: the HUD ----
    // Appends a battle-log line with the command serial it belongs to.
    virtual command_t log_line(uint64_t serial, const string_t& text) = 0;
    // A one-shot effect of the singly table from a rectangle to each receiver.
    virtual command_t play_singly(int32_t effect, const unit::rect_t& from,
                                  const std::vector<singly_target_t>& to) = 0;
    // Clears entry 13 of the HUD's flag table when it runs.
    virtual command_t clear_hud_flag_callback() = 0;

    // ---- The stand-alone orders: actors ----
    // Makes the unit's actor as `init` describes it when it runs.
    virtual command_t create_actor(const unit_actor_init_t& init) = 0;
    // The unit's actor runs to the cell (x, y) in `seconds`.
    virtual command_t make_run_command(uint32_t unit, int32_t x, int32_t y, double seconds) = 0;
    // Puts the actor on the cell at once.
    virtual command_t place_actor(uint32_t unit, int32_t x, int32_t y) = 0;
    // The unit's hold link ends.
    virtual command_t hug_end(uint32_t unit) = 0;
    // Fades the actor out over `seconds` while `holder` lives.
    virtual command_t make_actor_fade_callback(uint32_t unit, std::weak_ptr<const void> holder, int32_t value,
                                               double seconds) = 0;
    // Sets the actor's height above the floor, its other coordinates kept.
    virtual command_t make_move_actor_callback(uint32_t unit, float height) = 0;
    // Lowers the actor to the ground over `seconds`.
    virtual command_t make_subside_command(uint32_t unit, double seconds) = 0;
    virtual command_t modify_actor(uint32_t unit, const actor_look_t& look) = 0;
    virtual command_t change_aura(uint32_t unit, int32_t kind, float first, float second, bool flag) = 0;
    // The flash of kind `kind` over the unit's figure.
    virtual command_t make_flash_callback(int32_t kind, uint32_t unit) = 0;
    // The actor goes down for good (quiet: without its fall).
    virtual command_t dead(uint32_t unit, bool quiet) = 0;

    // ---- The stand-alone orders: HUD and status ----
    // The amount popping up over the figure on `where`.
    virtual command_t hp_popup(const unit::rect_t& where, uint32_t unit, double amount, bool loss) = 0;
    virtual command_t set_valet_hp(uint32_t unit, double hp, double maximum) = 0;
    virtual command_t set_footer_hp(uint32_t unit, double hp, double maximum, int32_t pinch) = 0;
    virtual command_t set_footer_text(uint32_t unit, const string_t& text) = 0;
    virtual command_t make_player_level_callback(int32_t level) = 0;
    virtual command_t make_valet_level_callback(uint32_t unit, int32_t level) = 0;
    virtual command_t levelup_effect(const unit::rect_t& where, uint32_t unit, bool flag) = 0;
    // Shows or moves the scope overlay; `params` is watched, not kept.
    virtual command_t scope(int32_t value, std::weak_ptr<const void> params, bool flag) = 0;
    virtual command_t make_marker_blind_callback(bool blind) = 0;
    virtual command_t make_marker_mode_callback(int32_t mode) = 0;
    virtual command_t make_marker_update_callback(bool refresh) = 0;

    // ---- The stand-alone orders: overlays, music and items ----
    // Mode 2: stops the music, then plays the battle's saved music (none when 0).
    virtual command_t make_resume_music_callback(int32_t mode) = 0;
    virtual command_t show_loss(bool on) = 0;
    virtual command_t make_dark_callback(int32_t dark, float level) = 0;
    // The item's image pops up over the cell in shape 1 or 2.
    virtual command_t make_item_pop_callback(int32_t item, int32_t x, int32_t y, int32_t shape) = 0;

    // ---- The suborders' own makers ----
    // Shows (on) or hides a hideable actor, with its fade unless immediate.
    virtual command_t make_ignite_callback(uint32_t unit, bool on, bool immediate) = 0;
    // Marks the cells on the radar's floor view.
    virtual command_t make_touch_radar_callback(std::vector<int32_t> cells) = 0;
    // The unit's marker waits while `watched` lives (held weakly).
    virtual command_t make_marker_watch_callback(uint32_t unit, std::weak_ptr<const void> watched) = 0;
    // Hides the markers of the units and forgets their completion.
    virtual command_t hide_markers(const std::set<uint32_t>& units) = 0;
    // A valet's panel in the cockpit: its type, its roster record, its HP,
    // the panel image and its flag; `order` (none: no order) rides along.
    virtual command_t add_valet_cockpit(uint32_t unit, int32_t type_id, int32_t record_id, double hp,
                                        double maximum, int32_t image, bool image_flag,
                                        std::shared_ptr<const void> order) = 0;
    // The time-stop presentation; `keep` is handed its handle when it starts.
    virtual command_t the_world(std::function<void(std::shared_ptr<void>)> keep) = 0;

    // ---- Requests to the scripts ----
    // Queues a request named `message` when it runs; `answer` runs when the
    // request is served.
    virtual command_t query(const string_t& message, std::function<void()> answer) = 0;
    // Finishes on an advance step once the request queue is empty again.
    virtual command_t make_wait_adv() = 0;

    // ---- The motion parts of an action: movers ----
    // A step out and back: the figure leaves by the offsets (ox, oy) over
    // `out`, stays until `length` has passed and comes back over `back`. The
    // plain form steps `reach` cells along the direction, the aimed form
    // toward `aim`; `extra` is added to the step's vector.
    virtual command_t step(uint32_t unit, const unit::rect_t& area, int32_t dir, int32_t figure, float ox, float oy,
                           double out, double length, double back, float reach, const floor_point_t& extra) = 0;
    virtual command_t step_b(uint32_t unit, const unit::rect_t& area, int32_t dir, int32_t figure, float ox,
                             float oy, double out, double length, double back, const floor_point_t& extra,
                             const floor_point_t& aim) = 0;
    // A jump from one rectangle to another along an arc of `rise`.
    virtual command_t step_c(uint32_t unit, const unit::rect_t& from, const unit::rect_t& to, float arc, double out,
                             double time, double length, float rise) = 0;
    // The recoil of a countering unit, `token` held while it lasts.
    virtual command_t damage_step(uint32_t unit, const unit::rect_t& area, int32_t dir, int32_t value, double out,
                                  double length, double back, std::shared_ptr<const void> token, float scale,
                                  float extra) = 0;
    virtual command_t stepback(uint32_t unit, const floor_point_t& at, int32_t dir, float distance, double time) = 0;
    // A slide from one rectangle to another (direction -1: the figure keeps its facing).
    virtual command_t move2(uint32_t unit, const unit::rect_t& from, const unit::rect_t& to, int32_t dir, double time,
                            bool option, float height) = 0;
    // A dash to the point and back.
    virtual command_t recipro(uint32_t unit, const unit::rect_t& area, const floor_point_t& at, double out,
                              double stay, double back) = 0;
    // The figure thrown up: by the offsets over `up`, down over `down`.
    virtual command_t toss(uint32_t unit, float height, float dx, float dy, double up, double down) = 0;
    // The figure thrown along an arc of `height` for `seconds`, `fraction` of
    // it played; `lift` raises its start.
    virtual command_t toss_arc(uint32_t unit, float height, float lift, double seconds, double fraction) = 0;
    virtual command_t fly(uint32_t unit, int32_t x, int32_t y, double seconds) = 0;
    // Lifts the figure off the floor over `seconds`.
    virtual command_t make_launch_command(uint32_t unit, double seconds) = 0;
    // Puts the actor on the cell; a no-cell coordinate keeps the old one.
    virtual command_t make_place_actor_callback(uint32_t unit, int32_t x, int32_t y) = 0;
    virtual command_t make_place_actor_callback_b(uint32_t unit, int32_t x, int32_t y) = 0;
    // Puts the actor above the point at a height.
    virtual command_t make_drop_position_callback(uint32_t unit, const floor_point_t& at, float height) = 0;
    // The figure scaled by `factor` while it flies an arc of `height`, until the token goes.
    virtual command_t make_hiscale_command(uint32_t unit, std::weak_ptr<const void> token, float height,
                                           float factor) = 0;
    virtual command_t make_blur_command(uint32_t unit, std::weak_ptr<const void> token) = 0;
    // The actor's flight effect, until the token goes.
    virtual command_t make_actor_effect_callback(uint32_t unit, std::weak_ptr<const void> token) = 0;
    // Two units moving as one.
    virtual command_t dynamic(uint32_t unit, int32_t value, int32_t dir, int32_t dir_b, uint32_t second,
                              int32_t second_value, double seconds, int32_t flag) = 0;

    // ---- The motion parts of an action: figures and screen ----
    // Fades the hidden actor in while `token` lives.
    virtual command_t fade_show(uint32_t unit, std::weak_ptr<const void> token) = 0;
    // Plays the pose's motion once.
    virtual command_t pose_motion(uint32_t unit, int32_t pose) = 0;
    virtual command_t alpha(uint32_t unit, double alpha, double length, double in, double out) = 0;
    virtual command_t make_scale_callback(uint32_t unit, float scale, double seconds) = 0;
    virtual command_t make_shake_callback(float strength, double seconds) = 0;
    // A wait on several watched objects (held weakly).
    virtual command_t make_waits_watch(std::vector<std::weak_ptr<const void>> watched) = 0;
    // A battle voice of the speaker type to the listeners.
    virtual command_t make_speak_callback(int32_t speaker, int32_t kind, const std::set<uint32_t>& listeners) = 0;
    // A numbered effect from the user's rectangle: played at the candidate
    // point nearest the rectangle's centre, toward the targets; `origin`
    // (none: the rectangle) is where it leaves the figure.
    virtual command_t effect(int32_t effect, const unit::rect_t& area, int32_t type_id, int32_t dir,
                             const std::vector<floor_point_t>& points, const std::vector<floor_point_t>& targets,
                             const std::vector<floor_point_t>& grid, std::shared_ptr<const point_t> origin) = 0;
    // The four times of a numbered effect played from the rectangle.
    [[nodiscard]] virtual std::array<double, 4> effect_point_list(int32_t effect, const unit::rect_t& area,
                                                                  const floor_point_t& centre) = 0;
    // The named point of the unit's figure; none without an actor.
    [[nodiscard]] virtual std::shared_ptr<const point_t> figure_locater(uint32_t unit, int32_t point) = 0;
};

}  // namespace dunvel::battle
