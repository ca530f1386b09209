// The engine core: the runtime a game mode runs on (the camp, and the battle
// through `stepping::core_t`). A core owns the node containers of its mode,
// its input cursor, its debug overlay and a few built-in nodes; each frame
// its process body calls `advance`, then `draw`, and hands it window messages.
//
// Advance: one record (`advance_info`) per sub-step goes to the input nodes
// and then to the advancer nodes. Normally a frame is one sub-step with the
// whole frame time; while fine stepping is requested (`boost`) a running
// frame is cut into sub-steps of at most 1/59 s (at least 2 with vertical sync
// on), with input polled before every sub-step after the first. A node may ask
// for extra zero-time sub-steps in the same frame (`more_steps`). A script
// hook (engine/script_hook.h) whose label continues asynchronously stops the
// sub-steps for the frame.
//
// Draw: clears the target, draws the draw nodes (directly, or through the 3D
// layer of engine/has_3d.h) and reports whether the core is still alive: a
// core lives while at least one object registered in its life list exists.
//
// Objects that nodes let go during a frame are put in `deferred`, so nothing
// is destroyed inside a walk; they are released at the end of the frame.
// State that all cores share (speed, activation, input delay, pause lock,
// boost blockers) lives in one process-wide record that the first core makes
// and the last one takes with it.
//
// Main thread only, inside the frame step.
#pragma once

#include "engine/advance_info.h"
#include "engine/has_3d.h"
#include "engine/node.h"
#include "engine/noncopyable.h"
#include "engine/pre_shared.h"
#include "platform/d3d9/d3d9_types.h"
#include "platform/win32/win32_base.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class CProcess;

namespace dunvel {

namespace debugdraw {
class debug_t;
}

namespace core {

class has_adv_t;

// What every core's step is multiplied by, on top of its own speed: 1 in
// the game; a driver that nobody watches (headless, rendering off) sets a
// large factor so that the presentation's animations and waits finish at
// once while the rules, which count turns and not seconds, run unchanged.
void set_presentation_speed(double factor);
[[nodiscard]] double presentation_speed();

// Objects whose life keeps a core alive, held weakly. Purged lazily: the
// expired tail every frame, everything only past a threshold that then grows.
struct life_list_t {
    int threshold = 8;
    std::vector<std::weak_ptr<const void>> entries;

    void add(std::weak_ptr<const void> object) { entries.push_back(std::move(object)); }
    // Past the threshold: drops every expired entry and sets the threshold to
    // the new size plus 32; otherwise drops expired entries from the back.
    void purge();
};

class core_t : noncopyable, public pre_shared::enable_pre_shared_from_this<core_t> {
public:
    class advance_booster_t;

    // The state all cores of the process share.
    struct state_maker_t {
        double speed = 1.0;          // multiplies every step when not 1.0
        uint8_t zero_next = 1;       // the next advance with a positive step runs with step 0
        uint8_t suppress_active = 0; // the next record reports the window inactive
        uint8_t window_active = 0;   // the main window is the active window
        uint8_t boosted = 0;
        uint8_t clamp_next = 0;      // the next advance takes at most one 1/60 s step
        double input_delay = 0.0;    // seconds during which no input is accepted
        int last_input_frame = 0;    // the device frame counter at the last advance
        std::weak_ptr<const void> pause_lock;  // while alive no core runs or takes input
        std::deque<std::weak_ptr<const void>> boost_blockers;
        advance_info* current_info = nullptr;  // the record being dispatched

        // The live state, or a new one.
        [[nodiscard]] static std::shared_ptr<state_maker_t> get();
    };

    struct message_callback_t {
        std::weak_ptr<const void> owner;
        std::function<void()> function;
    };

    struct timed_hold_t {
        double left;  // seconds; not a number once run out
        std::shared_ptr<void> object;
    };

    // `self` is the core's weak reference to itself (the pre-shared factory's
    // handle of the object under construction). `three_d` and `adv` may be null.
    core_t(const std::weak_ptr<core_t>& self, has_3d_t* three_d, has_adv_t* adv);
    virtual ~core_t();

    // Restores the 3D layer, if any, and resamples keyboard and mouse.
    virtual void restore();
    virtual void clear_fresh() { fresh = 0; }
    virtual void on_boost_changed(bool boosted) { (void)boosted; }
    // What holding the fast-forward key multiplies the step by (1.0 or less: nothing).
    virtual double fast_forward_factor() { return 5.0; }

    void advance(CProcess* body, bool hold, double dt);
    // False once the life list is empty: the core has ended.
    bool draw(CProcess* body);
    // Window activation (6) of the main window and message 1046; always true.
    bool message(HWND window, UINT message, WPARAM wparam, CProcess* body);

    // Requests fine stepping for at least `seconds` of game time.
    void boost(double seconds);
    // While any blocker lives the fast-forward key has no effect.
    void add_boost_blocker(std::weak_ptr<const void> blocker);
    // `callback` runs on every message 1046 while the returned token lives.
    [[nodiscard]] std::shared_ptr<int> add_message_callback(std::function<void()> callback);
    // Ignores input for 0.25 s (when the window is active) and takes it from
    // the record being dispatched.
    void suppress_input();

    life_list_t& life_list() noexcept { return *life_list_; }
    suicider::list_t& keep_alive() noexcept { return *keep_alive_; }
    draw::container_t& draw_nodes() noexcept { return *draw_nodes_; }
    advancer::container_t& advancers() noexcept { return *advancers_; }
    inputter::container_t& inputters() noexcept { return *inputters_; }
    input_info::input_inf_t::cursor_t& cursor() noexcept { return *cursor_; }
    const std::shared_ptr<debugdraw::debug_t>& debug() const noexcept { return debug_; }
    state_maker_t& state() noexcept { return *state_; }
    [[nodiscard]] has_3d_t* three_d() const noexcept { return three_d_; }
    [[nodiscard]] has_adv_t* adv() const noexcept { return adv_; }
    // The body of the last advance.
    [[nodiscard]] CProcess* process() const noexcept { return process_; }
    // This core's process is the top of the process stack.
    [[nodiscard]] bool on_top() const;
    // Fine stepping is requested.
    [[nodiscard]] bool boosting() const { return !booster_.expired(); }

    double created_at = 0.0;  // engine timer seconds
    uint8_t vsync_off = 0;
    uint8_t boosted_last = 0;
    uint8_t advanced_once = 0;
    uint8_t fresh = 1;
    uint8_t more_steps = 0;  // a node asks for one more zero-time sub-step in this frame
    uint8_t draw_under = 0;  // see-through: draw the process below first and keep its colour
    uint8_t alive = 1;       // cleared when the derived core starts going away
    std::vector<std::shared_ptr<void>> deferred;
    // Objects that live exactly as long as the core (registration tokens);
    // released after everything the core's keep-alive list holds.
    std::vector<std::shared_ptr<void>> held;
    std::vector<timed_hold_t> timed_holds;
    std::vector<message_callback_t> message_callbacks;

protected:
    void add_cursor_owner();

private:
    static void on_system_menu(bool opened, bool flag, void* user, int value);

    [[nodiscard]] bool sub_step(advance_info& record);
    void input_poll();
    [[nodiscard]] bool boost_blocked();
    void release_deferred();

    has_3d_t* three_d_;
    has_adv_t* adv_;
    CProcess* process_ = nullptr;
    std::shared_ptr<state_maker_t> state_;
    std::unique_ptr<life_list_t> life_list_;
    std::unique_ptr<suicider::list_t> keep_alive_;
    std::unique_ptr<draw::container_t> draw_nodes_;
    std::unique_ptr<advancer::container_t> advancers_;
    std::unique_ptr<inputter::container_t> inputters_;
    std::unique_ptr<input_info::input_inf_t::cursor_t> cursor_;
    std::shared_ptr<debugdraw::debug_t> debug_;
    std::weak_ptr<advance_booster_t> booster_;
};

// The fine-stepping request: an advancer that counts its time down while the
// record is enabled and then removes itself.
class core_t::advance_booster_t : public advancer::node_t,
                                  public suicider::node_t,
                                  public std::enable_shared_from_this<advance_booster_t> {
public:
    advance_booster_t(core_t* core, double left) : core(core), left(left) {}
    void advance(const advance_info& info) override;

    core_t* core;
    double left;  // seconds of game time
};

// Black bars around a viewport that does not fill the screen.
class letterbox_t : public draw::node_t, public suicider::node_t {
public:
    // The bars for the viewport (left, top, right, bottom) on a screen of
    // `width` x `height`: left and right bars when left >= 1, else top and
    // bottom bars when top >= 1, else none (both empty).
    letterbox_t(int left, int top, int right, int bottom, int width, int height);
    void draw(const draw::draw_context& context) override;

    D3DRECT bars[2];
};

// Puts the default world transform back on the device before the nodes above it.
class restore_t : public draw::node_t, public suicider::node_t {
public:
    restore_t() : draw::node_t(1, 1.0f) {}
    void draw(const draw::draw_context& context) override;
};

// A core whose process body steps in and out of the process stack (the battle).
namespace stepping {

class core_t : public core::core_t {
public:
    using core::core_t::core_t;

    // Lets go of what `hold_ref` keeps, becomes the cursor owner again,
    // resamples keyboard and mouse and makes the next advance a zero step.
    virtual void release();
    // Called when the stepping process is stopped.
    virtual void on_stopped() {}

    std::shared_ptr<void> hold_ref;
};

}  // namespace stepping

// The fewest fine sub-steps per frame is fixed at its first use in the
// process (2 with vertical sync on, 1 with it off); tests forget it.
void reset_minimum_sub_steps();

}  // namespace core
}  // namespace dunvel
